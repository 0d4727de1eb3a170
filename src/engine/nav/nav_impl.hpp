// Engine side of the navigation mesh: the Detour mesh, its query object and the tiled Recast build.
#pragma once

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <memory>
#include <vector>

#include "platform/nav.hpp"

namespace fw::detail {

struct NavMeshDeleter {
  void operator()(dtNavMesh* m) const { dtFreeNavMesh(m); }
};
struct NavQueryDeleter {
  void operator()(dtNavMeshQuery* q) const { dtFreeNavMeshQuery(q); }
};
using NavMeshOwner = std::unique_ptr<dtNavMesh, NavMeshDeleter>;
using NavQueryOwner = std::unique_ptr<dtNavMeshQuery, NavQueryDeleter>;

// A finished mesh with what its queries need.
struct BuiltNavMesh {
  NavMeshOwner mesh;
  NavQueryOwner query;
  Bounds bounds;
  int polygons = 0;
};

// Builds a tiled mesh; on failure logs the reason and returns an empty result.
BuiltNavMesh BuildNavMesh(const std::vector<NavMeshBuildSource>& sources,
                          const NavMeshBuildSettings& settings);

class NavImpl {
 public:
  BuiltNavMesh built;
  // Scratch space of the path queries.
  std::vector<dtPolyRef> polys = std::vector<dtPolyRef>(4096);
  std::vector<float> straight = std::vector<float>(std::size_t{3} * 1024);

  [[nodiscard]] bool ready() const { return built.query != nullptr; }
  // The mesh point nearest to `p` (Euclidean) within a box of half size `extents`.
  bool Nearest(const Vector3& p, const Vector3& extents, const dtQueryFilter& filter, dtPolyRef& ref,
               Vector3& point) const;
};

}  // namespace fw::detail
