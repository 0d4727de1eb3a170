// SUMO import: roads and joined lanes from edges and connections, intersections from the lanes
// through each junction, then surfaces, ground and spawn point.
#include "world/sumo_import.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "fmt/format.h"
#include "world/lane_authoring.hpp"
#include "world/map_format.hpp"
#include "world/shape_fit.hpp"
#include "world/sumo_surfaces.hpp"

namespace fw {

namespace {

constexpr int kNetwork = 0;
// Lanes through a junction shorter than this are passed straight through.
constexpr float kShortestJunctionLane = 0.05f;
// [Units: m] Where a turn across oncoming traffic waits: this far short of the first lane it crosses.
constexpr float kWaitShortOfCrossing = 1.0f;
// More curve lanes than this would make a map file beyond what the loader reads.
constexpr std::size_t kMaxMapLanes = 300'000;
// Chains of lanes through one junction longer than this are cut (a file that loops them).
constexpr int kMaxChain = 16;
// [Units: m] Joined lanes meet at most this far apart; farther, a lane is drawn between them.
constexpr float kJoinGap = 0.04f;
// [Units: m] A wider gap between two connected lanes is a broken file, not a junction.
constexpr float kMaxBridge = 100.0f;
// [Units: m] A lane without connections of its own moves over to the one beside it over this length.
constexpr float kLaneChange = 20.0f;

// A lane's place in the map.
struct Place {
  int road = -1;
  int lane = -1;
  [[nodiscard]] bool valid() const { return road >= 0; }
};

// Where vehicles enter and leave one SUMO lane once it is imported.
struct Ends {
  Place first;
  Place last;
};

enum class Role : std::uint8_t { Plain, Free, Wait };

using LaneKey = std::pair<std::size_t, int>;  // edge, lane position

Vector2 Flat(const Vector3& v) { return {v.x, v.z}; }

std::string Quote(std::string_view id) {
  constexpr std::size_t kShown = 60;
  return id.size() <= kShown ? fmt::format("\"{}\"", id) : fmt::format("\"{}...\"", id.substr(0, kShown));
}

// The parameter along `a` (in metres) of its first crossing with `b` in the ground plane, or -1.
float FirstCrossing(const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
  float along = 0.0f;
  for (std::size_t i = 1; i < a.size(); ++i) {
    const Vector2 p = Flat(a[i - 1]);
    const Vector2 r = Flat(a[i]) - p;
    float best = 2.0f;
    for (std::size_t j = 1; j < b.size(); ++j) {
      const Vector2 q = Flat(b[j - 1]);
      const Vector2 s = Flat(b[j]) - q;
      const float denom = r.x * s.y - r.y * s.x;
      if (std::fabs(denom) < 1e-9f) continue;
      const Vector2 qp = q - p;
      const float t = (qp.x * s.y - qp.y * s.x) / denom;
      const float u = (qp.x * r.y - qp.y * r.x) / denom;
      if (t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f) best = std::min(best, t);
    }
    const float span = Distance(a[i - 1], a[i]);
    if (best <= 1.0f) return along + best * span;
    along += span;
  }
  return -1.0f;
}

class Importer {
 public:
  explicit Importer(const SumoNetwork& net) : net_(net) {
    map_.networks.resize(1);
    ends_.resize(net.edges.size());
    for (std::size_t e = 0; e < net.edges.size(); ++e) ends_[e].resize(net.edges[e].lanes.size());
    for (std::size_t i = 0; i < net.connections.size(); ++i) {
      const SumoConnection& c = net.connections[i];
      if (net.edges[c.from].internal) leaving_.emplace(LaneKey{c.from, c.fromLane}, i);
      if (Cars({c.to, c.toLane})) goesOn_.insert({c.from, c.fromLane});
    }
  }

