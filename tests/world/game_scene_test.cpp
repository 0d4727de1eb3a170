// The game scene as built from the default city: every panel and widget the screen controller
// needs, each named button bound, a layout that fits the screen, triggers the road rays pass
// through, and a scene that loads by name again and again.
#include "world/game_scene.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "game/canvas_handler.hpp"
#include "map_fixtures.hpp"
#include "platform/audio_source.hpp"
#include "platform/game_object.hpp"
#include "platform/physics.hpp"
#include "platform/ui.hpp"
#include "platform/vehicle.hpp"
#include "support/test_world.hpp"
#include "traffic/traffic_lane_manager.hpp"

namespace fw {
namespace {

// Builds the playable scene from a map in a test world, then checks what the screen controller and
// the player depend on. Build copies the default city into the settings, builds the scene and runs
// one frame before handing back the parts, so the tests read the state after that first step.
// Three tests inspect that result through the scene's own references. The last one goes round
// Build and registers the scene instead, because it is about loading by name and loading again.
class GameSceneTest : public test::WorldTest {
 protected:
  GameScene Build() {
    GameSceneSettings settings;
    // The settings want shared ownership of a constant map, so the city is copied here instead of
    // pointing at the static one that DefaultCity returns.
    settings.map = std::make_shared<const MapDocument>(test::DefaultCity());
    GameScene scene = BuildGameScene(world(), settings);
    tw.Step();
    return scene;
  }
};

// The buttons scripts and players tap, by panel.
const std::vector<std::pair<const char*, std::vector<const char*>>> kButtons = {
    {"MainMenuPanel", {"Play", "Garage", "MoreGames", "Quit"}},
    {"HudPanel", {"Pause", "Camera", "Reset", "Garage", "Sirens", "FuelVideo"}},
    {"PausePanel", {"Resume", "Home"}},
    {"GaragePanel", {"Previous", "Next", "Select", "CloseGarage", "CarVideo"}},
    {"FuelEndPanel", {"Refuel"}},
    {"RatePanel", {"RateUs", "RateLater"}},
    {"QuitPanel", {"QuitYes", "QuitNo"}},
};

TEST_F(GameSceneTest, TheControllerGetsEveryPanelAndWidgetAndOnlyTheMenuShowsAtFirst) {
  const GameScene scene = Build();
  const canvas_handler& h = *scene.handler;
  EXPECT_EQ(canvas_handler::instance, &h);
  // The list holds the addresses of the controller's own fields, so the comparison below is by
  // identity: it expects true for MainMenuPanel and false for the other nine. The ASSERT comes
  // first because the next line dereferences the reference.
  for (const Ref<GameObject>* panel : {&h.MainMenuPanel, &h.LoadingPanel, &h.GamePlay, &h.Pause_Panel,
                                       &h.Quit_Panel, &h.VehicleSelectionPanel, &h.fuelEndPanel,
                                       &h.loading_advert_panel, &h.blackScreen, &h.Rate_us_popup_panel}) {
    ASSERT_TRUE(*panel);
    EXPECT_EQ((*panel)->activeSelf(), panel == &h.MainMenuPanel) << (*panel)->name;
  }
  EXPECT_EQ(h.ShownScreen(), "main menu");
  for (const auto* text : {&h.distanceCalculatorText, &h.CarNoText, &h.SpeedStat, &h.EngineStat, &h.SteerStat,
                           &h.PriceTxt, &h.PriceVideosText, &h.TotalVodesWatched, &h.noticeText})
    EXPECT_TRUE(*text);
  for (const auto* image : {&h.fill_Image, &h.FillImgIcon, &h.fill_img_on_panel, &h.extraFuelFillImg,
                            &h.SpeedStatImg, &h.EngineStatImg, &h.SteerStatImg, &h.CarImg, &h.VideosFillImg})
    EXPECT_TRUE(*image);
  EXPECT_TRUE(h.VideoIconFor2xFuel && h.LockObj && h.SirenOffPng && h.TransformForTraffic && h.MainCamera);
  ASSERT_TRUE(h.ContactPaticles);
  EXPECT_TRUE(h.ContactPaticles->isTemplate());
  EXPECT_TRUE(h.btn_click && h.beep);
  ASSERT_TRUE(h.Source);
  // The audio source must sit on the camera object itself, so object addresses are compared; an
  // equal name would not be enough.
  EXPECT_EQ(&h.Source->gameObject(), h.MainCamera.Get());
  EXPECT_GE(h.Player_to_creat.size(), 6U);
  for (const Ref<GameObject>& car : h.Player_to_creat) EXPECT_TRUE(car && car->isTemplate());
  EXPECT_TRUE(h.position_to_creat);
  // This looks the button up by position, so putting another child ahead of Refuel, or reordering
  // the panel, fails here even though the button still exists.
  EXPECT_EQ(h.fuelEndPanel->transform().GetChild(1).gameObject().name, "Refuel");
  EXPECT_EQ(h.MainCamera->tag, "MainCamera");
  EXPECT_NE(h.MainCamera->GetComponent<FollowCamera>(), nullptr);
  EXPECT_NE(h.MainCamera->GetComponent<WallClipGuard>(), nullptr);
  EXPECT_NE(h.gameObject().GetComponent<DrivingButtons>(), nullptr);
}

TEST_F(GameSceneTest, EveryNamedButtonIsBoundAndFitsTheScreenWithoutOverlappingItsNeighbours) {
  const GameScene scene = Build();
  UISystem& ui = world().GetSystem<UISystem>();
  // The three shapes are 16:9, 20:9 and 4:3, so a layout that only fits one proportion is caught.
  // The scene is built once and only the screen size changes; no frame is stepped before the
  // rectangles are read again.
  for (const Vector2 screen :
       {Vector2(1280.0f, 720.0f), Vector2(2400.0f, 1080.0f), Vector2(1024.0f, 768.0f)}) {
    ui.screenSize = screen;
    for (const auto& [panelName, names] : kButtons) {
      const Transform* panel = scene.canvas->transform().Find(panelName);
      ASSERT_NE(panel, nullptr) << panelName;
      std::vector<Rect> rects;
      for (const char* name : names) {
        SCOPED_TRACE(std::string(panelName) + "/" + name);
        // The search starts at the panel and not at the canvas because names repeat: MainMenuPanel
        // and HudPanel each have a Garage button.
        const Button* button = FindButton(panel->gameObject(), name);
        ASSERT_NE(button, nullptr);
        EXPECT_GT(button->onClick.listenerCount(), 0) << "not bound";
        const Rect r = button->gameObject().GetComponent<RectTransform>()->screenRect();
        EXPECT_GE(r.x, 0.0f);
        EXPECT_GE(r.y, 0.0f);
        EXPECT_LE(r.x + r.width, screen.x);
        EXPECT_LE(r.y + r.height, screen.y);
        for (const Rect& other : rects) {
          // Two rectangles are apart when one ends before the other begins on at least one axis.
          // Touching edges count as apart: a button at x 0 with width 100 and one at x 100 pass,
          // since 100 <= 100.
          const bool apart = r.x + r.width <= other.x || other.x + other.width <= r.x ||
                             r.y + r.height <= other.y || other.y + other.height <= r.y;
          EXPECT_TRUE(apart) << "overlaps another button";
        }
        // Added only after the comparison, so a button is never tested against itself and each
        // pair within a panel is compared once.
        rects.push_back(r);
      }
    }
  }
}

TEST_F(GameSceneTest, PadsAndWaterAreTriggersThatTheRoadRaysPassThrough) {
  const GameScene scene = Build();
  ASSERT_EQ(scene.boostPads.size(), test::DefaultCity().boostPads.size());
  ASSERT_EQ(scene.water.size(), test::DefaultCity().water.size());
  // Without this the loop over the pads would pass on a city that has none.
  ASSERT_FALSE(scene.boostPads.empty());
  for (const Ref<GameObject>& pad : scene.boostPads) {
    SCOPED_TRACE(pad->name);
    EXPECT_EQ(pad->tag, "Finish");
    EXPECT_EQ(pad->layer(), kIgnoreRaycastLayer);
    ASSERT_NE(pad->GetComponent<BoxCollider>(), nullptr);
    EXPECT_TRUE(pad->GetComponent<BoxCollider>()->isTrigger());
    // The traffic's road ray from above the pad finds the road under it.
    RaycastHit hit;
    const Vector3 at = pad->transform().position();
    // The ray starts 5 above the pad and is 20 long, so it passes through the pad's position and
    // on to 15 below. This cast is limited to the traffic's road layers; the one after it uses the
    // default layers, which shows that the pad stays out of the way without the road mask too.
    ASSERT_TRUE(
        Physics::Raycast(world(), at + Vector3(0, 5, 0), kDown, hit, 20.0f, scene.traffic->RoadLayer));
    EXPECT_NE(&hit.collider->gameObject(), pad.Get());
    ASSERT_TRUE(Physics::Raycast(world(), at + Vector3(0, 5, 0), kDown, hit, 20.0f));
    EXPECT_NE(&hit.collider->gameObject(), pad.Get());
  }
  for (const Ref<GameObject>& water : scene.water) {
    EXPECT_EQ(water->tag, "Respawn");
    EXPECT_EQ(water->layer(), kIgnoreRaycastLayer);
    EXPECT_TRUE(water->GetComponent<BoxCollider>()->isTrigger());
  }
  // Walls round the land keep the car on it.
  const GameObject* edge = world().Find("World Edge");
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->transform().childCount(), 4);
}

TEST_F(GameSceneTest, TheSceneLoadsByNameAndAReloadLeavesOneController) {
  GameSceneSettings settings;
  settings.map = std::make_shared<const MapDocument>(test::DefaultCity());
  RegisterGameScene(world(), settings);
  ASSERT_TRUE(world().LoadScene("game"));
  tw.Step();
  canvas_handler* first = canvas_handler::instance;
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(world().LoadScene("game"));
  tw.Step();
  EXPECT_NE(canvas_handler::instance, nullptr);
  // Counting the objects shows that the first load's controller is gone. A non-null instance alone
  // would not show it, nor would a different address, since a new object may reuse an old one's
  // memory.
  EXPECT_EQ(world().FindObjectsOfType<canvas_handler>().size(), 1U);
  EXPECT_EQ(world().FindObjectsOfType<TrafficLaneManager>().size(), 1U);
  EXPECT_EQ(canvas_handler::instance->ShownScreen(), "main menu");
}

}  // namespace
}  // namespace fw
