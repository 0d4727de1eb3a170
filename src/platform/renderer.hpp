// Renderer: something drawn in the world, with its materials, its world bounds and its visibility.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/component.hpp"
#include "platform/material.hpp"
#include "platform/mesh.hpp"

namespace fw {

// Visibility: once per frame, after LateUpdate, a renderer that is enabled, on an active object and
// inside the view of any enabled camera (within its layer's cull distance) is visible. On the frame
// it becomes visible the active, enabled components of its object get OnBecameVisible; on the frame
// it stops being visible, OnBecameInvisible. Disabling the renderer counts as leaving every view;
// an object deactivated while visible leaves silently and starts invisible again.
class Renderer : public Behaviour {
 public:
  // Material per slot, in slot order; a slot may be null.
  std::vector<MaterialPtr> materials;

  // Slot 0, or null without slots.
  [[nodiscard]] MaterialPtr material() const { return materials.empty() ? nullptr : materials.front(); }
  // Sets slot 0, adding it when there are no slots.
  void SetMaterial(MaterialPtr value) {
    if (materials.empty()) {
      materials.push_back(std::move(value));
    } else {
      materials.front() = std::move(value);
    }
  }

  // [Units: m] Box around what is drawn, in the object's own space.
  [[nodiscard]] virtual Bounds localBounds() const { return {}; }
  // [Units: m] Axis-aligned box around the drawn shape in world space (the local box after the
  // object's position, rotation and scale).
  [[nodiscard]] Bounds bounds() const;
  // Result of the last visibility pass.
  [[nodiscard]] bool isVisible() const { return visible_; }

  void Awake() final;
  void OnDestroy() final;

 protected:
  // What is drawn changed size: the visibility pass reads the bounds again. Moves need no call.
  void BoundsChanged();

 private:
  friend class VisibilitySystem;
  bool visible_ = false;
  bool registered_ = false;
  std::uint32_t visibilityEntry_ = 0;   // index of its entry in the visibility index
  std::uint32_t visibleListIndex_ = 0;  // place in the visibility pass's list of visible renderers
  std::uint64_t visibilityOrder_ = 0;   // registration order: events go out in this order
};

}  // namespace fw
