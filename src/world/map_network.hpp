// Puts a map's road networks into a scene: one object per road, one start object per lane carrying
// its LaneBezierHandler (end and control points as children), and the traffic records for them.
#pragma once

#include <vector>

#include "platform/world.hpp"
#include "traffic/traffic_records.hpp"
#include "world/map_document.hpp"

namespace fw {

// Builds every network of the map under a root object "Traffic Network <n>" (itself under
// `parent` when given) and returns one MapTrafficData per network, in the map's order. The lane
// curves take the stored facings and lengths and snapshot their points when they are created.
// Lanes without a curve get a record without one. The map is expected to be valid (ValidateMap).
[[nodiscard]] std::vector<MapTrafficData> BuildTrafficNetworks(World& world, const MapDocument& map,
                                                               Transform* parent = nullptr);

}  // namespace fw