  std::string Run(const std::string& name) {
    map_.name = name;
    for (std::size_t e = 0; e < net_.edges.size(); ++e) {
      if (std::string error = ImportEdge(e); !error.empty()) return error;
    }
    if (Net().roads.empty()) return "the network has no edge that cars may use";
    if (std::string error = GatherMovements(); !error.empty()) return error;
    for (auto& [junction, movements] : movements_) {
      if (std::string error = ImportJunction(junction, movements); !error.empty()) return error;
    }
    if (std::string error = ChangeLanes(); !error.empty()) return error;
    Finish();
    BuildSumoSurfaces(net_, map_);
    PlaceSpawn();
    QuantizeMap(map_);
    AuthorLanes(map_);
    QuantizeMap(map_);
    if (std::string problem = ValidateMap(map_); !problem.empty()) {
      return "the imported network does not hold together: " + problem;
    }
    return {};
  }

  MapDocument TakeMap() { return std::move(map_); }
  [[nodiscard]] const SumoImportReport& report() const { return report_; }

 private:
  // One lane through a junction: a SUMO lane, or a bridge the import draws across a gap that a
  // connection without lanes through its junction leaves.
  struct Link {
    std::optional<LaneKey> lane;
    std::vector<Vector3> shape;
  };
  struct Movement {
    const SumoConnection* connection = nullptr;
    std::vector<Link> chain;  // the lanes through the junction, in order
  };

  MapNetwork& Net() { return map_.networks[kNetwork]; }
  MapLane& LaneAt(Place p) {
    return Net().roads[static_cast<std::size_t>(p.road)].lanes[static_cast<std::size_t>(p.lane)];
  }
  const SumoLane& Sumo(LaneKey k) const {
    return net_.edges[k.first].lanes[static_cast<std::size_t>(k.second)];
  }
  bool Cars(LaneKey k) const { return net_.edges[k.first].forCars && Sumo(k).cars; }

  void Join(Place from, Place to) {
    if (!from.valid() || !to.valid()) return;
    std::vector<MapJoint>& joints = LaneAt(from).jointLanes;
    const MapJoint joint{to.road, to.lane};
    if (std::find(joints.begin(), joints.end(), joint) == joints.end()) joints.push_back(joint);
  }

  int AddRoad(std::string name, const char* kind, int intersectionId = -1) {
    MapRoad road;
    road.name = std::move(name);
    road.kind = kind;
    road.intersectionId = intersectionId;
    Net().roads.push_back(std::move(road));
    return static_cast<int>(Net().roads.size()) - 1;
  }

  std::string AddLane(int road, const CubicPiece& piece, Place& placed) {
    if (++lanes_ > kMaxMapLanes) {
      return fmt::format("the network is too large to import: more than {} curve lanes", kMaxMapLanes);
    }
    MapRoad& r = Net().roads[static_cast<std::size_t>(road)];
    MapLane lane;
    lane.roadId = road;
    lane.isIntersection = r.intersectionId >= 0;
    MapCurve curve;
    curve.start = piece.start;
    curve.end = piece.end;
    if (!piece.straight) curve.controls = {piece.control1, piece.control2};
    lane.curve = curve;
    r.lanes.push_back(std::move(lane));
    placed = {road, static_cast<int>(r.lanes.size()) - 1};
    return {};
  }

  static std::string Label(const SumoEdge& e) {
    return e.name.empty() ? e.id : fmt::format("{} [{}]", e.name, e.id);
  }

