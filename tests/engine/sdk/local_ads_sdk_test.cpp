// The local advertising SDK: delayed loads, failures, recorded requests, and ads drawn and tapped.
#include "engine/sdk/local_ads_sdk.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/game_object.hpp"
#include "platform/ui.hpp"
#include "support/test_world.hpp"

namespace fw {
namespace {

// Names of the events an ad object raised, in order.
struct EventLog {
  // Tests compare this list as a whole, so a missing, repeated or misplaced event fails them.
  std::vector<std::string> names;
  // Works for any ad type that has these five events. The handlers keep a pointer to this log, so
  // the log must not be moved or copied away while the ad can still raise events.
  template <class Ad>
  void Watch(Ad& ad) {
    ad.OnAdLoaded.Subscribe([this] { names.emplace_back("loaded"); });
    // The message is joined to the tag, so a load that fails with "No fill" is logged as
    // "failed:No fill" and the tests check the text along with the order.
    ad.OnAdFailedToLoad.Subscribe([this](const std::string& m) { names.push_back("failed:" + m); });
    ad.OnAdOpening.Subscribe([this] { names.emplace_back("opening"); });
    ad.OnAdClosed.Subscribe([this] { names.emplace_back("closed"); });
    ad.OnAdLeavingApplication.Subscribe([this] { names.emplace_back("left"); });
  }
  // The two extra events go into the same list as those of Watch, which lets a test see that a
  // reward comes before the close.
  void WatchRewarded(RewardBasedVideoAd& ad) {
    Watch(ad);
    ad.OnAdStarted.Subscribe([this] { names.emplace_back("started"); });
    ad.OnAdRewarded.Subscribe([this](const AdReward&) { names.emplace_back("rewarded"); });
  }
};

class LocalAdsSdkTest : public test::WorldTest {
 protected:
  // The tests step around these numbers: 0.4 s is still before the load delay and 0.6 s is past
  // it, while 2 s leaves a video unfinished and 3.5 s passes its end.
  LocalAdsSdkTest() {
    LocalAdsSettings s;
    s.loadDelaySeconds = 0.5f;
    s.rewardedLengthSeconds = 3.0f;
    sdk = std::make_shared<LocalAdsSdk>(world(), s);
    world().GetSystem<AdsSdkService>().Provide(sdk);
  }
  static AdRequest Npa(const char* value) { return AdRequest::Builder().AddExtra("npa", value).Build(); }
  // Goes through the pointer queue and not through a direct click, so a button that is covered or
  // off the screen fails the test. Down and up are both queued before the single step. The
  // assertion ends only this helper on a null button; the calling test runs on.
  void Tap(Button* button) {
    ASSERT_NE(button, nullptr);
    const Vector2 at = button->gameObject().GetComponent<RectTransform>()->screenRect().center();
    world().input.QueuePointerDown(at);
    world().input.QueuePointerUp(at);
    tw.Step();
  }
  // Screen rectangles have their origin at the bottom left: a strip on the bottom edge has y = 0.
  static Rect StripRect(Button* strip) {
    return strip->gameObject().GetComponent<RectTransform>()->screenRect();
  }

