// City generator: roads, their lanes and joints, intersections and the road surfaces.
#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "fmt/format.h"
#include "world/city_generator_layout.hpp"

namespace fw::city {

namespace {

constexpr float kStraightDegrees = 35.0f;
constexpr float kUTurnDegrees = 150.0f;
constexpr int kNetwork = 0;
constexpr float kSeamOverlap = 0.3f;  // [Units: m] streets reach this far into what they join
// [Units: m] A left turn waits this far on its own side of the centre line, clear of the oncoming lane.
constexpr float kLeftTurnWaitOffset = 0.5f;

enum class Turn : std::uint8_t { Straight, Left, Right };

struct Movement {
  int inArm = 0;  // index into the node's arms
  int inLane = 0;
  int outArm = 0;
  int outLane = 0;
  Turn turn = Turn::Straight;
};

const char* Compass(Vec2 heading) {
  if (std::fabs(heading.x) > std::fabs(heading.y)) return heading.x > 0.0f ? "eastbound" : "westbound";
  return heading.y > 0.0f ? "northbound" : "southbound";
}

const char* Axis(Vec2 dir) { return std::fabs(dir.x) > std::fabs(dir.y) ? "east-west" : "north-south"; }

class SurfaceBuilder {
 public:
  SurfaceBuilder(std::string name, const Terrain& terrain) : terrain_(terrain) {
    surface_.name = std::move(name);
    surface_.layer = "Road";
  }
  std::uint32_t Vertex(Vec2 p) {
    surface_.vertices.emplace_back(p.x, terrain_.Height(p), p.y);
    return static_cast<std::uint32_t>(surface_.vertices.size() - 1);
  }
  // Winds every triangle to face up, whatever order it was given in.
  void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    const Vector3& va = surface_.vertices[a];
    const Vector3 n = glm::cross(surface_.vertices[b] - va, surface_.vertices[c] - va);
    if (std::fabs(n.y) < 1e-6f) return;  // degenerate
    if (n.y < 0.0f) std::swap(b, c);
    surface_.indices.insert(surface_.indices.end(), {a, b, c});
  }
  // A strip along the curve, three vertices across so that it follows the land closely. With an
  // overlap the strip reaches that far past both ends, so that no seam between two surfaces lies
  // under a lane's end point (a ray straight down a seam can slip between the meshes).
  void Sweep(const Curve2& c, float halfWidth0, float halfWidth1, float overlap = 0.0f) {
    const int n = std::max(2, static_cast<int>(std::ceil(c.Length() / 3.0f)));
    std::array<std::uint32_t, 3> previous{};
    for (int i = 0; i <= n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(n);
      const Vec2 along = c.Tangent(t);
      const Vec2 p = c.At(t) + along * (i == 0 ? -overlap : (i == n ? overlap : 0.0f));
      const Vec2 r = Right(along) * (halfWidth0 + (halfWidth1 - halfWidth0) * t);
      const std::array<std::uint32_t, 3> row{Vertex(p - r), Vertex(p), Vertex(p + r)};
      if (i > 0) {
        for (std::size_t k = 0; k < 2; ++k) {
          Triangle(previous[k], previous[k + 1], row[k]);
          Triangle(previous[k + 1], row[k + 1], row[k]);
        }
      }
      previous = row;
    }
  }
  // A fan round `centre` through `rim` (sorted by angle here).
  void Fan(Vec2 centre, std::vector<Vec2> rim) {
    std::sort(rim.begin(), rim.end(), [&](Vec2 a, Vec2 b) {
      return std::atan2(a.y - centre.y, a.x - centre.x) < std::atan2(b.y - centre.y, b.x - centre.x);
    });
    const std::uint32_t c = Vertex(centre);
    std::vector<std::uint32_t> ring;
    ring.reserve(rim.size());
    for (const Vec2 p : rim) ring.push_back(Vertex(p));
    for (std::size_t i = 0; i < ring.size(); ++i) Triangle(c, ring[i], ring[(i + 1) % ring.size()]);
  }
  MapSurface Take() { return std::move(surface_); }

 private:
  const Terrain& terrain_;
  MapSurface surface_;
};

class RoadBuilder {
 public:
  RoadBuilder(Layout& layout, MapDocument& map) : l_(layout), map_(map) { map_.networks.resize(1); }

