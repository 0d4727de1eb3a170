// End to end on a ring road with its navigation mesh: a car rammed off its lane under the rejoin
// action drives back by itself and rides its lane again.
#include <gtest/gtest.h>

#include "traffic/ai_car_fixture.hpp"
#include "world/traffic_incidents.hpp"
#include "world/traffic_rammer.hpp"

namespace fw {
namespace {

using test::AICarTest;

class Rejoin : public AICarTest {
 protected:
  static constexpr float kHalf = 60.0f;  // [Units: m] the ring's corners at +-60, +-60

  void SetUp() override {
    manager().TrafficActionWhenHit = Action::SmartAIDynamicallyRejoin;
    const Vector3 corners[4] = {
        {-kHalf, 0, -kHalf}, {kHalf, 0, -kHalf}, {kHalf, 0, kHalf}, {-kHalf, 0, kHalf}};
    for (int i = 0; i < 4; ++i) {
      const int road = AddRoad();
      AddLane(road, corners[i], corners[(i + 1) % 4]);
    }
    for (int i = 0; i < 4; ++i) Join(i, 0, (i + 1) % 4, 0);
    ASSERT_TRUE(BuildNav({test::FlatQuad(0, -kHalf, kHalf + 5, 5), test::FlatQuad(kHalf, 0, 5, kHalf + 5),
                          test::FlatQuad(0, kHalf, kHalf + 5, 5), test::FlatQuad(-kHalf, 0, 5, kHalf + 5)}));
  }
};

TEST_F(Rejoin, ARammedCarDrivesBackToItsLaneAndRidesItAgain) {
  const int id = Spawn(0, 0, 0.25f).VehicleID;
  AddPlayer({0, 0, 0});  // in the middle of the ring: the car stays near enough to be driven
  Step(30);
  VehicleTrafficData& car = Car(id);
  AICarHandler& h = *car.CarHandler;
  ASSERT_TRUE(car.IsOnRoad);
  ASSERT_LT(Rec(0, 0).CalculationMode, 3);

  // Rammed from inside the ring, across its lane, aimed where the car will be.
  const Vector3 at = car.VehicleObj->transform().position();
  test::Ram& ram = AddRammer(at + Vector3(15.0f * 0.42f, 0.9f, 10.0f), {0, 0, -20});
  ram.seconds = 0.6f;
  ram.leaveAfter = true;
  int frames = 0;
  for (; frames < 60 && car.IsOnRoad; ++frames) Step();
  ASSERT_FALSE(car.IsOnRoad) << "the rammer missed";
  const float health = h.VehicleHealth;
  EXPECT_LT(health, 1.0f);
  tw.StepSeconds(1.0f);
  const Vector3 knocked = car.VehicleObj->transform().position();
  EXPECT_GT(Distance(knocked, car.LastTargetPosition), 20.0f);  // knocked off, and its lane moves on

  // It drives back by itself: rejoined by its own drive, not repaired by the far reset.
  float seconds = 0.0f;
  float travelled = 0.0f;
  Vector3 last = knocked;
  for (; seconds < 60.0f && !car.IsOnRoad; seconds += 1.0f / 60.0f) {
    Step();
    const Vector3 p = car.VehicleObj->transform().position();
    travelled += Distance(p, last);
    last = p;
  }
  ASSERT_TRUE(car.IsOnRoad) << "still off its lane after a minute";
  EXPECT_EQ(h.rejoinCount(), 1);
  EXPECT_EQ(h.VehicleHealth, health);  // not repaired: no far reset
  EXPECT_GT(travelled, 20.0f);
  EXPECT_LT(Distance(last, car.LastTargetPosition), 16.0f);

  // Back on its rails: placed at its lane position every frame as it moves along the ring.
  const Vector3 rejoinedAt = car.LastTargetPosition;
  for (int frame = 0; frame < 120; ++frame) {
    Step();
    ASSERT_TRUE(car.IsOnRoad);
    EXPECT_TRUE(ApproxEqual(car.VehicleObj->transform().position(), car.LastTargetPosition));
  }
  EXPECT_TRUE(car.VehicleRigidbody->isKinematic());
  EXPECT_FALSE(h.wheelCollidersActive());
  EXPECT_GT(Distance(car.LastTargetPosition, rejoinedAt), 10.0f);
}

TEST_F(Rejoin, TheScriptedRammerKnocksOffTheVehiclesAskedForAndTheTallyFollowsThemBack) {
  const int a = Spawn(0, 0, 0.3f).VehicleID;
  const int b = Spawn(2, 0, 0.3f).VehicleID;
  Transform& player = AddPlayer({0, 0, 0});
  auto& rammer = world().CreateObject("Rammer").AddComponent<TrafficRammer>();
  rammer.around = &player;
  rammer.rams = 2;
  rammer.firstAt = 1.0f;
  rammer.interval = 5.0f;
  auto& monitor = world().CreateObject("Monitor").AddComponent<TrafficIncidentMonitor>();

  tw.StepSeconds(8.0f);
  ASSERT_EQ(rammer.rammed.size(), 2U);
  EXPECT_EQ(rammer.attempts, 2);
  EXPECT_FALSE(rammer.body()->activeSelf());  // parked between rams
  for (const TrafficRammer::Ram& ram : rammer.rammed) {
    EXPECT_TRUE(ram.vehicleId == a || ram.vehicleId == b);
    EXPECT_NE(monitor.ExcursionSince(ram.vehicleId, ram.at), nullptr);
    EXPECT_LT(Car(ram.vehicleId).CarHandler->VehicleHealth, 0.9f);  // the rammer is on the player's layer
  }
  EXPECT_GE(monitor.incidents().hits, 2);
  EXPECT_GE(monitor.incidents().sparks, 2);
  EXPECT_GE(monitor.incidents().knockedOff, 2);

  // Each comes back by itself or is still on its way; the tally adds up either way.
  tw.StepSeconds(40.0f);
  const TrafficRammer::Ram& first = rammer.rammed.front();
  const TrafficExcursion* off = monitor.ExcursionSince(first.vehicleId, first.at);
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off->how, TrafficReturn::Drove);
  EXPECT_GT(off->backAt, off->offAt + 2.0);  // after the 2 s wait and the drive
  const TrafficIncidents& t = monitor.incidents();
  EXPECT_EQ(t.rejoinedByDriving + t.gaveUp + t.farResets + t.offNow, t.knockedOff);
  EXPECT_EQ(t.farResets, 0);  // the ring lies within 200 m of the player
  EXPECT_GE(t.rejoinedByDriving, 1);
}

}  // namespace
}  // namespace fw
