// The ad manager: start-up and consent, unit ids, single-slot banner and interstitial, the "npa"
// extra, rewarded requests, and SDKs that misbehave.
#include "ads/admob_manager.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "engine/sdk/local_ads_sdk.hpp"
#include "platform/game_object.hpp"
#include "platform/store.hpp"
#include "support/fake_ads_sdk.hpp"
#include "support/test_world.hpp"

namespace fw {
namespace {

// Runs a real AdmobManager against a fake SDK that records app ids, banners, interstitials and
// rewarded loads, so that a test can read back what the manager asked for. The fixture provides
// the fake before any manager exists. A test then makes a manager, steps one frame so that its
// Start runs, and either calls its request methods or raises events on the fake; the log is the
// other thing looked at. The final test does without the fixture and uses LocalAdsSdk in its own
// world.
class AdmobManagerTest : public test::WorldTest {
 protected:
  // The fake already exists here, although it is declared last: default member initialisers run
  // before the constructor's body.
  AdmobManagerTest() { world().GetSystem<AdsSdkService>().Provide(sdk); }

  // A manager as the scene authors it; Start runs with the next frame.
  AdmobManager& MakeManager(bool testAds = false) {
    AdmobManager& m = world().CreateObject("AdmobManager").AddComponent<AdmobManager>();
    m.ANDROID_AppId = "our-app";
    m.ANDROID_BannerId = "our-banner";
    m.ANDROID_InterstitialId = "our-interstitial";
    m.ANDROID_RewardedId_Fuel = "our-fuel";
    m.ANDROID_RewardedId_Vehicle = "our-vehicle";
    // Without stored consent Start still requests no banner, so most tests can count banners from
    // zero.
    m.loadBannerInStart = true;
    m.testAds = testAds;
    return m;
  }
  KeyValueStore& store() { return world().GetSystem<KeyValueStore>(); }

