// Siren lights: the flash patterns frame by frame, the switch with its delayed sound, and cars with
// too few parts.
#include "effects/police_sirens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio_source.hpp"
#include "platform/game_object.hpp"
#include "platform/lens_flare.hpp"
#include "support/test_world.hpp"
#include "world/sounds.hpp"

namespace fw {
namespace {

class SirenTest : public test::WorldTest {
 protected:
  // A car with `lights` lights (even ones lit at first) and, if asked, a looping siren sound.
  policeSirens& Car(int pattern, int lights, bool withAudio = true) {
    GameObject& car = world().CreateObject("Car");
    car.SetActive(false);  // authored first, created on activation
    auto& sirens = car.AddComponent<policeSirens>();
    sirens.vehicleID = pattern;
    for (int i = 0; i < lights; ++i) {
      auto& flare = world().CreateObject("Light " + std::to_string(i), &car).AddComponent<LensFlare>();
      flare.brightness = i % 2 == 0 ? sirens.brightness : 0.0f;
      sirens.Sirens.emplace_back(&flare);
    }
    if (withAudio) {
      auto& audio = car.AddComponent<AudioSource>();
      audio.clip = MakeSirenLoopClip();
      audio.loop = true;
    }
    car.SetActive(true);
    return sirens;
  }
  // For `frames` frames: which lights changed in each frame.
  std::vector<std::vector<int>> Record(policeSirens& s, int frames) {
    std::vector<std::vector<int>> out;
    std::vector<float> last;
    for (const Ref<LensFlare>& l : s.Sirens) last.push_back(l->brightness);
    for (int f = 0; f < frames; ++f) {
      tw.Step();
      std::vector<int> changed;
      for (std::size_t i = 0; i < s.Sirens.size(); ++i) {
        if (s.Sirens[i]->brightness != last[i]) changed.push_back(static_cast<int>(i));
        last[i] = s.Sirens[i]->brightness;
      }
      out.push_back(changed);
    }
    return out;
  }
  // Frames (1-based) in which light `i` toggled.
  static std::vector<int> FramesOf(const std::vector<std::vector<int>>& rec, int i) {
    std::vector<int> frames;
    for (std::size_t f = 0; f < rec.size(); ++f) {
      for (const int c : rec[f]) {
        if (c == i) frames.push_back(static_cast<int>(f) + 1);
      }
    }
    return frames;
  }
};

TEST_F(SirenTest, PatternOneTogglesAllFourLightsTogetherEveryFifthOfASecond) {
  policeSirens& s = Car(1, 4);
  EXPECT_EQ(policeSirens::Instance, &s);
  ASSERT_EQ(s.SirenTimer.size(), 4U);
  const auto rec = Record(s, 60);
  const std::vector<int> first = FramesOf(rec, 0);
  ASSERT_GE(first.size(), 4U);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(FramesOf(rec, i), first) << "light " << i;
  for (std::size_t k = 1; k < first.size(); ++k) {
    EXPECT_NEAR(static_cast<float>(first[k] - first[k - 1]) / 60.0f, 0.2f, 1.5f / 60.0f);
  }
  // The lit and the dark lights swap each time.
  EXPECT_FLOAT_EQ(s.Sirens[0]->brightness + s.Sirens[1]->brightness, s.brightness);
}

TEST_F(SirenTest, PatternFiveWithSevenLightsTogglesInThreeGroupsAQuarterSecondApart) {
  policeSirens& s = Car(5, 7);
  const auto rec = Record(s, 90);
  const std::vector<int> end = FramesOf(rec, 6);  // the last light closes each cycle at 0.25 s
  ASSERT_GE(end.size(), 5U);
  for (std::size_t k = 1; k < end.size(); ++k) {
    EXPECT_NEAR(static_cast<float>(end[k] - end[k - 1]) / 60.0f, 0.25f, 1.5f / 60.0f);
  }
  EXPECT_EQ(FramesOf(rec, 5), end);
  for (std::size_t k = 0; k + 1 < end.size(); ++k) {
    const int cycleStart = end[k] + 1;  // lights 0 and 1: the first frame of the next cycle
    for (const int i : {0, 1}) {
      const auto f = FramesOf(rec, i);
      EXPECT_NE(std::find(f.begin(), f.end(), cycleStart), f.end()) << "light " << i << " cycle " << k;
    }
    for (const int i : {2, 3, 4}) {  // 0.15 s into the cycle
      const auto f = FramesOf(rec, i);
      const auto at = std::find_if(f.begin(), f.end(), [&](int x) { return x > end[k]; });
      ASSERT_NE(at, f.end());
      EXPECT_NEAR(static_cast<float>(*at - end[k]) / 60.0f, 0.15f, 1.5f / 60.0f) << "light " << i;
    }
  }
}

TEST_F(SirenTest, NoPatternOrALastLightWithoutDelayTogglesEveryFrame) {
  struct Case {
    int pattern;
    int lights;
  };
  for (const Case c : {Case{0, 3}, Case{7, 4}, Case{-1, 1}, Case{3, 2}}) {
    SCOPED_TRACE(c.pattern);
    policeSirens& s = Car(c.pattern, c.lights);
    const auto rec = Record(s, 20);
    for (const auto& frame : rec) EXPECT_EQ(frame.size(), static_cast<std::size_t>(c.lights));
    world().DestroyImmediate(s.gameObject());
  }
  EXPECT_EQ(policeSirens::Instance, nullptr);  // the slot empties with its car
}

TEST_F(SirenTest, TheSwitchStopsLightsAndSoundAndTwiceRestoresThemWithTheCycleGoingOn) {
  policeSirens& s = Car(6, 6);
  AudioSource& audio = *s.sirenAudio;
  tw.StepSeconds(0.9f);
  EXPECT_FALSE(audio.isMainSounding());  // the sound starts a second after the car
  tw.StepSeconds(0.2f);
  EXPECT_TRUE(audio.isMainSounding());
  tw.StepSeconds(0.13f);

  s.AlarmSet();
  EXPECT_FALSE(s.moop_enabled);
  EXPECT_FALSE(audio.isPlaying());
  EXPECT_FALSE(audio.enabled());
  for (const Ref<LensFlare>& l : s.Sirens) EXPECT_FALSE(l->gameObject().activeSelf());
  const std::vector<SirenTiming> frozen = s.SirenTimer;
  tw.StepSeconds(1.0f);
  for (std::size_t i = 0; i < frozen.size(); ++i) {
    EXPECT_EQ(s.SirenTimer[i].enabled, frozen[i].enabled);
    EXPECT_FLOAT_EQ(s.SirenTimer[i].timer, frozen[i].timer);
  }

  s.AlarmSet();
  EXPECT_TRUE(s.moop_enabled);
  EXPECT_TRUE(audio.enabled());
  for (const Ref<LensFlare>& l : s.Sirens) EXPECT_TRUE(l->gameObject().activeSelf());
  tw.StepSeconds(0.9f);
  EXPECT_FALSE(audio.isMainSounding());
  tw.StepSeconds(0.2f);
  EXPECT_TRUE(audio.isMainSounding());
  // Flashing carried on from where it stood: the timers moved on from their frozen values.
  bool moved = false;
  for (std::size_t i = 0; i < frozen.size(); ++i) moved = moved || s.SirenTimer[i].timer != frozen[i].timer;
  EXPECT_TRUE(moved);
}

TEST_F(SirenTest, ToggleAndTheSoundOnlySwitchesActWhileTheSirensAreOn) {
  policeSirens& s = Car(2, 4);
  AudioSource& audio = *s.sirenAudio;
  s.AlarmOff();
  EXPECT_FALSE(audio.enabled());
  tw.StepSeconds(1.5f);
  EXPECT_FALSE(audio.isPlaying());
  s.AlarmOn();
  tw.StepSeconds(1.1f);
  EXPECT_TRUE(audio.isMainSounding());

  s.ToggleSirens();  // off: the glow goes, the objects stay
  EXPECT_FALSE(s.moop_enabled);
  for (const Ref<LensFlare>& l : s.Sirens) {
    EXPECT_FALSE(l->enabled());
    EXPECT_TRUE(l->gameObject().activeSelf());
  }
  s.AlarmOn();  // nothing while off
  EXPECT_FALSE(audio.enabled());
  s.ToggleSirens();  // on: the sound at once
  EXPECT_TRUE(audio.isMainSounding());
  for (const Ref<LensFlare>& l : s.Sirens) EXPECT_TRUE(l->enabled());
}

TEST_F(SirenTest, ACarWithoutLightsOrSoundStillSwitchesQuietly) {
  policeSirens& bare = Car(1, 0, false);
  tw.Step(30);
  bare.AlarmSet();
  bare.AlarmSet();
  bare.ToggleSirens();
  bare.AlarmOn();
  EXPECT_TRUE(bare.SirenTimer.empty());
  policeSirens& dark = Car(4, 3, false);
  EXPECT_EQ(policeSirens::Instance, &dark);                // the newest car's
  world().DestroyImmediate(dark.Sirens[1]->gameObject());  // a light shot off
  tw.Step(60);
  dark.AlarmSet();
  tw.Step(5);
}

}  // namespace
}  // namespace fw
