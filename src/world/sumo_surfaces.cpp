// SUMO surfaces: lane strips with mitred corners, junction outlines cut into ears, tiles, ground.
#include "world/sumo_surfaces.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "fmt/format.h"

namespace fw {

namespace {

// Turns a SUMO network into ground-plane triangle meshes. BuildSumoSurfaces walks the car lanes,
// laying a strip for each and recording the junctions they touch, then fills the outlines of those
// junctions. Strips and outlines go into surfaces picked by Tiles from the position of their first
// point, so a piece may reach beyond its tile. The lanes' bounds and lowest height, gathered on
// the way, size the ground grid, which is added last. Nearly all geometry goes through Triangle,
// which settles winding, so the code before it need not care about order.
constexpr float kTile = 250.0f;         // [Units: m] side of a tile of road surfaces
constexpr float kGroundMargin = 60.0f;  // [Units: m] ground beyond the outermost road
constexpr float kGroundBelow = 0.1f;    // [Units: m] under the lowest road
constexpr int kMaxGroundCells = 100;    // per side

Vector2 Flat(const Vector3& v) { return {v.x, v.z}; }
// Positive when b lies counter-clockwise of a, with x to the right and z up the page.
float Cross2(Vector2 a, Vector2 b) { return a.x * b.y - a.y * b.x; }

class Tiles {
 public:
  // The tile holding p, made on first use. Flooring keeps negative coordinates apart from positive
  // ones: x = 260, z = -10 gives key (1, -1), where a plain cast would give (1, 0). The reference
  // stays valid while other tiles are added, since map nodes do not move.
  MapSurface& At(const Vector3& p) {
    const std::pair<int, int> key{static_cast<int>(std::floor(p.x / kTile)),
                                  static_cast<int>(std::floor(p.z / kTile))};
    auto it = tiles_.find(key);
    if (it == tiles_.end()) {
      MapSurface s;
      s.name = fmt::format("Roads {} {}", key.first, key.second);
      s.layer = "Road";
      it = tiles_.emplace(key, std::move(s)).first;
    }
    return it->second;
  }
  // Leaves moved-from surfaces behind, so call it once, after the last At. Tiles whose triangles
  // were all degenerate are left out.
  void MoveInto(std::vector<MapSurface>& out) {
    for (auto& [key, s] : tiles_) {
      if (!s.indices.empty()) out.push_back(std::move(s));
    }
  }

