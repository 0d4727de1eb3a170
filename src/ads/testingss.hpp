// testingss: starts the analytics SDK when the game starts, and freezes the clock while hidden.
#pragma once

#include <memory>
#include <mutex>

#include "platform/analytics_sdk.hpp"
#include "platform/component.hpp"

namespace fw {

class testingss final : public Behaviour {
 public:
  // The SDK's default application once the dependency check has reported success, else null.
  // The check answers on a worker thread, so the handle is read through this accessor.
  [[nodiscard]] std::shared_ptr<const AnalyticsApp> app() const;

  void Start() override;
  // true: the game clock runs (time scale 1); false: it stops (time scale 0).
  void OnHideGame(bool isGameShown);

  // Where the worker thread leaves the handle; outlives this component if need be.
  struct AppSlot {
    mutable std::mutex mutex;
    std::shared_ptr<const AnalyticsApp> app;
  };

 private:
  std::shared_ptr<AppSlot> slot_ = std::make_shared<AppSlot>();
};

}  // namespace fw
