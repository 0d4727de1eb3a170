// policeSirens: the siren lights on the player's car flash in the car model's pattern, with a
// siren sound on the same object; the HUD's siren button switches lights and sound together.
#pragma once

#include <vector>

#include "platform/component.hpp"
#include "platform/ref.hpp"

namespace fw {

class AudioSource;
class LensFlare;

// One light's timer in the flashing cycle.
struct SirenTiming {
  bool enabled = false;  // counting, and the light has not yet toggled in this cycle
  float timer = 0.0f;    // [Units: s] left until the light toggles
};

class policeSirens : public Behaviour {  // NOLINT(readability-identifier-naming)
 public:
  // The most recently created one (the current player car's); cleared when that one goes.
  static inline policeSirens* Instance = nullptr;  // NOLINT(readability-identifier-naming)

  bool moop_enabled = true;  // sirens on: flashing runs only while true
  int vehicleID = 0;         // [Limit: 1..6] flash pattern; other values keep the timers as they are
  float brightness = 0.5f;   // of a lit light
  std::vector<Ref<LensFlare>> Sirens;   // authored, in order
  std::vector<SirenTiming> SirenTimer;  // one per light, built at creation
  Ref<AudioSource> sirenAudio;          // on the same object, looked up at creation

  // The siren button: lights and sound off, or on again with the sound after 1 s.
  void AlarmSet();
  // Flips the sirens, switching the lights' glow and the audio source; on again, sound at once.
  void ToggleSirens();
  // While on: sound off, lights flash on.
  void AlarmOff();
  // While on: sound again after 1 s.
  void AlarmOn();
  void setLightState(bool state);  // NOLINT(readability-identifier-naming)
  // Starts a new cycle: every timer armed and loaded with the pattern's delay (`init` first makes
  // one timer per light).
  void SirenCounterReset(bool init);

  void Awake() override;
  void Update() override;
  void OnDestroy() override;
};

}  // namespace fw
