// canvas_handler: interstitials around play and refuelling, and the rewarded videos. Everything the
// ad manager is asked goes through the helpers at the end of this file.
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

// ---- The ad manager's side. There is no ad manager in the game yet: nothing is ever ready, requests
// go nowhere, and a rewarded video says so in the log. ----

bool canvas_handler::InterstitialReady() const { return false; }

void canvas_handler::ShowInterstitial() {}

void canvas_handler::RequestInterstitial() {}

void canvas_handler::RequestRewardedVideos() {}

void canvas_handler::ShowRewardedVideo(std::string_view purpose) {
  Log::Info("No rewarded video to show for {}: this build has no ad manager", purpose);
}

}  // namespace fw
