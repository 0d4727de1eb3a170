// Fuel, distance and respawn through the real scene and its clock: the tank's 120 ticks, the
// engine dying at the 121st, the refill and the confirmation, the extra tank of a rewarded video,
// the distance counter, and the respawn after falling into water or off the land.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/persisted_keys.hpp"
#include "game_fixture.hpp"
#include "platform/audio_system.hpp"
#include "platform/game_object.hpp"
#include "platform/image.hpp"
#include "platform/physics.hpp"
#include "platform/store.hpp"
#include "platform/text.hpp"
#include "platform/vehicle.hpp"

namespace fw {
namespace {

class Fuel : public test::GameTest {
 protected:
  // The city without its road network: fuel does not need the traffic, and the frames are cheaper.
  void SetUp() override {
    auto quiet = std::make_shared<MapDocument>(*test::DefaultCityMap());
    quiet->networks.clear();
    ProvideAds();
    BuildScene(OnMap(quiet));
    StartPlaying();
    handler().StartTimer();  // tick k falls k seconds from here
    frames_ = 0;
  }
  // Steps to half a second after tick k.
  void AfterTick(int k) {
    const int target = 60 * k + 30;
    tw.Step(target - frames_);
    frames_ = target;
  }
  void Run(int frames) {
    tw.Step(frames);
    frames_ += frames;
  }
  float Main() { return handler().fill_Image->fillAmount(); }
  float Icon() { return handler().FillImgIcon->fillAmount(); }
  float Extra() { return handler().extraFuelFillImg->fillAmount(); }
  bool Confirmation() { return handler().fuelEndPanel->transform().GetChild(1).gameObject().activeSelf(); }
  VehicleController& Car() { return *handler().Player->GetComponent<VehicleController>(); }

