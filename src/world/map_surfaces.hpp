// Puts a map's static surfaces into a scene: one object per surface with a mesh collider on the
// surface's layer (the road surfaces on "Road", which the traffic's road ray casts hit).
#pragma once

#include "platform/world.hpp"
#include "world/map_document.hpp"

namespace fw {

// Builds every surface under a new root "Map Surfaces" (itself under `parent` when given) and
// returns that root. A surface whose layer has no name in the world goes on layer 0.
GameObject& BuildMapSurfaces(World& world, const MapDocument& map, Transform* parent = nullptr);

}  // namespace fw