  std::string ImportEdge(std::size_t e) {
    const SumoEdge& edge = net_.edges[e];
    if (edge.internal) return {};
    std::vector<int> lanes;
    std::vector<std::vector<Vector3>> shapes;
    bool anyGoesOn = false;
    for (std::size_t k = 0; k < edge.lanes.size(); ++k) {
      if (!Cars({e, static_cast<int>(k)})) {
        ++report_.skippedLanes;
        continue;
      }
      lanes.push_back(static_cast<int>(k));
      shapes.push_back(edge.lanes[k].shape);
      anyGoesOn = anyGoesOn || goesOn_.count({e, static_cast<int>(k)}) != 0;
    }
    if (lanes.empty()) return {};
    for (std::size_t i = 0; i < lanes.size() && anyGoesOn; ++i) {
      // Short of the junction by the length of the move over to the lane beside it.
      if (goesOn_.count({e, lanes[i]}) != 0) continue;
      const float length = ShapeLength(shapes[i]);
      const float change = std::min(kLaneChange, 0.5f * length);
      shapes[i] = SubShape(shapes[i], 0.0f, (length - change) / length);
      lanesToChange_.emplace_back(e, static_cast<std::size_t>(lanes[i]));
    }
    ++report_.edges;
    report_.lanes += static_cast<int>(lanes.size());
    const ShapeFit fit = Fit(shapes);
    const std::size_t pieces = fit.pieces.front().size();
    std::vector<Place> previous(lanes.size());
    for (std::size_t i = 0; i < pieces; ++i) {
      std::string name = pieces > 1 ? fmt::format("{} ({}/{})", Label(edge), i + 1, pieces) : Label(edge);
      const int road = AddRoad(std::move(name), lanes.size() > 1 ? road_kind::kAvenue : road_kind::kStreet);
      for (std::size_t k = 0; k < lanes.size(); ++k) {
        Place placed;
        if (std::string error = AddLane(road, fit.pieces[k][i], placed); !error.empty()) return error;
        Join(previous[k], placed);
        Ends& ends = ends_[e][static_cast<std::size_t>(lanes[k])];
        if (i == 0) ends.first = placed;
        ends.last = placed;
        previous[k] = placed;
      }
    }
    for (const int k : lanes) carLanes_.push_back({e, k});
    return {};
  }

  ShapeFit Fit(const std::vector<std::vector<Vector3>>& shapes) {
    ShapeFitOptions options;
    options.tolerance = 0.75f * kSumoShapeTolerance;  // room for the rounding of the map file
    ShapeFit fit = FitShapes(shapes, options);
    report_.worstFit = std::max(report_.worstFit, fit.worst);
    return fit;
  }

  // The lanes through each junction, from every connection between two car lanes.
  std::string GatherMovements() {
    for (const SumoConnection& c : net_.connections) {
      const SumoEdge& from = net_.edges[c.from];
      if (from.internal || net_.edges[c.to].internal) continue;
      if (!Cars({c.from, c.fromLane}) || !Cars({c.to, c.toLane})) continue;
      Movement m;
      m.connection = &c;
      std::optional<LaneKey> via = c.via;
      std::set<LaneKey> seen;
      while (via && Cars(*via) && seen.insert(*via).second && static_cast<int>(m.chain.size()) < kMaxChain) {
        if (!net_.edges[via->first].internal) break;  // a file may point a via at an ordinary lane
        m.chain.push_back({*via, Sumo(*via).shape});
        const auto next = leaving_.find(*via);
        via = next == leaving_.end() ? std::nullopt : net_.connections[next->second].via;
      }
      if (m.chain.empty()) {
        const std::vector<Vector3>& in = Sumo({c.from, c.fromLane}).shape;
        const std::vector<Vector3>& out = Sumo({c.to, c.toLane}).shape;
        const float gap = Distance(in.back(), out.front());
        if (gap > kMaxBridge) {
          return fmt::format(
              "line {}: the connection from edge {} to edge {} leaves a gap of {:.0f} m with no lane through "
              "the "
              "junction, wider than any junction",
              c.line, Quote(from.id), Quote(net_.edges[c.to].id), gap);
        }
        if (gap <= kJoinGap) {
          Join(ends_[c.from][static_cast<std::size_t>(c.fromLane)].last,
               ends_[c.to][static_cast<std::size_t>(c.toLane)].first);
          continue;
        }
        m.chain.push_back(
            {std::nullopt, Bridge(in.back(), in.back() - in[in.size() - 2], out.front(), out[1] - out[0])});
      }
      movements_[from.to].push_back(std::move(m));
    }
    return {};
  }

  bool Across(char dir) const {
    if (dir == 't') return true;
    return net_.leftHand ? (dir == 'r' || dir == 'R') : (dir == 'l' || dir == 'L');
  }
  bool FreeTurn(char dir) const {
    return net_.leftHand ? (dir == 'l' || dir == 'L') : (dir == 'r' || dir == 'R');
  }

