// Engine mathematics on GLM: left-handed frame (x right, y up, z forward), angles in degrees.
// [Units: positions and lengths in m wherever the caller means the world; angles in degrees unless a
// name says radians; rotations are unit quaternions (the functions here keep them so)]
#pragma once

#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

namespace fw {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Quaternion = glm::quat;
using Matrix4x4 = glm::mat4;

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDeg2Rad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;
inline constexpr float kEpsilon = 1.17549435e-38f;  // smallest normal float, as the engine's epsilon

inline constexpr Vector3 kZero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3 kOne{1.0f, 1.0f, 1.0f};
inline constexpr Vector3 kRight{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 kLeft{-1.0f, 0.0f, 0.0f};
inline constexpr Vector3 kUp{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 kDown{0.0f, -1.0f, 0.0f};
inline constexpr Vector3 kForward{0.0f, 0.0f, 1.0f};
inline constexpr Vector3 kBack{0.0f, 0.0f, -1.0f};
inline const Quaternion kIdentity{1.0f, 0.0f, 0.0f, 0.0f};

// ---- Scalars ----

// [Limit: lo <= hi]
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
// Blend factor t is clamped to 0..1.
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
inline float InverseLerp(float a, float b, float v) { return a == b ? 0.0f : Clamp01((v - a) / (b - a)); }
// Wraps t into [0, length). [Limit: length > 0]
inline float Repeat(float t, float length) {
  return Clamp(t - std::floor(t / length) * length, 0.0f, length);
}
// Goes 0 -> length -> 0 as t grows. [Limit: length > 0]
inline float PingPong(float t, float length) {
  t = Repeat(t, length * 2.0f);
  return length - std::fabs(t - length);
}
inline float Sign(float v) { return v >= 0.0f ? 1.0f : -1.0f; }
// Nearest integer; exact halves go to the even neighbour (2.5 -> 2, 3.5 -> 4).
inline int RoundToInt(float v) { return static_cast<int>(std::nearbyint(v)); }
inline int FloorToInt(float v) { return static_cast<int>(std::floor(v)); }
inline int CeilToInt(float v) { return static_cast<int>(std::ceil(v)); }
// Float comparison with a relative tolerance of 1e-6 and an absolute floor of 8 x epsilon.
inline bool Approximately(float a, float b) {
  return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), kEpsilon * 8.0f);
}
// Moves towards target by at most maxDelta; never overshoots. [Limit: maxDelta >= 0; a negative one
// moves away]
inline float MoveTowards(float current, float target, float maxDelta) {
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + Sign(target - current) * maxDelta;
}
// Shortest signed difference between two angles, in (-180, 180].
inline float DeltaAngle(float current, float target) {
  float d = Repeat(target - current, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  return d;
}
// [Units: degrees] [Limit: maxDelta >= 0]
inline float MoveTowardsAngle(float current, float target, float maxDelta) {
  const float delta = DeltaAngle(current, target);
  if (-maxDelta < delta && delta < maxDelta) return target;
  return MoveTowards(current, current + delta, maxDelta);
}
// Blends angles the shorter way round; t clamped to 0..1.
inline float LerpAngle(float a, float b, float t) { return a + DeltaAngle(a, b) * Clamp01(t); }

// ---- Vectors ----

inline float Dot(const Vector3& a, const Vector3& b) { return glm::dot(a, b); }
inline Vector3 Cross(const Vector3& a, const Vector3& b) { return glm::cross(a, b); }
inline float SqrMagnitude(const Vector3& v) { return glm::dot(v, v); }
inline float Magnitude(const Vector3& v) { return std::sqrt(SqrMagnitude(v)); }
inline float Distance(const Vector3& a, const Vector3& b) { return Magnitude(a - b); }
// Unit vector, or zero for vectors shorter than 1e-5.
inline Vector3 Normalized(const Vector3& v) {
  const float m = Magnitude(v);
  return m > 1e-5f ? v / m : kZero;
}
// True when the squared difference is below 1e-10.
inline bool ApproxEqual(const Vector3& a, const Vector3& b) { return SqrMagnitude(a - b) < 1e-10f; }
inline Vector3 Lerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * Clamp01(t); }
inline Vector3 LerpUnclamped(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }
// Moves by at most maxDelta along the line to target; never overshoots. [Limit: maxDelta >= 0; a
// negative one moves away]
inline Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDelta) {
  const Vector3 d = target - current;
  const float sq = SqrMagnitude(d);
  if (sq == 0.0f || (maxDelta >= 0.0f && sq <= maxDelta * maxDelta)) return target;
  return current + d / std::sqrt(sq) * maxDelta;
}
// [Limit: maxLength >= 0]
inline Vector3 ClampMagnitude(const Vector3& v, float maxLength) {
  const float sq = SqrMagnitude(v);
  return sq > maxLength * maxLength ? v / std::sqrt(sq) * maxLength : v;
}
inline Vector3 Project(const Vector3& v, const Vector3& onNormal) {
  const float sq = SqrMagnitude(onNormal);
  return sq < kEpsilon ? kZero : onNormal * (Dot(v, onNormal) / sq);
}
inline Vector3 ProjectOnPlane(const Vector3& v, const Vector3& planeNormal) {
  return v - Project(v, planeNormal);
}
// Unsigned angle between two vectors in degrees, 0..180.
inline float Angle(const Vector3& from, const Vector3& to) {
  const float denom = std::sqrt(SqrMagnitude(from) * SqrMagnitude(to));
  if (denom < 1e-15f) return 0.0f;
  return std::acos(Clamp(Dot(from, to) / denom, -1.0f, 1.0f)) * kRad2Deg;
}
// Angle from `from` to `to` about `axis`, positive when clockwise seen along the axis (left-handed).
// [Units: degrees, -180..180]
inline float SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis) {
  const float a = Angle(from, to);
  return Dot(axis, Cross(from, to)) < 0.0f ? -a : a;
}
inline Vector3 Scale(const Vector3& a, const Vector3& b) { return a * b; }

