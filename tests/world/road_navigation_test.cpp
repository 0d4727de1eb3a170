// The default city's navigation mesh: built from its road surfaces only, it covers every lane,
// connects the town, and leaves buildings and the land between the roads out.
#include "world/road_navigation.hpp"

#include <gtest/gtest.h>

#include "support/test_world.hpp"
#include "world/map_fixtures.hpp"

namespace fw {
namespace {

TEST(RoadNavigation, TheDefaultCityMeshCoversEveryLaneAndConnectsTheTown) {
  test::TestWorld tw;
  const MapDocument& city = test::DefaultCity();
  ASSERT_TRUE(BuildRoadNavigation(tw.world(), city));
  const NavMesh& nav = tw.world().GetSystem<NavMesh>();
  EXPECT_GT(nav.polygonCount(), 100);

  const MapNetwork& network = city.networks.front();
  Vector3 first{0.0f};
  int lanes = 0;
  for (const MapRoad& road : network.roads) {
    for (const MapLane& lane : road.lanes) {
      if (!lane.curve) continue;
      NavMeshHit hit;
      const Vector3 middle = (lane.curve->start + lane.curve->end) * 0.5f;
      for (const Vector3& p : {lane.curve->start, lane.curve->end}) {
        EXPECT_TRUE(nav.SamplePosition(p, hit, 1.0f)) << road.name << " at " << p.x << ", " << p.z;
      }
      if (lanes++ == 0) first = middle;
      // Every lane can be reached from the first one.
      NavMeshPath path;
      nav.CalculatePath(first, lane.curve->end, path);
      EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete) << road.name;
    }
  }
  EXPECT_GT(lanes, 50);

  for (const MapBox& building : city.buildings) {
    NavMeshHit hit;
    EXPECT_FALSE(nav.SamplePosition(building.position, hit, 1.0f))
        << building.position.x << ", " << building.position.z;
  }
}

TEST(RoadNavigation, AMapWithoutRoadSurfacesKeepsTheMeshItHadAndSaysWhy) {
  test::TestWorld tw;
  tw.ExpectError("has no road surface");
  ASSERT_TRUE(BuildRoadNavigation(tw.world(), test::TinyMap()));
  const int polygons = tw.world().GetSystem<NavMesh>().polygonCount();
  MapDocument bare = test::TinyMap();
  std::erase_if(bare.surfaces, [](const MapSurface& s) { return s.layer == "Road"; });
  EXPECT_FALSE(BuildRoadNavigation(tw.world(), bare));
  EXPECT_EQ(tw.world().GetSystem<NavMesh>().polygonCount(), polygons);
  EXPECT_TRUE(tw.log.Contains("has no road surface"));
}

}  // namespace
}  // namespace fw