  std::shared_ptr<test::FakeAdsSdk> sdk = std::make_shared<test::FakeAdsSdk>();
};

TEST_F(AdmobManagerTest, StartUpRequestsABannerOnlyAfterConsent) {
  AdmobManager& m = MakeManager();
  tw.Step();
  EXPECT_EQ(sdk->initializedAppIds, std::vector<std::string>{"our-app"});
  EXPECT_EQ(m.rewardBasedVideo, &sdk->rewarded);
  // Exactly one handler: a second subscription would deliver each reward twice.
  EXPECT_EQ(sdk->rewarded.OnAdRewarded.handlerCount(), 1);
  EXPECT_TRUE(sdk->banners.empty());

  // Consent given in an earlier run: the banner comes with start-up.
  store().SetInt("yesprivacy", 1);
  // The stored consent outlives the restart. The SDK is provided anew, and as a fresh fake, so the
  // one banner counted below can only come from the second start-up. The first manager is not used
  // again after this point.
  tw.Restart();
  sdk = std::make_shared<test::FakeAdsSdk>();
  world().GetSystem<AdsSdkService>().Provide(sdk);
  MakeManager();
  tw.Step();
  ASSERT_EQ(sdk->banners.size(), 1U);
  EXPECT_EQ(sdk->banners[0]->adUnitId, "our-banner");
  EXPECT_EQ(sdk->banners[0]->size, AdSize::Banner());
  EXPECT_EQ(sdk->banners[0]->position, AdPosition::Bottom);
}

TEST_F(AdmobManagerTest, TestAdsUseTheSdkTestIdsExceptInTheCustomSizeBanner) {
  AdmobManager& m = MakeManager(true);
  tw.Step();
  m.RequestBanner();
  m.RequestBanner(AdSize::Leaderboard(), AdPosition::Top, false);
  // The fractions are cut off towards zero, not rounded: 300.9 becomes 300, 99.5 becomes 99 and
  // 10.7 becomes 10. The -0.5 tells cutting from flooring, since it has to give 0 and not -1. This
  // overload also keeps the game's own unit id while test ads are on.
  m.RequestBanner(Vector2{300.9f, 99.5f}, Vector2{10.7f, -0.5f});
  m.RequestInterstitial(false);
  m.RequestRewardedVideo("Vehicle");
  m.RequestRewardedVideo("Fuel");
  // With test ads on the kind does not matter: even an unknown one is loaded with the test unit,
  // hence three loads below.
  m.RequestRewardedVideo("Anything");

  EXPECT_EQ(sdk->initializedAppIds, std::vector<std::string>{"fake-test-app"});
  ASSERT_EQ(sdk->banners.size(), 3U);
  EXPECT_EQ(sdk->banners[0]->adUnitId, "fake-test-banner");
  EXPECT_EQ(sdk->banners[1]->adUnitId, "fake-test-banner");
  EXPECT_EQ(sdk->banners[1]->size, AdSize::Leaderboard());
  const test::FakeBanner& custom = *sdk->banners[2];
  EXPECT_EQ(custom.adUnitId, "our-banner");
  EXPECT_FALSE(custom.anchored);
  EXPECT_EQ(custom.size, (AdSize{300, 99, false}));
  EXPECT_EQ(custom.x, 10);
  EXPECT_EQ(custom.y, 0);
  EXPECT_EQ(sdk->interstitials.at(0)->adUnitId, "fake-test-interstitial");
  ASSERT_EQ(sdk->rewarded.loads.size(), 3U);
  for (const auto& load : sdk->rewarded.loads) EXPECT_EQ(load.adUnitId, "fake-test-rewarded");
}

TEST_F(AdmobManagerTest, RewardedKindsPickTheirUnitAndUnknownKindsKeepTheLastOne) {
  tw.ExpectError("has no ad unit; not requested");
  AdmobManager& m = MakeManager();
  tw.Step();
  m.RequestRewardedVideo("Other");  // nothing known yet: no unit, so nothing is asked for
  EXPECT_TRUE(sdk->rewarded.loads.empty());
  EXPECT_TRUE(tw.log.Contains("Rewarded video for \"Other\" has no ad unit; not requested"));

  m.RequestRewardedVideo("Fuel");
  m.RequestRewardedVideo("fuel");  // case matters
  m.RequestRewardedVideo("Vehicle");
  m.RequestRewardedVideo("");
  std::vector<std::string> units;
  for (const auto& load : sdk->rewarded.loads) units.push_back(load.adUnitId);
  // "Fuel" selects our-fuel, "fuel" matches no kind and reuses it, "Vehicle" selects our-vehicle,
  // and the empty kind reuses that. An unknown kind is therefore refused only while no unit has
  // been chosen yet.
  EXPECT_EQ(units, (std::vector<std::string>{"our-fuel", "our-fuel", "our-vehicle", "our-vehicle"}));
  EXPECT_EQ(m.adUnitId, "our-vehicle");
}

// The manager holds one banner and one interstitial. A replaced one has to be destroyed as well as
// let go, or it would live on with nothing in the manager to remove it. The fake keeps every
// object it handed out, so the old ones can still be examined.
TEST_F(AdmobManagerTest, EachRequestReplacesTheBannerOrInterstitialBeforeIt) {
  AdmobManager& m = MakeManager();
  tw.Step();
  m.RequestBanner();
  m.RequestBanner();
  ASSERT_EQ(sdk->banners.size(), 2U);
  EXPECT_TRUE(sdk->banners[0]->destroyed);
  EXPECT_FALSE(sdk->banners[1]->destroyed);
  EXPECT_EQ(m.bannerView, sdk->banners[1]);

  m.RequestInterstitial(false);
  m.RequestInterstitial(true);
  ASSERT_EQ(sdk->interstitials.size(), 2U);
  EXPECT_TRUE(sdk->interstitials[0]->destroyed);
  EXPECT_EQ(sdk->interstitials[0]->shows, 0);
  EXPECT_EQ(sdk->interstitials[1]->shows, 1);  // asked to show at once, loaded or not
}

TEST_F(AdmobManagerTest, LargeBannerSizeMakesNoBannerAndTouchesNoDestroyedOne) {
  tw.ExpectError("has no banner format; no banner requested");
  AdmobManager& m = MakeManager();
  tw.Step();
  m.RequestBanner();
  // A size without a format still clears the slot: the existing banner is destroyed and none takes
  // its place.
  m.bannerAdsize = BannerAdSizes::LargeBanner_320x100;
  m.RequestBanner();
  // A number that matches no known size has to take the same path, which is why the message is
  // counted twice at the end.
  m.bannerAdsize = static_cast<BannerAdSizes>(42);
  m.RequestBanner();
  // The slot is empty by now, so these three calls must do nothing; callsAfterDestroy would show
  // one that still reached the old banner.
  m.HideBannerAd();
  m.ShowBannerAd();
  m.DestroyBannerAd();
  ASSERT_EQ(sdk->banners.size(), 1U);
  EXPECT_TRUE(sdk->banners[0]->destroyed);
  EXPECT_EQ(sdk->banners[0]->loads.size(), 1U);
  EXPECT_EQ(sdk->banners[0]->callsAfterDestroy, 0);
  EXPECT_EQ(tw.log.Count("has no banner format; no banner requested"), 2);
}

TEST_F(AdmobManagerTest, EveryRequestCarriesTheStoredNpaReadAfresh) {
  AdmobManager& m = MakeManager();
  tw.Step();
  m.RequestBanner();
  // Changed between two requests on purpose. The first banner went out with "0", the value used
  // while nothing is stored; each later request has to show "1", which a value read once in Start
  // would not.
  store().SetInt("npa", 1);
  m.RequestBanner(AdSize::Banner(), AdPosition::Top, true);
  m.RequestBanner(Vector2{320.0f, 50.0f}, Vector2{0.0f, 0.0f});
  m.RequestInterstitial(false);
  m.RequestRewardedVideo("Fuel");
  EXPECT_EQ(sdk->banners[0]->loads.at(0).extras().at("npa"), "0");
  for (int i = 1; i < 3; ++i) EXPECT_EQ(sdk->banners[i]->loads.at(0).extras().at("npa"), "1") << i;
  // The third argument of the anchored overload asks for a banner that starts hidden.
  EXPECT_TRUE(sdk->banners[1]->hidden);
  EXPECT_EQ(sdk->interstitials[0]->loads.at(0).extras().at("npa"), "1");
  EXPECT_EQ(sdk->rewarded.loads.at(0).request.extras().at("npa"), "1");
  EXPECT_EQ(m.NpaValue, 1);
}

TEST_F(AdmobManagerTest, NothingRequestedMeansNothingReadyAndNothingShown) {
  AdmobManager& m = MakeManager();
  tw.Step();
  EXPECT_FALSE(m.IsInterstitialReady());
  // Nothing has been requested, so these four calls find empty slots and must return without
  // touching a null object.
  m.ShowInterstitial();
  m.HideBannerAd();
  m.ShowBannerAd();
  m.DestroyBannerAd();

  m.RequestInterstitial(false);
  // Requested but not loaded, so this show is ignored. That differs from
  // RequestInterstitial(true), which passes the show on without waiting for the load.
  m.ShowInterstitial();
  EXPECT_EQ(sdk->interstitials[0]->shows, 0);
  sdk->interstitials[0]->loaded = true;
  EXPECT_TRUE(m.IsInterstitialReady());
  m.ShowInterstitial();
  EXPECT_EQ(sdk->interstitials[0]->shows, 1);
}

TEST_F(AdmobManagerTest, ShowingAnUnloadedRewardedVideoRequestsBothKindsInstead) {
  AdmobManager& m = MakeManager();
  tw.Step();
  // With nothing loaded the call turns into two requests, vehicle first and then fuel, and shows
  // nothing.
  m.ShowRewardBasedVideo();
  EXPECT_EQ(sdk->rewarded.shows, 0);
  ASSERT_EQ(sdk->rewarded.loads.size(), 2U);
  EXPECT_EQ(sdk->rewarded.loads[0].adUnitId, "our-vehicle");
  EXPECT_EQ(sdk->rewarded.loads[1].adUnitId, "our-fuel");
  sdk->rewarded.loaded = true;
  m.ShowRewardBasedVideo();
  EXPECT_EQ(sdk->rewarded.shows, 1);
  // Still two: a show that succeeds asks for no further loads.
  EXPECT_EQ(sdk->rewarded.loads.size(), 2U);
}

TEST_F(AdmobManagerTest, EveryEventIsLoggedWithItsLine) {
  AdmobManager& m = MakeManager();
  tw.Step();
  m.RequestBanner();
  m.RequestInterstitial(false);
  const test::FakeBanner& b = *sdk->banners[0];
  const test::FakeInterstitial& i = *sdk->interstitials[0];
  const test::FakeRewarded& r = sdk->rewarded;
  // Each event is wrapped in a function so that it fires inside the loop, right after the log is
  // cleared. The lambdas capture by reference, which holds because they run while this scope is
  // alive.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { b.OnAdLoaded.Raise(); }, "HandleAdLoaded event received"},
      {[&] { b.OnAdFailedToLoad.Raise("No fill"); },
       "HandleFailedToReceiveAd event received with message: No fill"},
      {[&] { b.OnAdOpening.Raise(); }, "HandleAdOpened event received"},
      {[&] { b.OnAdClosed.Raise(); }, "HandleAdClosed event received"},
      {[&] { b.OnAdLeavingApplication.Raise(); }, "HandleAdLeftApplication event received"},
      {[&] { i.OnAdLoaded.Raise(); }, "HandleInterstitialLoaded event received"},
      {[&] { i.OnAdFailedToLoad.Raise("Timeout"); },
       "HandleInterstitialFailedToLoad event received with message: Timeout"},
      {[&] { i.OnAdOpening.Raise(); }, "HandleInterstitialOpened event received"},
      {[&] { i.OnAdClosed.Raise(); }, "HandleInterstitialClosed event received"},
      {[&] { i.OnAdLeavingApplication.Raise(); }, "HandleInterstitialLeftApplication event received"},
      {[&] { r.OnAdLoaded.Raise(); }, "HandleRewardBasedVideoLoaded event received"},
      {[&] { r.OnAdFailedToLoad.Raise("No fill"); },
       "HandleRewardBasedVideoFailedToLoad event received with message: No fill"},
      {[&] { r.OnAdOpening.Raise(); }, "HandleRewardBasedVideoOpened event received"},
      {[&] { r.OnAdStarted.Raise(); }, "HandleRewardBasedVideoStarted event received"},
      {[&] { r.OnAdClosed.Raise(); }, "HandleRewardBasedVideoClosed event received"},
      {[&] { r.OnAdLeavingApplication.Raise(); }, "HandleRewardBasedVideoLeftApplication event received"},
  };
  for (const auto& [raise, line] : cases) {
    tw.log.Clear();
    raise();
    EXPECT_EQ(tw.log.Count(line), 1) << line;
    // Counting all lines as well catches an event that is wired to a second handler, which the
    // first check alone would miss.
    EXPECT_EQ(tw.log.Lines().size(), 1U) << line;
  }
}

TEST_F(AdmobManagerTest, OneManagerSurvivesSceneLoadsAndLaterCopiesRemoveThemselves) {
  // Each load of the scene creates a manager, so the second load produces a copy beside the
  // survivor.
  world().RegisterScene("game", [this](World&) { MakeManager(); });
  ASSERT_TRUE(world().LoadScene("game"));
  tw.Step();
  AdmobManager* first = AdmobManager::instance;
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(world().LoadScene("game"));
  tw.Step();
  EXPECT_EQ(AdmobManager::instance, first);
  EXPECT_EQ(world().FindObjectsOfType<AdmobManager>().size(), 1U);
  // A copy that ran its start-up before removing itself would leave a second app id here and a
  // second reward handler below.
  EXPECT_EQ(sdk->initializedAppIds.size(), 1U);
  EXPECT_EQ(sdk->rewarded.OnAdRewarded.handlerCount(), 1);
}

TEST_F(AdmobManagerTest, EventsAfterTheManagerIsGoneOrFromOtherThreadsAreSafe) {
  AdmobManager& m = MakeManager();
  tw.Step();
  m.RequestBanner();
  // From a worker thread the line waits for the manager's next frame on the main thread.
  std::thread([&] { sdk->rewarded.OnAdLoaded.Raise(); }).join();
  // The thread has been joined, so the missing line is not a matter of timing: the event has been
  // raised and is waiting for a frame.
  EXPECT_FALSE(tw.log.Contains("HandleRewardBasedVideoLoaded event received"));
  tw.Step();
  EXPECT_EQ(tw.log.Count("HandleRewardBasedVideoLoaded event received"), 1);

  // From here on `m` refers to a destroyed object; only the fake SDK is used to raise events.
  world().DestroyImmediate(m.gameObject());
  EXPECT_EQ(AdmobManager::instance, nullptr);
  tw.log.Clear();
  sdk->banners[0]->OnAdLoaded.Raise();
  sdk->rewarded.OnAdRewarded.Raise(AdReward{"coins", 1.0});
  std::thread([&] { sdk->rewarded.OnAdClosed.Raise(); }).join();
  // A line queued by the worker thread would come out in this frame, so the log is checked only
  // afterwards.
  tw.Step();
  EXPECT_TRUE(tw.log.Lines().empty());
}

TEST_F(AdmobManagerTest, WithoutAnSdkTheGameGoesOnWithoutAds) {
  // Takes the place of the fixture's fake and has to come before the step, in which the manager
  // starts and looks for its SDK.
  world().GetSystem<AdsSdkService>().Provide(nullptr);
  AdmobManager& m = MakeManager();
  tw.Step();
  m.RequestBanner();
  m.RequestInterstitial(true);
  m.RequestRewardedVideo("Fuel");
  m.ShowRewardBasedVideo();
  EXPECT_FALSE(m.IsInterstitialReady());
  // Once for the whole run, although four more calls needed the SDK after start-up.
  EXPECT_EQ(tw.log.Count("No advertising SDK: the game runs without ads"), 1);
}

// With the local SDK: failing every load leaves only log lines; loads that succeed show.
TEST(AdmobManagerLocalSdk, FailedLoadsAreOnlyLoggedAndLoadedAdsShow) {
  test::TestWorld tw;
  auto sdk = std::make_shared<LocalAdsSdk>(tw.world());
  // While this message is set, each load fails and reports it as the reason.
  sdk->settings.failMessage = "No fill";
  tw.world().GetSystem<AdsSdkService>().Provide(sdk);
  AdmobManager& m = tw.world().CreateObject("AdmobManager").AddComponent<AdmobManager>();
  m.testAds = true;
  tw.Step();
  m.RequestBanner();
  m.RequestInterstitial(false);
  m.RequestRewardedVideo("Fuel");
  // The local SDK answers over the following frames, not within the request, so a second of game
  // time is stepped before looking at the results.
  tw.StepSeconds(1.0f);
  EXPECT_TRUE(tw.log.Contains("HandleFailedToReceiveAd event received with message: No fill"));
  EXPECT_TRUE(tw.log.Contains("HandleInterstitialFailedToLoad event received with message: No fill"));
  EXPECT_TRUE(tw.log.Contains("HandleRewardBasedVideoFailedToLoad event received with message: No fill"));
  EXPECT_FALSE(m.IsInterstitialReady());
  EXPECT_EQ(sdk->visibleBanners(), 0);

  // With the message cleared the same requests succeed. Both are made again because the failed
  // ones left nothing to show.
  sdk->settings.failMessage.clear();
  m.RequestBanner();
  m.RequestInterstitial(false);
  tw.StepSeconds(1.0f);
  EXPECT_EQ(sdk->visibleBanners(), 1);
  ASSERT_TRUE(m.IsInterstitialReady());
  m.ShowInterstitial();
  EXPECT_TRUE(sdk->showingInterstitial());
  EXPECT_TRUE(tw.log.Contains("HandleInterstitialOpened event received"));
}

}  // namespace
}  // namespace fw
