// Walls round the edge of a map's land, so that nothing driven or knocked about falls off the world.
#pragma once

#include "platform/world.hpp"
#include "world/map_document.hpp"

namespace fw {

// Four static box walls on the "Obstacle" layer (layer 0 when it has no name) along the edges of
// the box that holds every surface of the map, under a new root "World Edge". A map without
// surfaces gets none; the root is returned all the same.
GameObject& BuildWorldEdge(World& world, const MapDocument& map, float height = 4.0f, float thickness = 2.0f);

// The height a car that fell through the ground or over the walls has passed when it is given up
// for lost: `margin` below the lowest of the map's surfaces, water and spawn point. [Units: m]
[[nodiscard]] float FallOutHeight(const MapDocument& map, float margin = 20.0f);

}  // namespace fw
