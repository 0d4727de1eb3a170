// Static colliders moved, rescaled or given a new layer between steps, in every way a scene can
// do it: the next step puts them where queries and bodies meet them.
#include <gtest/gtest.h>

#include <functional>

#include "engine/physics/physics_fixture.hpp"

namespace fw::test {
namespace {

using StaticColliderMoveTest = PhysicsTest;

// Whether a ray straight down at (x, z) hits a collider of the object named `name`.
bool HitsAt(World& world, float x, float z, const std::string& name, std::uint32_t mask = ~0U) {
  RaycastHit hit;
  if (!Physics::Raycast(world, {x, 50.0f, z}, kDown, hit, 100.0f, mask)) return false;
  return hit.collider->gameObject().name == name;
}

TEST_F(StaticColliderMoveTest, EachWayOfMovingAStaticColliderIsSeenAfterTheNextStep) {
  struct Case {
    const char* what;
    std::function<void(GameObject& holder, GameObject& slab)> change;
    float x;  // where the slab must be found afterwards (never at 0)
  };
  const Case cases[] = {
      {"moved itself",
       [](GameObject&, GameObject& slab) {
         slab.transform().SetPosition({30, 1, 0});
       },
       30},
      {"parent moved",
       [](GameObject& holder, GameObject&) {
         holder.transform().SetPosition({20, 0, 0});
       },
       30},
      {"parent rescaled",
       [](GameObject& holder, GameObject&) {
         holder.transform().SetLocalScale({4, 1, 1});
       },
       30},
      {"reparented", [](GameObject&, GameObject& slab) { slab.transform().SetParent(nullptr, false); }, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestWorld local{1, 0.02f};
    World& w = local.world();
    GameObject& holder = w.CreateObject("holder");
    holder.transform().SetPosition({-10, 0, 0});
    GameObject& slab = w.CreateObject("slab", &holder);
    slab.transform().SetLocalPosition({10, 1, 0});
    slab.AddComponent<BoxCollider>().SetSize({2, 0.5f, 2});
    local.Step();
    ASSERT_TRUE(HitsAt(w, 0, 0, "slab"));
    c.change(holder, slab);
    local.Step();
    EXPECT_TRUE(HitsAt(w, c.x, 0, "slab"));
    EXPECT_FALSE(HitsAt(w, 0, 0, "slab"));
    // And again: the watch holds after the first change.
    slab.transform().SetPosition({-40, 1, 0});
    local.Step();
    EXPECT_TRUE(HitsAt(w, -40, 0, "slab"));
  }
}

TEST_F(StaticColliderMoveTest, CollidersSharingAnObjectMoveTogetherAndOutliveEachOther) {
  GameObject& wall = world().CreateObject("wall");
  auto& low = wall.AddComponent<BoxCollider>();
  low.SetSize({2, 1, 2});
  auto& high = wall.AddComponent<SphereCollider>();
  high.SetCenter({5, 0, 0});
  tw.Step();
  wall.transform().SetPosition({0, 0, 10});
  tw.Step();
  EXPECT_TRUE(HitsAt(world(), 0, 10, "wall"));
  EXPECT_TRUE(HitsAt(world(), 5, 10, "wall"));
  // One removed in the frame the object moves: the other still follows, then this one too.
  wall.transform().SetPosition({0, 0, 20});
  world().DestroyImmediate(low);
  tw.Step();
  EXPECT_FALSE(HitsAt(world(), 0, 20, "wall"));
  EXPECT_TRUE(HitsAt(world(), 5, 20, "wall"));
  wall.transform().SetPosition({0, 0, 30});
  world().DestroyImmediate(high);
  tw.Step();
  EXPECT_FALSE(HitsAt(world(), 5, 30, "wall"));
  // The object may go too, with nothing left to watch it.
  world().DestroyImmediate(wall);
  tw.Step();
}

TEST_F(StaticColliderMoveTest, ANewLayerOnAStaticColliderDecidesWhatHitsIt) {
  Ground();
  GameObject& shelf = Box("shelf", {0, 1, 0}, {4, 0.2f, 4}, 0.0f, false);
  GameObject& crate = Box("crate", {0, 2, 0}, {0.5f, 0.5f, 0.5f}, 10.0f);
  physics().IgnoreLayerCollision(0, 8, true);
  tw.StepSeconds(1.0f);
  EXPECT_NEAR(crate.transform().position().y, 1.1f + 0.25f, 0.02f);
  shelf.SetLayer(8);
  tw.StepSeconds(1.5f);
  EXPECT_NEAR(crate.transform().position().y, 0.25f, 0.02f);  // fell through to the ground
  EXPECT_FALSE(HitsAt(world(), 0, 0, "shelf", 1U));
  EXPECT_TRUE(HitsAt(world(), 0, 0, "shelf", 1U << 8U));
}

}  // namespace
}  // namespace fw::test
