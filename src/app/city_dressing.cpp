// City dressing: meshes built from the map, grouped by patch of the city and by material.
#include "app/city_dressing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/procedural_textures.hpp"
#include "platform/game_object.hpp"
#include "platform/material.hpp"
#include "platform/mesh_renderer.hpp"
#include "platform/world.hpp"
#include "traffic/bezier.hpp"
#include "world/game_scene.hpp"

namespace fw {

namespace {

constexpr float kPatch = 100.0f;  // [Units: m] side of a patch of merged meshes
// Used where no neighbouring lane lies close enough to measure a width from.
constexpr float kDefaultLaneWidth = 3.5f;
constexpr float kMarkingWidth = 0.15f;  // [Units: m]
constexpr float kMarkingLift = 0.035f;  // [Units: m] above the lane, clear of the road's depth
constexpr float kDash = 3.0f;           // [Units: m] painted, then twice that left bare
constexpr float kBayWidth = 3.0f;       // [Units: m] one window bay of a facade
constexpr float kStorey = 3.2f;         // [Units: m]

// The values index Materials::byLook and lead the sort key of the patches. FacadeFirst must stay
// last: facades take the numbers from it upwards, so with twelve looks before it they fill slots
// 12 to 17 of an 18-entry table.
enum class Look : int {
  Asphalt,
  Ground,
  Roof,
  MarkingWhite,
  MarkingYellow,
  Trunk,
  Leaves,
  Barrier,
  Concrete,
  Water,
  Pad,
  FarGround,    // the land beyond the map, under everything
  FacadeFirst,  // facade variants follow
};
// Raising this needs more wall colours in Materials as well, because array entries without an
// initialiser are silently all zero.
constexpr int kFacades = 6;

struct Materials {
  std::vector<MaterialPtr> byLook;

  Materials() {
    byLook.resize(static_cast<std::size_t>(Look::FacadeFirst) + kFacades);
    const auto set = [&](Look look, MaterialPtr m) { byLook[static_cast<std::size_t>(look)] = std::move(m); };
    auto asphalt = MakeMaterial("Asphalt", kWhite, procedural::Asphalt());
    // Lower queues draw first, so the road has filled the depth buffer before the grass at 2450
    // and the far grass at 2460, and covered ground costs less.
    asphalt->renderQueue = 2400;
    set(Look::Asphalt, asphalt);
    auto grass = MakeMaterial("Grass", kWhite, procedural::Grass());
    grass->renderQueue = 2450;  // under everything: drawn last among solid things
    set(Look::Ground, grass);
    // Shares the grass texture but must be a material of its own, since the draw order is set per
    // material.
    auto far = MakeMaterial("Far grass", kWhite, grass->mainTexture);
    far->renderQueue = 2460;  // after the town's own ground, which hides most of it
    set(Look::FarGround, far);
    set(Look::Roof, MakeMaterial("Roof", kWhite, procedural::Roof()));
    set(Look::MarkingWhite, MakeMaterial("Lane marking", {0.92f, 0.92f, 0.88f, 1.0f}));
    set(Look::MarkingYellow, MakeMaterial("Centre line", {0.95f, 0.75f, 0.15f, 1.0f}));
    set(Look::Trunk, MakeMaterial("Trunk", {0.36f, 0.25f, 0.16f, 1.0f}));
    set(Look::Leaves, MakeMaterial("Leaves", {0.2f, 0.42f, 0.16f, 1.0f}));
    set(Look::Barrier, MakeMaterial("Barrier", {0.85f, 0.2f, 0.15f, 1.0f}));
    set(Look::Concrete, MakeMaterial("Concrete", kWhite, procedural::Pavement()));
    auto water = MakeMaterial("Water", {1.0f, 1.0f, 1.0f, 0.8f}, procedural::Water());
    water->smoothness = 0.85f;
    water->textureScroll = {0.01f, 0.006f};
    set(Look::Water, water);
    auto pad = MakeMaterial("Boost pad", kWhite, procedural::Chevrons());
    pad->emission = {0.35f, 0.25f, 0.02f, 1.0f};
    pad->textureScroll = {0.0f, 1.2f};
    set(Look::Pad, pad);
    const std::array<Color, kFacades> walls{{{0.78f, 0.7f, 0.58f, 1.0f},
                                             {0.62f, 0.32f, 0.24f, 1.0f},
                                             {0.6f, 0.62f, 0.64f, 1.0f},
                                             {0.88f, 0.86f, 0.8f, 1.0f},
                                             {0.8f, 0.62f, 0.36f, 1.0f},
                                             {0.5f, 0.58f, 0.66f, 1.0f}}};
    for (int i = 0; i < kFacades; ++i) {
      auto m = MakeMaterial("Facade " + std::to_string(i), kWhite, procedural::Facade(walls[i], i));
      m->smoothness = 0.35f;
      byLook[static_cast<std::size_t>(Look::FacadeFirst) + static_cast<std::size_t>(i)] = std::move(m);
    }
  }
};

// Merged triangles of one material in one patch.
class MeshBuilder {
 public:
  Mesh mesh;

