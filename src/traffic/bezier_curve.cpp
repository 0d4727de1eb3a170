// BezierCurve: segment queries over the chain of local points.
#include "traffic/bezier_curve.hpp"

#include "platform/log.hpp"
#include "platform/transform.hpp"
#include "traffic/bezier.hpp"

namespace fw {

namespace {
// Answers point, length and derivative queries on one segment of a chain of cubics. Each of these
// first passes HasSegment, then turns the segment index s into its first point 3s and hands four
// points to Bezier. GetDirection builds on GetVelocity and so inherits the check. Nothing is
// cached: edits to Points show in the next call.
constexpr const char* kSegmentError = "Invalid wanted point, there isn't enough points available!";
}

bool BezierCurve::HasSegment(int StartingPoint) const {
  // Signed 64-bit arithmetic makes an empty list give -1 instead of wrapping, and keeps 3 *
  // StartingPoint from overflowing. With 7 points last is 6: segment 1 ends at 6 and passes,
  // segment 2 ends at 9 and fails.
  const auto last = static_cast<long long>(Points.size()) - 1;
  if (StartingPoint >= 0 && 3LL * StartingPoint + 3 <= last) return true;
  Log::Error(kSegmentError);
  return false;
}

Vector3 BezierCurve::GetPointPos(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= Points.size()) {
    Log::Error("BezierCurve point {} does not exist ({} points)", i, Points.size());
    return kZero;
  }
  return Points[static_cast<std::size_t>(i)];
}

bool BezierCurve::IsTeleportPoint(int StartingPoint) const {
  if (StartingPoint < 1) return false;
  // For segment 1 the inner points are 4 and 5. If they are missing the answer is a silent false,
  // without HasSegment's error line.
  const auto first = 3 * static_cast<std::size_t>(StartingPoint) + 1;
  if (first + 1 >= Points.size()) return false;
  return ApproxEqual(Points[first], kZero) && ApproxEqual(Points[first + 1], kZero);
}

Vector3 BezierCurve::GetPoint(float t, int StartingPoint, bool InWorldSpace) const {
  if (!HasSegment(StartingPoint)) return kZero;
  const auto s = 3 * static_cast<std::size_t>(StartingPoint);
  const Vector3 p = Bezier::GetPoint(Points[s], Points[s + 1], Points[s + 2], Points[s + 3], t);
  return InWorldSpace ? p + transform().position() : p;
}

float BezierCurve::GetLength(int StartingPoint, int Accuracy) const {
  if (!HasSegment(StartingPoint)) return 0.0f;
  const auto s = 3 * static_cast<std::size_t>(StartingPoint);
  return Bezier::GetLength(Points[s], Points[s + 1], Points[s + 2], Points[s + 3], Accuracy);
}

Vector3 BezierCurve::GetVelocity(float t, int StartingPoint) const {
  if (!HasSegment(StartingPoint)) return kZero;
  const auto s = 3 * static_cast<std::size_t>(StartingPoint);
  return Bezier::GetFirstDerivative(Points[s], Points[s + 1], Points[s + 2], Points[s + 3], t);
}

Quaternion BezierCurve::GetDirection(float t, int StartingPoint) const {
  const Vector3 forward = Normalized(GetVelocity(t, StartingPoint));
  if (ApproxEqual(forward, kZero)) return kIdentity;
  return LookRotation(forward, kUp);
}

}  // namespace fw
