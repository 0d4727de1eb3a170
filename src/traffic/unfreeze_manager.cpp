// UnfreezeManager: the singleton slot, the list of props and hiding or showing all of them.
#include "traffic/unfreeze_manager.hpp"

#include "platform/game_object.hpp"

namespace fw {

void UnfreezeManager::Awake() {
  if (Instance == nullptr) Instance = this;
}

void UnfreezeManager::OnDestroy() {
  if (Instance == this) Instance = nullptr;
}

void UnfreezeManager::PopulateList() {
  UnfreezeRigidbodies.clear();
  for (UnfreezeOnCollision* prop : gameObject().GetComponentsInChildren<UnfreezeOnCollision>()) {
    UnfreezeRigidbodies.emplace_back(prop);
  }
}

void UnfreezeManager::HideAllPhysicalObjects() {
  for (const Ref<UnfreezeOnCollision>& entry : UnfreezeRigidbodies) {
    if (UnfreezeOnCollision* prop = entry.Get()) prop->Hide();
  }
}

void UnfreezeManager::ShowAllPhysicalObjects() {
  for (const Ref<UnfreezeOnCollision>& entry : UnfreezeRigidbodies) {
    if (UnfreezeOnCollision* prop = entry.Get()) prop->Show();
  }
}

}  // namespace fw
