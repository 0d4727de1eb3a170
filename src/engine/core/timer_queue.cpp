// Timer firing in registration order; cancelled and finished timers are dropped after each pass.
#include "engine/core/timer_queue.hpp"

#include <algorithm>

namespace fw {

namespace {
constexpr int kMaxFiringsPerPass = 1000;  // a tiny period after a long frame must not hang the frame
}

void TimerQueue::Add(Component& owner, std::string name, double due, double periodSeconds,
                     std::function<void()> fn) {
  // Destruction calls CancelAll only for components with this flag, so the others skip the walk
  // over the list.
  owner.hadTimers_ = true;
  timers_.push_back(
      {Ref<Component>(owner), std::move(name), due, std::max(0.0, periodSeconds), std::move(fn), false});
}

// Marks every timer of that name and erases none: RunDue may be in the middle of the list, where
// an erase would shift the entries under its index.
void TimerQueue::Cancel(const Component& owner, std::string_view name) {
  const Ref<Component> key(const_cast<Component*>(&owner));
  for (Timer& t : timers_) {
    if (t.owner == key && t.name == name) {
      t.cancelled = true;
      dirty_ = true;
    }
  }
}

void TimerQueue::CancelAll(const Component& owner) {
  const Ref<Component> key(const_cast<Component*>(&owner));
  for (Timer& t : timers_) {
    if (t.owner == key) {
      t.cancelled = true;
      dirty_ = true;
    }
  }
}

bool TimerQueue::IsInvoking(const Component& owner, std::string_view name) const {
  const Ref<Component> key(const_cast<Component*>(&owner));
  return std::any_of(timers_.begin(), timers_.end(),
                     [&](const Timer& t) { return !t.cancelled && t.owner == key && t.name == name; });
}

bool TimerQueue::IsInvoking(const Component& owner) const {
  const Ref<Component> key(const_cast<Component*>(&owner));
  return std::any_of(timers_.begin(), timers_.end(),
                     [&](const Timer& t) { return !t.cancelled && t.owner == key; });
}

void TimerQueue::RunDue(double now) {
  ++running_;
  // Timers added by a callback lie past n and wait for the next pass.
  const std::size_t n = timers_.size();
  int firings = 0;
  for (std::size_t i = 0; i < n && firings < kMaxFiringsPerPass; ++i) {
    // Catches up period by period: due 1.0 with period 0.5 at now 2.2 fires for 1.0, 1.5 and 2.0
    // and leaves due at 2.5. The flag is read again each turn, so a callback that cancels its own
    // timer ends the catch-up.
    while (!timers_[i].cancelled && now >= timers_[i].due && firings < kMaxFiringsPerPass) {
      if (!timers_[i].owner) {
        timers_[i].cancelled = true;
        dirty_ = true;
        break;
      }
      const bool repeating = timers_[i].period > 0.0;
      if (repeating) {
        timers_[i].due += timers_[i].period;
      } else {
        // Marked before the call, so this entry no longer counts for IsInvoking inside its own
        // callback.
        timers_[i].cancelled = true;
        dirty_ = true;
      }
      // The callback may add timers and reallocate the list: call a copy.
      const std::function<void()> fn = timers_[i].fn;
      ++firings;
      fn();
      if (!repeating) break;
    }
  }
  --running_;
  // Only the outermost pass erases, since a nested one would shift the list under the outer index.
  if (dirty_ && running_ == 0) {
    dirty_ = false;
    std::erase_if(timers_, [](const Timer& t) { return t.cancelled; });
  }
}

}  // namespace fw
