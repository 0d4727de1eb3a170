// LocalAdsSdk: delayed loads, recorded requests and ads drawn on an overlay canvas.
#include "engine/sdk/local_ads_sdk.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>

#include "engine/sdk/local_ads_widgets.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/ui.hpp"

namespace fw {

namespace {

constexpr int kOverlaySortingOrder = 1000;

// Accepts the text only if all of it is one finite number: "1.5" passes, while "1.5s", " 1" and ""
// do not. std::from_chars also reads "inf" and "nan", hence the isfinite check. Negative numbers
// pass, so callers test the range themselves.
std::optional<float> ParseSeconds(const char* text) {
  float value = 0.0f;
  const std::string_view s(text);
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

const TestAdIds& LocalTestAdIds() {
  static const TestAdIds ids{"local-test-app", "local-test-banner", "local-test-interstitial",
                             "local-test-rewarded"};
  return ids;
}

// Starts from the given settings and replaces only what a variable sets properly; a number that
// cannot be used is logged and the setting in `base` stays.
LocalAdsSettings LocalAdsSettings::FromEnvironment(LocalAdsSettings base) {
  if (const char* fail = std::getenv("FERROWYN_ADS_FAIL"); fail != nullptr && *fail != '\0') {
    const std::string_view v(fail);
    // "1" stands for the stock message and other text becomes the message itself. "0" leaves the
    // message in `base` as it is rather than clearing it. A message that is not empty makes loads
    // fail, see Core::Record.
    if (v != "0") base.failMessage = v == "1" ? "No fill" : std::string(v);
  }
  if (const char* delay = std::getenv("FERROWYN_ADS_DELAY"); delay != nullptr) {
    // A delay of 0 is accepted and means the load finishes at the next Pump. A variable that is
    // set but empty does not parse and ends in the error below.
    if (const auto s = ParseSeconds(delay); s && *s >= 0.0f) {
      base.loadDelaySeconds = *s;
    } else {
      Log::Error("FERROWYN_ADS_DELAY must be seconds >= 0, not \"{}\"", delay);
    }
  }
  if (const char* length = std::getenv("FERROWYN_ADS_VIDEO_SECONDS"); length != nullptr) {
    if (const auto s = ParseSeconds(length); s && *s > 0.0f) {
      base.rewardedLengthSeconds = *s;
    } else {
      Log::Error("FERROWYN_ADS_VIDEO_SECONDS must be seconds > 0, not \"{}\"", length);
    }
  }
  return base;
}

// ---- Shared state of the SDK and its ad objects ----

class LocalBanner;
class LocalInterstitial;
class LocalRewarded;

// The SDK holds the lasting strong reference; ad objects and the world link hold weak ones and
// lock them per call. Handles the game keeps can therefore outlive the SDK, and their calls then
// find no core.
struct LocalAdsSdk::Core {
  Core(World& w, LocalAdsSettings& s) : world(&w), settings(s) {}

  // Cleared when the world ends, so that handles and the SDK kept longer touch nothing of it.
  World* world;
  // Refers to the SDK's own settings member, so a change made there applies from the next load or
  // video on.
  LocalAdsSettings& settings;
  // Seconds added up by Pump; the due times of pending loads are measured on this clock.
  double clock = 0.0;
  std::vector<std::string> appIds;
  std::vector<RecordedAdRequest> requests;
  struct Pending {
    double due = 0.0;
    std::function<void()> finish;
  };
  std::vector<Pending> pending;
  Ref<GameObject> overlay;
  // The game owns the banners. These weak pointers serve the counts and the search for a button,
  // and Pump drops the ones that are spent.
  std::vector<std::weak_ptr<LocalBanner>> banners;
  // Set by Show and not cleared on closing, so a lock that succeeds proves nothing by itself; ask
  // onScreen() too.
  std::weak_ptr<LocalInterstitial> interstitialOnScreen;
  std::shared_ptr<LocalRewarded> rewarded;

  // Records the load and returns the failure message it will end with ("" for success).
  std::string Record(AdFormat format, std::string_view unitId, const AdRequest& request) {
    // Stored before the id is checked, so requests that are bound to fail appear in the list as
    // well. A missing unit id takes precedence over the configured message.
    requests.push_back({format, std::string(unitId), request.extras()});
    if (unitId.empty()) return "Invalid request: no ad unit id";
    return settings.failMessage;
  }
  // The outcome is left for a later Pump even when the delay is 0 or negative, so events are not
  // raised from inside LoadAd. At clock 10 with a delay of 0.5 the load is due at 10.5.
  void Schedule(std::function<void()> finish) {
    pending.push_back({clock + std::max(0.0f, settings.loadDelaySeconds), std::move(finish)});
  }
  GameObject& Overlay() {
    // Made on first need, and made again if the old overlay object has been destroyed.
    // DontDestroyOnLoad keeps it, and the ads under it, across scene changes.
    if (GameObject* go = overlay.Get()) return *go;
    GameObject& go = world->CreateObject("LocalAdsOverlay");
    Canvas& canvas = go.AddComponent<Canvas>();
    canvas.sortingOrder = kOverlaySortingOrder;
    world->DontDestroyOnLoad(go);
    overlay = &go;
    return go;
  }
  [[nodiscard]] bool FullScreenShowing() const;
  // The overlay draws one pixel per dp.
  [[nodiscard]] Vector2 ScreenSizeDp() { return world->GetSystem<UISystem>().screenSize; }
};

// Tells the SDK's core when its world ends.
class LocalAdsWorldLink final : public WorldSystem {
 public:
  explicit LocalAdsWorldLink(World& /*world*/) {}
  ~LocalAdsWorldLink() override {
    // The cores are held weakly, so an SDK destroyed before the world is simply skipped. For the
    // others a null world makes LiveCore fail from here on, which stops the ad objects from
    // reaching into the dead world.
    for (const auto& c : cores) {
      if (auto core = c.lock()) core->world = nullptr;
    }
  }
  std::vector<std::weak_ptr<LocalAdsSdk::Core>> cores;
};

// What every ad object shares: the SDK's core, usable only while the SDK and its world live.
class LocalAdPart {
 protected:
  explicit LocalAdPart(std::weak_ptr<LocalAdsSdk::Core> core) : core_(std::move(core)) {}
  // Null if the SDK is gone (the lock fails) or its world has ended (world is null). Hold on to
  // the returned pointer while using the core, as it keeps the core alive for the whole call.
  [[nodiscard]] std::shared_ptr<LocalAdsSdk::Core> LiveCore() const {
    auto core = core_.lock();
    return core && core->world != nullptr ? core : nullptr;
  }
  [[nodiscard]] bool Live() const { return LiveCore() != nullptr; }

 private:
  std::weak_ptr<LocalAdsSdk::Core> core_;
};

// ---- Banner ----

class LocalBanner final : public BannerView,
                          public LocalAdPart,
                          public std::enable_shared_from_this<LocalBanner> {
 public:
  // If anchored is true, position decides and x and y are not read; otherwise x and y count from
  // the top left corner, y downwards, and position is not read.
  struct Placement {
    AdSize size;
    bool anchored = true;
    AdPosition position = AdPosition::Bottom;
    int x = 0;
    int y = 0;
  };
  LocalBanner(std::weak_ptr<LocalAdsSdk::Core> core, std::string unitId, Placement placement)
      : LocalAdPart(std::move(core)), unitId_(std::move(unitId)), placement_(placement) {}
  // A dropped handle takes its strip with it (the world may be gone once the SDK is).
  ~LocalBanner() override {
    if (Live()) Destroy();
  }

  void LoadAd(const AdRequest& request) override {
    auto core = LiveCore();
    if (!core || destroyed_) return;
    const std::string failure = core->Record(AdFormat::Banner, unitId_, request);
    // Only the newest load may report. After two quick loads with tokens 1 and 2, loads_ is 2, so
    // the first one finds its token outdated in Finish and ends without an event.
    const std::uint64_t token = ++loads_;
    // The weak pointer keeps a waiting load from holding a dropped banner alive; its Finish is
    // then skipped.
    core->Schedule([weak = weak_from_this(), token, failure] {
      if (auto self = weak.lock()) self->Finish(token, failure);
    });
  }
  void Hide() override {
    if (destroyed_ || !Live()) return;
    hidden_ = true;
    // Before the first successful load there is no strip yet. hidden_ remembers the wish, and
    // Finish then brings the strip up inactive.
    if (GameObject* strip = strip_.Get()) strip->SetActive(false);
  }
  void Show() override {
    if (destroyed_ || !Live()) return;
    hidden_ = false;
    if (GameObject* strip = strip_.Get()) strip->SetActive(loaded_);
  }
  void Destroy() override {
    if (destroyed_) return;
    // Set before the world is looked at, so the banner counts as destroyed even if the world has
    // ended, and later calls do nothing.
    destroyed_ = true;
    if (!Live()) return;
    if (GameObject* strip = strip_.Get()) strip->world().Destroy(*strip);
    strip_.Reset();
  }

  [[nodiscard]] bool destroyed() const { return destroyed_; }
  [[nodiscard]] GameObject* strip() const { return Live() ? strip_.Get() : nullptr; }

 private:
  void Finish(std::uint64_t token, const std::string& failure) {
    auto core = LiveCore();
    if (!core || destroyed_ || token != loads_) return;
    if (!failure.empty()) {
      // A failed reload changes nothing else: a strip from an earlier load stays as it was.
      OnAdFailedToLoad.Raise(failure);
      return;
    }
    loaded_ = true;
    // The strip is built at the first success and reused by later loads, so its size and place are
    // not worked out again.
    if (!strip_) BuildStrip(*core);
    if (GameObject* strip = strip_.Get()) strip->SetActive(!hidden_);
    // Raised last, when the strip is in its final state, so a handler may hide or destroy the
    // banner right away.
    OnAdLoaded.Raise();
  }
  void BuildStrip(LocalAdsSdk::Core& core) {
    Vector2 size{static_cast<float>(placement_.size.width), static_cast<float>(placement_.size.height)};
    // A smart banner takes the full screen width and picks its height from the screen's: 400 x 800
    // gives 400 x 90, while 1280 x 720 gives 1280 x 50, because 720 is not above the limit.
    if (placement_.size.smart) {
      const Vector2 screen = core.ScreenSizeDp();
      size = {screen.x, screen.y > 720.0f ? 90.0f : 50.0f};
    }
    GameObject& go = core.world->CreateObject("LocalBanner", &core.Overlay());
    auto& rect = go.AddComponent<RectTransform>();
    if (placement_.anchored) {
      const Vector2 anchor = AnchorOf(placement_.position);
      rect.Place(anchor, {0.0f, 0.0f}, size, anchor);
    } else {
      // Interface coordinates grow upwards, so y is negated: x = 10, y = 20 puts the strip 10 to
      // the right of the top left corner and 20 below it.
      rect.Place({0.0f, 1.0f}, {static_cast<float>(placement_.x), -static_cast<float>(placement_.y)}, size,
                 {0.0f, 1.0f});
    }
    go.AddComponent<Image>().color = kLocalAdBannerColour;
    // The text takes 40% of the height, kept within 12 and 28: a 50 high strip gets 20, a 90 high
    // one would get 36 and is held at 28.
    AddLabel(go, fmt::format("Test ad  {} x {}", static_cast<int>(size.x), static_cast<int>(size.y)),
             static_cast<int>(std::clamp(size.y * 0.4f, 12.0f, 28.0f)), kBlack);
    // A click plays the whole trip at once: opening, leaving the application, coming back. `self`
    // holds the banner through all three events, so a handler may drop the last handle in the
    // middle.
    go.AddComponent<Button>().onClick.AddListener([weak = weak_from_this()] {
      if (auto self = weak.lock(); self && !self->destroyed_) {
        self->OnAdOpening.Raise();
        self->OnAdLeavingApplication.Raise();
        self->OnAdClosed.Raise();
      }
    });
    strip_ = &go;
  }
  // Fractions of the parent's width and height, with (0, 0) at the bottom left and (1, 1) at the
  // top right.
  static Vector2 AnchorOf(AdPosition p) {
    switch (p) {
      case AdPosition::Top:
        return {0.5f, 1.0f};
      case AdPosition::Bottom:
        return {0.5f, 0.0f};
      case AdPosition::TopLeft:
        return {0.0f, 1.0f};
      case AdPosition::TopRight:
        return {1.0f, 1.0f};
      case AdPosition::BottomLeft:
        return {0.0f, 0.0f};
      case AdPosition::BottomRight:
        return {1.0f, 0.0f};
      case AdPosition::Center:
        return {0.5f, 0.5f};
    }
    // Reached only by a value outside the enum, which is treated as Bottom.
    return {0.5f, 0.0f};
  }

  std::string unitId_;
  Placement placement_;
  std::uint64_t loads_ = 0;
  bool loaded_ = false;
  bool hidden_ = false;
  bool destroyed_ = false;
  Ref<GameObject> strip_;
};

// ---- Interstitial ----

class LocalInterstitial final : public InterstitialAd,
                                public LocalAdPart,
                                public std::enable_shared_from_this<LocalInterstitial> {
 public:
  LocalInterstitial(std::weak_ptr<LocalAdsSdk::Core> core, std::string unitId)
      : LocalAdPart(std::move(core)), unitId_(std::move(unitId)) {}
  ~LocalInterstitial() override {
    if (Live()) RemoveCard();
  }

  void LoadAd(const AdRequest& request) override {
    auto core = LiveCore();
    if (!core || destroyed_) return;
    const std::string failure = core->Record(AdFormat::Interstitial, unitId_, request);
    const std::uint64_t token = ++loads_;
    core->Schedule([weak = weak_from_this(), token, failure] {
      if (auto self = weak.lock()) self->Finish(token, failure);
    });
  }
  [[nodiscard]] bool IsLoaded() const override { return loaded_ && !destroyed_; }
  void Show() override {
    auto core = LiveCore();
    // A refused Show leaves loaded_ alone, so the ad can still be shown once the other full-screen
    // ad has gone.
    if (!core || !IsLoaded() || core->FullScreenShowing()) return;
    // Showing uses the ad up; another Show needs another successful load.
    loaded_ = false;
    core->interstitialOnScreen = weak_from_this();
    GameObject& card = MakeFullScreenCard(core->Overlay(), "LocalInterstitial");
    AddLabel(card, "Test interstitial", 40, kWhite);
    close_ = &AddCloseButton(card, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->Close();
    });
    card_ = &card;
    // Raised after the card and its close button are in place, so a handler already finds the ad
    // on screen.
    OnAdOpening.Raise();
  }
  // Takes a showing card down without raising OnAdClosed; that event belongs to the close button.
  void Destroy() override {
    if (destroyed_) return;
    destroyed_ = true;
    RemoveCard();
  }

  [[nodiscard]] bool onScreen() const { return Live() && card_.IsAlive(); }
  [[nodiscard]] Button* closeButton() const { return Live() ? close_.Get() : nullptr; }

 private:
  void Finish(std::uint64_t token, const std::string& failure) {
    // Same rule as for the banner: the newest load counts. If it fails, an ad loaded earlier stays
    // ready to show.
    if (destroyed_ || token != loads_) return;
    if (!failure.empty()) {
      OnAdFailedToLoad.Raise(failure);
      return;
    }
    loaded_ = true;
    OnAdLoaded.Raise();
  }
  void Close() {
    // A second click finds card_ already reset and raises no second OnAdClosed.
    if (!Live() || !card_) return;
    // The card goes before the event, so FullScreenShowing is already false and a handler can show
    // the next ad at once.
    RemoveCard();
    OnAdClosed.Raise();
  }
  void RemoveCard() {
    if (!Live()) return;
    if (GameObject* card = card_.Get()) card->world().Destroy(*card);
    card_.Reset();
    close_.Reset();
  }

  std::string unitId_;
  std::uint64_t loads_ = 0;
  bool loaded_ = false;
  bool destroyed_ = false;
  Ref<GameObject> card_;
  Ref<Button> close_;
};

// ---- Rewarded video ----

class LocalRewarded final : public RewardBasedVideoAd,
                            public LocalAdPart,
                            public std::enable_shared_from_this<LocalRewarded> {
 public:
  explicit LocalRewarded(std::weak_ptr<LocalAdsSdk::Core> core) : LocalAdPart(std::move(core)) {}

  // One object serves all rewarded videos, so the unit id comes with each load and is not kept.
  void LoadAd(const AdRequest& request, std::string_view adUnitId) override {
    auto core = LiveCore();
    if (!core) return;
    const std::string failure = core->Record(AdFormat::Rewarded, adUnitId, request);
    const std::uint64_t token = ++loads_;
    core->Schedule([weak = weak_from_this(), token, failure] {
      if (auto self = weak.lock()) self->Finish(token, failure);
    });
  }
  [[nodiscard]] bool IsLoaded() const override { return loaded_; }
  void Show() override {
    auto core = LiveCore();
    if (!core || !loaded_ || core->FullScreenShowing()) return;
    loaded_ = false;
    // A length of 0 or less still gives a very short countdown, so the reward is paid by Tick and
    // not inside Show.
    secondsLeft_ = std::max(0.01f, core->settings.rewardedLengthSeconds);
    rewardPaid_ = false;
    GameObject& card = MakeFullScreenCard(core->Overlay(), "LocalRewardedVideo");
    label_ = &AddLabel(card, CountdownText(), 36, kWhite);
    close_ = &AddCloseButton(card, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->Close();
    });
    card_ = &card;
    OnAdOpening.Raise();
    OnAdStarted.Raise();
  }

