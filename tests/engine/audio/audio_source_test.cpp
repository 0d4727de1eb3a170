// Audio sources and the headless mixer: playback length, delayed starts, clamping and start records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/audio.hpp"
#include "platform/game_object.hpp"
#include "platform/ui.hpp"
#include "support/test_world.hpp"

namespace fw {
namespace {

// A silent mono clip of `seconds` at 1 kHz (1,000 frames per second keeps lengths exact).
AudioClipPtr Clip(float seconds, const char* name = "clip") {
  // Rounding to the nearest frame matters because a float such as 0.05f is inexact: truncating the
  // product could lose a frame, while lround gives exactly 50.
  const std::vector<float> samples(static_cast<std::size_t>(std::lround(seconds * 1000.0f)), 0.0f);
  return MakeAudioClip(name, samples, 1000);
}

class AudioTest : public test::WorldTest {
 protected:
  // Each call makes a new object with one source on it; a null parent leaves that object at the
  // root of the scene.
  AudioSource& MakeSource(GameObject* parent = nullptr) {
    return world().CreateObject("speaker", parent).AddComponent<AudioSource>();
  }
  AudioSystem& audio() { return world().GetSystem<AudioSystem>(); }
};

struct LengthCase {
  bool oneShot;
  float pitch;
  // Clip length over pitch, times 60: 0.5 s at pitch 2 lasts 15 frames, at pitch 0.5 it lasts 60.
  int framesToEnd;  // at 60 frames a second, for a 0.5 s clip
};

class ClipLength : public AudioTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ClipLength, NonLoopingClipStopsPlayingAfterItsLength) {
  const LengthCase c = GetParam();
  AudioSource& source = MakeSource();
  source.pitch = c.pitch;
  // The main clip is assigned in the one-shot cases too but never started there, so isPlaying()
  // has to answer for the one-shot alone.
  source.clip = Clip(0.5f);
  if (c.oneShot) {
    source.PlayOneShot(Clip(0.5f));
  } else {
    source.Play();
  }
  // Stopping one frame short and then stepping once more pins the end to an exact frame, so a
  // length wrong by one in either direction fails.
  tw.Step(c.framesToEnd - 1);
  EXPECT_TRUE(source.isPlaying());
  tw.Step(1);
  EXPECT_FALSE(source.isPlaying());
  EXPECT_EQ(source.oneShotCount(), 0);
  EXPECT_FLOAT_EQ(source.time(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipLength,
                         ::testing::Values(LengthCase{false, 1.0f, 30}, LengthCase{true, 1.0f, 30},
                                           LengthCase{false, 2.0f, 15}, LengthCase{true, 0.5f, 60}));

// The tap's own frame must not eat into the clip. The start falls in the first step, the sound
// lasts through 29 more and ends on the 30th after it, whether or not the mixer still runs in that
// first frame.
TEST_F(AudioTest, ClickFromAButtonPlaysItsFullLengthWhicheverSystemCameFirst) {
  // The UI answers the tap at the start of the frame, before or after the mixer has run.
  GameObject& canvas = world().CreateObject("Canvas");
  canvas.AddComponent<Canvas>();
  GameObject& buttonObject = world().CreateObject("Pause", &canvas);
  buttonObject.AddComponent<Image>();
  AudioSource& source = MakeSource();
  const AudioClipPtr click = Clip(0.5f, "click");
  // The listener holds source and click by reference, so it may be invoked only while this test
  // body is running.
  buttonObject.AddComponent<Button>().onClick.AddListener([&] { source.PlayOneShot(click); });
  // Press and release are queued together so that a single step completes the click.
  world().input.QueuePointerDown({10.0f, 10.0f});
  world().input.QueuePointerUp({10.0f, 10.0f});
  tw.Step();
  ASSERT_EQ(audio().CountStarts(click), 1);
  tw.Step(29);
  EXPECT_TRUE(source.isPlaying());
  tw.Step(1);
  EXPECT_FALSE(source.isPlaying());
}

TEST_F(AudioTest, PitchChangedWhileSoundingAppliesToTheRest) {
  // The hit sound sets the pitch right after starting the one-shot.
  AudioSource& source = MakeSource();
  source.PlayOneShot(Clip(1.0f));
  tw.Step(30);  // half played at pitch 1
  // The first 30 frames used 0.5 s of the 1 s clip. The other 0.5 s at pitch 2 takes 15 frames, so
  // the sound survives 14 and ends on the next; a length fixed at the start would run on to frame
  // 60.
  source.pitch = 2.0f;
  tw.Step(14);
  EXPECT_TRUE(source.isPlaying());
  tw.Step(1);
  EXPECT_FALSE(source.isPlaying());
}

TEST_F(AudioTest, LoopingClipPlaysUntilStopped) {
  AudioSource& source = MakeSource();
  source.clip = Clip(0.5f);
  source.loop = true;
  source.Play();
  tw.Step(100);  // 1.666 s: three loops and a third
  EXPECT_TRUE(source.isPlaying());
  // 100 frames are 1.6667 s; taking off three whole loops of 0.5 s leaves about 0.1667 s. The
  // tolerance absorbs rounding summed over the steps.
  EXPECT_NEAR(source.time(), 100.0f / 60.0f - 1.5f, 1e-4f);
  source.Stop();
  EXPECT_FALSE(source.isPlaying());
  // Wrapping round to the beginning is not a new start, so the record still holds just the one
  // Play().
  EXPECT_EQ(audio().starts().size(), 1U);
}

TEST_F(AudioTest, PlayDelayedWaitsOnGameTimeAndStandsStillAtTimeScaleZero) {
  AudioSource& source = MakeSource();
  source.clip = Clip(0.5f, "siren");
  source.loop = true;
  int timerFrame = -1;
  int frame = 0;
  // Timer and delayed start are set at the same moment with the same delay, so both fall due on
  // the same frame. The callback reads the loop variable by reference to note when it ran.
  source.Invoke("same delay", 1.0f, [&] { timerFrame = frame; });
  source.PlayDelayed(1.0f);
  // A source that is still waiting already counts as playing; isScheduled() tells the wait from
  // actual sound.
  EXPECT_TRUE(source.isPlaying());
  EXPECT_TRUE(source.isScheduled());

  for (frame = 1; frame <= 30; ++frame) tw.Step();
  world().time.timeScale = 0.0f;
  // Two real seconds pass here, well over the half second still to wait, so a delay counted in
  // real time would have started the clip.
  tw.Step(120);
  EXPECT_TRUE(audio().starts().empty());
  world().time.timeScale = 1.0f;
  // The loop leaves frame at 60, which is the value the timer callback stores during the single
  // step that follows.
  for (frame = 31; frame <= 59; ++frame) tw.Step();
  EXPECT_TRUE(audio().starts().empty());
  EXPECT_FLOAT_EQ(source.time(), 0.0f);

  tw.Step();  // frame 60 of game time: exactly one second
  ASSERT_EQ(audio().starts().size(), 1U);
  EXPECT_FALSE(source.isScheduled());
  EXPECT_EQ(timerFrame, 60);  // a timer of the same delay fires in the same frame
  EXPECT_EQ(audio().starts().front().clip->name, "siren");
  EXPECT_TRUE(audio().starts().front().loop);
}

TEST_F(AudioTest, StopCancelsADelayedStart) {
  AudioSource& source = MakeSource();
  source.clip = Clip(0.5f);
  source.PlayDelayed(0.5f);
  tw.Step(10);
  source.Stop();
  EXPECT_FALSE(source.isPlaying());
  // The cancelled start was due 30 frames after the call. Ten had passed, so these 60 run well
  // beyond it.
  tw.Step(60);
  EXPECT_TRUE(audio().starts().empty());
}

TEST_F(AudioTest, PlaybackRunsOnRealTimeAndHoldsWhileTheApplicationIsPaused) {
  AudioSource& source = MakeSource();
  world().time.timeScale = 0.0f;  // a click on the quit prompt still plays out
  source.PlayOneShot(Clip(0.5f));
  tw.Step(10);
  // The pause holds the sound where it is: 10 frames before it and 20 after make up the 30 of a
  // 0.5 s clip, and the 100 in between count for nothing.
  world().application.paused = true;
  tw.Step(100);
  EXPECT_TRUE(source.isPlaying());
  world().application.paused = false;
  tw.Step(19);
  EXPECT_TRUE(source.isPlaying());
  tw.Step(1);
  EXPECT_FALSE(source.isPlaying());
}

TEST_F(AudioTest, VolumesClampToZeroToOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN needs its own case because ordinary comparisons with it are false, so a plain range check
  // would let it through. It must come out as silence.
  const std::vector<std::pair<float, float>> cases = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {0.3f, 0.3f},
                                                      {1.0f, 1.0f},  {1.5f, 1.0f}, {nan, 0.0f}};
  AudioSource& source = MakeSource();
  for (const auto& [given, expected] : cases) {
    source.SetVolume(given);
    EXPECT_FLOAT_EQ(source.volume(), expected) << given;
    audio().SetListenerVolume(given);
    EXPECT_FLOAT_EQ(audio().listenerVolume(), expected) << given;
  }
}

TEST_F(AudioTest, EveryStartIsRecordedWithClipVolumesAndPosition) {
  GameObject& host = world().CreateObject("host");
  host.transform().SetPosition({1.0f, 2.0f, 3.0f});
  AudioSource& source = host.AddComponent<AudioSource>();
  const AudioClipPtr big = Clip(0.2f, "big");
  const AudioClipPtr click = Clip(0.05f, "click");
  source.SetVolume(0.5f);
  // A muted listener does not suppress the records; all three starts below are still expected.
  audio().SetListenerVolume(0.0f);
  source.PlayOneShot(big, 2.0f);  // a hard hit may go above 1
  // A negative scale is raised to 0 and the start is recorded all the same, whereas the scale of 2
  // above is kept in full.
  source.PlayOneShot(click, -3.0f);
  source.clip = click;
  source.Play();

  const auto& starts = audio().starts();
  ASSERT_EQ(starts.size(), 3U);
  EXPECT_EQ(starts[0].clip, big);
  EXPECT_TRUE(starts[0].oneShot);
  // Source volume, scale and listener volume are stored apart, not multiplied together, so each
  // can be checked separately.
  EXPECT_FLOAT_EQ(starts[0].volume, 0.5f);
  EXPECT_FLOAT_EQ(starts[0].volumeScale, 2.0f);
  EXPECT_FLOAT_EQ(starts[0].listenerVolume, 0.0f);
  EXPECT_EQ(starts[0].position, Vector3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(starts[0].source.Get(), &source);
  EXPECT_FLOAT_EQ(starts[1].volumeScale, 0.0f);
  EXPECT_FALSE(starts[2].oneShot);
  // The count goes by clip and takes in both kinds of start: one one-shot and one main Play().
  EXPECT_EQ(audio().CountStarts(click), 2);
  EXPECT_EQ(audio().totalStarts(), 3U);
  // Two one-shots sound together with the main clip.
  EXPECT_EQ(source.oneShotCount(), 2);
}

TEST_F(AudioTest, PlayRestartsTheMainClip) {
  AudioSource& source = MakeSource();
  source.clip = Clip(0.5f);
  source.Play();
  // Twenty of the clip's 30 frames are used up. After the restart it needs the full 30 again;
  // without one it would end ten frames later.
  tw.Step(20);
  source.Play();
  EXPECT_FLOAT_EQ(source.time(), 0.0f);
  tw.Step(29);
  EXPECT_TRUE(source.isPlaying());
  tw.Step(1);
  EXPECT_FALSE(source.isPlaying());
  EXPECT_EQ(audio().starts().size(), 2U);
}

TEST_F(AudioTest, DisabledOrInactiveSourcesPlayNothingAndDisablingStopsTheSound) {
  AudioSource& source = MakeSource();
  source.clip = Clip(1.0f);
  // While the source is disabled, all three ways of starting are ignored, and the delayed one
  // leaves nothing scheduled that would count as playing.
  source.SetEnabled(false);
  source.Play();
  source.PlayOneShot(source.clip);
  source.PlayDelayed(0.1f);
  EXPECT_FALSE(source.isPlaying());

  source.SetEnabled(true);
  source.loop = true;
  source.Play();
  source.PlayOneShot(source.clip);
  source.SetEnabled(false);  // the siren switch: stop and disable
  EXPECT_FALSE(source.isPlaying());

  source.SetEnabled(true);
  source.Play();
  source.gameObject().SetActive(false);
  EXPECT_FALSE(source.isPlaying());
  source.Play();
  // The three are Play and PlayOneShot after the first enabling and Play after the second.
  // Enabling by itself adds none, nor does the call on the inactive object.
  EXPECT_EQ(audio().starts().size(), 3U);
}

TEST_F(AudioTest, PlayOnAwakeStartsWhenTheSourceIsEnabled) {
  const AudioClipPtr loop = Clip(2.0f, "loop");
  // The builder captures the clip pointer by value, so it shares ownership of the clip and does
  // not depend on this local.
  GameObject& templ = world().CreateTemplate("car", [loop](GameObject& root) {
    AudioSource& s = root.AddComponent<AudioSource>();
    s.clip = loop;
    s.playOnAwake = true;
  });
  tw.Step();
  EXPECT_TRUE(audio().starts().empty());  // templates never play
  GameObject* copy = world().Instantiate(templ, {5.0f, 0.0f, 0.0f}, kIdentity);
  ASSERT_NE(copy, nullptr);
  // No step is needed in between: the copy's source starts during Instantiate itself.
  EXPECT_TRUE(copy->GetComponent<AudioSource>()->isPlaying());
  ASSERT_EQ(audio().starts().size(), 1U);
  world().DestroyImmediate(*copy);
  tw.Step();
  // The template's source is not listed either, so destroying the only copy leaves the list empty.
  EXPECT_TRUE(audio().sources().empty());
}

// Only sources with something to play are advanced each frame; what they play and the order in
// which delayed starts are recorded must not depend on which of them was scheduled first.
TEST_F(AudioTest, AmongManySilentSourcesDelayedStartsKeepTheOrderTheSourcesWereEnabled) {
  std::vector<AudioSource*> sources;
  for (int i = 0; i < 200; ++i) sources.push_back(&MakeSource());
  const AudioClipPtr late = Clip(0.2f, "late");
  const AudioClipPtr early = Clip(0.2f, "early");
  sources[150]->clip = late;
  sources[20]->clip = early;
  // The later source is scheduled first on purpose. Both fall due on the same frame, and source 20
  // must still be recorded ahead of source 150.
  sources[150]->PlayDelayed(0.5f);
  sources[20]->PlayDelayed(0.5f);
  tw.Step(31);
  ASSERT_EQ(audio().starts().size(), 2U);
  EXPECT_EQ(audio().starts()[0].clip, early);
  EXPECT_EQ(audio().starts()[1].clip, late);
  tw.Step(30);
  EXPECT_FALSE(sources[20]->isPlaying());
  sources[20]->PlayOneShot(late);  // played out and dropped: it is heard again
  EXPECT_TRUE(sources[20]->isPlaying());
  // The 0.2 s clip lasts 12 frames, so 15 are enough for it to end.
  tw.Step(15);
  EXPECT_FALSE(sources[20]->isPlaying());
  world().DestroyImmediate(sources[150]->gameObject());
  EXPECT_EQ(audio().sources().size(), 199U);
  // Removal closes the gap and keeps the order: 151 moves down to index 150. Filling the hole with
  // the last source would break the order of starts.
  EXPECT_EQ(audio().sources()[150], sources[151]);
}

TEST_F(AudioTest, PlayOneShotWithoutAClipIsAnError) {
  // The expected error has to be declared before it is logged, or the line would fail the test.
  tw.ExpectError("was given no clip");
  AudioSource& source = MakeSource();
  source.PlayOneShot(nullptr);
  EXPECT_FALSE(source.isPlaying());
  EXPECT_EQ(tw.log.Count(LogLevel::Error), 1);
}

TEST(AudioClip, FloatSamplesBecomeClippedPcmOfWholeFrames) {
  const std::vector<float> samples = {0.0f, 0.5f, -1.0f, 2.0f, -7.0f, std::nanf("")};
  const AudioClipPtr mono = MakeAudioClip("m", samples, 3);
  // Samples scale by 32767 and round: 0.5 gives 16383.5, stored as 16384. Values outside -1 to 1
  // are clipped, so the lowest result is -32767, not -32768, and NaN becomes 0.
  EXPECT_EQ(mono->samples, (std::vector<std::int16_t>{0, 16384, -32767, 32767, -32767, 0}));
  // Six mono frames at 3 per second last 2 s.
  EXPECT_FLOAT_EQ(mono->length(), 2.0f);
  // Five samples on two channels make two whole frames, which last 1 s at a rate of 2.
  const AudioClipPtr stereo = MakeAudioClip("s", std::span(samples).first(5), 2, 2);
  EXPECT_EQ(stereo->frameCount(), 2U);  // the odd sample is dropped
  EXPECT_FLOAT_EQ(stereo->length(), 1.0f);
}

TEST(AudioClip, BadFormatGivesAnEmptyClipAndAnError) {
  LogCapture log;
  const std::vector<float> samples(10, 0.1f);
  for (const auto& [rate, channels] : std::vector<std::pair<int, int>>{{0, 1}, {44100, 3}, {-5, 2}}) {
    const AudioClipPtr clip = MakeAudioClip("bad", samples, rate, channels);
    // A refused format still yields a clip object, so callers can ask for its length without a
    // null check. That length must be 0 even when the rate given was 0.
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->samples.empty());
    EXPECT_FLOAT_EQ(clip->length(), 0.0f);
  }
  EXPECT_EQ(log.Count(LogLevel::Error), 3);
}

}  // namespace
}  // namespace fw