  // The three arrays grow together, so the returned index is valid for position, normal and
  // texture coordinate alike.
  std::uint32_t Vertex(const Vector3& p, const Vector3& normal, const Vector2& uv) {
    mesh.vertices.push_back(p);
    mesh.normals.push_back(normal);
    mesh.uvs.push_back(uv);
    return static_cast<std::uint32_t>(mesh.vertices.size() - 1);
  }
  // A triangle of vertices already added, wound so that its front faces along `outward`.
  void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, const Vector3& outward) {
    // The cross product points to the side from which a, b, c is the front. With a at the origin,
    // b one metre along z and c one metre along x it points up, so an upward `outward` keeps the
    // order and a downward one swaps b and c.
    const Vector3 n = Cross(mesh.vertices[b] - mesh.vertices[a], mesh.vertices[c] - mesh.vertices[a]);
    // Slivers without area have no usable direction. Their vertices stay in the mesh, merely
    // unused by any index.
    if (glm::length(n) < 1e-9f) return;
    if (Dot(n, outward) >= 0.0f) {
      mesh.indices.insert(mesh.indices.end(), {a, b, c});
    } else {
      mesh.indices.insert(mesh.indices.end(), {a, c, b});
    }
  }
  // Adds three vertices of its own with one common normal, so neighbouring facets show a hard edge
  // instead of being shaded smoothly into each other.
  void Triangle(const Vector3& a, const Vector3& b, const Vector3& c, const Vector2& ua, const Vector2& ub,
                const Vector2& uc, const Vector3& outward) {
    const Vector3 normal = Normalized(outward);
    const std::uint32_t ia = Vertex(a, normal, ua);
    const std::uint32_t ib = Vertex(b, normal, ub);
    const std::uint32_t ic = Vertex(c, normal, uc);
    Triangle(ia, ib, ic, outward);
  }
  // Corners in order round the quad; four shared vertices.
  void Quad(const std::array<Vector3, 4>& p, const std::array<Vector2, 4>& uv, const Vector3& outward) {
    const Vector3 normal = Normalized(outward);
    std::array<std::uint32_t, 4> v{};
    for (std::size_t k = 0; k < 4; ++k) v[k] = Vertex(p[k], normal, uv[k]);
    // The quad is split along the diagonal from corner 0 to corner 2. Corners given crosswise
    // instead of round the edge would make the two halves overlap.
    Triangle(v[0], v[1], v[2], outward);
    Triangle(v[0], v[2], v[3], outward);
  }
};

// Collects all geometry in builders_ first and turns it into scene objects at the end, so
// surfaces, markings and boxes of one look in one patch share a mesh. Good for a single Build,
// which moves the meshes out.
class Dresser {
 public:
  Dresser(World& world, const MapDocument& map) : world_(world), map_(map) {}

  GameObject& Build(CityDressingStats* stats) {
    for (const MapSurface& s : map_.surfaces) Surface(s);
    // Only the first network gets lane markings.
    if (!map_.networks.empty()) Markings(map_.networks.front());
    for (const MapBox& b : map_.buildings) Building(b);
    for (const MapBox& b : map_.obstacles) Obstacle(b);
    for (const MapVolume& w : map_.water) WaterSurface(w);
    for (const MapVolume& p : map_.boostPads) Pad(p);
    FarGround();
    GameObject& root = world_.CreateObject("City Visuals");
    for (auto& [key, builder] : builders_) {
      // At() creates a builder as soon as it is asked for one, so a builder may have received
      // nothing but degenerate triangles.
      if (builder.mesh.indices.empty()) continue;
      GameObject& go = world_.CreateObject(Name(key), &root);
      auto& r = go.AddComponent<MeshRenderer>();
      builder.mesh.name = go.name;
      if (stats != nullptr) {
        ++stats->meshes;
        // Must be read before the mesh is moved out below. The counts are added to what the caller
        // passed in, so stats should arrive zeroed.
        stats->triangles += static_cast<int>(builder.mesh.triangleCount());
      }
      r.mesh = std::make_shared<Mesh>(std::move(builder.mesh));
      r.SetMaterial(materials_.byLook[static_cast<std::size_t>(key.look)]);
    }
    if (stats != nullptr) stats->markingSegments = markingSegments_;
    return root;
  }

 private:
  struct Key {
    int look;
    int px;
    int pz;
    // The look is compared first, so Build walks the map material by material and creates all
    // patches of one look in a row.
    bool operator<(const Key& o) const { return std::tie(look, px, pz) < std::tie(o.look, o.px, o.pz); }
  };

  // The look is not part of the name: the asphalt and the roofs of one patch give two children
  // with the same name, told apart only by their material.
  static std::string Name(const Key& k) {
    return "Patch " + std::to_string(k.px) + "," + std::to_string(k.pz);
  }

  // Rounds down rather than towards zero. A point at x = -30 falls in patch -1 and one at x = 30
  // in patch 0; a plain cast would put both in patch 0 and make it twice as wide.
  static std::pair<int, int> PatchOf(const Vector3& where) {
    return {static_cast<int>(std::floor(where.x / kPatch)), static_cast<int>(std::floor(where.z / kPatch))};
  }

  // The returned reference stays valid while further builders are added, because std::map never
  // moves its elements; Box relies on this when it holds its wall builder. Callers choose the
  // patch by one point of a shape, so geometry may reach over the patch's border.
  MeshBuilder& At(Look look, const Vector3& where) {
    const auto [px, pz] = PatchOf(where);
    return builders_[Key{static_cast<int>(look), px, pz}];
  }

