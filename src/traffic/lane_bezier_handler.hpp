// LaneBezierHandler: one lane's curve, from the object it sits on to its end point through up to two
// control points, answering where a vehicle at a given progress is, which way it faces and how long
// the lane is. The queries read a cached snapshot of the points, never the live scene objects.
#pragma once

#include <array>
#include <vector>

#include "platform/component.hpp"
#include "platform/math.hpp"
#include "platform/ref.hpp"

namespace fw {

// [Units: degrees] The yaw of a rotation's Euler angles (up to whole turns), remembered with the
// rotation it came from, so that asking again for an unchanged rotation costs no atan.
class HeadingMemo {
 public:
  [[nodiscard]] float Of(const Quaternion& q);
  // The yaw of EulerAngles(q) (up to whole turns), without the pitch and roll it does not need.
  [[nodiscard]] static float Compute(const Quaternion& q);

 private:
  Quaternion rotation_{0.0f, 0.0f, 0.0f, 0.0f};
  float heading_ = 0.0f;
  bool known_ = false;
};

class LaneBezierHandler : public Behaviour {
 public:
  // ---- Authored ----
  // The object that marks the lane's end point.
  Ref<Transform> EndPoint;
  // True on the component that describes a lane; only such a component fills its cache at creation.
  bool IsStartPoint = false;
  // Intermediate control points in order. Only the first two shape the curve: none gives a
  // straight lane, one a quadratic curve, two or more a cubic one.
  std::vector<Ref<Transform>> BezierPoints;
  // Authoring data only: the lanes that join this one (the lane records carry the real joints).
  std::vector<Ref<Transform>> JointLanes;
  bool IsIntersection = false;
  bool WaitForClearIntersection = false;
  bool DontWaitForThisLane = false;

  // ---- Stored with the scene ----
  // [Units: m] Cached lane length; 0 or below means not computed yet.
  float CachedLength = 0.0f;
  // World positions of start, first control, second control and end point (zero where a control
  // point is missing), as of the last UpdateCachedPoints.
  std::array<Vector3, 4> CachedPoints{kZero, kZero, kZero, kZero};
  // Facing of the lane at progress 0, 0.2, 0.4, 0.6, 0.8 and 1. Filled by the lane authoring step;
  // no run-time operation writes it.
  std::array<Quaternion, 6> CachedDir{kNoFacing, kNoFacing, kNoFacing, kNoFacing, kNoFacing, kNoFacing};

  // A facing with all four components 0: what an unauthored lane stores.
  static inline const Quaternion kNoFacing{0.0f, 0.0f, 0.0f, 0.0f};

  // Takes the point snapshot when the lane is created with its end point already set.
  void Awake() override;

  // ---- Queries (hot: called for every lane vehicle every frame) ----
  // World position at progress t. Exactly 0 and exactly 1 give the cached start and end points.
  // With UseBezierCurve and control points, t is clamped to 0..1; the straight form (no control
  // points or UseBezierCurve false) extrapolates beyond the ends.
  [[nodiscard]] Vector3 GetPosition(float t, bool UseBezierCurve) const;
  // First derivative of the lane curve [Units: m per unit of progress].
  [[nodiscard]] Vector3 GetVelocity(float t) const;
  // Stored facing nearest to t (clamped to 0..1) in steps of 0.2; halves go to the even entry.
  [[nodiscard]] Quaternion GetDirection(float t) const;
  // [Units: degrees] HeadingMemo::Compute(GetDirection(t)), kept for each stored facing.
  [[nodiscard]] float GetHeading(float t) const;
  // [Units: m] Lane length, computed once and cached unless ForceRegen. [Limit: Accuracy > 1]
  float GetLength(int Accuracy, bool ForceRegen);
  // [Limit: 0..3] CachedPoints[i]; the zero vector for another index.
  [[nodiscard]] Vector3 GetPoint(int i) const;
  // Moves defining point i (0 start, 1 and 2 controls, 3 end) in the scene, then refreshes the
  // point cache. The cached length is left as it was.
  void SetPoint(int i, const Vector3& NewPos);
  // Refreshes CachedPoints from the scene (only on a start point whose end point is set).
  void UpdateCachedPoints();

  // ---- Authoring operations ----
  // Exchanges the start and end positions; control points keep their positions and order.
  void SwapStartAndEndPositions();
  // Drops each defining point onto the surface of the "Road" layer below it (a ray from 10 m
  // above, 1000 m down); a point with no road below stays. Moving one point never drags another
  // (even when they hang under the start object). The cache is not refreshed.
  void SnapPointsToRoadSurface();
  // Appends a control point "Bezier <n>" a third of the way along the current curve.
  void AddBezierPoint();
  // Destroys control point PointID at once and closes the gap.
  void RemoveBezierPoint(int PointID);

  // ---- The curve maths on a point snapshot, for tools that hold lanes outside a scene ----
  [[nodiscard]] static Vector3 PositionOn(const std::array<Vector3, 4>& points, std::size_t controlCount,
                                          float t, bool useCurve);
  [[nodiscard]] static Vector3 VelocityOn(const std::array<Vector3, 4>& points, std::size_t controlCount,
                                          float t);
  [[nodiscard]] static float LengthOf(const std::array<Vector3, 4>& points, std::size_t controlCount,
                                      int Accuracy);
  // Index into CachedDir for progress t: round(clamp(t, 0, 1) x 5), halves to even.
  [[nodiscard]] static int DirectionIndex(float t);

 private:
  // CachedDir is written by the authoring step: each heading is checked against its facing on use.
  mutable std::array<HeadingMemo, 6> headings_{};
  [[nodiscard]] Transform* PointTransform(int i) const;
  void MoveKeepingOtherPoints(Transform& point, const Vector3& position);
};

}  // namespace fw
