// World-space view planes of a camera.
#include "engine/render/view_volume.hpp"

#include <algorithm>

#include "platform/camera.hpp"
#include "platform/game_object.hpp"

namespace fw {

// Fixes the camera's state at construction as five world-space planes and a distance per layer, so
// a camera that moves later needs a new ViewVolume. Both tests reject by plane first, then by
// depth along the view direction.
ViewVolume::ViewVolume(const Camera& camera)
    : position_(camera.transform().position()),
      forward_(camera.transform().rotation() * kForward),
      farClip_(camera.farClipPlane),
      farthest_(0.0f),
      mask_(camera.cullingMask),
      spherical_(camera.layerCullSpherical) {
  const Quaternion r = camera.transform().rotation();
  // The clamp keeps the tangent finite. The side normals are not unit length, which is enough
  // because only the sign is read: at 90 degrees and aspect 1, th and tw are 1, and the point (2,
  // 0, 1) gives -2 + 1 = -1, outside.
  const float th = std::tan(Clamp(camera.fieldOfView, 0.0f, 179.0f) * 0.5f * kDeg2Rad);
  const float tw = th * camera.aspect;
  // Camera-space inward planes n.q + d >= 0, turned into world space: n' = R n, d' = d - n'.p.
  const auto world = [&](const Vector3& n, float d) {
    const Vector3 nw = r * n;
    return Plane{nw, d - Dot(nw, position_)};
  };
  planes_ = {world({0.0f, 0.0f, 1.0f}, -camera.nearClipPlane), world({1.0f, 0.0f, tw}, 0.0f),
             world({-1.0f, 0.0f, tw}, 0.0f), world({0.0f, 1.0f, th}, 0.0f), world({0.0f, -1.0f, th}, 0.0f)};
  for (int layer = 0; layer < 32; ++layer) {
    const float far = camera.CullDistance(layer);
    layerFar_[static_cast<std::size_t>(layer)] = far;
    if ((mask_ & (1U << static_cast<unsigned>(layer))) != 0) farthest_ = std::max(farthest_, far);
  }
  // Contains cuts spherical layers along the view axis at the far clip, so the coarse limit must
  // reach as far.
  if (spherical_) farthest_ = farClip_;
}

bool ViewVolume::MayContain(const Bounds& box) const {
  if (mask_ == 0) return false;
  for (const Plane& p : planes_) {
    if (p.Farthest(box) < 0.0f) return false;
  }
  // Depth of the nearest corner: a centre 100 ahead with a half-size of 5 along the view gives 95.
  const float nearestAhead = Dot(forward_, box.center - position_) - Dot(glm::abs(forward_), box.extents);
  return nearestAhead <= farthest_;
}

bool ViewVolume::Contains(const Bounds& box, int layer) const {
  if (layer < 0 || layer > 31 || (mask_ & (1U << static_cast<unsigned>(layer))) == 0) return false;
  for (const Plane& p : planes_) {
    if (p.Farthest(box) < 0.0f) return false;
  }
  const float layerDistance = layerFar_[static_cast<std::size_t>(layer)];
  const float far = spherical_ ? farClip_ : layerDistance;
  const float nearestAhead = Dot(forward_, box.center - position_) - Dot(glm::abs(forward_), box.extents);
  if (nearestAhead > far) return false;
  if (spherical_ && layerDistance < farClip_) {
    // Clamping the camera position into the box gives the box's nearest point; from inside, the
    // distance is 0.
    const Vector3 nearest = glm::clamp(position_, box.min(), box.max());
    if (Distance(nearest, position_) > layerDistance) return false;
  }
  return true;
}

}  // namespace fw
