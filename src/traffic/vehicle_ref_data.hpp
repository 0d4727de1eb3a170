// VehicleRefData: the component on every traffic vehicle template that lists its parts, read once
// by the traffic manager when a clone is spawned.
#pragma once

#include <vector>

#include "platform/component.hpp"
#include "platform/ref.hpp"
#include "platform/transform.hpp"

namespace fw {

class AICarHandler;
class AudioSource;
class Rigidbody;

class VehicleRefData : public Behaviour {
 public:
  // ---- Authored ----
  std::vector<Ref<Transform>> Wheels;  // the visible wheels
  Ref<Transform> HazardLightsOff;      // shown while the hazards are off
  Ref<Transform> HazardLightsOn;       // shown while the hazards blink

  // ---- Filled at creation ----
  Ref<AudioSource> HornAudio;              // the audio source on this object
  Ref<GameObject> ColliderObj;             // the object of the first child
  Ref<fw::AICarHandler> CarHandlerScript;  // the controller on this object
  Ref<fw::Rigidbody> Rigidbody;            // the rigid body on this object

  // Fills the parts found on the object, before any other code sees the clone.
  void Awake() override;
};

}  // namespace fw
