// The read-only traffic query: counts per level of detail, mean speed, vehicles waiting at lane
// ends, and the vehicles it lists, in lane order and by id.
#include "traffic/traffic_query.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "traffic/ai_car_handler.hpp"
#include "traffic/lane_bezier_handler.hpp"
#include "traffic/traffic_fixture.hpp"

namespace fw {
namespace {

using test::TrafficTest;

class Query : public TrafficTest {};

TEST_F(Query, ReportsWhatTheLanesHold) {
  const TrafficQuery q(manager());
  EXPECT_EQ(q.VehicleCount(), 0);
  EXPECT_EQ(q.MeanSpeed(), 0.0f) << "no vehicles, no division by zero";
  EXPECT_EQ(q.WaitingAtLaneEnds(), 0);

  const int road = AddRoad();
  AddLane(road, {0, 0, 0}, {0, 0, 100});  // a dead end: its vehicle waits there
  const int far = AddRoad();
  AddLane(far, {500, 0, 0}, {500, 0, 1000});
  Spawn(road, 0, 0.95f);
  Spawn(far, 0, 0.5f);
  AddPlayer({25, 0, 90});
  Step(120);

  EXPECT_EQ(q.VehicleCount(), 2);
  EXPECT_EQ(q.WaitingAtLaneEnds(), 1);
  EXPECT_EQ(q.CountsPerDetail(), (std::array<int, 4>{1, 0, 0, 1}));
  EXPECT_NEAR(q.MeanSpeed(), (Rec(road, 0).VehicleSpeed + Rec(far, 0).VehicleSpeed) / 2.0f, 1e-6f);

  std::vector<TrafficVehicleState> seen;
  q.ForEachLaneVehicle([&](const TrafficVehicleState& v) { seen.push_back(v); });
  ASSERT_EQ(seen.size(), 2U);
  const TrafficVehicleState& waiting = seen[0];
  EXPECT_EQ(waiting.id, Rec(road, 0).VehicleID);
  EXPECT_EQ(waiting.road, road);
  EXPECT_EQ(waiting.lane, 0);
  EXPECT_EQ(waiting.progress, 1.0f);
  EXPECT_EQ(waiting.laneSpeed, 0.0f);
  EXPECT_EQ(waiting.calculationMode, 0);
  EXPECT_NEAR(waiting.lanePosition.z, 100.0f, 1e-3f);
  EXPECT_TRUE(waiting.onRoad);
  EXPECT_EQ(waiting.object, Car(waiting.id).VehicleObj.Get());
  EXPECT_EQ(waiting.handler, Car(waiting.id).CarHandler.Get());
  EXPECT_EQ(seen[1].road, far);
  EXPECT_EQ(seen[1].calculationMode, 3);

  // By id, a vehicle reads the same without its lane; once its object is gone it reads as absent.
  ASSERT_EQ(q.VehicleSlots(), 2);
  const TrafficVehicleState byId = q.Vehicle(waiting.id);
  EXPECT_EQ(byId.road, -1);
  EXPECT_EQ(byId.object, waiting.object);
  world().Destroy(*Car(seen[1].id).VehicleObj);
  Step();
  EXPECT_EQ(q.Vehicle(seen[1].id).object, nullptr);
  EXPECT_EQ(q.Vehicle(seen[1].id).handler, nullptr);
}

// The light walk gives what the full one gives of each record, in the same order, past roads with
// no vehicle; lanes looked up out of range read as absent.
TEST_F(Query, RecordsMatchTheFullWalkAndLanesOutOfRangeAreAbsent) {
  const TrafficQuery q(manager());
  const int road = AddRoad();
  AddLane(road, {0, 0, 0}, {0, 0, 100});
  AddLane(road, {4, 0, 100}, {4, 0, 0});
  AddLane(AddRoad(), {200, 0, 0}, {200, 0, 100});  // empty
  const int far = AddRoad();
  AddLane(far, {500, 0, 0}, {500, 0, 1000});
  Spawn(road, 0, 0.95f);
  Spawn(road, 1, 0.2f);
  Spawn(road, 1, 0.6f);
  Spawn(far, 0, 0.5f);
  AddPlayer({25, 0, 90});
  Step(60);

  std::vector<TrafficVehicleState> full;
  q.ForEachLaneVehicle([&](const TrafficVehicleState& v) { full.push_back(v); });
  std::vector<TrafficLaneRecord> light;
  q.ForEachLaneRecord([&](const TrafficLaneRecord& v) { light.push_back(v); });
  ASSERT_EQ(light.size(), 4U);
  ASSERT_EQ(light.size(), full.size());
  for (std::size_t i = 0; i < full.size(); ++i) {
    EXPECT_EQ(light[i].id, full[i].id);
    EXPECT_EQ(light[i].road, full[i].road);
    EXPECT_EQ(light[i].lane, full[i].lane);
    EXPECT_EQ(light[i].progress, full[i].progress);
    EXPECT_EQ(light[i].laneSpeed, full[i].laneSpeed);
    EXPECT_EQ(light[i].calculationMode, full[i].calculationMode);
    EXPECT_EQ(light[i].lastBlockage, full[i].lastBlockage);
    const LaneBezierHandler* curve = q.LaneCurve(light[i].road, light[i].lane);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetPosition(light[i].progress, false), full[i].lanePosition);
  }

  EXPECT_EQ(light.back().road, far);
  EXPECT_EQ(q.RoadCount(), 3);
  EXPECT_EQ(q.LaneCount(road), 2);
  for (const auto& [r, l] : {std::pair{-1, 0}, {3, 0}, {0, 2}, {0, -1}}) {
    EXPECT_EQ(q.LaneCount(r), r == 0 ? 2 : 0);
    EXPECT_EQ(q.LaneCurve(r, l), nullptr) << r << "," << l;
  }
}

}  // namespace
}  // namespace fw