  Vector2 ApproachDirection(std::size_t edge) const {
    const std::vector<Vector3>& s = net_.edges[edge].lanes.front().shape;
    const Vector2 d = Flat(s.back()) - Flat(s[s.size() - 2]);
    const float m = glm::length(d);
    return m > 0.0f ? d / m : Vector2(0.0f, 1.0f);
  }

  // Approaches that face each other share a road, so that a turn across the oncoming traffic waits
  // for the lanes of its own road.
  std::map<std::size_t, int> PairApproaches(const std::vector<std::size_t>& approaches,
                                            std::vector<bool>& paired) {
    const auto count = approaches.size();
    std::vector<int> partner(count, -1);
    for (std::size_t a = 0; a < count; ++a) {
      if (partner[a] >= 0) continue;
      int best = -1;
      float bestDot = -0.8f;
      for (std::size_t b = a + 1; b < count; ++b) {
        if (partner[b] >= 0) continue;
        const float d = glm::dot(ApproachDirection(approaches[a]), ApproachDirection(approaches[b]));
        if (d < bestDot) {
          bestDot = d;
          best = static_cast<int>(b);
        }
      }
      if (best >= 0) {
        partner[a] = best;
        partner[static_cast<std::size_t>(best)] = static_cast<int>(a);
      }
    }
    std::map<std::size_t, int> group;
    paired.clear();
    for (std::size_t a = 0; a < count; ++a) {
      const int p = partner[a];
      if (p >= 0 && static_cast<std::size_t>(p) < a) {
        group[approaches[a]] = group[approaches[static_cast<std::size_t>(p)]];
        continue;
      }
      group[approaches[a]] = static_cast<int>(paired.size());
      paired.push_back(p >= 0);
    }
    return group;
  }

  std::string ImportJunction(const std::string& junction, std::vector<Movement>& movements) {
    std::vector<std::size_t> approaches;
    for (const Movement& m : movements) {
      if (std::find(approaches.begin(), approaches.end(), m.connection->from) == approaches.end())
        approaches.push_back(m.connection->from);
    }
    std::vector<bool> paired;
    const std::map<std::size_t, int> group = PairApproaches(approaches, paired);
    const int id = nextIntersection_++;
    ++report_.intersections;
    std::vector<int> roads(paired.size(), -1);
    for (std::size_t g = 0; g < paired.size(); ++g) {
      roads[g] = AddRoad(fmt::format("Junction {} {}", junction, g + 1), road_kind::kIntersection, id);
    }
    for (const Movement& m : movements) {
      const int g = group.at(m.connection->from);
      const bool across = paired[static_cast<std::size_t>(g)] && Across(m.connection->dir);
      if (std::string error = ImportMovement(m, movements, roads[static_cast<std::size_t>(g)], across);
          !error.empty())
        return error;
    }
    return {};
  }

  // A lane from `a` setting out along `da` to `b` arriving along `db`, drawn as a polyline.
  static std::vector<Vector3> Bridge(const Vector3& a, const Vector3& da, const Vector3& b,
                                     const Vector3& db) {
    const float reach = Distance(a, b) / 3.0f;
    const CubicPiece c{a, a + Normalized(da) * reach, b - Normalized(db) * reach, b, false};
    std::vector<Vector3> points;
    constexpr int kSteps = 12;
    for (int i = 0; i <= kSteps; ++i) points.push_back(c.At(static_cast<float>(i) / kSteps));
    return points;
  }

