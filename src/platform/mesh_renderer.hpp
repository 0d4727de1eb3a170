// MeshRenderer: draws a triangle mesh with its materials (one per sub-mesh slot).
#pragma once

#include "platform/mesh.hpp"
#include "platform/renderer.hpp"

namespace fw {

class MeshRenderer final : public Renderer {
 public:
  MeshPtr mesh;  // may be null: nothing to draw, bounds shrink to the object's position

  [[nodiscard]] Bounds localBounds() const override { return mesh ? mesh->bounds() : Bounds{}; }
};

}  // namespace fw