  // Where a square of the ground is level and wholly covered, its many small triangles become two:
  // the town is mostly flat, and a software rasteriser pays for every triangle. Squares that rise
  // or fall, or reach past the surface's edge, keep theirs, so the shape of the land is kept.
  static MapSurface MergeLevelSquares(const MapSurface& s) {
    constexpr float kSquare = 24.0f;  // [Units: m]
    constexpr float kLevel = 0.01f;   // [Units: m] height differences below this count as level
    struct Square {
      std::vector<std::size_t> triangles;  // first index of each
      float area = 0.0f;
      float lo = 1e9f;
      float hi = -1e9f;
    };
    // Squares start at the surface's corner, so that a regular grid of cells falls into them whole.
    Vector2 origin{1e9f};
    for (const Vector3& v : s.vertices) origin = glm::min(origin, Vector2(v.x, v.z));
    std::map<std::pair<int, int>, Square> squares;
    for (std::size_t i = 0; i + 2 < s.indices.size(); i += 3) {
      // Triangles with an index outside the vertex list are dropped. Surface and SurfaceNormals
      // repeat the test, because road surfaces reach them without passing through here.
      if (s.indices[i] >= s.vertices.size() || s.indices[i + 1] >= s.vertices.size() ||
          s.indices[i + 2] >= s.vertices.size())
        continue;
      const Vector3& a = s.vertices[s.indices[i]];
      const Vector3& b = s.vertices[s.indices[i + 1]];
      const Vector3& c = s.vertices[s.indices[i + 2]];
      const Vector3 centre = (a + b + c) / 3.0f - Vector3(origin.x, 0.0f, origin.y);
      const int px = static_cast<int>(std::floor(centre.x / kSquare));
      const int pz = static_cast<int>(std::floor(centre.z / kSquare));
      Square& sq = squares[{px, pz}];
      sq.triangles.push_back(i);
      // Area as seen from above, which is what counts for coverage; the height differences are
      // judged separately through lo and hi.
      sq.area += 0.5f * std::fabs((b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z));
      for (const Vector3* p : {&a, &b, &c}) {
        sq.lo = std::min(sq.lo, p->y);
        sq.hi = std::max(sq.hi, p->y);
        // A triangle reaching out of its square would leave a gap or an overlap once merged.
        const float x = p->x - origin.x;
        const float z = p->z - origin.y;
        // The millimetre of slack lets vertices that lie exactly on a border pass despite
        // rounding. Once lo has been set to -1e9 no later vertex can raise it, so the height test
        // below rejects the square for good.
        if (x < static_cast<float>(px) * kSquare - 1e-3f ||
            x > static_cast<float>(px + 1) * kSquare + 1e-3f ||
            z < static_cast<float>(pz) * kSquare - 1e-3f || z > static_cast<float>(pz + 1) * kSquare + 1e-3f)
          sq.lo = -1e9f;  // never merged
      }
    }
    MapSurface out;
    out.name = s.name;
    out.layer = s.layer;
    for (const auto& [key, sq] : squares) {
      // A full square has 576 square metres and may miss that by 5.76. Two triangles of 288 pass;
      // a square lacking a corner triangle of 8 comes to 568 and keeps its own triangles.
      const bool merge =
          sq.hi - sq.lo < kLevel && std::fabs(sq.area - kSquare * kSquare) < 0.01f * kSquare * kSquare;
      if (!merge) {
        for (const std::size_t i : sq.triangles) {
          // Each kept triangle gets three vertices of its own, so SurfaceNormals later gives it a
          // single flat normal.
          for (std::size_t k = 0; k < 3; ++k) {
            out.indices.push_back(static_cast<std::uint32_t>(out.vertices.size()));
            out.vertices.push_back(s.vertices[s.indices[i + k]]);
          }
        }
        continue;
      }
      const float x0 = origin.x + static_cast<float>(key.first) * kSquare;
      const float z0 = origin.y + static_cast<float>(key.second) * kSquare;
      const auto base = static_cast<std::uint32_t>(out.vertices.size());
      // The corners run so that the cross product of the first two edges points up. Surface takes
      // the facing of each triangle from that winding, so reversing the order would turn the
      // square face down. The highest vertex sets the height, at most a centimetre off.
      out.vertices.insert(out.vertices.end(),
                          {Vector3(x0, sq.hi, z0), Vector3(x0, sq.hi, z0 + kSquare),
                           Vector3(x0 + kSquare, sq.hi, z0 + kSquare), Vector3(x0 + kSquare, sq.hi, z0)});
      out.indices.insert(out.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    return out;
  }

  // Road and ground surfaces keep their triangles and shared vertices; texture coordinates come
  // from the ground plan.
  void Surface(const MapSurface& original) {
    const MapSurface s = original.layer == "Road" ? original : MergeLevelSquares(original);
    const bool road = s.layer == "Road";
    const float tile = road ? 6.0f : 10.0f;
    const Look look = road ? Look::Asphalt : Look::Ground;
    // Worked out over the whole surface before it is split, so a vertex copied into two patches
    // has the same normal in both and no lighting seam shows at the border.
    const std::vector<Vector3> normals = SurfaceNormals(s);
    // Per patch: where each surface vertex went in that patch's mesh.
    std::map<std::pair<int, int>, std::vector<std::uint32_t>> remap;
    constexpr std::uint32_t kUnset = ~0U;
    for (std::size_t i = 0; i + 2 < s.indices.size(); i += 3) {
      const std::array<std::uint32_t, 3> t{s.indices[i], s.indices[i + 1], s.indices[i + 2]};
      if (t[0] >= s.vertices.size() || t[1] >= s.vertices.size() || t[2] >= s.vertices.size()) continue;
      const Vector3 centre = (s.vertices[t[0]] + s.vertices[t[1]] + s.vertices[t[2]]) / 3.0f;
      const Vector3 n = Cross(s.vertices[t[1]] - s.vertices[t[0]], s.vertices[t[2]] - s.vertices[t[0]]);
      if (glm::length(n) < 1e-9f) continue;
      MeshBuilder& b = At(look, centre);
      std::vector<std::uint32_t>& map = remap[PatchOf(centre)];
      // The table is made on the first triangle that falls in this patch and covers every vertex
      // of the surface, so t[k] can index it directly. It lives for one surface only: vertices of
      // different surfaces are never shared, even where they coincide.
      if (map.empty()) map.assign(s.vertices.size(), kUnset);
      std::array<std::uint32_t, 3> v{};
      for (std::size_t k = 0; k < 3; ++k) {
        std::uint32_t& slot = map[t[k]];
        const Vector3& p = s.vertices[t[k]];
        // Coordinates come from the world position, so the texture runs on unbroken across patches
        // and surfaces. On a road, x = 15 gives 15 / 6 = 2.5 repeats.
        if (slot == kUnset) slot = b.Vertex(p, normals[t[k]], {p.x / tile, p.z / tile});
        v[k] = slot;
      }
      // The triangle's own normal is passed as `outward`, so the winding it came with is always
      // kept.
      b.Triangle(v[0], v[1], v[2], n);
    }
  }

  static std::vector<Vector3> SurfaceNormals(const MapSurface& s) {
    std::vector<Vector3> normals(s.vertices.size(), Vector3(0.0f));
    for (std::size_t i = 0; i + 2 < s.indices.size(); i += 3) {
      const std::uint32_t a = s.indices[i], b = s.indices[i + 1], c = s.indices[i + 2];
      if (a >= s.vertices.size() || b >= s.vertices.size() || c >= s.vertices.size()) continue;
      // Left unnormalised on purpose of the sum: the length is twice the triangle's area, so large
      // triangles weigh more in the normals of their corners than slivers do.
      Vector3 n = Cross(s.vertices[b] - s.vertices[a], s.vertices[c] - s.vertices[a]);
      if (n.y < 0.0f) n = -n;  // surfaces are walked on: light them from above whatever their winding
      normals[a] += n;
      normals[b] += n;
      normals[c] += n;
    }
    // A vertex that no triangle uses has a zero sum, which cannot be normalised, and gets straight
    // up.
    for (Vector3& n : normals) n = glm::length(n) > 1e-12f ? Normalized(n) : kUp;
    return normals;
  }

  // ---- Lane markings ----

  struct Polyline {
    std::vector<Vector3> points;
    // One entry per point and never decreasing, which the binary search in Offset depends on.
    std::vector<float> along;  // [Units: m] from the start
    // Direction from the previous point to the next, levelled to the ground plan. At either end
    // the missing neighbour is replaced by the point itself, so the first tangent runs from point
    // 0 to point 1.
    [[nodiscard]] Vector3 Tangent(std::size_t i) const {
      const std::size_t a = i == 0 ? 0 : i - 1;
      const std::size_t b = std::min(points.size() - 1, i + 1);
      Vector3 d = points[b] - points[a];
      d.y = 0.0f;
      return Normalized(d);
    }
  };

  static Polyline Sample(const MapCurve& c) {
    const float length = std::max(1.0f, c.length > 0.0f ? c.length : Distance(c.start, c.end));
    // One segment for about every 2 m: a 45 m curve gives 23 segments and 24 points. The lower
    // bound guarantees three points, so the code below can count on a segment and a middle point;
    // beyond 800 m the segments grow longer instead.
    const int n = std::clamp(static_cast<int>(std::ceil(length / 2.0f)), 2, 400);
    Polyline line;
    for (int i = 0; i <= n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(n);
      Vector3 p;
      // No control point means a straight line, one a quadratic curve, two a cubic one. Controls
      // after the second are not used.
      if (c.controls.empty()) {
        p = glm::mix(c.start, c.end, t);
      } else if (c.controls.size() == 1) {
        p = Bezier::GetPoint(c.start, c.controls[0], c.end, t);
      } else {
        p = Bezier::GetPoint(c.start, c.controls[0], c.controls[1], c.end, t);
      }
      // Distances are summed along the sampled chords, so they match the points exactly. Markings
      // take their length from here and not from the curve's stored length.
      line.along.push_back(line.points.empty() ? 0.0f : line.along.back() + Distance(line.points.back(), p));
      line.points.push_back(p);
    }
    return line;
  }

  // The point `at` metres along the line, moved `offset` metres to its right.
  static Vector3 Offset(const Polyline& line, float at, float offset) {
    // Finds the segment that holds `at`. With samples at 0, 2 and 4 m, at = 3 lands on index 2, so
    // i = 1 and k = 0.5. At the very end the search runs off the list; the clamp then brings it
    // back to the last segment with k = 1.
    const auto it = std::upper_bound(line.along.begin(), line.along.end(), at);
    const std::size_t i = std::clamp<std::size_t>(static_cast<std::size_t>(it - line.along.begin()), 1,
                                                  line.points.size() - 1) -
                          1;
    // Two samples on the same spot would otherwise divide by zero.
    const float span = std::max(1e-4f, line.along[i + 1] - line.along[i]);
    const float k = Clamp01((at - line.along[i]) / span);
    const Vector3 p = glm::mix(line.points[i], line.points[i + 1], k);
    // Up crossed with forward gives right, so a negative offset lies to the left. Blending the two
    // tangents turns the sideways direction gradually through a bend, and neighbouring sections
    // meet without a step.
    const Vector3 r = Cross(kUp, Normalized(glm::mix(line.Tangent(i), line.Tangent(i + 1), k)));
    return p + r * offset + Vector3(0.0f, kMarkingLift, 0.0f);
  }

  // A painted band from `from` to `to` metres along the line: one strip, with a joint wherever the
  // line bends by more than a degree or has run 25 m straight.
  void Band(const Polyline& line, float from, float to, float offset, Look look) {
    std::vector<float> stops{from};
    Vector3 heading = line.Tangent(0);
    for (std::size_t i = 1; i + 1 < line.points.size(); ++i) {
      if (line.along[i] <= from || line.along[i] >= to) continue;
      const Vector3 t = line.Tangent(i);
      // Compared with the heading at the last joint, not at the last sample, so a gentle bend adds
      // up until it earns a joint.
      if (Dot(t, heading) < 0.99985f || line.along[i] - stops.back() > 25.0f) {
        stops.push_back(line.along[i]);
        heading = t;
      }
    }
    stops.push_back(to);
    if (stops.size() < 2 || to - from < 0.05f) return;
    // The whole band goes to the patch of its starting point even if it crosses a border, because
    // its sections share vertices and those must be in one mesh.
    MeshBuilder& b = At(look, Offset(line, from, offset));
    const float h = kMarkingWidth * 0.5f;
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    for (std::size_t k = 0; k < stops.size(); ++k) {
      const Vector3 l = Offset(line, stops[k], offset - h);
      const Vector3 r = Offset(line, stops[k], offset + h);
      const std::uint32_t nl = b.Vertex(l, kUp, Vector2(0.5f));
      const std::uint32_t nr = b.Vertex(r, kUp, Vector2(0.5f));
      // The first stop only lays down a pair of vertices; each later one joins its pair to the
      // previous. Three stops make six vertices, four triangles and two counted segments.
      if (k > 0) {
        b.Triangle(left, nl, nr, kUp);
        b.Triangle(left, nr, right, kUp);
        ++markingSegments_;
      }
      left = nl;
      right = nr;
    }
  }

  // A painted line along the lane, `offset` metres to its right, solid or dashed.
  void Stripe(const Polyline& line, float offset, Look look, bool dashed) {
    const float length = line.along.back();
    if (!dashed) {
      Band(line, 0.0f, length, offset, look);
      return;
    }
    // A dash and its gap take 9 m, after 3 m left bare at the start. A 30 m lane gets (30 - 3) / 9
    // = 3 dashes, starting at 3, 12 and 21 m; one shorter than 12 m gets none.
    const int dashes = static_cast<int>((length - kDash) / (kDash * 3.0f));
    for (int k = 0; k < dashes; ++k) {
      const float s = kDash + static_cast<float>(k) * kDash * 3.0f;
      if (s + kDash < length) Band(line, s, s + kDash, offset, look);
    }
  }

  // A bar across the lane at its end, where traffic waits before a junction.
  void StopLine(const Polyline& line, float width) {
    const std::size_t last = line.points.size() - 1;
    const Vector3 t = line.Tangent(last);
    const Vector3 r = Cross(kUp, t);
    // The near edge of the bar lies 0.6 m before the lane's end and the bar is 0.4 m deep, so 0.2
    // m stay bare behind it. A 3.5 m lane gets a bar 3.1 m wide.
    const Vector3 e = line.points[last] + Vector3(0.0f, kMarkingLift, 0.0f) - t * 0.6f;
    const float h = width * 0.5f - 0.2f;
    At(Look::MarkingWhite, e)
        .Quad({e - r * h, e - r * h + t * 0.4f, e + r * h + t * 0.4f, e + r * h},
              {Vector2(0.5f), Vector2(0.5f), Vector2(0.5f), Vector2(0.5f)}, kUp);
    ++markingSegments_;
  }

  // The lane pointer leads into the map document, which must outlive this. lo and hi bound the
  // line in the ground plan, so their y holds a world z.
  struct LaneLine {
    Polyline line;
    const MapLane* lane = nullptr;
    Vector2 lo{0.0f};
    Vector2 hi{0.0f};
  };

  // Lanes beside each other (in one road or two, either way) share the line between them.
  void Markings(const MapNetwork& network) {
    std::vector<LaneLine> lanes;
    for (const MapRoad& road : network.roads) {
      // Roads that belong to an intersection stay unpainted, so no lines cross inside a junction.
      // They also never count as neighbours.
      if (road.intersectionId >= 0) continue;
      for (const MapLane& lane : road.lanes) {
        if (!lane.curve) continue;
        // The bounds start inside out, so the first point sets both.
        LaneLine l{Sample(*lane.curve), &lane, Vector2(1e9f), Vector2(-1e9f)};
        for (const Vector3& p : l.line.points) {
          l.lo = glm::min(l.lo, Vector2(p.x, p.z));
          l.hi = glm::max(l.hi, Vector2(p.x, p.z));
        }
        lanes.push_back(std::move(l));
      }
    }
    // A second pass, because each lane looks for neighbours among all the others.
    for (std::size_t i = 0; i < lanes.size(); ++i) LaneMarkings(network, lanes, i);
  }

  // Judges the whole lane by its middle sample: whatever lies beside it there decides the line
  // painted along its full length on that side.
  void LaneMarkings(const MapNetwork& network, const std::vector<LaneLine>& lanes, std::size_t i) {
    const Polyline& me = lanes[i].line;
    const std::size_t mid = me.points.size() / 2;
    const Vector3 centre = me.points[mid];
    const Vector3 tangent = me.Tangent(mid);
    const Vector3 right = Cross(kUp, tangent);
    // The nearest lane beside this one on each side: its distance, direction and index.
    struct Side {
      float distance = 1e9f;
      bool sameWay = false;
      std::size_t lane = 0;
    };
    std::array<Side, 2> sides;  // left, right
    constexpr float kReach = 7.0f;
    for (std::size_t j = 0; j < lanes.size(); ++j) {
      const LaneLine& other = lanes[j];
      // A cheap test on the bounds, widened by the reach, spares most lanes the search through
      // their points without losing one that is close enough.
      if (j == i || centre.x < other.lo.x - kReach || centre.x > other.hi.x + kReach ||
          centre.z < other.lo.y - kReach || centre.z > other.hi.y + kReach)
        continue;
      const auto nearest = std::min_element(
          other.line.points.begin(), other.line.points.end(),
          [&](const Vector3& a, const Vector3& b) { return Distance(a, centre) < Distance(b, centre); });
      const Vector3 d = *nearest - centre;
      const float lateral = Dot(d, right);
      // A point more than 2.5 m ahead or behind belongs to a lane that follows on rather than runs
      // alongside; the allowance covers samples that are about 2 m apart. Less than 1.5 m sideways
      // means the lanes overlap, as where they fork or merge.
      if (std::fabs(Dot(d, tangent)) > 2.5f || std::fabs(lateral) < 1.5f || std::fabs(lateral) > kReach)
        continue;
      Side& side = sides[lateral < 0.0f ? 0 : 1];
      if (std::fabs(lateral) >= side.distance) continue;
      const auto k = static_cast<std::size_t>(nearest - other.line.points.begin());
      side = {std::fabs(lateral), Dot(other.line.Tangent(k), tangent) > 0.0f, j};
    }
    const float nearestSide = std::min(sides[0].distance, sides[1].distance);
    // The distance between neighbouring centre lines serves as the lane width: 3.4 m to the
    // nearest gives 3.4. Over 6 m the lanes cannot be adjoining, so the default applies.
    const float laneWidth = nearestSide > 6.0f ? kDefaultLaneWidth : nearestSide;
    for (int s = 0; s < 2; ++s) {
      const float sign = s == 0 ? -1.0f : 1.0f;
      const Side& side = sides[static_cast<std::size_t>(s)];
      if (side.distance > kReach) {
        Stripe(me, sign * (laneWidth * 0.5f - 0.25f), Look::MarkingWhite, false);
      } else if (side.lane > i) {  // a shared line is painted once, by the lower lane
        if (side.sameWay) {
          // Same direction: a dashed line halfway between the two centre lines.
          Stripe(me, sign * side.distance * 0.5f, Look::MarkingWhite, true);
        } else {
          // Opposite directions: a double line about the middle. At a distance of 3.5 m the
          // stripes lie 1.63 and 1.87 m out, and being 0.15 m wide they leave 0.09 m between them.
          Stripe(me, sign * (side.distance * 0.5f - 0.12f), Look::MarkingYellow, false);
          Stripe(me, sign * (side.distance * 0.5f + 0.12f), Look::MarkingYellow, false);
        }
      }
    }
    const MapLane& lane = *lanes[i].lane;
    // True when at least one joint leads to a road that belongs to an intersection. Joints whose
    // road index is negative or past the list are passed over.
    const bool intoJunction =
        std::any_of(lane.jointLanes.begin(), lane.jointLanes.end(), [&](const MapJoint& j) {
          return j.road >= 0 && static_cast<std::size_t>(j.road) < network.roads.size() &&
                 network.roads[static_cast<std::size_t>(j.road)].intersectionId >= 0;
        });
    if (intoJunction) StopLine(me, laneWidth);
  }

  // ---- Buildings and obstacles ----

  // A box standing on `base` (centre of its bottom), turned by `yaw`; walls tile by `wallTile`
  // metres, the top by `topTile`.
  void Box(const Vector3& base, const Vector3& size, float yaw, Look wall, Look top, Vector2 wallTile,
           float topTile) {
    const Quaternion q = AngleAxis(yaw, kUp);
    const Vector3 ax = q * Vector3(size.x * 0.5f, 0.0f, 0.0f);
    const Vector3 az = q * Vector3(0.0f, 0.0f, size.z * 0.5f);
    const Vector3 up{0.0f, size.y, 0.0f};
    // The corners go round the base, so each one and the next span a wall. No underside is built.
    const std::array<Vector3, 4> corners{base - ax - az, base + ax - az, base + ax + az, base - ax + az};
    MeshBuilder& walls = At(wall, base);
    for (std::size_t k = 0; k < 4; ++k) {
      const Vector3& a = corners[k];
      const Vector3& b = corners[(k + 1) % 4];
      // From the centre of the base to the middle of the wall, which points outwards at any yaw
      // and needs no table of normals.
      const Vector3 outward = Normalized(0.5f * (a + b) - base);
      // Counts texture repeats: a wall 12 m long with 3 m tiles shows four.
      const float u = Distance(a, b) / wallTile.x;
      const float v = size.y / wallTile.y;
      walls.Quad({a, b, b + up, a + up},
                 {Vector2(0.0f, 0.0f), Vector2(u, 0.0f), Vector2(u, v), Vector2(0.0f, v)}, outward);
    }
    std::array<Vector3, 4> roof{};
    std::array<Vector2, 4> uv{};
    for (std::size_t k = 0; k < 4; ++k) {
      roof[k] = corners[k] + up;
      uv[k] = {roof[k].x / topTile, roof[k].z / topTile};
    }
    At(top, base).Quad(roof, uv, kUp);
  }

  void Building(const MapBox& b) {
    // The same building always gets the same facade, whatever else the map holds.
    const auto h = static_cast<std::uint32_t>(std::fabs(b.position.x * 7.3f + b.position.z * 3.1f));
    const auto variant = static_cast<int>(h % kFacades);
    // Whole storeys and bays, so that windows never sit cut at a corner or the roof.
    const float storeys = std::max(1.0f, std::round(b.size.y / kStorey));
    const Vector2 tile{kBayWidth, b.size.y / storeys};
    Box(b.position, glm::abs(b.size), b.yaw, static_cast<Look>(static_cast<int>(Look::FacadeFirst) + variant),
        Look::Roof, tile, 6.0f);
  }

  void Tree(const MapBox& b) {
    const Vector3 size = glm::abs(b.size);
    const float height = std::max(1.0f, size.y);
    const float trunkHeight = height * 0.35f;
    const float trunk = std::max(0.15f, std::min(size.x, size.z) * 0.12f);
    Box(b.position, {trunk, trunkHeight, trunk}, b.yaw, Look::Trunk, Look::Trunk, {1.0f, 1.0f}, 1.0f);
    // The crown: two eight-sided cones base to base.
    const float radius = std::max(0.6f, std::max(size.x, size.z) * 0.5f);
    // For a 10 m tree the trunk is 3.5 m high, the crown is widest at 6.1 m, and its lower tip
    // sits at 2.8 m, inside the trunk, so that no gap shows between the two.
    const Vector3 waist = b.position + Vector3(0.0f, trunkHeight + (height - trunkHeight) * 0.4f, 0.0f);
    const Vector3 crownTop = b.position + Vector3(0.0f, height, 0.0f);
    const Vector3 crownBottom = b.position + Vector3(0.0f, trunkHeight * 0.8f, 0.0f);
    MeshBuilder& leaves = At(Look::Leaves, b.position);
    constexpr int kSides = 8;
    for (int k = 0; k < kSides; ++k) {
      const float a0 = 2.0f * kPi * static_cast<float>(k) / kSides;
      const float a1 = 2.0f * kPi * static_cast<float>(k + 1) / kSides;
      const Vector3 p0 = waist + Vector3(std::cos(a0), 0.0f, std::sin(a0)) * radius;
      const Vector3 p1 = waist + Vector3(std::cos(a1), 0.0f, std::sin(a1)) * radius;
      const Vector3 out = Normalized(0.5f * (p0 + p1) - waist);
      const Vector2 uv{0.5f};
      // The outward direction is tilted up for the upper cone and down for the lower, which sets
      // both the winding and the shading, so the underside of the crown is lit differently from
      // its top.
      leaves.Triangle(p0, p1, crownTop, uv, uv, uv, out + kUp * 0.6f);
      leaves.Triangle(p0, p1, crownBottom, uv, uv, uv, out - kUp * 0.6f);
    }
  }

  void Obstacle(const MapBox& b) {
    if (b.kind == "tree") {
      Tree(b);
    } else if (b.kind == "barrier") {
      Box(b.position, glm::abs(b.size), b.yaw, Look::Barrier, Look::Barrier, {1.0f, 1.0f}, 1.0f);
    } else {
      // Any kind other than tree and barrier ends up here as a plain concrete block.
      Box(b.position, glm::abs(b.size), b.yaw, Look::Concrete, Look::Concrete, {2.0f, 2.0f}, 2.0f);
    }
  }

  // ---- Water, pads, the land beyond ----

  // The top face of a volume, at `height` above its bottom.
  void Top(const MapVolume& v, float lift, Look look, float tileX, float tileZ, bool alongZ) {
    const Quaternion q = AngleAxis(v.yaw, kUp);
    const Vector3 size = glm::abs(v.size);
    const Vector3 ax = q * Vector3(size.x * 0.5f, 0.0f, 0.0f);
    const Vector3 az = q * Vector3(0.0f, 0.0f, size.z * 0.5f);
    // A volume's position is its centre, unlike a box's, which is the middle of its bottom. A
    // volume 2 m high centred at y = 0 starts at -1, so a lift of 0.06 puts the face at -0.94.
    const Vector3 c = v.position + Vector3(0.0f, -size.y * 0.5f + lift, 0.0f);
    const std::array<Vector3, 4> p{c - ax - az, c + ax - az, c + ax + az, c - ax + az};
    const float u = size.x / tileX;
    const float w = size.z / tileZ;
    std::array<Vector2, 4> uv{Vector2(0.0f, 0.0f), Vector2(u, 0.0f), Vector2(u, w), Vector2(0.0f, w)};
    // With alongZ false the texture's second axis follows the x side instead of the z side.
    if (!alongZ) uv = {Vector2(0.0f, 0.0f), Vector2(0.0f, u), Vector2(w, u), Vector2(w, 0.0f)};
    At(look, c).Quad(p, uv, kUp);
  }

  void WaterSurface(const MapVolume& w) {
    // A volume 2 m deep gets its surface 1.95 m above the bottom; one thinner than 5 cm gets it at
    // the bottom.
    const float depth = std::fabs(w.size.y);
    // The surface sits just under the top of the volume, where a car starts to swim.
    Top(w, std::max(0.0f, depth - 0.05f), Look::Water, 12.0f, 12.0f, true);
  }

  // The texture spans the pad's width exactly once and repeats every 2 m along it. The lift of
  // 0.06 m keeps the pad above lane markings, which lie at 0.035 m.
  void Pad(const MapVolume& p) { Top(p, 0.06f, Look::Pad, std::fabs(p.size.x), 2.0f, true); }

  void FarGround() {
    if (map_.surfaces.empty()) return;
    Vector3 lo{1e9f};
    Vector3 hi{-1e9f};
    for (const MapSurface& s : map_.surfaces) {
      for (const Vector3& v : s.vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
      }
    }
    // Surfaces that hold no vertices leave the bounds inside out, and there is no centre to build
    // around.
    if (lo.x > hi.x) return;
    const Vector3 centre = 0.5f * (lo + hi);
    constexpr float kReach = 2500.0f;
    constexpr int kCells = 20;  // small enough for the fog, worked out per corner, to look right
    const float cell = 2.0f * kReach / kCells;
    // Lying 1.5 m below the lowest vertex of the map, the plane cannot poke through the town's own
    // ground.
    const float y = lo.y - 1.5f;
    // Its own patch: it is larger than any patch and never culled with the town.
    MeshBuilder& b = builders_[Key{static_cast<int>(Look::FarGround), 1 << 20, 1 << 20}];
    for (int j = 0; j < kCells; ++j) {
      for (int i = 0; i < kCells; ++i) {
        const float x0 = centre.x - kReach + cell * static_cast<float>(i);
        const float z0 = centre.z - kReach + cell * static_cast<float>(j);
        const std::array<Vector3, 4> p{Vector3(x0, y, z0), Vector3(x0 + cell, y, z0),
                                       Vector3(x0 + cell, y, z0 + cell), Vector3(x0, y, z0 + cell)};
        std::array<Vector2, 4> uv{};
        // The same 10 m repeat from world positions as the town's ground uses, so the two grass
        // patterns line up.
        for (std::size_t k = 0; k < 4; ++k) uv[k] = {p[k].x / 10.0f, p[k].z / 10.0f};
        b.Quad(p, uv, kUp);
      }
    }
  }

  World& world_;
  const MapDocument& map_;
  Materials materials_;
  std::map<Key, MeshBuilder> builders_;
  int markingSegments_ = 0;
};

}  // namespace

GameObject& DressCity(World& world, const MapDocument& map, CityDressingStats* stats) {
  // The Dresser is gone after this line, but the world keeps the objects, and their renderers
  // share ownership of meshes and materials.
  return Dresser(world, map).Build(stats);
}

namespace {
void HideRenderers(GameObject* root) {
  if (root == nullptr) return;
  // Only the renderers are switched off; the objects and their other components carry on.
  for (MeshRenderer* r : root->GetComponentsInChildren<MeshRenderer>(true)) r->SetEnabled(false);
}
}  // namespace

void DressGameScene(World& world, const GameScene& scene) {
  // Without a map nothing is built, so the plain renderers must stay visible.
  if (!scene.map) return;
  DressCity(world, *scene.map);
  // These objects are found by name. If one is renamed where it is created, the lookup gives null,
  // nothing is hidden, and its plain mesh is drawn together with the dressed one.
  HideRenderers(world.Find("Map Surfaces"));
  HideRenderers(world.Find("City Blocks"));
  for (const auto& list : {&scene.boostPads, &scene.water}) {
    for (const Ref<GameObject>& v : *list) HideRenderers(v.Get());
  }
}

}  // namespace fw
