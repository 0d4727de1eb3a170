// AudioOutput: OpenAL Soft voices following the mixer's sources, the listener and the pause.
#include "engine/audio/audio_output.hpp"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "platform/audio_source.hpp"
#include "platform/audio_system.hpp"
#include "platform/camera.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"

namespace fw {

namespace {

// OpenAL's frame is right-handed (forward is -z); ours is left-handed (forward is +z).
void ToAl(const Vector3& v, ALfloat out[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = -v.z;
}

// Opening a device with no sound card makes ALSA print several lines to stderr; the game says it
// once, in its own words.
ALCdevice* OpenDefaultDeviceQuietly() {
  // Points the process's stderr at /dev/null during the open and then restores it, so other
  // threads' messages are lost in that moment too. If either descriptor cannot be had, the device
  // still opens, only with ALSA's lines visible.
  const int saved = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  ALCdevice* device = alcOpenDevice(nullptr);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  if (null >= 0) close(null);
  return device;
}

constexpr int kMaxOneShots = 64;  // voices beyond this are skipped, the quietest sounds first go unheard

}  // namespace

// Owns the device, the context and the AL objects. AL sources move between the voices and the free
// list, and oneShotCount must equal the total length of the oneShots lists.
struct AudioOutput::Impl {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
  bool paused = false;
  // The mixer's running start count up to which sounds have been handled.
  std::uint64_t seenStarts = 0;

  struct Buffer {
    // Weak, so the cache does not keep a clip alive.
    std::weak_ptr<const AudioClip> owner;
    ALuint id = 0;
  };
  std::unordered_map<const AudioClip*, Buffer> buffers;

  struct OneShot {
    ALuint source = 0;
    // Kept because Place works out the gain again each frame.
    float volumeScale = 1.0f;
  };
  struct Voices {
    Ref<AudioSource> ref;
    ALuint main = 0;
    std::vector<OneShot> oneShots;
  };
  std::unordered_map<std::uint64_t, Voices> voices;  // by source handle
  std::vector<ALuint> free;
  int oneShotCount = 0;
  std::vector<float> scratch;

  // Sources go before buffers, since OpenAL refuses to delete a buffer still attached to a source.
  // Release only moves sources to the free list, so the second loop deletes them all. The context
  // follows, no longer current, and the device closes last.
  ~Impl() {
    for (auto& [key, v] : voices) Release(v);
    for (const ALuint s : free) alDeleteSources(1, &s);
    for (auto& [key, b] : buffers) alDeleteBuffers(1, &b.id);
    if (context != nullptr) {
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(context);
    }
    if (device != nullptr) alcCloseDevice(device);
  }

  // Uploads a clip at its first use and returns the cached buffer after that; 0 means there is
  // nothing to play.
  ALuint BufferFor(const AudioClipPtr& clip) {
    if (!clip || clip->samples.empty() || clip->frequency < 1) return 0;
    auto it = buffers.find(clip.get());
    if (it != buffers.end()) {
      // An address can be reused after a clip is gone, so the pointer alone proves nothing.
      // Comparing ownership both ways also works on an expired owner.
      const bool same = !clip.owner_before(it->second.owner) && !it->second.owner.owner_before(clip);
      if (same) return it->second.id;
      alDeleteBuffers(1, &it->second.id);
      buffers.erase(it);
    }
    ALuint id = 0;
    alGenBuffers(1, &id);
    const ALenum format = clip->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    // Counts samples, not frames: 100 stereo frames give 200 samples and so 400 bytes.
    const std::size_t frames = clip->frameCount() * static_cast<std::size_t>(clip->channels);
    alBufferData(id, format, clip->samples.data(), static_cast<ALsizei>(frames * sizeof(std::int16_t)),
                 clip->frequency);
    buffers.emplace(clip.get(), Buffer{clip, id});
    return id;
  }

  ALuint TakeSource() {
    if (!free.empty()) {
      const ALuint s = free.back();
      free.pop_back();
      return s;
    }
    ALuint s = 0;
    alGenSources(1, &s);
    // Callers take 0 as no voice to be had and drop the sound.
    return alGetError() == AL_NO_ERROR ? s : 0;
  }

  void Give(ALuint s) {
    if (s == 0) return;
    alSourceStop(s);
    // Detaches the buffer, so an idle source does not block its deletion.
    alSourcei(s, AL_BUFFER, 0);
    free.push_back(s);
  }

  void Release(Voices& v) {
    Give(v.main);
    v.main = 0;
    for (const OneShot& o : v.oneShots) Give(o.source);
    // Must run before the list is cleared, while its size is still known.
    oneShotCount -= static_cast<int>(v.oneShots.size());
    v.oneShots.clear();
  }

