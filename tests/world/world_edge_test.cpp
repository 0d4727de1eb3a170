// The walls round a map's land: they close it in on every side, and a map without land gets none.
#include "world/world_edge.hpp"

#include <gtest/gtest.h>

#include "platform/physics.hpp"
#include "support/test_world.hpp"
#include "world/map_fixtures.hpp"
#include "world/traffic_scene.hpp"

namespace fw {
namespace {

TEST(WorldEdge, WallsCloseTheLandInOnEverySide) {
  test::TestWorld tw;
  World& w = tw.world();
  DefineTrafficLayers(w);
  const MapDocument& city = test::DefaultCity();
  GameObject& edge = BuildWorldEdge(w, city);
  ASSERT_EQ(edge.transform().childCount(), 4);
  w.StepFrames(1, 1.0f / 60.0f);

  Vector3 lo(1e9f);
  Vector3 hi(-1e9f);
  for (const MapSurface& s : city.surfaces) {
    for (const Vector3& v : s.vertices) {
      lo = glm::min(lo, v);
      hi = glm::max(hi, v);
    }
  }
  const Vector3 centre = (lo + hi) * 0.5f + Vector3(0, 1, 0);
  for (const Vector3& dir : {kRight, kLeft, kForward, kBack}) {
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(w, centre, dir, hit, 5000.0f, w.layers.GetMask({"Obstacle"})));
    const float reach = Dot(hit.point - centre, dir);
    const float edgeAt = Dot((dir.x + dir.z > 0 ? hi : lo) - centre, dir);
    EXPECT_NEAR(reach, edgeAt, 0.05f);  // within the collision margin
  }
}

TEST(WorldEdge, AMapWithoutSurfacesGetsNoWalls) {
  test::TestWorld tw;
  MapDocument bare = test::TinyMap();
  bare.surfaces.clear();
  EXPECT_EQ(BuildWorldEdge(tw.world(), bare).transform().childCount(), 0);
}

}  // namespace
}  // namespace fw
