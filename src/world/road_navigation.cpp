// Road surfaces into the world's navigation mesh.
#include "world/road_navigation.hpp"

#include <memory>

#include "platform/log.hpp"

namespace fw {

// Turns each road surface with at least one triangle into a mesh source, then builds the world's
// navigation mesh from them.
std::vector<NavMeshBuildSource> RoadNavigationSources(const MapDocument& map) {
  std::vector<NavMeshBuildSource> sources;
  for (const MapSurface& surface : map.surfaces) {
    if (surface.layer != "Road" || surface.indices.size() < 3) continue;
    sources.push_back({std::make_shared<Mesh>(surface.ToMesh()), Matrix4x4(1.0f), 0});
  }
  return sources;
}

bool BuildRoadNavigation(World& world, const MapDocument& map, const NavMeshBuildSettings& settings) {
  const std::vector<NavMeshBuildSource> sources = RoadNavigationSources(map);
  // Returning before the build is started leaves the current navigation mesh untouched.
  if (sources.empty()) {
    Log::Error("Map '{}' has no road surface to build the navigation mesh from", map.name);
    return false;
  }
  return world.GetSystem<NavMesh>().Build(sources, settings);
}

}  // namespace fw
