// Ray and sphere casts: closest hits, what they report, layer masks and triggers.
#include <gtest/gtest.h>

#include <limits>

#include "engine/physics/physics_fixture.hpp"

namespace fw::test {
namespace {

// Casts rays, spheres and boxes into a small scene and checks which collider answers, where it was
// hit, and how layer masks, trigger settings and enabled states change that. SetUp builds the
// scene anew before each test, with the objects one above the other, so that for a cast straight
// down the mask alone decides which is hit first. Tests that need further objects place them away
// from that stack. Only the CheckBox test steps the world; the others query objects that were
// created or changed just before, so queries must not depend on a step to notice them.
class QueriesTest : public PhysicsTest {
 protected:
  void SetUp() override {
    // A road on layer 8, a crate on layer 0 and a marker on "Ignore Raycast", stacked over x = 0.
    road = &Ground(100.0f, 8);
    // Ground names its object "ground"; the tests tell hits apart by name and expect "road".
    road->name = "road";
    // The crate fills y = 0.5 to 1.5 and the marker y = 2.5 to 3.5, which leaves gaps between them
    // and above the road at y = 0.
    crate = &Box("crate", {0, 1, 0}, {1, 1, 1}, 1.0f);
    // Its underside hangs half a metre above the road, so a body that gravity could move would
    // fall as soon as a test steps the world.
    crate->GetComponent<Rigidbody>()->SetIsKinematic(true);
    marker = &Box("marker", {0, 3, 0}, {1, 1, 1}, 0.0f, false);
    marker->SetLayer(kIgnoreRaycastLayer);
  }
  GameObject* road = nullptr;
  GameObject* crate = nullptr;
  GameObject* marker = nullptr;
};

TEST_F(QueriesTest, RaycastReportsTheClosestHit) {
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(world(), {0, 10, 0}, {0, -2, 0}, hit));  // direction need not be unit
  EXPECT_EQ(hit.collider->gameObject().name, "crate");                  // the marker above sits on layer 2
  EXPECT_EQ(hit.rigidbody.Get(), crate->GetComponent<Rigidbody>());
  EXPECT_TRUE(ApproxEqual(hit.point, {0, 1.5f, 0}));
  EXPECT_TRUE(ApproxEqual(hit.normal, kUp));
  // From y = 10 to the crate's top at 1.5 is 8.5 m. Distances are in world units whatever the
  // direction's length; counted in multiples of the given vector of length 2 it would be 4.25.
  EXPECT_NEAR(hit.distance, 8.5f, 1e-4f);
  EXPECT_EQ(hit.transform(), &crate->transform());

