// Application services and input: links, data folder, scripted keys and pointer; the test world's
// watch on error lines.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>

#include "support/test_world.hpp"

namespace fw {
namespace {

using test::WorldTest;

TEST(ApplicationLinks, OnlyWebAndStoreLinksAreOpenedAndEveryOneIsRecorded) {
  LogCapture log;
  Application app;
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/privacy", true},
      {"http://example.org", true},
      {"market://details?id=com.example.game", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://example.org/a b", false},  // whitespace could split an argument
      {"https://", false},
      {"", false},
      {"--help", false},
  };
  for (auto [url, ok] : cases) EXPECT_EQ(app.OpenURL(url), ok) << url;
  EXPECT_EQ(app.openedUrls(), (std::vector<std::string>{"https://example.org/privacy", "http://example.org",
                                                        "market://details?id=com.example.game"}));
  EXPECT_EQ(log.Count(LogLevel::Error), 6);
}

TEST(TestWorldErrors, AnUndeclaredErrorLineFailsTheTestAndADeclaredOneDoesNot) {
  EXPECT_NONFATAL_FAILURE(
      {
        test::TestWorld tw;
        Log::Info("an information line is no fault");
        Log::Error("the wheel fell off");
      },
      "unexpected error line (declare it with ExpectError): the wheel fell off");
  test::TestWorld tw;
  tw.ExpectError("fell off");
  Log::Error("the wheel fell off");
  Log::Error("the other wheel fell off too");
}

TEST_F(WorldTest, PersistentDataFolderIsTheTestsOwn) {
  EXPECT_EQ(world().application.persistentDataPath(), tw.dataDir.path());
}

TEST_F(WorldTest, ScriptedKeysGoDownForOneFrameAndStayHeldUntilReleased) {
  world().input.QueueKeyDown(KeyCode::Escape);
  tw.Step();
  EXPECT_TRUE(world().input.GetKeyDown(KeyCode::Escape));
  EXPECT_TRUE(world().input.GetKey(KeyCode::Escape));
  tw.Step();
  EXPECT_FALSE(world().input.GetKeyDown(KeyCode::Escape));
  EXPECT_TRUE(world().input.GetKey(KeyCode::Escape));
  world().input.QueueKeyUp(KeyCode::Escape);
  tw.Step();
  EXPECT_TRUE(world().input.GetKeyUp(KeyCode::Escape));
  EXPECT_FALSE(world().input.GetKey(KeyCode::Escape));

  world().input.QueueKeyTap(KeyCode::Space);
  tw.Step();
  EXPECT_TRUE(world().input.GetKeyDown(KeyCode::Space));
  tw.Step();
  EXPECT_TRUE(world().input.GetKeyUp(KeyCode::Space));

  world().input.QueuePointerDown({100, 50});
  tw.Step();
  EXPECT_TRUE(world().input.pointerDown());
  EXPECT_EQ(world().input.pointerPosition(), Vector2(100, 50));
  world().input.QueuePointerUp({100, 50});
  tw.Step();
  EXPECT_TRUE(world().input.pointerUp());
  EXPECT_FALSE(world().input.pointerHeld());
}

TEST_F(WorldTest, GamepadAxesAreClampedToTheirRangeAndButtonsGoDownOnce) {
  InputState& in = world().input;
  in.QueueAxis(GamepadAxis::LeftX, -3.0f);
  in.QueueAxis(GamepadAxis::RightTrigger, -0.5f);
  in.QueueAxis(GamepadAxis::LeftY, std::nanf(""));
  in.QueueButtonDown(GamepadButton::South);
  tw.Step();
  EXPECT_EQ(in.GetAxis(GamepadAxis::LeftX), -1.0f);
  EXPECT_EQ(in.GetAxis(GamepadAxis::RightTrigger), 0.0f);
  EXPECT_EQ(in.GetAxis(GamepadAxis::LeftY), 0.0f);
  EXPECT_TRUE(in.GetButtonDown(GamepadButton::South));
  tw.Step();
  EXPECT_FALSE(in.GetButtonDown(GamepadButton::South));
  EXPECT_TRUE(in.GetButton(GamepadButton::South));
  EXPECT_EQ(in.GetAxis(GamepadAxis::LeftX), -1.0f);  // axes hold until the pad moves
  in.QueueButtonUp(GamepadButton::South);
  tw.Step();
  EXPECT_FALSE(in.GetButton(GamepadButton::South));
}

}  // namespace
}  // namespace fw
