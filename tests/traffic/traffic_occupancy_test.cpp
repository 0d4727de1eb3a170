// Lane occupancy and lane joining: exclusive windows, the player's window, blockages passed down a
// queue, the joined-lane check, off-road vehicles, intersection rules and closed roads.
#include <gtest/gtest.h>

#include "traffic/traffic_fixture.hpp"

namespace fw {
namespace {

using test::TrafficTest;
using Block = TrafficLaneManager::BlockageType;

// These tests ask the lane manager's checks directly and never step the world. Records, flags and
// the player's position are set by hand before each question, so nothing moves between setup and
// answer. Where only vehicles matter, the player is placed 3 km away, because the same check also
// looks for the player.
class Occupancy : public TrafficTest {};

TEST_F(Occupancy, WindowsExcludeTheirBoundsAndPassAPlayerBlockageDownTheQueue) {
  const int road = AddRoad();
  AddLane(road, {0, 0, 0}, {0, 0, 1000});
  AIVehicleLaneData& other = Spawn(road, 0, 0.5f);
  const TrafficLaneData& lane = Lane(road, 0);
  const TrafficLaneManager& m = manager();

  // One vehicle on the lane and one window to search, both in lane progress. The expected value is
  // what a vehicle looking through that window is told.
  struct Case {
    float progress;
    Block reason;  // the other vehicle's last blockage
    float min;
    float max;
    Block expected;
  };
  // Both bounds are exclusive, which lets a vehicle search from its own progress without finding
  // itself. Of the reasons a vehicle can hold, only Player is handed on; a siren blockage reads as
  // an ordinary AI one.
  const std::vector<Case> cases{
      {0.5f, Block::None, 0.5f, 0.6f, Block::None},  // at the lower bound (a vehicle's own record)
      {0.5f, Block::None, 0.4f, 0.5f, Block::None},  // at the upper bound
      {0.5f, Block::None, 0.45f, 0.55f, Block::AI},  // inside
      {0.5f, Block::Player, 0.45f, 0.55f, Block::Player},
      {0.5f, Block::AI, 0.45f, 0.55f, Block::AI},
      {0.5f, Block::PlayerSiren, 0.45f, 0.55f, Block::AI},
      {0.0f, Block::None, -1.0f, 0.01f, Block::AI},   // standing at the start, window from -1
      {0.0f, Block::None, 0.0f, 0.01f, Block::None},  // the same, window from 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "progress " << c.progress << " window " << c.min << ".." << c.max);
    other.VehicleProgress = c.progress;
    other.LastBlockageReason = c.reason;
    EXPECT_EQ(m.GetTrafficBlockState(lane, c.min, c.max), c.expected);
  }

  // Two vehicles at exactly the same progress never block each other.
  other.VehicleProgress = 0.5f;
  // The twin sits on the lower bound of the other's window, and the other way round, so neither
  // sees the other.
  AIVehicleLaneData& twin = Spawn(road, 0, 0.5f);
  AddPlayer({-3000, 0, 0});
  EXPECT_EQ(m.IsVehicleInProgress(lane, twin.VehicleProgress, 0, 1.0f), Block::None);
}

TEST_F(Occupancy, OffRoadVehiclesHoldUpTheQueueOnlyWhenTheSettingSaysSo) {
  const int road = AddRoad();
  AddLane(road, {0, 0, 0}, {0, 0, 1000});
  AIVehicleLaneData& ahead = Spawn(road, 0, 0.505f);
  // Its record stays on the lane at 0.505, inside the window, so only the setting decides whether
  // it counts.
  Car(ahead.VehicleID).IsOnRoad = false;
  TrafficLaneManager& m = manager();
  EXPECT_EQ(m.GetTrafficBlockState(Lane(road, 0), 0.5f, 0.51f), Block::AI);
  m.StopForOffRoadCars = false;
  EXPECT_EQ(m.GetTrafficBlockState(Lane(road, 0), 0.5f, 0.51f), Block::None);
}

TEST_F(Occupancy, ThePlayerBlocksInsideTheWindowAndAtMostLaneWidthAcross) {
  const int road = AddRoad();
  AddLane(road, {0, 0, 0}, {0, 0, 100});
  Transform& player = AddPlayer({0, 0, 0});
  // No vehicle is on this lane, so a blockage can only come from the player.
  const TrafficLaneData& lane = Lane(road, 0);
  // The window of a vehicle at progress 0.5: from z = 50 to z = 60 along the lane's centre line.
  struct Case {
    const char* what;
    Vector3 at;
    int mode;
    Block expected;
  };
  // Unlike the window for vehicles, the player's window includes its start line. The limit across
  // lies between 2 m and 2.5 m on either side, and height is ignored. Only mode 0 looks for the
  // player here; mode 1 does not.
  const std::vector<Case> cases{
      {"on the centre line", {0, 0, 55}, 0, Block::Player},
      {"2 m to the right", {2.0f, 0, 55}, 0, Block::Player},
      {"2 m to the left", {-2.0f, 0, 55}, 0, Block::Player},
      {"2.5 m to the right", {2.5f, 0, 55}, 0, Block::None},
      {"high above (heights play no part)", {1.0f, 40.0f, 55}, 0, Block::Player},
      {"on the start line", {0, 0, 50}, 0, Block::Player},
      {"behind the start line", {0, 0, 49.5f}, 0, Block::None},
      {"beyond the end line", {0, 0, 60.5f}, 0, Block::None},
      {"inside, but the vehicle is in mode 1", {0, 0, 55}, 1, Block::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    player.SetPosition(c.at);
    EXPECT_EQ(manager().IsVehicleInProgress(lane, 0.5f, c.mode, 1.0f), c.expected);
  }
}

TEST_F(Occupancy, WindowsReachingTheLaneEndCheckTheStartOfEveryJoinedLane) {
  const int a = AddRoad();
  AddLane(a, {0, 0, 0}, {0, 0, 100});
  const int b = AddRoad();
  AddLane(b, {0, 0, 100}, {0, 0, 200});
  const int c = AddRoad();
  AddLane(c, {0, 0, 100}, {50, 0, 150});
  Join(a, 0, b, 0);
  Join(a, 0, c, 0);
  // Only one of the two joined lanes is occupied, and that alone has to block the lane end. The
  // vehicle stands at exactly 0, so it is found only if the search of a joined lane starts below
  // 0.
  AIVehicleLaneData& onC = Spawn(c, 0, 0.0f);
  AddPlayer({-3000, 0, 0});
  const TrafficLaneManager& m = manager();
  const TrafficLaneData& lane = Lane(a, 0);

  // 10 m are 0.1 of this lane, so from 0.95 the window runs to 1.05, past the end. From 0.5 it
  // stops at 0.6, and the joined lanes are not looked at.
  EXPECT_EQ(m.IsVehicleInProgress(lane, 0.95f, 0, 1.0f), Block::AI);
  EXPECT_EQ(m.IsVehicleInProgress(lane, 0.95f, 1, 1.0f), Block::AI);
  EXPECT_EQ(m.IsVehicleInProgress(lane, 0.95f, 2, 1.0f), Block::None);  // own lane only
  EXPECT_EQ(m.IsVehicleInProgress(lane, 0.5f, 0, 1.0f), Block::None);   // window short of the end
  // A joining vehicle tests only from the start exclusive: one standing at 0 does not count.
  const AIVehicleLaneData arriving(99, 1.0f, 0.0f, 0);
  EXPECT_TRUE(m.CanJoinLane(Lane(c, 0), arriving, 0.1f, true));
  onC.VehicleProgress = 0.05f;
  EXPECT_FALSE(m.CanJoinLane(Lane(c, 0), arriving, 0.1f, true));
  // Beyond the first DistanceBetweenVehicles metres of the joined lane nothing counts.
  const float length = Lane(c, 0).Bezier->GetLength(10, false);
  onC.VehicleProgress = 11.0f / length;
  EXPECT_EQ(m.IsVehicleInProgress(lane, 0.95f, 0, 1.0f), Block::None);
}

TEST_F(Occupancy, SideMovesTestTheNeighbourBehindTheVehicle) {
  const int road = AddRoad();
  AddLane(road, {0, 0, 0}, {0, 0, 1000});
  AddLane(road, {-3.5f, 0, 0}, {-3.5f, 0, 1000});
  // The neighbour starts 15 m behind this vehicle, which is too close, and is then set back to 25
  // m, which is far enough. The last argument is false for a side move, while the lane end tests
  // pass true.
  AIVehicleLaneData& mover = Spawn(road, 0, 0.5f);
  AIVehicleLaneData& neighbour = Spawn(road, 1, 0.485f);
  AddPlayer({-3000, 0, 0});
  mover.CalculationMode = 3;
  // The window starts 2 x CarDistance behind the vehicle and runs DistanceBetweenVehicles ahead.
  EXPECT_FALSE(manager().CanJoinLane(Lane(road, 1), mover, 0.01f, false));
  neighbour.VehicleProgress = 0.475f;
  EXPECT_TRUE(manager().CanJoinLane(Lane(road, 1), mover, 0.01f, false));
}

TEST_F(Occupancy, IntersectionLanesFollowTheirWaitRules) {
  const int crossing = AddRoad(0);
  const int x = AddLane(crossing, {0, 0, 0}, {0, 0, 20});    // waits for a clear intersection
  const int y = AddLane(crossing, {5, 0, 0}, {5, 0, 20});    // plain
  const int z = AddLane(crossing, {10, 0, 0}, {10, 0, 20});  // never waited for
  Lane(crossing, x).WaitForClearIntersection = true;
  Lane(crossing, z).DontWaitForThisLane = true;
  const int sibling = AddRoad(0);  // same intersection number, another road
  AddLane(sibling, {20, 0, 0}, {20, 0, 20});
  const int approach = AddRoad();
  AddLane(approach, {0, 0, -100}, {0, 0, 0});
  AIVehicleLaneData& arriving = Spawn(approach, 0, 1.0f);

  // Fills or empties a lane by rewriting its records, keeping the separate vehicle count in step
  // with the list. The occupant borrows the id of the arriving vehicle, so it refers to a car that
  // exists. The list is cleared first, so no reference into these lanes may be held across a call.
  const auto occupy = [&](int road, int lane, bool on) {
    TrafficLaneData& l = Lane(road, lane);
    l.ActiveAIVehicles.clear();
    if (on) l.ActiveAIVehicles.emplace_back(arriving.VehicleID, 0.5f, 0.0f, 3);
    l.TotalActiveAIVehicles = static_cast<int>(l.ActiveAIVehicles.size());
  };
  struct Case {
    const char* what;
    bool inX, inY, inZ, inSibling;
    bool joinX, joinY, joinZ;
  };
  // A busy lane x also holds back y, although y has no wait flag of its own. Lane z is exempt both
  // ways: it neither holds back x nor waits for anyone. Roads sharing the intersection number do
  // not count, only lanes of the same road.
  const std::vector<Case> cases{
      {"empty", false, false, false, false, true, true, true},
      {"plain lane busy", false, true, false, false, false, true, true},
      {"free lane busy", false, false, true, false, true, true, true},
      {"waiting lane busy", true, false, false, false, true, false, true},
      {"another road of the intersection busy", false, false, false, true, true, true, true},
  };
  const TrafficLaneManager& m = manager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    occupy(crossing, x, c.inX);
    occupy(crossing, y, c.inY);
    occupy(crossing, z, c.inZ);
    occupy(sibling, 0, c.inSibling);
    // The join window is 0.5, or 10 m of a 20 m lane. Occupants stand at exactly 0.5, on the
    // excluded bound, so no lane is refused because of its own occupant and only the wait rules
    // decide.
    EXPECT_EQ(m.CanJoinLane(Lane(crossing, x), arriving, 0.5f, true), c.joinX);
    EXPECT_EQ(m.CanJoinLane(Lane(crossing, y), arriving, 0.5f, true), c.joinY);
    EXPECT_EQ(m.CanJoinLane(Lane(crossing, z), arriving, 0.5f, true), c.joinZ);
  }
  // Removes the borrowed records, so the arriving vehicle is again listed on its approach lane
  // only.
  occupy(crossing, x, false);
  occupy(crossing, y, false);
  occupy(crossing, z, false);
  occupy(sibling, 0, false);
}

TEST_F(Occupancy, ClosedRoadsRefuseEntryButNotSpawning) {
  const int crossing = AddRoad(3);
  AddLane(crossing, {0, 0, 0}, {0, 0, 20});
  const int sibling = AddRoad(3);
  AddLane(sibling, {5, 0, 0}, {5, 0, 20});
  const int street = AddRoad();
  AddLane(street, {0, 0, 0}, {0, 0, 500});
  const int approach = AddRoad();
  AddLane(approach, {0, 0, -100}, {0, 0, 0});
  AIVehicleLaneData& arriving = Spawn(approach, 0, 1.0f);
  TrafficLaneManager& m = manager();

  m.CloseRoad(street);
  // The street is empty, so the refusal comes from the closure alone.
  EXPECT_FALSE(m.CanJoinLane(Lane(street, 0), arriving, 0.1f, true));
  m.SpawnRandomTrafficVehicle(street, 0);
  EXPECT_EQ(Lane(street, 0).TotalActiveAIVehicles, 1);

  // Closes each road that carries the number 3. The approach, added without an intersection
  // number, stays open.
  m.CloseIntersection(3);
  EXPECT_TRUE(map().RoadData[crossing].RoadClosed);
  EXPECT_TRUE(map().RoadData[sibling].RoadClosed);
  EXPECT_FALSE(map().RoadData[approach].RoadClosed);
  EXPECT_FALSE(m.CanJoinLane(Lane(crossing, 0), arriving, 0.1f, true));

  m.SetActiveMap(0);  // opens every road again
  for (const TrafficRoadData& road : map().RoadData) EXPECT_FALSE(road.RoadClosed);
  // The same question as before the reopening, with nothing else changed, now gets the opposite
  // answer.
  EXPECT_TRUE(m.CanJoinLane(Lane(crossing, 0), arriving, 0.1f, true));
}

}  // namespace
}  // namespace fw