 private:
  std::map<std::pair<int, int>, MapSurface> tiles_;
};

// Appends a triangle that faces up whatever order it is given in; degenerate ones are dropped.
void Triangle(MapSurface& s, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const Vector3 n = Cross(s.vertices[b] - s.vertices[a], s.vertices[c] - s.vertices[a]);
  // n.y is twice the triangle's area seen from above, so a vertical triangle is dropped too. Its
  // vertices stay in the surface, unused.
  if (std::fabs(n.y) < 1e-6f) return;
  if (n.y < 0.0f) std::swap(b, c);
  s.indices.insert(s.indices.end(), {a, b, c});
}

// A strip `width` wide centred on the polyline; corners are mitred, the mitre held to twice the
// half width so that a sharp bend does not throw a spike.
void Strip(MapSurface& s, const std::vector<Vector3>& line, float width) {
  const float half = 0.5f * width;
  const auto base = static_cast<std::uint32_t>(s.vertices.size());
  std::vector<Vector2> dirs;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const Vector2 d = Flat(line[i]) - Flat(line[i - 1]);
    const float m = glm::length(d);
    // A repeated point gives no direction, so the segment takes the previous one, or +z at the
    // start. That keeps one entry per segment, which the indexing below relies on; the line needs
    // at least two points.
    dirs.push_back(m > 1e-6f ? d / m : (dirs.empty() ? Vector2(0.0f, 1.0f) : dirs.back()));
  }
  for (std::size_t i = 0; i < line.size(); ++i) {
    const Vector2 in = dirs[i == 0 ? 0 : i - 1];
    const Vector2 out = dirs[std::min(i, dirs.size() - 1)];
    Vector2 tangent = in + out;
    const float m = glm::length(tangent);
    // The two directions cancel when the line doubles back on itself; the outgoing one then stands
    // in.
    tangent = m > 1e-6f ? tangent / m : out;
    const Vector2 side(tangent.y, -tangent.x);
    // The cosine of half the turn. For a lane 3.2 wide, a right-angle bend gives 0.707 and an
    // offset of 1.6 / 0.707 = 2.26; from a 120 degree turn on, the floor of 0.5 holds it at 3.2.
    const float cosine = std::max(0.5f, glm::dot(side, Vector2(out.y, -out.x)));
    const Vector2 offset = side * (half / cosine);
    s.vertices.emplace_back(line[i].x - offset.x, line[i].y, line[i].z - offset.y);
    s.vertices.emplace_back(line[i].x + offset.x, line[i].y, line[i].z + offset.y);
  }
  for (std::uint32_t i = 0; i + 1 < line.size(); ++i) {
    // Each point added two vertices, so point i owns base + 2i and base + 2i + 1.
    const std::uint32_t a = base + 2 * i;
    Triangle(s, a, a + 1, a + 2);
    Triangle(s, a + 1, a + 3, a + 2);
  }
}

void Polygon(MapSurface& s, const std::vector<Vector3>& outline) {
  const std::vector<std::uint32_t> triangles = TriangulateOutline(outline);
  if (triangles.empty()) return;
  const auto base = static_cast<std::uint32_t>(s.vertices.size());
  // The whole outline is copied, even points the triangulation skipped, because the indices count
  // positions in the outline.
  s.vertices.insert(s.vertices.end(), outline.begin(), outline.end());
  for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
    Triangle(s, base + triangles[i], base + triangles[i + 1], base + triangles[i + 2]);
  }
}

// "J_3" for the internal edge ":J_3" (junction ids may hold underscores themselves).
std::string JunctionOfInternal(const std::string& edge) {
  // Cuts at the last underscore and drops the leading colon: ":A_1_0" has it at position 4, so
  // three characters from position 1 give "A_1".
  const std::size_t cut = edge.rfind('_');
  return edge.substr(1, cut == std::string::npos || cut == 0 ? std::string::npos : cut - 1);
}

void Ground(const Vector2& lo, const Vector2& hi, float height, MapDocument& map) {
  const Vector2 from = lo - Vector2(kGroundMargin);
  const Vector2 size = hi - lo + Vector2(2.0f * kGroundMargin);
  // Cells grow only when 50 m ones would pass the limit per side. Roads spanning 1000 by 400 make
  // a ground of 1120 by 520, so 23 by 11 cells; the last row and column overshoot the margin a
  // little.
  const float cell = std::max({50.0f, size.x / kMaxGroundCells, size.y / kMaxGroundCells});
  const int nx = std::max(1, static_cast<int>(std::ceil(size.x / cell)));
  const int nz = std::max(1, static_cast<int>(std::ceil(size.y / cell)));
  MapSurface ground;
  ground.name = "Ground";
  ground.layer = "Default";
  for (int j = 0; j <= nz; ++j) {
    for (int i = 0; i <= nx; ++i) {
      ground.vertices.emplace_back(from.x + static_cast<float>(i) * cell, height,
                                   from.y + static_cast<float>(j) * cell);
    }
  }
  auto at = [&](int i, int j) { return static_cast<std::uint32_t>(i + j * (nx + 1)); };
  for (int j = 0; j < nz; ++j) {
    for (int i = 0; i < nx; ++i) {
      Triangle(ground, at(i, j), at(i, j + 1), at(i + 1, j));
      Triangle(ground, at(i + 1, j), at(i, j + 1), at(i + 1, j + 1));
    }
  }
  map.surfaces.push_back(std::move(ground));
}

}  // namespace

