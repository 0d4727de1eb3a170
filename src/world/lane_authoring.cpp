// The lane authoring step.
#include "world/lane_authoring.hpp"

#include "traffic/lane_bezier_handler.hpp"

namespace fw {

// Works out the facings and length a lane stores, with the curve maths of LaneBezierHandler.
// LaneFacingAt serves map curves and scene lanes alike, so equal points and control counts give
// equal facings. The points must be final before authoring, since moving one afterwards leaves the
// stored values stale.
Quaternion LaneFacingAt(const std::array<Vector3, 4>& points, std::size_t controlCount, float t) {
  Vector3 forward = LaneBezierHandler::VelocityOn(points, controlCount, t);
  if (SqrMagnitude(forward) < 1e-8f) {
    // A control point sitting on an end point flattens the derivative there; look along the
    // curve a little either side instead.
    constexpr float kStep = 0.01f;
    // The clamps keep the probe on the curve: t = 0 looks from 0 to 0.01, t = 1 from 0.99 to 1.
    const float a = Clamp01(t - kStep);
    const float b = Clamp01(t + kStep);
    forward = LaneBezierHandler::PositionOn(points, controlCount, b, true) -
              LaneBezierHandler::PositionOn(points, controlCount, a, true);
  }
  if (SqrMagnitude(forward) < 1e-8f) forward = points[3] - points[0];
  return LookRotation(forward, kUp);
}

void AuthorCurve(MapCurve& curve) {
  const std::array<Vector3, 4> points = curve.CachedPoints();
  for (std::size_t k = 0; k < 6; ++k) {
    // The control count goes along because CachedPoints holds zero for a missing control, which
    // looks the same as a control at the origin.
    curve.facings[k] = LaneFacingAt(points, curve.controls.size(), static_cast<float>(k) / 5.0f);
  }
  curve.length = LaneBezierHandler::LengthOf(points, curve.controls.size(), kLaneLengthAccuracy);
}

void AuthorLanes(MapDocument& map) {
  for (MapNetwork& network : map.networks) {
    for (MapRoad& road : network.roads) {
      for (MapLane& lane : road.lanes) {
        if (lane.curve) AuthorCurve(*lane.curve);
      }
    }
  }
}

void AuthorLane(LaneBezierHandler& lane) {
  for (std::size_t k = 0; k < 6; ++k) {
    lane.CachedDir[k] =
        LaneFacingAt(lane.CachedPoints, lane.BezierPoints.size(), static_cast<float>(k) / 5.0f);
  }
  lane.GetLength(kLaneLengthAccuracy, true);
}

}  // namespace fw
