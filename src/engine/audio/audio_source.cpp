// AudioSource: the state of one source's main clip and one-shots; the mixer advances them.
#include "platform/audio_source.hpp"

#include <cmath>

#include "engine/core/world_clocks.hpp"
#include "platform/audio_system.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/math.hpp"
#include "platform/world.hpp"

namespace fw {

// Starts and stops one source's sounds by changing its own state, while AudioSystem moves that
// state through time. Each start registers the source with Add and then calls MarkSounding, in
// that order, because MarkSounding ignores an unregistered source. Play starts the main clip at
// once through StartMain; PlayDelayed stores a due time, and AudioSystem::OnInput calls StartMain
// when it is reached. Stop only clears the state here and leaves the source's place in the
// sounding list alone.
AudioSystem& AudioSource::System() { return world().GetSystem<AudioSystem>(); }

void AudioSource::SetVolume(float value) { volume_ = std::isnan(value) ? 0.0f : Clamp01(value); }

void AudioSource::StartMain() {
  mainScheduled_ = false;
  mainPlaying_ = true;
  mainPosition_ = 0.0;
  // Advance compares this with the current frame, so a clip keeps position 0 for the frame it
  // started in.
  mainStartFrame_ = world().time.frameCount;
  System().Record(*this, clip, false, 1.0f);
}

void AudioSource::Play() {
  if (!isActiveAndEnabled() || !clip) return;
  System().Add(*this);
  System().MarkSounding(*this);
  StartMain();
}

void AudioSource::PlayDelayed(float seconds) {
  if (!isActiveAndEnabled() || !clip) return;
  // Written as a negated test so that NaN also plays at once, like zero and negative delays.
  if (!(seconds > 0.0f)) {
    Play();
    return;
  }
  System().Add(*this);
  System().MarkSounding(*this);
  mainPlaying_ = false;
  mainPosition_ = 0.0;
  mainScheduled_ = true;
  mainDue_ = WorldClocks::Scaled(world()) + seconds;
}

void AudioSource::PlayOneShot(const AudioClipPtr& oneShotClip, float volumeScale) {
  if (!oneShotClip) {
    Log::Error("PlayOneShot on '{}' was given no clip", gameObject().name);
    return;
  }
  if (!isActiveAndEnabled()) return;
  System().Add(*this);
  System().MarkSounding(*this);
  // Only the lower end is limited: -1 becomes 0, but 2 stays 2.
  const float scale = std::isnan(volumeScale) ? 0.0f : std::max(0.0f, volumeScale);
  oneShots_.push_back({oneShotClip, 0.0, scale, world().time.frameCount});
  System().Record(*this, oneShotClip, true, scale);
}

void AudioSource::Stop() {
  mainPlaying_ = false;
  mainScheduled_ = false;
  mainPosition_ = 0.0;
  oneShots_.clear();
}

void AudioSource::OnEnable() {
  System().Add(*this);
  if (playOnAwake) Play();
}

void AudioSource::OnDisable() {
  // Remove touches only the system's lists, so playback has to be cleared here.
  Stop();
  if (registered_) System().Remove(*this);
}

}  // namespace fw
