// AudioSource: plays clips from its object's position, one main clip plus any number of one-shots.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio_clip.hpp"
#include "platform/component.hpp"

namespace fw {

class AudioSystem;

// A one-shot in progress.
struct AudioVoice {
  AudioClipPtr clip;
  double position = 0.0;  // [Units: s] into the clip
  float volumeScale = 1.0f;
  std::int64_t startFrame = 0;  // the frame it started in; it first advances in the next one
};

// Playback runs on real time, like the device's sound: sounds keep playing while the game's time
// scale is 0 (silence the game through the listener volume instead) and stop advancing only while
// the application is paused. Delayed starts count game time and stand still at time scale 0.
// A disabled source, or one on an inactive object, plays nothing; disabling it stops its sound.
class AudioSource final : public Behaviour {
 public:
  AudioClipPtr clip;  // the main clip, for Play and PlayDelayed
  // [Limit: 0..3] Playback speed (and so length) factor; also applies to sounding one-shots. 0 holds.
  float pitch = 1.0f;
  bool loop = false;           // the main clip repeats until Stop
  bool playOnAwake = false;    // Play whenever the source becomes enabled
  float spatialBlend = 0.0f;   // [Limit: 0..1] 0 plays flat, 1 fully positioned at the object
  float minDistance = 1.0f;    // [Units: m] full volume up to here (positioned sound)
  float maxDistance = 500.0f;  // [Units: m] attenuation stops here

  // [Limit: 0..1] Values outside are clamped; NaN counts as 0.
  [[nodiscard]] float volume() const { return volume_; }
  void SetVolume(float value);

  // Starts the main clip from the beginning (restarting it if it sounds). No clip: nothing.
  void Play();
  // Starts the main clip after `seconds` of game time (at once for 0 or less).
  void PlayDelayed(float seconds);
  // Plays `oneShotClip` once over whatever sounds, at volume() x volumeScale. volumeScale may exceed
  // 1 (a louder hit); below 0 counts as 0. A null clip is an error line.
  void PlayOneShot(const AudioClipPtr& oneShotClip, float volumeScale = 1.0f);
  // Ends the main clip, a pending delayed start and every one-shot.
  void Stop();

  // True from Play (or PlayDelayed) until the main clip has played out or been stopped, and while
  // a one-shot sounds.
  [[nodiscard]] bool isPlaying() const { return mainPlaying_ || mainScheduled_ || !oneShots_.empty(); }
  // True while a delayed start is pending.
  [[nodiscard]] bool isScheduled() const { return mainScheduled_; }
  // [Units: s] Position in the main clip; 0 while it waits for a delayed start.
  [[nodiscard]] float time() const { return static_cast<float>(mainPosition_); }
  // True while the main clip sounds (not while it waits for a delayed start).
  [[nodiscard]] bool isMainSounding() const { return mainPlaying_; }
  [[nodiscard]] const std::vector<AudioVoice>& oneShots() const { return oneShots_; }
  [[nodiscard]] int oneShotCount() const { return static_cast<int>(oneShots_.size()); }

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class AudioSystem;
  AudioSystem& System();
  void StartMain();

  float volume_ = 1.0f;
  bool mainPlaying_ = false;
  bool mainScheduled_ = false;
  double mainDue_ = 0.0;  // game time of a delayed start
  double mainPosition_ = 0.0;
  std::int64_t mainStartFrame_ = 0;
  std::vector<AudioVoice> oneShots_;
  bool registered_ = false;
  std::size_t sourceIndex_ = 0;    // in the system's list of enabled sources
  std::uint64_t enableOrder_ = 0;  // when it was last enabled
  bool soundingListed_ = false;    // in the system's list of sources that may be playing
  std::size_t soundingIndex_ = 0;
};

}  // namespace fw
