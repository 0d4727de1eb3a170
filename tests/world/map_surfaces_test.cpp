// Map surfaces in the scene: the road layer carries the road surfaces that lanes lie on.
#include "world/map_surfaces.hpp"

#include <gtest/gtest.h>

#include "platform/physics.hpp"
#include "support/test_world.hpp"
#include "traffic/lane_bezier_handler.hpp"
#include "world/city_generator.hpp"
#include "world/map_network.hpp"

namespace fw {
namespace {

class MapSurfaces : public test::WorldTest {};

TEST_F(MapSurfaces, LanesOfTheCityRestOnTheRoadLayer) {
  const MapDocument city = GenerateCity(CityOptions{4, 3, 3});
  BuildMapSurfaces(world(), city);
  const int road = world().layers.NameToLayer("Road");
  ASSERT_GE(road, 8);
  const std::uint32_t mask = world().layers.GetMask({"Road"});
  const std::vector<MapTrafficData> networks = BuildTrafficNetworks(world(), city);
  int snapped = 0;
  for (const TrafficRoadData& r : networks[0].RoadData) {
    for (const TrafficLaneData& lane : r.Lanes) {
      LaneBezierHandler& bezier = *lane.Bezier;
      const Vector3 start = bezier.transform().position();
      const Vector3 end = bezier.EndPoint->position();
      bezier.SnapPointsToRoadSurface();
      EXPECT_LT(Distance(bezier.transform().position(), start), 0.06f) << r.RoadObj->name;
      EXPECT_LT(Distance(bezier.EndPoint->position(), end), 0.06f) << r.RoadObj->name;
      snapped += 2 + static_cast<int>(bezier.BezierPoints.size());
    }
  }
  // Start and end points always find their road; a turn's control point, where its two headings
  // meet, may lie beyond the road's edge.
  const int misses = tw.log.Count("Could not find any valid surfaces below Bezier ");
  EXPECT_EQ(tw.log.Count("Could not find any valid surfaces"), misses);
  EXPECT_EQ(tw.log.Count(" snapped to road surface!") + misses, snapped);
  EXPECT_LT(misses, snapped / 10);

  // The land around the roads is solid, but not road: the road ray passes through it.
  const MapBox& building = city.buildings.front();
  const Vector3 above = building.position + Vector3(0, 100, 0);
  EXPECT_FALSE(Physics::Raycast(world(), above, kDown, 1000.0f, mask));
  EXPECT_TRUE(Physics::Raycast(world(), above, kDown, 1000.0f));
}

TEST_F(MapSurfaces, UnknownLayerNamesGetFreeLayers) {
  tw.ExpectError("No free layer left");
  world().layers.Define(8, "Player");
  EXPECT_EQ(MapLayer(world(), "Road"), 9);
  EXPECT_EQ(MapLayer(world(), "Road"), 9);
  EXPECT_EQ(MapLayer(world(), "Default"), 0);
  for (int i = 10; i < 32; ++i) world().layers.Define(i, "Taken " + std::to_string(i));
  EXPECT_EQ(MapLayer(world(), "Water plants"), 0);
  EXPECT_TRUE(tw.log.Contains("No free layer left for \"Water plants\""));
}

}  // namespace
}  // namespace fw
