// Physical driving: angle folding, steering and throttle towards a point with the obstacle rays,
// the reversing manoeuvre, the speed read-out, wheels, handbrake, the ray fan and the anti-roll bar.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "traffic/ai_car_fixture.hpp"
#include "world/traffic_scene.hpp"
#include "world/traffic_vehicles.hpp"

namespace fw {
namespace {

using test::AICarTest;

// Checks a vehicle's driving by calling its input, update, physics and ray methods directly and
// comparing steering, throttle, wheel and timer values with figures worked out by hand. The input
// calculation turns a target and the ray distances into steering and throttle, the update turns
// throttle into a motor demand, and the physics step passes that to the wheels. Most tests call
// these without stepping the world, so nothing else moves the car between calls. The constant
// turns m/s into the mph of the speed read-out.
constexpr float kMph = 2.23694f;

class Driving : public AICarTest {
 protected:
  void SetUp() override { Step(); }
  // Valid only after the step in SetUp. Expected changes per update are written as a rate times
  // this.
  float Dt() { return world().time.deltaTime; }
  // A car with round driving settings, so that the expected figures stay readable.
  AICarHandler& Car(const Vector3& position = kZero, float yaw = 0.0f) {
    AICarHandler& h = FreshVehicle(position, yaw);
    // With 20 degrees and 80 mph, a target 10 degrees off gives half steering and 40 mph gives
    // half throttle.
    h.Config.MaxSteer = 20.0f;
    h.Config.MaxSpeed = 80.0f;
    return h;
  }
  // The car as a free body: dynamic, no gravity, at a velocity.
  static void Free(AICarHandler& h, const Vector3& velocity) {
    Rigidbody& body = *h.SelfRigidbody;
    body.SetIsKinematic(false);
    body.useGravity = false;
    body.SetVelocity(velocity);
  }
};

TEST(FixDegrees, TurnsByHalfATurnAndFoldsIntoPlusMinus180) {
  // The result is the angle less 180, folded by whole turns: 270 gives 90, and 540 gives 360,
  // which folds to 0. The folded half turn comes out as -180, as 0 and 720 show. For 1e6, 999820
  // less 2777 turns leaves 100.
  const std::pair<float, float> cases[] = {{0, -180}, {90, -90},   {-90, 90},  {540, 0},   {180, 0},
                                           {270, 90}, {720, -180}, {-450, 90}, {359, 179}, {1e6f, 100}};
  for (const auto& [in, out] : cases) EXPECT_NEAR(AICarHandler::FixDegrees(in), out, 1e-3f) << in;
  // Headings that would never fold do not hang the update.
  EXPECT_EQ(AICarHandler::FixDegrees(std::numeric_limits<float>::infinity()), 0.0f);
  EXPECT_EQ(AICarHandler::FixDegrees(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST_F(Driving, InputCalculationSteersAtTheTargetAroundObstaclesAndEasesOffAtSpeed) {
  // A point 10 m away, with the bearing measured from +z and positive to the right.
  const auto ahead = [](float degrees) {
    return Vector3(std::sin(degrees * kDeg2Rad), 0.0f, std::cos(degrees * kDeg2Rad)) * 10.0f;
  };
  struct Case {
    std::string name;
    float yaw;
    Vector3 target;
    // In the order of the ray fan: 40 and 20 degrees to the left, straight ahead, 20 degrees to
    // the right.
    std::vector<float> hits;  // per vision ray, -1 for none
    float speed;              // [Units: mph]
    float horizontal;
    float acceleration;
    float rayAdjustment;
  };
  // Steering is the angle / 20 held within -1 to 1, so 90 degrees gives 1. Throttle falls with
  // speed: 1 - 40 / 80 = 0.5, and 0 above 80. A centre hit cuts throttle and swerves left, more so
  // when near: 0.1 and -0.225 at 3 m, against 0.3 and -0.15 at 12 m. The side rays only steer: a
  // hit on the near left pushes right by 0.6 and leaves the throttle open.
  const std::vector<Case> cases{
      {"straight ahead at rest", 0, ahead(0), {}, 0, 0, 1, 1},
      {"right angle to the right", 0, ahead(90), {}, 0, 1, 1, 1},
      {"right angle to the left", 0, ahead(-90), {}, 0, -1, 1, 1},
      {"facing east, target east", 90, {10, 0, 0}, {}, 0, 0, 1, 1},
      {"ten degrees right at half speed", 0, ahead(10), {}, 40, 0.5f, 0.5f, 1},
      {"above top speed", 0, ahead(0), {}, 90, 0, 0, 1},
      {"centre hit at 3 m", 0, ahead(0), {-1, -1, 3, -1}, 0, -0.225f, 0.1f, 0.1f},
      {"centre hit at 12 m", 0, ahead(0), {-1, -1, 12, -1}, 0, -0.15f, 0.3f, 0.3f},
      {"leftmost and right rays", 0, ahead(0), {5, -1, -1, 5}, 0, -0.5f, 1, 1},
      {"near-left ray", 0, ahead(0), {-1, 9, -1, -1}, 0, 0.6f, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new car per case, destroyed at the end of the loop, so that no timer or ray reading
    // carries over.
    AICarHandler& h = Car({0, 0, 0}, c.yaw);
    // An empty list must work as well as four readings; it means no obstacle.
    h.SetRaycastHitDistance(c.hits);
    h.Inputs.Speed = c.speed;
    float distance = 0.0f;
    h.AIInputCalculation(kZero, c.target, distance);
    EXPECT_NEAR(distance, 10.0f, 1e-4f);
    EXPECT_NEAR(h.Inputs.InputHorizontal, c.horizontal, 1e-4f);
    EXPECT_NEAR(h.Inputs.InputAcceleration, c.acceleration, 1e-4f);
    EXPECT_NEAR(h.Inputs.RaycastSpeedAdjustment, c.rayAdjustment, 1e-4f);
    // Even the blocked cases do not reverse on a single call, since that takes two seconds of
    // blockage.
    EXPECT_FALSE(h.Inputs.WantToReverse);
    world().DestroyImmediate(h.gameObject());
  }
}

TEST_F(Driving, ABlockedCarBacksOutForFiveSecondsAndThenWaitsTenBeforeBackingOutAgain) {
  AICarHandler& h = Car();
  const Vector3 target(std::sin(10 * kDeg2Rad) * 10.0f, 0.0f, std::cos(10 * kDeg2Rad) * 10.0f);
  float d = 0.0f;
  const auto run = [&](int updates) {
    for (int i = 0; i < updates; ++i) h.AIInputCalculation(kZero, target, d);
  };
  // Rounded, because 1 / Dt may fall just beside a whole number and a plain cast would drop an
  // update.
  const int perSecond = static_cast<int>(std::lround(1.0f / Dt()));

  h.SetRaycastHitDistance({-1, -1, 3, -1});  // something 3 m ahead
  run(1);
  EXPECT_NEAR(h.Inputs.WantToReverseTimer, Dt(), 1e-6f);
  // 119 updates in all, or 1.98 s: just short of the two seconds that start the reversing. The two
  // after them make 2.02 s. The margin on each side keeps float rounding in the summed timer from
  // deciding the result.
  run(2 * perSecond - 2);
  EXPECT_FALSE(h.Inputs.WantToReverse);
  run(2);
  ASSERT_TRUE(h.Inputs.WantToReverse);
  EXPECT_FLOAT_EQ(h.Inputs.InputAcceleration, -0.2f);
  // The centre ray's swerve plays no part here: -0.5 is the target's angle alone.
  EXPECT_NEAR(h.Inputs.InputHorizontal, -0.5f, 1e-4f);  // steering mirrored: 10 degrees of 20, reversed
  run(3 * perSecond);
  EXPECT_FLOAT_EQ(h.Inputs.WantToReverseTimer, 5.0f);  // held while the blockage lasts

  // The five seconds of backing out run down only from here, once the rays are clear.
  h.SetRaycastHitDistance({-1, -1, -1, -1});
  run(5 * perSecond - 2);
  EXPECT_TRUE(h.Inputs.WantToReverse);
  // One update at a time, so that the timer is read on the very update that ends the reversing,
  // before the next one moves it off -8.
  for (int i = 0; i < 4 && h.Inputs.WantToReverse; ++i) run(1);
  ASSERT_FALSE(h.Inputs.WantToReverse);
  EXPECT_EQ(h.Inputs.WantToReverseTimer, -8.0f);
  EXPECT_GT(h.Inputs.InputAcceleration, 0.0f);
  // Standing still with the throttle open counts as blocked too: 10 s from -8 up to 2.
  run(10 * perSecond - 2);
  EXPECT_FALSE(h.Inputs.WantToReverse);
  run(3);
  EXPECT_TRUE(h.Inputs.WantToReverse);
}

TEST_F(Driving, TheTimerRelaxesTowardsZeroWhenNothingBlocks) {
  AICarHandler& h = Car();
  // Starts between the resting value 0 and the 2 s that would begin a reverse.
  h.Inputs.WantToReverseTimer = 1.0f;
  h.Inputs.Speed = 20.0f;  // rolling: not creeping
  float d = 0.0f;
  h.AIInputCalculation(kZero, {0, 0, 10}, d);
  EXPECT_NEAR(h.Inputs.WantToReverseTimer, 1.0f - Dt(), 1e-6f);
  // A whole step of Dt would carry this past zero, so it must stop at exactly 0.
  h.Inputs.WantToReverseTimer = -0.001f;
  h.AIInputCalculation(kZero, {0, 0, 10}, d);
  EXPECT_EQ(h.Inputs.WantToReverseTimer, 0.0f);
}

TEST_F(Driving, SpeedFollowsTheBodyByAtMostFiftyMphPerSecond) {
  AICarHandler& h = Car();
  Free(h, {0, 0, 20});
  h.UpdateVehicle();
  // One update may change the reading by 50 / 60 = 0.83 mph, although the body already moves at
  // 44.7 mph.
  EXPECT_NEAR(h.Inputs.Speed, 50.0f * Dt(), 1e-4f);
  // 44.7 mph takes 54 updates at that rate, so 120 are enough; so are they below, for the 68
  // updates from 44.7 down to -11.2.
  for (int i = 0; i < 120; ++i) h.UpdateVehicle();
  EXPECT_NEAR(h.Inputs.Speed, 20.0f * kMph, 1e-3f);
  EXPECT_NEAR(h.Inputs.SpeedPercent, 20.0f * kMph / 80.0f, 1e-4f);
  h.SelfRigidbody->SetVelocity({0, 0, -5});  // rolling backwards reads negative
  for (int i = 0; i < 120; ++i) h.UpdateVehicle();
  EXPECT_NEAR(h.Inputs.Speed, -5.0f * kMph, 1e-3f);
  // The share of top speed stops at 0 when rolling backwards, while the speed itself goes
  // negative.
  EXPECT_EQ(h.Inputs.SpeedPercent, 0.0f);
}

TEST_F(Driving, FullReverseAt31MphPullsTheHandbrake) {
  AICarHandler& h = Car();
  // The body and the read-out are given the same speed, so that the update leaves the read-out
  // where it is.
  Free(h, {0, 0, 31.0f / kMph});
  h.Inputs.Speed = 31.0f;
  h.Inputs.InputAcceleration = -1.0f;
  h.UpdateVehicle();
  EXPECT_TRUE(h.Inputs.IsHandbrakeActive);
  EXPECT_EQ(h.Inputs.InputBrake, 1.0f);
  EXPECT_FLOAT_EQ(h.Config.Slip, 0.35f);
  const float demand = h.Inputs.WantedRPM;
  // One update takes the demand a tenth of the way from 0 to the full reverse force.
  EXPECT_FLOAT_EQ(demand, -0.1f * h.Config.ForceAmount);

  // The physics step drives the wheels only under this action, so without it the torques below
  // would not be set.
  manager().TrafficActionWhenHit = Action::SmartAIDynamicallyRejoin;
  h.TrafficAIFixedUpdate();
  // The handbrake acts on the rear axle alone: the front wheels stay unbraked and each gets half
  // the demand.
  for (const Ref<WheelCollider>& w : h.Config.FrontWheels) {
    EXPECT_EQ(w->brakeTorque, 0.0f);
    EXPECT_FLOAT_EQ(w->motorTorque, demand * 0.5f);
  }
  for (const Ref<WheelCollider>& w : h.Config.RearWheels) EXPECT_EQ(w->brakeTorque, h.Config.ForceAmount);
  EXPECT_FLOAT_EQ(h.Config.RearWheels[0]->motorTorque, demand);  // the first rear wheel still pulls
  EXPECT_EQ(h.Config.RearWheels[1]->motorTorque, 0.0f);
  EXPECT_FLOAT_EQ(h.Config.Slip, 0.35f);  // the handbrake blend has a negative factor: no change
  // Sideways grip is divided by the slip, so 0.35 makes the stiffness nearly three times as large.
  EXPECT_FLOAT_EQ(h.Config.RearWheels[1]->sidewaysFriction.stiffness, h.Config.SidewaysStiffness / 0.35f);
}

TEST_F(Driving, MotorDemandApproachesTheThrottleAndDropsWhenItReverses) {
  AICarHandler& h = Car();
  Free(h, kZero);
  const float force = h.Config.ForceAmount;
  h.Inputs.InputAcceleration = 1.0f;
  h.UpdateVehicle();
  EXPECT_FLOAT_EQ(h.Inputs.WantedRPM, 0.1f * force);
  h.UpdateVehicle();
  // Each update closes a tenth of the remaining gap: 0.1 + 0.1 x 0.9 = 0.19.
  EXPECT_FLOAT_EQ(h.Inputs.WantedRPM, 0.19f * force);
  EXPECT_FLOAT_EQ(h.Inputs.RPMPercent, 0.19f);
  h.Inputs.InputAcceleration = -0.5f;
  h.UpdateVehicle();
  // A throttle of the opposite sign drops the demand to 0 at once; blending would have left about
  // 0.12 of the force.
  EXPECT_EQ(h.Inputs.WantedRPM, 0.0f);
  h.Inputs.InputAcceleration = 0.0f;
  // Set by hand to show that a released throttle clears the demand in one update too.
  h.Inputs.WantedRPM = 100.0f;
  h.UpdateVehicle();
  EXPECT_EQ(h.Inputs.WantedRPM, 0.0f);
  EXPECT_FLOAT_EQ(h.SelfRigidbody->drag, h.Config.RigidbodyDrag);
}

TEST_F(Driving, VisibleFrontWheelsSteerTheFirstOnlyWhenThereAreJustTwo) {
  for (const std::size_t count : {std::size_t{2}, std::size_t{3}, std::size_t{4}}) {
    SCOPED_TRACE(count);
    AICarHandler& h = Car({10.0f * static_cast<float>(count), 0, 0});
    h.Config.WheelTransforms.resize(count);
    h.Inputs.InputHorizontal = 1.0f;
    h.UpdateVehicle();
    // DeltaAngle gives a signed angle, as Euler angles may read a small left turn as nearly 360.
    const float first = DeltaAngle(0.0f, h.Config.WheelTransforms[0]->localEulerAngles().y);
    const float second = DeltaAngle(0.0f, h.Config.WheelTransforms[1]->localEulerAngles().y);
    // The wheel closes 5 x Dt, a twelfth, of the way to the 20 degree lock in one update: about
    // 1.7 degrees.
    EXPECT_NEAR(first, 20.0f * Dt() * 5.0f, 0.05f);
    // From three wheels up the second one counts as a front wheel; with two it belongs to the
    // rear.
    EXPECT_NEAR(second, count >= 3 ? first : 0.0f, 0.05f);
  }
}

TEST_F(Driving, TheWheelCollidersSteerTowardsAFullLockOf18DegreesAtFiftyDegreesPerSecond) {
  AICarHandler& h = Car();
  manager().TrafficActionWhenHit = Action::SmartAIDynamicallyRejoin;
  h.Inputs.InputHorizontal = 1.0f;
  h.TrafficAIFixedUpdate();
  EXPECT_NEAR(h.Config.FrontWheels[0]->steerAngle, 50.0f * Dt(), 1e-4f);
  // At 0.83 degrees per call, 18 degrees takes 22 calls; the rest show that the angle stops there,
  // below the 20 of MaxSteer.
  for (int i = 0; i < 60; ++i) h.TrafficAIFixedUpdate();
  EXPECT_FLOAT_EQ(h.Config.FrontWheels[1]->steerAngle, 18.0f);
  EXPECT_FLOAT_EQ(h.Config.FrontWheels[0]->forwardFriction.stiffness, h.Config.ForwardStiffness);

  // Other actions: the physics step leaves the wheels alone.
  manager().TrafficActionWhenHit = Action::StopBecomePhysical;
  h.Inputs.InputHorizontal = -1.0f;
  h.TrafficAIFixedUpdate();
  // The opposite lock was asked for, so an unchanged 18 shows that the input was not applied.
  EXPECT_FLOAT_EQ(h.Config.FrontWheels[1]->steerAngle, 18.0f);
}

TEST_F(Driving, ThePhysicsStepRecordsTheVelocitiesThatRestoreAIVelocityPutsBack) {
  manager().TrafficActionWhenHit = Action::SmartAIDynamicallyRejoin;
  AICarHandler& h = Car();
  Free(h, {1, 2, 3});
  h.SelfRigidbody->SetAngularVelocity({0, 0.5f, 0});
  h.TrafficAIFixedUpdate();
  EXPECT_EQ(h.lastVelocity(), Vector3(1, 2, 3));
  // Both velocities are cleared, so that what is read afterwards can only come from the recorded
  // ones.
  h.SelfRigidbody->SetVelocity(kZero);
  h.SelfRigidbody->SetAngularVelocity(kZero);
  h.RestoreAIVelocity();
  EXPECT_TRUE(ApproxEqual(h.SelfRigidbody->velocity(), Vector3(1, 2, 3)));
  EXPECT_TRUE(ApproxEqual(h.SelfRigidbody->angularVelocity(), Vector3(0, 0.5f, 0)));
}

TEST_F(Driving, TheRayFanCastsOneRayPerUpdateAtMinus40To20Degrees) {
  AICarHandler& h = Car();
  const auto obstacle = [&](float degrees, int layer) {
    GameObject& go = world().CreateObject("Obstacle");
    go.SetLayer(layer);
    // 8 m out along the bearing, and raised by half the box's height so that it stands on the
    // ground plane.
    go.transform().SetPosition(Vector3(std::sin(degrees * kDeg2Rad), 0.0f, std::cos(degrees * kDeg2Rad)) *
                                   8.0f +
                               Vector3(0, 0.5f, 0));
    go.AddComponent<BoxCollider>().SetSize({1, 1, 1});
  };
  obstacle(-40.0f, kObstacleLayer);
  obstacle(0.0f, kTrafficLayer);
  obstacle(40.0f, kObstacleLayer);  // beyond the fan's right side
  obstacle(-20.0f, kRoadLayer);     // not an obstacle layer
  Step();                           // the physics picks the boxes up

  h.UpdateRaycasts();
  ASSERT_EQ(h.raycastHitDistance().size(), 4U);
  // The index names the next ray to cast. It wraps to 0 after four, so a full picture of the
  // surroundings takes four updates.
  EXPECT_EQ(h.curRaycastId(), 1);
  for (int i = 0; i < 3; ++i) h.UpdateRaycasts();
  EXPECT_EQ(h.curRaycastId(), 0);
  const std::vector<float>& d = h.raycastHitDistance();
  EXPECT_NEAR(d[0], 6.5f, 0.2f);
  // This ray points straight at the road layer box, and its reading stays at none because of the
  // layer.
  EXPECT_EQ(d[1], -1.0f);
  EXPECT_NEAR(d[2], 6.5f, 0.2f);
  // The ray at 20 degrees passes between the boxes at 0 and 40.
  EXPECT_EQ(d[3], -1.0f);
}

// Roll of a car standing with its weight off to the left, after 3 s of UpdateVehicle, in a world
// of its own (so that runs differing only in the wheel lists are comparable to the last bit).
float SettledRollWithWheels(std::size_t front, std::size_t rear) {
  test::TestWorld tw(1, 1.0f / 60.0f);
  World& w = tw.world();
  DefineTrafficLayers(w);
  GameObject& ground = w.CreateObject("Ground");
  ground.AddComponent<MeshCollider>().SetSharedMesh(test::FlatQuad(0, 0, 50, 50));
  GameObject* templ = CreateTrafficVehicleTemplates(w, DefaultTrafficCars(), {}).front();
  GameObject* car = w.Instantiate(*templ, {0, 0.3f, 0}, kIdentity);
  auto* refs = car->GetComponent<VehicleRefData>();
  VehicleTrafficData record;
  AICarHandler& h = *refs->CarHandlerScript;
  h.Setup(refs->Rigidbody, &record, refs->HazardLightsOff, refs->HazardLightsOn);
  Rigidbody& body = *h.SelfRigidbody;
  body.SetMass(body.mass() / 6.0f);  // as spawning scales it
  body.SetIsKinematic(false);
  body.useGravity = true;
  // Half a metre left of the middle, so that the car leans and an anti-roll bar has something to
  // work against.
  body.SetCenterOfMass({-0.5f, 0.3f, 0.0f});
  // Shortens only the lists the handler works from, which decide whether it applies the bar.
  h.Config.FrontWheels.resize(front);
  h.Config.RearWheels.resize(rear);
  // The update has to run between the physics steps for its forces to shape how the car settles.
  w.CreateObject("Every Frame").AddComponent<test::EveryFrame>().call = [&] { h.UpdateVehicle(); };
  tw.StepSeconds(3.0f);
  // Signed, so that a lean reading as 359 degrees comes out as -1.
  return DeltaAngle(0.0f, car->transform().eulerAngles().z);
}

TEST(AntiRoll, ActsOnlyWithTwoWheelsOnEachAxle) {
  const float withBar = SettledRollWithWheels(2, 2);
  const float oneFront = SettledRollWithWheels(1, 2);
  const float oneRear = SettledRollWithWheels(2, 1);
  EXPECT_GT(std::fabs(oneFront), 1.0f);                        // leaning over to the heavy side
  // An exact comparison: each run builds its own world with the same seed, so without the bar both
  // settle the same way.
  EXPECT_EQ(oneFront, oneRear);                                // no bar either way
  EXPECT_LT(std::fabs(withBar), std::fabs(oneFront) - 0.02f);  // the bar holds it more upright
}

TEST_F(Driving, OnlyARejoiningCarOffItsRailsDrivesInTheUpdate) {
  for (const Action action : {Action::StopBecomePhysical, Action::SmartAIDynamicallyRejoin}) {
    manager().TrafficActionWhenHit = action;
    // The second car stands 20 m away, as the first one is still in the world.
    AICarHandler& h = Car({action == Action::StopBecomePhysical ? 0.0f : 20.0f, 0, 0});
    Updates(h, 2);
    EXPECT_EQ(h.curRaycastId(), 0);  // on its rails: no driving
    OpenImpactGate(h);
    h.DebugBringOffRoad();
    Updates(h, 3);
    // The ray index shows whether the car drives, moving on by one per driving update. Three
    // updates are used because a fourth would wrap it to 0, the same reading as for a car that
    // does not drive.
    EXPECT_EQ(h.curRaycastId(), action == Action::SmartAIDynamicallyRejoin ? 3 : 0);
  }
}

}  // namespace
}  // namespace fw
