// Building clips from float samples.
#include "platform/audio_clip.hpp"

#include <cmath>

#include "platform/log.hpp"
#include "platform/math.hpp"

namespace fw {

AudioClipPtr MakeAudioClip(std::string name, std::span<const float> samples, int frequency, int channels) {
  auto clip = std::make_shared<AudioClip>();
  clip->name = std::move(name);
  if (frequency < 1 || (channels != 1 && channels != 2)) {
    Log::Error("Audio clip '{}' has {} Hz and {} channels; it stays empty", clip->name, frequency, channels);
    return clip;
  }
  clip->frequency = frequency;
  clip->channels = channels;
  // Whole frames only, so that a stereo clip never ends between its two channels.
  const std::size_t count = samples.size() - samples.size() % static_cast<std::size_t>(channels);
  clip->samples.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float s = std::isfinite(samples[i]) ? Clamp(samples[i], -1.0f, 1.0f) : 0.0f;
    clip->samples[i] = static_cast<std::int16_t>(std::lround(s * 32767.0f));
  }
  return clip;
}

}  // namespace fw
