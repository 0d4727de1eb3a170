// canvas_handler: interstitials around play and refuelling, and the rewarded videos. Everything the
// ad manager is asked goes through the helpers at the end of this file.
#include "ads/admob_manager.hpp"
#include "game/canvas_handler.hpp"
#include "platform/log.hpp"

namespace fw {

void canvas_handler::show_admob() {
  if (InterstitialReady()) {
    StartRoutine(wait_advert());
    return;
  }
  LoadInterstitial();
}

void canvas_handler::LoadInterstitial() { RequestInterstitial(); }

Routine canvas_handler::wait_advert() {
  Show(loading_advert_panel, true);
  co_await WaitSeconds{2.0f};
  ShowInterstitial();
  co_await WaitSeconds{1.0f};
  Show(loading_advert_panel, false);
  co_await WaitSeconds{3.0f};
  LoadInterstitial();
}

// ---- The ad manager's side: every call goes through its static slot; without a manager nothing is
// ever ready and requests go nowhere. ----

bool canvas_handler::InterstitialReady() const {
  return AdmobManager::instance != nullptr && AdmobManager::instance->IsInterstitialReady();
}

void canvas_handler::ShowInterstitial() {
  if (AdmobManager* ads = AdmobManager::instance) ads->ShowInterstitial();
}

void canvas_handler::RequestInterstitial() {
  if (AdmobManager* ads = AdmobManager::instance) ads->RequestInterstitial(false);
}

void canvas_handler::RequestRewardedVideos() {
  if (AdmobManager* ads = AdmobManager::instance) {
    ads->RequestRewardedVideo("Vehicle");
    ads->RequestRewardedVideo("Fuel");
  }
}

// The purpose is already in the stored keys that the reward handler reads.
void canvas_handler::ShowRewardedVideo(std::string_view purpose) {
  AdmobManager* ads = AdmobManager::instance;
  if (ads == nullptr) {
    Log::Info("No rewarded video to show for {}: this build has no ad manager", purpose);
    return;
  }
  ads->ShowRewardBasedVideo();
}

}  // namespace fw
