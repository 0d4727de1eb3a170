// VehicleRefData: the component on every traffic vehicle template that lists the parts the
// traffic manager needs when it spawns a copy.
#pragma once

#include <vector>

#include "platform/component.hpp"
#include "platform/game_object.hpp"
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
  Ref<Transform> HazardLightsOn;       // shown while the hazards are on

  // ---- Filled at creation, before anything else sees the copy ----
  Ref<AudioSource> HornAudio;          // the audio source on this object
  Ref<GameObject> ColliderObj;         // this object's first child
  Ref<AICarHandler> CarHandlerScript;  // the controller on this object
  Ref<::fw::Rigidbody> Rigidbody;      // the rigid body on this object

  // Fills ColliderObj, CarHandlerScript, Rigidbody and HornAudio, in that order.
  void Awake() override;
};

}  // namespace fw