  // A turn given as one lane is cut where it waits: short of the first lane of the oncoming
  // approach that it crosses, so that the first part never waits (as in the generated town).
  std::vector<std::vector<Vector3>> CutWaitingTurn(const Movement& m,
                                                   const std::vector<Movement>& all) const {
    const std::vector<Vector3>& shape = m.chain.front().shape;
    const float length = ShapeLength(shape);
    float cut = -1.0f;
    for (const Movement& other : all) {
      if (other.connection->from == m.connection->from) continue;
      if (glm::dot(ApproachDirection(other.connection->from), ApproachDirection(m.connection->from)) > -0.8f)
        continue;
      for (const Link& k : other.chain) {
        const float s = FirstCrossing(shape, k.shape);
        if (s >= 0.0f && (cut < 0.0f || s < cut)) cut = s;
      }
    }
    cut = cut < 0.0f ? 0.4f * length : cut - kWaitShortOfCrossing;
    cut = std::clamp(cut, 0.3f * length, length - 1.0f);
    if (length < 3.0f || cut <= 0.5f) return {shape};
    return {SubShape(shape, 0.0f, cut / length), SubShape(shape, cut / length, 1.0f)};
  }

  std::string ImportMovement(const Movement& m, const std::vector<Movement>& all, int road, bool across) {
    const SumoConnection& c = *m.connection;
    Place entry = ends_[c.from][static_cast<std::size_t>(c.fromLane)].last;
    std::vector<Link> chain;
    for (const Link& k : m.chain) {
      if (ShapeLength(k.shape) >= kShortestJunctionLane) chain.push_back(k);
    }
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const Link& k = chain[i];
      // A lane through the junction that two movements share is imported once.
      if (const auto done = k.lane ? placed_.find(*k.lane) : placed_.end(); done != placed_.end()) {
        Join(entry, done->second.first);
        entry = done->second.last;
        continue;
      }
      const bool last = i + 1 == chain.size();
      std::vector<std::pair<std::vector<Vector3>, Role>> parts;
      if (across && chain.size() == 1) {
        std::vector<std::vector<Vector3>> cut = CutWaitingTurn({m.connection, {k}}, all);
        for (std::size_t p = 0; p < cut.size(); ++p) {
          parts.emplace_back(std::move(cut[p]), p + 1 == cut.size() ? Role::Wait : Role::Free);
        }
      } else if (across) {
        parts.emplace_back(k.shape, last ? Role::Wait : Role::Free);
      } else {
        parts.emplace_back(k.shape, FreeTurn(c.dir) || i > 0 ? Role::Free : Role::Plain);
      }
      Ends whole;
      for (const auto& [shape, role] : parts) {
        Ends ends;
        if (std::string error = AddPart(road, shape, role, ends); !error.empty()) return error;
        Join(entry, ends.first);
        entry = ends.last;
        if (!whole.first.valid()) whole.first = ends.first;
        whole.last = ends.last;
      }
      if (k.lane) placed_.emplace(*k.lane, whole);
    }
    Join(entry, ends_[c.to][static_cast<std::size_t>(c.toLane)].first);
    return {};
  }

  // One part's curve lanes on the junction's road: the first carries the part's role, those after
  // it never wait (a vehicle already in the junction goes on; a waiting lane after another would
  // wait for the vehicle itself).
  std::string AddPart(int road, const std::vector<Vector3>& shape, Role role, Ends& ends) {
    const ShapeFit fit = Fit({shape});
    Place previous;
    for (std::size_t i = 0; i < fit.pieces[0].size(); ++i) {
      Place placed;
      if (std::string error = AddLane(road, fit.pieces[0][i], placed); !error.empty()) return error;
      MapLane& lane = LaneAt(placed);
      const Role r = i == 0 ? role : Role::Free;
      lane.waitForClearIntersection = r == Role::Wait;
      lane.dontWaitForThisLane = r == Role::Free;
      ++report_.junctionLanes;
      Join(previous, placed);
      if (i == 0) ends.first = placed;
      ends.last = placed;
      previous = placed;
    }
    return {};
  }

