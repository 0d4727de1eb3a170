// AudioOutput: plays the world's mixer through OpenAL Soft: every sounding source and one-shot as
// an OpenAL voice at its object (flat when not spatial), the listener at the main camera with the
// listener volume the game sets, everything paused while the application is.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/audio_clip.hpp"
#include "platform/world.hpp"

namespace fw {

class AudioOutput final : public WorldSystem {
 public:
  enum class Device : std::uint8_t {
    None,      // not opened
    Speakers,  // the system's sound device
    Loopback,  // mixed in memory: for tests, and when there is no sound device (nothing is heard)
  };

  explicit AudioOutput(World& world);
  ~AudioOutput() override;
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens the system's sound device; without one (or with `loopbackOnly`) the loopback device,
  // which the log mentions once. False only when OpenAL cannot even mix in memory.
  bool Open(bool loopbackOnly = false);
  [[nodiscard]] Device device() const { return device_; }
  [[nodiscard]] static constexpr int sampleRate() { return 44100; }  // [Units: Hz] of the loopback mix

  // Loopback only: the next `frames` sample frames the listener hears, stereo interleaved, -1..1.
  // The game's own loopback fallback renders (and drops) each frame's worth by itself.
  [[nodiscard]] std::vector<float> Render(int frames);
  // When on (the default), a loopback device consumes one frame's worth of samples at the end of
  // every frame, so that voices play out; tests that pull samples themselves turn it off.
  bool drainLoopback = true;

  // Voices currently sounding (main clips and one-shots).
  [[nodiscard]] int activeVoices() const;

  void OnFrameEnd() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  World& world_;
  Device device_ = Device::None;
};

}  // namespace fw
