// Camera: a perspective view of the world. The enabled cameras decide which renderers are visible.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/component.hpp"
#include "platform/math.hpp"
#include "platform/mesh.hpp"

namespace fw {

class World;

// Looks along its object's +z axis (left-handed, y up). Only position and rotation of the object
// count; its scale does not.
class Camera final : public Behaviour {
 public:
  float fieldOfView = 60.0f;        // [Units: degrees] [Limit: 0..180) vertical
  float nearClipPlane = 0.3f;       // [Units: m] [Limit: > 0]
  float farClipPlane = 1000.0f;     // [Units: m] [Limit: > nearClipPlane]
  float aspect = 16.0f / 9.0f;      // width / height of the view; the window keeps it current
  std::uint32_t cullingMask = ~0U;  // layers this camera shows
  // [Units: m] Per layer: objects of the layer further than this are not shown. 0 means the far
  // clip plane. Distances beyond the far plane change nothing.
  std::array<float, 32> layerCullDistances{};
  // Measure the layer distances from the camera's position instead of along its view axis.
  bool layerCullSpherical = false;
  float depth = 0.0f;  // drawing order: higher draws later, over lower

  // The first enabled camera on an active object tagged "MainCamera", or nullptr.
  static Camera* main(World& world);
  // Enabled cameras on active objects, in the order they became enabled.
  static std::vector<Camera*> allCameras(World& world);

  // Whether a world-space box is inside this camera's view for an object on `layer`, counting the
  // layer's cull distance and the culling mask. Ignores whether the camera is enabled.
  [[nodiscard]] bool CanSee(const Bounds& worldBounds, int layer) const;
  // Far distance in effect for a layer.
  [[nodiscard]] float CullDistance(int layer) const;
  // World to camera space (camera at the origin looking along +z).
  [[nodiscard]] Matrix4x4 worldToCameraMatrix() const;
  // Camera space (+z forward) to OpenGL clip space (depth -1..1), using `aspect`.
  [[nodiscard]] Matrix4x4 projectionMatrix() const;
  // World point to the view: x, y in 0..1 from the bottom-left, z the distance along the view axis.
  [[nodiscard]] Vector3 WorldToViewportPoint(const Vector3& world) const;

  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace fw
