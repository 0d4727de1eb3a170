// Wheel colliders: a four-wheeled car on real Bullet accelerates, brakes, steers and rests on its springs.
#include <gtest/gtest.h>

#include "engine/physics/physics_fixture.hpp"

namespace fw::test {
namespace {

class WheelTest : public PhysicsTest {
 protected:
  void SetUp() override {
    Ground(500.0f);
    car = TestCar::Make(world(), {0, 0.1f, 0});
    tw.StepSeconds(2.0f);  // settle on the springs
  }
  TestCar car;
};

TEST_F(WheelTest, CarRestsOnItsSpringsWithTheWeightSharedByTheWheels) {
  const float weight = 1200.0f * 9.81f;
  float total = 0.0f;
  for (WheelCollider* w : car.wheels) {
    WheelHit hit;
    ASSERT_TRUE(w->isGrounded());
    ASSERT_TRUE(w->GetGroundHit(hit));
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-3f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
    EXPECT_NEAR(hit.forwardDir.z, 1.0f, 1e-3f);
    EXPECT_NEAR(hit.sidewaysDir.x, 1.0f, 1e-3f);
    EXPECT_EQ(hit.collider->gameObject().name, "ground");
    total += hit.force;
    Vector3 pos;
    Quaternion rot;
    w->GetWorldPose(pos, rot);
    EXPECT_NEAR(pos.y, w->radius, 0.01f);  // the visible wheel stands on the ground
  }
  EXPECT_NEAR(total, weight, weight * 0.02f);
  EXPECT_LT(Magnitude(car.body->velocity()), 0.02f);
  // Spring 35,000 N/m, rest at half of 0.3 m: about 8 cm further down under 2,943 N per wheel.
  const float length = car.wheels[0]->transform().position().y - car.wheels[0]->radius;
  EXPECT_NEAR(length, 0.15f - weight / 4.0f / 35000.0f, 0.01f);
}

TEST_F(WheelTest, MotorTorqueAcceleratesAndBrakeTorqueStops) {
  car.Motor(400.0f);  // per rear wheel: 2 x 400 / 0.35 = 2,286 N, about 1.9 m/s^2
  tw.StepSeconds(3.0f);
  const float fast = car.ForwardSpeed();
  EXPECT_NEAR(fast, 5.7f, 0.6f);
  EXPECT_GT(car.root->transform().position().z, 7.0f);
  EXPECT_NEAR(car.root->transform().position().x, 0.0f, 0.05f);
  for (std::size_t i = 2; i < 4; ++i) EXPECT_GT(car.wheels[i]->rpm(), 100.0f);

  car.Motor(0.0f);
  tw.StepSeconds(1.0f);
  const float coasting = car.ForwardSpeed();
  EXPECT_GT(coasting, fast * 0.9f);  // rolls on with no torque
  car.Brake(1500.0f);
  tw.StepSeconds(1.5f);
  EXPECT_LT(std::fabs(car.ForwardSpeed()), 0.05f);
  const float stoppedAt = car.root->transform().position().z;
  tw.StepSeconds(1.0f);
  EXPECT_NEAR(car.root->transform().position().z, stoppedAt, 0.02f);  // held, no creeping back
}

TEST_F(WheelTest, BrakeTorqueHoldsAgainstMotorTorque) {
  car.Motor(400.0f);
  car.Brake(5000.0f);
  tw.StepSeconds(2.0f);
  EXPECT_LT(std::fabs(car.ForwardSpeed()), 0.05f);
}

TEST_F(WheelTest, SteeringTurnsTheCarToTheRight) {
  car.Motor(400.0f);
  tw.StepSeconds(1.5f);
  car.Steer(20.0f);
  tw.StepSeconds(2.0f);
  const Vector3 forward = car.root->transform().forward();
  EXPECT_GT(forward.x, 0.3f);  // heading swung from +z towards +x
  EXPECT_GT(car.root->transform().position().x, 1.0f);
  EXPECT_GT(car.root->transform().up().y, 0.98f);  // still upright
  Vector3 pos;
  Quaternion rot;
  car.wheels[0]->GetWorldPose(pos, rot);
  // The axle turns with the steering; the spin turns about the axle and leaves it alone.
  EXPECT_NEAR(Angle(rot * kRight, car.root->transform().right()), 20.0f, 1.0f);
}

TEST_F(WheelTest, DisabledWheelsExertNothing) {
  for (WheelCollider* w : car.wheels) w->SetEnabled(false);
  car.Motor(2000.0f);
  tw.StepSeconds(2.0f);
  for (WheelCollider* w : car.wheels) {
    WheelHit hit;
    EXPECT_FALSE(w->isGrounded());
    EXPECT_FALSE(w->GetGroundHit(hit));
  }
  // Down on its body, going nowhere.
  EXPECT_NEAR(car.root->transform().position().y, -0.4f, 0.02f);
  EXPECT_LT(Magnitude(car.body->velocity()), 0.05f);
  EXPECT_NEAR(car.root->transform().position().z, 0.0f, 0.1f);

  for (WheelCollider* w : car.wheels) w->SetEnabled(true);
  tw.StepSeconds(2.0f);
  EXPECT_GT(car.ForwardSpeed(), 3.0f);
}

TEST_F(WheelTest, WheelGripScalesWithFrictionStiffness) {
  WheelHit hit;
  // No forward grip at all: torque spins nothing and the car stays.
  for (WheelCollider* w : car.wheels) w->forwardFriction.stiffness = 0.0f;
  car.Motor(400.0f);
  tw.StepSeconds(1.0f);
  EXPECT_LT(std::fabs(car.ForwardSpeed()), 0.05f);
  // Low grip limits the push: the spinning rear tyres slide at 0.5 x 0.2 of their load (half the weight).
  for (WheelCollider* w : car.wheels) w->forwardFriction.stiffness = 0.2f;
  car.Motor(5000.0f);
  tw.StepSeconds(2.0f);
  EXPECT_NEAR(car.ForwardSpeed(), 0.5f * 0.5f * 0.2f * 9.81f * 2.0f, 0.3f);
  EXPECT_GT(car.wheels[2]->GetGroundHit(hit) ? hit.forwardSlip : 0.0f, 1.0f);
}

// The same script in two fresh worlds ends in the same pose, bit for bit.
TEST(WheelDeterminism, SameDriveGivesTheSamePose) {
  const auto drive = [] {
    TestWorld tw(7, 1.0f / 60.0f);
    tw.world().CreateObject("ground").AddComponent<MeshCollider>().SetSharedMesh(QuadMesh(300, 300));
    GameObject& crate = tw.world().CreateObject("crate");
    crate.transform().SetPosition({1.5f, 0.5f, 25});
    crate.AddComponent<BoxCollider>();
    crate.AddComponent<Rigidbody>().SetMass(50.0f);
    TestCar car = TestCar::Make(tw.world(), {0, 0.1f, 0});
    car.Motor(600.0f);
    car.Steer(5.0f);
    tw.StepSeconds(6.0f);
    return std::pair{car.root->transform().position(), crate.transform().position()};
  };
  const auto a = drive();
  const auto b = drive();
  EXPECT_EQ(a.first, b.first);
  EXPECT_EQ(a.second, b.second);
  EXPECT_NE(a.second, Vector3(1.5f, 0.5f, 25));  // the car ran into the crate
}

}  // namespace
}  // namespace fw::test
