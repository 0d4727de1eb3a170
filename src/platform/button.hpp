// Button: a widget that runs the functions bound to its onClick when clicked or tapped, and that
// knows while a pointer holds it (on-screen pedals and steering).
#pragma once

#include <functional>
#include <type_traits>
#include <vector>

#include "platform/component.hpp"
#include "platform/ref.hpp"

namespace fw {

class UISystem;

// Functions bound in code, run in the order they were added.
class UIEvent {
 public:
  void AddListener(std::function<void()> fn) {
    if (fn) listeners_.push_back(std::move(fn));
  }
  // Binds a component operation; it is skipped once the component has been destroyed.
  template <class T>
  requires std::is_base_of_v<Object, T>
  void AddListener(T& target, void (T::*method)()) {
    Ref<T> ref(target);
    listeners_.push_back([ref, method] {
      if (T* t = ref.Get()) (t->*method)();
    });
  }
  void RemoveAllListeners() { listeners_.clear(); }
  [[nodiscard]] int listenerCount() const { return static_cast<int>(listeners_.size()); }
  // Runs every listener bound when the call began (listeners may rebind during it).
  void Invoke() const {
    const std::vector<std::function<void()>> now = listeners_;
    for (const auto& fn : now) fn();
  }

 private:
  std::vector<std::function<void()>> listeners_;
};

// Pointer hits reach a button through a graphic (an Image, say) on its object or below it: a press
// and a release over the same button click it. Text or images drawn over it block it.
class Button final : public Behaviour {
 public:
  bool interactable = true;
  UIEvent onClick;

  // Active in the hierarchy, enabled and interactable.
  [[nodiscard]] bool IsInteractable() const { return interactable && isActiveAndEnabled(); }
  // Scripted click: runs onClick if the button is interactable; returns whether it ran.
  bool Click() {
    if (!IsInteractable()) return false;
    onClick.Invoke();
    return true;
  }
  // True while a held pointer is over it and it is interactable: pressed on it, or slid onto it
  // (a thumb sliding from one pedal to the other holds the new one). Updated at the start of every
  // frame, at any time scale.
  [[nodiscard]] bool isHeld() const { return held_ && IsInteractable(); }

 private:
  friend class UISystem;
  bool held_ = false;
};

}  // namespace fw
