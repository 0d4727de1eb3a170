// The game's adverts through the real ad manager: interstitials around play, rewarded videos that
// refuel or count towards a car, and SDKs that answer twice, from another thread or too late.
#include <gtest/gtest.h>

#include <thread>

#include "ads/admob_manager.hpp"
#include "game/persisted_keys.hpp"
#include "game_fixture.hpp"
#include "platform/store.hpp"
#include "support/fake_ads_sdk.hpp"

namespace fw::test {
namespace {

class GameAdsTest : public GameTest {
 protected:
  void SetUp() override {
    world().GetSystem<AdsSdkService>().Provide(sdk);
    GameTest::SetUp();
  }
  // A restart of the game with a fresh SDK (each world gets its own).
  void RestartWithSdk() {
    scene = {};
    tw.Restart();
    sdk = std::make_shared<FakeAdsSdk>();
    world().GetSystem<AdsSdkService>().Provide(sdk);
    BuildScene();
  }
  int Watched() { return keys::Read(store(), keys::TotalWatchedVideos); }
  // The player asks for a video with the keys set as given; the SDK has one loaded and shows it.
  void WatchWithKeys(int forCar, int forFuel) {
    keys::Write(store(), keys::AdForCar, forCar);
    keys::Write(store(), keys::AdForFuel, forFuel);
    sdk->rewarded.loaded = true;
    AdmobManager::instance->ShowRewardBasedVideo();
    sdk->rewarded.loaded = false;
  }
  void Reward() { sdk->rewarded.OnAdRewarded.Raise(AdReward{"Reward", 1.0}); }

  std::shared_ptr<FakeAdsSdk> sdk = std::make_shared<FakeAdsSdk>();
};

TEST_F(GameAdsTest, TheScreenControllerAsksForAnInterstitialAndBothVideosAtStart) {
  ASSERT_NE(AdmobManager::instance, nullptr);
  ASSERT_EQ(sdk->interstitials.size(), 1U);
  EXPECT_EQ(sdk->interstitials[0]->shows, 0);
  ASSERT_EQ(sdk->rewarded.loads.size(), 2U);
  EXPECT_EQ(sdk->rewarded.loads[0].adUnitId, "ferrowyn-rewarded-vehicle");
  EXPECT_EQ(sdk->rewarded.loads[1].adUnitId, "ferrowyn-rewarded-fuel");
  EXPECT_TRUE(sdk->banners.empty());  // no consent in this run's store
}

TEST_F(GameAdsTest, PlayShowsAReadyInterstitialBeforeTheDriveAndOtherwiseDrivesAtOnce) {
  ASSERT_TRUE(Tap("Play"));
  EXPECT_EQ(handler().ShownScreen(), "loading");
  EXPECT_EQ(sdk->interstitials.size(), 2U);  // none was ready: the next one is asked for

  RestartWithSdk();
  sdk->interstitials.back()->loaded = true;
  ASSERT_TRUE(Tap("Play"));
  EXPECT_EQ(handler().ShownScreen(), "advert cover");
  tw.StepSeconds(2.1f);
  EXPECT_EQ(sdk->interstitials.back()->shows, 1);
  tw.StepSeconds(3.2f);
  EXPECT_EQ(handler().ShownScreen(), "playing");
}

TEST_F(GameAdsTest, RewardsGoByTheStoredPurposeAndTheCarComesFirst) {
  struct Case {
    int forCar;
    int forFuel;
    int paid;  // videos counted by the reward
    bool extraFuel;
  };
  const std::vector<Case> cases = {{0, 1, 1, true}, {1, 0, 1, false}, {1, 1, 1, false}, {0, 0, 0, false}};
  for (const Case& c : cases) {
    RestartWithSdk();
    const int before = Watched();
    WatchWithKeys(c.forCar, c.forFuel);
    Reward();
    EXPECT_EQ(Watched() - before, c.paid) << c.forCar << c.forFuel;
    EXPECT_EQ(handler().ExtraFueling, c.extraFuel) << c.forCar << c.forFuel;
  }
}

TEST_F(GameAdsTest, ARewardReportedTwiceOrWithoutAVideoPaysOnce) {
  StartPlaying();
  Reward();  // nothing was shown
  EXPECT_EQ(Watched(), 0);
  WatchWithKeys(1, 0);
  Reward();
  Reward();
  EXPECT_EQ(Watched(), 1);
}

TEST_F(GameAdsTest, ARewardFromAnotherThreadIsPaidOnTheMainThreadInTheNextFrame) {
  StartPlaying();
  WatchWithKeys(0, 1);
  std::thread([this] { Reward(); }).join();
  EXPECT_EQ(Watched(), 0);
  EXPECT_FALSE(handler().ExtraFueling);
  tw.Step();
  EXPECT_EQ(Watched(), 1);
  EXPECT_TRUE(handler().ExtraFueling);
}

TEST_F(GameAdsTest, ARewardAfterTheGameSceneIsGoneIsDropped) {
  StartPlaying();
  WatchWithKeys(0, 1);
  world().RegisterScene("empty", [](World&) {});
  ASSERT_TRUE(world().LoadScene("empty"));
  ASSERT_EQ(canvas_handler::instance, nullptr);
  ASSERT_NE(AdmobManager::instance, nullptr);  // it survives scene loads
  Reward();
  tw.Step();
  EXPECT_EQ(Watched(), 0);
}

TEST_F(GameAdsTest, AnSdkThatNeverAnswersLeavesTheGamePlaying) {
  StartPlaying();
  ASSERT_TRUE(Tap("FuelVideo"));  // nothing loaded: new videos are asked for, nothing shows
  EXPECT_EQ(sdk->rewarded.shows, 0);
  EXPECT_EQ(sdk->rewarded.loads.size(), 4U);
  tw.StepSeconds(5.0f);
  EXPECT_EQ(handler().ShownScreen(), "playing");
  EXPECT_EQ(Watched(), 0);
}

}  // namespace
}  // namespace fw::test
