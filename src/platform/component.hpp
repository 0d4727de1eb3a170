// Components: behaviour attached to game objects, with the engine hooks of the frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ref.hpp"
#include "platform/routine.hpp"

namespace fw {

class GameObject;
class Transform;
class Collider;
struct Collision;
struct TimeState;
class RandomSource;
class InputState;
class Application;

// Base of every component. Hooks are optional; the world calls them in the frame's order and only
// while the object is active in the hierarchy (and, for behaviours, enabled).
class Component : public Object {
 public:
  Component() = default;
  ~Component() override = default;

  [[nodiscard]] GameObject& gameObject() const { return *owner_; }
  [[nodiscard]] Transform& transform() const;
  // The owning object's tag comparison, as a shortcut.
  [[nodiscard]] bool CompareTag(std::string_view tag) const;

  // ---- Hooks ----
  // The defaults of the three per-frame hooks do nothing and tell the world that this component has
  // no such hook, so that its frames skip the component from then on. An override must not call
  // them.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() { hookless_ = static_cast<std::uint8_t>(hookless_ | (1U << kUpdateHook)); }
  virtual void FixedUpdate() { hookless_ = static_cast<std::uint8_t>(hookless_ | (1U << kFixedUpdateHook)); }
  virtual void LateUpdate() { hookless_ = static_cast<std::uint8_t>(hookless_ | (1U << kLateUpdateHook)); }
  virtual void OnCollisionEnter(const Collision& /*collision*/) {}
  virtual void OnTriggerEnter(Collider& /*other*/) {}
  virtual void OnBecameVisible() {}
  virtual void OnBecameInvisible() {}
  virtual void OnAnimatorIK(int /*layerIndex*/) {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  // ---- Engine services of this component's world ----
  [[nodiscard]] const TimeState& Time() const;
  [[nodiscard]] RandomSource& Random() const;
  [[nodiscard]] const InputState& Input() const;
  [[nodiscard]] Application& App() const;

  // ---- Routines: they stop when the object is deactivated or destroyed ----
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines();

  // ---- Named timers on game time; they stop when the component is destroyed ----
  void Invoke(std::string name, float delaySeconds, std::function<void()> fn);
  void InvokeRepeating(std::string name, float firstSeconds, float periodSeconds, std::function<void()> fn);
  void CancelInvoke(std::string_view name);
  void CancelInvoke();
  [[nodiscard]] bool IsInvoking(std::string_view name) const;
  [[nodiscard]] bool IsInvoking() const;

  // True when the world would run this component's Update now.
  [[nodiscard]] bool isActiveAndEnabled() const;

 protected:
  // Behaviours override; plain components are always enabled.
  [[nodiscard]] bool enabledFlag() const { return enabled_; }
  void SetEnabledFlag(bool value);

 private:
  friend class World;
  friend class GameObject;
  friend class RoutineScheduler;
  // Per-frame hooks the world keeps a list for.
  static constexpr unsigned kFixedUpdateHook = 0;
  static constexpr unsigned kUpdateHook = 1;
  static constexpr unsigned kLateUpdateHook = 2;
  static constexpr unsigned kFrameHooks = 3;
  static constexpr unsigned kStartHook = 3;  // a bit of hookless_ only: Start is not a frame list
  friend class TimerQueue;
  GameObject* owner_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledNotified_ = false;  // OnEnable has run without a matching OnDisable
  bool destroying_ = false;
  std::size_t listIndex_ = 0;
  int routineCount_ = 0;
  bool hadTimers_ = false;       // a named timer was ever started: destruction cancels its timers
  std::uint64_t order_ = 0;      // creation order: every hook runs its components in this order
  std::uint8_t hookless_ = 0;    // hooks known to be the do-nothing defaults (by type, or once run)
  std::uint8_t hookListed_ = 0;  // hooks whose world list holds it
  bool startQueued_ = false;     // waits in the world's list for its Start
  bool hooked_ = true;           // false for components that never take frame hooks (transforms)
};

// A component that can be switched on and off. A disabled behaviour gets no frame hooks.
class Behaviour : public Component {
 public:
  [[nodiscard]] bool enabled() const { return enabledFlag(); }
  // Runs OnEnable / OnDisable when the effective state changes.
  void SetEnabled(bool value) { SetEnabledFlag(value); }
};

}  // namespace fw