  // A lane that no connection leaves, beside one that goes on, moves over to that one before the
  // junction and goes on as it does: SUMO's drivers change lanes to reach a connection, ours keep
  // theirs, and would stand at its end for good.
  std::string ChangeLanes() {
    for (const auto& [e, k] : lanesToChange_) {
      std::vector<Ends>& lanes = ends_[e];
      const Ends* donor = nullptr;
      for (std::size_t step = 1; step < lanes.size() && donor == nullptr; ++step) {
        for (const std::size_t j : {k + step, k - step}) {
          if (j < lanes.size() && lanes[j].last.valid() && !LaneAt(lanes[j].last).jointLanes.empty()) {
            donor = &lanes[j];
            break;
          }
        }
      }
      if (donor == nullptr) continue;
      const MapCurve from = *LaneAt(lanes[k].last).curve;
      const MapCurve to = *LaneAt(donor->last).curve;
      const Vector3 a = from.end;
      const Vector3 b = to.end;
      const float reach = Distance(a, b) / 3.0f;
      const Vector3 da = Normalized(from.end - (from.controls.empty() ? from.start : from.controls.back()));
      const Vector3 db = Normalized(to.end - (to.controls.empty() ? to.start : to.controls.back()));
      const int road = AddRoad(Label(net_.edges[e]) + " lane change", road_kind::kStreet);
      Place placed;
      if (std::string error = AddLane(road, {a, a + da * reach, b - db * reach, b, false}, placed);
          !error.empty())
        return error;
      LaneAt(placed).jointLanes = LaneAt(donor->last).jointLanes;
      Join(lanes[k].last, placed);
      ++report_.borrowed;
    }
    return {};
  }

  void Finish() {
    MapNetwork& net = Net();
    net.roadCount = static_cast<int>(net.roads.size());
    for (MapRoad& road : net.roads) {
      road.laneCount = static_cast<int>(road.lanes.size());
      for (MapLane& lane : road.lanes) {
        lane.jointLaneCount = static_cast<int>(lane.jointLanes.size());
        report_.laneEnds += lane.jointLanes.empty();
      }
    }
  }

  // On the longest ordinary lane, half way along, facing its way.
  void PlaceSpawn() {
    const std::vector<Vector3>* longest = nullptr;
    float best = -1.0f;
    for (const LaneKey& k : carLanes_) {
      const float length = ShapeLength(Sumo(k).shape);
      if (length > best) {
        best = length;
        longest = &Sumo(k).shape;
      }
    }
    if (longest == nullptr) return;
    const std::vector<Vector3> before = SubShape(*longest, 0.0f, 0.5f);
    const std::vector<Vector3> after = SubShape(*longest, 0.5f, 1.0f);
    const Vector3 at = before.back();
    const Vector3 ahead = after.size() > 1 ? after[1] - at : at - before[before.size() - 2];
    map_.spawn.position = at;
    map_.spawn.yaw = std::atan2(ahead.x, ahead.z) * kRad2Deg;
  }

  const SumoNetwork& net_;
  MapDocument map_;
  SumoImportReport report_;
  std::vector<std::vector<Ends>> ends_;                     // by edge and lane position
  std::multimap<LaneKey, std::size_t> leaving_;             // connections out of each junction lane
  std::map<std::string, std::vector<Movement>> movements_;  // by junction id, in id order
  std::map<LaneKey, Ends> placed_;                          // junction lanes already imported
  std::vector<LaneKey> carLanes_;                           // ordinary lanes imported
  std::set<LaneKey> goesOn_;  // lanes that some connection leaves for a lane cars may use
  std::vector<std::pair<std::size_t, std::size_t>> lanesToChange_;  // edge, lane position
  std::size_t lanes_ = 0;
  int nextIntersection_ = 0;
};

}  // namespace

SumoImportResult ImportSumoNetwork(const SumoNetwork& network, const std::string& name) {
  Importer importer(network);
  SumoImportResult result;
  result.error = importer.Run(name);
  result.report = importer.report();
  if (result.error.empty()) result.map = importer.TakeMap();
  return result;
}

SumoImportResult ImportSumoFile(const std::filesystem::path& path, const SumoLimits& limits) {
  SumoParseResult parsed = ReadSumoNetworkFile(path, limits);
  if (!parsed.ok()) return {std::nullopt, {}, parsed.error};
  SumoImportResult result = ImportSumoNetwork(*parsed.network, "SUMO network " + path.stem().stem().string());
  if (!result.ok()) result.error = path.string() + ": " + result.error;
  return result;
}

}  // namespace fw
