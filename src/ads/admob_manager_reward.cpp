// AdmobManager: handing the reward of a watched video to the screen controller.
#include "ads/admob_manager.hpp"
#include "platform/log.hpp"
#include "platform/store.hpp"
#include "platform/world.hpp"

namespace fw {

void AdmobManager::HandleRewardBasedVideoRewarded(const AdReward& /*reward*/) {
  if (!rewardArmed_) {
    Log::Info("Rewarded video reward ignored: it was already paid");
    return;
  }
  rewardArmed_ = false;
  const KeyValueStore& store = world().GetSystem<KeyValueStore>();
  if (store.GetInt("AdForCar", 0) == 1) {
    Log::Info("TEMP reward car");
    return;
  }
  if (store.GetInt("AdForFuel", 0) == 1) Log::Info("TEMP reward fuel");
}

}  // namespace fw
