// The driver's steering wheel follows the car's steering input, and the figure's hands and feet
// are pinned to their targets by the animator's solver.
#include "effects/car_driver_handler.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "platform/game_object.hpp"
#include "platform/physics.hpp"
#include "platform/transform.hpp"
#include "platform/vehicle.hpp"
#include "support/test_world.hpp"

namespace fw {
namespace {

// A car root with a controller, a steering wheel with two grips, and a figure whose arms hang
// 0.28 m + 0.26 m from its shoulders.
class DriverTest : public test::WorldTest {
 protected:
  void Build(bool withController) {
    World& w = world();
    GameObject& car = w.CreateObject("Car");
    if (withController) {
      car.AddComponent<Rigidbody>().SetIsKinematic(true);
      controller = &car.AddComponent<VehicleController>();
      controller->readDeviceInput = false;
    }
    GameObject& seat = w.CreateObject("Driver Seat", &car);
    seat.transform().SetLocalPosition({-0.4f, 0.6f, 0.0f});
    wheel = &w.CreateObject("Steering Wheel", &seat).transform();
    wheel->SetLocalPosition({0.0f, 0.42f, 0.38f});
    wheel->SetLocalEulerAngles({-20.0f, 0.0f, 0.0f});
    gripR = &w.CreateObject("Grip R", &wheel->gameObject()).transform();
    gripR->SetLocalPosition({0.17f, 0.0f, 0.0f});
    gripL = &w.CreateObject("Grip L", &wheel->gameObject()).transform();
    gripL->SetLocalPosition({-0.17f, 0.0f, 0.0f});

    GameObject& figure = w.CreateObject("Driver", &seat);
    figure.SetActive(false);  // authored first, created by Activate()
    for (const float side : {1.0f, -1.0f}) {
      Transform& shoulder = w.CreateObject("Shoulder", &figure).transform();
      shoulder.SetLocalPosition({side * 0.22f, 0.52f, -0.05f});
      Transform& elbow = w.CreateObject("Elbow", &shoulder.gameObject()).transform();
      elbow.SetLocalPosition({0.0f, -0.28f, 0.0f});
      Transform& hand = w.CreateObject("Hand", &elbow.gameObject()).transform();
      hand.SetLocalPosition({0.0f, -0.26f, 0.0f});
      (side > 0.0f ? handR : handL) = &hand;
      pendingArms.push_back({&shoulder, &elbow, &hand});
    }
    animator = &figure.AddComponent<Animator>();
    animator->SetLimb(AvatarIKGoal::RightHand, *pendingArms[0][0], *pendingArms[0][1], *pendingArms[0][2]);
    animator->SetLimb(AvatarIKGoal::LeftHand, *pendingArms[1][0], *pendingArms[1][1], *pendingArms[1][2]);
    restHandR = handR->position();
    driver = &figure.AddComponent<CarDriverHandler>();
    driver->hands = wheel;
  }
  void Activate() { driver->gameObject().SetActive(true); }
  void Steer(float s) {
    controller->SetInputs({.steer = s});
    tw.StepSeconds(0.5f);  // the controller's smoothing gets there
  }
  // Quaternion z of the wheel against its rest value.
  [[nodiscard]] float Turned() const { return wheel->localRotation().z - driver->startHandsRot.z; }

