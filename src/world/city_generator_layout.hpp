// The city generator's working plan: the street graph in the ground plane, the terrain, and the
// clearances that keep buildings and props off the roads. Private to the generator's sources.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "platform/math.hpp"
#include "platform/random.hpp"
#include "world/map_document.hpp"

namespace fw::city {

// Ground-plane vectors hold (x, z).
using Vec2 = glm::vec2;

inline constexpr float kBlockPitch = 64.0f;  // [Units: m] between street centre lines
inline constexpr float kLaneWidth = 3.5f;
inline constexpr float kShoulder = 0.75f;  // road surface beyond the outer lane
inline constexpr float kSidewalk = 3.5f;   // between the road surface and the building line
inline constexpr float kCornerTrim = 22.0f;
inline constexpr float kDeadEndTrim = 4.0f;
// The dead end's turning loop: a circle this far past the street's end node, and the paved
// circle round it. A street that only ends would keep every car that drives into it.
inline constexpr float kTurningLoopAhead = 4.0f;
inline constexpr float kTurningLoopRadius = 5.0f;
inline constexpr float kTurningCircleRadius = 8.0f;

// Centre of the turning circle at the dead end's far node, whose street arrives heading `inward`.
inline Vec2 TurningCircleCentre(Vec2 node, Vec2 inward) { return node + inward * kTurningLoopAhead; }

// Right-hand side of a heading in the left-handed frame seen from above (+z north, +x east).
inline Vec2 Right(Vec2 d) { return {d.y, -d.x}; }
inline float Cross2(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
inline Vec2 Unit(Vec2 v) {
  const float m = glm::length(v);
  return m > 1e-6f ? v / m : Vec2(0.0f, 1.0f);
}
// Signed turn from one heading to another in degrees; right turns are positive.
inline float TurnAngle(Vec2 from, Vec2 to) {
  return -std::atan2(Cross2(from, to), glm::dot(from, to)) * kRad2Deg;
}
// Yaw (degrees about up) of an object whose forward axis points along the heading.
inline float YawOf(Vec2 heading) { return std::atan2(heading.x, heading.y) * kRad2Deg; }

// A cubic Bezier in the ground plane.
struct Curve2 {
  std::array<Vec2, 4> p{};

  [[nodiscard]] Vec2 At(float t) const;
  [[nodiscard]] Vec2 Tangent(float t) const;  // unit
  [[nodiscard]] Curve2 Sub(float t0, float t1) const;
  [[nodiscard]] Curve2 Reversed() const { return {{p[3], p[2], p[1], p[0]}}; }
  [[nodiscard]] float Length(int samples = 32) const;
  static Curve2 Line(Vec2 a, Vec2 b) { return {{a, a + (b - a) / 3.0f, a + (b - a) * (2.0f / 3.0f), b}}; }
  static Curve2 Quadratic(Vec2 a, Vec2 c, Vec2 b) {
    return {{a, a + (c - a) * (2.0f / 3.0f), b + (c - b) * (2.0f / 3.0f), b}};
  }
};

// A lane in the ground plane before heights are given: none, one or two control points.
struct LanePlan {
  Vec2 start{0.0f};
  Vec2 end{0.0f};
  std::vector<Vec2> controls;
};

// From `pin` heading `hin` to `pout` heading `hout`: straight, a quadratic through the meeting
// point of the two headings, or a cubic with handles along them.
[[nodiscard]] LanePlan ConnectLanes(Vec2 pin, Vec2 hin, Vec2 pout, Vec2 hout);
[[nodiscard]] Curve2 ToCurve2(const LanePlan& plan);

struct Terrain {
  Vec2 hillCenter{0.0f};
  float hillHeight = 0.0f;
  float hillSigma = 1.0f;
  bool hasLake = false;
  Vec2 lakeMin{0.0f};  // the water's extent
  Vec2 lakeMax{0.0f};
  float lakeRim = 5.0f;     // bank from the ground down to the water
  float lakeDepth = 3.0f;   // below the ground around it
  float waterBelow = 0.8f;  // water surface below the ground around it

  // Height of the roads and the land, without the lake's bowl.
  [[nodiscard]] float Height(Vec2 p) const;
  // The land's height including the lake's bowl.
  [[nodiscard]] float Ground(Vec2 p) const;
};

enum class EdgeKind : std::uint8_t { Street, Avenue, DeadEnd };

struct Node {
  Vec2 pos{0.0f};
  std::vector<int> arms;
  float trim = 0.0f;
  int intersectionId = -1;
};

struct Edge {
  int a = 0;
  int b = 0;
  int lanes = 1;  // per direction
  EdgeKind kind = EdgeKind::Street;
  bool curved = false;
  bool perimeter = false;
  bool closable = false;
  std::string name;
  Curve2 center;
  Curve2 trimmed;
  int roadForward = -1;   // a to b
  int roadBackward = -1;  // b to a
  [[nodiscard]] float HalfWidth() const { return static_cast<float>(lanes) * kLaneWidth + kShoulder; }
};

// One end of an edge seen from its node.
struct Arm {
  int edge = 0;
  int node = 0;
  bool atStart = true;  // the node is the edge's `a`
  Vec2 dir{0.0f};       // away from the node along the edge
  Vec2 point{0.0f};     // centre line where the edge's own surface begins
  int outRoad = -1;
  int inRoad = -1;
  int outLanes = 1;
  int inLanes = 1;
  float halfWidth = 0.0f;

  // Start of outgoing lane k and end of incoming lane k.
  [[nodiscard]] Vec2 OutLane(int k) const {
    return point + Right(dir) * ((static_cast<float>(k) + 0.5f) * kLaneWidth);
  }
  [[nodiscard]] Vec2 InLane(int k) const {
    return point - Right(dir) * ((static_cast<float>(k) + 0.5f) * kLaneWidth);
  }
};

// Space that buildings and props must keep clear of: a capsule around a segment.
struct Clearance {
  Vec2 a{0.0f};
  Vec2 b{0.0f};
  float radius = 0.0f;
};

struct Layout {
  int blocksX = 0;
  int blocksZ = 0;
  int avenueColumn = 0;
  int avenueRow = 0;
  std::vector<Node> nodes;  // grid nodes first, row by row, then the dead end's far node
  std::vector<Edge> edges;
  std::vector<Arm> arms;
  Terrain terrain;
  std::vector<int> lakeBlocks;  // block indices bx + bz * blocksX
  int parkBlock = -1;
  int deadEndEdge = -1;
  int closableEdge = -1;
  std::vector<Clearance> clearances;
  // Clearances by grid cell, filled by IndexClearances.
  std::map<std::pair<int, int>, std::vector<int>> clearanceCells;
  float widestClearance = 0.0f;
  Vec2 boundsMin{0.0f};
  Vec2 boundsMax{0.0f};

  [[nodiscard]] int GridNode(int i, int j) const { return i + j * (blocksX + 1); }
  // Files every clearance under the grid cells it touches.
  void IndexClearances();
  // True when the point is at least `gap` outside every road surface (the clearances).
  [[nodiscard]] bool ClearOfRoads(Vec2 p, float gap) const;
};

// Plans the street graph, the terrain and the blocks.
[[nodiscard]] Layout PlanLayout(int blocksX, int blocksZ, RandomSource& random);
// Roads, lanes and road surfaces (map 0 and the "Road" surfaces); fills the clearances.
void BuildRoads(Layout& layout, MapDocument& map);
// Ground, lake, buildings, trees, props, boost pads and the spawn point.
void BuildContent(const Layout& layout, RandomSource& random, MapDocument& map);

// Heights for a planned lane: every point on the terrain, control points chosen so that the curve
// follows the terrain between its ends (a straight lane on a slope gets two control points).
[[nodiscard]] MapCurve LiftLane(const LanePlan& plan, const Terrain& terrain);

}  // namespace fw::city
