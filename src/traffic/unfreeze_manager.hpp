// UnfreezeManager: the scene's one owner of the physical props, which hides and shows them together.
#pragma once

#include <vector>

#include "platform/component.hpp"
#include "platform/ref.hpp"
#include "traffic/unfreeze_on_collision.hpp"

namespace fw {

// Normally placed above the props in the hierarchy so that PopulateList finds them.
class UnfreezeManager : public Behaviour {
 public:
  // The manager of the loaded scene: set by the first manager created while the slot is empty,
  // cleared when that manager is destroyed.
  static inline UnfreezeManager* Instance = nullptr;

  // The props this manager controls, filled by PopulateList when the scene is built. Entries whose
  // prop has been destroyed are skipped.
  std::vector<Ref<UnfreezeOnCollision>> UnfreezeRigidbodies;

  // Every prop on an active object at or below this manager's object, in hierarchy order.
  void PopulateList();
  void HideAllPhysicalObjects();
  void ShowAllPhysicalObjects();

  void Awake() override;
  void OnDestroy() override;
};

}  // namespace fw