  std::shared_ptr<LocalAdsSdk> sdk;
};

TEST_F(LocalAdsSdkTest, BannerLoadsAfterTheDelayAndShowsAtItsAnchor) {
  auto banner = sdk->CreateBanner("unit-b", AdSize::Banner(), AdPosition::Bottom);
  EventLog log;
  log.Watch(*banner);
  banner->LoadAd(Npa("1"));
  // The request is recorded as soon as LoadAd is called, before the delay has run.
  ASSERT_EQ(sdk->requests().size(), 1U);
  EXPECT_EQ(sdk->requests()[0].format, AdFormat::Banner);
  EXPECT_EQ(sdk->requests()[0].adUnitId, "unit-b");
  EXPECT_EQ(sdk->requests()[0].extras.at("npa"), "1");

  tw.StepSeconds(0.4f);
  EXPECT_TRUE(log.names.empty());
  EXPECT_EQ(sdk->visibleBanners(), 0);
  // 0.4 s and 0.2 s add up to 0.6 s, just past the delay of 0.5 s.
  tw.StepSeconds(0.2f);
  EXPECT_EQ(log.names, std::vector<std::string>{"loaded"});
  ASSERT_EQ(sdk->visibleBanners(), 1);
  // 320 x 50 centred on the bottom edge of the 1280 x 720 screen.
  EXPECT_EQ(StripRect(sdk->bannerButton()), (Rect{480.0f, 0.0f, 320.0f, 50.0f}));

  // Hiding keeps the loaded ad. Show brings it back without a new request, which is why "loaded"
  // stands only once in the log below.
  banner->Hide();
  EXPECT_EQ(sdk->visibleBanners(), 0);
  banner->Show();
  EXPECT_EQ(sdk->visibleBanners(), 1);
  // A single tap raises all three events, opening, left and closed, within the step that Tap
  // makes.
  Tap(sdk->bannerButton());
  EXPECT_EQ(log.names, (std::vector<std::string>{"loaded", "opening", "left", "closed"}));
  banner->Destroy();
  tw.Step();
  EXPECT_EQ(sdk->liveBanners(), 0);
  EXPECT_EQ(sdk->visibleBanners(), 0);
}

TEST_F(LocalAdsSdkTest, BannerPlacements) {
  struct Case {
    std::shared_ptr<BannerView> banner;
    Rect expected;
  };
  // Expected places on the 1280 x 720 screen: top right gives x = 1280 - 728 = 552 and y = 720 -
  // 90 = 630; the centre gives (1280 - 300) / 2 = 490 and (720 - 250) / 2 = 235; the smart banner
  // takes the full width. The custom offset counts down from the top, so y = 720 - 20 - 40 = 660.
  const std::vector<Case> cases = {
      {sdk->CreateBanner("a", AdSize::Leaderboard(), AdPosition::TopRight), {552.0f, 630.0f, 728.0f, 90.0f}},
      {sdk->CreateBanner("b", AdSize::MediumRectangle(), AdPosition::Center),
       {490.0f, 235.0f, 300.0f, 250.0f}},
      {sdk->CreateBanner("c", AdSize::SmartBanner(), AdPosition::Top), {0.0f, 670.0f, 1280.0f, 50.0f}},
      // Custom position: 10 dp from the left edge, 20 dp down from the top.
      {sdk->CreateBanner("d", AdSize{200, 40}, 10, 20), {10.0f, 660.0f, 200.0f, 40.0f}},
  };
  // Each banner is destroyed before the next one loads, so bannerButton() can only mean the strip
  // of the current case.
  for (const Case& c : cases) {
    c.banner->LoadAd(Npa("0"));
    tw.StepSeconds(0.6f);
    EXPECT_EQ(StripRect(sdk->bannerButton()), c.expected) << sdk->requests().back().adUnitId;
    c.banner->Destroy();
  }
}

TEST_F(LocalAdsSdkTest, FailingLoadsReportTheMessageAndDrawNothing) {
  // Set after the SDK was built: the setting is taken up by loads that follow, so it has to be in
  // place before the LoadAd calls.
  sdk->settings.failMessage = "No fill";
  auto banner = sdk->CreateBanner("unit-b", AdSize::Banner(), AdPosition::Bottom);
  auto interstitial = sdk->CreateInterstitial("unit-i");
  EventLog bannerLog;
  EventLog interstitialLog;
  EventLog rewardedLog;
  bannerLog.Watch(*banner);
  interstitialLog.Watch(*interstitial);
  // The rewarded video is one object that belongs to the SDK, unlike banners and interstitials,
  // which are created for each unit id. Its unit id is therefore given with each load.
  rewardedLog.WatchRewarded(sdk->RewardBasedVideo());
  banner->LoadAd(Npa("0"));
  interstitial->LoadAd(Npa("0"));
  sdk->RewardBasedVideo().LoadAd(Npa("0"), "unit-r");
  tw.StepSeconds(1.0f);
  EXPECT_EQ(bannerLog.names, std::vector<std::string>{"failed:No fill"});
  EXPECT_EQ(interstitialLog.names, std::vector<std::string>{"failed:No fill"});
  EXPECT_EQ(rewardedLog.names, std::vector<std::string>{"failed:No fill"});
  EXPECT_EQ(sdk->visibleBanners(), 0);
  // Showing an ad whose load failed does nothing, so there is no card and no close button.
  interstitial->Show();
  sdk->RewardBasedVideo().Show();
  EXPECT_EQ(sdk->closeButton(), nullptr);

  // Without a unit id nothing can load, even when the SDK is not told to fail.
  sdk->settings.failMessage.clear();
  sdk->RewardBasedVideo().LoadAd(Npa("0"), "");
  tw.StepSeconds(1.0f);
  // Only the last entry is looked at, because the "No fill" failure from above is still in the
  // log.
  EXPECT_EQ(rewardedLog.names.back(), "failed:Invalid request: no ad unit id");
}

TEST(LocalAdsSettings, FromEnvironment) {
  struct Case {
    const char* fail;
    const char* delay;
    std::string expectedMessage;
    float expectedDelay;
  };
  // For the failure variable, "1" picks the stock message, "0" or no value means no failure, and
  // other text becomes the message itself. A delay that is missing, negative or not a number falls
  // back to 0.25 s.
  const std::vector<Case> cases = {
      {"1", "0.1", "No fill", 0.1f},
      {"Network down", nullptr, "Network down", 0.25f},
      {"0", "-3", "", 0.25f},
      {nullptr, "soon", "", 0.25f},
  };
  for (const Case& c : cases) {
    c.fail != nullptr ? setenv("FERROWYN_ADS_FAIL", c.fail, 1) : unsetenv("FERROWYN_ADS_FAIL");
    c.delay != nullptr ? setenv("FERROWYN_ADS_DELAY", c.delay, 1) : unsetenv("FERROWYN_ADS_DELAY");
    const LocalAdsSettings s = LocalAdsSettings::FromEnvironment({});
    EXPECT_EQ(s.failMessage, c.expectedMessage) << (c.fail ? c.fail : "-");
    EXPECT_FLOAT_EQ(s.loadDelaySeconds, c.expectedDelay) << (c.delay ? c.delay : "-");
  }
  // The environment belongs to the whole process, so values left here would reach tests that run
  // later.
  unsetenv("FERROWYN_ADS_FAIL");
  unsetenv("FERROWYN_ADS_DELAY");
}

TEST_F(LocalAdsSdkTest, InterstitialShowsOnlyOnceLoadedAndClosesFromItsButton) {
  auto ad = sdk->CreateInterstitial("unit-i");
  EventLog log;
  log.Watch(*ad);
  ad->LoadAd(Npa("0"));
  // An early Show is dropped and not kept for later: the ad is still loaded and unshown after the
  // delay, and "opening" appears once in the log.
  ad->Show();  // not loaded yet
  EXPECT_FALSE(sdk->showingInterstitial());
  tw.StepSeconds(0.6f);
  ASSERT_TRUE(ad->IsLoaded());
  ad->Show();
  EXPECT_TRUE(sdk->showingInterstitial());
  // Showing uses up the load, so another Show needs another LoadAd first.
  EXPECT_FALSE(ad->IsLoaded());
  // The card covers the game: a tap in the middle of the screen lands on it, not on what is below.
  EXPECT_EQ(world().GetSystem<UISystem>().ButtonAt({640.0f, 360.0f}), nullptr);
  EXPECT_NE(world().GetSystem<UISystem>().Raycast({640.0f, 360.0f}), nullptr);
  Tap(sdk->closeButton());
  EXPECT_FALSE(sdk->showingInterstitial());
  // There is no "left" here, unlike after a tap on a banner, because the close button does not
  // leave the game.
  EXPECT_EQ(log.names, (std::vector<std::string>{"loaded", "opening", "closed"}));
  ad->Show();  // spent
  EXPECT_FALSE(sdk->showingInterstitial());
}

TEST_F(LocalAdsSdkTest, RewardedVideoPaysOnlyWhenWatchedToTheEndEvenWhileTheGameIsPaused) {
  RewardBasedVideoAd& video = sdk->RewardBasedVideo();
  EventLog log;
  log.WatchRewarded(video);
  world().time.timeScale = 0.0f;  // the garage pauses the game; the video still plays

  video.LoadAd(Npa("0"), "unit-r");
  tw.StepSeconds(0.6f);
  video.Show();
  ASSERT_TRUE(sdk->showingRewarded());
  tw.StepSeconds(2.0f);
  // About one of the three seconds remains, so the close that follows comes too early for a
  // reward.
  EXPECT_GT(sdk->rewardedSecondsLeft(), 0.5f);
  Tap(sdk->closeButton());
  EXPECT_EQ(log.names, (std::vector<std::string>{"loaded", "opening", "started", "closed"}));

  // The same video object is loaded again, so the log is emptied to hold only the second viewing.
  log.names.clear();
  video.LoadAd(Npa("0"), "unit-r");
  tw.StepSeconds(0.6f);
  video.Show();
  tw.StepSeconds(3.5f);
  // Compared exactly: the countdown stops at zero and does not run below it.
  EXPECT_EQ(sdk->rewardedSecondsLeft(), 0.0f);
  tw.StepSeconds(2.0f);  // staying on the finished video pays nothing more
  Tap(sdk->closeButton());
  EXPECT_EQ(log.names, (std::vector<std::string>{"loaded", "opening", "started", "rewarded", "closed"}));
  EXPECT_FALSE(video.IsLoaded());
}

TEST_F(LocalAdsSdkTest, DestroyedOrDroppedAdsNeverReportAndLeaveNothingOnScreen) {
  auto banner = sdk->CreateBanner("unit-b", AdSize::Banner(), AdPosition::Bottom);
  EventLog log;
  log.Watch(*banner);
  banner->LoadAd(Npa("0"));
  banner->Destroy();
  banner->LoadAd(Npa("0"));  // ignored: destroyed
  banner->Show();
  tw.StepSeconds(1.0f);
  EXPECT_TRUE(log.names.empty());
  // Only the first load was recorded. The one made after Destroy never became a request.
  EXPECT_EQ(sdk->requests().size(), 1U);

  auto ad = sdk->CreateInterstitial("unit-i");
  ad->LoadAd(Npa("0"));
  tw.StepSeconds(0.6f);
  ad->Show();
  ASSERT_TRUE(sdk->showingInterstitial());
  // Dropping the last handle while the card is up must take the card down, without a call to close
  // it.
  ad.reset();
  tw.Step();
  EXPECT_FALSE(sdk->showingInterstitial());
  EXPECT_EQ(sdk->closeButton(), nullptr);
}

TEST(LocalAdsSdkLifetime, TheSdkAndItsHandlesMayOutliveTheWorld) {
  // Declared outside the inner block so that all three pointers are still held when the world is
  // destroyed at its end.
  std::shared_ptr<LocalAdsSdk> sdk;
  std::shared_ptr<BannerView> banner;
  std::shared_ptr<InterstitialAd> ad;
  {
    test::TestWorld tw;
    sdk = std::make_shared<LocalAdsSdk>(tw.world());
    tw.world().GetSystem<AdsSdkService>().Provide(sdk);
    banner = sdk->CreateBanner("unit-b", AdSize::Banner(), AdPosition::Bottom);
    ad = sdk->CreateInterstitial("unit-i");
    banner->LoadAd({});
    ad->LoadAd({});
    tw.StepSeconds(1.0f);
    ad->Show();
    ASSERT_TRUE(sdk->showingInterstitial());
  }
  // From here on the world is gone. These calls must do nothing, and the queries below must answer
  // as if nothing were on screen.
  banner->Hide();
  banner->Destroy();
  ad->Show();
  EXPECT_EQ(sdk->visibleBanners(), 0);
  EXPECT_EQ(sdk->closeButton(), nullptr);
  ad.reset();
  // The banner handle is still held at this point, so it also has to cope with being released
  // after the SDK pointer.
  sdk.reset();
}

TEST_F(LocalAdsSdkTest, AdsStayOnScreenThroughSceneLoads) {
  world().RegisterScene("other", [](World& w) { w.CreateObject("other"); });
  auto banner = sdk->CreateBanner("unit-b", AdSize::Banner(), AdPosition::Bottom);
  banner->LoadAd(Npa("0"));
  tw.StepSeconds(0.6f);
  ASSERT_TRUE(world().LoadScene("other"));
  // The count is read one step after the load, when a strip that went away with the old scene
  // would be missing.
  tw.Step();
  EXPECT_EQ(sdk->visibleBanners(), 1);
}

}  // namespace
}  // namespace fw
