// The drivable surfaces of an imported SUMO network: strips along every lane cars may use, as wide
// as the lane, the paved area of each junction, and a flat ground under it all.
#pragma once

#include "world/map_document.hpp"
#include "world/sumo_network.hpp"

namespace fw {

// Appends the surfaces on the "Road" layer, gathered into square tiles so that a large network
// makes a few hundred objects rather than one per edge, and the ground on the "Default" layer a
// hand's breadth below the lowest road.
void BuildSumoSurfaces(const SumoNetwork& network, MapDocument& map);

// Triangles (three indices each, into `outline`) covering a simple polygon in the ground plane,
// wound to face up. Empty when the outline is not a simple polygon of three or more points.
[[nodiscard]] std::vector<std::uint32_t> TriangulateOutline(const std::vector<Vector3>& outline);

}  // namespace fw
