// AdmobManager: start-up, banner, interstitial and rewarded requests.
#include "ads/admob_manager.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/store.hpp"
#include "platform/world.hpp"

namespace fw {

namespace {

// The SDK's format for a size setting; none for LargeBanner_320x100 and values outside the list.
std::optional<AdSize> FormatOf(BannerAdSizes size) {
  switch (size) {
    case BannerAdSizes::StandardBanner_320x50:
      return AdSize::Banner();
    case BannerAdSizes::IABMediumRectangle_300x250:
      return AdSize::MediumRectangle();
    case BannerAdSizes::IABBanner_468x60:
      return AdSize::IABBanner();
    case BannerAdSizes::Leaderboard_728x90:
      return AdSize::Leaderboard();
    case BannerAdSizes::SmartBanner:
      return AdSize::SmartBanner();
    case BannerAdSizes::LargeBanner_320x100:
      break;
  }
  return std::nullopt;
}

// Truncation towards zero that cannot overflow on huge or NaN input.
int TruncateDp(float v) {
  // NaN and both infinities become 0.
  if (!std::isfinite(v)) return 0;
  // The clamp comes before the cast, as converting a float outside the range of int is undefined.
  // For example 320.7 gives 320, -0.5 gives 0 and 1e9 gives 100000.
  return static_cast<int>(std::clamp(std::trunc(v), -100000.0f, 100000.0f));
}

}  // namespace

// ---- Hooks ----

void AdmobManager::Awake() {
  // The first manager to wake stays the instance. A later one only marks itself and asks to be
  // destroyed; the flag keeps its Start and EnsureSdk from doing anything for as long as it still
  // exists.
  if (instance != nullptr && instance != this) {
    duplicate_ = true;
    world().Destroy(gameObject());
    return;
  }
  instance = this;
  world().DontDestroyOnLoad(gameObject());
  // The thread that runs Awake counts as the main one. OnMain compares against it, so it has to be
  // set before EnsureSdk subscribes the first event.
  inbox_->mainThread = std::this_thread::get_id();
}

void AdmobManager::Start() {
  if (duplicate_) return;
  NpaValue = world().GetSystem<KeyValueStore>().GetInt("npa", 0);
  if (!EnsureSdk()) return;
  // The first banner is loaded here only if "yesprivacy" is stored as 1 and the loadBannerInStart
  // setting is on.
  if (world().GetSystem<KeyValueStore>().GetInt("yesprivacy") == 1 && loadBannerInStart) RequestBanner();
}

void AdmobManager::Update() {
  std::vector<std::function<void(AdmobManager&)>> now;
  {
    // The lock covers only the swap. The handlers run after it is released, so an SDK thread can
    // queue more events meanwhile; those wait for the next Update.
    const std::lock_guard lock(inbox_->mutex);
    now.swap(inbox_->waiting);
  }
  for (const auto& fn : now) fn(*this);
}

void AdmobManager::OnDestroy() {
  // Callbacks the SDK still holds test this flag first and return, so a late event does not reach
  // a destroyed manager.
  inbox_->alive = false;
  // A duplicate that is destroyed must not clear the pointer to the manager that stayed.
  if (instance == this) instance = nullptr;
}

// Every request calls this first, so one made before Start still sets the SDK up. While there is
// no SDK, initialised_ stays false and each call looks again; noSdkReported_ keeps the message to
// a single log line.
bool AdmobManager::EnsureSdk() {
  if (duplicate_) return false;
  if (initialised_) return sdk_ != nullptr;
  sdk_ = world().GetSystem<AdsSdkService>().sdk();
  if (sdk_ == nullptr) {
    if (!noSdkReported_) Log::Info("No advertising SDK: the game runs without ads");
    noSdkReported_ = true;
    return false;
  }
  initialised_ = true;
  sdk_->Initialize(testAds ? sdk_->testIds().appId : ANDROID_AppId);
  rewardBasedVideo = &sdk_->RewardBasedVideo();
  // Reached once in a manager's life, thanks to initialised_, so the reward handlers are
  // subscribed just once.
  RegisterRewardEvents();
  return true;
}

// Wraps a handler for the SDK's events, which may arrive on any thread. On the main thread the
// handler runs at once, inside the SDK's call; elsewhere it is queued in the inbox and run by
// Update.
template <class... Args>
std::function<void(Args...)> AdmobManager::OnMain(void (AdmobManager::*handler)(Args...)) {
  return [self = Ref<AdmobManager>(this), inbox = inbox_, handler](Args... args) {
    if (!inbox->alive) return;
    if (std::this_thread::get_id() == inbox->mainThread) {
      if (AdmobManager* m = self.Get()) (m->*handler)(args...);
      return;
    }
    // Off the main thread nothing of the scene may be touched: wait for the next Update.
    const std::lock_guard lock(inbox->mutex);
    // The arguments are saved as decayed copies, because a reference such as the failure message
    // may be dead by the time Update runs. The manager is not captured: Update passes itself in.
    inbox->waiting.emplace_back(
        [handler, saved = std::make_tuple(std::decay_t<Args>(args)...)](AdmobManager& m) {
          std::apply([&](const auto&... a) { (m.*handler)(a...); }, saved);
        });
  };
}

// There is one rewarded video object for all requests, so its events are subscribed at set-up.
// Banners and interstitials are new objects for each request and are subscribed each time.
void AdmobManager::RegisterRewardEvents() {
  RewardBasedVideoAd& v = *rewardBasedVideo;
  v.OnAdLoaded.Subscribe(OnMain(&AdmobManager::HandleRewardBasedVideoLoaded));
  v.OnAdFailedToLoad.Subscribe(OnMain(&AdmobManager::HandleRewardBasedVideoFailedToLoad));
  v.OnAdOpening.Subscribe(OnMain(&AdmobManager::HandleRewardBasedVideoOpened));
  v.OnAdStarted.Subscribe(OnMain(&AdmobManager::HandleRewardBasedVideoStarted));
  v.OnAdRewarded.Subscribe(OnMain(&AdmobManager::HandleRewardBasedVideoRewarded));
  v.OnAdClosed.Subscribe(OnMain(&AdmobManager::HandleRewardBasedVideoClosed));
  v.OnAdLeavingApplication.Subscribe(OnMain(&AdmobManager::HandleRewardBasedVideoLeftApplication));
}

void AdmobManager::SubscribeBannerEvents(BannerView& banner) {
  banner.OnAdLoaded.Subscribe(OnMain(&AdmobManager::HandleAdLoaded));
  banner.OnAdFailedToLoad.Subscribe(OnMain(&AdmobManager::HandleAdFailedToLoad));
  banner.OnAdOpening.Subscribe(OnMain(&AdmobManager::HandleAdOpened));
  banner.OnAdClosed.Subscribe(OnMain(&AdmobManager::HandleAdClosed));
  banner.OnAdLeavingApplication.Subscribe(OnMain(&AdmobManager::HandleAdLeftApplication));
}

void AdmobManager::SubscribeInterstitialEvents(InterstitialAd& ad) {
  ad.OnAdLoaded.Subscribe(OnMain(&AdmobManager::HandleInterstitialLoaded));
  ad.OnAdFailedToLoad.Subscribe(OnMain(&AdmobManager::HandleInterstitialFailedToLoad));
  ad.OnAdOpening.Subscribe(OnMain(&AdmobManager::HandleInterstitialOpened));
  ad.OnAdClosed.Subscribe(OnMain(&AdmobManager::HandleInterstitialClosed));
  ad.OnAdLeavingApplication.Subscribe(OnMain(&AdmobManager::HandleInterstitialLeftApplication));
}

// Reads "npa" again for each request, so a choice changed after Start takes effect with the next
// ad. A stored 1 is sent as the text "1", a missing key as "0".
AdRequest AdmobManager::BuildRequest() {
  NpaValue = world().GetSystem<KeyValueStore>().GetInt("npa", 0);
  return AdRequest::Builder().AddExtra("npa", std::to_string(NpaValue)).Build();
}

// ---- Banner ----

const std::string& AdmobManager::BannerUnit() const {
  // With testAds on this dereferences sdk_, so call it only after EnsureSdk has returned true.
  return testAds ? sdk_->testIds().bannerId : ANDROID_BannerId;
}

// Safe to repeat: the flag, not the pointer, tells whether the banner is still usable, and a
// second call does nothing.
void AdmobManager::DestroyCurrentBanner() {
  if (bannerView && !bannerDestroyed_) bannerView->Destroy();
  bannerDestroyed_ = true;
}

// Callers must have run DestroyCurrentBanner first, as the old pointer is overwritten here. The
// events are subscribed before LoadAd so that a result arriving at once is not missed.
void AdmobManager::LoadNewBanner(std::shared_ptr<BannerView> banner) {
  bannerView = std::move(banner);
  bannerDestroyed_ = false;
  SubscribeBannerEvents(*bannerView);
  bannerView->LoadAd(BuildRequest());
}

void AdmobManager::RequestBanner() {
  if (!EnsureSdk()) return;
  DestroyCurrentBanner();
  const std::optional<AdSize> format = FormatOf(bannerAdsize);
  if (!format) {
    // No format for this size: the old banner is gone and no new one is made.
    Log::Error("Banner size {} has no banner format; no banner requested", static_cast<int>(bannerAdsize));
    return;
  }
  LoadNewBanner(sdk_->CreateBanner(BannerUnit(), *format, bannerAdPosition));
}

// Places the banner by coordinates instead of an AdPosition. Fractions are dropped, so a size of
// 320.9 by 50.5 asks for 320 by 50.
void AdmobManager::RequestBanner(Vector2 custom_BannerSize, Vector2 custom_BannerPos) {
  if (!EnsureSdk()) return;
  DestroyCurrentBanner();
  const AdSize size{TruncateDp(custom_BannerSize.x), TruncateDp(custom_BannerSize.y), false};
  LoadNewBanner(sdk_->CreateBanner(ANDROID_BannerId, size, TruncateDp(custom_BannerPos.x),
                                   TruncateDp(custom_BannerPos.y)));
}

void AdmobManager::RequestBanner(AdSize BannerSize, AdPosition BannerPos, bool Hide) {
  if (!EnsureSdk()) return;
  DestroyCurrentBanner();
  LoadNewBanner(sdk_->CreateBanner(BannerUnit(), BannerSize, BannerPos));
  // The load has already been started, and ShowBannerAd can bring the banner up later.
  if (Hide) bannerView->Hide();
}

// A destroyed banner stays in bannerView but is never called again.
void AdmobManager::HideBannerAd() {
  if (bannerView && !bannerDestroyed_) bannerView->Hide();
}

void AdmobManager::ShowBannerAd() {
  if (bannerView && !bannerDestroyed_) bannerView->Show();
}

// Afterwards HideBannerAd and ShowBannerAd do nothing until a new banner is requested.
void AdmobManager::DestroyBannerAd() { DestroyCurrentBanner(); }

// ---- Interstitial ----

void AdmobManager::RequestInterstitial(bool showInstantly) {
  if (!EnsureSdk()) return;
  // Only one interstitial is held at a time: the old one is destroyed before its pointer is
  // replaced, whether or not it was shown.
  if (interstitial) interstitial->Destroy();
  interstitial = sdk_->CreateInterstitial(testAds ? sdk_->testIds().interstitialId : ANDROID_InterstitialId);
  SubscribeInterstitialEvents(*interstitial);
  interstitial->LoadAd(BuildRequest());
  if (showInstantly) interstitial->Show();
}

// Also false before the first request, when there is no ad object yet.
bool AdmobManager::IsInterstitialReady() const { return interstitial && interstitial->IsLoaded(); }

void AdmobManager::ShowInterstitial() {
  if (IsInterstitialReady()) interstitial->Show();
}

// ---- Rewarded video ----

void AdmobManager::RequestRewardedVideo(std::string_view videoFor) {
  if (!EnsureSdk()) return;
  // Any other name leaves adUnitId as the last request set it: after "Fuel", an unknown name loads
  // the Fuel unit again, while as the very first request it ends at the error below.
  if (videoFor == "Vehicle") {
    adUnitId = ANDROID_RewardedId_Vehicle;
  } else if (videoFor == "Fuel") {
    adUnitId = ANDROID_RewardedId_Fuel;
  }
  // Comes after the choice by name, so the test unit replaces whichever was picked.
  if (testAds) adUnitId = sdk_->testIds().rewardedId;
  if (adUnitId.empty()) {
    // No kind has named a unit yet: a load without one could only fail.
    Log::Error("Rewarded video for \"{}\" has no ad unit; not requested", videoFor);
    return;
  }
  rewardBasedVideo->LoadAd(BuildRequest(), adUnitId);
}

void AdmobManager::ShowRewardBasedVideo() {
  if (!EnsureSdk()) return;
  if (rewardBasedVideo->IsLoaded()) {
    // Set before Show, because an event raised on the main thread runs its handler at once,
    // possibly before Show returns.
    rewardArmed_ = true;
    rewardBasedVideo->Show();
    return;
  }
  // Nothing is loaded, so this call shows no video; it only starts requests, and the caller has to
  // ask again once one has loaded.
  if (AdmobManager* m = instance; m != nullptr) {
    m->RequestRewardedVideo("Vehicle");
    m->RequestRewardedVideo("Fuel");
  }
}

// ---- Handlers ----

void AdmobManager::HandleAdLoaded() { Log::Info("HandleAdLoaded event received"); }
// When the event came from another thread, message refers to the copy that OnMain saved.
void AdmobManager::HandleAdFailedToLoad(const std::string& message) {
  Log::Info("HandleFailedToReceiveAd event received with message: {}", message);
}
void AdmobManager::HandleAdOpened() { Log::Info("HandleAdOpened event received"); }
void AdmobManager::HandleAdClosed() { Log::Info("HandleAdClosed event received"); }
void AdmobManager::HandleAdLeftApplication() { Log::Info("HandleAdLeftApplication event received"); }

// The interstitial handlers only log and keep no state: IsInterstitialReady asks the ad itself.
void AdmobManager::HandleInterstitialLoaded() { Log::Info("HandleInterstitialLoaded event received"); }
void AdmobManager::HandleInterstitialFailedToLoad(const std::string& message) {
  Log::Info("HandleInterstitialFailedToLoad event received with message: {}", message);
}
void AdmobManager::HandleInterstitialOpened() { Log::Info("HandleInterstitialOpened event received"); }
void AdmobManager::HandleInterstitialClosed() { Log::Info("HandleInterstitialClosed event received"); }
void AdmobManager::HandleInterstitialLeftApplication() {
  Log::Info("HandleInterstitialLeftApplication event received");
}

void AdmobManager::HandleRewardBasedVideoLoaded() {
  Log::Info("HandleRewardBasedVideoLoaded event received");
}
void AdmobManager::HandleRewardBasedVideoFailedToLoad(const std::string& message) {
  Log::Info("HandleRewardBasedVideoFailedToLoad event received with message: {}", message);
}
void AdmobManager::HandleRewardBasedVideoOpened() {
  Log::Info("HandleRewardBasedVideoOpened event received");
}
void AdmobManager::HandleRewardBasedVideoStarted() {
  Log::Info("HandleRewardBasedVideoStarted event received");
}
// Closing does not load the next video; that happens when ShowRewardBasedVideo next finds none
// loaded, or on an explicit request.
void AdmobManager::HandleRewardBasedVideoClosed() {
  Log::Info("HandleRewardBasedVideoClosed event received");
}
void AdmobManager::HandleRewardBasedVideoLeftApplication() {
  Log::Info("HandleRewardBasedVideoLeftApplication event received");
}

}  // namespace fw