// Clips ears: a convex corner with no other point in its triangle is cut off, until three points
// remain. Works on x and z only; heights play no part.
std::vector<std::uint32_t> TriangulateOutline(const std::vector<Vector3>& outline) {
  std::vector<Vector2> p;
  std::vector<std::uint32_t> index;
  for (std::uint32_t i = 0; i < outline.size(); ++i) {
    const Vector2 v = Flat(outline[i]);
    // Near-duplicate neighbours would make corners with no turn. index keeps each remaining
    // point's place in the outline.
    if (!p.empty() && glm::distance(v, p.back()) < 1e-4f) continue;
    p.push_back(v);
    index.push_back(i);
  }
  if (p.size() > 1 && glm::distance(p.front(), p.back()) < 1e-4f) {
    p.pop_back();
    index.pop_back();
  }
  if (p.size() < 3) return {};
  float area = 0.0f;
  // The shoelace sum, twice the signed area; its sign tells which way the outline runs.
  for (std::size_t i = 0; i < p.size(); ++i) area += Cross2(p[i], p[(i + 1) % p.size()]);
  if (std::fabs(area) < 1e-6f) return {};
  const float turn = area > 0.0f ? 1.0f : -1.0f;  // the sign of a convex corner
  std::vector<std::size_t> ring(p.size());
  for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = i;
  std::vector<std::uint32_t> out;
  // Clips and failed tests both use this up. A simple polygon yields an ear within one round of
  // the ring, so n * n steps are enough.
  std::size_t guard = ring.size() * ring.size() + 8;
  std::size_t i = 0;
  while (ring.size() > 3) {
    if (guard-- == 0) return {};  // not a simple polygon
    const std::size_t n = ring.size();
    const std::size_t a = ring[(i + n - 1) % n];
    const std::size_t b = ring[i % n];
    const std::size_t c = ring[(i + 1) % n];
    // A straight corner is no ear; it goes once a neighbour's ear has changed its angle, or stays
    // as a corner of another triangle.
    bool ear = turn * Cross2(p[b] - p[a], p[c] - p[b]) > 1e-9f;
    for (std::size_t k = 0; ear && k < n; ++k) {
      const std::size_t q = ring[k];
      if (q == a || q == b || q == c) continue;
      // Points on the triangle's border count as inside, so an ear touching another corner is put
      // off.
      const bool inside = turn * Cross2(p[b] - p[a], p[q] - p[a]) >= 0.0f &&
                          turn * Cross2(p[c] - p[b], p[q] - p[b]) >= 0.0f &&
                          turn * Cross2(p[a] - p[c], p[q] - p[c]) >= 0.0f;
      ear = !inside;
    }
    if (ear) {
      out.insert(out.end(), {index[a], index[b], index[c]});
      ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i % n));
      continue;
    }
    ++i;
  }
  out.insert(out.end(), {index[ring[0]], index[ring[1]], index[ring[2]]});
  return out;
}

void BuildSumoSurfaces(const SumoNetwork& network, MapDocument& map) {
  Tiles tiles;
  std::set<std::string> paved;  // junctions that cars drive through
  // Starts inside out, so lo.x stays above hi.x when no car lane is found and no ground is made.
  Vector2 lo(1e30f);
  Vector2 hi(-1e30f);
  float lowest = 1e30f;
  for (const SumoEdge& e : network.edges) {
    if (!e.forCars) continue;
    bool any = false;
    for (const SumoLane& lane : e.lanes) {
      if (!lane.cars) continue;
      any = true;
      Strip(tiles.At(lane.shape.front()), lane.shape, lane.width);
      for (const Vector3& v : lane.shape) {
        lo = glm::min(lo, Flat(v));
        hi = glm::max(hi, Flat(v));
        lowest = std::min(lowest, v.y);
      }
    }
    if (!any) continue;
    if (e.internal) {
      // An internal edge lies within one junction; an ordinary edge paves the junctions at both
      // its ends.
      paved.insert(JunctionOfInternal(e.id));
    } else {
      paved.insert(e.from);
      paved.insert(e.to);
    }
  }
  for (const SumoJunction& j : network.junctions) {
    if (j.shape.size() < 3 || paved.count(j.id) == 0) continue;
    Polygon(tiles.At(j.shape.front()), j.shape);
  }
  tiles.MoveInto(map.surfaces);
  if (lo.x <= hi.x) Ground(lo, hi, lowest - kGroundBelow, map);
}

}  // namespace fw
