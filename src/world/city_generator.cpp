// City generator: the plan of the town (street graph, terrain, blocks) and the generation entry.
#include "world/city_generator.hpp"

#include <algorithm>
#include <cmath>

#include "fmt/format.h"
#include "platform/random.hpp"
#include "world/city_generator_layout.hpp"
#include "world/lane_authoring.hpp"
#include "world/map_format.hpp"

namespace fw {

namespace city {

// ---- Curves ----

Vec2 Curve2::At(float t) const {
  // Bernstein form: the weights add up to 1, so t = 0 gives p[0] and t = 1 gives p[3], while the
  // two inner points only pull the curve towards them.
  const float u = 1.0f - t;
  return u * u * u * p[0] + 3.0f * u * u * t * p[1] + 3.0f * u * t * t * p[2] + t * t * t * p[3];
}

Vec2 Curve2::Tangent(float t) const {
  const float u = 1.0f - t;
  Vec2 d = 3.0f * u * u * (p[1] - p[0]) + 6.0f * u * t * (p[2] - p[1]) + 3.0f * t * t * (p[3] - p[2]);
  // A control point lying on its own end point makes the derivative vanish there. The chord from
  // end to end then gives the direction, which works as long as the two ends differ.
  if (glm::dot(d, d) < 1e-10f) d = p[3] - p[0];
  return Unit(d);
}

Curve2 Curve2::Sub(float t0, float t1) const {
  // de Casteljau: keep the part after t0, then the part of that before the rescaled t1.
  auto split = [](const Curve2& c, float t, bool keepLeft) {
    const Vec2 a = glm::mix(c.p[0], c.p[1], t);
    const Vec2 b = glm::mix(c.p[1], c.p[2], t);
    const Vec2 d = glm::mix(c.p[2], c.p[3], t);
    const Vec2 e = glm::mix(a, b, t);
    const Vec2 f = glm::mix(b, d, t);
    const Vec2 m = glm::mix(e, f, t);
    return keepLeft ? Curve2{{c.p[0], a, e, m}} : Curve2{{m, f, d, c.p[3]}};
  };
  const Curve2 right = split(*this, t0, false);
  // The first split has stretched t0..1 to 0..1, so t1 has to be rescaled: t0 = 0.25 and t1 = 0.75
  // give 0.5 / 0.75 = 2/3. Returning early for a t1 of 1 also avoids dividing by zero when t0 is 1
  // as well.
  return t1 >= 1.0f ? right : split(right, (t1 - t0) / (1.0f - t0), true);
}

// Adds up the chords between evenly spaced parameters, so the result nears the true length from
// below as the samples grow.
float Curve2::Length(int samples) const {
  float length = 0.0f;
  Vec2 previous = p[0];
  for (int i = 1; i <= samples; ++i) {
    const Vec2 current = At(static_cast<float>(i) / static_cast<float>(samples));
    length += glm::distance(previous, current);
    previous = current;
  }
  return length;
}

// Both headings must be unit vectors, because lengths along them are compared with the distance
// between the ends. The plan gets zero, one or two control points, and ToCurve2 and LiftLane
// choose the kind of curve by that count.
LanePlan ConnectLanes(Vec2 pin, Vec2 hin, Vec2 pout, Vec2 hout) {
  const Vec2 d = pout - pin;
  const float distance = glm::length(d);
  const float denom = Cross2(hin, hout);
  if (std::fabs(denom) < 0.02f) {
    // Parallel headings: a straight lane when the ends line up, else an S-bend.
    if (std::fabs(Cross2(hin, d)) < 0.05f && glm::dot(hin, d) > 0.0f) return {pin, pout, {}};
    // Opposite headings come here too. A U-turn from (0, 0) heading (1, 0) to (0, 6) heading (-1,
    // 0) has distance 6, so its controls are (2, 0) and (2, 6) and the lane swings round between
    // them.
    return {pin, pout, {pin + hin * (distance / 3.0f), pout - hout * (distance / 3.0f)}};
  }
  // Solves pin + s * hin = pout - u * hout for the corner where the two heading lines cross. From
  // (0, 0) heading (1, 0) to (10, 10) heading (0, 1) both s and u are 10, and the single control
  // is (10, 0).
  const float s = Cross2(d, hout) / denom;
  const float u = Cross2(hin, d) / denom;
  // The corner must lie ahead of the start and behind the end, or the curve would double back. The
  // upper limit turns down headings so nearly parallel that they meet far away; those get the bend
  // with two controls.
  if (s > 0.5f && u > 0.5f && s < 3.0f * distance && u < 3.0f * distance) return {pin, pout, {pin + hin * s}};
  return {pin, pout, {pin + hin * (distance / 3.0f), pout - hout * (distance / 3.0f)}};
}

Curve2 ToCurve2(const LanePlan& plan) {
  if (plan.controls.empty()) return Curve2::Line(plan.start, plan.end);
  if (plan.controls.size() == 1) return Curve2::Quadratic(plan.start, plan.controls[0], plan.end);
  return {{plan.start, plan.controls[0], plan.controls[1], plan.end}};
}

// ---- Terrain ----

float Terrain::Height(Vec2 p) const {
  // A bell-shaped hill: full height at its centre, about 0.61 of it one hillSigma away. The lake
  // is left out on purpose of this height, which LiftLane uses for lanes; Ground takes the lake
  // bed into account.
  const Vec2 d = p - hillCenter;
  return hillHeight * std::exp(-glm::dot(d, d) / (2.0f * hillSigma * hillSigma));
}

float Terrain::Ground(Vec2 p) const {
  const float h = Height(p);
  if (!hasLake) return h;
  // Distance outside the water's rectangle (0 inside), then a smooth bank down to the bed.
  const Vec2 outside = glm::max(glm::max(lakeMin - p, p - lakeMax), Vec2(0.0f));
  const float distance = glm::length(outside);
  if (distance >= lakeRim) return h;
  // x is 1 at the water's rectangle and 0 at the outer rim. The smoothstep is level at both ends,
  // so the bank meets land and bed without a crease; half way out, x = 0.5 gives 0.25 * 2 = half
  // the depth.
  const float x = 1.0f - distance / lakeRim;
  const float bank = x * x * (3.0f - 2.0f * x);
  return h - lakeDepth * bank;
}

MapCurve LiftLane(const LanePlan& plan, const Terrain& terrain) {
  MapCurve curve;
  // Plan coordinates are (x, z) held in a Vec2, so the plan's y becomes the world's z and the
  // height goes in between.
  auto lift = [&](Vec2 p) { return Vector3(p.x, terrain.Height(p), p.y); };
  curve.start = lift(plan.start);
  curve.end = lift(plan.end);
  std::vector<Vec2> controls = plan.controls;
  if (controls.empty()) {
    // A straight lane stays straight only where the land under it is straight too.
    for (int i = 1; i < 8; ++i) {
      const float t = static_cast<float>(i) / 8.0f;
      const float along = curve.start.y + (curve.end.y - curve.start.y) * t;
      if (std::fabs(terrain.Height(glm::mix(plan.start, plan.end, t)) - along) > 0.05f) {
        // Controls at the thirds keep the lane on the same straight line in plan and only let its
        // height bend.
        controls = {glm::mix(plan.start, plan.end, 1.0f / 3.0f), glm::mix(plan.start, plan.end, 2.0f / 3.0f)};
        break;
      }
    }
  }
  const float y0 = curve.start.y;
  const float y3 = curve.end.y;
  if (controls.size() == 1) {
    // Through the land's height half way along.
    const Vec2 mid = 0.25f * plan.start + 0.5f * controls[0] + 0.25f * plan.end;
    // A quadratic is at y0 / 4 + y1 / 2 + y3 / 4 half way, solved here for y1. With ends at 0 and
    // 2 and land at 3, y1 = 6 - 1 = 5, and 0 + 2.5 + 0.5 gives back 3.
    const float y1 = 2.0f * terrain.Height(mid) - 0.5f * (y0 + y3);
    curve.controls = {Vector3(controls[0].x, y1, controls[0].y)};
  } else if (controls.size() == 2) {
    // Through the land's height a third and two thirds of the way along.
    const Curve2 c{{plan.start, controls[0], controls[1], plan.end}};
    // At one third, 27 times the cubic's height is 8 * y0 + 12 * y1 + 6 * y2 + y3, and mirrored at
    // two thirds. Taking off the ends leaves two equations with determinant 144 - 36 = 108. Ends
    // at 0 and land at 2 in both places give ra = rb = 54 and y1 = y2 = 3.
    const float ra = 27.0f * terrain.Height(c.At(1.0f / 3.0f)) - 8.0f * y0 - y3;
    const float rb = 27.0f * terrain.Height(c.At(2.0f / 3.0f)) - y0 - 8.0f * y3;
    const float y1 = (12.0f * ra - 6.0f * rb) / 108.0f;
    const float y2 = (12.0f * rb - 6.0f * ra) / 108.0f;
    curve.controls = {Vector3(controls[0].x, y1, controls[0].y), Vector3(controls[1].x, y2, controls[1].y)};
  }
  return curve;
}

// ---- Layout ----

namespace {
constexpr float kClearanceCell = 16.0f;
// Rounds down rather than towards zero, so that -1 falls in cell -1 and not in cell 0 with its
// positive neighbours.
int ClearanceCell(float v) { return static_cast<int>(std::floor(v / kClearanceCell)); }

float DistanceToSegment(Vec2 p, const Clearance& c) {
  const Vec2 ab = c.b - c.a;
  const float len2 = glm::dot(ab, ab);
  // Clamping keeps the nearest point between the ends, and a segment of no length counts as a
  // point instead of dividing by zero.
  const float t = len2 > 0.0f ? Clamp01(glm::dot(p - c.a, ab) / len2) : 0.0f;
  return glm::distance(p, c.a + ab * t);
}
}  // namespace

// Files each segment under every cell its bounding box touches, without its radius. ClearOfRoads
// makes up for that by searching wider, so this has to run again after the clearances change and
// before the next query.
void Layout::IndexClearances() {
  clearanceCells.clear();
  for (std::size_t i = 0; i < clearances.size(); ++i) {
    const Clearance& c = clearances[i];
    widestClearance = std::max(widestClearance, c.radius);
    const Vec2 lo = glm::min(c.a, c.b);
    const Vec2 hi = glm::max(c.a, c.b);
    for (int x = ClearanceCell(lo.x); x <= ClearanceCell(hi.x); ++x) {
      for (int z = ClearanceCell(lo.y); z <= ClearanceCell(hi.y); ++z)
        clearanceCells[{x, z}].push_back(static_cast<int>(i));
    }
  }
}

bool Layout::ClearOfRoads(Vec2 p, float gap) const {
  // Cells hold centre lines only, so the search must reach as far as the widest radius plus the
  // gap. With 8 and 3, a point at x = 5 looks from -6 to 16, which is cells -1 to 1.
  const float reach = widestClearance + std::max(gap, 0.0f);
  for (int x = ClearanceCell(p.x - reach); x <= ClearanceCell(p.x + reach); ++x) {
    for (int z = ClearanceCell(p.y - reach); z <= ClearanceCell(p.y + reach); ++z) {
      const auto it = clearanceCells.find({x, z});
      if (it == clearanceCells.end()) continue;
      for (const int i : it->second) {
        const Clearance& c = clearances[static_cast<std::size_t>(i)];
        if (DistanceToSegment(p, c) - c.radius < gap) return false;
      }
    }
  }
  return true;
}

namespace {

// Parameter at which the curve is `radius` away from its start (or end) point.
float TrimParameter(const Curve2& c, float radius, bool fromStart) {
  if (radius <= 0.0f) return fromStart ? 0.0f : 1.0f;
  const Vec2 anchor = fromStart ? c.p[0] : c.p[3];
  // Each end searches its own half of the curve, so the two trims of one edge cannot cross; a
  // radius too large for the half ends up at 0.5. The bisection relies on the distance growing
  // steadily away from the anchor.
  float lo = fromStart ? 0.0f : 0.5f;
  float hi = fromStart ? 0.5f : 1.0f;
  for (int i = 0; i < 40; ++i) {
    const float mid = 0.5f * (lo + hi);
    const bool inside = glm::distance(c.At(mid), anchor) < radius;
    // From the start, a point inside the radius means the answer lies further on. From the end, it
    // is a point outside that means so, hence the comparison instead of a plain test.
    if (inside == fromStart) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5f * (lo + hi);
}

// Row by row from the south-west; PlanTerrain gets bx and bz back with % and / by blocksX.
int BlockIndex(const Layout& l, int bx, int bz) { return bx + bz * l.blocksX; }

void PlaceNodes(Layout& l, RandomSource& random, float bow) {
  const int w = l.blocksX;
  const int h = l.blocksZ;
  // Centres the grid on the world's origin: six blocks run from -3 to 3 pitches. One block more
  // than blocksX or blocksZ would be needed to count the nodes, hence the + 1 below.
  const Vec2 origin(-0.5f * kBlockPitch * static_cast<float>(w), -0.5f * kBlockPitch * static_cast<float>(h));
  l.nodes.resize(static_cast<std::size_t>(w + 1) * static_cast<std::size_t>(h + 1));
  for (int j = 0; j <= h; ++j) {
    for (int i = 0; i <= w; ++i) {
      Vec2 p = origin + Vec2(static_cast<float>(i), static_cast<float>(j)) * kBlockPitch;
      const bool edgeX = i == 0 || i == w;
      const bool edgeZ = j == 0 || j == h;
      // Old towns are not ruled with a straight edge; the outer ring stays straight.
      if (!edgeX) p.x += random.Range(-3.0f, 3.0f);
      if (!edgeZ) p.y += random.Range(-3.0f, 3.0f);
      if (i == l.avenueColumn) {
        // The sine is zero at both ends, so the avenue still meets the ring in line with its
        // column and bows furthest half way up.
        p.x += bow * std::sin(kPi * static_cast<float>(j) / static_cast<float>(h));
      }
      l.nodes[static_cast<std::size_t>(l.GridNode(i, j))].pos = p;
    }
  }
}

// Counts from zero, so 1 gives Second. Row and column 0 belong to the ring, which has names of its
// own.
std::string Ordinal(int n) {
  static const char* const kNames[] = {"First", "Second",  "Third",  "Fourth", "Fifth",
                                       "Sixth", "Seventh", "Eighth", "Ninth",  "Tenth"};
  if (n >= 0 && n < 10) return kNames[n];
  return fmt::format("{}th", n + 1);
}

// Edges run west to east and south to north, with node a at the lower end, and ShapeEdges relies
// on that. Later steps draw random indices into this list, so changing its order changes the town
// a seed gives.
void AddEdges(Layout& l, int lakeX, int lakeZ) {
  const int w = l.blocksX;
  const int h = l.blocksZ;
  for (int j = 0; j <= h; ++j) {
    for (int i = 0; i < w; ++i) {
      Edge e;
      e.a = l.GridNode(i, j);
      e.b = l.GridNode(i + 1, j);
      e.perimeter = j == 0 || j == h;
      const bool avenue = j == l.avenueRow;
      e.kind = avenue ? EdgeKind::Avenue : EdgeKind::Street;
      e.lanes = avenue ? 2 : 1;
      e.name = avenue ? "Central Avenue"
                      : (e.perimeter ? (j == 0 ? "South Ring" : "North Ring") : Ordinal(j) + " Street");
      l.edges.push_back(e);
    }
  }
  for (int i = 0; i <= w; ++i) {
    for (int j = 0; j < h; ++j) {
      if (i == lakeX + 1 && j == lakeZ) continue;  // the lake joins these two blocks
      Edge e;
      e.a = l.GridNode(i, j);
      e.b = l.GridNode(i, j + 1);
      e.perimeter = i == 0 || i == w;
      const bool avenue = i == l.avenueColumn;
      e.kind = avenue ? EdgeKind::Avenue : EdgeKind::Street;
      e.lanes = avenue ? 2 : 1;
      e.curved = avenue;
      e.name = avenue ? "Crescent Avenue"
                      : (e.perimeter ? (i == 0 ? "West Ring" : "East Ring") : Ordinal(i) + " Road");
      l.edges.push_back(e);
    }
  }
}

void ShapeEdges(Layout& l) {
  // Through the avenue's nodes with Catmull-Rom tangents so that it bends smoothly across its
  // junctions; every other street is a straight line.
  auto nodePos = [&](int i, int j) { return l.nodes[static_cast<std::size_t>(l.GridNode(i, j))].pos; };
  for (Edge& e : l.edges) {
    const Vec2 a = l.nodes[static_cast<std::size_t>(e.a)].pos;
    const Vec2 b = l.nodes[static_cast<std::size_t>(e.b)].pos;
    if (!e.curved) {
      e.center = Curve2::Line(a, b);
      continue;
    }
    // Only grid edges are curved, so dividing by the nodes per row gives the row of the lower
    // node.
    const int j = (e.a / (l.blocksX + 1));
    const int i = l.avenueColumn;
    // At the ends of the avenue a neighbour is missing and is mirrored from the edge itself, which
    // makes the tangent there equal to b - a.
    const Vec2 before = j > 0 ? nodePos(i, j - 1) : a - (b - a);
    const Vec2 after = j + 2 <= l.blocksZ ? nodePos(i, j + 2) : b + (b - a);
    const Vec2 ta = (b - before) * 0.5f;
    // The next edge works out the same vector for its own start, which is why the avenue keeps its
    // heading through the junction. Dividing by 3 turns these tangents into Bezier control
    // offsets.
    const Vec2 tb = (after - a) * 0.5f;
    e.center = {{a, a + ta / 3.0f, b - tb / 3.0f, b}};
  }
}

void AddDeadEnd(Layout& l, RandomSource& random) {
  // A lane off the east ring that goes nowhere.
  int j = random.Range(1, l.blocksZ);
  // The draw covers the inner rows, 1 to blocksZ - 1. The avenue's row is passed over for the next
  // one north, or for the one south where north would be the ring.
  if (j == l.avenueRow) j = j + 1 < l.blocksZ ? j + 1 : j - 1;
  const int from = l.GridNode(l.blocksX, j);
  Node end;
  end.pos = l.nodes[static_cast<std::size_t>(from)].pos + Vec2(56.0f, 0.0f);
  // Added behind the grid's nodes so that GridNode indices stay valid.
  l.nodes.push_back(end);
  Edge e;
  e.a = from;
  e.b = static_cast<int>(l.nodes.size()) - 1;
  e.kind = EdgeKind::DeadEnd;
  e.name = "Quarry Lane";
  e.center = Curve2::Line(l.nodes[static_cast<std::size_t>(e.a)].pos, end.pos);
  l.deadEndEdge = static_cast<int>(l.edges.size());
  l.edges.push_back(e);
}

void PickClosable(Layout& l, RandomSource& random) {
  // An inner street whose closure leaves the grid connected: every inner street has a way round.
  std::vector<int> candidates;
  for (std::size_t i = 0; i < l.edges.size(); ++i) {
    const Edge& e = l.edges[i];
    if (e.kind == EdgeKind::Street && !e.perimeter) candidates.push_back(static_cast<int>(i));
  }
  // Must come before the draw, which needs a range that is not empty.
  if (candidates.empty()) return;
  l.closableEdge = candidates[static_cast<std::size_t>(random.Range(0, static_cast<int>(candidates.size())))];
  l.edges[static_cast<std::size_t>(l.closableEdge)].closable = true;
}

// Works in passes that build on each other: arms are listed per node, their number sets how far
// the node trims its streets, the trims cut the edges, and the cut ends place the arms. Edge i
// owns arms 2i and 2i + 1.
void MakeArms(Layout& l) {
  for (std::size_t i = 0; i < l.edges.size(); ++i) {
    for (const bool atStart : {true, false}) {
      Arm arm;
      arm.edge = static_cast<int>(i);
      arm.atStart = atStart;
      arm.node = atStart ? l.edges[i].a : l.edges[i].b;
      l.nodes[static_cast<std::size_t>(arm.node)].arms.push_back(static_cast<int>(l.arms.size()));
      l.arms.push_back(arm);
    }
  }
  for (Node& n : l.nodes) {
    float widest = 0.0f;
    for (const int a : n.arms)
      widest = std::max(
          widest, l.edges[static_cast<std::size_t>(l.arms[static_cast<std::size_t>(a)].edge)].HalfWidth());
    if (n.arms.size() == 1) {
      n.trim = kDeadEndTrim;
    } else if (n.arms.size() == 2) {
      n.trim = kCornerTrim;
    } else {
      n.trim = widest + 3.5f;
    }
  }
  for (Edge& e : l.edges) {
    const float ra = l.nodes[static_cast<std::size_t>(e.a)].trim;
    const float rb = l.nodes[static_cast<std::size_t>(e.b)].trim;
    // Both parameters refer to the untrimmed curve, so the two cuts are made in one go.
    e.trimmed = e.center.Sub(TrimParameter(e.center, ra, true), TrimParameter(e.center, rb, false));
  }
  for (Arm& arm : l.arms) {
    const Edge& e = l.edges[static_cast<std::size_t>(arm.edge)];
    arm.halfWidth = e.HalfWidth();
    arm.outLanes = e.lanes;
    arm.inLanes = e.lanes;
    if (arm.atStart) {
      arm.point = e.trimmed.p[0];
      arm.dir = e.trimmed.Tangent(0.0f);
    } else {
      arm.point = e.trimmed.p[3];
      // An edge's tangent at its end points into the node; turned round, every arm's dir points
      // away from its node.
      arm.dir = -e.trimmed.Tangent(1.0f);
    }
  }
}

void PlanTerrain(Layout& l, RandomSource& random, int lakeX, int lakeZ) {
  auto blockCentre = [&](int bx, int bz) {
    Vec2 c(0.0f);
    for (const auto& [di, dj] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
      c += l.nodes[static_cast<std::size_t>(l.GridNode(bx + di, bz + dj))].pos;
    }
    return c * 0.25f;
  };
  // The lake: the two joined blocks less a margin for their streets.
  auto nodeAt = [&](int di, int dj) {
    return l.nodes[static_cast<std::size_t>(l.GridNode(lakeX + di, lakeZ + dj))].pos;
  };
  Vec2 lo(-1e9f);
  Vec2 hi(1e9f);
  for (int dj = 0; dj <= 1; ++dj) {
    // The nodes are jittered, so the innermost of each side's coordinates is taken; the rectangle
    // then fits inside the bent outline of the two blocks.
    lo.x = std::max(lo.x, nodeAt(0, dj).x);
    hi.x = std::min(hi.x, nodeAt(2, dj).x);
  }
  for (int di = 0; di <= 2; ++di) {
    lo.y = std::max(lo.y, nodeAt(di, 0).y);
    hi.y = std::min(hi.y, nodeAt(di, 1).y);
  }
  Terrain& t = l.terrain;
  float widest = 0.0f;
  for (const Edge& e : l.edges) {
    for (const int n : {e.a, e.b}) {
      const int i = n % (l.blocksX + 1);
      const int j = n / (l.blocksX + 1);
      // The dead end's node comes after the grid and gives a row beyond blocksZ, so it does not
      // match here.
      if (i >= lakeX && i <= lakeX + 2 && j >= lakeZ && j <= lakeZ + 1)
        widest = std::max(widest, e.HalfWidth());
    }
  }
  // Clear of the streets round it by a pavement and the bank.
  const float margin = widest + 3.0f + t.lakeRim;
  t.hasLake = true;
  t.lakeMin = lo + Vec2(margin);
  t.lakeMax = hi - Vec2(margin);
  l.lakeBlocks = {BlockIndex(l, lakeX, lakeZ), BlockIndex(l, lakeX + 1, lakeZ)};

  // The hill: a park block well away from the lake, so that the streets round it climb.
  const Vec2 lakeCentre = 0.5f * (t.lakeMin + t.lakeMax);
  std::vector<int> candidates;
  int farthest = 0;
  float farthestDistance = -1.0f;
  for (int bz = 0; bz < l.blocksZ; ++bz) {
    for (int bx = 0; bx < l.blocksX; ++bx) {
      const float d = glm::distance(blockCentre(bx, bz), lakeCentre);
      if (d > farthestDistance) {
        farthestDistance = d;
        farthest = BlockIndex(l, bx, bz);
      }
      // At this distance the hill is down to exp(-6.25 / 0.98), about 0.002 of its height, so the
      // lake's middle stays practically level. On a grid too small for that, the farthest block is
      // used.
      if (d > 2.5f * kBlockPitch) candidates.push_back(BlockIndex(l, bx, bz));
    }
  }
  l.parkBlock =
      candidates.empty()
          ? farthest
          : candidates[static_cast<std::size_t>(random.Range(0, static_cast<int>(candidates.size())))];
  t.hillCenter = blockCentre(l.parkBlock % l.blocksX, l.parkBlock / l.blocksX);
  t.hillHeight = random.Range(8.0f, 11.0f);
  t.hillSigma = 0.7f * kBlockPitch;
}

}  // namespace

// The steps depend on their order: edges need the lake's place, arms need every edge shaped, dead
// end included, and the terrain needs street widths. All of them draw from one random sequence, so
// moving a draw changes every later choice.
Layout PlanLayout(int blocksX, int blocksZ, RandomSource& random) {
  Layout l;
  l.blocksX = blocksX;
  l.blocksZ = blocksZ;
  l.avenueColumn = blocksX / 2;
  l.avenueRow = blocksZ / 2;
  const float bow = (random.Range(0, 2) == 0 ? -1.0f : 1.0f) * 0.36f * kBlockPitch;
  PlaceNodes(l, random, bow);

  // The lake takes two blocks side by side, clear of the curved avenue where the grid allows.
  std::vector<std::pair<int, int>> lakeSpots;
  for (int bz = 0; bz < blocksZ; ++bz) {
    for (int bx = 0; bx + 1 < blocksX; ++bx) {
      // The two blocks span node columns bx to bx + 2. On a 6 x 6 grid both avenues are at 3,
      // which leaves bx 0 or 4 and bz 0, 1, 4 or 5, eight spots in all.
      const bool touchesAvenue = l.avenueColumn >= bx && l.avenueColumn <= bx + 2;
      const bool touchesRow = l.avenueRow == bz || l.avenueRow == bz + 1;
      if (!touchesAvenue && !touchesRow) lakeSpots.emplace_back(bx, bz);
    }
  }
  if (lakeSpots.empty()) lakeSpots.emplace_back(0, 0);
  const auto [lakeX, lakeZ] =
      lakeSpots[static_cast<std::size_t>(random.Range(0, static_cast<int>(lakeSpots.size())))];

  AddEdges(l, lakeX, lakeZ);
  ShapeEdges(l);
  AddDeadEnd(l, random);
  PickClosable(l, random);
  MakeArms(l);
  PlanTerrain(l, random, lakeX, lakeZ);

  l.boundsMin = Vec2(1e9f);
  l.boundsMax = Vec2(-1e9f);
  for (const Node& n : l.nodes) {
    l.boundsMin = glm::min(l.boundsMin, n.pos);
    l.boundsMax = glm::max(l.boundsMax, n.pos);
  }
  // Land beyond the outermost nodes. The dead end's node is counted, so the bounds reach further
  // east than west.
  l.boundsMin -= Vec2(40.0f);
  l.boundsMax += Vec2(40.0f);
  return l;
}

}  // namespace city

// Reports the first count out of range, blocksX before blocksZ; any seed is accepted.
std::string CheckCityOptions(const CityOptions& options) {
  for (const int blocks : {options.blocksX, options.blocksZ}) {
    if (blocks < kMinCityBlocks || blocks > kMaxCityBlocks) {
      return fmt::format("a city has {} to {} blocks each way (got {})", kMinCityBlocks, kMaxCityBlocks,
                         blocks);
    }
  }
  return {};
}

MapDocument GenerateCity(const CityOptions& options) {
  const int bx = std::clamp(options.blocksX, kMinCityBlocks, kMaxCityBlocks);
  const int bz = std::clamp(options.blocksZ, kMinCityBlocks, kMaxCityBlocks);
  RandomSource random(options.seed);
  city::Layout layout = city::PlanLayout(bx, bz, random);
  MapDocument map;
  map.name = fmt::format("Ferrowyn city (seed {}, {} x {} blocks)", options.seed, bx, bz);
  // PlanLayout fills in no clearances and BuildContent only reads the layout, so the ones
  // ClearOfRoads tests must be indexed before BuildContent starts.
  city::BuildRoads(layout, map);
  city::BuildContent(layout, random, map);
  // Author from the points as the file will hold them, then round what authoring stored.
  QuantizeMap(map);
  AuthorLanes(map);
  QuantizeMap(map);
  return map;
}

}  // namespace fw
