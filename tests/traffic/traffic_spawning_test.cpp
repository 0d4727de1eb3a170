// Traffic set-up, spawning and clearing: the manager's slot, sparks, monitored transforms, the
// refusals of a spawn, what a spawned vehicle looks like, and the clear spread over frames.
#include <gtest/gtest.h>

#include <vector>

#include "platform/audio_source.hpp"
#include "platform/particle_system.hpp"
#include "platform/physics.hpp"
#include "traffic/ai_car_handler.hpp"
#include "traffic/traffic_fixture.hpp"

namespace fw {
namespace {

using test::TrafficTest;

// Counts handlers in the world, not the manager's own tally, so an object left behind by a refused
// spawn or an unfinished clear shows up even when the tally is right.
int LiveVehicles(World& w) { return static_cast<int>(w.FindObjectsOfType<AICarHandler>().size()); }

class Spawning : public TrafficTest {};

TEST_F(Spawning, ManagerSlotIsTheFirstManagerUntilItIsDestroyed) {
  TrafficLaneManager* first = &manager();
  EXPECT_EQ(TrafficLaneManager::Instance, first);
  TrafficLaneManager& second = CreateTrafficManager(world());
  EXPECT_EQ(TrafficLaneManager::Instance, first);
  world().DestroyImmediate(first->gameObject());
  // The slot is not handed on: the second manager is still alive here, yet the slot reads null.
  EXPECT_EQ(TrafficLaneManager::Instance, nullptr);
  world().DestroyImmediate(second.gameObject());
}

TEST_F(Spawning, CreationFillsFiveSilentSparksFiredRoundRobin) {
  TrafficLaneManager& m = manager();
  ASSERT_EQ(m.SparkPool.size(), 5U);
  for (const SparkData& s : m.SparkPool) {
    ASSERT_TRUE(s.Particle);
    EXPECT_FALSE(s.Particle->isPlaying());
  }
  // SparkID is read before each firing, so it names the spark about to be used. The sixth entry is
  // the wrap: after index 4 comes 0 again.
  const std::vector<int> expected{0, 1, 2, 3, 4, 0};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(m.SparkID, expected[i]);
    // A different x for each firing shows which spark moved. On the sixth pass spark 0 goes from x
    // = 0 to x = 5.
    const Vector3 at(static_cast<float>(i), 1.0f, 0.0f);
    m.ActivateSparkAt(at);
    const SparkData& fired = m.SparkPool[static_cast<std::size_t>(expected[i])];
    EXPECT_EQ(fired.Obj->transform().position(), at);
    EXPECT_TRUE(fired.Particle->isPlaying());
  }
}

TEST_F(Spawning, RemovingATransformRegisteredTwiceRemovesBoth) {
  Transform& a = world().CreateObject("A").transform();
  Transform& b = world().CreateObject("B").transform();
  TrafficLaneManager& m = manager();
  m.AddMonitoredTransform(a);
  m.AddMonitoredTransform(a);
  m.AddMonitoredTransform(b);
  m.RemoveMonitoredTransform(a);
  // Three registrations go down to one. The count is held apart from the list, so both are
  // checked; a removal that updated only one of them would leave them disagreeing.
  EXPECT_EQ(m.CachedTrafficMonitoredTransformCount, 1);
  ASSERT_EQ(m.TrafficMonitoredTransforms.size(), 1U);
  EXPECT_EQ(m.TrafficMonitoredTransforms[0].Get(), &b);
  m.ClearMonitoredTransforms();
  EXPECT_EQ(m.CachedTrafficMonitoredTransformCount, 0);
}

TEST_F(Spawning, ASpawnedVehicleStandsAtTheLaneStartWithItsModeChosenThere) {
  const int road = AddRoad();
  AddLane(road, {0, 0, 0}, {0, 0, 300});
  TrafficLaneManager& m = manager();
  m.SpawnRandomTrafficVehicle(road, 0);
  ASSERT_EQ(m.TotalAIVehicles, 1);
  const AIVehicleLaneData& rec = Rec(road, 0);
  EXPECT_EQ(rec.VehicleID, 0);
  EXPECT_EQ(rec.VehicleSpeed, 1.0f);
  EXPECT_EQ(rec.CalculationMode, 3);  // nothing monitored: every evaluation is far
  EXPECT_EQ(rec.TimeUntilNextDistanceCheck, 0.0f);
  EXPECT_EQ(m.CalcMode3Count, 1);
  EXPECT_EQ(Lane(road, 0).TotalActiveAIVehicles, 1);

  const VehicleTrafficData& car = Car(0);
  ASSERT_TRUE(car.VehicleObj);
  ASSERT_TRUE(car.VehicleRigidbody);
  EXPECT_EQ(car.Wheels.size(), 4U);
  EXPECT_TRUE(car.HornAudio);
  // The handler must lead back to the very record in the manager's list, not to a copy of it.
  EXPECT_EQ(car.CarHandler->SelfVehicleData, &car);
  // Template masses are six times a car's; the default average player mass takes a sixth.
  const auto& templateBody = *m.CarTemplates[0].VehicleObj->GetComponent<Rigidbody>();
  // A massless template would make the comparison below hold for a massless car, as 0 / 6 is 0.
  EXPECT_GT(templateBody.mass(), 0.0f);
  const float mass = car.VehicleRigidbody->mass();
  bool matchesATemplate = false;
  for (const VehicleTrafficData& t : m.CarTemplates) {
    // The spawn may pick any of the templates, so a match with one of them is enough.
    matchesATemplate |= std::abs(t.VehicleObj->GetComponent<Rigidbody>()->mass() / 6.0f - mass) < 1e-3f;
  }
  EXPECT_TRUE(matchesATemplate) << mass;
  EXPECT_FALSE(car.VehicleRigidbody->detectCollisions());
  // Mode 3 parks the body underground.
  EXPECT_TRUE(ApproxEqual(car.VehicleRigidbody->position(), m.DespawnCarPosition));
}

// The controller's record and the active map are found again through their indices, so lists that
// move in memory (grown, rebuilt) leave nothing pointing at freed storage.
TEST_F(Spawning, RecordsAndTheActiveMapFollowTheirListsWhenTheyMove) {
  const int road = AddRoad();
  AddLane(road, {0, 0, 0}, {0, 0, 300});
  TrafficLaneManager& m = manager();
  m.TrafficActionWhenHit = TrafficLaneManager::ActionWhenHit::StopBecomePhysical;
  m.SpawnRandomTrafficVehicle(road, 0);
  ASSERT_EQ(m.TotalAIVehicles, 1);
  AICarHandler& handler = *Car(0).CarHandler;

  std::vector<VehicleTrafficData> old = m.CarObjects;
  // The swap trades buffers, so the manager now holds the copies while `old` keeps the original
  // records alive. A stale pointer would therefore reach old[0], where the test can see it, and
  // not freed memory.
  m.CarObjects.swap(old);  // every record now lives at a new address
  ASSERT_NE(&old[0], &m.CarObjects[0]);
  EXPECT_EQ(handler.SelfVehicleData, &m.CarObjects[0]);
  // The handler writes through its record. The change must land in the current list and leave
  // old[0] still on the road.
  handler.DetachVehicleFromRails();
  EXPECT_FALSE(m.CarObjects[0].IsOnRoad);
  EXPECT_TRUE(old[0].IsOnRoad);

  // Pushing an element of the vector onto itself is allowed by the standard library even when the
  // push reallocates.
  for (int i = 0; i < 8; ++i) m.TrafficData.push_back(m.TrafficData[0]);  // grows past its capacity
  EXPECT_EQ(m.ActiveMapTrafficData(), &m.TrafficData[0]);
  EXPECT_EQ(&m.GetLane({road, 0}), &m.TrafficData[0].RoadData[static_cast<std::size_t>(road)].Lanes[0]);

  // Puts the original buffer back, then keeps a copy of it so that the list can be emptied and
  // restored afterwards.
  m.CarObjects.swap(old);
  old.clear();
  std::vector<VehicleTrafficData> kept = m.CarObjects;
  m.CarObjects.clear();
  // With the list empty the handler's index is out of range, and the lookup has to give null
  // instead of an address past the end.
  EXPECT_EQ(handler.SelfVehicleData, nullptr) << "a record the list no longer holds reads as absent";
  m.CarObjects = kept;
}

TEST_F(Spawning, RefusalsChangeNothing) {
  // Road 0: intersection. Road 1: a 15 m lane with a vehicle in the middle, so every window holds
  // it. Road 2: a long lane starting at the origin. Road 3: a 10 m lane (any window passes its end)
  // joined to road 4, whose start is occupied.
  const int crossing = AddRoad(0);
  AddLane(crossing, {500, 0, 0}, {500, 0, 20});
  const int shortRoad = AddRoad();
  AddLane(shortRoad, {600, 0, 0}, {600, 0, 15});
  const int longRoad = AddRoad();
  AddLane(longRoad, {0, 0, 0}, {0, 0, 300});
  const int feeder = AddRoad();
  AddLane(feeder, {700, 0, 0}, {700, 0, 10});
  const int next = AddRoad();
  AddLane(next, {700, 0, 10}, {700, 0, 200});
  Join(feeder, 0, next, 0);
  // Halfway along 15 m puts the blocking vehicle at 7.5 m.
  Spawn(shortRoad, 0, 0.5f);
  Spawn(next, 0, 0.0f);

  TrafficLaneManager& m = manager();
  struct Case {
    const char* what;
    int road;
    Vector3 player;  // monitored transform, far from everything unless the case needs it near
  };
  const std::vector<Case> cases{
      {"intersection road", crossing, {-2000, 0, -2000}},
      {"occupied window", shortRoad, {-2000, 0, -2000}},
      {"start 99 m from the player", longRoad, {0, 0, -99}},
      {"joined lane occupied at its start", feeder, {-2000, 0, -2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no monitored transforms, so the player added next is the only one and
    // an earlier case cannot cause the refusal.
    m.ClearMonitoredTransforms();
    AddPlayer(c.player);
    const int vehicles = m.TotalAIVehicles;
    const std::size_t cars = m.CarObjects.size();
    const int live = LiveVehicles(world());
    const int counts[4] = {m.CalcMode0Count, m.CalcMode1Count, m.CalcMode2Count, m.CalcMode3Count};
    // The spawn makes random choices, so a single refusal could be luck; twenty tries give a
    // missing rule a chance to show.
    for (int i = 0; i < 20; ++i) m.SpawnRandomTrafficVehicle(c.road, 0);
    EXPECT_EQ(m.TotalAIVehicles, vehicles);
    EXPECT_EQ(m.CarObjects.size(), cars);
    EXPECT_EQ(LiveVehicles(world()), live);
    // The short road already carries the vehicle placed on it above, hence 1; the other roads
    // under test start empty.
    EXPECT_EQ(Lane(c.road, 0).TotalActiveAIVehicles, c.road == shortRoad ? 1 : 0);
    EXPECT_EQ(m.CalcMode3Count, counts[3]);
    // Modes 0 to 2 are compared as a sum, so only a change in their total counts as a failure, not
    // a shift among them.
    EXPECT_EQ(m.CalcMode0Count + m.CalcMode1Count + m.CalcMode2Count, counts[0] + counts[1] + counts[2]);
  }

  // The same spawns that a monitored transform prevents go through without one (no 100 m rule, no
  // joined-lane check), and 101 m is far enough.
  m.ClearMonitoredTransforms();
  // The lane starts at z = 0, so this player is 101 m from it, against 99 m in the refused case.
  AddPlayer({0, 0, -101});
  m.SpawnRandomTrafficVehicle(longRoad, 0);
  EXPECT_EQ(Lane(longRoad, 0).TotalActiveAIVehicles, 1);
  m.ClearMonitoredTransforms();
  // The joined lane is still occupied at its start; only the absence of a monitored transform lets
  // this spawn through.
  m.SpawnRandomTrafficVehicle(feeder, 0);
  EXPECT_EQ(Lane(feeder, 0).TotalActiveAIVehicles, 1);
}

TEST_F(Spawning, BrokenTemplatesAreRefusedWithoutLeavingARecordAndSaidOncePerFill) {
  tw.ExpectError("Cannot spawn traffic");
  const int road = AddRoad();
  AddLane(road, {0, 0, 0}, {0, 0, 300});
  TrafficLaneManager& m = manager();
  // A fill tries up to 2,000 spawns; each fault is one line per fill, said again for the next.
  const auto fill = [&] {
    for (int i = 0; i < 2000; ++i) m.SpawnRandomTrafficVehicle(road, 0);
  };
  // This template has no components at all, so the spawn must give up before it adds a record or
  // raises any count.
  GameObject& bare = world().CreateTemplate("Bare", [](GameObject&) {});
  m.CarTemplates.assign(1, VehicleTrafficData{});
  m.CarTemplates[0].VehicleObj = &bare;
  fill();
  EXPECT_EQ(m.TotalAIVehicles, 0);
  EXPECT_EQ(Lane(road, 0).TotalActiveAIVehicles, 0);
  EXPECT_TRUE(m.CarObjects.empty());
  EXPECT_EQ(tw.log.Count("lacks its VehicleRefData"), 1);

  m.CarTemplates.clear();
  fill();
  EXPECT_EQ(m.TotalAIVehicles, 0);
  // The missing templates are a second kind of fault and get their own line, although the first
  // kind has already been reported.
  EXPECT_EQ(tw.log.Count("no vehicle templates"), 1);
  // Setting the active map begins a new fill, so the same fault is reported once more. The log
  // count accumulates, hence 2.
  m.SetActiveMap(0);
  fill();
  EXPECT_EQ(tw.log.Count("no vehicle templates"), 2);
}

TEST_F(Spawning, ClearingFiftyVehiclesTakesFourFramesAtMostTwentyAFrame) {
  for (int r = 0; r < 5; ++r) {
    const int road = AddRoad();
    AddLane(road, {r * 20.0f, 0, 0}, {r * 20.0f, 0, 1000});
  }
  TrafficLaneManager& m = manager();
  // A try can be refused when its window is occupied, so more than fifty may be needed; the cap of
  // 1000 keeps the loop from running forever. Road and lane are left to the manager by passing -1.
  for (int i = 0; i < 1000 && m.TotalAIVehicles < 50; ++i) m.SpawnRandomTrafficVehicle(-1, -1);
  ASSERT_EQ(m.TotalAIVehicles, 50);
  AddPlayer({-3000, 0, 0});
  Step();
  std::vector<Ref<GameObject>> objects;
  // The handles are copied out because the manager empties its list at the end of the clear. Each
  // one tests false once its object is destroyed.
  for (const VehicleTrafficData& car : m.CarObjects) objects.push_back(car.VehicleObj);

  const auto alive = [&] {
    std::vector<int> ids;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]) ids.push_back(static_cast<int>(i));
    }
    return ids;
  };
  const auto range = [](int from, int to) {
    std::vector<int> ids;
    for (int i = from; i < to; ++i) ids.push_back(i);
    return ids;
  };

