// Bodies at rest leave the physics step: they must still answer queries, and wake, pair and push
// exactly when a body that never left would.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/physics/physics_fixture.hpp"

namespace fw::test {
namespace {

class RestingTest : public PhysicsTest {
 protected:
  // A body held in place like an untouched prop: no gravity, every axis frozen, asleep.
  Rigidbody& Frozen(const std::string& name, const Vector3& pos, const Vector3& size = {1, 1, 1}) {
    auto& rb = *Box(name, pos, size, 10.0f).GetComponent<Rigidbody>();
    rb.useGravity = false;
    rb.SetConstraints(RigidbodyConstraints::FreezeAll);
    rb.Sleep();
    return rb;
  }
  // A weightless box thrown along +x.
  GameObject& Ball(const Vector3& pos, float speed, int layer = 0) {
    GameObject& ball = Box("ball", pos, {0.5f, 0.5f, 0.5f}, 1.0f);
    ball.SetLayer(layer);
    auto& rb = *ball.GetComponent<Rigidbody>();
    rb.useGravity = false;
    rb.SetVelocity({speed, 0, 0});
    return ball;
  }
};

TEST_F(RestingTest, RestingBodiesLeaveTheStepButQueriesStillFindThem) {
  Ground();
  Rigidbody& crate = Frozen("crate", {0, 0.5f, 0});
  GameObject& post = Box("post", {5, 1, 0}, {0.5f, 2, 0.5f}, 1.0f);
  post.GetComponent<Rigidbody>()->SetIsKinematic(true);
  // A hidden prop: kinematic, no collider, no collisions.
  auto& ghost = world().CreateObject("ghost").AddComponent<Rigidbody>();
  ghost.SetIsKinematic(true);
  ghost.SetDetectCollisions(false);
  tw.StepSeconds(2.5f);  // kinematic bodies fall asleep after two still seconds
  ASSERT_EQ(physics().restingBodyCount(), 3);
  EXPECT_EQ(physics().bodyCount(), 3);
  EXPECT_EQ(physics().awakeBodyCount(), 0);
  EXPECT_TRUE(crate.IsSleeping());
  EXPECT_TRUE(post.GetComponent<Rigidbody>()->IsSleeping());

  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(world(), {0, 5, 0}, kDown, hit));
  EXPECT_EQ(hit.collider->gameObject().name, "crate");
  EXPECT_EQ(hit.rigidbody.Get(), &crate);
  EXPECT_NEAR(hit.point.y, 1.0f, 1e-4f);
  ASSERT_TRUE(Physics::SphereCast(world(), {10, 1, 0}, 0.2f, kLeft, hit));
  EXPECT_EQ(hit.collider->gameObject().name, "post");
  EXPECT_NEAR(hit.distance, 10.0f - 5.25f - 0.2f, 1e-3f);
  ASSERT_TRUE(Physics::SphereCast(world(), {2.5f, 0.5f, 0}, 0.2f, kLeft, hit));
  EXPECT_EQ(hit.collider->gameObject().name, "crate");
  EXPECT_NEAR(hit.distance, 2.5f - 0.5f - 0.2f, 1e-3f);
  EXPECT_NEAR(crate.gameObject().GetComponent<BoxCollider>()->bounds().center.y, 0.5f, 1e-4f);
  EXPECT_EQ(physics().restingBodyCount(), 3);  // looking does not wake them
}

TEST_F(RestingTest, ARestingBodyWakesOnEveryCallOrMoveThatWouldWakeIt) {
  struct Case {
    const char* what;
    std::function<void(Rigidbody&, GameObject& holder)> wake;
    float x;  // where it is after one step
  };
  const std::vector<Case> cases = {
      {"teleport",
       [](Rigidbody& rb, GameObject&) {
         rb.SetPosition({3, 4, 0});
       },
       3.0f},
      {"transform",
       [](Rigidbody& rb, GameObject&) {
         rb.transform().SetPosition({3, 4, 0});
       },
       3.0f},
      {"parent",
       [](Rigidbody&, GameObject& holder) {
         holder.transform().SetPosition({3, 0, 0});
       },
       3.0f},
      {"move",
       [](Rigidbody& rb, GameObject&) {
         rb.MovePosition({3, 4, 0});
       },
       3.0f},
      {"velocity",
       [](Rigidbody& rb, GameObject&) {
         rb.SetVelocity({5, 0, 0});
       },
       0.1f},
      {"impulse",
       [](Rigidbody& rb, GameObject&) {
         rb.AddForce({5, 0, 0}, ForceMode::Impulse);
       },
       0.1f},
      {"torque",
       [](Rigidbody& rb, GameObject&) {
         rb.AddTorque({0, 5, 0}, ForceMode::Impulse);
       },
       0.0f},
      {"wake", [](Rigidbody& rb, GameObject&) { rb.WakeUp(); }, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestWorld w{1, 0.02f};
    // Put to sleep in mid-air, with gravity on: it hangs there until woken.
    GameObject& holder = w.world().CreateObject("holder");
    GameObject& box = w.world().CreateObject("box", &holder);
    box.transform().SetLocalPosition({0, 4, 0});
    box.AddComponent<BoxCollider>();
    auto& rb = box.AddComponent<Rigidbody>();
    rb.Sleep();
    w.Step(5);
    PhysicsWorld& physics = w.world().GetSystem<PhysicsWorld>();
    ASSERT_EQ(physics.restingBodyCount(), 1);
    ASSERT_NEAR(box.transform().position().y, 4.0f, 1e-6f);

    c.wake(rb, holder);
    w.Step();
    EXPECT_FALSE(rb.IsSleeping());
    EXPECT_EQ(physics.restingBodyCount(), 0);
    EXPECT_NEAR(box.transform().position().x, c.x, 1e-3f);
    w.Step(10);
    EXPECT_LT(box.transform().position().y, 3.9f);  // awake, so it falls
  }
}

TEST_F(RestingTest, RestingNeighboursWakeInTheSameStepAsTheBodyTheyTouch) {
  physics().SetGravity(kZero);
  // Three boxes side by side rest together; a fourth far away rests alone.
  std::vector<Rigidbody*> row;
  for (int i = 0; i < 3; ++i) row.push_back(&Frozen("row", {static_cast<float>(i), 5, 0}));
  Rigidbody& far = Frozen("far", {30, 5, 0});
  tw.Step(3);
  ASSERT_EQ(physics().restingBodyCount(), 4);

  Ball({-3, 5, 0}, 6.0f);
  for (int i = 0; i < 60 && row.front()->IsSleeping(); ++i) tw.Step();
  ASSERT_FALSE(row.front()->IsSleeping());
  // Bullet makes one island of bodies whose boxes overlap: the whole row wakes at once.
  EXPECT_FALSE(row[1]->IsSleeping());
  EXPECT_FALSE(row[2]->IsSleeping());
  EXPECT_TRUE(far.IsSleeping());
  EXPECT_EQ(physics().restingBodyCount(), 1);
}

TEST_F(RestingTest, ABodyComingToRestInFrontOfAMovingOneIsStillHit) {
  physics().SetGravity(kZero);
  Frozen("far", {50, 5, 0});
  GameObject& ball = Ball({-3, 5, 0}, 1.0f);
  tw.Step(5);  // the ball has looked around itself for resting bodies: none near
  Rigidbody& box = Frozen("box", {-1, 5, 0});
  auto& log = box.gameObject().AddComponent<ContactRecorder>();
  tw.Step(2);
  ASSERT_EQ(physics().restingBodyCount(), 2);
  for (int i = 0; i < 150 && log.entries.empty(); ++i) tw.Step();
  EXPECT_EQ(log.CountWith("ball"), 1);
  EXPECT_LT(ball.transform().position().x, -1.7f);  // stopped at the box's face
}

TEST_F(RestingTest, AKinematicBarTurnedByHandSweepsIntoARestingBody) {
  physics().SetGravity(kZero);
  Frozen("far", {50, 5, 0});
  // A 6 m bar turning about its middle, 2 degrees a step: its centre never moves.
  GameObject& bar = Box("bar", {0, 5, 0}, {6, 0.3f, 0.3f}, 100.0f);
  bar.GetComponent<Rigidbody>()->SetIsKinematic(true);
  Rigidbody& box = Frozen("box", {0, 5, 2.2f}, {0.5f, 0.5f, 0.5f});
  auto& log = box.gameObject().AddComponent<ContactRecorder>();
  tw.Step(3);
  ASSERT_EQ(physics().restingBodyCount(), 2);
  for (int i = 1; i <= 60 && log.entries.empty(); ++i) {
    bar.transform().SetRotation(Euler(0, 2.0f * static_cast<float>(i), 0));
    tw.Step();
  }
  EXPECT_EQ(log.CountWith("bar"), 1);
  EXPECT_FALSE(box.IsSleeping());
}

TEST_F(RestingTest, ALayerChangeWhileRestingDecidesWhatHitsIt) {
  physics().SetGravity(kZero);
  physics().IgnoreLayerCollision(9, 10);
  GameObject& prop = Frozen("prop", {0, 5, 0}).gameObject();
  auto& log = prop.AddComponent<ContactRecorder>();
  tw.Step(3);
  ASSERT_EQ(physics().restingBodyCount(), 1);

  prop.SetLayer(9);  // a layer the ball's layer ignores
  GameObject& ball = Ball({-3, 5, 0}, 6.0f, 10);
  tw.Step(60);
  EXPECT_TRUE(log.entries.empty());
  EXPECT_GT(ball.transform().position().x, 2.0f);  // straight through

  prop.SetLayer(0);
  ball.GetComponent<Rigidbody>()->SetVelocity({-6, 0, 0});
  tw.Step(60);
  EXPECT_EQ(log.CountWith("ball"), 1);
  EXPECT_GT(ball.transform().position().x, 0.6f);  // bounced off
}

TEST_F(RestingTest, ABodyBackWithCollisionsOnGetsItsContacts) {
  GameObject& ground = Ground();
  auto& groundLog = ground.AddComponent<ContactRecorder>();
  // Out of the game like a hidden prop: kinematic, collider off, no collisions; at rest.
  GameObject& box = Box("box", {0, 2, 0}, {1, 1, 1}, 5.0f);
  auto& rb = *box.GetComponent<Rigidbody>();
  auto& shape = *box.GetComponent<Collider>();
  rb.SetIsKinematic(true);
  rb.SetDetectCollisions(false);
  shape.SetEnabled(false);
  tw.StepSeconds(2.5f);
  ASSERT_EQ(physics().restingBodyCount(), 1);

  shape.SetEnabled(true);
  rb.SetDetectCollisions(true);
  rb.SetIsKinematic(false);
  tw.StepSeconds(2.0f);
  EXPECT_EQ(groundLog.CountWith("box"), 1);
  EXPECT_NEAR(box.transform().position().y, 0.5f, 0.03f);
}

TEST_F(RestingTest, AWheelRollingOntoARestingBodyPushesIt) {
  Ground(500.0f);
  TestCar car = TestCar::Make(world(), {0, 0.1f, 0});
  // A plank too low for the chassis to touch: only the tyres meet it.
  GameObject& plank = Box("plank", {0, 0.05f, 8}, {3, 0.1f, 2}, 30.0f);
  auto& rb = *plank.GetComponent<Rigidbody>();
  rb.Sleep();
  tw.StepSeconds(2.0f);
  ASSERT_EQ(physics().restingBodyCount(), 1);

  car.Motor(400.0f);
  bool onPlank = false;
  for (int i = 0; i < 300 && !onPlank; ++i) {
    tw.Step();
    WheelHit hit;
    onPlank = car.wheels[0]->GetGroundHit(hit) && hit.collider.Get() == plank.GetComponent<Collider>();
  }
  ASSERT_TRUE(onPlank);
  EXPECT_FALSE(rb.IsSleeping());
  EXPECT_EQ(physics().restingBodyCount(), 0);
}

TEST_F(RestingTest, ARestingKinematicBodyMovedByItsTransformPushes) {
  Ground();
  GameObject& pusher = Box("pusher", {-3, 0.5f, 0}, {1, 1, 1}, 1.0f);
  pusher.GetComponent<Rigidbody>()->SetIsKinematic(true);
  GameObject& crate = Box("crate", {0, 0.5f, 0}, {1, 1, 1}, 2.0f);
  auto& log = crate.AddComponent<ContactRecorder>();
  tw.StepSeconds(2.5f);
  ASSERT_EQ(physics().restingBodyCount(), 1);  // the pusher; the crate rests on the ground

  for (int i = 0; i < 100; ++i) {
    pusher.transform().Translate({0.05f, 0, 0}, Space::World);  // 2.5 m/s
    tw.Step();
  }
  EXPECT_GT(crate.transform().position().x, 2.4f);
  ASSERT_EQ(log.CountWith("pusher"), 1);
  EXPECT_NEAR(log.With("pusher")->relativeVelocity.x, 2.5f, 0.3f);
}

TEST_F(RestingTest, RestingBodiesMayBeSwitchedOffOrDestroyedAtAnyTime) {
  physics().SetGravity(kZero);
  Rigidbody& a = Frozen("a", {0, 5, 0});
  Rigidbody& b = Frozen("b", {1.5f, 5, 0});
  Rigidbody& c = Frozen("c", {3, 5, 0});
  Rigidbody& d = Frozen("d", {4.5f, 5, 0});
  GameObject& ball = Ball({-2, 5, 2.5f}, 6.0f);  // passes close beside them all, touching none
  tw.Step(3);
  ASSERT_EQ(physics().restingBodyCount(), 4);

  a.gameObject().SetActive(false);
  world().DestroyImmediate(b.gameObject());
  d.transform().SetPosition({4.5f, 6, 0});   // will wake at the next step...
  world().DestroyImmediate(d.gameObject());  // ...but is gone first
  world().Destroy(c.gameObject());
  EXPECT_EQ(physics().restingBodyCount(), 1);
  tw.Step();
  EXPECT_EQ(physics().restingBodyCount(), 0);
  EXPECT_EQ(physics().bodyCount(), 1);

  a.gameObject().SetActive(true);  // a fresh body, awake until it has been still for two seconds
  tw.StepSeconds(3.0f);
  EXPECT_EQ(physics().bodyCount(), 2);
  EXPECT_EQ(physics().restingBodyCount(), 1);
  EXPECT_GT(ball.transform().position().x, 10.0f);
}

// Far traffic: kinematic bodies without collision detection, parked in a heap at one point and
// driven about by their transforms. They leave the step at once, however many share one spot, and
// still answer queries and report the velocity and sleep a step would give them.
TEST_F(RestingTest, KinematicBodiesWithoutCollisionsParkAtOnceEvenInOneHeap) {
  std::vector<Rigidbody*> heap;
  for (int i = 0; i < 300; ++i) {
    auto& rb = *Box("parked", {0, -1000, 0}, {2, 1.5f, 4}, 1000.0f).GetComponent<Rigidbody>();
    rb.SetIsKinematic(true);
    rb.SetDetectCollisions(false);
    heap.push_back(&rb);
  }
  Rigidbody& driven = *heap.back();
  driven.SetPosition({20, 0.75f, 0});
  tw.Step();
  EXPECT_EQ(physics().restingBodyCount(), 300);
  EXPECT_EQ(physics().awakeBodyCount(), 0);

  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(world(), {0, -990, 0}, kDown, hit));
  EXPECT_NEAR(hit.point.y, -999.25f, 1e-3f);
  ASSERT_TRUE(Physics::SphereCast(world(), {20, 0.75f, -10}, 0.5f, kForward, hit));
  EXPECT_EQ(hit.rigidbody.Get(), &driven);
  EXPECT_NEAR(hit.distance, 10.0f - 2.0f - 0.5f, 1e-3f);

  // Driven by its transform at 5 m/s along x: found where it went, with the velocity of the motion.
  for (int i = 0; i < 10; ++i) {
    driven.transform().Translate({0.1f, 0, 0}, Space::World);
    tw.Step();
  }
  EXPECT_NEAR(driven.velocity().x, 5.0f, 1e-3f);
  EXPECT_FALSE(driven.IsSleeping());
  ASSERT_TRUE(Physics::Raycast(world(), {21, 5, 0}, kDown, hit));
  EXPECT_EQ(hit.rigidbody.Get(), &driven);
  EXPECT_FALSE(Physics::Raycast(world(), {19.5f, 5, 0}, kDown, hit));
  tw.Step();
  EXPECT_TRUE(ApproxEqual(driven.velocity(), kZero));
  tw.StepSeconds(2.1f);
  EXPECT_TRUE(driven.IsSleeping());
  EXPECT_EQ(physics().restingBodyCount(), 300);

  // Back in the game: it collides again, without a jump's worth of velocity, and the heap goes
  // in one go.
  GameObject& ground = Ground();
  auto& log = ground.AddComponent<ContactRecorder>();
  driven.SetDetectCollisions(true);
  driven.SetIsKinematic(false);
  tw.StepSeconds(1.0f);
  EXPECT_EQ(log.CountWith("parked"), 1);
  EXPECT_LT(Magnitude(log.With("parked")->relativeVelocity), 5.0f);
  for (Rigidbody* rb : heap) {
    if (rb != &driven) world().DestroyImmediate(rb->gameObject());
  }
  EXPECT_EQ(physics().restingBodyCount(), 0);
  EXPECT_EQ(physics().bodyCount(), 1);
}

TEST_F(RestingTest, ParkedBodiesMovedTogetherMayLeaveInAnyOrderInTheSameFrame) {
  std::vector<Rigidbody*> bodies;
  for (int i = 0; i < 40; ++i) {
    auto& rb = *Box("parked", {i * 10.0f, -100, 0}, {2, 1.5f, 4}, 1000.0f).GetComponent<Rigidbody>();
    rb.SetIsKinematic(true);
    rb.SetDetectCollisions(false);
    bodies.push_back(&rb);
  }
  tw.Step();
  // All of them move, so all are listed as moved and awake; then every third is destroyed, every
  // third leaves the parking and comes back (collisions on and off again) within the frame.
  for (Rigidbody* rb : bodies) rb->transform().Translate({0, 0, 1}, Space::World);
  std::vector<Rigidbody*> kept;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    if (i % 3 == 0) {
      world().DestroyImmediate(bodies[i]->gameObject());
      continue;
    }
    if (i % 3 == 1) {
      bodies[i]->SetDetectCollisions(true);
      RaycastHit probe;
      Physics::Raycast(world(), {0, 50, 0}, kDown, probe);  // a query flushes: out of the parking
      bodies[i]->SetDetectCollisions(false);
    }
    kept.push_back(bodies[i]);
  }
  tw.Step();
  EXPECT_EQ(physics().bodyCount(), static_cast<int>(kept.size()));
  for (Rigidbody* rb : kept) {
    EXPECT_NEAR(rb->transform().position().z, 1.0f, 1e-4f);
    RaycastHit hit;
    const Vector3 p = rb->transform().position();
    ASSERT_TRUE(Physics::Raycast(world(), p + Vector3{0, 5, 0}, kDown, hit));
    EXPECT_EQ(hit.rigidbody.Get(), rb);
  }
  tw.StepSeconds(2.5f);
  for (Rigidbody* rb : kept) EXPECT_TRUE(rb->IsSleeping());
  EXPECT_EQ(physics().restingBodyCount(), static_cast<int>(kept.size()));
}

}  // namespace
}  // namespace fw::test
