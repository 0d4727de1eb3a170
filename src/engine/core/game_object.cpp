// GameObject: components, layers, activation and hierarchy visits.
#include "platform/game_object.hpp"

#include "platform/world.hpp"

namespace fw {

// Attaches components and passes layer and activation changes through the object tree. Attach sets
// the owner and registers the component with the world before Awake, so Awake can already use
// both; on an inactive object it leaves Awake out. The recursive methods handle an object before
// its children.
void GameObject::Attach(std::unique_ptr<Component> component) {
  Component& c = *component;
  c.owner_ = this;
  components_.push_back(std::move(component));
  world().RegisterComponent(c);
  if (activeInHierarchy_) {
    c.awoken_ = true;
    c.Awake();
    world().NotifyEnabledChange(c);
  }
}

void GameObject::SetLayer(int layer) {
  // Out-of-range layers go to the nearest end: 40 becomes 31 and -1 becomes 0.
  const int clamped = Clamp(layer, 0, 31);
  if (clamped == layer_) return;
  layer_ = clamped;
  if (transform_ != nullptr) transform_->NotifyWatcher();
}

void GameObject::SetLayerRecursively(int layer) {
  SetLayer(layer);
  for (Transform* child : transform_->children()) child->gameObject().SetLayerRecursively(layer);
}

void GameObject::SetActive(bool value) {
  if (activeSelf_ == value) return;
  activeSelf_ = value;
  const Transform* parent = transform_->parent();
  // An object is active only if its parent is too; a root has no parent to hold it back.
  world().UpdateActivation(*this, parent == nullptr || parent->gameObject().activeInHierarchy_);
}

bool GameObject::VisitHierarchy(bool includeInactive,
                                const std::function<bool(const GameObject&)>& visit) const {
  // Skips the whole subtree but returns true, so siblings are still visited; false from `visit`
  // ends the entire walk.
  if (!includeInactive && !activeInHierarchy_) return true;
  if (!visit(*this)) return false;
  for (const Transform* child : transform_->children()) {
    if (!child->gameObject().VisitHierarchy(includeInactive, visit)) return false;
  }
  return true;
}

}  // namespace fw