  void Build() {
    AddStreets();
    int nextIntersection = 0;
    for (std::size_t n = 0; n < l_.nodes.size(); ++n) {
      const Node& node = l_.nodes[n];
      if (node.arms.size() == 2) AddCorner(node);
      if (node.arms.size() >= 3) AddJunction(l_.nodes[n], nextIntersection++);
      if (node.arms.size() == 1) AddDeadEndCap(node);
    }
    MapNetwork& net = Net();
    net.roadCount = static_cast<int>(net.roads.size());
    for (MapRoad& road : net.roads) {
      road.laneCount = static_cast<int>(road.lanes.size());
      for (MapLane& lane : road.lanes) lane.jointLaneCount = static_cast<int>(lane.jointLanes.size());
    }
  }

 private:
  MapNetwork& Net() { return map_.networks[kNetwork]; }
  const Arm& ArmAt(int index) const { return l_.arms[static_cast<std::size_t>(index)]; }

  int AddRoad(std::string name, const char* kind, int intersectionId = -1) {
    MapRoad road;
    road.name = std::move(name);
    road.kind = kind;
    road.intersectionId = intersectionId;
    Net().roads.push_back(std::move(road));
    return static_cast<int>(Net().roads.size()) - 1;
  }

  // Appends a lane to the road and returns its index.
  int AddLane(int road, const LanePlan& plan) {
    MapRoad& r = Net().roads[static_cast<std::size_t>(road)];
    MapLane lane;
    lane.roadId = road;
    lane.curve = LiftLane(plan, l_.terrain);
    r.lanes.push_back(std::move(lane));
    return static_cast<int>(r.lanes.size()) - 1;
  }

  MapLane& Lane(int road, int lane) {
    return Net().roads[static_cast<std::size_t>(road)].lanes[static_cast<std::size_t>(lane)];
  }
  void Join(int fromRoad, int fromLane, int toRoad, int toLane) {
    Lane(fromRoad, fromLane).jointLanes.push_back({toRoad, toLane});
  }

  void Keep(const Curve2& c, float radius) {
    constexpr int kPieces = 12;
    for (int i = 0; i < kPieces; ++i) {
      l_.clearances.push_back(
          {c.At(static_cast<float>(i) / kPieces), c.At(static_cast<float>(i + 1) / kPieces), radius});
    }
  }

  void AddStreets() {
    for (std::size_t i = 0; i < l_.edges.size(); ++i) {
      Edge& e = l_.edges[i];
      const char* kind = e.kind == EdgeKind::Avenue    ? road_kind::kAvenue
                         : e.kind == EdgeKind::DeadEnd ? road_kind::kDeadEnd
                                                       : road_kind::kStreet;
      for (const bool forward : {true, false}) {
        const Curve2 c = forward ? e.trimmed : e.trimmed.Reversed();
        const int road = AddRoad(fmt::format("{} #{} {}", e.name, i, Compass(c.p[3] - c.p[0])), kind);
        Net().roads[static_cast<std::size_t>(road)].closable = e.closable;
        const Vec2 n0 = Right(c.Tangent(0.0f));
        const Vec2 n1 = Right(c.Tangent(1.0f));
        for (int k = 0; k < e.lanes; ++k) {
          const float o = (static_cast<float>(k) + 0.5f) * kLaneWidth;
          LanePlan plan{c.p[0] + n0 * o, c.p[3] + n1 * o, {}};
          if (e.curved) plan.controls = {c.p[1] + n0 * o, c.p[2] + n1 * o};
          AddLane(road, plan);
        }
        (forward ? e.roadForward : e.roadBackward) = road;
      }
      SurfaceBuilder surface(fmt::format("{} #{}", e.name, i), l_.terrain);
      surface.Sweep(e.trimmed, e.HalfWidth(), e.HalfWidth(), kSeamOverlap);
      map_.surfaces.push_back(surface.Take());
      Keep(e.trimmed, e.HalfWidth());
    }
    for (Arm& arm : l_.arms) {
      const Edge& e = l_.edges[static_cast<std::size_t>(arm.edge)];
      arm.outRoad = arm.atStart ? e.roadForward : e.roadBackward;
      arm.inRoad = arm.atStart ? e.roadBackward : e.roadForward;
    }
  }

