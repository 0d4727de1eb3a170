// The ad screens as a player meets them, tapped through the real UI with the local ad SDK: the
// consent panel on the first run and the ad test panel scene.
#include "world/game_scene_ads.hpp"

#include <gtest/gtest.h>

#include "ads/admob_manager.hpp"
#include "ads/ads_personlize.hpp"
#include "engine/sdk/local_ads_sdk.hpp"
#include "platform/game_object.hpp"
#include "platform/store.hpp"
#include "platform/ui.hpp"
#include "support/fake_ads_sdk.hpp"
#include "support/test_world.hpp"
#include "world/ad_test_scene.hpp"

namespace fw {
namespace {

class AdScreensTest : public test::WorldTest {
 protected:
  AdScreensTest() { Provide(); }
  void Provide() {
    LocalAdsSettings s;
    s.loadDelaySeconds = 0.3f;
    s.rewardedLengthSeconds = 2.0f;
    ads = std::make_shared<LocalAdsSdk>(world(), s);
    world().GetSystem<AdsSdkService>().Provide(ads);
    world().GetSystem<AnalyticsSdkService>().Provide(analytics);
  }
  // Taps the centre of the active object `name`, as a finger would; fails if it is not on top.
  void Tap(const char* name) {
    GameObject* go = world().Find(name);
    ASSERT_NE(go, nullptr) << name;
    const Vector2 at = go->GetComponent<RectTransform>()->screenRect().center();
    ASSERT_EQ(world().GetSystem<UISystem>().ButtonAt(at), go->GetComponent<Button>()) << name;
    world().input.QueuePointerDown(at);
    world().input.QueuePointerUp(at);
    tw.Step();
  }
  void TapClose() {
    Button* close = ads->closeButton();
    ASSERT_NE(close, nullptr);
    const Vector2 at = close->gameObject().GetComponent<RectTransform>()->screenRect().center();
    world().input.QueuePointerDown(at);
    world().input.QueuePointerUp(at);
    tw.Step();
  }

  std::shared_ptr<LocalAdsSdk> ads;
  std::shared_ptr<test::FakeAnalyticsSdk> analytics = std::make_shared<test::FakeAnalyticsSdk>();
};

TEST_F(AdScreensTest, FirstRunAsksForConsentAndTheBannerFollowsContinue) {
  const AdsSceneParts parts = AddAdsToScene(world());
  tw.StepSeconds(1.0f);
  EXPECT_TRUE(parts.consent->gameObject().activeInHierarchy());
  EXPECT_EQ(ads->visibleBanners(), 0);
  EXPECT_TRUE(ads->requests().empty());
  EXPECT_EQ(analytics->checks, 1);

  Tap("Manage");
  Tap("Unpersonalised");
  EXPECT_TRUE(world().Find("DeclineText") != nullptr);
  Tap("Continue");
  EXPECT_FALSE(parts.consent->gameObject().activeInHierarchy());
  ASSERT_EQ(ads->requests().size(), 1U);
  EXPECT_EQ(ads->requests()[0].extras.at("npa"), "1");
  tw.StepSeconds(0.5f);
  EXPECT_EQ(ads->visibleBanners(), 1);

  // The next start: no panel; the banner comes by itself.
  tw.Restart();
  Provide();
  const AdsSceneParts again = AddAdsToScene(world());
  tw.StepSeconds(0.5f);
  EXPECT_FALSE(again.consent->gameObject().activeInHierarchy());
  EXPECT_EQ(ads->visibleBanners(), 1);
}

TEST_F(AdScreensTest, TheAdTestPanelDrivesEveryKindOfAd) {
  RegisterAdTestScene(world(), "game");
  world().RegisterScene("game", [](World& w) { AddAdsToScene(w); });
  ASSERT_TRUE(world().LoadScene(kAdTestSceneName));
  tw.Step();

  Tap("LoadRewardedBasedVideo");
  EXPECT_TRUE(ads->requests().empty());

  Tap("LoadInterstitial");
  Tap("ShowInterstitial");  // not loaded yet
  EXPECT_FALSE(ads->showingInterstitial());
  tw.StepSeconds(0.5f);
  Tap("ShowInterstitial");
  EXPECT_TRUE(ads->showingInterstitial());
  TapClose();
  EXPECT_TRUE(tw.log.Contains("HandleInterstitialClosed event received"));

  Tap("LoadBanner");
  tw.StepSeconds(0.5f);
  EXPECT_EQ(ads->visibleBanners(), 1);
  Tap("HideBanner");
  EXPECT_EQ(ads->visibleBanners(), 0);
  Tap("ShowBanner");
  EXPECT_EQ(ads->visibleBanners(), 1);
  Tap("DestroyBanner");
  tw.Step();
  EXPECT_EQ(ads->liveBanners(), 0);

  Tap("ShowRewardedVideo");  // none loaded: this asks for them
  EXPECT_EQ(ads->requests().back().format, AdFormat::Rewarded);
  tw.StepSeconds(0.5f);
  Tap("ShowRewardedVideo");
  EXPECT_TRUE(ads->showingRewarded());
  tw.StepSeconds(2.5f);
  TapClose();
  EXPECT_TRUE(tw.log.Contains("HandleRewardBasedVideoClosed event received"));
  // The panel says what the manager holds.
  EXPECT_NE(world().Find("Status")->GetComponent<Text>()->text.find("Rewarded video: not loaded"),
            std::string::npos);

  AdmobManager* manager = AdmobManager::instance;
  Tap("SceneLoad");
  tw.Step();
  EXPECT_EQ(world().activeScene(), "game");
  EXPECT_EQ(AdmobManager::instance, manager);
  EXPECT_EQ(world().FindObjectsOfType<AdmobManager>().size(), 1U);
}

}  // namespace
}  // namespace fw
