// The autopilot driving a real car: round a loop of corners, braking for a wall, to the end of an
// open route, and back onto its wheels after a roll.
#include <cmath>

#include "engine/vehicle/vehicle_fixture.hpp"

namespace fw::test {
namespace {

using AutopilotTest = VehicleTest;

// Points every `step` metres along a polyline through `corners`.
std::vector<Vector3> Densify(const std::vector<Vector3>& corners, bool closed, float step = 5.0f) {
  std::vector<Vector3> out;
  const std::size_t n = corners.size();
  for (std::size_t i = 0; i + (closed ? 0 : 1) < n; ++i) {
    const Vector3 a = corners[i];
    const Vector3 b = corners[(i + 1) % n];
    const int parts = std::max(1, static_cast<int>(Distance(a, b) / step));
    for (int k = 0; k < parts; ++k)
      out.push_back(Lerp(a, b, static_cast<float>(k) / static_cast<float>(parts)));
  }
  if (!closed) out.push_back(corners.back());
  return out;
}

// Horizontal distance from a point to the nearest segment of a closed or open polyline.
float OffRoute(const std::vector<Vector3>& route, bool closed, const Vector3& p) {
  float best = kInfinity;
  const std::size_t n = route.size();
  for (std::size_t i = 0; i + (closed ? 0 : 1) < n; ++i) {
    Vector3 a = route[i];
    Vector3 b = route[(i + 1) % n];
    a.y = b.y = 0.0f;
    const Vector3 q{p.x, 0.0f, p.z};
    const float t = Clamp01(Dot(q - a, b - a) / std::max(1e-6f, SqrMagnitude(b - a)));
    best = std::min(best, Distance(q, a + (b - a) * t));
  }
  return best;
}

TEST_F(AutopilotTest, DrivesRoundALoopOfRightAngleCornersWithoutLeavingIt) {
  const std::vector<Vector3> corners{{0, 0, 0}, {0, 0, 80}, {60, 0, 80}, {60, 0, 0}};
  const std::vector<Vector3> route = Densify(corners, true);
  GameObject& car = Car(1);
  auto& pilot = car.AddComponent<Autopilot>();
  pilot.SetRoute(route, true);
  pilot.targetSpeed = 60.0f;

  float worst = 0.0f;
  float fastest = 0.0f;
  std::vector<bool> reached(corners.size(), false);
  for (int f = 0; f < 60 * 45; ++f) {
    tw.Step();
    const Vector3 p = car.transform().position();
    worst = std::max(worst, OffRoute(route, true, p));
    fastest = std::max(fastest, ControllerOf(car).CurrentSpeed());
    for (std::size_t i = 0; i < corners.size(); ++i)
      reached[i] = reached[i] || Distance(p, corners[i]) < 8.0f;
  }
  for (std::size_t i = 0; i < corners.size(); ++i) EXPECT_TRUE(reached[i]) << "corner " << i;
  EXPECT_LT(worst, 4.0f);
  EXPECT_GT(fastest, 45.0f);
  EXPECT_LT(fastest, 65.0f);
  EXPECT_EQ(pilot.resets(), 0);
}

TEST_F(AutopilotTest, BrakesForAWallAcrossTheRoadAndStopsShortOfIt) {
  GameObject& car = Car(0);
  auto& pilot = car.AddComponent<Autopilot>();
  pilot.SetRoute(Densify({{0, 0, 0}, {0, 0, 300}}, false), false);
  pilot.targetSpeed = 70.0f;
  Wall({0.0f, 1.5f, 90.0f}, {12.0f, 3.0f, 1.0f});
  bool touched = false;
  for (int f = 0; f < 60 * 15; ++f) {
    tw.Step();
    touched = touched || car.transform().position().z + 1.95f > 89.5f;
  }
  EXPECT_FALSE(touched);
  EXPECT_TRUE(pilot.obstacleAhead());
  EXPECT_LT(ControllerOf(car).CurrentSpeed(), 1.0f);
  EXPECT_GT(car.transform().position().z, 70.0f);  // it drove up to it rather than stopping early
}

TEST_F(AutopilotTest, WaitsBehindSomethingThatStandsInTheLaneThenDrivesRoundIt) {
  GameObject& car = Car(1);
  auto& pilot = car.AddComponent<Autopilot>();
  pilot.SetRoute(Densify({{0, 0, 0}, {0, 0, 400}}, false), false);
  Wall({0.0f, 0.9f, 60.0f}, {1.9f, 1.8f, 4.5f});  // a broken-down car
  tw.StepSeconds(8.0f);
  EXPECT_TRUE(pilot.obstacleAhead());
  EXPECT_LT(ControllerOf(car).CurrentSpeed(), 1.0f);  // waiting, not yet passing
  EXPECT_LT(car.transform().position().z, 57.0f);
  bool passed = false;
  bool overtook = false;
  for (int f = 0; f < 60 * 40 && !passed; ++f) {
    tw.Step();
    overtook = overtook || pilot.overtaking();
    passed = car.transform().position().z > 80.0f;
  }
  EXPECT_TRUE(overtook);
  EXPECT_TRUE(passed);
  EXPECT_EQ(pilot.resets(), 0);
  tw.StepSeconds(8.0f);  // back on the route once past
  EXPECT_LT(std::fabs(car.transform().position().x), 1.0f);
}

TEST_F(AutopilotTest, StopsAtTheEndOfAnOpenRoute) {
  GameObject& car = Car(0);
  auto& pilot = car.AddComponent<Autopilot>();
  pilot.SetRoute(Densify({{0, 0, 0}, {0, 0, 40}, {30, 0, 70}}, false), false);
  tw.StepSeconds(25.0f);
  EXPECT_TRUE(pilot.finished());
  EXPECT_LT(ControllerOf(car).CurrentSpeed(), 1.0f);
  EXPECT_LT(Distance(car.transform().position(), {30.0f, 0.0f, 70.0f}), 10.0f);
}

TEST_F(AutopilotTest, RightsACarThatHasRolledAndDrivesOn) {
  GameObject& car = Car(2);
  auto& pilot = car.AddComponent<Autopilot>();
  pilot.SetRoute(Densify({{0, 0, 0}, {0, 0, 200}}, false), false);
  tw.Step(2);
  BodyOf(car).SetRotation(Euler(0.0f, 0.0f, 180.0f));
  tw.StepSeconds(4.0f);
  EXPECT_EQ(pilot.resets(), 1);
  EXPECT_GT(car.transform().up().y, 0.95f);
  tw.StepSeconds(3.0f);
  EXPECT_GT(ControllerOf(car).CurrentSpeed(), 15.0f);

  // Pressed through the ground: put back on the route where it was, facing along it.
  const float z = car.transform().position().z;
  BodyOf(car).SetPosition({2.0f, -30.0f, z});
  tw.Step(2);
  EXPECT_EQ(pilot.resets(), 2);
  EXPECT_NEAR(car.transform().position().y, 1.0f, 0.2f);
  EXPECT_NEAR(car.transform().position().z, z, 3.0f);
  EXPECT_GT(car.transform().forward().z, 0.99f);
  tw.StepSeconds(2.0f);
  EXPECT_GT(car.transform().up().y, 0.95f);

  // An empty route leaves the car alone; switching off lets go of the pedals.
  pilot.SetRoute({}, true);
  tw.Step(3);
  pilot.SetEnabled(false);
  EXPECT_FLOAT_EQ(ControllerOf(car).inputs().throttle, 0.0f);
}

}  // namespace
}  // namespace fw::test