  // A bend: one road per direction of travel, lane k into lane k.
  void AddCorner(const Node& node) {
    const Arm& a0 = ArmAt(node.arms[0]);
    const Arm& a1 = ArmAt(node.arms[1]);
    const int corner = corners_++;
    for (const auto& [from, to] : {std::pair{&a0, &a1}, std::pair{&a1, &a0}}) {
      const Vec2 heading = to->dir;
      const int road = AddRoad(fmt::format("Corner {} {}", corner, Compass(heading)), road_kind::kCorner);
      const int lanes = std::max(from->inLanes, to->outLanes);
      for (int j = 0; j < lanes; ++j) {
        const int in = std::min(j, from->inLanes - 1);
        const int out = std::min(j, to->outLanes - 1);
        const int lane = AddLane(road, ConnectLanes(from->InLane(in), -from->dir, to->OutLane(out), to->dir));
        Join(from->inRoad, in, road, lane);
        Join(road, lane, to->outRoad, out);
      }
    }
    const Curve2 centre = ToCurve2(ConnectLanes(a0.point, -a0.dir, a1.point, a1.dir));
    SurfaceBuilder surface(fmt::format("Corner {}", corner), l_.terrain);
    surface.Sweep(centre, a0.halfWidth, a1.halfWidth);
    map_.surfaces.push_back(surface.Take());
    Keep(centre, std::max(a0.halfWidth, a1.halfWidth));
  }

  std::vector<Movement> PlanMovements(const Node& node) const {
    std::set<std::tuple<int, int, int, int, int>> planned;
    auto add = [&](int a, int i, int b, int e, Turn turn) {
      planned.emplace(a, i, b, e, static_cast<int>(turn));
    };
    const auto count = static_cast<int>(node.arms.size());
    auto angle = [&](int a, int b) {
      return TurnAngle(-ArmAt(node.arms[static_cast<std::size_t>(a)]).dir,
                       ArmAt(node.arms[static_cast<std::size_t>(b)]).dir);
    };
    for (int a = 0; a < count; ++a) {
      const Arm& in = ArmAt(node.arms[static_cast<std::size_t>(a)]);
      for (int b = 0; b < count; ++b) {
        if (a == b) continue;
        const Arm& out = ArmAt(node.arms[static_cast<std::size_t>(b)]);
        const float theta = angle(a, b);
        if (std::fabs(theta) > kUTurnDegrees) continue;
        if (std::fabs(theta) < kStraightDegrees) {
          for (int e = 0; e < out.outLanes; ++e) add(a, std::min(e, in.inLanes - 1), b, e, Turn::Straight);
          for (int i = 0; i < in.inLanes; ++i) add(a, i, b, std::min(i, out.outLanes - 1), Turn::Straight);
        } else if (theta > 0.0f) {
          // Lane 0 runs beside the centre line: right turns keep to the kerb, left turns to the middle.
          add(a, in.inLanes - 1, b, out.outLanes - 1, Turn::Right);
        } else {
          add(a, 0, b, 0, Turn::Left);
        }
      }
    }
    // Every lane into the junction leads somewhere and every lane out of it is reached: the
    // gentlest turn covers any lane the rules above left out.
    auto gentlest = [&](int from, bool fromIsIn) {
      int best = -1;
      float bestAngle = 1e9f;
      for (int o = 0; o < count; ++o) {
        if (o == from) continue;
        const float theta = std::fabs(fromIsIn ? angle(from, o) : angle(o, from));
        if (theta < bestAngle && theta <= kUTurnDegrees) {
          bestAngle = theta;
          best = o;
        }
      }
      return best;
    };
    auto turnOf = [&](int a, int b) {
      const float theta = angle(a, b);
      return std::fabs(theta) < kStraightDegrees ? Turn::Straight : (theta > 0.0f ? Turn::Right : Turn::Left);
    };
    for (int a = 0; a < count; ++a) {
      const Arm& in = ArmAt(node.arms[static_cast<std::size_t>(a)]);
      for (int i = 0; i < in.inLanes; ++i) {
        const bool used = std::any_of(planned.begin(), planned.end(), [&](const auto& m) {
          return std::get<0>(m) == a && std::get<1>(m) == i;
        });
        const int b = used ? -1 : gentlest(a, true);
        if (b >= 0)
          add(a, i, b, std::min(i, ArmAt(node.arms[static_cast<std::size_t>(b)]).outLanes - 1), turnOf(a, b));
      }
    }
    for (int b = 0; b < count; ++b) {
      const Arm& out = ArmAt(node.arms[static_cast<std::size_t>(b)]);
      for (int e = 0; e < out.outLanes; ++e) {
        const bool used = std::any_of(planned.begin(), planned.end(), [&](const auto& m) {
          return std::get<2>(m) == b && std::get<3>(m) == e;
        });
        const int a = used ? -1 : gentlest(b, false);
        if (a >= 0)
          add(a, std::min(e, ArmAt(node.arms[static_cast<std::size_t>(a)]).inLanes - 1), b, e, turnOf(a, b));
      }
    }
    std::vector<Movement> movements;
    movements.reserve(planned.size());
    for (const auto& [a, i, b, e, turn] : planned) movements.push_back({a, i, b, e, static_cast<Turn>(turn)});
    return movements;
  }

