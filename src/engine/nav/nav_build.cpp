// Navigation mesh build: the drivable triangles rasterised by Recast tile by tile into a Detour mesh.
#include <DetourCommon.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/nav/nav_impl.hpp"
#include "platform/log.hpp"

namespace fw::detail {

namespace {

// Passes Recast's own error lines to the engine log.
class BuildContext final : public rcContext {
 public:
  // The `true` enables the context's logging, without which doLog would not be called.
  BuildContext() : rcContext(true) {}

 protected:
  void doLog(const rcLogCategory category, const char* msg, const int len) override {
    if (category == RC_LOG_ERROR)
      Log::Error("Navigation mesh build: {}", std::string(msg, static_cast<std::size_t>(len)));
  }
};

// Recast objects must go back through their own free functions. With the function as a template
// argument the deleter needs no state, and each early return in BuildTile releases what was
// allocated so far.
template <class T, void (*Free)(T*)>
struct RcDeleter {
  void operator()(T* p) const { Free(p); }
};
using Heightfield = std::unique_ptr<rcHeightfield, RcDeleter<rcHeightfield, rcFreeHeightField>>;
using CompactHeightfield =
    std::unique_ptr<rcCompactHeightfield, RcDeleter<rcCompactHeightfield, rcFreeCompactHeightfield>>;
using ContourSet = std::unique_ptr<rcContourSet, RcDeleter<rcContourSet, rcFreeContourSet>>;
using PolyMesh = std::unique_ptr<rcPolyMesh, RcDeleter<rcPolyMesh, rcFreePolyMesh>>;
using PolyMeshDetail = std::unique_ptr<rcPolyMeshDetail, RcDeleter<rcPolyMeshDetail, rcFreePolyMeshDetail>>;

// Every source's triangles in world space, with the area each walkable one gets (0: not walkable).
struct Soup {
  // Three floats per vertex. `tris` holds three vertex indices per triangle into this list, and
  // `areas` holds one entry per triangle, so the three must grow together.
  std::vector<float> verts;
  std::vector<int> tris;
  std::vector<unsigned char> areas;  // Recast area: the source's area + 1
  // The bounds start inside out, so the first vertex sets both corners.
  Vector3 lo{std::numeric_limits<float>::max()};
  Vector3 hi{std::numeric_limits<float>::lowest()};
  [[nodiscard]] int triangleCount() const { return static_cast<int>(tris.size() / 3); }
  [[nodiscard]] Vector3 Vertex(int i) const {
    const auto k = static_cast<std::size_t>(i) * 3;
    return {verts[k], verts[k + 1], verts[k + 2]};
  }
};

bool Gather(const std::vector<NavMeshBuildSource>& sources, float maxSlope, Soup& soup) {
  // The slope limit as the least upward part of a unit normal: 45 degrees gives about 0.707, so
  // flat ground (1.0) passes and a 60 degree ramp (0.5) does not.
  const float minUp = std::cos(maxSlope * kDeg2Rad);
  for (std::size_t s = 0; s < sources.size(); ++s) {
    const NavMeshBuildSource& src = sources[s];
    // A source without a mesh is skipped, while a bad area or a broken index fails the whole
    // build.
    if (!src.mesh) continue;
    const Mesh& mesh = *src.mesh;
    // Sixteen areas are the limit because BuildTile gives each one a bit of the 16-bit polygon
    // flags.
    if (src.area < 0 || src.area > 15) {
      Log::Error("Navigation mesh source '{}' has area {} outside 0..15", mesh.name, src.area);
      return false;
    }
    // Soup::Vertex uses indices without a range check, so they must be proved valid here.
    if (mesh.indices.size() % 3 != 0 ||
        std::any_of(mesh.indices.begin(), mesh.indices.end(),
                    [&](std::uint32_t i) { return i >= mesh.vertices.size(); })) {
      Log::Error("Navigation mesh source '{}' has broken triangles", mesh.name);
      return false;
    }
    // Indices of this mesh are shifted past the vertices already stored: after a first source of
    // 100 vertices, index 4 becomes 104.
    const int base = static_cast<int>(soup.verts.size() / 3);
    for (const Vector3& v : mesh.vertices) {
      const Vector3 w = Vector3(src.transform * Vector4(v, 1.0f));
      soup.verts.insert(soup.verts.end(), {w.x, w.y, w.z});
      soup.lo = glm::min(soup.lo, w);
      soup.hi = glm::max(soup.hi, w);
    }
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
      const int a = base + static_cast<int>(mesh.indices[t]);
      const int b = base + static_cast<int>(mesh.indices[t + 1]);
      const int c = base + static_cast<int>(mesh.indices[t + 2]);
      soup.tris.insert(soup.tris.end(), {a, b, c});
      const Vector3 n = Cross(soup.Vertex(b) - soup.Vertex(a), soup.Vertex(c) - soup.Vertex(a));
      const float len = Magnitude(n);
      // The length is tested first, so a triangle without area never divides by zero. The sign of
      // n.y matters: a triangle wound to face down is not walkable, however flat it is.
      const bool walkable = len > 0.0f && n.y / len >= minUp;
      // Recast keeps 0 for ground that cannot be walked on, so areas 0..15 are stored as 1..16.
      // Unwalkable triangles stay in the soup, since they still block the way.
      soup.areas.push_back(walkable ? static_cast<unsigned char>(src.area + 1) : RC_NULL_AREA);
    }
  }
  return true;
}

rcConfig BaseConfig(const NavMeshBuildSettings& s) {
  rcConfig cfg{};
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.agentMaxSlope;
  // Recast counts in cells. Height and radius round up and climb rounds down, so that rounding
  // never promises the agent more room or reach than it has. With cells 0.25 high, a height of 1.8
  // gives 7.2, so 8 cells, and a climb of 0.9 gives 3.6, so 3.
  cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / s.cellHeight));
  cfg.walkableClimb = static_cast<int>(std::floor(s.agentMaxClimb / s.cellHeight));
  cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / s.cellSize));
  cfg.maxEdgeLen = static_cast<int>(s.edgeMaxLength / s.cellSize);
  cfg.maxSimplificationError = s.edgeMaxError;
  // World area divided by the area of one cell: 2 square units with cells of 0.25 make 32 cells.
  cfg.minRegionArea = static_cast<int>(s.minRegionArea / (s.cellSize * s.cellSize));
  cfg.mergeRegionArea = static_cast<int>(s.mergeRegionArea / (s.cellSize * s.cellSize));
  cfg.maxVertsPerPoly = DT_VERTS_PER_POLYGON;
  cfg.tileSize = s.tileSize;
  // Each tile is built with a margin of its neighbours' ground, so that erosion by the agent's
  // radius does not treat the tile's edge as a wall. A radius of 3 cells gives a border of 6, and
  // a tile of 64 cells becomes a grid of 76.
  cfg.borderSize = cfg.walkableRadius + 3;
  cfg.width = cfg.tileSize + cfg.borderSize * 2;
  cfg.height = cfg.width;
  // The setting is in cells, the result in world units: 6 with cells of 0.25 gives 1.5. Below 0.9
  // it becomes 0, which turns the extra height samples off.
  cfg.detailSampleDist = s.detailSampleDistance < 0.9f ? 0.0f : s.cellSize * s.detailSampleDistance;
  cfg.detailSampleMaxError = s.cellHeight * s.detailSampleMaxError;
  return cfg;
}

