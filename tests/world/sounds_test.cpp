// The synthesised game sounds: lengths, levels, clean ends and seamless loops.
#include "world/sounds.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace fw {
namespace {

int Peak(const AudioClip& c) {
  int peak = 0;
  for (const std::int16_t s : c.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

// Largest jump between neighbouring samples inside the clip.
int LargestStep(const AudioClip& c) {
  int step = 0;
  for (std::size_t i = 1; i < c.samples.size(); ++i)
    step = std::max(step, std::abs(c.samples[i] - c.samples[i - 1]));
  return step;
}

TEST(GameSounds, EveryClipHasItsLengthALoudPeakAndNoClipping) {
  const GameSounds s = MakeGameSounds();
  struct Case {
    AudioClipPtr clip;
    const char* name;
    float length;
    bool loops;
  };
  const std::vector<Case> cases = {{s.horn, "Horn", 0.6f, false},     {s.sirenLoop, "SirenLoop", 2.0f, true},
                                   {s.bigHit, "BigHit", 0.8f, false}, {s.smallHit, "SmallHit", 0.3f, false},
                                   {s.click, "Click", 0.05f, false},  {s.beep, "Beep", 0.3f, false},
                                   {s.burning, "Burning", 3.0f, true}};
  for (const Case& c : cases) {
    ASSERT_NE(c.clip, nullptr) << c.name;
    EXPECT_EQ(c.clip->name, c.name);
    EXPECT_EQ(c.clip->frequency, kGameSoundRate);
    EXPECT_EQ(c.clip->channels, 1);
    EXPECT_NEAR(c.clip->length(), c.length, 1.0f / kGameSoundRate) << c.name;
    const int peak = Peak(*c.clip);
    EXPECT_GT(peak, 25000) << c.name;  // normalised to 0.9 of full scale
    EXPECT_LT(peak, 32000) << c.name;
    if (c.loops) {
      // The loop's end runs on into its start no more abruptly than any step inside it.
      const int seam = std::abs(c.clip->samples.front() - c.clip->samples.back());
      EXPECT_LE(seam, LargestStep(*c.clip)) << c.name;
    } else {
      // One-shots fade in and out, so they start and stop without a click.
      EXPECT_LT(std::abs(c.clip->samples.front()), 200) << c.name;
      EXPECT_LT(std::abs(c.clip->samples.back()), 2000) << c.name;
    }
  }
}

TEST(GameSounds, SynthesisIsTheSameOnEveryRun) {
  EXPECT_EQ(MakeBurningClip()->samples, MakeBurningClip()->samples);
  EXPECT_EQ(MakeBigHitClip()->samples, MakeBigHitClip()->samples);
  EXPECT_NE(MakeBigHitClip()->samples, MakeSmallHitClip()->samples);
}

}  // namespace
}  // namespace fw
