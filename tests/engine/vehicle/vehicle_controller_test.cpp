// The player car's controller on real physics: drive, rev limit, brakes and reverse, steering,
// engine kill and start, reset, device input and bad input.
#include <cmath>

#include "engine/vehicle/vehicle_fixture.hpp"
#include "world/player_cars.hpp"

namespace fw::test {
namespace {

using VehicleControllerTest = VehicleTest;

// Runs every recipe through the same two phases: a standing start, then a launch just under its
// own limit.
TEST_F(VehicleControllerTest, EveryCarAcceleratesAndTheRevLimitHoldsItsTopSpeed) {
  const std::vector<PlayerCarRecipe> recipes = DefaultPlayerCars();
  for (int i = 0; i < static_cast<int>(recipes.size()); ++i) {
    SCOPED_TRACE(recipes[static_cast<std::size_t>(i)].name);
    // Cars start 20 m apart along x: car 0 at 0, car 2 at 40.
    GameObject& car = Car(i, {static_cast<float>(i) * 20.0f, 0.0f, 0.0f});
    VehicleController& c = ControllerOf(car);
    c.SetInputs({.throttle = 1.0f});
    tw.StepSeconds(4.0f);
    // From a standstill a full pedal gets every car past town speed within four seconds.
    EXPECT_GT(c.CurrentSpeed(), 40.0f);
    // On a straight run nearly all the speed points forward; a gap over 1 km/h would mean the car
    // slides sideways.
    EXPECT_NEAR(c.ForwardSpeed(), c.CurrentSpeed(), 1.0f);

    // Starting 3 km/h below the limit brings the limiter into play without a long run-up.
    Launch(car, c.maxSpeed - 3.0f);
    float top = 0.0f;
    for (int f = 0; f < 180; ++f) {
      tw.Step();
      // The peak is kept because an overshoot could be gone again by the last step.
      top = std::max(top, c.CurrentSpeed());
    }
    EXPECT_LE(top, c.maxSpeed + 1.0f);
    // Guards against a limiter that cuts too hard. For a limit of 200 the peak may reach 201 and
    // the final speed must stay above 180.
    EXPECT_GT(c.CurrentSpeed(), c.maxSpeed * 0.9f);
    world().DestroyImmediate(car);
  }
}

// One pedal does both jobs: it brakes while the car rolls forward and drives it backwards once it
// stands.
TEST_F(VehicleControllerTest, BrakeStopsTheCarThenReversesUpToTheReverseLimit) {
  GameObject& car = Car(1);
  VehicleController& c = ControllerOf(car);
  Launch(car, 60.0f);
  const float startZ = car.transform().position().z;
  c.SetInputs({.brake = 1.0f});
  float stoppedAt = -1.0f;
  // The -1 in stoppedAt means not stopped yet. It survives if 600 steps are not enough, and the
  // assertion after the loop then fails.
  for (int f = 0; f < 600 && stoppedAt < 0.0f; ++f) {
    tw.Step();
    if (c.ForwardSpeed() < 1.0f) stoppedAt = car.transform().position().z - startZ;
  }
  // 60 km/h to a standstill without locking the wheels: well under 40 m.
  ASSERT_GT(stoppedAt, 0.0f);
  // 60 km/h is 16.7 m/s, so stopping within 40 m asks for an average of about 3.5 m/s² or more.
  EXPECT_LT(stoppedAt, 40.0f);

  // The brake input from above is still fully on, so these eight seconds go into reversing.
  // ForwardSpeed is negative then, which makes the limit a lower bound.
  tw.StepSeconds(8.0f);
  EXPECT_LT(c.ForwardSpeed(), -10.0f);
  EXPECT_GE(c.ForwardSpeed(), -c.maxReverseSpeed - 1.0f);
}

TEST_F(VehicleControllerTest, SteeringInputIsSmoothedAndTheWheelTurnsLessAtSpeed) {
  GameObject& car = Car(0);
  VehicleController& c = ControllerOf(car);
  WheelCollider& front = *c.wheels.front().collider;
  ASSERT_TRUE(c.wheels.front().steers);

  c.SetInputs({.steer = 1.0f});
  tw.Step(2);  // one fixed step
  // Only part of the way after one physics step: the input ramps towards its target, and a jump
  // straight to 1 would fail the 0.2 bound.
  EXPECT_GT(c.SteeringInput(), 0.0f);
  EXPECT_LT(c.SteeringInput(), 0.2f);
  tw.StepSeconds(1.0f);
  EXPECT_FLOAT_EQ(c.SteeringInput(), 1.0f);
  EXPECT_NEAR(front.steerAngle, c.maxSteerAngle, 1.0f);

  c.SetInputs({.steer = 0.0f});
  tw.StepSeconds(1.0f);
  EXPECT_FLOAT_EQ(c.SteeringInput(), 0.0f);

  Launch(car, c.maxSpeed * 0.8f);
  c.SetInputs({.throttle = 1.0f, .steer = -1.0f});
  tw.StepSeconds(0.6f);
  EXPECT_FLOAT_EQ(c.SteeringInput(), -1.0f);
  EXPECT_LT(front.steerAngle, 0.0f);
  // At 80% of top speed full lock must give less than half the standing angle: with a
  // maxSteerAngle of 30 the wheel has to end between -15 and 0.
  EXPECT_GT(front.steerAngle, -c.maxSteerAngle * 0.5f);
}

// Every car is tried in both directions from the same spot, so each is destroyed before the next
// is made.
TEST_F(VehicleControllerTest, HardCorneringTurnsTheCarTheWaySteeredAndKeepsItOnItsWheels) {
  const std::vector<PlayerCarRecipe> recipes = DefaultPlayerCars();
  for (const float steer : {1.0f, -1.0f}) {
    for (int i = 0; i < static_cast<int>(recipes.size()); ++i) {
      SCOPED_TRACE(recipes[static_cast<std::size_t>(i)].name + (steer > 0.0f ? " right" : " left"));
      GameObject& car = Car(i);
      VehicleController& c = ControllerOf(car);
      Launch(car, 90.0f);
      c.SetInputs({.throttle = 1.0f, .steer = steer});
      // Holds the worst tilt of the whole run, since a car that tips and falls back would look
      // fine at the end.
      float lowestUp = 1.0f;
      for (int f = 0; f < 60; ++f) {
        tw.Step();
        lowestUp = std::min(lowestUp, car.transform().up().y);
      }
      // Yaw grows to the right in this left-handed world.
      EXPECT_GT(Yaw(car) * steer, 10.0f);
      for (int f = 0; f < 120; ++f) {
        tw.Step();
        lowestUp = std::min(lowestUp, car.transform().up().y);
      }
      // An up.y of 1 is upright and 0 lies on the side; 0.8 allows a lean of about 37 degrees.
      EXPECT_GT(lowestUp, 0.8f);
      world().DestroyImmediate(car);
    }
  }
}

TEST_F(VehicleControllerTest, HandbrakeLocksTheRearWheelsOnly) {
  GameObject& car = Car(3);
  VehicleController& c = ControllerOf(car);
  Launch(car, 50.0f);
  // Full throttle together with the handbrake shows that the handbrake wins: no wheel may get
  // motor torque.
  c.SetInputs({.throttle = 1.0f, .handbrake = true});
  tw.Step(3);
  // Wheels are told apart by their steers flag, not by their place in the list, so the check does
  // not depend on wheel order.
  for (const VehicleWheel& w : c.wheels) {
    EXPECT_FLOAT_EQ(w.collider->motorTorque, 0.0f);
    if (w.steers) {
      EXPECT_LT(w.collider->brakeTorque, c.handbrakeTorque);
    } else {
      EXPECT_FLOAT_EQ(w.collider->brakeTorque, c.handbrakeTorque);
    }
  }
  tw.StepSeconds(1.0f);
  EXPECT_LT(c.CurrentSpeed(), 40.0f);
}

TEST_F(VehicleControllerTest, KilledEngineRollsOutAndRestartsOnlyAfterItsDelay) {
  GameObject& car = Car(1);
  VehicleController& c = ControllerOf(car);
  Launch(car, 50.0f);
  c.SetInputs({.throttle = 1.0f});
  c.KillEngine();
  EXPECT_FALSE(c.engineRunning());
  // Read without a step in between: killing the engine clears the pedal at once.
  EXPECT_FLOAT_EQ(c.inputs().throttle, 0.0f);
  c.SetInputs({.throttle = 1.0f});  // the pedal does nothing now
  tw.StepSeconds(2.0f);
  const float rolling = c.CurrentSpeed();
  EXPECT_LT(rolling, 50.0f);
  EXPECT_GT(rolling, 20.0f);  // rolls out, does not stop dead

  c.StartEngine();
  tw.StepSeconds(c.engineStartDelay * 0.5f);
  c.StartEngine();  // a second press does not restart the delay
  EXPECT_FALSE(c.engineRunning());
  // Half a delay plus 0.6 of one makes 1.1 since the first press but only 0.6 since the second, so
  // a running engine proves the second press was ignored.
  tw.StepSeconds(c.engineStartDelay * 0.6f);
  EXPECT_TRUE(c.engineRunning());
  c.SetInputs({.throttle = 1.0f});
  const float before = c.CurrentSpeed();
  tw.StepSeconds(1.0f);
  EXPECT_GT(c.CurrentSpeed(), before + 5.0f);

  // Killing the engine while it starts cancels the start.
  c.KillEngine();
  c.StartEngine();
  c.KillEngine();
  // Twice the delay leaves ample time for a start that was not cancelled to show itself.
  tw.StepSeconds(c.engineStartDelay * 2.0f);
  EXPECT_FALSE(c.engineRunning());
}

TEST_F(VehicleControllerTest, ResetStandsTheCarUprightOnItsHeadingAndLiftsIt) {
  struct Case {
    const char* name;
    Vector3 euler;
    float yaw;
  };
  // Euler angles are pitch, yaw, roll, and the last column is the heading to keep. On its tail the
  // car's forward axis points straight up and has no direction on the ground, so that case expects
  // 0.
  const Case cases[] = {
      {"on its roof", {0.0f, 70.0f, 180.0f}, 70.0f},
      {"on its side", {0.0f, -120.0f, 90.0f}, -120.0f},
      {"nose down in a ditch", {60.0f, 30.0f, 0.0f}, 30.0f},
      {"standing on its tail", {-90.0f, 0.0f, 0.0f}, 0.0f},
  };
  GameObject& car = Car(2);
  VehicleController& c = ControllerOf(car);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rigidbody& body = BodyOf(car);
    body.SetPosition({5.0f, 0.8f, 5.0f});
    body.SetRotation(Euler(k.euler));
    // The car is set moving and spinning so the check below can tell a cleared velocity from one
    // that was never there.
    body.SetVelocity({3.0f, 0.0f, 1.0f});
    body.SetAngularVelocity({0.0f, 2.0f, 0.0f});
    c.ResetVehicle();
    // These checks come before any step, so the reset has to act on the transform and body
    // immediately.
    EXPECT_NEAR(car.transform().up().y, 1.0f, 1e-4f);
    EXPECT_NEAR(DeltaAngle(Yaw(car), k.yaw), 0.0f, 0.5f);
    EXPECT_NEAR(car.transform().position().y, 0.8f + c.resetLift, 1e-4f);
    EXPECT_TRUE(ApproxEqual(body.velocity(), kZero));
    tw.StepSeconds(2.0f);
    EXPECT_GT(car.transform().up().y, 0.99f);  // lands on its wheels
    EXPECT_LT(c.CurrentSpeed(), 1.0f);
  }
}

TEST_F(VehicleControllerTest, KeyboardAndGamepadDriveTheCar) {
  GameObject& car = Car(0);
  VehicleController& c = ControllerOf(car);
  InputState& input = world().input;
  struct Case {
    const char* name;
    KeyCode key;
    float throttle, brake, steer;
    bool handbrake;
  };
  const Case keys[] = {
      {"W", KeyCode::W, 1, 0, 0, false},        {"up", KeyCode::UpArrow, 1, 0, 0, false},
      {"S", KeyCode::S, 0, 1, 0, false},        {"down", KeyCode::DownArrow, 0, 1, 0, false},
      {"A", KeyCode::A, 0, 0, -1, false},       {"left", KeyCode::LeftArrow, 0, 0, -1, false},
      {"D", KeyCode::D, 0, 0, 1, false},        {"right", KeyCode::RightArrow, 0, 0, 1, false},
      {"space", KeyCode::Space, 0, 0, 0, true},
  };
  for (const Case& k : keys) {
    SCOPED_TRACE(k.name);
    input.QueueKeyDown(k.key);
    tw.StepSeconds(0.5f);
    // One expression covers all cases: for A, -1 times -1 gives 1, above 0.5; for keys that do not
    // steer the product is 0, just above the tiny negative bound.
    EXPECT_GT(c.SteeringInput() * k.steer, k.steer != 0.0f ? 0.5f : -1e-6f);
    const WheelCollider& rear = *c.wheels.back().collider;
    if (k.throttle > 0.0f) {
      EXPECT_GT(rear.motorTorque, 0.0f);
    }
    if (k.brake > 0.0f) {
      EXPECT_LT(rear.motorTorque, 0.0f);  // standing: the brake key reverses
    }
    if (k.handbrake) {
      EXPECT_FLOAT_EQ(rear.brakeTorque, c.handbrakeTorque);
    }
    input.QueueKeyUp(k.key);
    // Rolling out and resetting leaves the car standing for the next key. The brake cases need
    // that, as the pedal reverses only from a standstill.
    tw.StepSeconds(1.0f);
    c.ResetVehicle();
    tw.StepSeconds(1.0f);
  }

  input.QueueAxis(GamepadAxis::RightTrigger, 0.8f);
  input.QueueAxis(GamepadAxis::LeftX, 0.05f);  // inside the dead zone
  tw.StepSeconds(1.0f);
  EXPECT_GT(c.CurrentSpeed(), 5.0f);
  EXPECT_FLOAT_EQ(c.SteeringInput(), 0.0f);
  input.QueueAxis(GamepadAxis::LeftX, -1.0f);
  tw.StepSeconds(1.0f);
  EXPECT_FLOAT_EQ(c.SteeringInput(), -1.0f);

  // R puts a car that has rolled back on its wheels; not while the game stands still.
  BodyOf(car).SetRotation(Euler(0.0f, 0.0f, 180.0f));
  // With the time scale at zero steps still run and read the key, but the reset must not happen.
  // The same tap works once time moves again.
  world().time.timeScale = 0.0f;
  input.QueueKeyTap(KeyCode::R);
  tw.Step(2);
  EXPECT_LT(car.transform().up().y, -0.9f);
  world().time.timeScale = 1.0f;
  input.QueueKeyTap(KeyCode::R);
  tw.Step(2);
  EXPECT_GT(car.transform().up().y, 0.99f);

  // W goes down while the right trigger is still at 0.8, so neither device may reach the wheels
  // once reading is off.
  c.readDeviceInput = false;
  input.QueueKeyDown(KeyCode::W);
  tw.Step(2);
  EXPECT_FLOAT_EQ(c.wheels.back().collider->motorTorque, 0.0f);
}

TEST_F(VehicleControllerTest, BadInputAndMissingPartsNeverBreakTheCar) {
  GameObject& car = Car(0);
  VehicleController& c = ControllerOf(car);
  // Three kinds of bad value: not-a-number becomes 0, a finite 7 is clamped to 1, and minus
  // infinity becomes 0 instead of full left.
  c.SetInputs({.throttle = std::nanf(""), .brake = 7.0f, .steer = -std::numeric_limits<float>::infinity()});
  EXPECT_FLOAT_EQ(c.inputs().throttle, 0.0f);
  EXPECT_FLOAT_EQ(c.inputs().brake, 1.0f);
  EXPECT_FLOAT_EQ(c.inputs().steer, 0.0f);

  // A wheel shot off, then the body gone: the controller drives on with what is left.
  world().DestroyImmediate(c.wheels.front().collider->gameObject());
  c.SetInputs({.throttle = 1.0f, .steer = 1.0f});
  tw.StepSeconds(0.5f);
  // Only the Rigidbody component goes, the car object stays. From here BodyOf must not be called,
  // since it dereferences the component it looks up.
  world().DestroyImmediate(BodyOf(car));
  tw.StepSeconds(0.5f);
  EXPECT_FLOAT_EQ(c.CurrentSpeed(), 0.0f);
  // With no body left, the reset still has to turn the car upright through its transform.
  c.ResetVehicle();
  EXPECT_NEAR(car.transform().up().y, 1.0f, 1e-4f);

  // A bare controller finds nothing and does nothing.
  GameObject& bare = world().CreateObject("Bare");
  auto& lone = bare.AddComponent<VehicleController>();
  lone.SetInputs({.throttle = 1.0f});
  tw.Step(5);
  EXPECT_TRUE(lone.wheels.empty());
  EXPECT_FLOAT_EQ(lone.CurrentSpeed(), 0.0f);
}

}  // namespace
}  // namespace fw::test
