// CarDriverHandler: the steering wheel follows the steering input outside a dead zone and eases
// back inside it; the hands and feet follow their targets while IkActive.
#include "effects/car_driver_handler.hpp"

#include <array>
#include <cmath>

#include "platform/game_object.hpp"
#include "platform/time.hpp"
#include "platform/transform.hpp"
#include "platform/vehicle.hpp"

namespace fw {

namespace {
// Turns the steering wheel with the player's input and pins the driver's limbs to their targets.
// Awake records the wheel's rest rotation and finds the animator and the car's controller. Update
// then either turns the wheel or eases it back to that rest. The animation pass is independent of
// this and reads only the animator, IkActive and the target points.
constexpr float kDeadZone = 0.2f;
}  // namespace

void CarDriverHandler::Awake() {
  animator = gameObject().GetComponent<Animator>();
  if (const Transform* h = hands.Get()) startHandsRot = h->localRotation();
  vehicleController = transform().root().gameObject().GetComponent<VehicleController>();
}

void CarDriverHandler::FncResetHandsRot() {
  if (Transform* h = hands.Get()) h->SetLocalRotation(startHandsRot);
}

void CarDriverHandler::Update() {
  const VehicleController* controller = vehicleController.Get();
  Transform* h = hands.Get();
  if (controller == nullptr || h == nullptr) return;
  const float s = controller->SteeringInput();
  const float dt = Time().deltaTime;
  if (s > kDeadZone || s < -kDeadZone) {
    // With an identity rest rotation, z is the sine of half the angle, so 0.2 is about 23 degrees.
    // At the limit the wheel holds until the input is back inside the dead zone.
    if (std::fabs(h->localRotation().z - startHandsRot.z) < HandleTurnLimit) {
      // With input 1, sensitivity 5 and a 0.02 s frame, this is a fifth of -10, so -2 degrees.
      rotateAmount = Lerp(0.0f, s * Sensitivity * -2.0f, std::min(dt * 10.0f, 1.0f));
      h->Rotate({0.0f, 0.0f, rotateAmount}, Space::Self);
    }
    // Leaves before the easing, which would otherwise pull against the turn.
    return;
  }
  // Covers a share of the remaining way each frame, 10% at 0.02 s. The cap stops a long frame from
  // overshooting the rest.
  h->SetLocalRotation(Lerp(h->localRotation(), startHandsRot, std::min(dt * 5.0f, 1.0f)));
}

void CarDriverHandler::OnAnimatorIK(int /*layerIndex*/) {
  Animator* a = animator.Get();
  if (a == nullptr || !a->isActiveAndEnabled()) return;
  constexpr std::array<AvatarIKGoal, 4> kGoals{AvatarIKGoal::RightHand, AvatarIKGoal::LeftHand,
                                               AvatarIKGoal::RightFoot, AvatarIKGoal::LeftFoot};
  const float weight = IkActive ? 1.0f : 0.0f;
  // Runs while inactive too, because the zero weights are what release the limbs.
  for (const AvatarIKGoal g : kGoals) {
    a->SetIKPositionWeight(g, weight);
    a->SetIKRotationWeight(g, weight);
  }
  if (!IkActive) return;
  // Must keep the order of kGoals, since the index pairs them.
  const std::array<const Ref<Transform>*, 4> targets{&IKPoints.RightHand, &IKPoints.LeftHand,
                                                     &IKPoints.RightFoot, &IKPoints.LeftFoot};
  for (std::size_t i = 0; i < kGoals.size(); ++i) {
    const Transform* t = targets[i]->Get();
    if (t == nullptr) continue;  // keeps its weight and its last goal
    a->SetIKPosition(kGoals[i], t->position());
    a->SetIKRotation(kGoals[i], t->rotation());
  }
}

}  // namespace fw
