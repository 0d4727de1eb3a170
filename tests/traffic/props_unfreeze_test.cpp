// Physical props: frozen at creation, released only by the player, out of the physics while unseen,
// put back by re-enabling; and the manager that lists, hides and shows them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/camera.hpp"
#include "platform/mesh_renderer.hpp"
#include "platform/physics.hpp"
#include "support/test_world.hpp"
#include "traffic/unfreeze_manager.hpp"
#include "traffic/unfreeze_on_collision.hpp"
#include "world/meshes.hpp"

namespace fw {
namespace {

// Drives crates through the states a prop can be in: frozen and seen, frozen and unseen, or
// released. A small scene supplies camera, ground, crates and cars; turning the camera changes
// what is seen, and a car's tag decides whether its hit releases the crate. The frozen state is
// checked through shared helpers, so every test means the same thing by it. The last tests cover
// the manager, which collects props from its own tree and keeps itself in a static slot.
constexpr float kCrate = 0.8f;

// Counts the collisions its object hears about.
class Bumps : public Behaviour {
 public:
  // Shows that a hit was reported even when the prop chose to ignore it.
  int count = 0;
  void OnCollisionEnter(const Collision& /*collision*/) override { ++count; }
};

// A lit street: a camera at (0, 2, -10) looking along +z, the ground at y = 0, and a crate template.
class PropScene {
 public:
  explicit PropScene(World& w) : world(w) {
    GameObject& cam = world.CreateObject("Main Camera");
    cam.tag = "MainCamera";
    cam.transform().SetPosition({0.0f, 2.0f, -10.0f});
    camera = &cam.AddComponent<Camera>();
    camera->farClipPlane = 200.0f;

    GameObject& ground = world.CreateObject("ground");
    ground.transform().SetPosition({0.0f, -0.5f, 0.0f});
    // One metre thick and centred at y = -0.5, so its top is at 0 and a crate rests with its
    // centre at kCrate / 2 = 0.4.
    ground.AddComponent<BoxCollider>().SetSize({200.0f, 1.0f, 200.0f});

    crate = &world.CreateTemplate("crate", [](GameObject& root) {
      root.AddComponent<Rigidbody>().SetMass(20.0f);
      root.AddComponent<MeshRenderer>().mesh = MakeBoxMesh({kCrate, kCrate, kCrate});
      root.AddComponent<BoxCollider>().SetSize({kCrate, kCrate, kCrate});
      root.AddComponent<UnfreezeOnCollision>();
      root.AddComponent<Bumps>();
    });
  }

  // A crate whose centre is at `at`, shown unless told otherwise.
  UnfreezeOnCollision& Prop(const Vector3& at, bool show = true, Transform* parent = nullptr,
                            const Quaternion& rotation = kIdentity) {
    GameObject& go = *world.Instantiate(*crate, at, rotation, parent);
    auto& prop = *go.GetComponent<UnfreezeOnCollision>();
    // A prop hides its renderer when created. Without Show() it would count as unseen even in
    // front of the camera.
    if (show) prop.Show();
    return prop;
  }

  // A weightless box of car size flying along +z.
  Rigidbody& Car(const Vector3& at, float speed, const std::string& tag) {
    GameObject& go = world.CreateObject("car");
    go.tag = tag;
    go.transform().SetPosition(at);
    auto& rb = go.AddComponent<Rigidbody>();
    rb.SetMass(1000.0f);
    // Without gravity the car keeps its height and speed until it hits something, so a change of
    // velocity is evidence of contact.
    rb.useGravity = false;
    go.AddComponent<BoxCollider>().SetSize({1.0f, 0.6f, 2.0f});
    rb.SetVelocity({0.0f, 0.0f, speed});
    return rb;
  }

  // The camera stands at z = -10 and the props at positive z, so half a turn puts them all behind
  // it.
  void LookAway() const { camera->transform().SetRotation(Euler(0.0f, 180.0f, 0.0f)); }
  void LookBack() const { camera->transform().SetRotation(kIdentity); }