  int frames_ = 0;
};

TEST_F(Fuel, TheTankEmptiesOverTicksTheEngineDiesAtThe121stAndThePanelRefills) {
  for (int k = 1; k <= 119; ++k) {
    AfterTick(k);
    ASSERT_NEAR(Main(), 1.0f - 0.0084f * static_cast<float>(k), 1e-4f) << "tick " << k;
    ASSERT_NEAR(Icon(), Main(), 1e-6f);
  }
  AfterTick(120);
  EXPECT_EQ(Main(), 0.0f);
  EXPECT_EQ(handler().count, 0);
  EXPECT_TRUE(Car().engineRunning());
  AfterTick(121);
  EXPECT_FALSE(Car().engineRunning());
  EXPECT_FALSE(scene.mainCamera->GetComponent<FollowCamera>()->cameraActive());
  EXPECT_FALSE(handler().IsInvoking("Timer_Start"));
  EXPECT_EQ(handler().ShownScreen(), "playing");  // the panel comes a second later
  AfterTick(122);
  EXPECT_EQ(handler().ShownScreen(), "fuel end");
  EXPECT_FALSE(handler().GamePlay->activeSelf());
  EXPECT_FALSE(Confirmation());
  EXPECT_TRUE(handler().Fill_fuel_start);

  // The refill takes 5 s; the panel's gauge follows the main one, then the confirmation and a beep.
  tw.StepSeconds(2.5f);
  EXPECT_NEAR(Main(), 0.6f, 0.01f);  // 3 s into the refill
  EXPECT_EQ(handler().fill_img_on_panel->fillAmount(), Main());
  EXPECT_FALSE(Confirmation());
  tw.StepSeconds(2.6f);
  EXPECT_EQ(Main(), 1.0f);
  EXPECT_EQ(Icon(), 1.0f);
  EXPECT_TRUE(Confirmation());
  EXPECT_FALSE(handler().Fill_fuel_start);
  EXPECT_EQ(world().GetSystem<AudioSystem>().CountStarts(handler().beep), 1);
  EXPECT_EQ(keys::Read(store(), keys::GameWon), 1);
  PressBack();  // nothing over the fuel-end panel
  EXPECT_EQ(handler().ShownScreen(), "fuel end");

  ASSERT_TRUE(Tap("Refuel"));
  EXPECT_EQ(handler().ShownScreen(), "playing");
  EXPECT_EQ(handler().count, canvas_handler::kTankTicks);
  EXPECT_TRUE(handler().IsInvoking("Timer_Start"));
  EXPECT_TRUE(scene.mainCamera->GetComponent<FollowCamera>()->cameraActive());
  tw.StepSeconds(1.5f);
  EXPECT_TRUE(Car().engineRunning());
  EXPECT_NEAR(Main(), 1.0f - 0.0084f, 1e-4f);
}

TEST_F(Fuel, AVideoRefillsAHalfEmptyTankAndAddsAnExtraTankThatDrainsFirst) {
  AfterTick(60);
  ASSERT_NEAR(Main(), 0.496f, 1e-3f);
  handler().RewardedFuel();  // as the ad manager pays out
  EXPECT_EQ(Main(), 1.0f);
  EXPECT_EQ(Icon(), 1.0f);
  EXPECT_EQ(Extra(), 1.0f);
  EXPECT_TRUE(handler().ExtraFueling);
  EXPECT_FALSE(handler().VideoIconFor2xFuel->activeSelf());
  EXPECT_EQ(keys::Read(store(), keys::TotalWatchedVideos), 1);

  AfterTick(180);  // 120 ticks of the extra tank
  EXPECT_EQ(Extra(), 0.0f);
  EXPECT_EQ(Main(), 1.0f);
  EXPECT_EQ(handler().count, 0);
  EXPECT_TRUE(handler().ExtraFueling);
  AfterTick(181);  // the 121st ends it without touching the main tank
  EXPECT_FALSE(handler().ExtraFueling);
  EXPECT_EQ(handler().count, canvas_handler::kTankTicks);
  EXPECT_EQ(Main(), 1.0f);
  EXPECT_TRUE(handler().VideoIconFor2xFuel->activeSelf());
  AfterTick(182);
  EXPECT_NEAR(Main(), 1.0f - 0.0084f, 1e-4f);
}

TEST_F(Fuel, ASecondExtraFuelRequestWhileTheExtraTankDrainsChangesNothing) {
  ASSERT_TRUE(Tap("FuelVideo"));
  EXPECT_EQ(keys::Read(store(), keys::AdForFuel), 1);
  EXPECT_EQ(keys::Read(store(), keys::AdForCar), 0);
  EXPECT_EQ(ads->rewarded.shows, 1);
  handler().RewardedFuel();
  keys::Write(store(), keys::AdForCar, 1);  // a car video asked for meanwhile
  keys::Write(store(), keys::AdForFuel, 0);
  EXPECT_FALSE(Tap("FuelVideo"));  // hidden while the extra tank drains
  handler().WatchVideoAdForFreeFuel();
  EXPECT_EQ(keys::Read(store(), keys::AdForCar), 1);
  EXPECT_EQ(keys::Read(store(), keys::AdForFuel), 0);
  EXPECT_EQ(ads->rewarded.shows, 1);
}

TEST_F(Fuel, At60FramesASecondASteadySpeedOf100AddsSixThousandthsAKilometreASecond) {
  GameObject& car = *handler().Player;
  if (auto* pilot = car.GetComponent<Autopilot>()) pilot->SetEnabled(false);
  auto& body = *car.GetComponent<Rigidbody>();
  body.SetIsKinematic(true);
  world().time.fixedDeltaTime = 1.0f / 60.0f;  // one physics step a frame: the body's speed is steady
  const float metresPerFrame = 100.0f / 3.6f / 60.0f;
  const auto drive = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      car.transform().SetPosition(car.transform().position() + Vector3(metresPerFrame, 0.0f, 0.0f));
      tw.Step();
    }
  };
  drive(60);  // up to speed
  ASSERT_NEAR(Car().CurrentSpeed(), 100.0f, 0.5f);
  keys::Write(store(), keys::DriftCount, 5.0f);
  drive(600);
  EXPECT_NEAR(keys::Read(store(), keys::DriftCount), 5.06f, 2e-4f);
  EXPECT_EQ(handler().distanceCalculatorText->text, "05.06");
  EXPECT_NEAR(handler().TotalDistanceTravelled, 0.0001f, 1e-6f);

  // Paused, the car's last velocity is not distance driven.
  ASSERT_TRUE(Tap("Pause"));
  const float paused = keys::Read(store(), keys::DriftCount);
  tw.Step(120);
  EXPECT_EQ(keys::Read(store(), keys::DriftCount), paused);
}

