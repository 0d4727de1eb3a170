// AdmobTestCall: each button calls one operation of the ad manager.
#include "ads/admob_test_call.hpp"

#include "ads/admob_manager.hpp"
#include "platform/world.hpp"

namespace fw {

namespace {
// Each button goes through here, so a press without a surviving manager does nothing. The instance
// is looked up again on every press and never kept.
template <class Fn>
void WithManager(Fn&& fn) {
  if (AdmobManager* m = AdmobManager::instance; m != nullptr) fn(*m);
}
}  // namespace

void AdmobTestCall::LoadInterstitial() {
  // Passes false for showInstantly, leaving the showing to the separate ShowInterstitial button.
  WithManager([](AdmobManager& m) { m.RequestInterstitial(false); });
}
void AdmobTestCall::ShowInterstitial() {
  WithManager([](AdmobManager& m) { m.ShowInterstitial(); });
}
void AdmobTestCall::LoadBanner() {
  WithManager([](AdmobManager& m) { m.RequestBanner(); });
}
void AdmobTestCall::ShowBanner() {
  WithManager([](AdmobManager& m) { m.ShowBannerAd(); });
}
void AdmobTestCall::HideBanner() {
  WithManager([](AdmobManager& m) { m.HideBannerAd(); });
}
void AdmobTestCall::DestroyBanner() {
  WithManager([](AdmobManager& m) { m.DestroyBannerAd(); });
}
void AdmobTestCall::ShowRewardedVideo() {
  WithManager([](AdmobManager& m) { m.ShowRewardBasedVideo(); });
}
void AdmobTestCall::LoadRewardedBasedVideo() {}
// Needs no ad manager, so it works even when instance is null.
void AdmobTestCall::SceneLoad() { world().LoadScene(sceneToLoad); }

}  // namespace fw