  World& world;
  Camera* camera = nullptr;
  GameObject* crate = nullptr;
};

Rigidbody& Body(const UnfreezeOnCollision& p) { return *p.gameObject().GetComponent<Rigidbody>(); }
Collider& Shape(const UnfreezeOnCollision& p) { return *p.gameObject().GetComponent<Collider>(); }
Renderer& Look(const UnfreezeOnCollision& p) { return *p.gameObject().GetComponent<Renderer>(); }

// Frozen means held by constraints, not kinematic, with the collider on. That separates this state
// from an untouched prop out of view, which is kinematic with its collider off.
void ExpectFrozen(const UnfreezeOnCollision& p) {
  const Rigidbody& rb = Body(p);
  EXPECT_FALSE(p.hasTriggered());
  EXPECT_EQ(rb.constraints(), RigidbodyConstraints::FreezeAll);
  EXPECT_FALSE(rb.useGravity);
  EXPECT_FALSE(rb.isKinematic());
  EXPECT_TRUE(Shape(p).enabled());
}

void ExpectAtSpawn(const UnfreezeOnCollision& p) {
  EXPECT_TRUE(ApproxEqual(p.transform().position(), p.spawnPosition()))
      << "at " << p.transform().position().z;
  // The absolute value is needed because q and -q are the same rotation. The dot product is the
  // cosine of half the angle, so 0.9999 allows about 1.6 degrees.
  EXPECT_GT(std::abs(Dot(p.transform().rotation(), p.spawnRotation())), 0.9999f);
}

class PropsTest : public test::WorldTest {
 protected:
  // Built after the base fixture, whose world it uses, and therefore ready before each test body
  // runs.
  PropScene scene{world()};
};

TEST_F(PropsTest, CreationRecordsTheSpawnPoseHidesAndFreezes) {
  const Vector3 at{2.0f, 3.0f, 6.0f};  // in the air: without gravity it stays there
  const Quaternion turned = Euler(0.0f, 35.0f, 0.0f);
  UnfreezeOnCollision& prop = scene.Prop(at, false, nullptr, turned);
  const Rigidbody& rb = Body(prop);

  EXPECT_TRUE(ApproxEqual(prop.spawnPosition(), at));
  EXPECT_GT(std::abs(Dot(prop.spawnRotation(), turned)), 0.9999f);
  EXPECT_FALSE(Look(prop).enabled());
  ExpectFrozen(prop);
  EXPECT_EQ(rb.solverIterations, 1);
  EXPECT_EQ(rb.solverVelocityIterations, 1);
  EXPECT_TRUE(rb.IsSleeping());

  tw.StepSeconds(1.0f);
  ExpectAtSpawn(prop);
  EXPECT_FALSE(Look(prop).isVisible());  // hidden, though in front of the camera
  EXPECT_EQ(tw.log.Count(LogLevel::Error), 0);
}

TEST(PropRelease, OnlyAPlayerTouchReleasesTheProp) {
  struct Case {
    std::string tag;
    bool releases;
  };
  const std::vector<Case> cases = {
      {"Untagged", false}, {"Finish", false}, {"player", false}, {"Player", true}};
  // The lower-case "player" case pins down that the tag comparison is case-sensitive.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // Each tag gets a world of its own, so no crate or car from an earlier case can interfere.
    test::TestWorld tw;
    PropScene scene(tw.world());
    UnfreezeOnCollision& prop = scene.Prop({0.0f, kCrate / 2.0f, 5.0f});
    tw.Step(2);
    // The box spans y 0.15 to 0.75: clear of the ground and within the crate's height. Its front
    // is at z = 3 and the crate's near face at 4.6, so it covers 1.6 m in 0.2 s, well within the
    // second that follows.
    Rigidbody& car = scene.Car({0.0f, 0.45f, 2.0f}, 8.0f, c.tag);
    tw.StepSeconds(1.0f);

    // Without this check a car that missed would let the cases that expect no release pass.
    EXPECT_GT(prop.gameObject().GetComponent<Bumps>()->count, 0);  // the car did hit it
    EXPECT_LT(car.velocity().z, 8.0f);
    EXPECT_EQ(prop.hasTriggered(), c.releases);
    if (c.releases) {
      EXPECT_EQ(Body(prop).constraints(), RigidbodyConstraints::None);
      EXPECT_TRUE(Body(prop).useGravity);
      EXPECT_EQ(Body(prop).interpolation, RigidbodyInterpolation::Interpolate);
      EXPECT_GT(prop.transform().position().z, 6.0f);  // pushed on by the car
    } else {
      ExpectFrozen(prop);
      ExpectAtSpawn(prop);
    }
  }
}

TEST_F(PropsTest, TouchedPropFallsAndKeepsMovingOutOfViewWithInterpolationOff) {
  UnfreezeOnCollision& prop = scene.Prop({0.0f, 6.0f, 5.0f});  // frozen in mid-air
  tw.Step(2);
  ASSERT_TRUE(Look(prop).isVisible());
  scene.Car({0.0f, 6.0f, 3.0f}, 3.0f, "Player");
  // The gap is 0.6 m at 3 m/s, about 0.2 s. The loop stops at the release, so the crate has hardly
  // fallen when the camera turns away.
  for (int i = 0; i < 60 && !prop.hasTriggered(); ++i) tw.Step();
  ASSERT_TRUE(prop.hasTriggered());

  scene.LookAway();
  tw.Step();
  const Rigidbody& rb = Body(prop);
  EXPECT_FALSE(Look(prop).isVisible());
  EXPECT_EQ(rb.interpolation, RigidbodyInterpolation::None);
  // A released prop must stay in the simulation while unseen; only its interpolation is switched
  // off. Going kinematic here would leave it hanging in the air.
  EXPECT_FALSE(rb.isKinematic());
  EXPECT_TRUE(Shape(prop).enabled());
  const float y = prop.transform().position().y;
  tw.StepSeconds(0.4f);
  // Free fall for 0.4 s covers roughly 0.8 m, so 0.5 m leaves a margin.
  EXPECT_LT(prop.transform().position().y, y - 0.5f);  // still falling
  EXPECT_LT(rb.velocity().y, -2.0f);

  scene.LookBack();
  tw.Step();
  EXPECT_EQ(rb.interpolation, RigidbodyInterpolation::Interpolate);
}

TEST_F(PropsTest, ReEnablingPutsAReleasedPropBackAndLeavesAnUntouchedOneAlone) {
  UnfreezeOnCollision& released = scene.Prop({0.0f, kCrate / 2.0f, 5.0f});
  UnfreezeOnCollision& untouched = scene.Prop({4.0f, kCrate / 2.0f, 5.0f});
  tw.Step(2);
  scene.Car({0.0f, 0.45f, 2.0f}, 8.0f, "Player");
  tw.StepSeconds(1.5f);
  ASSERT_TRUE(released.hasTriggered());
  ASSERT_GT(Distance(released.transform().position(), released.spawnPosition()), 1.0f);
  // Someone moved the untouched one; re-enabling must not snap it back.
  const Vector3 moved{5.0f, kCrate / 2.0f, 6.0f};
  // It was never triggered, so its spawn pose must not be restored. Moving it first makes a wrong
  // reset show up as a changed position.
  Body(untouched).SetPosition(moved);

  for (UnfreezeOnCollision* p : {&released, &untouched}) p->gameObject().SetActive(false);
  tw.Step();
  for (UnfreezeOnCollision* p : {&released, &untouched}) p->gameObject().SetActive(true);

  // Checked before any further step: the reset has to happen during the enabling itself.
  ExpectFrozen(released);
  ExpectAtSpawn(released);
  EXPECT_TRUE(Body(released).IsSleeping());
  EXPECT_TRUE(ApproxEqual(untouched.transform().position(), moved));
  ExpectFrozen(untouched);

  tw.StepSeconds(1.0f);  // back in place for good: no gravity, every axis frozen
  ExpectAtSpawn(released);
  EXPECT_TRUE(ApproxEqual(untouched.transform().position(), moved));
}

TEST_F(PropsTest, UntouchedPropOutOfViewLeavesThePhysicsUntilSeenAgain) {
  UnfreezeOnCollision& prop = scene.Prop({0.0f, kCrate / 2.0f, 5.0f});
  tw.Step(2);
  scene.LookAway();
  tw.Step();
  const Rigidbody& rb = Body(prop);
  EXPECT_TRUE(rb.isKinematic());
  EXPECT_FALSE(rb.detectCollisions());
  EXPECT_FALSE(Shape(prop).enabled());

  // Unseen, it is not there to be touched: the player drives through without releasing it.
  Rigidbody& player = scene.Car({0.0f, 0.45f, 2.0f}, 8.0f, "Player");
  tw.StepSeconds(1.0f);
  EXPECT_FALSE(prop.hasTriggered());
  EXPECT_EQ(prop.gameObject().GetComponent<Bumps>()->count, 0);
  // An unchanged speed proves there was no contact response at all, not merely that the prop
  // ignored the hit.
  EXPECT_NEAR(player.velocity().z, 8.0f, 1e-3f);
  ExpectAtSpawn(prop);

  // Removed before the crate's collider comes back, so only the change of view can affect the
  // prop.
  world().DestroyImmediate(player.gameObject());
  scene.LookBack();
  tw.Step();
  ExpectFrozen(prop);
  EXPECT_TRUE(rb.detectCollisions());
  EXPECT_TRUE(rb.IsSleeping());
}

TEST_F(PropsTest, ContactWhoseColliderIsGoneIsIgnored) {
  UnfreezeOnCollision& prop = scene.Prop({0.0f, kCrate / 2.0f, 5.0f});
  GameObject& player = world().CreateObject("player");
  player.tag = "Player";
  Collision contact;
  // Only the object is filled in, not the collider. The tag alone would justify a release, so the
  // prop has to notice the lacking collider.
  contact.gameObject = &player;
  prop.OnCollisionEnter(contact);
  ExpectFrozen(prop);
}

TEST_F(PropsTest, ManagerListsPropsOnActiveObjectsInHierarchyOrderAndShowsThem) {
  GameObject& root = world().CreateObject("props");
  auto& manager = root.AddComponent<UnfreezeManager>();
  GameObject& street = world().CreateObject("street", &root);
  GameObject& closed = world().CreateObject("closed", &root);
  UnfreezeOnCollision& a = scene.Prop({0.0f, 0.4f, 5.0f}, false, &street.transform());
  UnfreezeOnCollision& hidden = scene.Prop({1.0f, 0.4f, 5.0f}, false, &closed.transform());
  UnfreezeOnCollision& b = scene.Prop({2.0f, 0.4f, 5.0f}, false, &root.transform());
  UnfreezeOnCollision& c = scene.Prop({3.0f, 0.4f, 5.0f}, false, &a.transform());  // nested under a prop
  scene.Prop({4.0f, 0.4f, 5.0f}, false);  // outside the manager's tree
  // Switched off before the list is built, which is why the prop beneath it is left out and stays
  // hidden later.
  closed.SetActive(false);

  manager.PopulateList();
  ASSERT_EQ(manager.UnfreezeRigidbodies.size(), 3U);
  // Depth first: street's a, then c nested under it, then b, which was added to the root after
  // street.
  EXPECT_EQ(manager.UnfreezeRigidbodies[0].Get(), &a);
  EXPECT_EQ(manager.UnfreezeRigidbodies[1].Get(), &c);
  EXPECT_EQ(manager.UnfreezeRigidbodies[2].Get(), &b);

  // The list is not rebuilt, so it still has an entry for the destroyed c, and showing and hiding
  // must pass over it.
  world().DestroyImmediate(c.gameObject());
  manager.ShowAllPhysicalObjects();
  EXPECT_TRUE(Look(a).enabled());
  EXPECT_TRUE(Look(b).enabled());
  EXPECT_FALSE(Look(hidden).enabled());
  tw.Step();
  EXPECT_TRUE(Look(a).isVisible());

  manager.HideAllPhysicalObjects();
  EXPECT_FALSE(Look(a).enabled());
  EXPECT_FALSE(Look(b).enabled());
}

TEST(UnfreezeManagerSlot, FirstManagerHoldsTheSlotUntilDestroyed) {
  {
    test::TestWorld tw;
    auto& first = tw.world().CreateObject("first").AddComponent<UnfreezeManager>();
    GameObject& second = tw.world().CreateObject("second");
    second.AddComponent<UnfreezeManager>();
    EXPECT_EQ(UnfreezeManager::Instance, &first);
    // Destroying a manager that does not hold the slot must leave the holder in place.
    tw.world().DestroyImmediate(second);
    EXPECT_EQ(UnfreezeManager::Instance, &first);
    tw.world().DestroyImmediate(first.gameObject());
    EXPECT_EQ(UnfreezeManager::Instance, nullptr);
    auto& third = tw.world().CreateObject("third").AddComponent<UnfreezeManager>();
    EXPECT_EQ(UnfreezeManager::Instance, &third);
  }
  // The third manager was never destroyed by hand. The end of its world has to clear the static
  // slot, or the pointer would dangle into later tests.
  EXPECT_EQ(UnfreezeManager::Instance, nullptr);  // gone with its world
}

}  // namespace
}  // namespace fw
