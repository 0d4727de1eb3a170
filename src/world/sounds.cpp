// Sound synthesis: tones, filtered noise and envelopes, written straight into PCM clips.
#include "world/sounds.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/math.hpp"

namespace fw {

namespace {

constexpr float kRate = static_cast<float>(kGameSoundRate);
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kPeak = 0.9f;

std::size_t Frames(float seconds) { return static_cast<std::size_t>(std::lround(seconds * kRate)); }

// Small deterministic noise source (xorshift), so that the clips never draw on the game's random.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed != 0 ? seed : 1U) {}
  float Next() {  // -1..1
    state_ ^= state_ << 13U;
    state_ ^= state_ >> 17U;
    state_ ^= state_ << 5U;
    return static_cast<float>(state_) / 2147483648.0f - 1.0f;
  }

 private:
  std::uint32_t state_;
};

// Linear fade in and out at the ends, in seconds, so that a clip starts and stops without a click.
float Edges(float t, float length, float fadeIn, float fadeOut) {
  const float in = fadeIn > 0.0f ? Clamp01(t / fadeIn) : 1.0f;
  const float out = fadeOut > 0.0f ? Clamp01((length - t) / fadeOut) : 1.0f;
  return in * out;
}

void Normalise(std::vector<float>& s) {
  float peak = 0.0f;
  for (const float v : s) peak = std::max(peak, std::fabs(v));
  if (peak <= 0.0f) return;
  for (float& v : s) v *= kPeak / peak;
}

// Blends the first `overlap` samples with the ones just past the loop's end, so that the end of
// the loop runs on into its start. `s` holds the loop plus `overlap` extra samples.
void CloseLoop(std::vector<float>& s, std::size_t overlap) {
  const std::size_t n = s.size() - overlap;
  for (std::size_t i = 0; i < overlap; ++i) {
    const float w = static_cast<float>(i) / static_cast<float>(overlap);
    s[i] = s[i] * w + s[n + i] * (1.0f - w);
  }
  s.resize(n);
}

AudioClipPtr Finish(const char* name, std::vector<float> s) {
  Normalise(s);
  return MakeAudioClip(name, s, kGameSoundRate, 1);
}

// A crash: low-passed noise over a falling thump, decaying with `decay` seconds.
std::vector<float> Impact(float length, float decay, float cutoff, float thumpHz, std::uint32_t seed) {
  std::vector<float> s(Frames(length));
  Noise noise(seed);
  const float k = 1.0f - std::exp(-kTwoPi * cutoff / kRate);  // one-pole low pass
  float low = 0.0f;
  float phase = 0.0f;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const float t = static_cast<float>(i) / kRate;
    low += (noise.Next() - low) * k;
    phase += kTwoPi * thumpHz * (1.0f - 0.5f * Clamp01(t / length)) / kRate;
    const float env = std::exp(-t / decay) * Edges(t, length, 0.002f, 0.02f);
    s[i] = (low * 2.5f + 0.6f * std::sin(phase)) * env;
  }
  return s;
}

}  // namespace

AudioClipPtr MakeHornClip() {
  constexpr float kLength = 0.6f;
  std::vector<float> s(Frames(kLength));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const float t = static_cast<float>(i) / kRate;
    // Two soft-clipped tones a major third apart, as a car's paired horns sound.
    const float a = std::tanh(3.0f * std::sin(kTwoPi * 370.0f * t));
    const float b = std::tanh(3.0f * std::sin(kTwoPi * 466.0f * t));
    s[i] = 0.5f * (a + b) * Edges(t, kLength, 0.01f, 0.04f);
  }
  return Finish("Horn", std::move(s));
}

AudioClipPtr MakeSirenLoopClip() {
  // f(t) = 900 + 300 sin(2 pi t / T) Hz. Over one period the sine part adds no whole cycles and
  // 900 Hz x 2 s is 1800 cycles, so the phase at the end equals the phase at the start.
  constexpr float kPeriod = 2.0f;
  constexpr float kCentre = 900.0f;
  constexpr float kSwing = 300.0f;
  std::vector<float> s(Frames(kPeriod));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double cycles =
        kCentre * t + kSwing * kPeriod / (2.0 * kPi) * (1.0 - std::cos(2.0 * kPi * t / kPeriod));
    const double phase = 2.0 * kPi * (cycles - std::floor(cycles));
    s[i] = static_cast<float>(std::sin(phase) + 0.3 * std::sin(3.0 * phase));
  }
  return Finish("SirenLoop", std::move(s));
}

AudioClipPtr MakeBigHitClip() { return Finish("BigHit", Impact(0.8f, 0.15f, 900.0f, 60.0f, 0xB16417U)); }

AudioClipPtr MakeSmallHitClip() { return Finish("SmallHit", Impact(0.3f, 0.05f, 2500.0f, 140.0f, 0x5A117U)); }

AudioClipPtr MakeClickClip() {
  constexpr float kLength = 0.05f;
  std::vector<float> s(Frames(kLength));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const float t = static_cast<float>(i) / kRate;
    s[i] = std::sin(kTwoPi * 2000.0f * t) * std::exp(-t / 0.008f) * Edges(t, kLength, 0.0005f, 0.005f);
  }
  return Finish("Click", std::move(s));
}

AudioClipPtr MakeBeepClip() {
  constexpr float kLength = 0.3f;
  std::vector<float> s(Frames(kLength));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const float t = static_cast<float>(i) / kRate;
    s[i] = std::sin(kTwoPi * 1000.0f * t) * Edges(t, kLength, 0.005f, 0.005f);
  }
  return Finish("Beep", std::move(s));
}

AudioClipPtr MakeBurningClip() {
  constexpr float kLength = 3.0f;
  const std::size_t overlap = Frames(0.25f);
  std::vector<float> s(Frames(kLength) + overlap);
  Noise noise(0xF12EU);
  Noise crackles(0xC2AC71U);
  const float rumbleK = 1.0f - std::exp(-kTwoPi * 300.0f / kRate);
  float rumble = 0.0f;
  float crackle = 0.0f;
  for (float& v : s) {
    rumble += (noise.Next() - rumble) * rumbleK;
    // About forty pops a second, each a sharp decaying tick.
    if (crackles.Next() > 1.0f - 2.0f * 40.0f / kRate) crackle = crackles.Next();
    crackle *= 0.985f;
    v = rumble * 3.0f + crackle * 0.8f;
  }
  CloseLoop(s, overlap);
  return Finish("Burning", std::move(s));
}

GameSounds MakeGameSounds() {
  return {MakeHornClip(),  MakeSirenLoopClip(), MakeBigHitClip(), MakeSmallHitClip(),
          MakeClickClip(), MakeBeepClip(),      MakeBurningClip()};
}

}  // namespace fw
