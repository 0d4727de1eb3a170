// Device events through the window into the engine's input: the same path the headless scripts
// feed, so a click on a button is the button's own Click.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/button.hpp"
#include "platform/canvas.hpp"
#include "platform/image.hpp"
#include "platform/rect_transform.hpp"
#include "window_fixture.hpp"

namespace fw {
namespace {

class InputTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(Open(200, 100));
  }
  // Queued in SDL and read by the window's poll before the next frame, as in play.
  void Push(SDL_Event e) {
    e.common.timestamp = SDL_GetTicks();
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  void Key(SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    Push(e);
  }
  void Mouse(bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    Push(e);
  }
  void Frame() {
    render().PollEvents();
    tw.Step();
  }
};

TEST_F(InputTest, MouseClickOnAButtonRunsItsClick) {
  GameObject& canvas = world().CreateObject("Canvas");
  canvas.AddComponent<Canvas>();
  GameObject& play = world().CreateObject("Play", &canvas);
  // 60 x 30 pixels whose bottom-left corner is 20 px from the left and 10 px up.
  play.AddComponent<RectTransform>().Place({0.0f, 0.0f}, {20.0f, 10.0f}, {60.0f, 30.0f}, {0.0f, 0.0f});
  play.AddComponent<Image>();
  int clicks = 0;
  play.AddComponent<Button>().onClick.AddListener([&] { ++clicks; });
  Frame();
  // Window coordinates count from the top: y 75 is 25 px above the bottom edge of 100.
  Mouse(true, 50, 75);
  Mouse(false, 50, 75);
  Frame();
  EXPECT_EQ(clicks, 1);
  // Pressed on the button, released off it: no click, as on a phone.
  Mouse(true, 50, 75);
  Frame();
  Mouse(false, 150, 20);
  Frame();
  EXPECT_EQ(clicks, 1);
  Mouse(true, 150, 20);
  Mouse(false, 150, 20);
  Frame();
  EXPECT_EQ(clicks, 1);
}

TEST_F(InputTest, TheFirstFingerIsThePointerAndOthersAreIgnored) {
  const auto finger = [&](Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    Push(e);
  };
  finger(SDL_FINGERDOWN, 7, 0.25f, 0.5f);
  Frame();
  EXPECT_TRUE(world().input.pointerDown());
  EXPECT_FLOAT_EQ(world().input.pointerPosition().x, 50.0f);  // a quarter of 200 px
  finger(SDL_FINGERDOWN, 8, 0.9f, 0.1f);                      // a second finger: not the pointer
  finger(SDL_FINGERUP, 8, 0.9f, 0.1f);
  Frame();
  EXPECT_TRUE(world().input.pointerHeld());
  EXPECT_FLOAT_EQ(world().input.pointerPosition().x, 50.0f);
  finger(SDL_FINGERUP, 7, 0.25f, 0.5f);
  Frame();
  EXPECT_FALSE(world().input.pointerHeld());
}

TEST_F(InputTest, EscapeAndThePhonesBackKeyAreTheBackKey) {
  for (const SDL_Scancode code : {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_AC_BACK}) {
    Key(code, true);
    Frame();
    EXPECT_TRUE(world().input.GetKeyDown(KeyCode::Escape)) << code;
    Key(code, false);
    Frame();
    EXPECT_FALSE(world().input.GetKey(KeyCode::Escape)) << code;
  }
  Key(SDL_SCANCODE_W, true);
  Key(SDL_SCANCODE_UP, true);
  Frame();
  EXPECT_TRUE(world().input.GetKey(KeyCode::W));
  EXPECT_TRUE(world().input.GetKey(KeyCode::UpArrow));
}

TEST_F(InputTest, GameControllerSticksTriggersAndBackButton) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.axis = SDL_CONTROLLER_AXIS_LEFTX;
  e.caxis.value = -32768;
  Push(e);
  e.caxis.axis = SDL_CONTROLLER_AXIS_LEFTY;
  e.caxis.value = -32768;  // pushed up
  Push(e);
  e.caxis.axis = SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
  e.caxis.value = 32767;
  Push(e);
  SDL_Event b{};
  b.type = SDL_CONTROLLERBUTTONDOWN;
  b.cbutton.button = SDL_CONTROLLER_BUTTON_BACK;
  Push(b);
  Frame();
  const InputState& in = world().input;
  EXPECT_FLOAT_EQ(in.GetAxis(GamepadAxis::LeftX), -1.0f);
  EXPECT_FLOAT_EQ(in.GetAxis(GamepadAxis::LeftY), 1.0f);
  EXPECT_FLOAT_EQ(in.GetAxis(GamepadAxis::RightTrigger), 1.0f);
  EXPECT_TRUE(in.GetButtonDown(GamepadButton::Back));
  EXPECT_TRUE(in.GetKeyDown(KeyCode::Escape));
}

TEST_F(InputTest, LosingFocusPausesAndClosingQuits) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(render().window()->handle());
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  Push(e);
  Frame();
  EXPECT_TRUE(world().application.paused);
  EXPECT_FALSE(world().application.focused);
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  Push(e);
  Frame();
  EXPECT_FALSE(world().application.paused);
  EXPECT_FALSE(world().application.quitRequested);
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  Push(e);
  Frame();
  EXPECT_TRUE(world().application.quitRequested);
}

}  // namespace
}  // namespace fw
