// policeSirens: the flashing cycle, the siren sound and the on/off switch.
#include "effects/police_sirens.hpp"

#include "game/canvas_handler.hpp"
#include "platform/audio_source.hpp"
#include "platform/game_object.hpp"
#include "platform/lens_flare.hpp"
#include "platform/time.hpp"

namespace fw {

namespace {

// Flashes the siren lights in a repeating cycle and switches their sound. SirenCounterReset loads
// a countdown per light from the pattern, Update toggles a light when its countdown ends, and the
// last light's end rearms them all. A light therefore changes once per cycle, lit in one and dark
// in the next. The shared flag moop_enabled gates the flashing, AlarmOff and AlarmOn, while
// AlarmSet and ToggleSirens flip it.
constexpr float kSoundDelay = 1.0f;  // [Units: s]

// Delay of light `i` into the cycle for a flash pattern, or a negative value for no pattern.
float PatternDelay(int pattern, std::size_t i) {
  // Lights 0 and 1 form group 0, lights 2 to 4 group 1, the rest group 2. Delays never fall as the
  // index rises, which lets the last light close the cycle.
  const int group = i < 2 ? 0 : (i < 5 ? 1 : 2);
  switch (pattern) {
    case 1:
      return 0.2f;
    case 2:
      return 0.15f;
    case 3:
    case 4:
      return group == 0 ? 0.0f : 0.35f;
    case 5:
      return group == 0 ? 0.0f : (group == 1 ? 0.15f : 0.25f);
    case 6:
      return group == 0 ? 0.0f : (group == 1 ? 0.25f : 0.5f);
    default:
      // Zero is a real delay, so only a negative value can mean that the timer is left alone.
      return -1.0f;
  }
}

void ShowSirenOffPng(bool shown) {
  const canvas_handler* screen = canvas_handler::instance;
  if (GameObject* png = screen != nullptr ? screen->SirenOffPng.Get() : nullptr) png->SetActive(shown);
}

}  // namespace

void policeSirens::Awake() {
  Instance = this;
  sirenAudio = gameObject().GetComponent<AudioSource>();
  // Initialising appends timers, so it belongs here, once, before the first Update.
  SirenCounterReset(true);
  if (AudioSource* audio = sirenAudio.Get()) audio->PlayDelayed(kSoundDelay);
}

void policeSirens::OnDestroy() {
  // A newer car may already have taken the pointer, which must then stay.
  if (Instance == this) Instance = nullptr;
}

void policeSirens::SirenCounterReset(bool init) {
  for (std::size_t i = 0; i < Sirens.size(); ++i) {
    if (init) SirenTimer.emplace_back();
    if (i >= SirenTimer.size()) break;
    SirenTimer[i].enabled = true;
    if (const float delay = PatternDelay(vehicleID, i); delay >= 0.0f) SirenTimer[i].timer = delay;
  }
}

void policeSirens::Update() {
  if (!moop_enabled) return;
  const float dt = Time().deltaTime;
  const std::size_t count = std::min(Sirens.size(), SirenTimer.size());
  for (std::size_t i = 0; i < count; ++i) {
    SirenTiming& t = SirenTimer[i];
    if (t.enabled) t.timer -= dt;
    if (t.timer > 0.0f || !t.enabled) continue;
    // Must come before the reset: for the last light, clearing the flag afterwards would undo its
    // rearming and stop the cycle.
    t.enabled = false;
    if (i == Sirens.size() - 1) SirenCounterReset(false);
    // Changes only the glow, not whether the light is enabled.
    if (LensFlare* light = Sirens[i].Get()) light->brightness = light->brightness > 0.0f ? 0.0f : brightness;
  }
}

void policeSirens::setLightState(bool state) {
  for (const Ref<LensFlare>& s : Sirens) {
    if (LensFlare* light = s.Get()) light->SetEnabled(state);
  }
}

void policeSirens::ToggleSirens() {
  moop_enabled = !moop_enabled;
  setLightState(moop_enabled);
  AudioSource* audio = sirenAudio.Get();
  if (audio == nullptr) return;
  audio->SetEnabled(moop_enabled);
  if (moop_enabled) audio->Play();
}

void policeSirens::AlarmOff() {
  // The flag stays true, so the lights keep flashing without sound.
  if (!moop_enabled) return;
  if (AudioSource* audio = sirenAudio.Get()) {
    audio->Stop();
    audio->SetEnabled(false);
  }
}

void policeSirens::AlarmOn() {
  if (!moop_enabled) return;
  if (AudioSource* audio = sirenAudio.Get()) {
    audio->SetEnabled(true);
    audio->PlayDelayed(kSoundDelay);
  }
}

void policeSirens::AlarmSet() {
  moop_enabled = !moop_enabled;
  if (AudioSource* audio = sirenAudio.Get()) {
    if (moop_enabled) {
      audio->SetEnabled(true);
      audio->PlayDelayed(kSoundDelay);
    } else {
      audio->Stop();
      audio->SetEnabled(false);
    }
  }
  ShowSirenOffPng(moop_enabled);
  for (const Ref<LensFlare>& s : Sirens) {
    // Acts on the light's whole object, where setLightState acts on the component alone. A light
    // switched off one way is not brought back by the other.
    if (LensFlare* light = s.Get()) light->gameObject().SetActive(moop_enabled);
  }
}

}  // namespace fw
