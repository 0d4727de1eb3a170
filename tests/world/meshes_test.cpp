// Box and wheel meshes: sizes, counts and every triangle facing outwards.
#include "world/meshes.hpp"

#include <gtest/gtest.h>

namespace fw {
namespace {

// Number of triangles whose front (Cross(b - a, c - a)) faces away from the mesh's centre.
int InwardTriangles(const Mesh& m) {
  int inward = 0;
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const Vector3 a = m.vertices[m.indices[t]];
    const Vector3 b = m.vertices[m.indices[t + 1]];
    const Vector3 c = m.vertices[m.indices[t + 2]];
    if (Dot(Cross(b - a, c - a), (a + b + c) / 3.0f) <= 0.0f) ++inward;
  }
  return inward;
}

void ExpectWellFormed(const Mesh& m) {
  EXPECT_EQ(m.normals.size(), m.vertices.size());
  EXPECT_EQ(m.uvs.size(), m.vertices.size());
  for (const std::uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size());
  for (const Vector3& n : m.normals) EXPECT_NEAR(Magnitude(n), 1.0f, 1e-5f);
  EXPECT_EQ(InwardTriangles(m), 0);
}

TEST(GameMeshes, BoxHasItsSizeAndFacesOutwards) {
  const MeshPtr box = MakeBoxMesh({2.0f, -4.0f, 6.0f}, "Crate");
  EXPECT_EQ(box->name, "Crate");
  EXPECT_EQ(box->vertices.size(), 24U);
  EXPECT_EQ(box->triangleCount(), 12U);
  EXPECT_TRUE(ApproxEqual(box->bounds().center, kZero));
  EXPECT_TRUE(ApproxEqual(box->bounds().extents, {1.0f, 2.0f, 3.0f}));
  ExpectWellFormed(*box);
}

TEST(GameMeshes, WheelIsACylinderAroundTheXAxisFacingOutwards) {
  for (const int segments : {3, 16, 24}) {
    const MeshPtr wheel = MakeWheelMesh(0.4f, 0.3f, segments);
    EXPECT_EQ(wheel->triangleCount(), 4U * static_cast<std::size_t>(segments));
    const Bounds b = wheel->bounds();
    EXPECT_NEAR(b.extents.x, 0.15f, 1e-6f);
    EXPECT_NEAR(b.max().y, 0.4f, 1e-6f);  // the first tread vertex is straight up
    EXPECT_LE(b.extents.y, 0.4f + 1e-6f);
    EXPECT_LE(b.extents.z, 0.4f + 1e-6f);
    ExpectWellFormed(*wheel);
  }
  EXPECT_EQ(MakeWheelMesh(0.4f, 0.3f, 1)->triangleCount(), 12U);  // at least three sides
}

}  // namespace
}  // namespace fw
