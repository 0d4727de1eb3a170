// The mobile advertising SDK as the game sees it: initialisation, banners, interstitials, the shared
// rewarded-video object and ad requests, plus the slot through which a world is given its SDK.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/world.hpp"

namespace fw {

// Handlers subscribed to one kind of ad event. An SDK may raise events on any thread; handlers run
// on the raising thread, in subscription order. Subscribing and raising are safe from any thread.
template <class... Args>
class AdEvent {
 public:
  using Handler = std::function<void(Args...)>;
  void Subscribe(Handler handler) {
    if (!handler) return;
    const std::lock_guard lock(mutex_);
    handlers_.push_back(std::move(handler));
  }
  // Called by the SDK. Handlers subscribed while it runs wait for the next event.
  void Raise(Args... args) const {
    std::vector<Handler> now;
    {
      const std::lock_guard lock(mutex_);
      now = handlers_;
    }
    for (const Handler& h : now) h(args...);
  }
  [[nodiscard]] int handlerCount() const {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(handlers_.size());
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Handler> handlers_;
};

// Where an anchored banner sits on the screen.
enum class AdPosition : std::uint8_t { Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, Center };

// A banner format. [Units: dp, the screen's density-independent pixels] `smart` banners take the
// screen's width and a height that suits the screen; their width and height here are ignored.
struct AdSize {
  int width = 320;  // [Limit: > 0]
  int height = 50;  // [Limit: > 0]
  bool smart = false;

  friend bool operator==(const AdSize&, const AdSize&) = default;

  static constexpr AdSize Banner() { return {320, 50, false}; }
  static constexpr AdSize MediumRectangle() { return {300, 250, false}; }
  static constexpr AdSize IABBanner() { return {468, 60, false}; }
  static constexpr AdSize Leaderboard() { return {728, 90, false}; }
  static constexpr AdSize SmartBanner() { return {0, 0, true}; }
};

// What an ad is asked for with: text extras by key (the network reads "npa", for one).
class AdRequest {
 public:
  class Builder {
   public:
    // A later extra with the same key replaces the earlier one.
    Builder& AddExtra(std::string key, std::string value) {
      extras_[std::move(key)] = std::move(value);
      return *this;
    }
    [[nodiscard]] AdRequest Build() const { return AdRequest(extras_); }

   private:
    std::map<std::string, std::string> extras_;
  };

  AdRequest() = default;
  [[nodiscard]] const std::map<std::string, std::string>& extras() const { return extras_; }

 private:
  explicit AdRequest(std::map<std::string, std::string> extras) : extras_(std::move(extras)) {}
  std::map<std::string, std::string> extras_;
};

// The reward a rewarded video grants, as the ad network configured it.
struct AdReward {
  std::string type;
  double amount = 0.0;
};

// A banner. Created by AdsSdk::CreateBanner; shown as soon as it has loaded unless hidden.
// After Destroy() every call is ignored and no further event is raised, so a destroyed handle is
// safe to keep and call.
class BannerView {
 public:
  virtual ~BannerView() = default;
  virtual void LoadAd(const AdRequest& request) = 0;
  virtual void Hide() = 0;
  virtual void Show() = 0;
  virtual void Destroy() = 0;

  AdEvent<> OnAdLoaded;
  AdEvent<const std::string&> OnAdFailedToLoad;  // the network's message
  AdEvent<> OnAdOpening;
  AdEvent<> OnAdClosed;
  AdEvent<> OnAdLeavingApplication;
};

// A full-screen ad shown once between screens. Show() before it has loaded does nothing. After
// Destroy() every call is ignored and IsLoaded() is false.
class InterstitialAd {
 public:
  virtual ~InterstitialAd() = default;
  virtual void LoadAd(const AdRequest& request) = 0;
  [[nodiscard]] virtual bool IsLoaded() const = 0;
  virtual void Show() = 0;
  virtual void Destroy() = 0;

  AdEvent<> OnAdLoaded;
  AdEvent<const std::string&> OnAdFailedToLoad;
  AdEvent<> OnAdOpening;
  AdEvent<> OnAdClosed;
  AdEvent<> OnAdLeavingApplication;
};

// The SDK's one rewarded-video object, shared by every kind of rewarded ad and never destroyed.
// Show() before a video has loaded does nothing; a shown video is used up. OnAdRewarded is raised
// when the player has watched the video to the end, before OnAdClosed.
class RewardBasedVideoAd {
 public:
  virtual ~RewardBasedVideoAd() = default;
  virtual void LoadAd(const AdRequest& request, std::string_view adUnitId) = 0;
  [[nodiscard]] virtual bool IsLoaded() const = 0;
  virtual void Show() = 0;

  AdEvent<> OnAdLoaded;
  AdEvent<const std::string&> OnAdFailedToLoad;
  AdEvent<> OnAdOpening;
  AdEvent<> OnAdStarted;
  AdEvent<const AdReward&> OnAdRewarded;
  AdEvent<> OnAdClosed;
  AdEvent<> OnAdLeavingApplication;
};

// The identifiers that an SDK publishes for testing: requests with them always get test ads.
struct TestAdIds {
  std::string appId;
  std::string bannerId;
  std::string interstitialId;
  std::string rewardedId;
};

// The advertising SDK. Main thread only, except where an object above says otherwise.
class AdsSdk {
 public:
  virtual ~AdsSdk() = default;
  // Once, before the first request.
  virtual void Initialize(std::string_view appId) = 0;
  // An anchored banner of a standard or smart size. Never null.
  virtual std::shared_ptr<BannerView> CreateBanner(std::string_view adUnitId, AdSize size,
                                                   AdPosition position) = 0;
  // A banner of `size` whose top-left corner sits at (x, y) from the screen's top-left corner.
  // [Units: dp] Never null.
  virtual std::shared_ptr<BannerView> CreateBanner(std::string_view adUnitId, AdSize size, int x, int y) = 0;
  // Never null.
  virtual std::shared_ptr<InterstitialAd> CreateInterstitial(std::string_view adUnitId) = 0;
  // The shared rewarded-video object; it lives as long as the SDK.
  virtual RewardBasedVideoAd& RewardBasedVideo() = 0;
  [[nodiscard]] virtual const TestAdIds& testIds() const = 0;
  // Called once per frame on the main thread with the real frame time [Units: s], so that an SDK
  // can finish loads and deliver events there. Vendor SDKs that call back on their own may ignore it.
  virtual void Pump(float /*unscaledDeltaTime*/) {}
};

// The world's advertising SDK: the executable provides one (the local SDK, or a vendor's behind
// the same interface), tests provide theirs. Without one the game runs without ads.
//   world.GetSystem<AdsSdkService>().Provide(std::make_shared<MySdk>(...));
class AdsSdkService final : public WorldSystem {
 public:
  explicit AdsSdkService(World& world) : world_(world) {}
  void Provide(std::shared_ptr<AdsSdk> sdk) { sdk_ = std::move(sdk); }
  // nullptr when none was provided. Lives as long as the world (or until replaced).
  [[nodiscard]] AdsSdk* sdk() const { return sdk_.get(); }
  void OnAfterUpdate(float /*dt*/) override {
    if (sdk_) sdk_->Pump(world_.time.unscaledDeltaTime);
  }

 private:
  World& world_;
  std::shared_ptr<AdsSdk> sdk_;
};

}  // namespace fw
