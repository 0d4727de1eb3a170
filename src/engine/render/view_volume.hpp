// ViewVolume: a camera's view as planes in world space, built once per pass and tested per box.
#pragma once

#include <array>
#include <cstdint>

#include "platform/math.hpp"
#include "platform/mesh.hpp"

namespace fw {

class Camera;

class ViewVolume {
 public:
  explicit ViewVolume(const Camera& camera);
  // A box is outside when it lies wholly behind one of the planes (the same answer as testing its
  // eight corners), or beyond the layer's distance.
  [[nodiscard]] bool Contains(const Bounds& box, int layer) const;
  // False only when no part of the box can be in view on any layer: a coarse test for regions.
  [[nodiscard]] bool MayContain(const Bounds& box) const;

 private:
  struct Plane {
    Vector3 normal;  // inward
    float offset;
    [[nodiscard]] float Farthest(const Bounds& b) const {
      return Dot(normal, b.center) + Dot(glm::abs(normal), b.extents) + offset;
    }
  };
  Vector3 position_;
  Vector3 forward_;
  std::array<Plane, 5> planes_;  // near and the four sides; the far plane depends on the layer
  std::array<float, 32> layerFar_;
  float farClip_;
  float farthest_;  // the largest distance any layer shows
  std::uint32_t mask_;
  bool spherical_;
};

}  // namespace fw
