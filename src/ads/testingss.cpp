// testingss: the analytics dependency check and its completion on a worker thread.
#include "ads/testingss.hpp"

#include "platform/log.hpp"
#include "platform/world.hpp"

namespace fw {

std::shared_ptr<const AnalyticsApp> testingss::app() const {
  const std::lock_guard lock(slot_->mutex);
  return slot_->app;
}

void testingss::Start() {
  AnalyticsSdk* sdk = world().GetSystem<AnalyticsSdkService>().sdk();
  if (sdk == nullptr) {
    Log::Info("No analytics SDK: the game runs without analytics");
    return;
  }
  // The callback runs on a worker thread: it may use the SDK (which waits for it before it goes)
  // and the slot, never the scene.
  sdk->CheckAndFixDependenciesAsync([sdk, slot = slot_](DependencyStatus status) {
    Log::Info("asadddddddddddddddddddddddddddd");
    sdk->SetAnalyticsCollectionEnabled(true);
    if (status == DependencyStatus::Available) {
      auto handle = sdk->DefaultInstance();
      const std::lock_guard lock(slot->mutex);
      slot->app = std::move(handle);
      return;
    }
    Log::Error("Could not resolve all analytics dependencies: {}", DependencyStatusName(status));
  });
}

void testingss::OnHideGame(bool isGameShown) { world().time.timeScale = isGameShown ? 1.0f : 0.0f; }

}  // namespace fw
