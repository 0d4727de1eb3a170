// Triggers, compound bodies, the layer matrix and colliders joining and leaving the simulation.
#include <gtest/gtest.h>

#include "engine/physics/physics_fixture.hpp"

namespace fw::test {
namespace {

using ContactsTest = PhysicsTest;

TEST_F(ContactsTest, TriggerReportsOneEntryToBothSidesAndNeverPushes) {
  GameObject& pad = Box("pad", {0, 0, 0}, {4, 1, 4}, 0.0f, false);
  pad.GetComponent<BoxCollider>()->SetIsTrigger(true);
  auto& padLog = pad.AddComponent<ContactRecorder>();
  GameObject& ball = Box("ball", {0, 3, 0}, {0.5f, 0.5f, 0.5f}, 1.0f);
  auto& ballLog = ball.AddComponent<ContactRecorder>();
  tw.StepSeconds(0.75f);  // inside the pad by now
  EXPECT_LT(ball.transform().position().y, 0.5f);
  EXPECT_GT(ball.transform().position().y, -0.5f);
  tw.StepSeconds(0.5f);
  EXPECT_LT(ball.transform().position().y, -1.0f);  // fell through
  ASSERT_EQ(padLog.entries.size(), 1u);
  EXPECT_TRUE(padLog.entries[0].trigger);
  EXPECT_EQ(padLog.entries[0].other, "ball");
  ASSERT_EQ(ballLog.entries.size(), 1u);
  EXPECT_TRUE(ballLog.entries[0].trigger);
  EXPECT_EQ(ballLog.entries[0].other, "pad");
}

TEST_F(ContactsTest, TriggerEntriesNeedABodyOnOneSide) {
  GameObject& pad = Box("pad", {0, 0, 0}, {4, 1, 4}, 0.0f, false);
  pad.GetComponent<BoxCollider>()->SetIsTrigger(true);
  auto& padLog = pad.AddComponent<ContactRecorder>();
  // A static box inside the pad: no entry.
  Box("statue", {0, 0, 0}, {1, 1, 1}, 0.0f, false);
  // A kinematic body moved into it by its transform: one entry.
  GameObject& cart = Box("cart", {-5, 0, 0}, {1, 1, 1}, 1.0f);
  cart.GetComponent<Rigidbody>()->SetIsKinematic(true);
  for (int i = 0; i < 30; ++i) {
    cart.transform().Translate({0.2f, 0, 0}, Space::World);
    tw.Step();
  }
  ASSERT_EQ(padLog.entries.size(), 1u);
  EXPECT_EQ(padLog.entries[0].other, "cart");
}

TEST_F(ContactsTest, TriggerOnAChildRidesItsBody) {
  physics().SetGravity(kZero);
  GameObject& car = Box("car", {0, 0, 0}, {1, 1, 1}, 1.0f);
  auto& carLog = car.AddComponent<ContactRecorder>();
  GameObject& sensor = world().CreateObject("sensor", &car);
  sensor.transform().SetLocalPosition({0, 0, 3});
  sensor.AddComponent<SphereCollider>().SetIsTrigger(true);
  auto& sensorLog = sensor.AddComponent<ContactRecorder>();
  Box("wall", {0, 0, 10}, {4, 4, 1}, 0.0f, false);
  car.GetComponent<Rigidbody>()->SetVelocity({0, 0, 2});
  tw.StepSeconds(3.5f);  // the sensor reaches the wall after 3 s, the car's own box after 4.5 s
  ASSERT_EQ(sensorLog.entries.size(), 1u);
  EXPECT_EQ(sensorLog.entries[0].other, "wall");
  ASSERT_EQ(carLog.entries.size(), 1u);  // the body's object hears about its trigger too
  EXPECT_TRUE(carLog.entries[0].trigger);
  EXPECT_EQ(carLog.CountWith("wall"), 1);
}

TEST_F(ContactsTest, CompoundBodyIsOneBodyAndReportsItsChildCollider) {
  GameObject& ground = Ground();
  auto& groundLog = ground.AddComponent<ContactRecorder>();
  GameObject& body = world().CreateObject("body");
  body.transform().SetPosition({0, 3, 0});
  body.AddComponent<Rigidbody>();
  body.AddComponent<BoxCollider>();
  GameObject& foot = world().CreateObject("foot", &body);
  foot.transform().SetLocalPosition({0, -1, 0});
  foot.AddComponent<BoxCollider>();
  auto& bodyLog = body.AddComponent<ContactRecorder>();
  auto& footLog = foot.AddComponent<ContactRecorder>();
  tw.StepSeconds(2.0f);
  EXPECT_NEAR(body.transform().position().y, 1.5f, 0.03f);  // standing on its foot
  EXPECT_NEAR(foot.transform().position().y, 0.5f, 0.03f);
  ASSERT_EQ(groundLog.entries.size(), 1u);
  EXPECT_EQ(groundLog.entries[0].other, "body");
  EXPECT_EQ(groundLog.entries[0].otherCollider, "foot");
  EXPECT_EQ(bodyLog.CountWith("ground"), 1);
  EXPECT_EQ(footLog.CountWith("ground"), 1);  // the touching collider's own object hears it too
  EXPECT_EQ(world().GetSystem<PhysicsWorld>().bodyCount(), 1);
}

// Destroys its own object when it hears of a collision.
class SelfDestruct : public Behaviour {
 public:
  explicit SelfDestruct(int* hits) : hits_(hits) {}
  void OnCollisionEnter(const Collision& /*c*/) override {
    ++*hits_;
    world().DestroyImmediate(gameObject());
  }

