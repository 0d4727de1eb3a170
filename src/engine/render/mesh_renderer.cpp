// MeshRenderer: the mesh's local bounds, worked out once per mesh it is given.
#include "platform/mesh_renderer.hpp"

namespace fw {

RendererMesh& RendererMesh::operator=(MeshPtr mesh) {
  if (mesh == mesh_) return *this;
  mesh_ = std::move(mesh);
  owner_.BoundsChanged();
  return *this;
}

Bounds MeshRenderer::localBounds() const {
  const MeshPtr& m = mesh.ptr();
  if (!m) return {};
  // The same object under the same owner: the weak reference keeps the owner's address from being
  // reused by another mesh meanwhile.
  const bool same = m.get() == boundsMesh_ && !m.owner_before(boundsOwner_) && !boundsOwner_.owner_before(m);
  if (!same) {
    bounds_ = m->bounds();
    boundsOwner_ = m;
    boundsMesh_ = m.get();
  }
  return bounds_;
}

}  // namespace fw
