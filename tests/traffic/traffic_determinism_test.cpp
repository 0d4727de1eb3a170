// Determinism: the same seed gives the same sequence of vehicle positions over 10,000 frames of
// traffic on a small town with corners, a junction that offers two ways and a moving player.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "traffic/traffic_fixture.hpp"
#include "world/city_tour.hpp"

namespace fw {
namespace {

using test::TrafficTest;

// A square block of four one-way streets (200 m sides, two lanes each) joined at the corners by
// intersection roads, and a diagonal street that the north-east corner may send vehicles down.
class Town : public TrafficTest {
 public:
  explicit Town(std::uint64_t seed) : TrafficTest(seed) {}
  void TestBody() override {}
  int Vehicles() { return manager().TotalAIVehicles; }

  void Build() {
    const Vector3 corners[4] = {{0, 0, 0}, {200, 0, 0}, {200, 0, 200}, {0, 0, 200}};
    const auto offset = [](int lane) { return 2.0f + 3.5f * static_cast<float>(lane); };
    int streets[4];
    Vector3 rights[4];
    for (int s = 0; s < 4; ++s) {
      const Vector3 a = corners[s];
      const Vector3 b = corners[(s + 1) % 4];
      const Vector3 along = Normalized(b - a);
      rights[s] = Vector3(along.z, 0, -along.x);
      streets[s] = AddRoad();
      for (int lane = 0; lane < 2; ++lane) {
        const Vector3 side = rights[s] * offset(lane);
        AddLane(streets[s], a + along * 20.0f + side, b - along * 20.0f + side);
      }
    }
    int turns[4];
    for (int c = 0; c < 4; ++c) {
      const int from = streets[c];
      const int to = streets[(c + 1) % 4];
      turns[c] = AddRoad(c);
      for (int lane = 0; lane < 2; ++lane) {
        const Vector3 start = Lane(from, lane).Bezier->GetPosition(1.0f, true);
        const Vector3 end = Lane(to, lane).Bezier->GetPosition(0.0f, true);
        // Where the two lanes' centre lines meet.
        const Vector3 corner = corners[(c + 1) % 4] + (rights[c] + rights[(c + 1) % 4]) * offset(lane);
        AddLane(turns[c], start, end, {corner});
        Join(from, lane, turns[c], lane);
        Join(turns[c], lane, to, lane);
      }
      Lane(turns[c], 0).WaitForClearIntersection = true;
      Lane(turns[c], 1).DontWaitForThisLane = true;
    }
    // The diagonal: from the end of the east street's inner lane back to the start of the south one.
    const int diagonal = AddRoad();
    AddLane(diagonal, Lane(streets[1], 0).Bezier->GetPosition(1.0f, true),
            Lane(streets[0], 0).Bezier->GetPosition(0.0f, true), {{100, 0, 100}});
    Join(streets[1], 0, diagonal, 0);
    Join(diagonal, 0, streets[0], 0);

    TrafficLaneManager& m = manager();
    for (int i = 0; i < 200 && m.TotalAIVehicles < 14; ++i) m.SpawnRandomTrafficVehicle(-1, -1);
    GameObject& player = world().CreateObject("Player");
    auto& driver = player.AddComponent<CityTourDriver>();
    for (const Vector3& c : corners) driver.tour.points.push_back(c + Vector3(-30, 0, -30));
    for (std::size_t i = 0; i < 4; ++i) {
      driver.tour.distances.push_back(driver.tour.length);
      driver.tour.length += Distance(driver.tour.points[i], driver.tour.points[(i + 1) % 4]);
    }
    driver.speed = 9.0f;
    m.AddMonitoredTransform(player.transform());
  }

  // FNV-1a over every vehicle's position after every frame.
  std::uint64_t Run(int frames) {
    std::uint64_t h = 1469598103934665603ULL;
    const auto mix = [&h](float v) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &v, sizeof bits);
      for (int i = 0; i < 4; ++i) {
        h ^= (bits >> (8 * i)) & 0xffU;
        h *= 1099511628211ULL;
      }
    };
    for (int f = 0; f < frames; ++f) {
      Step();
      for (const VehicleTrafficData& car : manager().CarObjects) {
        const Vector3 p = car.VehicleObj->transform().position();
        mix(p.x);
        mix(p.y);
        mix(p.z);
      }
    }
    return h;
  }
};

TEST(TrafficDeterminism, TheSameSeedGivesTheSamePositionsOverTenThousandFrames) {
  constexpr int kFrames = 10000;
  std::uint64_t first = 0;
  int vehicles = 0;
  {
    Town town(7);
    town.Build();
    vehicles = town.Vehicles();
    first = town.Run(kFrames);
  }
  ASSERT_GE(vehicles, 10);
  {
    Town again(7);
    again.Build();
    EXPECT_EQ(again.Vehicles(), vehicles);
    EXPECT_EQ(again.Run(kFrames), first);
  }
  {
    Town other(8);
    other.Build();
    EXPECT_NE(other.Run(kFrames), first) << "another seed should place the traffic elsewhere";
  }
}

}  // namespace
}  // namespace fw