// ---- Rotations ----

// Rotation of `degrees` about `axis` (positive turns z towards x about y, the engine's yaw).
inline Quaternion AngleAxis(float degrees, const Vector3& axis) {
  const Vector3 n = Normalized(axis);
  if (n == kZero) return kIdentity;
  return glm::angleAxis(degrees * kDeg2Rad, n);
}
// Euler angles in degrees applied z, then x, then y.
inline Quaternion Euler(float x, float y, float z) {
  return AngleAxis(y, kUp) * AngleAxis(x, kRight) * AngleAxis(z, kForward);
}
inline Quaternion Euler(const Vector3& e) { return Euler(e.x, e.y, e.z); }
// Euler angles (z-x-y order) of a rotation, each in [0, 360).
Vector3 EulerAngles(const Quaternion& q);
// Rotation whose z axis is `forward` and whose y axis lies in the plane of `forward` and `up`.
// A zero forward gives the identity.
Quaternion LookRotation(const Vector3& forward, const Vector3& up = kUp);
// Shortest rotation taking direction `from` to direction `to`.
Quaternion FromToRotation(const Vector3& from, const Vector3& to);
inline Quaternion Inverse(const Quaternion& q) { return glm::inverse(q); }
inline float Dot(const Quaternion& a, const Quaternion& b) { return glm::dot(a, b); }
// Angle in degrees between two rotations.
inline float Angle(const Quaternion& a, const Quaternion& b) {
  const float d = std::min(std::fabs(Dot(a, b)), 1.0f);
  return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * kRad2Deg;
}
// Spherical blend, t clamped to 0..1, taking the shorter way.
inline Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t) {
  return glm::normalize(glm::slerp(a, Dot(a, b) < 0.0f ? -b : b, Clamp01(t)));
}
inline Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t) {
  return glm::normalize(glm::lerp(a, Dot(a, b) < 0.0f ? -b : b, Clamp01(t)));
}
// Turns by at most maxDegrees; never overshoots. [Units: degrees] [Limit: maxDegrees >= 0]
inline Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees) {
  const float angle = Angle(from, to);
  if (angle == 0.0f) return to;
  return Slerp(from, to, std::min(1.0f, maxDegrees / angle));
}
inline bool ApproxEqual(const Quaternion& a, const Quaternion& b) {
  return std::fabs(Dot(a, b)) > 1.0f - 1e-6f;
}

}  // namespace fw
