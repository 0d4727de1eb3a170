// AudioSystem: the world's mixer. Advances every source's playback each frame, holds the listener's
// master volume and records every start so that tests (and a sound device) can follow what plays.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/audio_clip.hpp"
#include "platform/math.hpp"
#include "platform/ref.hpp"
#include "platform/world.hpp"

namespace fw {

class AudioSource;

// One start of a clip: Play, a delayed start when it became audible, or PlayOneShot.
struct AudioStart {
  Ref<AudioSource> source;
  AudioClipPtr clip;
  bool oneShot = false;
  float volume = 1.0f;       // the source's volume at the start
  float volumeScale = 1.0f;  // the one-shot's scale (1 for the main clip)
  float listenerVolume = 1.0f;
  float pitch = 1.0f;
  bool loop = false;
  Vector3 position{0.0f};  // the source's world position at the start
  double time = 0.0;       // [Units: s] game time of the frame it started in
  std::int64_t frame = 0;
};

class AudioSystem final : public WorldSystem {
 public:
  explicit AudioSystem(World& world);

  // [Limit: 0..1] Scales everything the world plays (the audio listener's volume).
  [[nodiscard]] float listenerVolume() const { return listenerVolume_; }
  void SetListenerVolume(float value);

  // The latest starts, oldest first; at most kMaxRecordedStarts are kept.
  static constexpr std::size_t kMaxRecordedStarts = 4096;
  [[nodiscard]] const std::deque<AudioStart>& starts() const { return starts_; }
  // Starts recorded since the world began (also those dropped from starts()).
  [[nodiscard]] std::uint64_t totalStarts() const { return totalStarts_; }
  // Recorded starts of this clip.
  [[nodiscard]] int CountStarts(const AudioClipPtr& clip) const;
  void ClearStarts() { starts_.clear(); }

  // Enabled sources, in the order they were enabled (what a device has to play).
  [[nodiscard]] const std::vector<AudioSource*>& sources() const;

  // Start of the frame: advance playback by the real frame time, then begin delayed starts that are
  // due on the game clock. A sound started during frame f has played one frame time at frame f+1.
  void OnInput() override;

 private:
  friend class AudioSource;
  void Add(AudioSource& source);
  void Remove(AudioSource& source);
  // The source has something to play: the frame's advance visits it until it has played out.
  void MarkSounding(AudioSource& source);
  void DropSounding(AudioSource& source);
  void Record(AudioSource& source, const AudioClipPtr& clip, bool oneShot, float volumeScale);
  static void Advance(AudioSource& source, double seconds, std::int64_t frame);

  World& world_;
  float listenerVolume_ = 1.0f;
  mutable std::vector<AudioSource*> sources_;  // null where one left; closed up when asked for
  mutable std::size_t sourceHoles_ = 0;
  std::uint64_t enableCount_ = 0;
  // Only these are advanced each frame: a city of parked cars' silent horns costs nothing.
  std::vector<AudioSource*> sounding_;
  std::deque<AudioStart> starts_;
  std::uint64_t totalStarts_ = 0;
};

}  // namespace fw
