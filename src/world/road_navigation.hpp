// The navigation mesh the traffic drives back to its lanes on: built from a map's road surfaces.
#pragma once

#include "platform/nav.hpp"
#include "platform/world.hpp"
#include "world/map_document.hpp"

namespace fw {

// The map's surfaces on the "Road" layer as navigation sources (world space, area 0).
[[nodiscard]] std::vector<NavMeshBuildSource> RoadNavigationSources(const MapDocument& map);

// Replaces the world's navigation mesh with one built from the map's road surfaces. False (the
// navigation logs why) when the map has no road surface or the build fails; the world then keeps
// the mesh it had.
bool BuildRoadNavigation(World& world, const MapDocument& map, const NavMeshBuildSettings& settings = {});

}  // namespace fw
