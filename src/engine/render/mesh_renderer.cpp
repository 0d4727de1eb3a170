// MeshRenderer: the mesh's local bounds, worked out once per mesh it is given.
#include "platform/mesh_renderer.hpp"

namespace fw {

Bounds MeshRenderer::localBounds() const {
  if (!mesh) return {};
  // The same object under the same owner: the weak reference keeps the owner's address from being
  // reused by another mesh meanwhile.
  const bool same =
      mesh.get() == boundsMesh_ && !mesh.owner_before(boundsOwner_) && !boundsOwner_.owner_before(mesh);
  if (!same) {
    bounds_ = mesh->bounds();
    boundsOwner_ = mesh;
    boundsMesh_ = mesh.get();
  }
  return bounds_;
}

}  // namespace fw
