// Cross-promotion in the game scene: slots on the menus fed from a loopback catalogue, a new game
// per screen after each resume, taps that open the store page, and a layout that leaves the
// panels' own buttons free.
#include <gtest/gtest.h>

#include <fstream>

#include "crosspromo/ias_handler.hpp"
#include "crosspromo/ias_manager.hpp"
#include "game/game_fixture.hpp"
#include "platform/button.hpp"
#include "platform/game_object.hpp"
#include "platform/image.hpp"
#include "platform/image_io.hpp"
#include "platform/rect_transform.hpp"
#include "platform/store.hpp"
#include "platform/ui_system.hpp"
#include "support/loopback_server.hpp"

namespace fw {
namespace {

// Serves a small advert catalogue and its pictures from a temporary folder over a loopback server,
// and builds the scene with that address. The cross-promotion manager downloads the catalogue and
// the pictures while frames are stepped, and the slots on the menus then take their textures from
// it. Tests therefore call WaitForBanners first and step a frame or more before they look at a
// slot's image. The last test needs no download, as it checks only where the slots lie.
class GamePromoTest : public test::GameTest {
 protected:
  void SetUp() override {
    // Screens 4 to 1, highest first; two games on the main menu and on the pause panel.
    const char* json = R"({"slots":[
      {"slotid":"s4a","adurl":"market://details?id=com.x.four","imgurl":"../img/four.png?1"},
      {"slotid":"s3a","adurl":"market://details?id=com.x.three","imgurl":"../img/three.png?1"},
      {"slotid":"s2b","adurl":"market://details?id=com.x.twob","imgurl":"../img/twob.png?1"},
      {"slotid":"s2a","adurl":"market://details?id=com.x.twoa","imgurl":"../img/twoa.png?1"},
      {"slotid":"s1b","adurl":"market://details?id=com.x.oneb","imgurl":"../img/oneb.png?1"},
      {"slotid":"s1a","adurl":"market://details?id=com.x.onea","imgurl":"../img/onea.png?1"}]})";
    // The picture addresses in the catalogue start with ../img, so the ad and img folders have to
    // be siblings.
    std::filesystem::create_directories(catalogue.path() / "ad");
    std::filesystem::create_directories(catalogue.path() / "img");
    std::ofstream(catalogue.path() / "ad" / "1.json") << json;
    // Gives each picture its own first colour value, from 40 for four up to 240 for onea, so no
    // two files are alike. A seventh picture would reach 280, which wraps to 24 in a byte.
    int shade = 0;
    for (const char* name : {"four", "three", "twob", "twoa", "oneb", "onea"}) {
      std::ofstream(catalogue.path() / "img" / (std::string(name) + ".png"), std::ios::binary)
          << test::SolidPng(16, 8, static_cast<std::uint8_t>(shade += 40), 90, 160);
    }
    // Started once the files are complete and before the scene exists, because BuildScene already
    // runs a frame and needs the server's address.
    server = std::make_unique<test::LoopbackServer>(catalogue.path());
    GameSceneSettings settings = OnMap(test::DefaultCityMap());
    settings.catalogueAddress = server->Url("/ad/1.json");
    BuildScene(settings);
  }

  // The panel is part of the path because the main menu and the pause panel both have a slot
  // called PromoBanner.
  IAS_Handler& Slot(const char* panel, const char* name) {
    Transform* t = scene.canvas->transform().Find(std::string(panel) + "/" + name);
    EXPECT_NE(t, nullptr) << panel << "/" << name;
    return *t->gameObject().GetComponent<IAS_Handler>();
  }
  static const Image& ImageOf(const IAS_Handler& slot) { return *slot.gameObject().GetComponent<Image>(); }
  bool WaitForBanners() {
    return test::StepUntil(tw, [] {
      // The null check comes first, so the readiness calls are made only once the manager exists.
      // Both sets have to be ready: the main one for the menus and the backscreen one for the quit
      // prompt.
      return IAS_Manager::Instance != nullptr && IAS_Manager::Instance->Main_IASReady() &&
             IAS_Manager::Instance->Backscreen_IASReady();
    });
  }

  test::TempDir catalogue;
  // Declared after the folder, so it is destroyed first and stops before the folder it serves goes
  // away.
  std::unique_ptr<test::LoopbackServer> server;
};

