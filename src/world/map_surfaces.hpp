// Puts a map's surfaces into a scene as static triangle-mesh colliders on their named layers, so
// that the cars drive on them and the road ray casts (layer "Road") find them.
#pragma once

#include <string_view>

#include "platform/world.hpp"
#include "world/map_document.hpp"

namespace fw {

inline constexpr std::string_view kRoadLayerName = "Road";

// The layer of that name; a name the world does not know yet is given the first unnamed layer
// from 8 up (an error line and layer 0 when all are taken).
int MapLayer(World& world, std::string_view name);

// One object per surface, named after it, under a new root "Map Surfaces" (under `parent` when
// given). Returns the root.
GameObject& BuildMapSurfaces(World& world, const MapDocument& map, Transform* parent = nullptr);

}  // namespace fw
