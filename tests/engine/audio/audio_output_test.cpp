// The mixer through OpenAL's loopback device: what the listener hears, where, and when not.
#include "engine/audio/audio_output.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/audio_source.hpp"
#include "platform/audio_system.hpp"
#include "platform/camera.hpp"
#include "platform/game_object.hpp"
#include "support/test_world.hpp"
#include "world/sounds.hpp"

namespace fw {
namespace {

// Measures what the mixer produces by rendering samples from a loopback device and comparing
// channel peaks. The fixture opens the output and puts a camera at the origin; a test then places
// a source with Horn, changes its state, steps the world and calls Peaks. The step has to come
// before Peaks, since that is when the output takes up the change. The last test skips the fixture
// because it opens the output itself.
class AudioOutputTest : public test::WorldTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(output().Open(true));
    // With draining on, voices play out without anyone pulling samples, and Peaks could miss them.
    output().drainLoopback = false;
    GameObject& cam = world().CreateObject("Main Camera");
    cam.tag = "MainCamera";
    cam.AddComponent<Camera>();  // at the origin, looking along +z
  }
  AudioOutput& output() { return world().GetSystem<AudioOutput>(); }
  AudioSource& Horn(Vector3 at, float spatial) {
    GameObject& car = world().CreateObject("Car");
    car.transform().SetPosition(at);
    auto& horn = car.AddComponent<AudioSource>();
    horn.clip = MakeHornClip();
    horn.spatialBlend = spatial;
    horn.minDistance = 2.0f;
    return horn;
  }
  // Peak level of the left and right channels over a tenth of a second, once OpenAL's own short
  // ramp towards new gains is over.
  std::pair<float, float> Peaks() {
    (void)output().Render(2048);
    const std::vector<float> mix = output().Render(AudioOutput::sampleRate() / 10);
    float left = 0.0f;
    float right = 0.0f;
    // Samples are interleaved, left at even indexes and right at odd ones. The i + 1 bound keeps
    // the pair inside the buffer, and an empty mix gives {0, 0}.
    for (std::size_t i = 0; i + 1 < mix.size(); i += 2) {
      left = std::max(left, std::fabs(mix[i]));
      right = std::max(right, std::fabs(mix[i + 1]));
    }
    return {left, right};
  }
};

TEST_F(AudioOutputTest, HornIsHeardAtTheListener) {
  EXPECT_EQ(output().device(), AudioOutput::Device::Loopback);
  const auto [quietL, quietR] = Peaks();
  // Peaks are absolute values, so a sum of 0 means both channels are silent before the horn plays.
  EXPECT_EQ(quietL + quietR, 0.0f);
  AudioSource& horn = Horn({0.0f, 0.0f, 4.0f}, 1.0f);
  horn.Play();
  tw.Step();
  const auto [left, right] = Peaks();
  EXPECT_GT(left, 0.05f);
  EXPECT_GT(right, 0.05f);
  EXPECT_EQ(output().activeVoices(), 1);
  horn.Stop();
  tw.Step();
  EXPECT_EQ(output().activeVoices(), 0);
}

TEST_F(AudioOutputTest, SoundOnTheRightIsLouderOnTheRight) {
  // The camera looks along +z, so x = 6 with z = 0.5 is almost straight to the right.
  Horn({6.0f, 0.0f, 0.5f}, 1.0f).PlayOneShot(MakeHornClip());
  tw.Step();
  const auto [left, right] = Peaks();
  // Asks for a clear difference: a left peak of 0.1 needs more than 0.15 on the right.
  EXPECT_GT(right, left * 1.5f) << left << " " << right;
}

TEST_F(AudioOutputTest, ListenerVolumeAndPauseSilenceEverything) {
  AudioSource& siren = Horn({0.0f, 0.0f, 3.0f}, 0.0f);
  siren.clip = MakeSirenLoopClip();
  // Looping keeps the siren sounding through the repeated renders, so a silent peak can't just
  // mean that the clip ended.
  siren.loop = true;
  siren.Play();
  tw.Step();
  EXPECT_GT(Peaks().first, 0.05f);
  world().GetSystem<AudioSystem>().SetListenerVolume(0.0f);
  tw.Step();
  EXPECT_EQ(Peaks().first, 0.0f);
  // Full volume is restored first, so the next silence can come from the pause alone.
  world().GetSystem<AudioSystem>().SetListenerVolume(1.0f);
  world().application.paused = true;
  tw.Step();
  // Measured while still paused; the check itself waits until after the resume.
  const auto paused = Peaks();
  world().application.paused = false;
  tw.Step();
  EXPECT_EQ(paused.first, 0.0f);
  EXPECT_GT(Peaks().first, 0.05f) << "the siren goes on after the pause";
}

TEST(AudioOutputDevice, NoSoundDeviceFallsBackToSilentPlayAndSaysSoOnce) {
  // Names a backend OpenAL Soft doesn't have, so no real device can open. It must be set before
  // Open.
  setenv("ALSOFT_DRIVERS", "no-such-backend", 1);
  test::TestWorld tw;
  AudioOutput& output = tw.world().GetSystem<AudioOutput>();
  // Falling back still counts as success, so callers carry on as with a real device.
  EXPECT_TRUE(output.Open());
  // Keeps the setting from leaking into later tests in the same process.
  unsetenv("ALSOFT_DRIVERS");
  EXPECT_EQ(output.device(), AudioOutput::Device::Loopback);
  EXPECT_EQ(tw.log.Count("No sound device: playing silently"), 1);
  // Voices play out on their own: nothing piles up without anyone pulling samples.
  GameObject& car = tw.world().CreateObject("Car");
  auto& horn = car.AddComponent<AudioSource>();
  // Starts one click per frame, 100 in all; the half second afterwards lets the last ones end.
  for (int i = 0; i < 100; ++i) {
    horn.PlayOneShot(MakeClickClip());
    tw.Step();
  }
  tw.StepSeconds(0.5f);
  EXPECT_EQ(output.activeVoices(), 0);
}

}  // namespace
}  // namespace fw
