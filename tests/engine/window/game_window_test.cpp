// The game in its window: a mouse click on Play starts play and the back key opens the quit
// prompt, through device events as a player makes them; the dressed city draws without GL errors.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "app/city_dressing.hpp"
#include "game/canvas_handler.hpp"
#include "platform/rect_transform.hpp"
#include "platform/store.hpp"
#include "platform/ui.hpp"
#include "window_fixture.hpp"
#include "world/game_scene.hpp"
#include "world/map_default.hpp"

namespace fw {
namespace {

class GameWindowTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(Open(640, 360));
    world().GetSystem<KeyValueStore>().SetInt("PolicyCheck", 1);  // consent answered in an earlier run
    GameSceneSettings settings;
    settings.map = std::make_shared<const MapDocument>(std::move(*LoadDefaultMap().map));
    scene = BuildGameScene(world(), settings);
    DressGameScene(world(), scene);
    Frame();
  }
  void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  // A left click where the named button is drawn (window coordinates count from the top).
  void ClickOn(const char* name) {
    GameObject* go = world().Find(name);
    ASSERT_NE(go, nullptr) << name;
    const Vector2 centre = go->GetComponent<RectTransform>()->screenRect().center();
    SDL_Event e{};
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = static_cast<int>(centre.x);
    e.button.y = static_cast<int>(360.0f - centre.y);
    e.type = SDL_MOUSEBUTTONDOWN;
    Push(e);
    e.type = SDL_MOUSEBUTTONUP;
    Push(e);
  }
  void Key(SDL_Scancode code) {
    SDL_Event e{};
    e.key.keysym.scancode = code;
    e.type = SDL_KEYDOWN;
    Push(e);
    e.type = SDL_KEYUP;
    Push(e);
  }
  // Device events are read before each frame, as the window's loop does.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      render().PollEvents();
      tw.Step();
    }
  }
  GameScene scene;
};

TEST_F(GameWindowTest, MouseClickOnPlayStartsPlay) {
  ASSERT_EQ(scene.handler->ShownScreen(), "main menu");
  ClickOn("Play");
  Frames(1);
  EXPECT_EQ(scene.handler->ShownScreen(), "loading");
  Frames(130);
  EXPECT_EQ(scene.handler->ShownScreen(), "playing");
  EXPECT_EQ(render().glErrors(), 0);
}

TEST_F(GameWindowTest, EscapeOpensTheQuitPrompt) {
  // The menu's back key press goes down in one frame and up in the next.
  Key(SDL_SCANCODE_ESCAPE);
  Frames(2);
  EXPECT_EQ(scene.handler->ShownScreen(), "quit prompt");
  ClickOn("QuitNo");
  Frames(1);
  EXPECT_EQ(scene.handler->ShownScreen(), "main menu");
}

}  // namespace
}  // namespace fw