TEST_F(GamePromoTest, TheMenusShowTheirScreensGameAndResumingMovesToTheNext) {
  ASSERT_TRUE(WaitForBanners());
  tw.Step(2);
  IAS_Handler& menuSlot = Slot("MainMenuPanel", "PromoBanner");
  EXPECT_EQ(ImageOf(menuSlot).color.a, 1.0f);
  ASSERT_NE(ImageOf(menuSlot).texture, nullptr);
  EXPECT_EQ(ImageOf(menuSlot).texture, IAS_Manager::Instance->GetAdTexture(1, false));
  ASSERT_TRUE(Tap("PromoBanner"));
  ASSERT_EQ(world().application.openedUrls().size(), 1U);
  // The first game shown on screen 1 is s1b, although the catalogue also has s1a for that screen.
  EXPECT_EQ(world().application.openedUrls()[0], "market://details?id=com.x.oneb");

  StartPlaying();
  ASSERT_TRUE(Tap("Pause"));
  tw.Step(2);
  IAS_Handler& pauseSlot = Slot("PausePanel", "PromoBanner");
  const TexturePtr before = ImageOf(pauseSlot).texture;
  ASSERT_NE(before, nullptr);
  ASSERT_TRUE(Tap("Resume"));
  // Resuming moves screen 1 on too, not just the pause panel's screen 2. The default of -1 tells a
  // missing key from a stored 0.
  EXPECT_EQ(world().GetSystem<KeyValueStore>().GetInt("IAS_ADSlot_1", -1), 0);
  // The banners are rebuilt after the resume, so they have to be ready again before the panel is
  // reopened.
  ASSERT_TRUE(WaitForBanners());
  ASSERT_TRUE(Tap("Pause"));
  tw.Step(3);
  EXPECT_NE(ImageOf(pauseSlot).texture, before);
  EXPECT_EQ(IAS_Manager::Instance->GetAdURL(2, false), "market://details?id=com.x.twoa");
  // The catalogue came once per set; the rebuild took everything from memory.
  EXPECT_EQ(server->Hits("/ad/1.json"), 2);
}

TEST_F(GamePromoTest, TheQuitPromptShowsThreeDifferentBackscreenGames) {
  ASSERT_TRUE(WaitForBanners());
  PressBack();
  ASSERT_EQ(handler().ShownScreen(), "quit prompt");
  // The quit prompt stops the game clock, so the slots have to fill from frames alone, without any
  // game time passing.
  tw.Step(2);
  std::vector<TexturePtr> shown;
  for (const char* name : {"QuitBanner1", "QuitBanner2", "QuitBanner3"}) {
    shown.push_back(ImageOf(Slot("QuitPanel", name)).texture);
    ASSERT_NE(shown.back(), nullptr) << name;
  }
  EXPECT_NE(shown[0], shown[1]);
  EXPECT_NE(shown[1], shown[2]);
  // The first two checks alone would allow the first and third banners to be the same.
  EXPECT_NE(shown[0], shown[2]);
}

TEST_F(GamePromoTest, SlotsFitEveryScreenShapeBesideThePanelsOwnButtons) {
  UISystem& ui = world().GetSystem<UISystem>();
  // Screen shapes of 16:9, 20:9 and 4:3, from a very wide screen to a nearly square one.
  for (const Vector2 screen :
       {Vector2(1280.0f, 720.0f), Vector2(2400.0f, 1080.0f), Vector2(1024.0f, 768.0f)}) {
    // No frame runs after this, so the rectangles read below have to follow the new size at once.
    ui.screenSize = screen;
    // Inactive objects are included, as most panels are hidden while the main menu is up.
    for (const IAS_Handler* slot : world().FindObjectsOfType<IAS_Handler>(true)) {
      const GameObject& go = slot->gameObject();
      SCOPED_TRACE(go.transform().parent()->gameObject().name + "/" + go.name);
      const Rect r = go.GetComponent<RectTransform>()->screenRect();
      EXPECT_GE(r.x, 0.0f);
      EXPECT_GE(r.y, 0.0f);
      EXPECT_LE(r.x + r.width, screen.x);
      EXPECT_LE(r.y + r.height, screen.y);
      const GameObject& panel = go.transform().parent()->gameObject();
      panel.VisitHierarchy(true, [&](const GameObject& other) {
        const auto* rect = other.GetComponent<RectTransform>();
        // The slot and its panel are left out because they would always overlap the slot, and
        // objects without a button may lie under it.
        if (&other == &go || &other == &panel || rect == nullptr || other.GetComponent<Button>() == nullptr) {
          return true;
        }
        const Rect o = rect->screenRect();
        // Two rectangles are apart when one ends before the other begins on either axis. Touching
        // edges pass: a slot ending at x 300 is clear of a button starting at 300.
        const bool apart =
            r.x + r.width <= o.x || o.x + o.width <= r.x || r.y + r.height <= o.y || o.y + o.height <= r.y;
        EXPECT_TRUE(apart) << "overlaps " << other.name;
        return true;
      });
    }
  }
  // Guards the loop above, which would pass without checking anything if no slots were found.
  EXPECT_EQ(world().FindObjectsOfType<IAS_Handler>(true).size(), 7U);
}

}  // namespace
}  // namespace fw
