// Renderer: world bounds and registration with the visibility pass.
#include "platform/renderer.hpp"

#include "engine/render/visibility_system.hpp"
#include "platform/game_object.hpp"
#include "platform/world.hpp"

namespace fw {

Bounds Renderer::bounds() const {
  const Bounds local = localBounds();
  const Matrix4x4& m = transform().localToWorldMatrix();
  const Vector3 center = Vector3(m * Vector4(local.center, 1.0f));
  // The box of a transformed box: each world half-extent sums the absolute matrix columns.
  Vector3 extents{0.0f};
  for (int axis = 0; axis < 3; ++axis) {
    const Vector3 column = Vector3(m[axis]) * local.extents[axis];
    extents += glm::abs(column);
  }
  return {center, extents};
}

void Renderer::Awake() { world().GetSystem<VisibilitySystem>().AddRenderer(*this); }

void Renderer::BoundsChanged() {
  if (auto* system = world().FindSystem<VisibilitySystem>()) system->BoundsChanged(*this);
}

void Renderer::OnDestroy() {
  if (auto* system = world().FindSystem<VisibilitySystem>()) system->RemoveRenderer(*this);
}

}  // namespace fw