  // Arms that face each other across the junction share one intersection road, so that a left
  // turn waits for the oncoming traffic of its own road.
  std::vector<std::vector<int>> PairArms(const Node& node) const {
    const auto count = static_cast<int>(node.arms.size());
    std::vector<int> partner(static_cast<std::size_t>(count), -1);
    for (int a = 0; a < count; ++a) {
      if (partner[static_cast<std::size_t>(a)] >= 0) continue;
      int best = -1;
      float bestDot = -0.8f;
      for (int b = a + 1; b < count; ++b) {
        if (partner[static_cast<std::size_t>(b)] >= 0) continue;
        const float d = glm::dot(ArmAt(node.arms[static_cast<std::size_t>(a)]).dir,
                                 ArmAt(node.arms[static_cast<std::size_t>(b)]).dir);
        if (d < bestDot) {
          bestDot = d;
          best = b;
        }
      }
      if (best >= 0) {
        partner[static_cast<std::size_t>(a)] = best;
        partner[static_cast<std::size_t>(best)] = a;
      }
    }
    std::vector<std::vector<int>> groups;
    for (int a = 0; a < count; ++a) {
      const int p = partner[static_cast<std::size_t>(a)];
      if (p >= 0 && p < a) continue;
      groups.push_back(p >= 0 ? std::vector<int>{a, p} : std::vector<int>{a});
    }
    return groups;
  }

  // A left turn in two lanes: the first pulls into the junction up to the centre line and may
  // always be entered, the second crosses the oncoming lanes once the junction is clear. Were the
  // whole turn one waiting lane, the approach lane (which waits for all its turns) would stand
  // whenever anything crossed the junction, and two such approaches facing each other across a
  // full street would wait for each other for good.
  void AddWaitingLeftTurn(int road, const Arm& in, const Movement& m, const Arm& out, const LanePlan& plan) {
    const Curve2 turn = ToCurve2(plan);
    const Vec2 across = Right(-in.dir);
    auto offset = [&](float t) { return glm::dot(turn.At(t) - in.point, across); };
    float split = -1.0f;
    for (float t = 0.05f; t < 0.95f; t += 0.01f) {
      if (offset(t) < kLeftTurnWaitOffset) {
        split = t;
        break;
      }
    }
    std::vector<Curve2> pieces{turn};
    if (split > 0.0f) pieces = {turn.Sub(0.0f, split), turn.Sub(split, 1.0f)};
    int from = -1;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Curve2& c = pieces[i];
      const int lane = AddLane(road, LanePlan{c.p[0], c.p[3], {c.p[1], c.p[2]}});
      MapLane& l = Lane(road, lane);
      l.isIntersection = true;
      l.dontWaitForThisLane = i + 1 < pieces.size();
      l.waitForClearIntersection = i + 1 == pieces.size();
      if (from < 0) {
        Join(in.inRoad, m.inLane, road, lane);
      } else {
        Join(road, from, road, lane);
      }
      from = lane;
    }
    Join(road, from, out.outRoad, m.outLane);
  }