  VehicleController* controller = nullptr;
  Transform* wheel = nullptr;
  Transform* gripR = nullptr;
  Transform* gripL = nullptr;
  Transform* handR = nullptr;
  Transform* handL = nullptr;
  Vector3 restHandR{0.0f};
  std::vector<std::array<Transform*, 3>> pendingArms;
  Animator* animator = nullptr;
  CarDriverHandler* driver = nullptr;
};

TEST_F(DriverTest, FullLockTurnsTheWheelAgainstTheInputUpToTheLimitAndNoFurther) {
  Build(true);
  Activate();
  controller->steerRate = 1000.0f;  // the input jumps: the wheel sees exactly what is asked
  Steer(1.0f);
  EXPECT_LT(Turned(), 0.0f);  // right input turns the wheel the other way about its axis
  tw.StepSeconds(1.5f);
  const float atLimit = Turned();
  EXPECT_LE(atLimit, -driver->HandleTurnLimit);
  EXPECT_GT(atLimit, -driver->HandleTurnLimit - 0.02f);  // one frame's turn past it at most
  tw.StepSeconds(1.0f);
  EXPECT_FLOAT_EQ(Turned(), atLimit);  // holds its angle

  // Reversing at the limit does nothing until the input comes back inside the dead zone...
  controller->SetInputs({.steer = -1.0f});
  tw.StepSeconds(1.0f);
  EXPECT_FLOAT_EQ(Turned(), atLimit);
  // ...and the wheel has eased back below the limit; then it turns the other way.
  controller->SetInputs({.steer = 0.0f});
  tw.StepSeconds(0.5f);
  EXPECT_GT(Turned(), -driver->HandleTurnLimit);
  controller->SetInputs({.steer = -1.0f});
  tw.StepSeconds(1.5f);
  EXPECT_GE(Turned(), driver->HandleTurnLimit);
}

TEST_F(DriverTest, InputOfExactlyTheDeadZoneCountsAsReleasedAndTheWheelEasesBack) {
  Build(true);
  Activate();
  Steer(-0.6f);
  tw.StepSeconds(0.2f);
  ASSERT_GT(Turned(), 0.02f);
  for (const float s : {0.2f, -0.2f}) {
    SCOPED_TRACE(s);
    const float before = std::fabs(Turned());
    Steer(s);
    EXPECT_FLOAT_EQ(controller->SteeringInput(), s);
    EXPECT_LT(std::fabs(Turned()), before);
  }
  tw.StepSeconds(2.0f);
  EXPECT_NEAR(Turned(), 0.0f, 1e-3f);
  EXPECT_LT(Angle(wheel->localRotation(), driver->startHandsRot), 0.5f);

  Steer(1.0f);
  driver->FncResetHandsRot();
  EXPECT_TRUE(ApproxEqual(wheel->localRotation(), driver->startHandsRot));
}

TEST_F(DriverTest, WithoutAControllerOnTheCarsRootTheWheelNeverTurns) {
  Build(false);
  Activate();
  const Quaternion rest = wheel->localRotation();
  tw.StepSeconds(1.0f);
  EXPECT_EQ(driver->vehicleController.Get(), nullptr);
  EXPECT_TRUE(ApproxEqual(wheel->localRotation(), rest));
}

TEST_F(DriverTest, IkPinsTheHandsToTheGripsAndOffLeavesTheFigureAlone) {
  Build(true);
  driver->IKPoints.RightHand = gripR;
  driver->IKPoints.LeftHand = gripL;
  Activate();
  tw.Step();
  // Off: every weight 0, the arms hang as animated.
  for (const AvatarIKGoal g :
       {AvatarIKGoal::RightHand, AvatarIKGoal::LeftHand, AvatarIKGoal::RightFoot, AvatarIKGoal::LeftFoot}) {
    EXPECT_FLOAT_EQ(animator->GetIKPositionWeight(g), 0.0f);
    EXPECT_FLOAT_EQ(animator->GetIKRotationWeight(g), 0.0f);
  }
  EXPECT_LT(Distance(handR->position(), restHandR), 1e-5f);

  driver->IkActive = true;
  tw.Step();
  EXPECT_LT(Distance(handR->position(), gripR->position()), 0.01f);
  EXPECT_LT(Distance(handL->position(), gripL->position()), 0.01f);
  EXPECT_LT(Angle(handR->rotation(), gripR->rotation()), 0.5f);
  // Feet without targets keep weight 1 and no goal of their own.
  EXPECT_FLOAT_EQ(animator->GetIKPositionWeight(AvatarIKGoal::RightFoot), 1.0f);

  // The hands stay on the grips as the wheel turns.
  Steer(1.0f);
  EXPECT_LT(Distance(handR->position(), gripR->position()), 0.01f);

  // A target destroyed while pinned: the hand keeps its last goal, nothing breaks.
  const Vector3 lastGoal = gripL->position();
  world().DestroyImmediate(gripL->gameObject());
  tw.Step(3);
  EXPECT_LT(Distance(handL->position(), lastGoal), 0.01f);

  driver->IkActive = false;
  tw.Step();
  EXPECT_LT(Distance(handR->position(), restHandR), 1e-4f);
}

}  // namespace
}  // namespace fw
