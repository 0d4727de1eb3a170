// Booster: on the player's car beside its rigid body; boost pads change the car's velocity along its
// direction of travel, a reverse pad against it, water starts the respawn. Every pad contact leaves
// a short particle burst.
#pragma once

#include "platform/component.hpp"
#include "platform/ref.hpp"

namespace fw {

class GameObject;
class Rigidbody;

class Booster : public Behaviour {
 public:
  static constexpr float kCoolDown = 4.0f;  // [Units: s] after a strong boost, shared by pads 1 and 2

  Ref<Rigidbody> controller;   // the car's body, taken at the first frame
  bool NextboostAllow = true;  // the strong boosts may fire
  Ref<GameObject> PS;          // the last burst made

  // The cool-down timer's end.
  void Allow();

  void Start() override;
  void OnTriggerEnter(Collider& other) override;
};

}  // namespace fw