 private:
  int* hits_;
};

TEST_F(ContactsTest, HooksMayDestroyObjectsWhileEventsAreSent) {
  GameObject& ground = Ground();
  auto& groundLog = ground.AddComponent<ContactRecorder>();
  int hits = 0;
  for (int i = 0; i < 3; ++i) {
    GameObject& ball = Box("ball", {static_cast<float>(i) * 2.0f, 1, 0}, {1, 1, 1}, 1.0f);
    ball.AddComponent<SelfDestruct>(&hits);
    ball.AddComponent<ContactRecorder>();  // runs after its object is gone: must not be called
  }
  tw.StepSeconds(1.0f);
  EXPECT_EQ(hits, 3);
  EXPECT_EQ(world().Find("ball"), nullptr);
  EXPECT_EQ(groundLog.entries.size(), 3u);
  EXPECT_EQ(world().GetSystem<PhysicsWorld>().bodyCount(), 0);
}

TEST_F(ContactsTest, LayerMatrixDecidesWhichLayersCollide) {
  Ground(200.0f, 8);
  physics().IgnoreLayerCollision(8, 9);
  EXPECT_TRUE(physics().GetIgnoreLayerCollision(9, 8));
  EXPECT_EQ(physics().GetLayerCollisionMask(9) & (1U << 8U), 0U);
  GameObject& ghost = Box("ghost", {0, 1, 0}, {1, 1, 1}, 1.0f);
  ghost.SetLayer(9);
  GameObject& solid = Box("solid", {3, 1, 0}, {1, 1, 1}, 1.0f);
  tw.StepSeconds(1.5f);
  EXPECT_LT(ghost.transform().position().y, -2.0f);
  EXPECT_NEAR(solid.transform().position().y, 0.5f, 0.03f);
  // Moving an object to another layer refilters it at once.
  physics().IgnoreLayerCollision(8, 9, false);
  solid.SetLayer(9);
  physics().IgnoreLayerCollision(8, 9);
  solid.GetComponent<Rigidbody>()->WakeUp();
  tw.StepSeconds(1.0f);
  EXPECT_LT(solid.transform().position().y, -1.0f);
}

TEST_F(ContactsTest, CollidersJoinAndLeaveWithTheirEnabledState) {
  GameObject& ground = Ground();
  auto& floor = *ground.GetComponent<MeshCollider>();
  GameObject& box = Box("box", {0, 2, 0}, {1, 1, 1}, 1.0f);
  tw.StepSeconds(1.0f);
  EXPECT_NEAR(box.transform().position().y, 0.5f, 0.03f);
  floor.SetEnabled(false);
  box.GetComponent<Rigidbody>()->WakeUp();
  tw.StepSeconds(0.5f);
  EXPECT_LT(box.transform().position().y, -0.2f);
  // A body removed from a box leaves a static box behind; a new body makes it move again.
  floor.SetEnabled(true);
  GameObject& shelf = Box("shelf", {10, 2, 0}, {1, 1, 1}, 1.0f);
  world().DestroyImmediate(*shelf.GetComponent<Rigidbody>());
  tw.StepSeconds(0.5f);
  EXPECT_NEAR(shelf.transform().position().y, 2.0f, 1e-5f);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(world(), {10, 5, 0}, kDown, hit));
  EXPECT_EQ(hit.collider->gameObject().name, "shelf");
  EXPECT_FALSE(hit.rigidbody.IsAlive());
  shelf.AddComponent<Rigidbody>();
  tw.StepSeconds(2.0f);
  EXPECT_NEAR(shelf.transform().position().y, 0.5f, 0.03f);
}

}  // namespace
}  // namespace fw::test
