// AdmobManager: the one component that talks to the advertising SDK; it survives scene loads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/ads_sdk.hpp"
#include "platform/component.hpp"
#include "platform/math.hpp"

namespace fw {

enum class BannerAdSizes : std::int32_t {
  StandardBanner_320x50 = 0,
  LargeBanner_320x100 = 1,
  IABMediumRectangle_300x250 = 2,
  IABBanner_468x60 = 3,
  Leaderboard_728x90 = 4,
  SmartBanner = 5,
};

class AdmobManager final : public Behaviour {
 public:
  // The surviving manager, or nullptr.
  static inline AdmobManager* instance = nullptr;

  // ---- Authored ----
  std::string ANDROID_AppId;
  std::string ANDROID_BannerId;
  std::string ANDROID_InterstitialId;
  std::string ANDROID_RewardedId_Fuel;
  std::string ANDROID_RewardedId_Vehicle;
  BannerAdSizes bannerAdsize = BannerAdSizes::StandardBanner_320x50;
  AdPosition bannerAdPosition = AdPosition::Bottom;
  bool loadBannerInStart = true;
  // The SDK's test identifiers replace ours everywhere but in the custom-size banner.
  bool testAds = false;

  // ---- Run-time state ----
  // The stored "npa" as last read: 0 personalised ads, 1 non-personalised only.
  std::int32_t NpaValue = 0;
  // The current banner and interstitial (a destroyed banner stays here until replaced).
  std::shared_ptr<BannerView> bannerView;
  std::shared_ptr<InterstitialAd> interstitial;
  // The SDK's shared rewarded-video object; nullptr until start-up (or without an SDK).
  RewardBasedVideoAd* rewardBasedVideo = nullptr;
  // Rewarded unit id of the last RequestRewardedVideo; empty until a known kind was asked for.
  std::string adUnitId;

  // ---- Operations (main thread) ----
  void RequestBanner();
  // [Units: dp] Size (x, y) and top-left position (x, y), each truncated towards zero. Always
  // uses ANDROID_BannerId.
  void RequestBanner(Vector2 custom_BannerSize, Vector2 custom_BannerPos);
  void RequestBanner(AdSize BannerSize, AdPosition BannerPos, bool Hide);
  void RequestInterstitial(bool showInstantly);
  [[nodiscard]] bool IsInterstitialReady() const;
  void ShowInterstitial();
  void HideBannerAd();
  void ShowBannerAd();
  void DestroyBannerAd();
  // "Vehicle" or "Fuel" pick the unit; any other kind keeps the last one.
  void RequestRewardedVideo(std::string_view videoFor);
  void ShowRewardBasedVideo();

  // ---- Event handlers (run on the main thread) ----
  void HandleAdLoaded();
  void HandleAdFailedToLoad(const std::string& message);
  void HandleAdOpened();
  void HandleAdClosed();
  void HandleAdLeftApplication();
  void HandleInterstitialLoaded();
  void HandleInterstitialFailedToLoad(const std::string& message);
  void HandleInterstitialOpened();
  void HandleInterstitialClosed();
  void HandleInterstitialLeftApplication();
  void HandleRewardBasedVideoLoaded();
  void HandleRewardBasedVideoFailedToLoad(const std::string& message);
  void HandleRewardBasedVideoOpened();
  void HandleRewardBasedVideoStarted();
  void HandleRewardBasedVideoClosed();
  void HandleRewardBasedVideoRewarded(const AdReward& reward);
  void HandleRewardBasedVideoLeftApplication();

  // ---- Hooks ----
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // Events that arrived on another thread and wait for the next Update.
  struct Inbox {
    std::thread::id mainThread;
    // Cleared when the manager goes; an SDK kept longer than its world then calls nothing.
    std::atomic<bool> alive{true};
    std::mutex mutex;
    std::vector<std::function<void(AdmobManager&)>> waiting;
  };

 private:
  // The SDK initialised and the rewarded handlers subscribed; false without an SDK.
  bool EnsureSdk();
  void RegisterRewardEvents();
  void SubscribeBannerEvents(BannerView& banner);
  void SubscribeInterstitialEvents(InterstitialAd& ad);
  [[nodiscard]] AdRequest BuildRequest();
  void LoadNewBanner(std::shared_ptr<BannerView> banner);
  void DestroyCurrentBanner();
  [[nodiscard]] const std::string& BannerUnit() const;
  // Wraps a handler so that it runs on the main thread and never on a destroyed manager.
  template <class... Args>
  std::function<void(Args...)> OnMain(void (AdmobManager::*handler)(Args...));

  AdsSdk* sdk_ = nullptr;
  bool duplicate_ = false;
  bool initialised_ = false;
  bool noSdkReported_ = false;
  bool bannerDestroyed_ = false;
  // Set when a video is shown and spent by its reward, so that a repeated reward event pays nothing.
  bool rewardArmed_ = false;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
};

}  // namespace fw
