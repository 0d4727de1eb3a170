// LaneBezierHandler: lane curve queries, the point cache and the authoring operations.
#include "traffic/lane_bezier_handler.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/physics.hpp"
#include "platform/transform.hpp"
#include "platform/world.hpp"
#include "traffic/bezier.hpp"

namespace fw {

namespace {
// Answers where a lane runs, which way it faces and how long it is from data stored in the
// component, and edits the scene points behind that data. UpdateCachedPoints copies scene
// positions into CachedPoints; position, velocity and length queries pass that copy, with the
// current control point count, to static curve helpers. Facing and heading come from CachedDir,
// which a point refresh does not touch. Of the editing operations only SetPoint refreshes the
// points, so call UpdateCachedPoints after the others.
Vector3 WorldPositionOf(const Ref<Transform>& t) {
  const Transform* tr = t.Get();
  return tr != nullptr ? tr->position() : kZero;
}
}  // namespace

void LaneBezierHandler::Awake() { UpdateCachedPoints(); }

Vector3 LaneBezierHandler::PositionOn(const std::array<Vector3, 4>& points, std::size_t controlCount, float t,
                                      bool useCurve) {
  if (t == 0.0f) return points[0];
  // Returned directly because the straight form, p0 + (p3 - p0), can round to something slightly
  // off the end point.
  if (t == 1.0f) return points[3];
  if (useCurve && controlCount >= 2) return Bezier::GetPoint(points[0], points[1], points[2], points[3], t);
  // The end point sits in slot 3 whatever the count, so the quadratic form skips slot 2.
  if (useCurve && controlCount == 1) return Bezier::GetPoint(points[0], points[1], points[3], t);
  return points[0] + t * (points[3] - points[0]);
}

Vector3 LaneBezierHandler::VelocityOn(const std::array<Vector3, 4>& points, std::size_t controlCount,
                                      float t) {
  if (controlCount >= 2) return Bezier::GetFirstDerivative(points[0], points[1], points[2], points[3], t);
  // Outside 0..1 this quadratic form extrapolates, while the cubic one above holds its end value.
  if (controlCount == 1) return Bezier::GetFirstDerivative(points[0], points[1], points[3], t);
  return points[3] - points[0];
}

float LaneBezierHandler::LengthOf(const std::array<Vector3, 4>& points, std::size_t controlCount,
                                  int Accuracy) {
  if (controlCount >= 2) return Bezier::GetLength(points[0], points[1], points[2], points[3], Accuracy);
  if (controlCount == 1) return Bezier::GetLength(points[0], points[1], points[3], Accuracy);
  // A straight lane is measured exactly and ignores Accuracy, even a value the curved forms would
  // reject.
  return Distance(points[0], points[3]);
}

int LaneBezierHandler::DirectionIndex(float t) {
  // Written so that NaN lands on entry 0 like any progress below the start.
  if (!(t > 0.0f)) return 0;
  if (t > 1.0f) t = 1.0f;
  // t = 0.5 gives 2.5 and goes to entry 2; t = 0.55 gives 2.75 and goes to entry 3. The clamp
  // above keeps the result within the six entries.
  return RoundToInt(t * 5.0f);
}

Vector3 LaneBezierHandler::GetPosition(float t, bool UseBezierCurve) const {
  return PositionOn(CachedPoints, BezierPoints.size(), t, UseBezierCurve);
}

Vector3 LaneBezierHandler::GetVelocity(float t) const {
  return VelocityOn(CachedPoints, BezierPoints.size(), t);
}

Quaternion LaneBezierHandler::GetDirection(float t) const {
  return CachedDir[static_cast<std::size_t>(DirectionIndex(t))];
}

float LaneBezierHandler::GetHeading(float t) const {
  const auto i = static_cast<std::size_t>(DirectionIndex(t));
  // Although the method is const, this may write to the mutable memo, so it is not a pure read if
  // threads share a lane.
  return headings_[i].Of(CachedDir[i]);
}

namespace {
// Bit for bit: rotations that compare equal may still differ in the sign of a zero, and so in the
// heading.
bool SameBits(const Quaternion& a, const Quaternion& b) {
  for (Quaternion::length_type i = 0; i < 4; ++i) {
    // Comparing bits also lets a NaN component match itself, so such a rotation is not recomputed
    // on every call.
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
  }
  return true;
}
}  // namespace

float HeadingMemo::Of(const Quaternion& q) {
  // known_ tells an empty memo from one holding the all-zero rotation, which is also what
  // rotation_ starts as.
  if (!known_ || !SameBits(rotation_, q)) {
    rotation_ = q;
    heading_ = Compute(q);
    known_ = true;
  }
  return heading_;
}

float HeadingMemo::Compute(const Quaternion& q) {
  // glm::normalize turns an all-zero quaternion into the identity, so a lane without authored
  // facings gets the heading of kForward instead of NaN.
  const Vector3 f = glm::normalize(q) * kForward;
  // Within about 0.8 degrees of vertical, x and z are too small to give a steady yaw, so the full
  // Euler conversion decides.
  if (std::fabs(f.y) >= 0.9999f) return EulerAngles(q).y;
  return std::atan2(f.x, f.z) * kRad2Deg;
}

float LaneBezierHandler::GetLength(int Accuracy, bool ForceRegen) {
  // A cached length is returned whatever Accuracy is asked for, so the first caller's accuracy
  // sticks until ForceRegen. A result of 0 does not count as cached and is worked out again on
  // each call.
  if (CachedLength > 0.0f && !ForceRegen) return CachedLength;
  CachedLength = LengthOf(CachedPoints, BezierPoints.size(), Accuracy);
  return CachedLength;
}

Vector3 LaneBezierHandler::GetPoint(int i) const {
  if (i < 0 || i > 3) return kZero;
  return CachedPoints[static_cast<std::size_t>(i)];
}

// Maps a CachedPoints index to the live object behind it, this object being the start. On nullptr
// SetPoint moves nothing but still refreshes the cache.
Transform* LaneBezierHandler::PointTransform(int i) const {
  switch (i) {
    case 0:
      return &transform();
    case 1:
      return BezierPoints.empty() ? nullptr : BezierPoints[0].Get();
    case 2:
      return BezierPoints.size() < 2 ? nullptr : BezierPoints[1].Get();
    case 3:
      return EndPoint.Get();
    default:
      return nullptr;
  }
}

void LaneBezierHandler::SetPoint(int i, const Vector3& NewPos) {
  if (Transform* t = PointTransform(i)) t->SetPosition(NewPos);
  UpdateCachedPoints();
}

void LaneBezierHandler::UpdateCachedPoints() {
  // Without an end point the stored snapshot stays as it is, rather than having its end
  // overwritten with zero.
  if (!IsStartPoint || !EndPoint) return;
  CachedPoints[0] = transform().position();
  // These slots reflect the control point count now, while queries choose their formula by the
  // count at call time. After adding or removing a control point, refresh before querying.
  CachedPoints[1] = BezierPoints.empty() ? kZero : WorldPositionOf(BezierPoints[0]);
  CachedPoints[2] = BezierPoints.size() < 2 ? kZero : WorldPositionOf(BezierPoints[1]);
  CachedPoints[3] = WorldPositionOf(EndPoint);
}

void LaneBezierHandler::SwapStartAndEndPositions() {
  Transform* end = EndPoint.Get();
  if (end == nullptr) {
    Log::Error("{}: cannot swap a lane without an end point", gameObject().name);
    return;
  }
  // Detach first so that moving this object does not drag its children along.
  end->SetParent(nullptr, true);
  for (const Ref<Transform>& p : BezierPoints) {
    if (Transform* t = p.Get()) t->SetParent(nullptr, true);
  }
  const Vector3 start = transform().position();
  transform().SetPosition(end->position());
  end->SetPosition(start);
  // The end and control points finish as children of this object, whatever their parents were
  // before. They are attached only after both moves, so the start's move cannot carry them.
  end->SetParent(&transform(), true);
  for (const Ref<Transform>& p : BezierPoints) {
    if (Transform* t = p.Get()) t->SetParent(&transform(), true);
  }
}

void LaneBezierHandler::MoveKeepingOtherPoints(Transform& point, const Vector3& position) {
  // The end and control points usually hang under the start object; moving it must not drag them
  // (a point with no road below stays where it was, and the others are cast from their own place).
  std::vector<std::pair<Transform*, Vector3>> others;
  for (Transform* t : {EndPoint.Get()}) {
    if (t != nullptr && t != &point) others.emplace_back(t, t->position());
  }
  for (const Ref<Transform>& p : BezierPoints) {
    if (Transform* t = p.Get(); t != nullptr && t != &point) others.emplace_back(t, t->position());
  }
  point.SetPosition(position);
  // The end goes back before the control points, so a control point hanging under the end is still
  // put right afterwards.
  for (const auto& [t, at] : others) t->SetPosition(at);
}

void LaneBezierHandler::SnapPointsToRoadSurface() {
  constexpr float kRayStartAbove = 10.0f;  // [Units: m]
  constexpr float kRayLength = 1000.0f;    // [Units: m]
  const std::uint32_t roadMask = world().layers.GetMask({"Road"});
  std::vector<Transform*> points{&transform()};
  if (Transform* end = EndPoint.Get()) points.push_back(end);
  if (BezierPoints.size() >= 2) points.push_back(BezierPoints[1].Get());
  if (!BezierPoints.empty()) points.push_back(BezierPoints[0].Get());
  for (Transform* point : points) {
    if (point == nullptr) continue;
    RaycastHit hit;
    // Starting above the point lets one that has sunk up to 10 m under the road be lifted back
    // onto it. The ray then reaches 990 m below the point.
    const Vector3 origin = point->position() + kUp * kRayStartAbove;
    if (Physics::Raycast(world(), origin, kDown, hit, kRayLength, roadMask)) {
      MoveKeepingOtherPoints(*point, hit.point);
      Log::Info("{} snapped to road surface!", point->gameObject().name);
    } else {
      Log::Info("Could not find any valid surfaces below {} to snap to!", point->gameObject().name);
    }
  }
}

void LaneBezierHandler::AddBezierPoint() {
  const std::size_t index = BezierPoints.size();
  // The first control point lands at progress 0.333, the second at 0.666, the third at 0.999; from
  // the fourth on t is clamped, giving the end point. The cached curve is used, so refresh it
  // between two additions.
  const Vector3 position = GetPosition(static_cast<float>(index + 1) * 0.333f, true);
  GameObject& point = world().CreateObject("Bezier " + std::to_string(index));
  point.transform().SetPosition(position);
  point.transform().SetParent(&transform(), true);
  std::vector<Ref<Transform>> grown(BezierPoints);
  grown.emplace_back(&point.transform());
  BezierPoints = std::move(grown);
}

void LaneBezierHandler::RemoveBezierPoint(int PointID) {
  if (PointID < 0 || static_cast<std::size_t>(PointID) >= BezierPoints.size()) {
    Log::Error("{}: there is no control point {} to remove", gameObject().name, PointID);
    return;
  }
  const auto index = static_cast<std::size_t>(PointID);
  if (Transform* t = BezierPoints[index].Get()) world().DestroyImmediate(t->gameObject());
  std::vector<Ref<Transform>> shrunk;
  shrunk.reserve(BezierPoints.size() - 1);
  // Later points move down one index: removing 0 of two makes the old point 1 the first control
  // and the curve quadratic. Object names are not renumbered, so they do not identify an index.
  for (std::size_t i = 0; i < BezierPoints.size(); ++i) {
    if (i != index) shrunk.push_back(BezierPoints[i]);
  }
  BezierPoints = std::move(shrunk);
}

}  // namespace fw