// `ok` with null `data` means that the tile has no walkable ground, which is not a failure.
// Non-null `data` belongs to whoever receives the result, until the mesh takes it over.
struct TileResult {
  bool ok = true;
  unsigned char* data = nullptr;
  int size = 0;
  int polygons = 0;
};

// One tile, from the triangles that reach it (its border included).
TileResult BuildTile(BuildContext& ctx, const Soup& soup, const std::vector<int>& triangles, rcConfig cfg,
                     int tx, int ty, const NavMeshBuildSettings& s, int maxPolys) {
  TileResult out;
  const float tileWorld = static_cast<float>(cfg.tileSize) * cfg.cs;
  const float border = static_cast<float>(cfg.borderSize) * cfg.cs;
  // With tiles of 16 units, a border of 1.5 and the soup starting at 0, tile 2 covers 30.5 to
  // 49.5. `ty` counts along the world's z axis.
  cfg.bmin[0] = soup.lo.x + static_cast<float>(tx) * tileWorld - border;
  cfg.bmin[1] = soup.lo.y - 1.0f;
  cfg.bmin[2] = soup.lo.z + static_cast<float>(ty) * tileWorld - border;
  cfg.bmax[0] = soup.lo.x + static_cast<float>(tx + 1) * tileWorld + border;
  // Tiles are not split by height: each spans the whole soup, with headroom for an agent standing
  // on the highest ground.
  cfg.bmax[1] = soup.hi.y + s.agentHeight + 1.0f;
  cfg.bmax[2] = soup.lo.z + static_cast<float>(ty + 1) * tileWorld + border;

  // Only indices and areas are narrowed to this tile. The vertex list is passed whole below, so
  // the soup's indices stay valid without renumbering.
  std::vector<int> tris;
  std::vector<unsigned char> areas;
  tris.reserve(triangles.size() * 3);
  for (const int t : triangles) {
    const auto k = static_cast<std::size_t>(t) * 3;
    tris.insert(tris.end(), {soup.tris[k], soup.tris[k + 1], soup.tris[k + 2]});
    areas.push_back(soup.areas[static_cast<std::size_t>(t)]);
  }

  Heightfield hf(rcAllocHeightfield());
  if (!hf || !rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) {
    out.ok = false;
    return out;
  }
  if (!rcRasterizeTriangles(&ctx, soup.verts.data(), static_cast<int>(soup.verts.size() / 3), tris.data(),
                            areas.data(), static_cast<int>(areas.size()), *hf, cfg.walkableClimb)) {
    out.ok = false;
    return out;
  }
  // The order matters. The first filter makes low steps within the climb walkable, the second then
  // rules out spans beside a drop greater than the climb, and the third rules out those with too
  // little height above.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);

  CompactHeightfield chf(rcAllocCompactHeightfield());
  // Each step works on the result of the one before: erosion shrinks the walkable area, distances
  // are measured in what is left, and regions grow from those distances. The chain stops at the
  // first failure.
  if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf) ||
      !rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf) || !rcBuildDistanceField(&ctx, *chf) ||
      !rcBuildRegions(&ctx, *chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea)) {
    out.ok = false;
    return out;
  }
  // The compact field no longer needs the heightfield, so its memory goes back before the meshes
  // are built. `chf` has to stay, because the detail mesh takes its heights from it.
  hf.reset();
  ContourSet cset(rcAllocContourSet());
  if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) {
    out.ok = false;
    return out;
  }
  if (cset->nconts == 0) return out;
  PolyMesh pmesh(rcAllocPolyMesh());
  if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) {
    out.ok = false;
    return out;
  }
  PolyMeshDetail dmesh(rcAllocPolyMeshDetail());
  if (!dmesh ||
      !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh)) {
    out.ok = false;
    return out;
  }
  if (pmesh->npolys == 0) return out;
  // Detour indexes vertices with 16 bits and reserves 0xffff, and `maxPolys` is the number per
  // tile that the mesh was set up for.
  if (pmesh->nverts >= 0xffff || pmesh->npolys > maxPolys) {
    Log::Error("Navigation mesh tile ({}, {}) has too many polygons ({}); use smaller tiles", tx, ty,
               pmesh->npolys);
    out.ok = false;
    return out;
  }
  // Detour's default filter rejects polygons without flags: flag each with its area's bit.
  for (int i = 0; i < pmesh->npolys; ++i) {
    const unsigned char area = pmesh->areas[i];
    // Recast area 1 gets bit 0 and area 16 gets bit 15, so a source with area 3 is stored as 4 and
    // flagged with 8. A query can then pick areas by a bit mask.
    pmesh->flags[i] = area > 0 && area <= 16 ? static_cast<unsigned short>(1U << (area - 1U)) : 0;
  }
  dtNavMeshCreateParams params{};
  // The parameters only point into `pmesh` and `dmesh`, so both must live until
  // dtCreateNavMeshData has copied them into its own buffer.
  params.verts = pmesh->verts;
  params.vertCount = pmesh->nverts;
  params.polys = pmesh->polys;
  params.polyAreas = pmesh->areas;
  params.polyFlags = pmesh->flags;
  params.polyCount = pmesh->npolys;
  params.nvp = pmesh->nvp;
  params.detailMeshes = dmesh->meshes;
  params.detailVerts = dmesh->verts;
  params.detailVertsCount = dmesh->nverts;
  params.detailTris = dmesh->tris;
  params.detailTriCount = dmesh->ntris;
  // These three are in world units, unlike the fields of the same names in `cfg`, which are in
  // cells.
  params.walkableHeight = s.agentHeight;
  params.walkableRadius = s.agentRadius;
  params.walkableClimb = s.agentMaxClimb;
  params.tileX = tx;
  params.tileY = ty;
  params.tileLayer = 0;
  rcVcopy(params.bmin, pmesh->bmin);
  rcVcopy(params.bmax, pmesh->bmax);
  params.cs = cfg.cs;
  params.ch = cfg.ch;
  params.buildBvTree = true;
  if (!dtCreateNavMeshData(&params, &out.data, &out.size)) {
    Log::Error("Navigation mesh tile ({}, {}) could not be packed", tx, ty);
    out.ok = false;
    return out;
  }
  out.polygons = pmesh->npolys;
  return out;
}

