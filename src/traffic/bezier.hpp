// Bezier: the quadratic and cubic curve formulas that the lane and path curves are built on.
#pragma once

#include "platform/math.hpp"

namespace fw {

// Stateless curve formulas. Points are in whatever space the caller uses; t is the curve
// parameter (0 at the first point, 1 at the last), not a fraction of arc length.
class Bezier {
 public:
  Bezier() = delete;

  // Point of the quadratic curve. t is clamped to 0..1.
  static Vector3 GetPoint(const Vector3& p0, const Vector3& p1, const Vector3& p2, float t);
  // First derivative of the quadratic curve. t is NOT clamped: outside 0..1 it extrapolates.
  static Vector3 GetFirstDerivative(const Vector3& p0, const Vector3& p1, const Vector3& p2, float t);
  // Point of the cubic curve. t is clamped to 0..1.
  static Vector3 GetPoint(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3,
                          float t);
  // First derivative of the cubic curve. t is clamped to 0..1.
  static Vector3 GetFirstDerivative(const Vector3& p0, const Vector3& p1, const Vector3& p2,
                                    const Vector3& p3, float t);

  // Polyline length through `Accuracy` samples at t = i / Accuracy for i = 0 .. Accuracy - 1.
  // The last sample lies at (Accuracy - 1) / Accuracy, so the stretch from there to the end is
  // not counted (the traffic's lane lengths are defined this way). [Limit: Accuracy > 1]; a lower
  // value logs an error and gives 0. [Units: those of the points]
  static float GetLength(const Vector3& p0, const Vector3& p1, const Vector3& p2, int Accuracy);
  static float GetLength(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3,
                         int Accuracy);
};

}  // namespace fw