  CallInFrame([&] { m.DespawnAllTraffic(); });
  Step();
  // The tally drops to zero at once, while most objects still exist. The four frames remove 1, 20,
  // 20 and 9 objects, which makes 50.
  EXPECT_EQ(m.TotalAIVehicles, 0);
  EXPECT_EQ(alive(), range(1, 50));
  Step();
  EXPECT_EQ(alive(), range(21, 50));
  Step();
  EXPECT_EQ(alive(), range(41, 50));
  // The records stay in the list until the last batch of objects has gone, so an empty list marks
  // the end of the clear.
  EXPECT_FALSE(m.CarObjects.empty());
  Step();
  EXPECT_TRUE(alive().empty());
  EXPECT_TRUE(m.CarObjects.empty());
  for (const TrafficRoadData& road : map().RoadData) {
    EXPECT_EQ(road.Lanes[0].TotalActiveAIVehicles, 0);
    EXPECT_TRUE(road.Lanes[0].ActiveAIVehicles.empty());
  }
  EXPECT_EQ(m.CalcMode0Count + m.CalcMode1Count + m.CalcMode2Count + m.CalcMode3Count, 0);
  // Clearing removes vehicles only: the monitored transform and the active map are kept.
  EXPECT_EQ(m.CachedTrafficMonitoredTransformCount, 1);
  EXPECT_EQ(m.CachedActiveMap, 0);

