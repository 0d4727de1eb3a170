// City generator: the land, the lake, buildings, trees, props, boost pads and the spawn point.
#include <algorithm>
#include <cmath>
#include <map>

#include "world/city_generator_layout.hpp"

namespace fw::city {

namespace {

// A building's footprint: centre, unit axis along its frontage, half extents.
struct Footprint {
  Vec2 centre{0.0f};
  Vec2 axis{1.0f, 0.0f};
  float halfWidth = 0.0f;
  float halfDepth = 0.0f;

  // The axis turned a quarter to the left. LineSide walks each block with its inside on the left,
  // so for a house this points from the street into the block.
  [[nodiscard]] Vec2 Across() const { return {-axis.y, axis.x}; }
  // Centre, corners and the middles of the sides. Fits and Place look at these nine points only,
  // so something narrow between two of them goes unnoticed.
  [[nodiscard]] std::array<Vec2, 9> Samples() const {
    const Vec2 w = axis * halfWidth;
    const Vec2 d = Across() * halfDepth;
    return {centre,     centre + w + d, centre + w - d, centre - w + d, centre - w - d,
            centre + w, centre - w,     centre + d,     centre - d};
  }
  // The margin moves each side outwards and leaves the corners square.
  [[nodiscard]] bool Contains(Vec2 p, float margin) const {
    const Vec2 r = p - centre;
    return std::fabs(glm::dot(r, axis)) <= halfWidth + margin &&
           std::fabs(glm::dot(r, Across())) <= halfDepth + margin;
  }
};

bool Overlap(const Footprint& a, const Footprint& b, float gap) {
  // Separating axes: the two frontages and the two depths.
  for (const Vec2 axis : {a.axis, a.Across(), b.axis, b.Across()}) {
    // Half the length of the footprint's shadow on the axis. Two houses in one row with half
    // widths 5 and 7 and a gap of 0.3 are apart once their centres are more than 12.3 from each
    // other.
    auto reach = [&](const Footprint& f) {
      return f.halfWidth * std::fabs(glm::dot(f.axis, axis)) +
             f.halfDepth * std::fabs(glm::dot(f.Across(), axis));
    };
    if (std::fabs(glm::dot(b.centre - a.centre, axis)) > reach(a) + reach(b) + gap) return false;
  }
  return true;
}

// Yaw of a box whose local x axis points along `axis`.
float YawOfAxis(Vec2 axis) { return std::atan2(-axis.y, axis.x) * kRad2Deg; }

class ContentBuilder {
 public:
  ContentBuilder(const Layout& layout, RandomSource& random, MapDocument& map)
      : l_(layout), random_(random), map_(map) {}

  // The order matters: AddBuildings records the footprints, and FreeSpot sees only what has been
  // placed so far, so crates come after the trees, barrels and cones they must keep away from. The
  // steps also share one random sequence, so swapping two that draw changes the town.
  void Build() {
    AddGround();
    AddWater();
    AddBuildings();
    AddTrees();
    AddDeadEndProps();
    AddRoadWorks();
    AddCrates();
    AddFences();
    AddBoostPads();
    AddSpawn();
  }

 private:
  const Terrain& T() const { return l_.terrain; }
  // Follows the lake bed, for things standing on the land. OnRoad leaves the lake out, as the
  // lanes do.
  Vector3 OnGround(Vec2 p, float lift = 0.0f) const { return {p.x, T().Ground(p) + lift, p.y}; }
  Vector3 OnRoad(Vec2 p, float lift = 0.0f) const { return {p.x, T().Height(p) + lift, p.y}; }
  Vec2 NodePos(int i, int j) const { return l_.nodes[static_cast<std::size_t>(l_.GridNode(i, j))].pos; }
  bool IsBlock(int block, int bx, int bz) const { return block == bx + bz * l_.blocksX; }
  bool IsLakeBlock(int bx, int bz) const {
    return std::any_of(l_.lakeBlocks.begin(), l_.lakeBlocks.end(), [&](int b) { return IsBlock(b, bx, bz); });
  }
  float StreetHalfWidth(int nodeA, int nodeB) const {
    // Keys hold the smaller node first, because a walk round a block meets half of its streets
    // from their far end.
    const auto it = edgeByNodes_.find({std::min(nodeA, nodeB), std::max(nodeA, nodeB)});
    return it != edgeByNodes_.end() ? l_.edges[static_cast<std::size_t>(it->second)].HalfWidth()
                                    : kLaneWidth + kShoulder;
  }