  // Called by Pump. With a length of 3 and steps of 1 the time left goes 2, 1, 0, and the third
  // call pays. rewardPaid_ is set before the event and ends the countdown, so one showing pays at
  // most once.
  void Tick(float dt) {
    if (!onScreen() || rewardPaid_) return;
    secondsLeft_ = std::max(0.0f, secondsLeft_ - dt);
    if (Text* label = label_.Get()) label->text = CountdownText();
    if (secondsLeft_ > 0.0f) return;
    rewardPaid_ = true;
    if (Text* label = label_.Get()) label->text = "Reward earned. Close the video to go on.";
    OnAdRewarded.Raise(AdReward{"Reward", 1.0});
  }
  [[nodiscard]] bool onScreen() const { return Live() && card_.IsAlive(); }
  [[nodiscard]] Button* closeButton() const { return Live() ? close_.Get() : nullptr; }
  // Closing early leaves a rest in secondsLeft_, so 0 is returned whenever no video is on screen.
  [[nodiscard]] float secondsLeft() const { return onScreen() ? secondsLeft_ : 0.0f; }
  void Teardown() {
    if (!Live()) return;
    if (GameObject* card = card_.Get()) card->world().Destroy(*card);
    card_.Reset();
  }

 private:
  void Finish(std::uint64_t token, const std::string& failure) {
    if (token != loads_) return;
    if (!failure.empty()) {
      OnAdFailedToLoad.Raise(failure);
      return;
    }
    loaded_ = true;
    OnAdLoaded.Raise();
  }
  // Can come before the countdown ends; the card is then gone, Tick stops and no reward is raised.
  // When there is a reward, it has been raised before this.
  void Close() {
    if (!Live() || !card_) return;
    Teardown();
    OnAdClosed.Raise();
  }
  [[nodiscard]] std::string CountdownText() const {
    // Rounded up, so 2.1 seconds left reads as 3 and 0 appears only when the time is over.
    return fmt::format("Rewarded video: reward in {} s", static_cast<int>(std::ceil(secondsLeft_)));
  }

