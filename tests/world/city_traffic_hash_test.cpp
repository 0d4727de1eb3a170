// The default city's traffic after 10,000 frames, hashed and compared with a value kept here, so that
// a change of results between builds, compilers or a rework of the traffic step is seen at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "map_fixtures.hpp"
#include "platform/game_object.hpp"
#include "support/test_world.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "world/city_tour.hpp"
#include "world/traffic_scene.hpp"

namespace fw {
namespace {

// Update on purpose only, with the reason in the commit message, when the traffic's behaviour or the
// default city changes. Every build (g++ and clang, sanitized or not) must give this same value.
constexpr std::uint64_t kStoredCityTrafficHash = 0x4b6f9a41ac85999fULL;

// FNV-1a over the bytes of what is fed in.
class Hash {
 public:
  template <typename T>
  void Mix(T v) {
    unsigned char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    for (const unsigned char b : bytes) {
      value ^= b;
      value *= 1099511628211ULL;
    }
  }
  std::uint64_t value = 1469598103934665603ULL;
};

// Where a lane record puts a vehicle; a vehicle off its lane has none.
struct LaneRecord {
  int road = -1;
  int lane = -1;
  float progress = 0.0f;
  float speed = 0.0f;
  int mode = -1;
};

// Every vehicle in CarObjects order: position, speed and its lane record (found by scanning the
// lanes, so the order in which lanes keep their records does not matter).
void MixTraffic(const TrafficLaneManager& m, Hash& h) {
  std::vector<LaneRecord> records(m.CarObjects.size());
  const MapTrafficData& map = m.TrafficData[static_cast<std::size_t>(m.CachedActiveMap)];
  for (std::size_t r = 0; r < map.RoadData.size(); ++r) {
    const TrafficRoadData& road = map.RoadData[r];
    for (std::size_t l = 0; l < road.Lanes.size(); ++l) {
      for (const AIVehicleLaneData& v : road.Lanes[l].ActiveAIVehicles) {
        records.at(static_cast<std::size_t>(v.VehicleID)) = {
            static_cast<int>(r), static_cast<int>(l), v.VehicleProgress, v.VehicleSpeed, v.CalculationMode};
      }
    }
  }
  for (std::size_t i = 0; i < m.CarObjects.size(); ++i) {
    const VehicleTrafficData& car = m.CarObjects[i];
    const Vector3 p = car.VehicleObj->transform().position();
    h.Mix(p.x);
    h.Mix(p.y);
    h.Mix(p.z);
    h.Mix(car.Speed);
    h.Mix(car.IsOnRoad);
    const LaneRecord& rec = records[i];
    h.Mix(rec.road);
    h.Mix(rec.lane);
    h.Mix(rec.progress);
    h.Mix(rec.speed);
    h.Mix(rec.mode);
  }
}

TEST(CityTrafficHash, TenThousandFramesOfTheDefaultCityGiveTheStoredHash) {
  test::TestWorld tw(7);
  World& world = tw.world();
  const MapDocument& city = test::DefaultCity();
  TrafficLaneManager& m = BuildTrafficScene(world, city);
  m.SetActiveMap(0);
  GameObject& player = world.CreateObject("Player");
  player.tag = "Player";
  auto& driver = player.AddComponent<CityTourDriver>();
  driver.tour = LongestLaneLoop(city.networks.front());
  ASSERT_FALSE(driver.tour.points.empty());
  player.transform().SetPosition(driver.tour.At(0.0f));
  m.AddMonitoredTransform(player.transform());
  for (int i = 0; i < 2000 && m.TotalAIVehicles < 50; ++i) m.SpawnRandomTrafficVehicle(-1, -1);
  ASSERT_EQ(m.TotalAIVehicles, 50);

  Hash h;
  int onLane = 0;
  for (int frame = 1; frame <= 10000; ++frame) {
    tw.Step();
    // Every tenth frame: each frame would cost more than the traffic itself in a sanitized build.
    if (frame % 10 == 0) MixTraffic(m, h);
  }
  for (const VehicleTrafficData& car : m.CarObjects) onLane += car.IsOnRoad ? 1 : 0;
  EXPECT_GT(onLane, 40) << "the traffic should still ride its lanes";
  EXPECT_EQ(h.value, kStoredCityTrafficHash) << "got 0x" << std::hex << h.value;
}

}  // namespace
}  // namespace fw