  // Position, distances, gain and pitch of one AL voice from its source.
  static void Place(ALuint s, const AudioSource& source, float volumeScale) {
    // The blend works as a switch. Below 0.5 the voice sits at the listener's own position, so
    // distance does not weaken it.
    const bool spatial = source.spatialBlend >= 0.5f;
    alSourcei(s, AL_SOURCE_RELATIVE, spatial ? AL_FALSE : AL_TRUE);
    ALfloat p[3] = {0.0f, 0.0f, 0.0f};
    if (spatial) ToAl(source.transform().position(), p);
    alSourcefv(s, AL_POSITION, p);
    // The floor keeps the inverse distance model from a zero reference. With a minimum of 2, a
    // sound 8 away plays at 2/8, a quarter of its gain. Past the maximum distance it gets no
    // quieter, but it does not fall silent.
    alSourcef(s, AL_REFERENCE_DISTANCE, std::max(0.01f, source.minDistance));
    alSourcef(s, AL_MAX_DISTANCE, std::max(source.minDistance, source.maxDistance));
    alSourcef(s, AL_GAIN, source.volume() * std::max(0.0f, volumeScale));
    // OpenAL needs a pitch above zero. Follow handles a main voice at zero or less by pausing it.
    alSourcef(s, AL_PITCH, std::clamp(source.pitch, 0.01f, 3.0f));
  }

  void Start(const AudioStart& start) {
    AudioSource* source = start.source.Get();
    const ALuint buffer = BufferFor(start.clip);
    if (source == nullptr || buffer == 0) return;
    Voices& v = voices[start.source.Key()];
    v.ref = start.source;
    if (!start.oneShot) {
      // A source has one main voice, so a new main sound replaces the one before it.
      if (v.main == 0) v.main = TakeSource();
      if (v.main == 0) return;
      // OpenAL does not accept a new buffer on a playing or paused source.
      alSourceStop(v.main);
      alSourcei(v.main, AL_BUFFER, static_cast<ALint>(buffer));
      alSourcei(v.main, AL_LOOPING, source->loop ? AL_TRUE : AL_FALSE);
      Place(v.main, *source, 1.0f);
      alSourcePlay(v.main);
      // Played first and then paused, because PauseAll resumes only voices in the paused state;
      // one never played would stay silent.
      if (paused) alSourcePause(v.main);
      return;
    }
    // At the limit the new sound is dropped; those already playing are not cut.
    if (oneShotCount >= kMaxOneShots) return;
    const ALuint s = TakeSource();
    if (s == 0) return;
    alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(s, AL_LOOPING, AL_FALSE);
    Place(s, *source, start.volumeScale);
    alSourcePlay(s);
    if (paused) alSourcePause(s);
    v.oneShots.push_back({s, start.volumeScale});
    ++oneShotCount;
  }

  static bool Playing(ALuint s) {
    ALint state = AL_STOPPED;
    alGetSourcei(s, AL_SOURCE_STATE, &state);
    // Paused counts as playing, or Follow would discard one-shots during a pause.
    return state == AL_PLAYING || state == AL_PAUSED;
  }

  // Every voice holds while the application is paused and goes on where it was after.
  void PauseAll(bool on) {
    // Checks the state first so that a finished voice is not started again on resume. A main voice
    // held by zero pitch is resumed too, but Follow pauses it again in the same frame.
    const auto apply = [on](ALuint v) {
      ALint state = AL_STOPPED;
      alGetSourcei(v, AL_SOURCE_STATE, &state);
      if (on && state == AL_PLAYING) alSourcePause(v);
      if (!on && state == AL_PAUSED) alSourcePlay(v);
    };
    for (auto& [key, v] : voices) {
      if (v.main != 0) apply(v.main);
      for (const OneShot& o : v.oneShots) apply(o.source);
    }
  }