  void AddGround() {
    constexpr float kCell = 6.0f;
    const Vec2 size = l_.boundsMax - l_.boundsMin;
    // Rounded up, so the last row and column may pass the bounds by less than one cell. A width of
    // 100 takes 17 cells and therefore 18 vertices per row.
    const int nx = static_cast<int>(std::ceil(size.x / kCell));
    const int nz = static_cast<int>(std::ceil(size.y / kCell));
    MapSurface ground;
    ground.name = "Ground";
    ground.layer = "Default";
    for (int j = 0; j <= nz; ++j) {
      for (int i = 0; i <= nx; ++i) {
        const Vec2 p = l_.boundsMin + Vec2(static_cast<float>(i), static_cast<float>(j)) * kCell;
        // A hand's breadth below the roads so that the road surface is always on top.
        ground.vertices.push_back(OnGround(p, -0.1f));
      }
    }
    // Must match the order in which the vertices were added, row by row with nx + 1 in each.
    auto at = [&](int i, int j) { return static_cast<std::uint32_t>(i + j * (nx + 1)); };
    for (int j = 0; j < nz; ++j) {
      for (int i = 0; i < nx; ++i) {
        // Seen from above with +z north these wind so that the face points up.
        ground.indices.insert(ground.indices.end(), {at(i, j), at(i, j + 1), at(i + 1, j)});
        ground.indices.insert(ground.indices.end(), {at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
      }
    }
    map_.surfaces.push_back(std::move(ground));
  }

  void AddWater() {
    if (!T().hasLake) return;
    const Vec2 centre = 0.5f * (T().lakeMin + T().lakeMax);
    // Height ignores the lake, so this is the level the land would have without it; surface and
    // bed are both measured down from there.
    const float shore = T().Height(centre);
    const float surface = shore - T().waterBelow;
    // Half a unit under the deepest ground, so the volume reaches through the bed with no gap
    // below.
    const float bed = shore - T().lakeDepth - 0.5f;
    // The water reaches a little way up the bank.
    const Vec2 extent = T().lakeMax - T().lakeMin + Vec2(6.0f);
    map_.water.push_back({"Lake",
                          "Respawn",
                          {centre.x, 0.5f * (surface + bed), centre.y},
                          {extent.x, surface - bed, extent.y},
                          0.0f});
  }

  void AddBuildings() {
    for (std::size_t i = 0; i < l_.edges.size(); ++i) {
      const Edge& e = l_.edges[i];
      // Filled before any block is lined, because StreetHalfWidth looks its streets up here.
      edgeByNodes_[{std::min(e.a, e.b), std::max(e.a, e.b)}] = static_cast<int>(i);
    }
    // The bounds include the dead end, 56 units past the east ring, so this middle lies 28 units
    // east of the grid's centre.
    const Vec2 mid = 0.5f * (l_.boundsMin + l_.boundsMax);
    const float townRadius = 0.5f * glm::length(l_.boundsMax - l_.boundsMin);
    for (int bz = 0; bz < l_.blocksZ; ++bz) {
      for (int bx = 0; bx < l_.blocksX; ++bx) {
        if (IsLakeBlock(bx, bz) || IsBlock(l_.parkBlock, bx, bz)) continue;
        // Streets keep the blocks apart, so a house only has to miss the houses of its own block.
        blockFootprints_.clear();
        // Counter-clockwise as seen with +z north, which keeps the block on the left of each side.
        // LineSide relies on this for its inward direction.
        const std::array<std::pair<int, int>, 4> corners{
            {{bx, bz}, {bx + 1, bz}, {bx + 1, bz + 1}, {bx, bz + 1}}};
        for (std::size_t s = 0; s < 4; ++s) {
          const auto [i0, j0] = corners[s];
          const auto [i1, j1] = corners[(s + 1) % 4];
          const Vec2 c0 = NodePos(i0, j0);
          const Vec2 c1 = NodePos(i1, j1);
          const float setback = StreetHalfWidth(l_.GridNode(i0, j0), l_.GridNode(i1, j1)) + kSidewalk;
          LineSide(c0, c1, setback, mid, townRadius);
        }
      }
    }
  }

  // Buildings shoulder to shoulder along one side of a block.
  void LineSide(Vec2 c0, Vec2 c1, float setback, Vec2 mid, float townRadius) {
    const Vec2 along = Unit(c1 - c0);
    const Vec2 inward(-along.y, along.x);
    const float length = glm::distance(c0, c1);
    // The building line starts where the cross street's pavement ends.
    const float end = length - setback - 1.0f;
    float s = setback + 1.0f;
    while (s < end - 6.0f) {
      const float width = std::min(random_.Range(10.0f, 22.0f), end - s);
      const float depth = random_.Range(12.0f, 20.0f);
      // Is 1 in the middle of town and falls to 0 at 0.55 of the town radius. Squared below, it
      // keeps the towers close together: half way out it is 0.5 and only a quarter of the extra
      // height remains.
      const float downtown = std::max(0.0f, 1.0f - glm::distance(c0 + along * s, mid) / (0.55f * townRadius));
      // One draw per statement: the order of draws must not depend on the compiler.
      const float base = random_.Range(7.0f, 14.0f);
      // The second draw is taken even where downtown is 0, so the number of draws for a house does
      // not depend on where it stands.
      const float height = base + downtown * downtown * random_.Range(12.0f, 55.0f);
      bool placed = false;
      // Where a curved street or a junction is in the way, try a narrower house set further back.
      for (int attempt = 0; attempt < 4 && !placed; ++attempt) {
        // The four tries use 100, 80, 60 and 40 percent of the width, each 2.5 further back than
        // the one before. They draw nothing; only a house that fits draws the space to its
        // neighbour.
        const float w = width * (1.0f - 0.2f * static_cast<float>(attempt));
        const Footprint f{c0 + along * (s + 0.5f * w) +
                              inward * (setback + 0.5f * depth + 2.5f * static_cast<float>(attempt)),
                          along, 0.5f * w, 0.5f * depth};
        if (Fits(f)) {
          Place(f, height);
          s += w + random_.Range(0.0f, 2.5f);
          placed = true;
        }
      }
      // Moves past whatever blocks this spot; without it the loop would not be sure to end.
      if (!placed) s += 4.0f;
    }
  }

  bool Fits(const Footprint& f) const {
    for (const Vec2 p : f.Samples()) {
      // LineSide sets fronts kSidewalk behind the street's edge. Asking for 0.5 less leaves room
      // for rounding and slight bends.
      if (!l_.ClearOfRoads(p, kSidewalk - 0.5f)) return false;
    }
    return std::none_of(blockFootprints_.begin(), blockFootprints_.end(),
                        [&](const Footprint& o) { return Overlap(f, o, 0.3f); });
  }

  void Place(const Footprint& f, float height) {
    float base = 1e9f;
    // The lowest of the sampled points carries the house, so on a slope the uphill side is dug in.
    // With base 2 and height 10 it starts at 1.7, is 10.3 tall and still ends at 12.
    for (const Vec2 p : f.Samples()) base = std::min(base, T().Ground(p));
    // Sunk a little so that no slope shows a gap under it.
    map_.buildings.push_back({"building",
                              {f.centre.x, base - 0.3f, f.centre.y},
                              {2.0f * f.halfWidth, height + 0.3f, 2.0f * f.halfDepth},
                              YawOfAxis(f.axis)});
    // The whole town's list serves FreeSpot, the block's list serves Fits; a house has to go into
    // both.
    footprints_.push_back(f);
    blockFootprints_.push_back(f);
  }

  // Spacing is measured between centres in plan, so the size of the other object does not count
  // and long pieces need a larger value. Houses keep a fixed margin of 1.
  bool FreeSpot(Vec2 p, float roadGap, float spacing) const {
    if (!l_.ClearOfRoads(p, roadGap)) return false;
    for (const Footprint& f : footprints_) {
      if (f.Contains(p, 1.0f)) return false;
    }
    for (const MapBox& o : map_.obstacles) {
      if (glm::distance(Vec2(o.position.x, o.position.z), p) < spacing) return false;
    }
    for (const MapProp& o : map_.props) {
      if (glm::distance(Vec2(o.position.x, o.position.z), p) < spacing) return false;
    }
    return true;
  }

  void AddTree(Vec2 p) {
    // A braced list is evaluated from left to right, so the height is drawn before the yaw with
    // every compiler.
    map_.obstacles.push_back(
        {"tree", OnGround(p, -0.2f), {0.8f, random_.Range(5.5f, 8.0f), 0.8f}, random_.Range(0.0f, 360.0f)});
  }

  void AddTrees() {
    // The park on the hill.
    const int bx = l_.parkBlock % l_.blocksX;
    const int bz = l_.parkBlock / l_.blocksX;
    const Vec2 p00 = NodePos(bx, bz);
    const Vec2 p10 = NodePos(bx + 1, bz);
    const Vec2 p01 = NodePos(bx, bz + 1);
    const Vec2 p11 = NodePos(bx + 1, bz + 1);
    // The limit on attempts ends the loop when the park has no room for 22 trees; a rejected spot
    // still uses up its two draws.
    for (int attempt = 0, planted = 0; attempt < 200 && planted < 22; ++attempt) {
      const float u = random_.Range(0.1f, 0.9f);
      const float v = random_.Range(0.1f, 0.9f);
      // Blends the four corners, so the point stays within the block even though its corners are
      // jittered or bowed.
      const Vec2 p = glm::mix(glm::mix(p00, p10, u), glm::mix(p01, p11, u), v);
      if (!FreeSpot(p, 3.0f, 6.0f)) continue;
      AddTree(p);
      ++planted;
    }
    // A ring of trees round the lake.
    if (!T().hasLake) return;
    // Beyond the rim Ground equals Height. Even with a jitter of 1 towards the water, these rows
    // stand on land that the bank does not lower.
    const Vec2 lo = T().lakeMin - Vec2(T().lakeRim + 4.0f);
    const Vec2 hi = T().lakeMax + Vec2(T().lakeRim + 4.0f);
    for (float x = lo.x; x <= hi.x; x += 11.0f) {
      // The rows follow the low-z and high-z shores. Both offsets are drawn before the spot is
      // tested, so a rejected tree does not shift the draws of the next one.
      for (const float z : {lo.y, hi.y}) {
        const float dx = random_.Range(-2.0f, 2.0f);
        const float dz = random_.Range(-1.0f, 1.0f);
        const Vec2 p(x + dx, z + dz);
        if (FreeSpot(p, 3.0f, 5.0f)) AddTree(p);
      }
    }
  }

  void AddDeadEndProps() {
    if (l_.deadEndEdge < 0) return;
    const Edge& e = l_.edges[static_cast<std::size_t>(l_.deadEndEdge)];
    // The edge runs from the ring to its dead end, so the tangent at its end points out of town.
    const Vec2 outward = e.center.Tangent(1.0f);
    const Vec2 end = TurningCircleCentre(l_.nodes[static_cast<std::size_t>(e.b)].pos, outward);
    const Vec2 across = Right(outward);
    const float radius = kTurningCircleRadius;
    map_.obstacles.push_back(
        {"barrier", OnRoad(end + outward * (radius + 0.6f)), {2.0f * radius, 1.2f, 0.6f}, YawOfAxis(across)});
    for (int i = 0; i < 6; ++i) {
      // Spreads six barrels over the far side at -50, -30, -10, 10, 30 and 50 degrees from
      // straight ahead, 0.9 inside the circle's edge.
      const float a = (-50.0f + 20.0f * static_cast<float>(i)) * kDeg2Rad;
      const Vec2 dir = outward * std::cos(a) + across * std::sin(a);
      map_.props.push_back({"barrel", OnRoad(end + dir * (radius - 0.9f)), random_.Range(0.0f, 360.0f)});
    }
  }

  void AddRoadWorks() {
    if (l_.closableEdge < 0) return;
    const Edge& e = l_.edges[static_cast<std::size_t>(l_.closableEdge)];
    for (int i = 0; i < 10; ++i) {
      // Dividing by 9 makes the ten cones include both ends, t = 0.15 and t = 0.85, which keeps
      // them away from the junctions.
      const float t = 0.15f + 0.7f * static_cast<float>(i) / 9.0f;
      const Vec2 p =
          e.trimmed.At(t) + Right(e.trimmed.Tangent(t)) * (static_cast<float>(e.lanes) * kLaneWidth + 0.35f);
      map_.props.push_back({"cone", OnRoad(p), YawOf(e.trimmed.Tangent(t))});
    }
  }

  void AddCrates() {
    for (int attempt = 0, placed = 0; attempt < 400 && placed < 12; ++attempt) {
      const Edge& e = l_.edges[static_cast<std::size_t>(random_.Range(0, static_cast<int>(l_.edges.size())))];
      // Drawing from all edges and skipping the wrong kinds costs attempts, which is one reason
      // the limit is far above the 12 crates wanted.
      if (e.kind != EdgeKind::Street) continue;
      const float t = random_.Range(0.25f, 0.75f);
      const float side = random_.Range(0, 2) == 0 ? -1.0f : 1.0f;
      const Vec2 p = e.trimmed.At(t) + Right(e.trimmed.Tangent(t)) * side * (e.HalfWidth() + 1.6f);
      // Ground lower than Height means the lake's bank or bed, where a crate would stand below
      // street level.
      if (!FreeSpot(p, 1.0f, 3.0f) || T().Ground(p) < T().Height(p) - 0.05f) continue;
      map_.props.push_back({"crate", OnGround(p), random_.Range(0.0f, 360.0f)});
      ++placed;
    }
  }

  void AddFences() {
    if (!T().hasLake) return;
    // Along the two long shores, with gaps to drive through.
    const float out = T().lakeRim + 1.5f;
    const Vec2 lo = T().lakeMin - Vec2(out);
    const Vec2 hi = T().lakeMax + Vec2(out);
    // Picks the longer pair of shores; a square lake counts as lying along x.
    const bool alongX = hi.x - lo.x >= hi.y - lo.y;
    const float length = alongX ? hi.x - lo.x : hi.y - lo.y;
    const int pieces = static_cast<int>(length / 4.0f);
    for (int i = 0; i < pieces; ++i) {
      // Leaves out every third piece. A shore of 100 has 25 places, 8 of them gaps, so 17 pieces
      // stand on each side.
      if (i % 3 == 2) continue;
      const float s = (static_cast<float>(i) + 0.5f) * 4.0f;
      for (const bool low : {true, false}) {
        const Vec2 p = alongX ? Vec2(lo.x + s, low ? lo.y : hi.y) : Vec2(low ? lo.x : hi.x, lo.y + s);
        map_.props.push_back({"fence", OnGround(p), alongX ? 90.0f : 0.0f});
      }
    }
  }

  // Centre of lane `k` of an edge half way along, and the heading of travel there.
  std::pair<Vec2, Vec2> LaneMiddle(const Edge& e, bool forward, int k, float t) const {
    // Reversing the curve keeps the lane on the right of travel in both directions. It also makes
    // t count from the other end, so 0.4 backward is the place of 0.6 forward.
    const Curve2 c = forward ? e.trimmed : e.trimmed.Reversed();
    const Vec2 heading = c.Tangent(t);
    // Lane 0 is centred half a lane from the centre line, lane 1 one and a half, so higher numbers
    // lie further out.
    return {c.At(t) + Right(heading) * ((static_cast<float>(k) + 0.5f) * kLaneWidth), heading};
  }

  void AddPad(const char* name, const Edge& e, bool forward) {
    const auto [p, heading] = LaneMiddle(e, forward, 0, 0.5f);
    map_.boostPads.push_back({name, "Finish", OnRoad(p, 0.2f), {3.0f, 0.4f, 4.0f}, YawOf(heading)});
  }

  void AddBoostPads() {
    std::vector<const Edge*> ring;
    std::vector<const Edge*> inner;
    const Edge* avenue = nullptr;
    for (const Edge& e : l_.edges) {
      if (e.closable) continue;
      // Takes the first straight avenue edge in list order, which AddEdges makes the westernmost
      // one of its row.
      if (e.kind == EdgeKind::Avenue && !e.curved && avenue == nullptr && !e.perimeter) avenue = &e;
      if (e.kind == EdgeKind::Street) (e.perimeter ? ring : inner).push_back(&e);
    }
    auto pick = [&](std::vector<const Edge*>& from) {
      const auto i = static_cast<std::size_t>(random_.Range(0, static_cast<int>(from.size())));
      const Edge* e = from[i];
      // Removing the street keeps two pads off the same one. The list must not be empty, which the
      // loops below check before each call.
      from.erase(from.begin() + static_cast<std::ptrdiff_t>(i));
      return e;
    };
    auto padOn = [&](const char* name, std::vector<const Edge*>& from) {
      const Edge* e = pick(from);
      // The street is drawn in the statement before, so the order of the two draws is fixed.
      AddPad(name, *e, random_.Range(0, 2) == 0);
    };
    for (int i = 0; i < 2 && !ring.empty(); ++i) padOn("Booster1", ring);
    if (avenue != nullptr) AddPad("Booster2", *avenue, true);
    if (l_.deadEndEdge >= 0) AddPad("Booster3", l_.edges[static_cast<std::size_t>(l_.deadEndEdge)], true);
    for (int i = 0; i < 2 && !inner.empty(); ++i) padOn("Booster4", inner);
  }

  void AddSpawn() {
    // On Central Avenue nearest the middle of town, in the kerb lane.
    const Edge* best = nullptr;
    float bestDistance = 1e9f;
    for (const Edge& e : l_.edges) {
      if (e.kind != EdgeKind::Avenue || e.curved) continue;
      const float d = glm::length(e.trimmed.At(0.5f) - 0.5f * (l_.boundsMin + l_.boundsMax));
      // Strictly less, so of two equally near edges the earlier one wins and the choice stays the
      // same on every run.
      if (d < bestDistance) {
        bestDistance = d;
        best = &e;
      }
    }
    // Needs at least one edge in the layout; the first one stands in when there is no straight
    // avenue.
    if (best == nullptr) best = &l_.edges.front();
    const auto [p, heading] = LaneMiddle(*best, true, 0, 0.4f);
    map_.spawn = {OnRoad(p, 0.5f), YawOf(heading)};
  }

  // The builder only borrows these three, so they must outlive it; BuildContent uses it within a
  // single statement.
  const Layout& l_;
  RandomSource& random_;
  MapDocument& map_;
  std::vector<Footprint> footprints_;
  std::vector<Footprint> blockFootprints_;
  std::map<std::pair<int, int>, int> edgeByNodes_;
};

}  // namespace

void BuildContent(const Layout& layout, RandomSource& random, MapDocument& map) {
  ContentBuilder(layout, random, map).Build();
}

}  // namespace fw::city
