// The incident tally: what happens to far vehicles is counted as well as to near ones, frames in
// which nothing is called still count the vehicles that were hit before, a wreck coming back is
// seen without any new call, and a vehicle whose object is gone drops out of the tally.
#include "world/traffic_incidents.hpp"

#include <gtest/gtest.h>

#include "traffic/ai_car_handler.hpp"
#include "traffic/traffic_fixture.hpp"

namespace fw {
namespace {

using test::TrafficTest;

class Incidents : public TrafficTest {
 protected:
  void SetUp() override {
    manager().TrafficActionWhenHit = TrafficLaneManager::ActionWhenHit::StopBecomePhysical;
    for (int i = 0; i < 3; ++i) {
      const auto x = static_cast<float>(1000 * i);
      AddLane(AddRoad(), {x, 0, 0}, {x, 0, 500});
      ids[i] = Spawn(i, 0, 0.5f).VehicleID;
    }
    AddPlayer({-3000, 0, 0});  // every vehicle far away
    monitor = &world().CreateObject("Monitor").AddComponent<TrafficIncidentMonitor>();
  }
  AICarHandler& Handler(int i) { return *Car(ids[i]).CarHandler; }

  TrafficIncidentMonitor* monitor = nullptr;
  int ids[3] = {};
};

TEST_F(Incidents, CountsFarVehiclesAndKeepsTheirStateUntilTheyAreGone) {
  Step(5);
  EXPECT_EQ(monitor->incidents().burning, 0);

  Handler(0).DamageVehicle(150.0f);  // on fire and blown up at once
  const double detachedAt = world().time.time;
  Handler(1).DetachVehicleFromRails();
  Step();
  TrafficIncidents t = monitor->incidents();
  EXPECT_EQ(t.burning, 1);
  EXPECT_EQ(t.exploded, 1);
  EXPECT_EQ(t.knockedOff, 1);
  EXPECT_EQ(t.offNow, 1);
  ASSERT_NE(monitor->ExcursionSince(ids[1], detachedAt), nullptr);
  EXPECT_EQ(monitor->ExcursionSince(ids[2], 0.0), nullptr);

  // No call since, yet the vehicles keep counting, and the far wreck's repair is seen.
  for (int i = 0; i < 600 && monitor->incidents().offNow > 0; ++i) Step();
  t = monitor->incidents();
  EXPECT_EQ(t.burning, 1);
  EXPECT_EQ(t.exploded, 1);
  EXPECT_EQ(t.offNow, 0);
  EXPECT_EQ(t.farResets, 1);
  EXPECT_EQ(monitor->ExcursionSince(ids[1], detachedAt)->how, TrafficReturn::FarReset);

  world().Destroy(*Car(ids[0]).VehicleObj);
  Step(2);
  EXPECT_EQ(monitor->incidents().burning, 0);
  EXPECT_EQ(monitor->incidents().exploded, 0);
  EXPECT_EQ(monitor->incidents().knockedOff, 1);
}

}  // namespace
}  // namespace fw
