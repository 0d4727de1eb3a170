// ChaseCamera: keeps its object behind and above a target, looking a little ahead of it, with a
// lag that smooths the target's turns. For demo scenes without the player's own camera rig.
#pragma once

#include "platform/component.hpp"
#include "platform/game_object.hpp"
#include "platform/math.hpp"
#include "platform/ref.hpp"
#include "platform/transform.hpp"
#include "platform/world.hpp"

namespace fw {

class ChaseCamera : public Behaviour {
 public:
  Ref<Transform> target;
  float distance = 9.0f;   // [Units: m] behind the target
  float height = 3.6f;     // [Units: m] above it
  float lookAhead = 6.0f;  // [Units: m] point looked at, ahead of the target
  float follow = 4.0f;     // [Units: 1/s] how quickly the camera catches up

  void LateUpdate() override {
    Transform* t = target.Get();
    if (t == nullptr) return;
    // Along the way the target moves (a point that never turns still has a heading), else its nose.
    Vector3 moved = t->position() - lastTarget_;
    moved.y = 0.0f;
    lastTarget_ = t->position();
    Vector3 forward = t->rotation() * kForward;
    forward.y = 0.0f;
    if (started_ && glm::length(moved) > 1e-3f) forward = moved;
    forward = Normalized(forward);
    if (glm::length(forward) < 0.5f) forward = heading_;
    heading_ = started_ ? Normalized(glm::mix(heading_, forward, Clamp01(world().time.deltaTime * follow)))
                        : forward;
    started_ = true;
    const Vector3 eye = t->position() - heading_ * distance + Vector3(0.0f, height, 0.0f);
    const Vector3 look = t->position() + heading_ * lookAhead + Vector3(0.0f, 1.0f, 0.0f);
    transform().SetPosition(eye);
    transform().SetRotation(LookRotation(look - eye, kUp));
  }

 private:
  Vector3 heading_{0.0f, 0.0f, 1.0f};
  Vector3 lastTarget_{0.0f};
  bool started_ = false;
};

}  // namespace fw