  void AddJunction(Node& node, int intersectionId) {
    node.intersectionId = intersectionId;
    const std::vector<Movement> movements = PlanMovements(node);
    for (const std::vector<int>& group : PairArms(node)) {
      const Arm& first = ArmAt(node.arms[static_cast<std::size_t>(group[0])]);
      const int road = AddRoad(fmt::format("Junction {} {}", intersectionId, Axis(first.dir)),
                               road_kind::kIntersection, intersectionId);
      for (const Movement& m : movements) {
        if (std::find(group.begin(), group.end(), m.inArm) == group.end()) continue;
        const Arm& in = ArmAt(node.arms[static_cast<std::size_t>(m.inArm)]);
        const Arm& out = ArmAt(node.arms[static_cast<std::size_t>(m.outArm)]);
        const LanePlan plan = ConnectLanes(in.InLane(m.inLane), -in.dir, out.OutLane(m.outLane), out.dir);
        // Only a left turn with oncoming traffic on its own road has anything to wait for.
        if (m.turn == Turn::Left && group.size() == 2) {
          AddWaitingLeftTurn(road, in, m, out, plan);
          continue;
        }
        const int lane = AddLane(road, plan);
        MapLane& l = Lane(road, lane);
        l.isIntersection = true;
        l.dontWaitForThisLane = m.turn == Turn::Right;
        Join(in.inRoad, m.inLane, road, lane);
        Join(road, lane, out.outRoad, m.outLane);
      }
    }
    std::vector<Vec2> rim;
    float reach = 0.0f;
    for (const int a : node.arms) {
      const Arm& arm = ArmAt(a);
      rim.push_back(arm.point + Right(arm.dir) * arm.halfWidth);
      rim.push_back(arm.point - Right(arm.dir) * arm.halfWidth);
      reach = std::max(reach, glm::distance(arm.point, node.pos) + arm.halfWidth * 0.5f);
    }
    SurfaceBuilder surface(fmt::format("Junction {}", intersectionId), l_.terrain);
    surface.Fan(node.pos, rim);
    map_.surfaces.push_back(surface.Take());
    l_.clearances.push_back({node.pos, node.pos, reach});
  }

  // The dead end turns round: in from the kerb lane, a half circle to the left, and out along
  // the far kerb, three lanes in a row.
  void AddDeadEndCap(const Node& node) {
    const Arm& arm = ArmAt(node.arms[0]);
    const Vec2 in = -arm.dir;
    const Vec2 right = Right(in);
    const Vec2 centre = TurningCircleCentre(node.pos, in);
    const Vec2 enter = centre + right * kTurningLoopRadius;
    const Vec2 leave = centre - right * kTurningLoopRadius;
    const Vec2 from = arm.InLane(0);
    const Vec2 to = arm.OutLane(0);
    const float lead = 0.4f * glm::dot(enter - from, in);
    const float handle = 4.0f / 3.0f * kTurningLoopRadius;  // a half circle as one cubic
    const std::array<LanePlan, 3> pieces{
        LanePlan{from, enter, {from + in * lead, enter - in * lead}},
        LanePlan{enter, leave, {enter + in * handle, leave + in * handle}},
        LanePlan{leave, to, {leave - in * lead, to + in * lead}},
    };
    const Edge& e = l_.edges[static_cast<std::size_t>(arm.edge)];
    int previous = -1;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const int road = AddRoad(fmt::format("{} turning loop {}", e.name, i + 1), road_kind::kDeadEnd);
      AddLane(road, pieces[i]);
      if (previous < 0) {
        for (int k = 0; k < arm.inLanes; ++k) Join(arm.inRoad, k, road, 0);
      } else {
        Join(previous, 0, road, 0);
      }
      previous = road;
    }
    Join(previous, 0, arm.outRoad, 0);

    std::vector<Vec2> rim{arm.point + right * arm.halfWidth, arm.point - right * arm.halfWidth};
    constexpr int kSides = 20;
    for (int i = 0; i < kSides; ++i) {
      const float a = 2.0f * kPi * static_cast<float>(i) / kSides;
      rim.push_back(centre + kTurningCircleRadius * Vec2(std::cos(a), std::sin(a)));
    }
    SurfaceBuilder surface(fmt::format("{} turning circle", e.name), l_.terrain);
    surface.Fan(centre, rim);
    map_.surfaces.push_back(surface.Take());
    l_.clearances.push_back({centre, centre, kTurningCircleRadius});
  }

  Layout& l_;
  int corners_ = 0;
  MapDocument& map_;
};

}  // namespace

void BuildRoads(Layout& layout, MapDocument& map) {
  RoadBuilder(layout, map).Build();
  layout.IndexClearances();
}

}  // namespace fw::city
