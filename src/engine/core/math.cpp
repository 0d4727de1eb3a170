// Rotation conversions of the engine's conventions (Euler z-x-y, left-handed look rotations).
#include "platform/math.hpp"

namespace fw {

namespace {
float Wrap360(float degrees) {
  float d = std::fmod(degrees, 360.0f);
  if (d < 0.0f) d += 360.0f;
  // fmod can return 360 after the correction for tiny negatives
  return d >= 360.0f ? 0.0f : d;
}
}  // namespace

Vector3 EulerAngles(const Quaternion& q) {
  const Quaternion n = glm::normalize(q);
  const Vector3 f = n * kForward;
  const Vector3 r = n * kRight;
  const Vector3 u = n * kUp;
  const float sx = Clamp(-f.y, -1.0f, 1.0f);
  const float x = std::asin(sx);
  float y = 0.0f;
  float z = 0.0f;
  if (std::fabs(sx) < 0.9999f) {
    y = std::atan2(f.x, f.z);
    z = std::atan2(r.y, u.y);
  } else {
    // Looking straight up or down: the roll folds into the yaw.
    y = std::atan2(-r.z, r.x);
  }
  return {Wrap360(x * kRad2Deg), Wrap360(y * kRad2Deg), Wrap360(z * kRad2Deg)};
}

Quaternion LookRotation(const Vector3& forward, const Vector3& up) {
  const Vector3 f = Normalized(forward);
  if (f == kZero) return kIdentity;
  Vector3 r = Cross(up, f);
  if (SqrMagnitude(r) < 1e-12f) {
    // Forward parallel to up: no roll is defined, take the shortest turn from +z.
    return FromToRotation(kForward, f);
  }
  r = glm::normalize(r);
  const Vector3 u = Cross(f, r);
  const glm::mat3 m(r, u, f);  // columns: x, y, z axes
  return glm::normalize(glm::quat_cast(m));
}

Quaternion FromToRotation(const Vector3& from, const Vector3& to) {
  const Vector3 a = Normalized(from);
  const Vector3 b = Normalized(to);
  if (a == kZero || b == kZero) return kIdentity;
  const float d = Dot(a, b);
  if (d >= 1.0f - 1e-7f) return kIdentity;
  if (d <= -1.0f + 1e-7f) {
    // Opposite: half a turn about any axis perpendicular to `from`.
    Vector3 axis = Cross(kRight, a);
    if (SqrMagnitude(axis) < 1e-6f) axis = Cross(kUp, a);
    return glm::angleAxis(kPi, glm::normalize(axis));
  }
  return glm::normalize(glm::rotation(a, b));
}

}  // namespace fw