// Keeps the divisions by cell size in BaseConfig away from zero and the slope below vertical. A
// NaN in a tested setting is refused as well, since it fails its comparison. The tile size is in
// cells.
bool ValidSettings(const NavMeshBuildSettings& s) {
  const bool ok = s.cellSize > 0.0f && s.cellHeight > 0.0f && s.agentHeight > 0.0f && s.agentRadius >= 0.0f &&
                  s.agentMaxClimb >= 0.0f && s.agentMaxSlope > 0.0f && s.agentMaxSlope < 90.0f &&
                  s.tileSize >= 16 && s.tileSize <= 1024;
  if (!ok) Log::Error("Navigation mesh settings are out of range (cells, agent size, slope or tile size)");
  return ok;
}

}  // namespace

// Checks the settings, gathers the triangles, sizes the tile grid, sorts the triangles into tiles
// and builds these one by one. `result` is filled only at the very end, so each early return hands
// back a default one and the log tells why.
BuiltNavMesh BuildNavMesh(const std::vector<NavMeshBuildSource>& sources,
                          const NavMeshBuildSettings& settings) {
  BuiltNavMesh result;
  if (!ValidSettings(settings)) return result;
  Soup soup;
  if (!Gather(sources, settings.agentMaxSlope, soup)) return result;
  if (soup.tris.empty()) {
    Log::Error("Navigation mesh build was given no triangles");
    return result;
  }
  const rcConfig base = BaseConfig(settings);
  const float tileWorld = static_cast<float>(base.tileSize) * base.cs;
  // A soup 50 units wide with tiles of 16 needs 3.125, so 4 tiles. At least one is kept for a soup
  // with no extent along an axis.
  const int tilesX = std::max(1, static_cast<int>(std::ceil((soup.hi.x - soup.lo.x) / tileWorld)));
  const int tilesZ = std::max(1, static_cast<int>(std::ceil((soup.hi.z - soup.lo.z) / tileWorld)));
  const auto tileBits = static_cast<int>(
      dtIlog2(dtNextPow2(static_cast<unsigned int>(tilesX) * static_cast<unsigned int>(tilesZ))));
  // Polygon references are 32-bit: tile and polygon bits share 22 bits with at least 10 for the salt.
  if (tileBits > 14) {
    Log::Error("Navigation mesh area needs {} x {} tiles, more than a mesh can hold; use larger tiles",
               tilesX, tilesZ);
    return result;
  }
  // More tiles leave fewer polygons for each. A 4 x 3 grid rounds up to 16 tiles, or 4 bits, and
  // keeps the full 16 polygon bits; at 14 tile bits only 8 remain, so 256 polygons per tile.
  const int polyBits = std::min(16, 22 - tileBits);

  NavMeshOwner mesh(dtAllocNavMesh());
  dtNavMeshParams params{};
  // BuildTile measures its tiles from the same corner. The two must agree, or tiles would be filed
  // under the wrong coordinates.
  params.orig[0] = soup.lo.x;
  params.orig[1] = soup.lo.y;
  params.orig[2] = soup.lo.z;
  params.tileWidth = tileWorld;
  params.tileHeight = tileWorld;
  params.maxTiles = 1 << tileBits;
  params.maxPolys = 1 << polyBits;
  if (!mesh || dtStatusFailed(mesh->init(&params))) {
    Log::Error("Navigation mesh could not be set up");
    return result;
  }

  // Each triangle goes to every tile its bounds (plus the tile border) reach; steep ones too, as
  // obstacles.
  std::vector<std::vector<int>> buckets(static_cast<std::size_t>(tilesX) * static_cast<std::size_t>(tilesZ));
  const float border = static_cast<float>(base.borderSize) * base.cs;
  for (int t = 0; t < soup.triangleCount(); ++t) {
    Vector3 lo = soup.Vertex(soup.tris[static_cast<std::size_t>(t) * 3]);
    Vector3 hi = lo;
    for (int k = 1; k < 3; ++k) {
      const Vector3 v = soup.Vertex(soup.tris[static_cast<std::size_t>(t) * 3 + static_cast<std::size_t>(k)]);
      lo = glm::min(lo, v);
      hi = glm::max(hi, v);
    }
    // With tiles of 16 and a border of 1.5, a triangle from 17 to 20 reaches from 15.5 to 21.5 and
    // so lands in tiles 0 and 1. The clamp is needed because the border pushes triangles at the
    // outer edge beyond the grid.
    const int x0 =
        std::clamp(static_cast<int>(std::floor((lo.x - border - soup.lo.x) / tileWorld)), 0, tilesX - 1);
    const int x1 =
        std::clamp(static_cast<int>(std::floor((hi.x + border - soup.lo.x) / tileWorld)), 0, tilesX - 1);
    const int z0 =
        std::clamp(static_cast<int>(std::floor((lo.z - border - soup.lo.z) / tileWorld)), 0, tilesZ - 1);
    const int z1 =
        std::clamp(static_cast<int>(std::floor((hi.z + border - soup.lo.z) / tileWorld)), 0, tilesZ - 1);
    for (int z = z0; z <= z1; ++z) {
      for (int x = x0; x <= x1; ++x) {
        // Row by row along x; the build loop below must use the same index formula.
        buckets[static_cast<std::size_t>(z) * static_cast<std::size_t>(tilesX) + static_cast<std::size_t>(x)]
            .push_back(t);
      }
    }
  }

  BuildContext ctx;
  int polygons = 0;
  for (int z = 0; z < tilesZ; ++z) {
    for (int x = 0; x < tilesX; ++x) {
      const auto& tris = buckets[static_cast<std::size_t>(z) * static_cast<std::size_t>(tilesX) +
                                 static_cast<std::size_t>(x)];
      if (tris.empty()) continue;
      TileResult tile = BuildTile(ctx, soup, tris, base, x, z, settings, params.maxPolys);
      if (!tile.ok) {
        Log::Error("Navigation mesh build failed at tile ({}, {})", x, z);
        return result;
      }
      if (tile.data == nullptr) continue;
      // With DT_TILE_FREE_DATA the mesh owns the buffer once the tile is added. If adding fails
      // the buffer is still ours, so it is freed before returning.
      if (dtStatusFailed(mesh->addTile(tile.data, tile.size, DT_TILE_FREE_DATA, 0, nullptr))) {
        dtFree(tile.data);
        Log::Error("Navigation mesh tile ({}, {}) could not be added", x, z);
        return result;
      }
      polygons += tile.polygons;
    }
  }
  if (polygons == 0) {
    Log::Error("Navigation mesh build found no walkable surface (do the triangles face up?)");
    return result;
  }
  NavQueryOwner query(dtAllocNavMeshQuery());
  // The query keeps a pointer to the mesh, so the mesh must outlive it; both are handed over
  // together. 8192 is the most nodes one search may use.
  if (!query || dtStatusFailed(query->init(mesh.get(), 8192))) {
    Log::Error("Navigation mesh query could not be set up");
    return result;
  }
  result.mesh = std::move(mesh);
  result.query = std::move(query);
  // These bounds enclose all source vertices, not just the walkable surface.
  result.bounds = Bounds::FromMinMax(soup.lo, soup.hi);
  result.polygons = polygons;
  return result;
}

}  // namespace fw::detail