  std::uint64_t loads_ = 0;
  bool loaded_ = false;
  bool rewardPaid_ = false;
  float secondsLeft_ = 0.0f;
  Ref<GameObject> card_;
  Ref<Text> label_;
  Ref<Button> close_;
};

// Defined down here because it needs the complete ad classes, which are only declared where Core
// is. Both Show methods ask it, which keeps full-screen ads to one at a time.
bool LocalAdsSdk::Core::FullScreenShowing() const {
  if (auto i = interstitialOnScreen.lock(); i && i->onScreen()) return true;
  return rewarded && rewarded->onScreen();
}

// ---- The SDK ----

LocalAdsSdk::LocalAdsSdk(World& world, LocalAdsSettings s)
    : settings(std::move(s)), core_(std::make_shared<Core>(world, settings)) {
  // Core has to exist first, since the video takes a weak pointer to it. A strong one would form a
  // cycle with core_->rewarded, and neither would be freed.
  core_->rewarded = std::make_shared<LocalRewarded>(core_);
  // Lets the world's end reach this core; without it the core's world pointer would dangle.
  world.GetSystem<LocalAdsWorldLink>().cores.push_back(core_);
}

LocalAdsSdk::~LocalAdsSdk() {
  // When the world has ended its objects are gone already; otherwise take the overlay down.
  if (core_->world == nullptr) return;
  // Banner strips are made under the overlay and go with it. Handles that the game still holds
  // find no core afterwards and do nothing.
  if (GameObject* overlay = core_->overlay.Get()) core_->world->DestroyImmediate(*overlay);
}

// Nothing is started; the id is just noted for initializedAppIds, once per call.
void LocalAdsSdk::Initialize(std::string_view appId) { core_->appIds.emplace_back(appId); }

std::shared_ptr<BannerView> LocalAdsSdk::CreateBanner(std::string_view adUnitId, AdSize size,
                                                      AdPosition position) {
  auto banner = std::make_shared<LocalBanner>(core_, std::string(adUnitId),
                                              LocalBanner::Placement{size, true, position});
  core_->banners.push_back(banner);
  return banner;
}

std::shared_ptr<BannerView> LocalAdsSdk::CreateBanner(std::string_view adUnitId, AdSize size, int x, int y) {
  auto banner = std::make_shared<LocalBanner>(core_, std::string(adUnitId),
                                              LocalBanner::Placement{size, false, AdPosition::TopLeft, x, y});
  core_->banners.push_back(banner);
  return banner;
}

// Not entered in any list: the core first hears of an interstitial when it loads, and keeps a weak
// pointer to it from Show.
std::shared_ptr<InterstitialAd> LocalAdsSdk::CreateInterstitial(std::string_view adUnitId) {
  return std::make_shared<LocalInterstitial>(core_, std::string(adUnitId));
}

// The video belongs to the core, so the reference is good for as long as the SDK lives.
RewardBasedVideoAd& LocalAdsSdk::RewardBasedVideo() { return *core_->rewarded; }

const TestAdIds& LocalAdsSdk::testIds() const { return LocalTestAdIds(); }

// Drives everything that takes time, in this order: the clock, the loads now due, the video
// countdown, the clearing of dead banners. Without it no load finishes and no reward is paid.
void LocalAdsSdk::Pump(float unscaledDeltaTime) {
  Core& core = *core_;
  // A negative step counts as 0, so the clock does not run backwards.
  core.clock += std::max(0.0f, unscaledDeltaTime);
  // Finishing a load may start another, which waits for its own delay.
  std::vector<Core::Pending> due;
  // Puts waiting loads in front and due ones behind, both in the order they were requested. At
  // clock 10.5 with due times 10.2, 11 and 10.5, the load for 11 stays and the other two run, 10.2
  // first.
  auto split = std::stable_partition(core.pending.begin(), core.pending.end(),
                                     [&](const Core::Pending& p) { return p.due > core.clock; });
  std::move(split, core.pending.end(), std::back_inserter(due));
  // The due loads leave the list before any of them runs: a handler that starts a new load appends
  // to pending, which could invalidate iterators still in use.
  core.pending.erase(split, core.pending.end());
  for (const Core::Pending& p : due) p.finish();
  // Comes after the loads, so a video that a handler has just shown already counts this step.
  core.rewarded->Tick(unscaledDeltaTime);
  std::erase_if(core.banners, [](const std::weak_ptr<LocalBanner>& b) {
    const auto banner = b.lock();
    return !banner || banner->destroyed();
  });
}

const std::vector<std::string>& LocalAdsSdk::initializedAppIds() const { return core_->appIds; }
const std::vector<RecordedAdRequest>& LocalAdsSdk::requests() const { return core_->requests; }

// Tests each banner itself because destroyed or dropped ones stay in the list until the next Pump.
int LocalAdsSdk::liveBanners() const {
  return static_cast<int>(std::count_if(core_->banners.begin(), core_->banners.end(), [](const auto& b) {
    const auto banner = b.lock();
    return banner && !banner->destroyed();
  }));
}

// Stricter than liveBanners: a banner still loading has no strip, and a hidden one has an inactive
// strip, so neither counts.
int LocalAdsSdk::visibleBanners() const {
  return static_cast<int>(std::count_if(core_->banners.begin(), core_->banners.end(), [](const auto& b) {
    const auto banner = b.lock();
    return banner && !banner->destroyed() && banner->strip() != nullptr &&
           banner->strip()->activeInHierarchy();
  }));
}

Button* LocalAdsSdk::bannerButton() const {
  // Goes from the newest banner to the oldest, so with several on screen the latest one's button
  // is returned.
  for (auto it = core_->banners.rbegin(); it != core_->banners.rend(); ++it) {
    const auto banner = it->lock();
    if (!banner || banner->destroyed()) continue;
    if (GameObject* strip = banner->strip(); strip != nullptr && strip->activeInHierarchy()) {
      return strip->GetComponent<Button>();
    }
  }
  return nullptr;
}

Button* LocalAdsSdk::closeButton() const {
  // The order of the two checks hardly matters, since Show refuses to open a second full-screen
  // ad.
  if (auto i = core_->interstitialOnScreen.lock(); i && i->onScreen()) return i->closeButton();
  if (core_->rewarded->onScreen()) return core_->rewarded->closeButton();
  return nullptr;
}

bool LocalAdsSdk::showingInterstitial() const {
  const auto i = core_->interstitialOnScreen.lock();
  return i && i->onScreen();
}

bool LocalAdsSdk::showingRewarded() const { return core_->rewarded->onScreen(); }

float LocalAdsSdk::rewardedSecondsLeft() const { return core_->rewarded->secondsLeft(); }

}  // namespace fw
