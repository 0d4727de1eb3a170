// Named one-shot and repeating timers of components, on scaled game time.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.hpp"

namespace fw {

class TimerQueue {
 public:
  // periodSeconds <= 0 makes a one-shot timer.
  void Add(Component& owner, std::string name, double due, double periodSeconds, std::function<void()> fn);
  void Cancel(const Component& owner, std::string_view name);
  void CancelAll(const Component& owner);
  [[nodiscard]] bool IsInvoking(const Component& owner, std::string_view name) const;
  [[nodiscard]] bool IsInvoking(const Component& owner) const;
  // Fires every timer due at `now`; a repeating timer fires once per elapsed period.
  void RunDue(double now);

 private:
  struct Timer {
    Ref<Component> owner;
    std::string name;
    double due = 0.0;
    double period = 0.0;
    std::function<void()> fn;
    bool cancelled = false;
  };
  std::vector<Timer> timers_;
  bool dirty_ = false;
  int running_ = 0;
};

}  // namespace fw
