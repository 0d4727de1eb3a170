// A top-down picture of a map: land shaded by height, water, road surfaces, buildings, trees, lanes
// coloured by kind with arrows for their direction, props, boost pads and the spawn point.
#pragma once

#include <array>
#include <cstdint>

#include "platform/image_io.hpp"
#include "world/map_document.hpp"

namespace fw {

struct MapPreviewOptions {
  float pixelsPerMetre = 2.0f;  // [Limit: > 0] of the finished picture
  int maxSide = 8192;           // [Units: pixels] larger maps are drawn at a smaller scale
};

using PreviewColour = std::array<std::uint8_t, 4>;

// The palette, for the README's legend and for tests.
namespace preview_colour {
inline constexpr PreviewColour kRoad{72, 72, 78, 255};
inline constexpr PreviewColour kWater{58, 112, 190, 255};
inline constexpr PreviewColour kStreetLane{235, 235, 235, 255};
inline constexpr PreviewColour kAvenueLane{140, 200, 255, 255};
inline constexpr PreviewColour kCornerLane{200, 200, 210, 255};
inline constexpr PreviewColour kDeadEndLane{230, 60, 50, 255};
inline constexpr PreviewColour kClosableLane{255, 120, 220, 255};
inline constexpr PreviewColour kIntersectionLane{250, 220, 90, 255};
inline constexpr PreviewColour kWaitingLane{255, 140, 30, 255};
inline constexpr PreviewColour kFreeTurnLane{120, 230, 120, 255};
inline constexpr PreviewColour kSpawn{255, 40, 40, 255};
}  // namespace preview_colour

// North (+z) is up and east (+x) to the right; the picture covers the ground surfaces (or, without
// them, everything in the map) with a margin.
[[nodiscard]] Texture RenderMapPreview(const MapDocument& map, const MapPreviewOptions& options = {});

}  // namespace fw
