// The game's flow through the real scene: menu, play start, the player's car, the traffic around
// it, the back key, pause, quit, home, and what a fresh, odd or broken saved state does.
#include <gtest/gtest.h>

#include <fstream>

#include "game/persisted_keys.hpp"
#include "game_fixture.hpp"
#include "platform/game_object.hpp"
#include "platform/store.hpp"
#include "platform/text.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "world/lane_authoring.hpp"

namespace fw {
namespace {

// Walks the real scene from the menu through play, pause, garage and home, and checks after each
// step the screen on show, the time scale, the volume, the car and the traffic. Most steps are
// taps or the back key; a few call the handler directly to reach orders of events that taps cannot
// produce. The traffic follows the player through an anchor object that moves from car to car.
// AnchorEntries counts how often the traffic system lists that anchor, so a value of 2 would mean
// it was added again without the old entry being removed.
class GameFlow : public test::GameTest {
 protected:
  int Traffic() { return scene.traffic->TotalAIVehicles; }
  int AnchorEntries() {
    int n = 0;
    for (const Ref<Transform>& t : scene.traffic->TrafficMonitoredTransforms)
      n += t.Get() == &scene.trafficAnchor->transform() ? 1 : 0;
    return n;
  }
};

TEST_F(GameFlow, AFreshInstallOpensTheMenuWithSoundOnThenPlayShows0010AndFillsTheCity) {
  EXPECT_EQ(canvas_handler::instance, &handler());
  EXPECT_EQ(handler().ShownScreen(), "main menu");
  EXPECT_EQ(world().time.timeScale, 1.0f);
  EXPECT_EQ(Listener(), 1.0f);
  EXPECT_TRUE(world().application.keepScreenAwake);
  EXPECT_FALSE(handler().Player);

  ASSERT_TRUE(Tap("Play"));  // no interstitial ready: play starts at once
  EXPECT_EQ(handler().ShownScreen(), "loading");
  ASSERT_TRUE(handler().Player);
  EXPECT_EQ(handler().PlayerNo, 0);
  EXPECT_EQ(handler().distanceCalculatorText->text, "00.10");
  // The car already exists during loading, while the traffic comes only when loading ends.
  EXPECT_EQ(Traffic(), 0);

  tw.StepSeconds(2.1f);
  EXPECT_EQ(handler().ShownScreen(), "playing");
  EXPECT_EQ(Traffic(), canvas_handler::kTrafficVehicles);
  EXPECT_TRUE(handler().DestroyTraffic);
  EXPECT_TRUE(handler().IsInvoking("Timer_Start"));
  EXPECT_EQ(scene.trafficAnchor->transform().parent(), &handler().Player->transform());
  EXPECT_EQ(AnchorEntries(), 1);
  EXPECT_EQ(PlayerCarCount(), 1);
}

TEST_F(GameFlow, TheBackKeyDoesNothingOverTheFuelEndPanelTheLoadingPanelOrTheAdvertCover) {
  for (Ref<GameObject>* panel :
       {&handler().fuelEndPanel, &handler().LoadingPanel, &handler().loading_advert_panel}) {
    SCOPED_TRACE((*panel)->name);
    (*panel)->SetActive(true);
    // Taken with the panel already on, so the check holds whatever name the handler reports for
    // it.
    const std::string_view before = handler().ShownScreen();
    PressBack();
    PressBack();
    EXPECT_EQ(handler().ShownScreen(), before);
    EXPECT_FALSE(handler().Quit_Panel->activeSelf());
    EXPECT_EQ(world().time.timeScale, 1.0f);
    (*panel)->SetActive(false);
  }
  // The loading panel as Play shows it.
  ASSERT_TRUE(Tap("Play"));
  PressBack();
  EXPECT_EQ(handler().ShownScreen(), "loading");
}

TEST_F(GameFlow, BackOnTheMenuOpensTheQuitPromptAndASecondPressClosesIt) {
  PressBack();
  EXPECT_EQ(handler().ShownScreen(), "quit prompt");
  EXPECT_EQ(world().time.timeScale, 0.0f);
  PressBack();
  EXPECT_EQ(handler().ShownScreen(), "main menu");
  EXPECT_EQ(world().time.timeScale, 1.0f);

  ASSERT_TRUE(Tap("Quit"));
  ASSERT_TRUE(Tap("QuitNo"));
  EXPECT_EQ(handler().ShownScreen(), "main menu");
  EXPECT_FALSE(world().application.quitRequested);
  ASSERT_TRUE(Tap("Quit"));
  ASSERT_TRUE(Tap("QuitYes"));
  EXPECT_TRUE(world().application.quitRequested);
}

TEST_F(GameFlow, PauseSilencesAndStopsTheGameAndResumeRestoresTheVolumeThroughSound) {
  StartPlaying();
  // With 0 stored, resuming has to leave the listener at 0. That tells a restored setting apart
  // from a volume simply put back to 1.
  for (const int stored : {1, 0}) {
    SCOPED_TRACE(stored);
    keys::Write(store(), keys::AudioVolume, stored);
    ASSERT_TRUE(Tap("Pause"));
    EXPECT_EQ(handler().ShownScreen(), "pause");
    EXPECT_EQ(world().time.timeScale, 0.0f);
    EXPECT_EQ(Listener(), 0.0f);
    const int ticks = handler().count;
    // Three fuel ticks would fall in this time if the clock were running, as the timer ticks once
    // a second.
    tw.StepSeconds(3.0f);
    EXPECT_EQ(handler().count, ticks);  // the fuel timer stands still
    if (stored == 1) {
      ASSERT_TRUE(Tap("Resume"));
    } else {
      PressBack();  // the back key resumes too
    }
    EXPECT_EQ(handler().ShownScreen(), "playing");
    EXPECT_EQ(world().time.timeScale, 1.0f);
    EXPECT_EQ(Listener(), static_cast<float>(stored));
  }
}

TEST_F(GameFlow, TheGarageStopsTheGameAndTheBackKeyClosesIt) {
  StartPlaying();
  ASSERT_TRUE(Tap("Garage"));
  EXPECT_EQ(handler().ShownScreen(), "garage");
  EXPECT_EQ(world().time.timeScale, 0.0f);
  PressBack();
  EXPECT_EQ(handler().ShownScreen(), "playing");
  EXPECT_EQ(world().time.timeScale, 1.0f);
  EXPECT_EQ(Listener(), 1.0f);
}

TEST_F(GameFlow, ASecondCreatePlayerLeavesExactlyOneCarWithTheAnchorUnderIt) {
  StartPlaying();
  const Ref<GameObject> first = handler().Player;
  handler().CreatePlayer();
  handler().CreatePlayer();  // twice in one frame as well
  tw.Step();
  // A Ref reads as false once its object is destroyed, so this shows the first car is really gone
  // and not just replaced in the handler.
  EXPECT_FALSE(first);
  ASSERT_TRUE(handler().Player);
  EXPECT_EQ(PlayerCarCount(), 1);
  const Transform& anchor = scene.trafficAnchor->transform();
  EXPECT_EQ(anchor.parent(), &handler().Player->transform());
  // The anchor has to sit exactly on the new car; an offset kept from the old parent would shift
  // the centre of the traffic.
  EXPECT_EQ(anchor.localPosition(), kZero);
  EXPECT_EQ(AnchorEntries(), 1);
}

TEST_F(GameFlow, HomeClearsTheTrafficOverFramesKeepsTheCarAndPlayFillsTheCityAgain) {
  StartPlaying();
  const Ref<GameObject> car = handler().Player;
  ASSERT_TRUE(Tap("Pause"));
  ASSERT_TRUE(Tap("Home"));
  EXPECT_EQ(handler().ShownScreen(), "main menu");
  EXPECT_EQ(world().time.timeScale, 1.0f);
  EXPECT_FALSE(handler().IsInvoking("Timer_Start"));
  EXPECT_FALSE(handler().DestroyTraffic);
  EXPECT_TRUE(scene.traffic->IsClearingTraffic());  // not all in one frame
  // Clearing is spread over frames, and ten of them have to be enough for the whole city.
  tw.Step(10);
  EXPECT_FALSE(scene.traffic->IsClearingTraffic());
  EXPECT_EQ(Traffic(), 0);
  EXPECT_TRUE(scene.traffic->GetCarData().empty());
  EXPECT_TRUE(car);
  // The car stays but the anchor is detached from it, so the next play start has to attach it
  // again without listing it twice.
  EXPECT_EQ(scene.trafficAnchor->transform().parent(), nullptr);

  ASSERT_TRUE(Tap("Play"));
  tw.StepSeconds(2.1f);
  EXPECT_EQ(Traffic(), canvas_handler::kTrafficVehicles);
  EXPECT_EQ(PlayerCarCount(), 1);
  EXPECT_EQ(AnchorEntries(), 1);
}

TEST_F(GameFlow, PlayRightAfterHomeWaitsForTheClearingAndThenFillsTheCity) {
  StartPlaying();
  handler().Home();
  // No frame runs between Home and this call, so the request arrives before the old vehicles are
  // gone. It has to be kept until the clearing is done, and the ten frames below cover both the
  // clearing and the refill.
  handler().RespawnTraffic();  // while the clearing still runs
  tw.Step(10);
  EXPECT_EQ(Traffic(), canvas_handler::kTrafficVehicles);
}

TEST_F(GameFlow, AStoredCarNumberOutsideTheGarageDrivesCarZeroAndSaysSoOnce) {
  keys::Write(store(), keys::PlayerNo, 99);
  StartPlaying();
  // A second car creation gives the warning another chance to appear; the count below must still
  // be 1.
  handler().CreatePlayer();
  tw.Step();
  EXPECT_EQ(handler().PlayerNo, 0);
  EXPECT_EQ(tw.log.Count("Stored PlayerNo 99 is not one of the"), 1);
}

TEST_F(GameFlow, AMapWithNothingUnderItsSpawnPointOrNoMapAtAllOpensTheMenuAndPlayExplains) {
  tw.ExpectError("Cannot play: nothing to drive on");
  tw.ExpectError("Cannot load the map");
  // The shared city is const and used by other tests, so the spawn point is moved on a copy.
  auto lifted = std::make_shared<MapDocument>(*test::DefaultCityMap());
  lifted->spawn.position = {5000.0f, 0.0f, 5000.0f};
  GameSceneSettings missing;
  missing.mapFile = (tw.dataDir.path() / "no such map.json").string();
  for (const GameSceneSettings& settings : {OnMap(lifted), missing}) {
    Restart(settings);
    EXPECT_EQ(handler().ShownScreen(), "main menu");
    ASSERT_TRUE(Tap("Play"));
    // Longer than the 2.1 s that a normal play start needs, so a drive that began by mistake would
    // show up here.
    tw.StepSeconds(3.0f);
    EXPECT_EQ(handler().ShownScreen(), "main menu");
    EXPECT_FALSE(handler().Player);
    EXPECT_NE(handler().noticeText->text.find("spawn point"), std::string::npos);
  }
  // One message for each of the two maps in the loop, as Play is tapped once on each.
  EXPECT_EQ(tw.log.Count("Cannot play: nothing to drive on at this map's spawn point"), 2);
  EXPECT_TRUE(tw.log.Contains("no such map.json"));
}

TEST_F(GameFlow, AMapWithoutRoadsOrWithoutRoomPlaysOnWithWhatTrafficFits) {
  auto noRoads = std::make_shared<MapDocument>(*test::DefaultCityMap());
  noRoads->networks.clear();
  Restart(OnMap(noRoads));
  StartPlaying();
  EXPECT_EQ(Traffic(), 0);
  EXPECT_TRUE(tw.log.Contains("no road network"));

  // One short dead-end lane: room for a few cars only.
  auto oneLane = std::make_shared<MapDocument>(*test::DefaultCityMap());
  MapLane lane;
  lane.curve = MapCurve{};
  // The lane runs along x from 150 to 190 past the spawn point, so it is 40 long and cannot hold
  // the full number of vehicles.
  lane.curve->start = oneLane->spawn.position + Vector3(150.0f, 0.0f, 0.0f);
  lane.curve->end = lane.curve->start + Vector3(40.0f, 0.0f, 0.0f);
  MapRoad road{.name = "Short", .kind = "street", .laneCount = 1, .lanes = {lane}};
  oneLane->networks = {MapNetwork{.roadCount = 1, .roads = {road}}};
  // Runs on the finished document, before the scene is built from it.
  AuthorLanes(*oneLane);
  Restart(OnMap(oneLane));
  StartPlaying();
  EXPECT_LT(Traffic(), canvas_handler::kTrafficVehicles);
  EXPECT_TRUE(tw.log.Contains("traffic vehicles found room on this map"));
}

TEST_F(GameFlow, ABrokenSaveFilePlaysOnFromTheDefaultsAndSaysSoOnce) {
  tw.ExpectError("is unreadable");
  // A valid file with car 3 is saved first, so car 0 at the end can only come from the defaults
  // and not from the old save.
  keys::Write(store(), keys::PlayerNo, 3);
  store().Save();
  // The steps of Restart are written out here because the file has to be overwritten after the old
  // world is gone and before BuildScene uses the store.
  scene = {};
  tw.Restart();
  const auto path = world().application.persistentDataPath() / "store" / "store.db";
  {
    // The inner block closes the stream, so the bytes are on disk before the store is used again.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "this is not a database";
  }
  BuildScene();
  StartPlaying();
  EXPECT_EQ(handler().PlayerNo, 0);
  EXPECT_EQ(tw.log.Count("unreadable"), 1);
}

TEST_F(GameFlow, TheChosenCarAndTheDistanceSurviveARestart) {
  // Sets the choice as the garage would, and SelectPlayer then commits it. The test makes no Save
  // call of its own, so both values have to reach the data folder without one.
  handler().PlayerToSelect = 2;
  keys::Write(store(), keys::DriftCount, 12.5f);
  handler().SelectPlayer();
  tw.Step();
  Restart();
  StartPlaying();
  EXPECT_EQ(handler().PlayerNo, 2);
  EXPECT_EQ(handler().distanceCalculatorText->text, "12.50");
}

TEST_F(GameFlow, NoOperationTouchesADestroyedCarOrCamera) {
  StartPlaying();
  // Both objects go at once, with no frame in between, so the calls below meet handles whose
  // objects are already dead.
  world().DestroyImmediate(*handler().Player);
  world().DestroyImmediate(*scene.mainCamera);
  handler().ChangeCamera();
  handler().ResetCar();
  // With the count at 0 the next tick takes the path of the empty tank, without waiting through
  // 120 ticks.
  handler().count = 0;
  handler().Timer_Start();  // the empty tank: camera off, engine off
  // The panel comes after 1 s and the refill takes 5 s, so 7 s leaves one to spare before the
  // refuel click.
  tw.StepSeconds(7.0f);     // the fuel-end panel refills
  handler().OnClickFuelFill();
  handler().DroppedIntoWater();
  tw.StepSeconds(3.0f);
  ASSERT_TRUE(handler().Player);  // the respawn brought a car back
  // Called twice so that the game is paused and resumed again, and Home starts from a running
  // clock.
  handler().Pause_Resume();
  handler().Pause_Resume();
  handler().Home();
  tw.Step(10);
  EXPECT_EQ(PlayerCarCount(), 1);
}

}  // namespace
}  // namespace fw
