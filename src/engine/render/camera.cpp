// Camera: view tests, matrices and the list of enabled cameras.
#include "platform/camera.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/view_volume.hpp"
#include "engine/render/visibility_system.hpp"
#include "platform/game_object.hpp"
#include "platform/world.hpp"

namespace fw {

namespace {

// Converts world positions to camera space and viewport coordinates, builds the view and
// projection matrices, and finds cameras. Camera space is left-handed with z pointing forward, in
// the matrices and in ViewFrame alike. Enabled cameras sit in the VisibilitySystem's list; the
// static lookups read that list and give an empty answer when the system does not exist.
struct ViewFrame {
  Vector3 position;
  Quaternion inverseRotation;
  [[nodiscard]] Vector3 ToCamera(const Vector3& world) const { return inverseRotation * (world - position); }
};

ViewFrame FrameOf(const Camera& camera) {
  const Transform& t = camera.transform();
  return {t.position(), Inverse(t.rotation())};
}

// Stopping at 179 keeps the half angle below 90 degrees, where the tangent has no finite value. A
// 90 degree view gives 1.
float HalfTan(float degrees) { return std::tan(Clamp(degrees, 0.0f, 179.0f) * 0.5f * kDeg2Rad); }

}  // namespace

Camera* Camera::main(World& world) {
  const auto* system = world.FindSystem<VisibilitySystem>();
  if (system == nullptr) return nullptr;
  // With several tagged cameras, the first in list order wins.
  for (Camera* c : system->cameras()) {
    if (c->CompareTag("MainCamera")) return c;
  }
  return nullptr;
}

std::vector<Camera*> Camera::allCameras(World& world) {
  const auto* system = world.FindSystem<VisibilitySystem>();
  return system == nullptr ? std::vector<Camera*>{} : system->cameras();
}

float Camera::CullDistance(int layer) const {
  if (layer < 0 || layer > 31) return farClipPlane;
  const float d = layerCullDistances[static_cast<std::size_t>(layer)];
  // A layer can only shorten the view: with a far plane of 1000, a distance of 200 gives 200,
  // while 0 or 1500 gives 1000.
  return d > 0.0f && d < farClipPlane ? d : farClipPlane;
}

bool Camera::CanSee(const Bounds& worldBounds, int layer) const {
  return ViewVolume(*this).Contains(worldBounds, layer);
}

Matrix4x4 Camera::worldToCameraMatrix() const {
  const Transform& t = transform();
  // Scale is left out on purpose of the product, so a scaled camera object does not stretch the
  // view.
  return glm::inverse(glm::translate(Matrix4x4(1.0f), t.position()) * glm::mat4_cast(t.rotation()));
}

Matrix4x4 Camera::projectionMatrix() const {
  // The NO variant maps depth to -1..1, as OpenGL clip space expects. The lower clamp avoids
  // dividing by the tangent of zero.
  return glm::perspectiveLH_NO(Clamp(fieldOfView, 1e-3f, 179.0f) * kDeg2Rad, aspect, nearClipPlane,
                               farClipPlane);
}

Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
  const Vector3 c = FrameOf(*this).ToCamera(world);
  const float th = HalfTan(fieldOfView);
  const float tw = th * aspect;
  // A point in the camera's own plane would divide by zero, so it reports the centre. Behind the
  // camera z is negative and x and y come out mirrored, so callers must check z. Example: 90
  // degrees, aspect 2 and camera-space (5, 0, 10) give x = (5 / 20 + 1) / 2 = 0.625 and y = 0.5.
  if (std::fabs(c.z) < 1e-6f) return {0.5f, 0.5f, c.z};
  return {(c.x / (c.z * tw) + 1.0f) * 0.5f, (c.y / (c.z * th) + 1.0f) * 0.5f, c.z};
}

void Camera::OnEnable() { world().GetSystem<VisibilitySystem>().AddCamera(*this); }

void Camera::OnDisable() {
  if (auto* system = world().FindSystem<VisibilitySystem>()) system->RemoveCamera(*this);
}

}  // namespace fw
