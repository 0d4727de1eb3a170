// Rigid bodies on real Bullet: falling and resting, kinematic pushing, forces, constraints, sleep.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/physics/physics_fixture.hpp"

namespace fw::test {
namespace {

using RigidbodyTest = PhysicsTest;

// The box starts with its centre at 3 and touches with its centre at 0.5, so the same landing is
// read from both logs: the box's and the ground's.
TEST_F(RigidbodyTest, DroppedBoxFiresEnterOnceAndComesToRest) {
  GameObject& ground = Ground();
  auto& groundLog = ground.AddComponent<ContactRecorder>();
  GameObject& box = Box("box", {0, 3, 0}, {1, 1, 1}, 5.0f);
  auto& boxLog = box.AddComponent<ContactRecorder>();
  auto& rb = *box.GetComponent<Rigidbody>();

  // The fall takes about 0.7 s, which leaves over four seconds to stop bouncing and then stay
  // still long enough to fall asleep.
  tw.StepSeconds(5.0f);

  ASSERT_EQ(boxLog.Count(false), 1);
  ASSERT_EQ(groundLog.Count(false), 1);
  const auto& hit = boxLog.entries.front();
  EXPECT_EQ(hit.other, "ground");
  EXPECT_FALSE(hit.otherHasBody);
  // Fell 2.5 m: about 7 m/s on impact, the ground rising towards the box.
  EXPECT_NEAR(Magnitude(hit.relativeVelocity), 7.0f, 0.5f);
  // The relative velocity is the other body's minus the recorder's own: 0 - (-7) is +7 along y in
  // the box's log.
  EXPECT_GT(hit.relativeVelocity.y, 0.0f);
  EXPECT_GE(hit.contacts, 1);
  EXPECT_NEAR(hit.firstPoint.y, 0.0f, 1e-4f);
  // In the box's log the normal points from the ground up into the box, that is, away from the
  // other collider.
  EXPECT_NEAR(hit.firstNormal.y, 1.0f, 1e-3f);
  EXPECT_EQ(groundLog.entries.front().other, "box");
  EXPECT_TRUE(groundLog.entries.front().otherHasBody);

  EXPECT_NEAR(box.transform().position().y, 0.5f, 0.03f);
  EXPECT_LT(Magnitude(rb.velocity()), 0.05f);
  EXPECT_TRUE(rb.IsSleeping());
}

TEST_F(RigidbodyTest, KinematicBodyMovedByItsTransformPushesADynamicOne) {
  Ground();
  GameObject& pusher = Box("pusher", {-3, 0.5f, 0}, {1, 1, 1}, 1.0f);
  pusher.GetComponent<Rigidbody>()->SetIsKinematic(true);
  GameObject& crate = Box("crate", {0, 0.5f, 0}, {1, 1, 1}, 2.0f);
  auto& log = crate.AddComponent<ContactRecorder>();
  // A few steps let the crate settle on the ground before the pusher sets off.
  tw.Step(5);

  // The faces start 2 m apart (-2.5 to -0.5), so contact comes after about 40 steps of 0.05 m and
  // the remaining 60 push the crate.
  for (int i = 0; i < 100; ++i) {
    pusher.transform().Translate({0.05f, 0, 0}, Space::World);  // 2.5 m/s
    tw.Step();
  }
  EXPECT_NEAR(pusher.transform().position().x, 2.0f, 1e-4f);
  EXPECT_GT(crate.transform().position().x, 2.4f);  // ahead of the pusher's front face
  ASSERT_EQ(log.CountWith("pusher"), 1);
  // The crate stands still when it is hit, so the relative velocity is simply the pusher's own,
  // worked out from how far its transform moved in a step: 0.05 m / 0.02 s.
  EXPECT_NEAR(log.With("pusher")->relativeVelocity.x, 2.5f, 0.3f);
}

TEST_F(RigidbodyTest, CollisionDetectionOffMeansNoContactAndNoEvent) {
  GameObject& ground = Ground();
  auto& groundLog = ground.AddComponent<ContactRecorder>();
  GameObject& box = Box("box", {0, 2, 0}, {1, 1, 1}, 1.0f);
  auto& log = box.AddComponent<ContactRecorder>();
  box.GetComponent<Rigidbody>()->SetDetectCollisions(false);
  // One second of free fall covers about 4.9 m, enough to carry the box from 2 to well below the
  // ground.
  tw.StepSeconds(1.0f);
  EXPECT_LT(box.transform().position().y, -1.0f);  // fell through
  EXPECT_TRUE(log.entries.empty());
  EXPECT_TRUE(groundLog.entries.empty());
}

TEST_F(RigidbodyTest, ConstraintsFreezeTheirAxes) {
  physics().SetGravity(kZero);
  GameObject& box = Box("box", {0, 5, 0}, {1, 1, 1}, 1.0f);
  auto& rb = *box.GetComponent<Rigidbody>();
  rb.SetConstraints(RigidbodyConstraints::FreezePositionX | RigidbodyConstraints::FreezeRotation);
  // Only the y part may survive: 4 m/s over 50 steps of 0.02 s lifts the box from 5 to 9, while
  // the 3 m/s along the frozen x axis must vanish.
  rb.AddForce({3, 4, 0}, ForceMode::VelocityChange);
  rb.AddTorque({0, 5, 0}, ForceMode::VelocityChange);
  tw.Step(50);
  EXPECT_NEAR(box.transform().position().x, 0.0f, 1e-5f);
  EXPECT_NEAR(box.transform().position().y, 9.0f, 0.05f);
  EXPECT_TRUE(ApproxEqual(box.transform().rotation(), kIdentity));

  // Freezing an axis also stops what already moved along it.
  rb.SetConstraints(RigidbodyConstraints::FreezeAll);
  // Read before any step, so setting the constraints has to clear the velocity itself.
  EXPECT_EQ(rb.velocity(), kZero);
  const Vector3 before = box.transform().position();
  // Applied 1 m off centre, the impulse would both shove and spin a free body.
  rb.AddForceAtPosition({100, 100, 100}, before + Vector3(1, 0, 0), ForceMode::Impulse);
  tw.Step(10);
  EXPECT_TRUE(ApproxEqual(box.transform().position(), before));
}

TEST_F(RigidbodyTest, VelocityChangeIsIndependentOfMassButImpulseIsNot) {
  physics().SetGravity(kZero);
  Rigidbody& light = *Box("light", {0, 0, 0}, {1, 1, 1}, 1.0f).GetComponent<Rigidbody>();
  Rigidbody& heavy = *Box("heavy", {0, 0, 10}, {1, 1, 1}, 1000.0f).GetComponent<Rigidbody>();
  light.AddForce({0, 0, 4}, ForceMode::VelocityChange);
  heavy.AddForce({0, 0, 4}, ForceMode::VelocityChange);
  // No step has run yet: velocity changes and impulses show in the velocity at once, unlike a
  // plain force, which needs a step.
  EXPECT_TRUE(ApproxEqual(light.velocity(), {0, 0, 4}));
  EXPECT_TRUE(ApproxEqual(heavy.velocity(), {0, 0, 4}));
  // Impulses are divided by mass: 2 / 1 kg and 2000 / 1000 kg both add 2 m/s.
  light.AddForce({0, 2, 0}, ForceMode::Impulse);
  heavy.AddForce({0, 2000, 0}, ForceMode::Impulse);
  EXPECT_NEAR(light.velocity().y, 2.0f, 1e-5f);
  EXPECT_NEAR(heavy.velocity().y, 2.0f, 1e-4f);
  // A force acts over one step: 10 N on 1 kg for 0.02 s.
  light.SetVelocity(kZero);
  light.AddForce({10, 0, 0});
  tw.Step();
  EXPECT_NEAR(light.velocity().x, 0.2f, 1e-4f);
  // Acceleration ignores mass, so both bodies gain 10 * 0.02 = 0.2 m/s. The light one going from
  // 0.2 to exactly 0.4 also shows that the earlier force was dropped after its step; had it
  // stayed, the result would be 0.6.
  light.AddForce({10, 0, 0}, ForceMode::Acceleration);
  heavy.AddForce({10, 0, 0}, ForceMode::Acceleration);
  tw.Step();
  EXPECT_NEAR(light.velocity().x, 0.4f, 1e-4f);
  EXPECT_NEAR(heavy.velocity().x, 0.2f, 1e-4f);
}

TEST_F(RigidbodyTest, DragSlowsAndGravityCanBeSwitchedOff) {
  GameObject& a = Box("a", {0, 10, 0}, {1, 1, 1}, 1.0f);
  auto& rb = *a.GetComponent<Rigidbody>();
  rb.useGravity = false;
  rb.drag = 10.0f;
  rb.SetVelocity({10, 0, 0});
  tw.Step();
  // Drag divides the velocity by 1 + drag * step = 1 + 10 * 0.02. Multiplying by 1 - 0.2 instead
  // would give 8 rather than 8.33.
  EXPECT_NEAR(rb.velocity().x, 10.0f / 1.2f, 1e-3f);
  EXPECT_NEAR(a.transform().position().y, 10.0f, 1e-5f);
  rb.useGravity = true;
  rb.drag = 0.0f;
  rb.SetVelocity(kZero);
  tw.Step(10);
  // Ten steps make 0.2 s of fall, with gravity back on and no drag.
  EXPECT_NEAR(rb.velocity().y, -9.81f * 0.2f, 1e-3f);
}

TEST_F(RigidbodyTest, SleepingBodyStaysPutUntilTouched) {
  Ground();
  GameObject& prop = Box("prop", {0, 0.5f, 0}, {1, 1, 1}, 10.0f);
  auto& rb = *prop.GetComponent<Rigidbody>();
  rb.useGravity = false;
  rb.SetConstraints(RigidbodyConstraints::FreezeAll);
  rb.Sleep();
  tw.Step(20);
  EXPECT_TRUE(rb.IsSleeping());
  // The ground has no rigid body, so the sleeping prop is the only one that could be counted.
  EXPECT_EQ(physics().awakeBodyCount(), 0);

  auto& log = prop.AddComponent<ContactRecorder>();
  GameObject& ball = Box("ball", {-3, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, 1.0f);
  ball.GetComponent<Rigidbody>()->SetVelocity({6, 0, 0});
  // The ball's centre has 2.25 m to go before its face meets the prop's at -0.5. That takes at
  // least 19 steps at 6 m/s, and the rest are for the rebound.
  tw.Step(30);
  EXPECT_EQ(log.CountWith("ball"), 1);
  EXPECT_TRUE(ApproxEqual(prop.transform().position(), {0, 0.5f, 0}));  // frozen: not pushed
  EXPECT_LT(ball.transform().position().x, -0.6f);                      // bounced off
}

TEST_F(RigidbodyTest, SettingTheTransformTeleportsADynamicBodyKeepingItsVelocity) {
  physics().SetGravity(kZero);
  GameObject& box = Box("box", {0, 0, 0}, {1, 1, 1}, 1.0f);
  auto& rb = *box.GetComponent<Rigidbody>();
  rb.SetVelocity({1, 0, 0});
  tw.Step();
  box.transform().SetPosition({50, 0, 0});
  tw.Step();
  // The body takes the new pose and then moves one step at its old speed: 50 + 1 * 0.02. The jump
  // itself must not be turned into velocity.
  EXPECT_NEAR(box.transform().position().x, 50.02f, 1e-4f);
  EXPECT_NEAR(rb.velocity().x, 1.0f, 1e-5f);
  rb.SetPosition({-5, 0, 0});
  // SetPosition reaches both the body and the transform without waiting for a step.
  EXPECT_TRUE(ApproxEqual(rb.position(), {-5, 0, 0}));
  EXPECT_TRUE(ApproxEqual(box.transform().position(), {-5, 0, 0}));
}

// A car put back on its lane jumps there in one frame; whatever state its body was in, the jump
// must not reach what it lands against as a push.
TEST_F(RigidbodyTest, AKinematicBodyTeleportedAgainstACrateGivesItNoPush) {
  // The state the car is in before its jump, and for the two Turned Kinematic cases, on which side
  // of the jump it stops being dynamic.
  enum class Before { Kinematic, TurnedKinematicFirst, TurnedKinematicAfter, Resting, TurnedToo };
  struct Case {
    const char* name;
    Before before;
    Rigidbody* car = nullptr;
    Rigidbody* crate = nullptr;
    // Highest speed the crate reaches in any step after the jump.
    float fastest = 0.0f;
  };
  Case cases[] = {
      {"kinematic", Before::Kinematic},
      {"dynamic, turned kinematic, then teleported", Before::TurnedKinematicFirst},
      {"dynamic, teleported, then turned kinematic", Before::TurnedKinematicAfter},
      {"kinematic and resting", Before::Resting},
      {"kinematic, turned a quarter and teleported", Before::TurnedToo},
  };
  Ground();
  float z = 0.0f;
  for (Case& c : cases) {
    c.car = Box(c.name, {-6, 0.5f, z}, {1, 1, 1}, 1000.0f).GetComponent<Rigidbody>();
    // The two cases that turn kinematic later must start out dynamic.
    c.car->SetIsKinematic(c.before != Before::TurnedKinematicFirst &&
                          c.before != Before::TurnedKinematicAfter);
    c.crate = Box("crate", {0, 0.5f, z}, {1, 1, 1}, 50.0f).GetComponent<Rigidbody>();
    // Each pair gets its own lane 10 m from the next, so no case can disturb another.
    z += 10.0f;
  }
  tw.StepSeconds(2.5f);
  // Kinematic bodies rest after two still seconds. Without this check the Resting case could pass
  // without testing a resting body.
  ASSERT_GT(physics().restingBodyCount(), 0);
  for (Case& c : cases) {
    // Everything but the Resting car goes back into the step, so the jump is tried from both
    // states.
    if (c.before != Before::Resting) c.car->WakeUp();
  }
  tw.Step();

  z = 0.0f;
  for (Case& c : cases) {
    if (c.before == Before::TurnedKinematicFirst) c.car->SetIsKinematic(true);
    // A cube turned by a quarter fills the same space, so it still lands face to face, but the
    // turn could be mistaken for a fast spin.
    if (c.before == Before::TurnedToo) c.car->transform().SetRotation(Euler(0, 90, 0));
    // The car's front face lands at -0.5, exactly on the crate's, with no overlap to push them
    // apart. Taken as motion, the 5 m jump would be 250 m/s.
    c.car->SetPosition({-1.0f, 0.5f, z});  // face to face with the crate
    if (c.before == Before::TurnedKinematicAfter) c.car->SetIsKinematic(true);
    z += 10.0f;
  }
  for (int i = 0; i < 30; ++i) {
    tw.Step();
    // The peak is kept because friction could stop a pushed crate before the loop ends.
    for (Case& c : cases) c.fastest = std::max(c.fastest, Magnitude(c.crate->velocity()));
  }
  z = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.fastest, 0.5f);
    EXPECT_LT(Magnitude(c.car->velocity()), 0.01f);
    EXPECT_TRUE(ApproxEqual(c.car->transform().position(), {-1.0f, 0.5f, z}));
    z += 10.0f;
  }
}

TEST_F(RigidbodyTest, InterpolatedBodyBlendsItsRenderedPoseBetweenSteps) {
  tw.frameSeconds = 0.01f;  // two frames per physics step
  physics().SetGravity(kZero);
  GameObject& box = Box("box", {0, 0, 0}, {1, 1, 1}, 1.0f);
  auto& rb = *box.GetComponent<Rigidbody>();
  rb.interpolation = RigidbodyInterpolation::Interpolate;
  rb.SetVelocity({1, 0, 0});
  tw.Step(5);  // two steps done, then a frame with none: half way from 0.02 to 0.04
  // The body reports its true physics pose; only the transform shows the blended one.
  EXPECT_NEAR(rb.position().x, 0.04f, 1e-5f);
  EXPECT_NEAR(box.transform().position().x, 0.03f, 1e-4f);
  rb.interpolation = RigidbodyInterpolation::None;
  tw.Step(2);
  // Seven frames make 0.07 s, so three steps are done. Without interpolation the transform shows
  // the last step's pose, 0.06, with no blend.
  EXPECT_NEAR(box.transform().position().x, 0.06f, 1e-4f);
}

TEST_F(RigidbodyTest, CentreOfMassDefaultsToTheCollidersAndCanBeSet) {
  GameObject& go = world().CreateObject("two");
  go.AddComponent<BoxCollider>().SetCenter({0, 1, 0});
  GameObject& child = world().CreateObject("child", &go);
  child.transform().SetLocalPosition({0, 0, 2});
  child.AddComponent<BoxCollider>();
  auto& rb = go.AddComponent<Rigidbody>();
  // The two equal boxes sit at (0, 1, 0) and (0, 0, 2), so their common centre is half way
  // between.
  EXPECT_TRUE(ApproxEqual(rb.centerOfMass(), {0, 0.5f, 1.0f}));
  rb.SetCenterOfMass(rb.centerOfMass() + Vector3(0, -1, 0));
  EXPECT_TRUE(ApproxEqual(rb.centerOfMass(), {0, -0.5f, 1.0f}));
  // The object is unrotated at the origin, so local and world centres agree.
  EXPECT_TRUE(ApproxEqual(rb.worldCenterOfMass(), {0, -0.5f, 1.0f}));
  // Both colliders move with the one body.
  rb.useGravity = false;
  rb.SetVelocity({0, 0, 1});
  tw.Step(50);
  EXPECT_NEAR(child.transform().position().z, 3.0f, 1e-3f);
  EXPECT_NEAR(go.GetComponent<BoxCollider>()->bounds().center.z, 1.0f, 1e-3f);
  EXPECT_NEAR(child.GetComponent<BoxCollider>()->bounds().center.z, 3.0f, 1e-3f);
}

TEST_F(RigidbodyTest, KinematicMoveSweepsWithVelocityAndABodyTurnedDynamicTakesItsNewVelocity) {
  GameObject& box = Box("box", {0, 5, 0}, {1, 1, 1}, 1.0f);
  auto& rb = *box.GetComponent<Rigidbody>();
  rb.SetIsKinematic(true);
  tw.Step();
  rb.MovePosition({1, 5, 0});
  // MovePosition only sets a target; the transform must not change until a step carries the body
  // there.
  EXPECT_TRUE(ApproxEqual(box.transform().position(), {0, 5, 0}));  // moves with the next step
  tw.Step();
  EXPECT_TRUE(ApproxEqual(box.transform().position(), {1, 5, 0}));
  EXPECT_NEAR(rb.velocity().x, 50.0f, 1e-2f);  // 1 m in one 0.02 s step
  // Leaving the rails: dynamic again, launched at once in the same frame.
  rb.SetIsKinematic(false);
  rb.useGravity = false;
  rb.SetVelocity({0, 0, 3});
  tw.Step();
  EXPECT_NEAR(box.transform().position().z, 0.06f, 1e-4f);
  // The 50 m/s of the sweep must not linger: one more step with it would put the box at 2.
  EXPECT_NEAR(box.transform().position().x, 1.0f, 1e-4f);
}

TEST_F(RigidbodyTest, MeshColliderOnADynamicBodyCollidesAsItsHull) {
  Ground();
  auto cube = std::make_shared<Mesh>();
  cube->name = "cube";
  for (int i = 0; i < 8; ++i) {
    // The bits of i choose the signs of x, y and z, which gives all eight corners: i = 5 (binary
    // 101) is (0.5, -0.5, 0.5).
    cube->vertices.emplace_back((i & 1) != 0 ? 0.5f : -0.5f, (i & 2) != 0 ? 0.5f : -0.5f,
                                (i & 4) != 0 ? 0.5f : -0.5f);
  }
  cube->indices = {0, 1, 2};  // the hull needs only the points
  GameObject& go = world().CreateObject("crate");
  go.transform().SetPosition({0, 2, 0});
  go.AddComponent<MeshCollider>().SetSharedMesh(cube);
  go.AddComponent<Rigidbody>().SetMass(10.0f);
  tw.StepSeconds(2.0f);
  // It rests at half its height, just as a box collider of the same size would.
  EXPECT_NEAR(go.transform().position().y, 0.5f, 0.03f);
}

}  // namespace
}  // namespace fw::test
