// Navigation mesh on real Recast/Detour: an L-shaped road with an island, paths, samples and edges.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/log.hpp"
#include "platform/nav.hpp"
#include "support/test_world.hpp"

namespace fw::test {
namespace {

// A flat rectangle of road at height y, facing up.
MeshPtr Rect(float x0, float z0, float x1, float z1, float y = 0.0f, bool faceDown = false) {
  auto m = std::make_shared<Mesh>();
  m->name = "rect";
  m->vertices = {{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}};
  m->indices =
      faceDown ? std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2} : std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3};
  return m;
}

// Road A runs along x (0..100, z 0..10), road B along z (x 90..100, z 0..100); an island lies apart.
// With the car-sized agent (1 m) the mesh keeps 1 m from every edge.
class NavMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nav().Build({{Rect(0, 0, 100, 10)}, {Rect(90, 0, 100, 100)}, {Rect(150, 150, 170, 170)}}));
  }
  NavMesh& nav() { return tw.world().GetSystem<NavMesh>(); }
  TestWorld tw;
};

bool OnRoad(const Vector3& p) {
  const bool a = p.x >= 0.5f && p.x <= 99.5f && p.z >= 0.5f && p.z <= 9.5f;
  const bool b = p.x >= 90.5f && p.x <= 99.5f && p.z >= 0.5f && p.z <= 99.5f;
  return (a || b) && std::fabs(p.y) < 0.5f;
}

float Length(const std::vector<Vector3>& corners) {
  float sum = 0.0f;
  for (std::size_t i = 1; i < corners.size(); ++i) sum += Distance(corners[i - 1], corners[i]);
  return sum;
}

