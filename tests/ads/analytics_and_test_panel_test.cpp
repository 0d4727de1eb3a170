// The analytics start-up (dependency check off the main thread, the hide hook) and the ad test panel.
#include <gtest/gtest.h>

#include <thread>

#include "ads/admob_manager.hpp"
#include "ads/admob_test_call.hpp"
#include "ads/testingss.hpp"
#include "platform/game_object.hpp"
#include "support/fake_ads_sdk.hpp"
#include "support/test_world.hpp"

namespace fw {
namespace {

// Drives two components against fakes of the SDKs they call. The first fixture hands a fake
// analytics SDK to the world, adds testingss and steps once, after which a callback waits in
// sdk->pendingCheck; a test answers it through Complete and reads the log, the app and the
// collection flag. The second puts an AdmobManager with four ids beside an AdmobTestCall panel,
// calls the panel's methods and looks at what reached the fake ads SDK.
class TestingssTest : public test::WorldTest {
 protected:
  TestingssTest() {
    // Provided before the component is added, so that start-up code finds the fake in place.
    world().GetSystem<AnalyticsSdkService>().Provide(sdk);
    starter = &world().CreateObject("testingss").AddComponent<testingss>();
    tw.Step();
  }
  // The SDK answers on a thread of its own, as it does on a device.
  void Complete(DependencyStatus status) {
    // ASSERT_TRUE returns from Complete alone, which is enough to keep the new thread from calling
    // an empty callback.
    ASSERT_TRUE(sdk->pendingCheck);
    // The join ends the callback before Complete returns, so capturing status by reference is
    // sound and the tests can read the results without another step.
    std::thread([&] { sdk->pendingCheck(status); }).join();
  }
  std::shared_ptr<test::FakeAnalyticsSdk> sdk = std::make_shared<test::FakeAnalyticsSdk>();
  testingss* starter = nullptr;
};

TEST_F(TestingssTest, AvailableDependenciesEnableCollectionAndKeepTheApp) {
  EXPECT_EQ(sdk->checks, 1);
  EXPECT_EQ(starter->app(), nullptr);
  Complete(DependencyStatus::Available);
  EXPECT_TRUE(tw.log.Contains("asadddddddddddddddddddddddddddd"));
  EXPECT_TRUE(sdk->analyticsCollectionEnabled());
  EXPECT_EQ(starter->app(), sdk->app);
  EXPECT_EQ(tw.log.Count(LogLevel::Error), 0);
}

TEST_F(TestingssTest, AFailedCheckStillEnablesCollectionAndLogsTheStatus) {
  tw.ExpectError("Could not resolve all analytics dependencies");
  Complete(DependencyStatus::UnavailableMissing);
  EXPECT_TRUE(sdk->analyticsCollectionEnabled());
  EXPECT_EQ(starter->app(), nullptr);
  const auto lines = tw.log.Lines();
  // Exactly two lines, in this order: the marker is logged before the status is judged, so it
  // appears on success and on failure alike.
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].text, "asadddddddddddddddddddddddddddd");
  EXPECT_EQ(lines[1].level, LogLevel::Error);
  EXPECT_EQ(lines[1].text, "Could not resolve all analytics dependencies: UnavailableMissing");
}

TEST_F(TestingssTest, ACheckThatAnswersAfterTheSceneIsGoneIsHarmless) {
  // The SDK still holds the callback after its component is gone. From here starter dangles, so
  // the test reads nothing but sdk.
  world().DestroyImmediate(starter->gameObject());
  Complete(DependencyStatus::Available);
  EXPECT_TRUE(sdk->analyticsCollectionEnabled());
}

TEST_F(TestingssTest, HidingTheGameStopsItsClockAndShowingRestartsIt) {
  // The argument works as "visible": false sets the time scale to 0, true sets it back to 1.
  starter->OnHideGame(false);
  EXPECT_EQ(world().time.timeScale, 0.0f);
  const float before = world().time.time;
  tw.Step(10);
  EXPECT_EQ(world().time.time, before);
  starter->OnHideGame(true);
  EXPECT_EQ(world().time.timeScale, 1.0f);
  tw.Step(10);
  EXPECT_GT(world().time.time, before);
}

class AdmobTestCallTest : public test::WorldTest {
 protected:
  AdmobTestCallTest() {
    world().GetSystem<AdsSdkService>().Provide(sdk);
    manager = &world().CreateObject("AdmobManager").AddComponent<AdmobManager>();
    manager->ANDROID_BannerId = "our-banner";
    manager->ANDROID_InterstitialId = "our-interstitial";
    manager->ANDROID_RewardedId_Fuel = "our-fuel";
    manager->ANDROID_RewardedId_Vehicle = "our-vehicle";
    panel = &world().CreateObject("AdTestPanel").AddComponent<AdmobTestCall>();
    tw.Step();
  }
  std::shared_ptr<test::FakeAdsSdk> sdk = std::make_shared<test::FakeAdsSdk>();
  AdmobManager* manager = nullptr;
  AdmobTestCall* panel = nullptr;
};

TEST_F(AdmobTestCallTest, ButtonsDriveTheManager) {
  // This button reaches nothing in the fake. The three empty lists also show that start-up loaded
  // no ad by itself, so the counts below come from the buttons.
  panel->LoadRewardedBasedVideo();
  EXPECT_TRUE(sdk->rewarded.loads.empty());
  EXPECT_TRUE(sdk->banners.empty());
  EXPECT_TRUE(sdk->interstitials.empty());

  panel->LoadInterstitial();
  ASSERT_EQ(sdk->interstitials.size(), 1U);
  EXPECT_EQ(sdk->interstitials[0]->shows, 0);
  // The fake does not finish a load on its own; the test sets the flag so that the show goes
  // through and shows moves from 0 to 1.
  sdk->interstitials[0]->loaded = true;
  panel->ShowInterstitial();
  EXPECT_EQ(sdk->interstitials[0]->shows, 1);

  panel->LoadBanner();
  ASSERT_EQ(sdk->banners.size(), 1U);
  panel->HideBanner();
  EXPECT_TRUE(sdk->banners[0]->hidden);
  panel->ShowBanner();
  EXPECT_FALSE(sdk->banners[0]->hidden);
  panel->DestroyBanner();
  EXPECT_TRUE(sdk->banners[0]->destroyed);

  panel->ShowRewardedVideo();  // none loaded: asks for both kinds
  EXPECT_EQ(sdk->rewarded.loads.size(), 2U);
}

TEST_F(AdmobTestCallTest, SceneButtonLoadsTheNamedSceneAndTheManagerStays) {
  tw.ExpectError("is not registered");
  world().RegisterScene("game", [](World& w) { w.CreateObject("GameRoot"); });
  panel->sceneToLoad = "game";
  panel->SceneLoad();
  tw.Step();
  EXPECT_NE(world().Find("GameRoot"), nullptr);
  // The scene change destroyed the panel, so the panel pointer must not be used any more and a
  // second one is made below.
  EXPECT_EQ(world().FindObjectOfType<AdmobTestCall>(), nullptr);
  EXPECT_EQ(AdmobManager::instance, manager);

  // Cleared so that the message looked for below can come only from the load of "nowhere".
  tw.log.Clear();
  world().CreateObject("AdTestPanel").AddComponent<AdmobTestCall>().sceneToLoad = "nowhere";
  world().FindObjectOfType<AdmobTestCall>()->SceneLoad();
  EXPECT_TRUE(tw.log.Contains("Scene 'nowhere' is not registered"));
}

}  // namespace
}  // namespace fw
