// MeshRenderer: draws a triangle mesh with its materials (one per sub-mesh slot).
#pragma once

#include <memory>

#include "platform/mesh.hpp"
#include "platform/renderer.hpp"

namespace fw {

class MeshRenderer final : public Renderer {
 public:
  // May be null: nothing to draw, bounds shrink to the object's position. Meshes are shared and do
  // not change once given out: to draw another shape, assign another mesh.
  MeshPtr mesh;

  [[nodiscard]] Bounds localBounds() const override;

 private:
  // The bounds of the mesh last asked about, kept because the visibility pass asks every frame.
  mutable std::weak_ptr<const Mesh> boundsOwner_;
  mutable const Mesh* boundsMesh_ = nullptr;
  mutable Bounds bounds_;
};

}  // namespace fw
