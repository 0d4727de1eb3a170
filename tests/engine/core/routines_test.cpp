// Routines and named timers: waits on game time, frames, ends with their object, errors contained.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "support/test_world.hpp"

namespace fw {
namespace {

using test::WorldTest;

// Adds nothing to Behaviour; it only gives routines and timers a component to belong to.
class Host : public Behaviour {};

// Counts before its first wait, so the total is one for the start plus one for each resume. It
// never returns, so only its owner's end or deactivation stops it. The counter must outlive the
// routine, which keeps just the pointer.
Routine CountFrames(int* counter) {
  for (;;) {
    ++*counter;
    co_await NextFrame{};
  }
}

Routine WaitThenMark(float seconds, bool* done) {
  co_await WaitSeconds{seconds};
  *done = true;
}

// Throws only after its first wait, so the exception surfaces while the world resumes routines
// during a step and not inside StartRoutine.
Routine Throwing(int* reached) {
  ++*reached;
  co_await NextFrame{};
  throw std::runtime_error("boom");
}

class Routines : public WorldTest {
 protected:
  // The base fixture is constructed before this member, so world() is ready for the initializer.
  Host& host = world().CreateObject("host").AddComponent<Host>();
};

TEST_F(Routines, RunAtOnceUpToTheFirstWaitThenOncePerFrame) {
  int frames = 0;
  host.StartRoutine(CountFrames(&frames));
  EXPECT_EQ(frames, 1);
  tw.Step(3);
  EXPECT_EQ(frames, 4);
}

TEST_F(Routines, WaitSecondsCountsGameTimeAndFreezesAtTimeScaleZero) {
  bool done = false;
  int frames = 0;
  host.StartRoutine(WaitThenMark(1.0f, &done));
  host.StartRoutine(CountFrames(&frames));
  tw.StepSeconds(0.5f);
  world().time.timeScale = 0.0f;
  // About 300 frames pass with game time stopped. The one-second wait has used 0.5 s and must not
  // move, while the frame counter climbs past 300.
  tw.StepSeconds(5.0f);
  EXPECT_FALSE(done);
  EXPECT_GT(frames, 300);  // NextFrame keeps going with time stopped
  world().time.timeScale = 1.0f;
  // Game time reaches 0.95 s here, just short of the wait, and 1.05 s after the next stretch.
  tw.StepSeconds(0.45f);
  EXPECT_FALSE(done);
  tw.StepSeconds(0.1f);
  EXPECT_TRUE(done);
}

TEST_F(Routines, EndOfFrameResumesAfterLateUpdateInTheSameFrame) {
  std::vector<std::string> order;
  struct Late : Behaviour {
    std::vector<std::string>* order = nullptr;
    void LateUpdate() override { order->push_back("late"); }
  };
  world().CreateObject("l").AddComponent<Late>().order = &order;
  // The vector is passed as a parameter because a coroutine copies its parameters into its own
  // frame. A capture would stay in the lambda object, which the routine does not keep alive.
  auto routine = [](std::vector<std::string>* o) -> Routine {
    co_await EndOfFrame{};
    o->push_back("end");
  };
  host.StartRoutine(routine(&order));
  tw.Step(1);
  EXPECT_EQ(order, (std::vector<std::string>{"late", "end"}));
}

TEST_F(Routines, DieWithTheirObjectAndStopOnDeactivation) {
  int frames = 0;
  host.StartRoutine(CountFrames(&frames));
  tw.Step(2);
  host.gameObject().SetActive(false);
  tw.Step(3);
  // One run at the start and two resumes make 3; the three inactive frames add nothing.
  EXPECT_EQ(frames, 3);
  host.gameObject().SetActive(true);
  tw.Step(3);
  EXPECT_EQ(frames, 3);  // a deactivated object's routines are gone for good

  Host& other = world().CreateObject("other").AddComponent<Host>();
  int otherFrames = 0;
  other.StartRoutine(CountFrames(&otherFrames));
  // Destroy takes effect later in the frame, unlike DestroyImmediate, which is why one more resume
  // follows the run at the start.
  world().Destroy(other.gameObject());
  tw.Step(3);
  EXPECT_EQ(otherFrames, 2);  // the destroying frame still resumed it once
  // Ended routines are also removed from the world's count, both the deactivated host's and the
  // destroyed object's.
  EXPECT_EQ(world().routineCount(), 0U);
}

TEST_F(Routines, RoutineMayDestroyItsOwnObject) {
  auto selfDestruct = [](Host* h, bool* after) -> Routine {
    co_await NextFrame{};
    h->world().DestroyImmediate(h->gameObject());
    *after = true;  // the routine's own frame stays valid until it suspends
    co_await NextFrame{};
    *after = false;
  };
  bool after = false;
  host.StartRoutine(selfDestruct(&host, &after));
  tw.Step(3);
  // True shows two things: the code after the destruction ran, and the routine was not resumed
  // from its second wait, which would have reset the flag.
  EXPECT_TRUE(after);
}

TEST_F(Routines, AnExceptionEndsOnlyItsRoutine) {
  tw.ExpectError("ended by an exception");
  int reached = 0;
  int frames = 0;
  host.StartRoutine(Throwing(&reached));
  host.StartRoutine(CountFrames(&frames));
  tw.Step(3);
  EXPECT_EQ(reached, 1);
  // The second routine was started after the throwing one and still gets each of its three
  // resumes, so the exception does not cut the frame's round short.
  EXPECT_EQ(frames, 4);
  EXPECT_TRUE(tw.log.Contains("boom"));
  EXPECT_EQ(tw.log.Count(LogLevel::Error), 1);
}

TEST_F(Routines, AwaitingAnotherRoutineWaitsForItsEnd) {
  bool inner = false;
  bool outer = false;
  auto parent = [](Host* h, bool* innerDone, bool* outerDone) -> Routine {
    // The inner routine is started on the host as one of its own, and the parent waits on the
    // handle. Copying the inner flag proves the order: the outer one can be true only if the inner
    // had finished.
    co_await h->StartRoutine(WaitThenMark(0.2f, innerDone));
    *outerDone = *innerDone;
  };
  host.StartRoutine(parent(&host, &inner, &outer));
  tw.StepSeconds(0.1f);
  EXPECT_FALSE(outer);
  tw.StepSeconds(0.2f);
  EXPECT_TRUE(inner);
  EXPECT_TRUE(outer);
}

TEST_F(Routines, WaitablesArePolledEachFrame) {
  bool ready = false;
  bool resumed = false;
  auto r = [](bool* flag, bool* out) -> Routine {
    // A named local lives in the coroutine's frame, so the condition stays valid while the routine
    // is suspended and polled.
    const WaitUntil until([flag] { return *flag; });
    co_await until;
    *out = true;
  };
  host.StartRoutine(r(&ready, &resumed));
  tw.Step(5);
  EXPECT_FALSE(resumed);
  ready = true;
  tw.Step(1);
  EXPECT_TRUE(resumed);
}

TEST_F(Routines, StartingOnAnInactiveObjectIsRefused) {
  tw.ExpectError("is inactive");
  host.gameObject().SetActive(false);
  int frames = 0;
  // The routine object is created before StartRoutine refuses it, yet frames stays 0: calling a
  // routine function runs none of its body.
  EXPECT_TRUE(host.StartRoutine(CountFrames(&frames)).IsNull());
  EXPECT_EQ(frames, 0);
  EXPECT_TRUE(tw.log.Contains("inactive"));
}

TEST_F(Routines, NamedTimersFireOnGameTimeAndCancelByName) {
  int once = 0;
  int repeats = 0;
  host.Invoke("Allow", 0.5f, [&] { ++once; });
  host.InvokeRepeating("Timer_Start", 0.1f, 0.25f, [&] { ++repeats; });
  EXPECT_TRUE(host.IsInvoking("Allow"));
  tw.StepSeconds(0.6f);  // repeats at 0.1, 0.35, 0.6
  EXPECT_EQ(once, 1);
  // A timer that fires once gives up its name on firing.
  EXPECT_FALSE(host.IsInvoking("Allow"));
  EXPECT_EQ(repeats, 3);
  world().time.timeScale = 0.0f;
  tw.StepSeconds(2.0f);
  EXPECT_EQ(repeats, 3);
  world().time.timeScale = 1.0f;
  host.CancelInvoke("Timer_Start");
  EXPECT_FALSE(host.IsInvoking("Timer_Start"));
  // At 0.25 s apart, about four more repeats would fall in this second had the timer survived its
  // cancelling.
  tw.StepSeconds(1.0f);
  EXPECT_EQ(repeats, 3);
}

TEST_F(Routines, TimersEndWithTheirComponent) {
  int fired = 0;
  host.Invoke("DestroyItSelf", 0.2f, [&] { ++fired; });
  // Only the component is destroyed and its object remains, so timers belong to the component that
  // set them.
  world().DestroyImmediate(host);
  tw.StepSeconds(0.5f);
  EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace fw
