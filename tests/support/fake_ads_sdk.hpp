// Recording fakes of the advertising and analytics SDKs: they remember every call, answer nothing
// by themselves, and let a test raise any event at any moment, on any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ads_sdk.hpp"
#include "platform/analytics_sdk.hpp"

namespace fw::test {

// Stands in for the ad and analytics services so that tests can see what the game asked of them.
// FakeAdsSdk creates banners and interstitials as shared objects and keeps a reference to each, so
// a test can still inspect one after the game has let go of it; the rewarded ad is a single
// member. Loading never makes an ad ready: the test sets the loaded flag itself. The analytics
// fake holds back its dependency callback and guards its event list and collection flag with a
// mutex.
class FakeBanner final : public BannerView {
 public:
  std::string adUnitId;
  AdSize size;
  // Tells which CreateBanner overload was used: true means position applies, false means x and y
  // do.
  bool anchored = true;
  AdPosition position = AdPosition::Bottom;
  int x = 0;
  int y = 0;
  std::vector<AdRequest> loads;
  bool hidden = false;
  bool destroyed = false;
  // Counts LoadAd, Hide and Show calls made after Destroy. Those calls still take effect, so
  // Destroy followed by Show gives a count of 1 and hidden false. A second Destroy is not counted.
  int callsAfterDestroy = 0;

  void LoadAd(const AdRequest& request) override {
    if (destroyed) ++callsAfterDestroy;
    loads.push_back(request);
  }
  void Hide() override {
    if (destroyed) ++callsAfterDestroy;
    hidden = true;
  }
  void Show() override {
    if (destroyed) ++callsAfterDestroy;
    hidden = false;
  }
  void Destroy() override { destroyed = true; }
};

class FakeInterstitial final : public InterstitialAd {
 public:
  std::string adUnitId;
  std::vector<AdRequest> loads;
  bool loaded = false;
  int shows = 0;
  bool destroyed = false;

  void LoadAd(const AdRequest& request) override { loads.push_back(request); }
  // Destroy overrides the flag: an ad marked loaded reports false once destroyed.
  [[nodiscard]] bool IsLoaded() const override { return loaded && !destroyed; }
  // Showing does not clear loaded, so the ad still reports ready afterwards until the test resets
  // it.
  void Show() override { ++shows; }
  void Destroy() override { destroyed = true; }
};

class FakeRewarded final : public RewardBasedVideoAd {
 public:
  // The ad unit arrives with the load rather than at creation, so it is kept beside its request.
  struct Load {
    AdRequest request;
    std::string adUnitId;
  };
  std::vector<Load> loads;
  bool loaded = false;
  int shows = 0;

  void LoadAd(const AdRequest& request, std::string_view adUnitId) override {
    // The view is copied into a string because the caller's text may be gone by the time the test
    // looks.
    loads.push_back({request, std::string(adUnitId)});
  }
  [[nodiscard]] bool IsLoaded() const override { return loaded; }
  void Show() override { ++shows; }
};

class FakeAdsSdk final : public AdsSdk {
 public:
  std::vector<std::string> initializedAppIds;
  std::vector<std::shared_ptr<FakeBanner>> banners;
  std::vector<std::shared_ptr<FakeInterstitial>> interstitials;
  FakeRewarded rewarded;
  TestAdIds ids{"fake-test-app", "fake-test-banner", "fake-test-interstitial", "fake-test-rewarded"};

  void Initialize(std::string_view appId) override { initializedAppIds.emplace_back(appId); }
  std::shared_ptr<BannerView> CreateBanner(std::string_view adUnitId, AdSize size,
                                           AdPosition position) override {
    auto b = std::make_shared<FakeBanner>();
    b->adUnitId = adUnitId;
    b->size = size;
    b->position = position;
    // The list and the caller share one object, so flags set through the list are seen by the
    // game.
    banners.push_back(b);
    return b;
  }
  std::shared_ptr<BannerView> CreateBanner(std::string_view adUnitId, AdSize size, int x, int y) override {
    auto b = std::make_shared<FakeBanner>();
    b->adUnitId = adUnitId;
    b->size = size;
    // Position keeps its default here and means nothing for a banner placed by coordinates.
    b->anchored = false;
    b->x = x;
    b->y = y;
    banners.push_back(b);
    return b;
  }
  std::shared_ptr<InterstitialAd> CreateInterstitial(std::string_view adUnitId) override {
    auto i = std::make_shared<FakeInterstitial>();
    i->adUnitId = adUnitId;
    interstitials.push_back(i);
    return i;
  }
  // Returns the same object on every call, valid as long as this fake lives.
  RewardBasedVideoAd& RewardBasedVideo() override { return rewarded; }
  [[nodiscard]] const TestAdIds& testIds() const override { return ids; }
};

class FakeAnalyticsSdk final : public AnalyticsSdk {
 public:
  // The check's callback, kept until the test completes it.
  std::function<void(DependencyStatus)> pendingCheck;
  int checks = 0;
  // Names in the order logged. The mutex is private, so a test should read this after any logging
  // threads have finished.
  std::vector<std::string> events;
  std::shared_ptr<const AnalyticsApp> app = std::make_shared<const AnalyticsApp>(AnalyticsApp{"fake"});

  void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> onComplete) override {
    ++checks;
    // A second check replaces the callback of the first: checks becomes 2, but only the later
    // callback can be completed.
    pendingCheck = std::move(onComplete);
  }
  void SetAnalyticsCollectionEnabled(bool enabled) override {
    const std::lock_guard lock(mutex_);
    collecting_ = enabled;
  }
  [[nodiscard]] bool analyticsCollectionEnabled() const override {
    const std::lock_guard lock(mutex_);
    return collecting_;
  }
  [[nodiscard]] std::shared_ptr<const AnalyticsApp> DefaultInstance() override { return app; }
  // Parameters are dropped, so tests can check event names and their order but not their values.
  void LogEvent(std::string_view name, std::vector<AnalyticsParameter> /*parameters*/) override {
    const std::lock_guard lock(mutex_);
    events.emplace_back(name);
  }

 private:
  // Mutable so that the const getter can lock it too.
  mutable std::mutex mutex_;
  bool collecting_ = false;
};

}  // namespace fw::test
