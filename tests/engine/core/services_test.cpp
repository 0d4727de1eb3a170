// Application services and input: links, data folder, scripted keys and pointer; the test world's
// watch on error lines.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <optional>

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
      {"HTTPS://example.org/Privacy", true},         // schemes are case-insensitive
      {"https://example.org/\u202Egnp.exe", false},  // shown reversed, as an image's name
      {"https://\u2066example.org\u2069/x", false},
      {"https://example.org/caf\u00e9", true},
  };
  for (auto [url, ok] : cases) EXPECT_EQ(app.OpenURL(url), ok) << url;
  // Accepted links are kept in call order and exactly as given: the upper-case scheme is matched
  // but not rewritten.
  EXPECT_EQ(app.openedUrls(),
            (std::vector<std::string>{"https://example.org/privacy", "http://example.org",
                                      "market://details?id=com.example.game", "HTTPS://example.org/Privacy",
                                      "https://example.org/caf\u00e9"}));
  // One error for each refused link in the table, the empty one included.
  EXPECT_EQ(log.Count(LogLevel::Error), 8);
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Keeps the name as a bare pointer, so the string must outlive the object; the literals used
  // here do.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, since changing the variable can invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // A variable that was unset is removed again and not left empty, as programs can tell the two
    // apart.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, perhaps over a newer value.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ApplicationLinks, AHandlerThatCannotStartIsAFailureAndOnlyOurOwnLaunchesAreReaped) {
  // A child of the test's own, finished and waiting to be reaped by the test alone.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit ends the child at once, without running exit handlers or flushing the output buffers it
  // inherited from the test program.
  if (child == 0) ::_exit(7);
  siginfo_t info{};
  // WNOWAIT waits until the child has exited but leaves it unreaped. From here on, any code that
  // waited for just any child would collect this one.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);

  LogCapture log;
  test::TempDir noPrograms;
  {
    // With PATH pointing at an empty folder the link opener cannot be found. The block's end
    // restores the variable before the checks that follow.
    const ScopedEnv path("PATH", noPrograms.path().string());
    Application app;
    app.launchUrls = true;
    EXPECT_FALSE(app.OpenURL("https://example.org/a"));
    EXPECT_FALSE(app.OpenURL("https://example.org/b"));  // reaps what the first left behind
    // A link whose handler failed to start is not listed as opened, though its address was
    // acceptable.
    EXPECT_TRUE(app.openedUrls().empty());
  }
  EXPECT_EQ(log.Count("xdg-open did not start"), 2);
  int status = 0;
  // waitpid returns the child's id only if nobody else has collected it; otherwise it gives -1 and
  // the exit status 7 is lost.
  EXPECT_EQ(::waitpid(child, &status, 0), child) << "another part of the program reaped our child";
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(ApplicationTier, TheEnvironmentsTierIsClampedToTheRange) {
  const std::pair<const char*, int> cases[] = {
      {"0", 0},
      {"3", 3},
      {"10", 10},
      {"11", 10},
      {"99999999999", 10},
      {"99999999999999999999999", 10},
      {"-4", 0},
      {"-99999999999", 0},
      {"junk", 0},
      {"", 0},
  };
  // The long numbers do not fit in 32 bits, and the longest not even in 64, yet they must land on
  // the nearest bound and not wrap round. Text without a number gives 0.
  for (auto [text, tier] : cases) {
    // The variable is set before the Application is constructed because the tier is already
    // expected on the fresh object.
    const ScopedEnv env("FERROWYN_GRAPHICS_TIER", text);
    EXPECT_EQ(Application().graphicsTier, tier) << text;
  }
}

TEST(TestWorldErrors, AnUndeclaredErrorLineFailsTheTestAndADeclaredOneDoesNot) {
  // The inner world lives and dies inside the macro, which demands exactly one failure holding
  // this text. The information line must therefore not add a second one.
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
  // One declaration covers any number of matching lines, so this second error is accepted too.
  Log::Error("the other wheel fell off too");
}

TEST_F(WorldTest, PersistentDataFolderIsTheTestsOwn) {
  // Each test world has its own folder, so saved files do not carry over between tests or touch a
  // player's data.
  EXPECT_EQ(world().application.persistentDataPath(), tw.dataDir.path());
}

TEST_F(WorldTest, ScriptedKeysGoDownForOneFrameAndStayHeldUntilReleased) {
  // Queued input is taken up by the next step, and the down and up flags then hold for that frame
  // alone.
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

  // A tap spreads over two frames, down in the first and up in the second, so code that polls once
  // a frame sees both.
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
  // A trigger runs from 0 to 1, so -0.5 becomes 0, while a stick axis runs from -1 to 1 and -3
  // stops at -1. NaN counts as centred.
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
