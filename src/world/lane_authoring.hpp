// The lane authoring step: fills what a lane stores besides its points (the six facings along the
// curve and its length) so that the traffic never computes them at run time.
#pragma once

#include <array>
#include <cstddef>

#include "platform/math.hpp"
#include "world/map_document.hpp"

namespace fw {

class LaneBezierHandler;

// Accuracy the traffic uses for every lane length.
inline constexpr int kLaneLengthAccuracy = 10;

// Facing of a lane curve at progress t: looking along its first derivative, world up. Where the
// derivative vanishes (a control point on an end point) the direction of travel around t is used.
[[nodiscard]] Quaternion LaneFacingAt(const std::array<Vector3, 4>& points, std::size_t controlCount,
                                      float t);

// Stores the facings at progress k / 5 and the length with accuracy 10 in the curve.
void AuthorCurve(MapCurve& curve);
// Authors every lane curve of every network.
void AuthorLanes(MapDocument& map);
// The same on a lane in a scene: CachedDir from its cached points, CachedLength = GetLength(10, true).
void AuthorLane(LaneBezierHandler& lane);

}  // namespace fw