  // 8 m down ends at y = 2, half a metre above the crate.
  EXPECT_FALSE(Physics::Raycast(world(), {0, 10, 0}, kDown, hit, 8.0f));  // too short
  EXPECT_FALSE(Physics::Raycast(world(), {0, 10, 0}, kZero, hit));        // no direction
  // From inside the crate the crate is not reported; the road below is.
  ASSERT_TRUE(Physics::Raycast(world(), {0, 1, 0}, kDown, hit));
  EXPECT_EQ(hit.collider->gameObject().name, "road");
  // Roads are hit from below as well, facing the ray.
  ASSERT_TRUE(Physics::Raycast(world(), {5, -3, 5}, kUp, hit, 50.0f));
  EXPECT_TRUE(ApproxEqual(hit.normal, kDown));
}

TEST_F(QueriesTest, LayerMasksFilterRaysAndSphereCasts) {
  struct Case {
    std::uint32_t mask;
    const char* expected;  // nullptr: no hit
  };
  // Bit n of a mask admits layer n, and the highest admitted object is hit first: the marker's top
  // is at y = 3.5, the crate's at 1.5, the road at 0. The default mask leaves out the marker's
  // layer, nothing here is on layer 5, and a mask of 0 admits nothing.
  const Case cases[] = {
      {kDefaultRaycastLayers, "crate"},
      {~0U, "marker"},
      {1U << 8U, "road"},
      {(1U << 8U) | (1U << kIgnoreRaycastLayer), "marker"},
      {1U << 5U, nullptr},
      {0U, nullptr},
  };
  for (const Case& c : cases) {
    RaycastHit ray;
    RaycastHit sphere;
    const bool rayHit = Physics::Raycast(world(), {0, 10, 0}, kDown, ray, 100.0f, c.mask);
    // The radius of 0.25 is well within the boxes' half width of 0.5, so the sphere meets the same
    // objects as the ray.
    const bool sphereHit = Physics::SphereCast(world(), {0, 10, 0}, 0.25f, kDown, sphere, 100.0f, c.mask);
    if (c.expected == nullptr) {
      EXPECT_FALSE(rayHit) << c.mask;
      EXPECT_FALSE(sphereHit) << c.mask;
      // Without a hit there is no collider whose name could be read below.
      continue;
    }
    ASSERT_TRUE(rayHit) << c.mask;
    ASSERT_TRUE(sphereHit) << c.mask;
    EXPECT_EQ(ray.collider->gameObject().name, c.expected) << c.mask;
    EXPECT_EQ(sphere.collider->gameObject().name, c.expected) << c.mask;
  }
}

// A body counts for a mask through any of its colliders, whatever layer the body's own object is on,
// and a collider's new layer counts from the next query.
TEST_F(QueriesTest, LayerMasksSeeEachColliderOfABody) {
  GameObject& car = Box("car", {30, 1, 0}, {2, 1, 2}, 1.0f);
  car.GetComponent<Rigidbody>()->SetIsKinematic(true);
  GameObject& roof = world().CreateObject("roof", &car);
  roof.transform().SetLocalPosition({0, 1, 0});
  // The roof fills y = 1.9 to 2.1, clear of the car's own box, which ends at 1.5. Both belong to
  // the one body on the car.
  roof.AddComponent<BoxCollider>().SetSize({1, 0.2f, 1});
  roof.SetLayer(9);
  struct Case {
    std::uint32_t mask;
    const char* expected;
  };
  // With layer 8 alone the cast must pass through both of the body's colliders to reach the road.
  // With layers 9 and 0 together both are admitted, and the higher one, the roof, wins.
  const Case cases[] = {{1U << 9U, "roof"}, {1U << 0U, "car"}, {1U << 8U, "road"}, {(1U << 9U) | 1U, "roof"}};
  for (const Case& c : cases) {
    RaycastHit ray;
    RaycastHit sphere;
    ASSERT_TRUE(Physics::Raycast(world(), {30, 10, 0}, kDown, ray, 100.0f, c.mask)) << c.mask;
    ASSERT_TRUE(Physics::SphereCast(world(), {30, 10, 0}, 0.25f, kDown, sphere, 100.0f, c.mask)) << c.mask;
    EXPECT_EQ(ray.collider->gameObject().name, c.expected) << c.mask;
    EXPECT_EQ(sphere.collider->gameObject().name, c.expected) << c.mask;
  }
  RaycastHit hit;
  // The mask that found the road a moment ago now meets the roof first, with no step in between.
  roof.SetLayer(8);
  ASSERT_TRUE(Physics::Raycast(world(), {30, 10, 0}, kDown, hit, 100.0f, 1U << 8U));
  EXPECT_EQ(hit.collider->gameObject().name, "roof");
  // Leaving the layer counts at once as well, so the same ray reaches the road again.
  roof.SetLayer(0);
  ASSERT_TRUE(Physics::Raycast(world(), {30, 10, 0}, kDown, hit, 100.0f, 1U << 8U));
  EXPECT_EQ(hit.collider->gameObject().name, "road");
}

TEST_F(QueriesTest, SphereCastReportsTravelAndSkipsWhatItStartsIn) {
  // One metre thick and centred on z = 10, so its near face is at z = 9.5.
  Box("wall", {0, 1, 10}, {4, 2, 1}, 0.0f, false);
  RaycastHit hit;
  // From the crate's centre: the crate itself and the road it touches are left out.
  ASSERT_TRUE(
      Physics::SphereCast(world(), {0, 1, 0}, 0.75f, kForward, hit, 15.0f, ~(1U << kIgnoreRaycastLayer)));
  EXPECT_EQ(hit.collider->gameObject().name, "wall");
  // The distance is how far the sphere's centre travels, not how far away the hit point is: the
  // centre stops one radius short of the face, at 8.75.
  EXPECT_NEAR(hit.distance, 9.5f - 0.75f, 1e-3f);
  EXPECT_NEAR(hit.point.z, 9.5f, 1e-3f);
  EXPECT_NEAR(hit.normal.z, -1.0f, 1e-3f);
  // After 8 m the sphere's front is at z = 8.75, still short of the wall, and the crate it started
  // in must not be reported instead.
  EXPECT_FALSE(Physics::SphereCast(world(), {0, 1, 0}, 0.75f, kForward, hit, 8.0f));
}

TEST_F(QueriesTest, TriggersAreHitUnlessTheQueryOrTheWorldSaysOtherwise) {
  Box("pad", {20, 0.5f, 0}, {2, 1, 2}, 0.0f, false).GetComponent<BoxCollider>()->SetIsTrigger(true);
  RaycastHit hit;
  // With no trigger setting given, the query follows the world's queriesHitTriggers, which starts
  // switched on.
  ASSERT_TRUE(Physics::Raycast(world(), {20, 5, 0}, kDown, hit));
  EXPECT_EQ(hit.collider->gameObject().name, "pad");
  ASSERT_TRUE(Physics::Raycast(world(), {20, 5, 0}, kDown, hit, kInfinity, kDefaultRaycastLayers,
                               QueryTriggerInteraction::Ignore));
  EXPECT_EQ(hit.collider->gameObject().name, "road");
  // Changes the default for the whole world; the last query shows that an explicit Collide still
  // overrides it.
  physics().queriesHitTriggers = false;
  ASSERT_TRUE(Physics::Raycast(world(), {20, 5, 0}, kDown, hit));
  EXPECT_EQ(hit.collider->gameObject().name, "road");
  ASSERT_TRUE(Physics::Raycast(world(), {20, 5, 0}, kDown, hit, kInfinity, kDefaultRaycastLayers,
                               QueryTriggerInteraction::Collide));
  EXPECT_EQ(hit.collider->gameObject().name, "pad");
}

TEST_F(QueriesTest, CheckBoxFindsWhatABoxReachesIntoOnTheLayersAsked) {
  struct Case {
    const char* name;
    Vector3 center;
    // Half extents: 0.5 stands for a box one metre wide.
    Vector3 half;
    float yaw;
    std::uint32_t mask;
    bool expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The crate's side is at x = 0.5. A box of half width 0.5 centred on 0.9 starts at 0.4 and
  // overlaps it; centred on 1.0 it only touches, which does not count. The bar starts at 1.5 - 1.2
  // = 0.3, inside the crate, but turned by 90 degrees it reaches only 0.1 along x and starts at
  // 1.4. A box without size or with a NaN position finds nothing, even with every layer asked.
  const Case cases[] = {
      {"inside the crate", {0, 1, 0}, {0.2f, 0.2f, 0.2f}, 0, kDefaultRaycastLayers, true},
      {"10 cm into its side", {0.9f, 1, 0}, {0.5f, 0.5f, 0.5f}, 0, kDefaultRaycastLayers, true},
      {"face to face", {1.0f, 1, 0}, {0.5f, 0.5f, 0.5f}, 0, kDefaultRaycastLayers, false},
      {"a long bar reaching into it", {1.5f, 1, 0}, {1.2f, 0.1f, 0.1f}, 0, kDefaultRaycastLayers, true},
      {"the same bar turned away", {1.5f, 1, 0}, {1.2f, 0.1f, 0.1f}, 90, kDefaultRaycastLayers, false},
      {"the crate, its layer not asked for", {0, 1, 0}, {0.2f, 0.2f, 0.2f}, 0, 1U << 8U, false},
      {"straddling the road", {5, 0, 5}, {0.5f, 0.5f, 0.5f}, 0, 1U << 8U, true},
      {"the marker on Ignore Raycast", {0, 3, 0}, {0.2f, 0.2f, 0.2f}, 0, kDefaultRaycastLayers, false},
      {"the marker, every layer", {0, 3, 0}, {0.2f, 0.2f, 0.2f}, 0, ~0U, true},
      {"no size", {0, 1, 0}, {0, 0, 0}, 0, ~0U, false},
      {"nowhere", {nan, 1, 0}, {0.2f, 0.2f, 0.2f}, 0, ~0U, false},
  };
  // Kept as a lambda so that the same table runs twice, before and after the crate's body comes to
  // rest; the answers must not differ.
  const auto check = [&] {
    for (const Case& c : cases) {
      EXPECT_EQ(Physics::CheckBox(world(), c.center, c.half, Euler(0, c.yaw, 0), c.mask), c.expected)
          << c.name;
    }
  };
  check();
  tw.StepSeconds(2.5f);  // the kinematic crate stands still long enough to rest
  // The crate has the scene's only body. Without this check the second pass could run on a body
  // that is still awake and prove nothing new.
  ASSERT_EQ(physics().restingBodyCount(), 1);
  check();
  // A crate that takes no part in collisions is not in the way.
  crate->GetComponent<Rigidbody>()->SetDetectCollisions(false);
  // The same box as in the first case, which found the crate until now.
  EXPECT_FALSE(Physics::CheckBox(world(), {0, 1, 0}, {0.2f, 0.2f, 0.2f}));
}

TEST_F(QueriesTest, QueriesSeeCollidersMadeThisFrameAndTheirScaledPose) {
  GameObject& ramp = world().CreateObject("ramp");
  ramp.transform().SetPosition({40, 0, 0});
  ramp.transform().SetRotation(Euler(0, 0, 30));
  ramp.transform().SetLocalScale({2, 1, 2});
  ramp.AddComponent<MeshCollider>().SetSharedMesh(QuadMesh(5, 5));
  RaycastHit hit;
  // 8 m out the ramp is 9.2 m along its surface: inside the quad only because it is scaled by 2.
  ASSERT_TRUE(Physics::Raycast(world(), {40 + 8, 20, 0}, kDown, hit, 100.0f, ~0U));
  EXPECT_EQ(hit.collider->gameObject().name, "ramp");
  EXPECT_NEAR(Angle(hit.normal, kUp), 30.0f, 0.01f);
  // The turn about z lifts the ramp's +x side, so 8 m out from its centre the surface is 8 x tan
  // 30° = 4.62 m high.
  EXPECT_NEAR(hit.point.y, 8.0f * std::tan(30.0f * kDeg2Rad), 1e-3f);
  // Disabling the collider takes effect without a step; the same ray then falls through to the
  // road, which reaches out to x = 100.
  ramp.GetComponent<MeshCollider>()->SetEnabled(false);
  ASSERT_TRUE(Physics::Raycast(world(), {40 + 8, 20, 0}, kDown, hit, 100.0f, ~0U));
  EXPECT_EQ(hit.collider->gameObject().name, "road");
}

TEST_F(QueriesTest, BrokenMeshIsReportedAndIgnored) {
  // Announced before the mesh is attached, so that the error it causes is already expected when it
  // is logged.
  tw.ExpectError("vertex index out of range");
  auto bad = std::make_shared<Mesh>();
  bad->name = "bad";
  bad->vertices = {{0, 0, 0}, {1, 0, 0}};
  // There are two vertices, so 0 and 1 are valid and 7 points past the end.
  bad->indices = {0, 1, 7};
  GameObject& go = world().CreateObject("broken");
  go.transform().SetPosition({60, 5, 0});
  go.AddComponent<MeshCollider>().SetSharedMesh(bad);
  RaycastHit hit;
  // The ray passes through y = 5, where the broken mesh was placed, and must carry on to the road.
  ASSERT_TRUE(Physics::Raycast(world(), {60.5f, 10, 0.1f}, kDown, hit, 100.0f, ~0U));
  EXPECT_EQ(hit.collider->gameObject().name, "road");
  // Looked up only after the query, so it does not matter whether attaching the mesh or the first
  // query reports it.
  EXPECT_TRUE(tw.log.Contains("Mesh 'bad' has a vertex index out of range"));
}

}  // namespace
}  // namespace fw::test