  // Spawning works again once the clear has finished.
  m.ClearMonitoredTransforms();
  m.SpawnRandomTrafficVehicle(0, 0);
  EXPECT_EQ(m.TotalAIVehicles, 1);
  // Numbering starts from 0 again because the list was emptied.
  EXPECT_EQ(Rec(0, 0).VehicleID, 0);
}

TEST_F(Spawning, NothingIsSpawnedWhileTheTrafficIsBeingCleared) {
  const int road = AddRoad();
  AddLane(road, {0, 0, 0}, {0, 0, 1000});
  TrafficLaneManager& m = manager();
  // Progress i / 30 on a 1000 m lane spaces the vehicles about 33 m apart, the last at about 967
  // m.
  for (int i = 0; i < 30; ++i) Spawn(road, 0, static_cast<float>(i) / 30.0f);
  m.DespawnAllTraffic();
  EXPECT_TRUE(m.IsClearingTraffic());
  m.SpawnRandomTrafficVehicle(road, 0);
  // Zero here means both that the tally was reset by the clear and that the spawn just tried was
  // refused.
  EXPECT_EQ(m.TotalAIVehicles, 0);
  // At twenty a frame, thirty vehicles are gone within three steps.
  Step(3);
  EXPECT_FALSE(m.IsClearingTraffic());
  EXPECT_EQ(LiveVehicles(world()), 0);
  m.SpawnRandomTrafficVehicle(road, 0);
  EXPECT_EQ(m.TotalAIVehicles, 1);
}

TEST_F(Spawning, DespawnWithoutVehiclesOrMapDoesNothing) {
  TrafficLaneManager& m = manager();
  m.DespawnAllTraffic();
  EXPECT_FALSE(m.IsClearingTraffic());
  // No routine may be started when there is nothing to clear.
  EXPECT_EQ(world().routineCount(), 0U);
}

}  // namespace
}  // namespace fw