TEST_F(Fuel, FallingIntoWaterBringsOneCarBackBehindTheBlackCoverAndKeepsTheTimer) {
  AfterTick(10);
  const Ref<GameObject> drowned = handler().Player;
  handler().DroppedIntoWater();
  Run(1);
  EXPECT_EQ(handler().ShownScreen(), "black cover");
  EXPECT_FALSE(scene.mainCamera->GetComponent<FollowCamera>()->cameraActive());
  Run(36);
  handler().DroppedIntoWater();  // again, while the first respawn runs
  Run(84);
  EXPECT_FALSE(drowned);
  EXPECT_EQ(PlayerCarCount(), 1);
  EXPECT_EQ(handler().ShownScreen(), "black cover");
  Run(60);
  EXPECT_EQ(handler().ShownScreen(), "playing");
  EXPECT_TRUE(scene.mainCamera->GetComponent<FollowCamera>()->cameraActive());
  EXPECT_EQ(PlayerCarCount(), 1);
  EXPECT_EQ(&scene.trafficAnchor->transform().root(), &handler().Player->transform());
  AfterTick(15);
  EXPECT_EQ(handler().count, canvas_handler::kTankTicks - 15);  // the timer went on throughout
}

TEST_F(Fuel, ACarThatFallsOffTheLandIsRespawnedLikeAFallIntoWater) {
  // The map's lowest ground, for a point beyond the walls with nothing below it.
  float east = std::numeric_limits<float>::lowest();
  float lowest = std::numeric_limits<float>::max();
  for (const MapSurface& surface : scene.map->surfaces) {
    for (const Vector3& v : surface.vertices) {
      east = std::max(east, v.x);
      lowest = std::min(lowest, v.y);
    }
  }
  const float kill = handler().killHeight;
  EXPECT_LT(kill, lowest - 5.0f);
  EXPECT_GT(kill, lowest - 100.0f);
  AfterTick(10);
  const Ref<GameObject> lost = handler().Player;
  auto& body = *lost->GetComponent<Rigidbody>();
  body.SetPosition({east + 40.0f, lowest + 1.0f, 0.0f});
  body.SetVelocity(kZero);
  int falling = 0;
  while (handler().ShownScreen() != "black cover" && falling < 600) {
    Run(1);
    ++falling;
  }
  ASSERT_EQ(handler().ShownScreen(), "black cover")
      << "still falling at y " << lost->transform().position().y;
  EXPECT_LT(lost->transform().position().y, kill + 1.0f);
  Run(150);  // the respawn's 2.2 s behind the cover
  EXPECT_FALSE(lost);
  ASSERT_EQ(PlayerCarCount(), 1);
  EXPECT_EQ(handler().ShownScreen(), "playing");
  const Vector3 back = handler().Player->transform().position();
  EXPECT_LT(glm::length(back - scene.spawnPoint->transform().position()), 3.0f);
  Run(120);  // and it stays on the ground: no second respawn
  EXPECT_EQ(handler().ShownScreen(), "playing");
  EXPECT_GT(handler().Player->transform().position().y, kill);
  ASSERT_LT(frames_, 60 * 20);
  AfterTick(20);
  EXPECT_EQ(handler().count, canvas_handler::kTankTicks - 20);  // the timer went on throughout
}

TEST_F(Fuel, NonsenseStoredTotalsShowSensibleTextsAndNeverCrash) {
  struct Case {
    float distance;
    int videos;
    const char* display;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case& c : {Case{-5.0f, -3, "-05.00"}, Case{1e30f, 2147483647, "1000000000000.00"},
                        Case{nan, 0, "00.00"}, Case{inf, -2147483647, "00.00"}, Case{-inf, 5, "00.00"}}) {
    SCOPED_TRACE(c.display);
    keys::Write(store(), keys::DriftCount, c.distance);
    keys::Write(store(), keys::TotalWatchedVideos, c.videos);
    tw.Step();
    EXPECT_EQ(handler().distanceCalculatorText->text, c.display);
    for (const int car : {0, 3}) {
      handler().OpenGarage(car);
      const bool locked = handler().LockObj->activeSelf();
      EXPECT_EQ(locked, car != 0 && !(c.distance >= 30.0f || c.videos >= 30));
      if (locked) {
        EXPECT_EQ(handler().TotalVodesWatched->text, std::to_string(c.videos) + "/30");
        const float bar = handler().VideosFillImg->fillAmount();
        EXPECT_TRUE(bar >= 0.0f && bar <= 1.0f);
      }
      handler().CloseGarage();
    }
    handler().RewardForCar();  // a count at the top of the range stays there
    EXPECT_GE(keys::Read(store(), keys::TotalWatchedVideos), c.videos);
    handler().CloseGarage();
  }
}

}  // namespace
}  // namespace fw
