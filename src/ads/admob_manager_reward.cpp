// AdmobManager: handing the reward of a watched video to the screen controller.
#include "ads/admob_manager.hpp"
#include "game/canvas_handler.hpp"
#include "game/persisted_keys.hpp"
#include "platform/log.hpp"
#include "platform/store.hpp"
#include "platform/world.hpp"

namespace fw {

// Runs on the main thread (OnMain moves it there). The keys name the purpose of the video that
// played; a video pays once, however often the SDK reports its reward.
void AdmobManager::HandleRewardBasedVideoRewarded(const AdReward& /*reward*/) {
  if (!rewardArmed_) {
    Log::Info("Rewarded video reward ignored: no video is playing, or it has paid already");
    return;
  }
  rewardArmed_ = false;
  const KeyValueStore& store = world().GetSystem<KeyValueStore>();
  canvas_handler* screen = canvas_handler::instance;
  if (keys::Read(store, keys::AdForCar) == 1) {
    if (screen != nullptr) screen->RewardForCar();
    return;
  }
  if (keys::Read(store, keys::AdForFuel) == 1 && screen != nullptr) screen->RewardedFuel();
}

}  // namespace fw