  // Follows each source: voices of gone or stopped sources end, the rest move with their objects.
  void Follow() {
    for (auto it = voices.begin(); it != voices.end();) {
      Voices& v = it->second;
      const AudioSource* source = v.ref.Get();
      if (source == nullptr) {
        Release(v);
        // Erasing yields the next entry, so the loop must not advance as well.
        it = voices.erase(it);
        continue;
      }
      if (v.main != 0) {
        if (!source->isMainSounding()) {
          // The AL source stays with the entry, ready for the next main sound.
          alSourceStop(v.main);
        } else {
          alSourcei(v.main, AL_LOOPING, source->loop ? AL_TRUE : AL_FALSE);
          Place(v.main, *source, 1.0f);
          // Pitch 0 holds the sound where it is; a pitch again lets it go on.
          ALint state = AL_STOPPED;
          alGetSourcei(v.main, AL_SOURCE_STATE, &state);
          if (source->pitch <= 0.0f && state == AL_PLAYING) alSourcePause(v.main);
          // The test of paused keeps this from undoing the application's pause.
          if (source->pitch > 0.0f && state == AL_PAUSED && !paused) alSourcePlay(v.main);
        }
      }
      // Once the source itself counts no one-shots, those still sounding here are ended.
      const bool stopped = source->oneShotCount() == 0;
      std::erase_if(v.oneShots, [&](const OneShot& o) {
        if (stopped || !Playing(o.source)) {
          Give(o.source);
          --oneShotCount;
          return true;
        }
        Place(o.source, *source, o.volumeScale);
        return false;
      });
      ++it;
    }
  }
};

AudioOutput::AudioOutput(World& world) : impl_(std::make_unique<Impl>()), world_(world) {}

AudioOutput::~AudioOutput() = default;

bool AudioOutput::Open(bool loopbackOnly) {
  if (device_ != Device::None) return true;
  Impl& s = *impl_;
  if (!loopbackOnly) s.device = OpenDefaultDeviceQuietly();
  if (s.device != nullptr) {
    // A device that gives no context is closed, so that the loopback path below is tried instead.
    s.context = alcCreateContext(s.device, nullptr);
    if (s.context == nullptr) {
      alcCloseDevice(s.device);
      s.device = nullptr;
    }
  }
  if (s.device != nullptr) {
    device_ = Device::Speakers;
  } else {
    if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE) {
      Log::Error("No sound: there is no sound device and OpenAL cannot mix without one");
      return false;
    }
    const auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    s.renderSamples =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    s.device = openLoopback != nullptr ? openLoopback(nullptr) : nullptr;
    // Float stereo fixes the layout that Render and the silent drain rely on: two floats per
    // frame. The zero ends the list.
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                            ALC_STEREO_SOFT,
                            ALC_FORMAT_TYPE_SOFT,
                            ALC_FLOAT_SOFT,
                            ALC_FREQUENCY,
                            sampleRate(),
                            0};
    if (s.device != nullptr) s.context = alcCreateContext(s.device, attrs);
    if (s.context == nullptr || s.renderSamples == nullptr) {
      Log::Error("No sound: OpenAL's loopback device does not open");
      // device_ is still None here, so OnFrameEnd does nothing.
      return false;
    }
    device_ = Device::Loopback;
    if (!loopbackOnly) Log::Info("No sound device: playing silently");
  }
  alcMakeContextCurrent(s.context);
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  // Sounds started before the device opened have already begun; only later starts are played.
  s.seenStarts = world_.GetSystem<AudioSystem>().totalStarts();
  return true;
}

std::vector<float> AudioOutput::Render(int frames) {
  Impl& s = *impl_;
  // With real speakers the result is empty, since only a loopback device is mixed by request.
  if (device_ != Device::Loopback || frames <= 0) return {};
  alcMakeContextCurrent(s.context);
  // Left and right alternate, so 480 frames need 960 floats. Rendering also moves the voices
  // forward by that time.
  std::vector<float> out(static_cast<std::size_t>(frames) * 2U);
  s.renderSamples(s.device, out.data(), frames);
  return out;
}

int AudioOutput::activeVoices() const {
  int n = 0;
  for (const auto& [key, v] : impl_->voices) {
    if (v.main != 0 && Impl::Playing(v.main)) ++n;
    // One-shots are counted unasked, because Follow removes finished ones at each frame's end.
    n += static_cast<int>(v.oneShots.size());
  }
  return n;
}

void AudioOutput::OnFrameEnd() {
  if (device_ == Device::None) return;
  Impl& s = *impl_;
  alcMakeContextCurrent(s.context);
  const bool paused = world_.application.paused;
  // Acts only on a change, and before the new starts, so that Start sees the current pause state.
  if (paused != s.paused) {
    s.paused = paused;
    s.PauseAll(paused);
  }
  AudioSystem& mixer = world_.GetSystem<AudioSystem>();
  alListenerf(AL_GAIN, mixer.listenerVolume());
  // Without a main camera the listener keeps its last place and direction.
  if (const Camera* camera = Camera::main(world_)) {
    const Transform& t = camera->transform();
    ALfloat p[3];
    ToAl(t.position(), p);
    alListenerfv(AL_POSITION, p);
    // OpenAL expects the forward vector first and the up vector after it.
    ALfloat orientation[6];
    ToAl(t.rotation() * kForward, orientation);
    ToAl(t.rotation() * kUp, orientation + 3);
    alListenerfv(AL_ORIENTATION, orientation);
  }
  const auto& starts = mixer.starts();
  // Limits the unseen starts to what the list still holds. With 105 in total, 100 seen and 8
  // listed, the last 5 play, from index 3; with only 3 listed, just those 3 do.
  const std::uint64_t fresh = std::min<std::uint64_t>(mixer.totalStarts() - s.seenStarts, starts.size());
  for (std::size_t i = starts.size() - static_cast<std::size_t>(fresh); i < starts.size(); ++i)
    s.Start(starts[i]);
  s.seenStarts = mixer.totalStarts();
  // Comes after the starts, so a main voice begun at zero pitch is held within the same frame.
  s.Follow();
  // No hardware pulls sound from a loopback device, so time passes for the voices only when
  // something renders. Without this, one-shots would never finish and would fill the limit.
  if (device_ == Device::Loopback && drainLoopback && !paused) {
    // At 48000 Hz a 0.02 s frame renders 960 frames. A 2 s stall renders only 0.25 s, which bounds
    // the work and the scratch buffer.
    const int frames =
        static_cast<int>(std::min(0.25f, world_.time.unscaledDeltaTime) * static_cast<float>(sampleRate()));
    if (frames > 0) {
      s.scratch.resize(static_cast<std::size_t>(frames) * 2U);
      s.renderSamples(s.device, s.scratch.data(), frames);
    }
  }
}

}  // namespace fw
