// The city's dressing: lane markings worked out from the lanes, and every part of a map drawn.
#include "app/city_dressing.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/game_object.hpp"
#include "platform/mesh_renderer.hpp"
#include "support/test_world.hpp"
#include "world/map_default.hpp"

namespace fw {
namespace {

// A straight lane from (x, 0, z0) to (x, 0, z1).
MapLane Lane(int road, float x, float z0, float z1) {
  MapLane lane;
  lane.roadId = road;
  MapCurve c;
  c.start = {x, 0.0f, z0};
  c.end = {x, 0.0f, z1};
  c.length = std::fabs(z1 - z0);
  lane.curve = c;
  return lane;
}

// Triangles drawn with each material, by material name.
std::map<std::string, std::size_t> TrianglesByMaterial(GameObject& root) {
  std::map<std::string, std::size_t> out;
  for (MeshRenderer* r : root.GetComponentsInChildren<MeshRenderer>(true)) {
    out[r->material()->name] += r->mesh->triangleCount();
  }
  return out;
}

// Painted lines of one material: metres of line at each x position (the middle of each triangle's
// span across, rounded to 5 cm), from the area of its triangles and the width of a line.
std::map<int, float> StripesAt(GameObject& root, const std::string& material) {
  std::map<int, float> metres;
  for (MeshRenderer* r : root.GetComponentsInChildren<MeshRenderer>(true)) {
    if (r->material()->name != material) continue;
    const Mesh& m = *r->mesh;
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
      const Vector3& a = m.vertices[m.indices[i]];
      const Vector3& b = m.vertices[m.indices[i + 1]];
      const Vector3& c = m.vertices[m.indices[i + 2]];
      const float area = 0.5f * glm::length(Cross(b - a, c - a));
      const float middle = 0.5f * (std::min({a.x, b.x, c.x}) + std::max({a.x, b.x, c.x}));
      metres[static_cast<int>(std::lround(middle * 20.0f))] += area / 0.15f;
    }
  }
  return metres;
}

TEST(CityDressing, LaneMarkingsFollowTheLanesBesideEachOther) {
  test::TestWorld tw;
  MapDocument map;
  MapNetwork net;
  // A two-way street (one lane each way, in two roads) and, 50 m east, a one-way street of two lanes.
  MapRoad north{"north", "street", -1, false, false, 1, {Lane(0, 1.75f, 0.0f, 60.0f)}};
  MapRoad south{"south", "street", -1, false, false, 1, {Lane(1, -1.75f, 60.0f, 0.0f)}};
  MapRoad oneWay{
      "one way", "street", -1, false, false, 2, {Lane(2, 48.25f, 0.0f, 60.0f), Lane(2, 51.75f, 0.0f, 60.0f)}};
  net.roads = {north, south, oneWay};
  net.roadCount = 3;
  map.networks = {net};
  GameObject& root = DressCity(tw.world(), map);

  // Between the two directions: a double yellow line at the middle (x = 0 +- 0.12).
  const auto yellow = StripesAt(root, "Centre line");
  ASSERT_EQ(yellow.size(), 2U);
  EXPECT_EQ(yellow.begin()->first, -2);  // -0.10 .. -0.12 m, rounded to 5 cm
  EXPECT_EQ(yellow.rbegin()->first, 2);
  // White: the outer edges of both streets and the dashed line between the one-way lanes (x = 50).
  const auto white = StripesAt(root, "Lane marking");
  std::vector<int> at;
  for (const auto& [x, metres] : white) at.push_back(x);
  EXPECT_TRUE(std::find(at.begin(), at.end(), 1000) != at.end()) << "dashes between same-way lanes";
  // Kerbs a quarter metre inside each street's edge (3.5 m from the middle).
  EXPECT_TRUE(std::find(at.begin(), at.end(), 65) != at.end()) << "the east kerb of the two-way street";
  EXPECT_TRUE(std::find(at.begin(), at.end(), -65) != at.end()) << "its west kerb";
  EXPECT_TRUE(std::find(at.begin(), at.end(), 935) != at.end()) << "the one-way street's west kerb";
  EXPECT_EQ(std::count_if(at.begin(), at.end(), [](int x) { return x > -10 && x < 10; }), 0)
      << "no white line where the two directions meet";
  // The kerb runs the whole 60 m; the dashes paint a third of it.
  EXPECT_NEAR(white.at(65), 60.0f, 1.0f);
  EXPECT_NEAR(white.at(1000), 18.0f, 4.0f);
}

TEST(CityDressing, TheDefaultCityIsDrawnInFewMeshes) {
  test::TestWorld tw;
  const MapLoadResult loaded = LoadDefaultMap();
  ASSERT_TRUE(loaded.ok());
  CityDressingStats stats;
  GameObject& root = DressCity(tw.world(), *loaded.map, &stats);
  const auto tris = TrianglesByMaterial(root);
  for (const char* look :
       {"Asphalt", "Grass", "Roof", "Lane marking", "Centre line", "Water", "Boost pad", "Leaves"})
    EXPECT_GT(tris.count(look), 0U) << look;
  // Merged by patch and material: a few hundred meshes for the whole town, not one per part.
  EXPECT_LT(stats.meshes, 400);
  EXPECT_GT(stats.markingSegments, 500);
}

}  // namespace
}  // namespace fw
