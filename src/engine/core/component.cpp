// Component services: transform access, clocks, routines and timers of the owning world.
#include "platform/component.hpp"

#include "engine/core/routine_scheduler.hpp"
#include "engine/core/timer_queue.hpp"
#include "engine/core/world_clocks.hpp"
#include "platform/game_object.hpp"
#include "platform/world.hpp"

namespace fw {

// Gives a component short paths to its object's transform and to the services of its world.
// Routines and timers are kept by the world's scheduler and timer queue, with the component passed
// along as their owner, so the StopAll and Cancel calls affect only its own entries. The calls go
// through the owner or the world without a check, so the component must be attached first.
Transform& Component::transform() const { return owner_->transform(); }
bool Component::CompareTag(std::string_view tag) const { return owner_->CompareTag(tag); }

const TimeState& Component::Time() const { return world().time; }
RandomSource& Component::Random() const { return world().random; }
const InputState& Component::Input() const { return world().input; }
Application& Component::App() const { return world().application; }

bool Component::isActiveAndEnabled() const {
  // The null test covers a component not yet attached. The object's flag is the one for the whole
  // hierarchy, so an inactive parent also makes this false.
  return owner_ != nullptr && owner_->activeInHierarchy_ && enabled_ && !destroying_;
}

void Component::SetEnabledFlag(bool value) {
  // Setting the same value again sends no notification.
  if (enabled_ == value) return;
  enabled_ = value;
  world().NotifyEnabledChange(*this);
}

RoutineHandle Component::StartRoutine(Routine routine) {
  // The routine runs up to its first wait before this returns.
  return world().routines().Start(*this, std::move(routine));
}

void Component::StopRoutine(RoutineHandle handle) { world().routines().Stop(handle); }

void Component::StopAllRoutines() {
  // The count spares components without routines a scan of the scheduler's whole list.
  if (routineCount_ > 0) world().routines().StopAllOf(*this);
}

void Component::Invoke(std::string name, float delaySeconds, std::function<void()> fn) {
  World& w = world();
  // Timers take an absolute time on the scaled clock: a 1.5 s delay asked for at 12.0 is due at
  // 13.5. The period of 0 marks a call that does not repeat.
  w.timers().Add(*this, std::move(name), WorldClocks::Scaled(w) + delaySeconds, 0.0, std::move(fn));
}

void Component::InvokeRepeating(std::string name, float firstSeconds, float periodSeconds,
                                std::function<void()> fn) {
  World& w = world();
  w.timers().Add(*this, std::move(name), WorldClocks::Scaled(w) + firstSeconds, periodSeconds, std::move(fn));
}

void Component::CancelInvoke(std::string_view name) { world().timers().Cancel(*this, name); }
void Component::CancelInvoke() { world().timers().CancelAll(*this); }
bool Component::IsInvoking(std::string_view name) const { return world().timers().IsInvoking(*this, name); }
bool Component::IsInvoking() const { return world().timers().IsInvoking(*this); }

}  // namespace fw