TEST_F(NavMeshTest, PathAroundTheBendIsCompleteAndTurnsAtTheInnerCorner) {
  NavMeshPath path;
  ASSERT_TRUE(nav().CalculatePath({5, 0, 5}, {95, 0, 95}, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
  ASSERT_GE(path.corners.size(), 3u);
  EXPECT_NEAR(Distance(path.corners.front(), {5, 0, 5}), 0.0f, 0.3f);
  EXPECT_NEAR(Distance(path.corners.back(), {95, 0, 95}), 0.0f, 0.3f);
  for (const Vector3& c : path.corners) EXPECT_TRUE(OnRoad(c)) << c.x << " " << c.z;
  // The eroded inner corner sits at (91, 9), cut by a short chamfer.
  bool turnsAtCorner = false;
  for (const Vector3& c : path.corners) turnsAtCorner |= std::hypot(c.x - 91.0f, c.z - 9.0f) < 1.2f;
  EXPECT_TRUE(turnsAtCorner);
  EXPECT_NEAR(Length(path.corners), 172.2f, 1.5f);
}

TEST_F(NavMeshTest, PathToTheIslandIsPartialAndEndsNearestToIt) {
  NavMeshPath path;
  ASSERT_TRUE(nav().CalculatePath({5, 0, 5}, {160, 0, 160}, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathPartial);
  ASSERT_FALSE(path.corners.empty());
  EXPECT_NEAR(path.corners.back().x, 99.0f, 0.5f);
  EXPECT_NEAR(path.corners.back().z, 99.0f, 0.5f);
}

TEST_F(NavMeshTest, PathFromOrToNowhereIsInvalid) {
  NavMeshPath path;
  path.corners = {{1, 2, 3}};
  EXPECT_FALSE(nav().CalculatePath({5, 0, 5}, {300, 0, 300}, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathInvalid);
  EXPECT_TRUE(path.corners.empty());
  EXPECT_FALSE(nav().CalculatePath({5, 40, 5}, {95, 0, 95}, path));  // far above the road
}

TEST_F(NavMeshTest, SamplePositionFindsTheNearestMeshPointWithinTheDistance) {
  struct Case {
    Vector3 from;
    float maxDistance;
    bool found;
    Vector3 expected;
  };
  const Case cases[] = {
      {{50, 3, 5}, 5.0f, true, {50, 0, 5}},          // straight below
      {{50, 0, -4}, 10.0f, true, {50, 0, 1}},        // beside the road: its eroded edge
      {{50, 0, -4}, 4.0f, false, {}},                // the edge is 5 m away
      {{130, 0, 130}, 100.0f, true, {151, 0, 151}},  // the island is nearer than the road's end
      {{300, 0, 300}, 100.0f, false, {}},
  };
  for (const Case& c : cases) {
    NavMeshHit hit;
    const bool found = nav().SamplePosition(c.from, hit, c.maxDistance);
    ASSERT_EQ(found, c.found) << c.from.x << " " << c.from.z;
    EXPECT_EQ(hit.hit, c.found);
    if (!c.found) {
      EXPECT_TRUE(std::isinf(hit.position.x));
      continue;
    }
    EXPECT_NEAR(hit.position.x, c.expected.x, 0.5f);
    EXPECT_NEAR(hit.position.y, c.expected.y, 0.3f);
    EXPECT_NEAR(hit.position.z, c.expected.z, 0.5f);
    EXPECT_NEAR(hit.distance, Distance(hit.position, c.from), 1e-4f);
    EXPECT_EQ(hit.mask, 1);
  }
  NavMeshHit hit;
  EXPECT_FALSE(nav().SamplePosition({50, 0, 5}, hit, 5.0f, 1 << 3));  // no polygon of area 3
}

TEST_F(NavMeshTest, FindClosestEdgeGivesTheNearestBoundary) {
  struct Case {
    Vector3 from;
    Vector3 edge;
    Vector3 normal;
  };
  const Case cases[] = {
      {{50, 0, 4}, {50, 0, 1}, {0, 0, 1}},
      {{96, 0, 50}, {99, 0, 50}, {-1, 0, 0}},
      {{96, 0, 97}, {96, 0, 99}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    NavMeshHit hit;
    ASSERT_TRUE(nav().FindClosestEdge(c.from, hit)) << c.from.x << " " << c.from.z;
    EXPECT_NEAR(hit.position.x, c.edge.x, 0.5f);
    EXPECT_NEAR(hit.position.z, c.edge.z, 0.5f);
    EXPECT_NEAR(hit.distance, Distance(c.from, c.edge), 0.5f);
    EXPECT_GT(Dot(hit.normal, c.normal), 0.95f);
  }
  NavMeshHit hit;
  EXPECT_FALSE(nav().FindClosestEdge({300, 0, 300}, hit));
}

TEST_F(NavMeshTest, FailedBuildIsReportedAndKeepsTheMeshItHad) {
  tw.ExpectError("Navigation mesh");
  const int polygons = nav().polygonCount();
  ASSERT_GT(polygons, 0);
  EXPECT_FALSE(nav().Build({{Rect(0, 0, 50, 50, 0.0f, true)}}));  // faces down: nothing to drive on
  EXPECT_TRUE(tw.log.Contains("no walkable surface"));
  auto broken = std::make_shared<Mesh>();
  broken->name = "broken";
  broken->vertices = {{0, 0, 0}};
  broken->indices = {0, 1, 2};
  EXPECT_FALSE(nav().Build({{broken}}));
  EXPECT_TRUE(tw.log.Contains("Navigation mesh source 'broken' has broken triangles"));
  EXPECT_FALSE(nav().Build({}));
  EXPECT_EQ(nav().polygonCount(), polygons);
  NavMeshPath path;
  EXPECT_TRUE(nav().CalculatePath({5, 0, 5}, {95, 0, 95}, path));
  nav().Clear();
  EXPECT_FALSE(nav().isBuilt());
  EXPECT_FALSE(nav().CalculatePath({5, 0, 5}, {95, 0, 95}, path));
}

TEST_F(NavMeshTest, LargeMapIsBuiltInTilesThatJoinUp) {
  // 600 m of straight road: several 77 m tiles; the path crosses every tile border.
  ASSERT_TRUE(nav().Build({{Rect(0, 0, 600, 8)}}));
  NavMeshPath path;
  ASSERT_TRUE(nav().CalculatePath({2, 0, 4}, {598, 0, 4}, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
  EXPECT_NEAR(Length(path.corners), 596.0f, 0.5f);
}

}  // namespace
}  // namespace fw::test
