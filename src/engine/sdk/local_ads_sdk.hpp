// LocalAdsSdk: an advertising SDK that works offline and behaves like a network one, drawing its
// ads through the user interface so that the window shows them and tests can tap them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ads_sdk.hpp"

namespace fw {

class Button;
class GameObject;

struct LocalAdsSettings {
  // [Units: s of real time] [Limit: >= 0] How long a load takes before it completes.
  float loadDelaySeconds = 0.25f;
  // [Units: s of real time] [Limit: > 0] How long a rewarded video must be watched to pay out.
  float rewardedLengthSeconds = 5.0f;
  // When not empty, every load fails with this message (no fill, for demos and tests).
  std::string failMessage;

  // `base` with what the environment sets: FERROWYN_ADS_FAIL (the failure message; "1" gives
  // "No fill"), FERROWYN_ADS_DELAY and FERROWYN_ADS_VIDEO_SECONDS (seconds). Values that do not
  // parse, or are out of range, are ignored with an error line.
  static LocalAdsSettings FromEnvironment(LocalAdsSettings base);
};

enum class AdFormat : std::uint8_t { Banner, Interstitial, Rewarded };

// One load the SDK was asked for, in the order asked.
struct RecordedAdRequest {
  AdFormat format = AdFormat::Banner;
  std::string adUnitId;
  std::map<std::string, std::string> extras;
};

// Loads finish (or fail) in Pump(), on the main thread, once their delay has passed; a load for an
// object destroyed meanwhile never reports. Loaded banners show as a strip at their position, on
// an overlay canvas drawn over everything else and kept through scene loads; interstitials show as
// a full-screen card with a close button; rewarded videos as a full-screen countdown whose close
// button pays nothing until the countdown has run out.
class LocalAdsSdk final : public AdsSdk {
 public:
  // The overlay lives in `world`; the SDK must not outlive it.
  explicit LocalAdsSdk(World& world, LocalAdsSettings settings = {});
  ~LocalAdsSdk() override;
  LocalAdsSdk(const LocalAdsSdk&) = delete;
  LocalAdsSdk& operator=(const LocalAdsSdk&) = delete;

  void Initialize(std::string_view appId) override;
  std::shared_ptr<BannerView> CreateBanner(std::string_view adUnitId, AdSize size,
                                           AdPosition position) override;
  std::shared_ptr<BannerView> CreateBanner(std::string_view adUnitId, AdSize size, int x, int y) override;
  std::shared_ptr<InterstitialAd> CreateInterstitial(std::string_view adUnitId) override;
  RewardBasedVideoAd& RewardBasedVideo() override;
  [[nodiscard]] const TestAdIds& testIds() const override;
  void Pump(float unscaledDeltaTime) override;

  // Read at every load and every show; change freely.
  LocalAdsSettings settings;

  // ---- What happened, for tests and the demo ----
  [[nodiscard]] const std::vector<std::string>& initializedAppIds() const;
  [[nodiscard]] const std::vector<RecordedAdRequest>& requests() const;
  // Banners created and not destroyed.
  [[nodiscard]] int liveBanners() const;
  // Strips on screen now (loaded, not hidden, not destroyed).
  [[nodiscard]] int visibleBanners() const;
  // The topmost banner strip on screen, or nullptr.
  [[nodiscard]] Button* bannerButton() const;
  // The close button of the full-screen ad on screen, or nullptr when none is showing.
  [[nodiscard]] Button* closeButton() const;
  [[nodiscard]] bool showingInterstitial() const;
  [[nodiscard]] bool showingRewarded() const;
  // [Units: s] Countdown left on the rewarded video on screen (0 when none or when done).
  [[nodiscard]] float rewardedSecondsLeft() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

// The identifiers this SDK publishes for testing.
const TestAdIds& LocalTestAdIds();

}  // namespace fw
