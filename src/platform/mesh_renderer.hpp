// MeshRenderer: draws a triangle mesh with its materials (one per sub-mesh slot).
#pragma once

#include <memory>

#include "platform/mesh.hpp"
#include "platform/renderer.hpp"

namespace fw {

class MeshRenderer;

// The mesh a MeshRenderer draws. Reads like a MeshPtr; assigning one tells the visibility pass
// that the drawn shape changed.
class RendererMesh {
 public:
  explicit RendererMesh(MeshRenderer& owner) : owner_(owner) {}
  RendererMesh(const RendererMesh&) = delete;
  RendererMesh& operator=(const RendererMesh&) = delete;
  ~RendererMesh() = default;
  RendererMesh& operator=(MeshPtr mesh);

  operator const MeshPtr&() const { return mesh_; }  // NOLINT(google-explicit-constructor)
  [[nodiscard]] const MeshPtr& ptr() const { return mesh_; }
  [[nodiscard]] const Mesh* get() const { return mesh_.get(); }
  const Mesh& operator*() const { return *mesh_; }
  const Mesh* operator->() const { return mesh_.get(); }
  explicit operator bool() const { return mesh_ != nullptr; }
  friend bool operator==(const RendererMesh& a, const MeshPtr& b) { return a.mesh_ == b; }

 private:
  MeshRenderer& owner_;
  MeshPtr mesh_;
};

class MeshRenderer final : public Renderer {
 public:
  // May be null: nothing to draw, bounds shrink to the object's position. Meshes are shared and do
  // not change once given out: to draw another shape, assign another mesh.
  RendererMesh mesh{*this};

  [[nodiscard]] Bounds localBounds() const override;

 private:
  friend class RendererMesh;
  // The bounds of the mesh last asked about, kept because the visibility pass asks every frame.
  mutable std::weak_ptr<const Mesh> boundsOwner_;
  mutable const Mesh* boundsMesh_ = nullptr;
  mutable Bounds bounds_;
};

}  // namespace fw
