// CarDriverHandler: the driver figure turns the steering wheel with the player's steering and, in
// the animation pass, pins its hands and feet to the wheel and the pedals.
#pragma once

#include "platform/animator.hpp"
#include "platform/component.hpp"
#include "platform/math.hpp"
#include "platform/ref.hpp"

namespace fw {

class Transform;
class VehicleController;

// Where the figure's hands and feet go; any may be empty.
struct IKPointsClass {
  Ref<Transform> RightHand;
  Ref<Transform> LeftHand;
  Ref<Transform> RightFoot;
  Ref<Transform> LeftFoot;
};

// On the driver figure, beside its Animator; the car's VehicleController sits on the root.
class CarDriverHandler : public Behaviour {
 public:
  // ---- Authored ----
  float Sensitivity = 5.0f;
  // [Limit: >= 0] The wheel stops turning once the z component of its local rotation (a unit
  // quaternion) is this far from the rest value.
  float HandleTurnLimit = 0.2f;
  IKPointsClass IKPoints;
  bool IkActive = false;
  Ref<Transform> hands;  // the steering wheel, turned about its own forward axis

  // ---- Taken at creation ----
  Ref<Animator> animator;
  Quaternion startHandsRot{1.0f, 0.0f, 0.0f, 0.0f};  // rest local rotation of `hands`
  float rotateAmount = 0.0f;                         // [Units: deg] turn applied in the last frame
  Ref<VehicleController> vehicleController;          // on the root of the car

  // The wheel back to its rest rotation at once.
  void FncResetHandsRot();

  void Awake() override;
  void Update() override;
  void OnAnimatorIK(int layerIndex) override;
};

}  // namespace fw
