// Sound data: 16-bit PCM samples shared by every source that plays them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace fw {

struct AudioClip {
  std::string name;
  int frequency = 44100;  // [Units: Hz] [Limit: > 0] sample frames per second
  int channels = 1;       // [Limit: 1 or 2] interleaved in `samples`
  std::vector<std::int16_t> samples;

  // Sample frames (one sample per channel each).
  [[nodiscard]] std::size_t frameCount() const {
    return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
  }
  // [Units: s] Playing time at pitch 1; 0 for a malformed clip.
  [[nodiscard]] float length() const {
    return frequency > 0 ? static_cast<float>(frameCount()) / static_cast<float>(frequency) : 0.0f;
  }
};

using AudioClipPtr = std::shared_ptr<const AudioClip>;

// A clip from float samples in -1..1 (values outside are clipped). A frequency below 1 or a channel
// count other than 1 or 2 is an error: it is logged and the clip comes back empty, never null.
AudioClipPtr MakeAudioClip(std::string name, std::span<const float> samples, int frequency, int channels = 1);

}  // namespace fw
