// The headless mixer: playback positions on real time, delayed starts on game time, start records.
#include "platform/audio_system.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/world_clocks.hpp"
#include "platform/audio_source.hpp"
#include "platform/game_object.hpp"
#include "platform/math.hpp"

namespace fw {

namespace {
// Tracks registered sources in one list and the ones that may be sounding in a second, so the
// per-frame work walks only the second. OnInput advances those voices, starts the delayed clips
// that are due, then drops sources that have gone quiet. Sources store their own index in both
// lists, which makes removal cheap but means whatever moves an entry must also rewrite its index.
// Starts pass through Record, which keeps a bounded history that CountStarts searches.
constexpr float kMaxPitch = 3.0f;

// Moves a voice on by `seconds` of clip time; false once a non-looping voice has played out.
bool AdvanceVoice(double& position, double seconds, double length, bool looping) {
  position += seconds;
  if (position < length) return true;
  // A zero length ends even a looping voice, which keeps fmod below from dividing by zero.
  if (!looping || length <= 0.0) return false;
  // Keeps the overshoot so loops stay in time: 1.9 s plus 0.3 s in a 2 s clip gives 2.2, which
  // wraps to 0.2.
  position = std::fmod(position, length);
  return true;
}
}  // namespace

AudioSystem::AudioSystem(World& world) : world_(world) {}

void AudioSystem::SetListenerVolume(float value) {
  listenerVolume_ = std::isnan(value) ? 0.0f : Clamp01(value);
}

int AudioSystem::CountStarts(const AudioClipPtr& clip) const {
  return static_cast<int>(
      std::count_if(starts_.begin(), starts_.end(), [&](const AudioStart& s) { return s.clip == clip; }));
}

void AudioSystem::Add(AudioSource& source) {
  if (source.registered_) return;
  source.registered_ = true;
  // A source that is removed and added again gets a new, higher number, so it moves to the back of
  // the order OnInput uses for delayed starts.
  source.enableOrder_ = ++enableCount_;
  source.sourceIndex_ = sources_.size();
  sources_.push_back(&source);
}

void AudioSystem::Remove(AudioSource& source) {
  if (!source.registered_) return;
  source.registered_ = false;
  DropSounding(source);
  // Leaves a hole instead of erasing, so the indices held by the other sources stay right;
  // sources() closes the holes later.
  sources_[source.sourceIndex_] = nullptr;
  ++sourceHoles_;
}

// Closes any holes in place before handing out the list, so callers see no null entries and
// registration order is kept. Compacting rewrites the index of each source kept, and a later
// Remove can put a null into the same vector again.
const std::vector<AudioSource*>& AudioSystem::sources() const {
  if (sourceHoles_ == 0) return sources_;
  std::size_t kept = 0;
  for (AudioSource* s : sources_) {
    if (s == nullptr) continue;
    s->sourceIndex_ = kept;
    sources_[kept++] = s;
  }
  sources_.resize(kept);
  sourceHoles_ = 0;
  return sources_;
}

void AudioSystem::MarkSounding(AudioSource& source) {
  if (source.soundingListed_ || !source.registered_) return;
  source.soundingListed_ = true;
  source.soundingIndex_ = sounding_.size();
  sounding_.push_back(&source);
}

void AudioSystem::DropSounding(AudioSource& source) {
  if (!source.soundingListed_) return;
  source.soundingListed_ = false;
  AudioSource* last = sounding_.back();
  // Fills the gap with the last entry, so removal takes constant time but does not keep the order.
  // If the source is itself the last one, it is written onto itself and then popped.
  sounding_[source.soundingIndex_] = last;
  last->soundingIndex_ = source.soundingIndex_;
  sounding_.pop_back();
}

void AudioSystem::Record(AudioSource& source, const AudioClipPtr& clip, bool oneShot, float volumeScale) {
  AudioStart s;
  s.source = &source;
  s.clip = clip;
  s.oneShot = oneShot;
  s.volume = source.volume();
  s.volumeScale = volumeScale;
  s.listenerVolume = listenerVolume_;
  s.pitch = source.pitch;
  s.loop = !oneShot && source.loop;
  s.position = source.transform().position();
  s.time = WorldClocks::Scaled(world_);
  s.frame = world_.time.frameCount;
  // Drops the oldest record at the limit; totalStarts_ still counts it, but CountStarts no longer
  // finds it.
  if (starts_.size() >= kMaxRecordedStarts) starts_.pop_front();
  starts_.push_back(std::move(s));
  ++totalStarts_;
}

void AudioSystem::Advance(AudioSource& source, double seconds, std::int64_t frame) {
  // A negative pitch counts as 0, which holds the voices where they are. With pitch 5, a 0.02 s
  // frame advances them by 0.06 s.
  const double clipSeconds = seconds * std::clamp(source.pitch, 0.0f, kMaxPitch);
  if (clipSeconds <= 0.0) return;
  // Sounds started earlier in this frame (by a click handled before us, say) begin next frame.
  if (source.mainPlaying_ && source.mainStartFrame_ != frame) {
    const double length = source.clip ? source.clip->length() : 0.0;
    source.mainPlaying_ = AdvanceVoice(source.mainPosition_, clipSeconds, length, source.loop);
    if (!source.mainPlaying_) source.mainPosition_ = 0.0;
  }
  std::erase_if(source.oneShots_, [&](AudioVoice& v) {
    return v.startFrame != frame && !AdvanceVoice(v.position, clipSeconds, v.clip->length(), false);
  });
}

void AudioSystem::OnInput() {
  const double now = WorldClocks::Scaled(world_);
  const bool paused = world_.application.paused;
  const double realSeconds = world_.time.unscaledDeltaTime;
  std::vector<AudioSource*> due;
  for (AudioSource* source : sounding_) {
    if (!paused) Advance(*source, realSeconds, world_.time.frameCount);
    // Checked even while paused, because the due time is on the game clock and not on the real
    // time that Advance uses.
    if (source->mainScheduled_ && now >= source->mainDue_) due.push_back(source);
  }
  // Delayed starts are recorded in the order their sources were enabled.
  std::sort(due.begin(), due.end(),
            [](const AudioSource* a, const AudioSource* b) { return a->enableOrder_ < b->enableOrder_; });
  for (AudioSource* source : due) source->StartMain();
  // Goes backwards because DropSounding moves the last entry into slot i, and that entry has
  // already been checked.
  for (std::size_t i = sounding_.size(); i-- > 0;) {
    if (!sounding_[i]->isPlaying()) DropSounding(*sounding_[i]);
  }
}

}  // namespace fw
