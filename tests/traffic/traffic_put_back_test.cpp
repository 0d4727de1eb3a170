// A car that left its lane and is put back there arrives standing still: the jump to its lane
// position is no push for the player's car beside it, and it does not land on top of that car.
#include <gtest/gtest.h>

#include <algorithm>

#include "traffic/ai_car_fixture.hpp"

namespace fw {
namespace {

using test::AICarTest;

class PutBack : public AICarTest {
 protected:
  static constexpr float kSpotZ = 50.0f;  // [Units: m] where the lane record stands

  void SetUp() override {
    manager().TrafficActionWhenHit = Action::SmartAIDynamicallyRejoin;
    AddLane(AddRoad(), {0, 0, 0}, {0, 0, 200});
    id_ = Spawn(0, 0, kSpotZ / 200.0f).VehicleID;
    Park(Rec(0, 0));
    player_ = &AddPlayer({0, 0, kSpotZ - 20.0f});  // near: calculation mode 0
    Step(10);
    ASSERT_TRUE(Car().IsOnRoad);
    ASSERT_EQ(Rec(0, 0).CalculationMode, 0);
    length_ = Car().VehicleObj->GetComponentInChildren<BoxCollider>()->size().z;
  }

  VehicleTrafficData& Car() { return AICarTest::Car(id_); }
  AICarHandler& Handler() { return *Car().CarHandler; }

  // A 1,500 kg car of the player's standing on the road with its rear `overlap` metres into the
  // front of the lane spot.
  Rigidbody& ParkPlayerCarAheadOfTheSpot(float overlap) {
    GameObject& go = world().CreateObject("Player Car");
    go.SetLayer(kPlayerLayer);
    go.tag = "Player";
    const float z = kSpotZ + length_ * 0.5f + 2.25f - overlap;
    go.transform().SetPosition({0, 0.8f, z});
    go.AddComponent<BoxCollider>().SetSize({2.0f, 1.4f, 4.5f});
    auto& body = go.AddComponent<Rigidbody>();
    body.SetMass(1500.0f);
    return body;
  }

  // Knocks the car off its lane to `offset` from its spot, standing still there.
  void KnockOff(const Vector3& offset) {
    Handler().DebugBringOffRoad();
    ASSERT_FALSE(Car().IsOnRoad);
    Step();
    Car().VehicleRigidbody->SetPosition(Car().LastTargetPosition + offset);
    Car().VehicleRigidbody->SetVelocity(kZero);
    Step(5);
  }
  // Ends its drive back: it is put back on the lane at its next update.
  void GiveUp() {
    Handler().PathData.HasPathGenerated = true;
    Handler().PathData.HasReachedDestination = true;
  }

  // The fastest `body` goes over the next `frames` frames.
  float FastestOver(const Rigidbody& body, int frames) {
    float fastest = 0.0f;
    for (int i = 0; i < frames; ++i) {
      Step();
      fastest = std::max(fastest, Magnitude(body.velocity()));
    }
    return fastest;
  }

  // A 200 kg crate (not the player's) 10 cm into the front of the lane spot.
  Rigidbody& CrateAtTheSpot() {
    GameObject& crate = world().CreateObject("Crate");
    crate.transform().SetPosition({0, 0.5f, kSpotZ + length_ * 0.5f + 0.4f});
    crate.AddComponent<BoxCollider>().SetSize({1, 1, 1});
    auto& body = crate.AddComponent<Rigidbody>();
    body.SetMass(200.0f);
    return body;
  }

  Transform* player_ = nullptr;
  int id_ = -1;
  float length_ = 0.0f;
};

TEST_F(PutBack, ACarThatGivesUpJumpsBackToItsLaneWithoutPushingWhatStandsThere) {
  // Behind and beside its spot, turned a little and tipped: the jump aims at the spot.
  KnockOff({3.0f, 0.0f, -3.0f});
  Car().VehicleRigidbody->SetRotation(Euler(0.0f, 10.0f, 20.0f));
  // Not the player's, so the car does not wait for it.
  Rigidbody& crate = CrateAtTheSpot();
  Step();
  GiveUp();
  Step();
  ASSERT_TRUE(Car().IsOnRoad);
  const Transform& t = Car().VehicleObj->transform();
  EXPECT_TRUE(ApproxEqual(t.position(), Car().LastTargetPosition));
  EXPECT_LT(Angle(t.forward(), kForward), 1.0f);  // along its lane, upright
  EXPECT_LT(Angle(t.up(), kUp), 1.0f);
  EXPECT_EQ(Handler().rejoinCount(), 1);
  // The crate is nudged out of the way (and knocks the car off again, as any touch does).
  EXPECT_LT(FastestOver(crate, 30), 5.0f);
}

TEST_F(PutBack, ACarWaitsBesideItsLaneWhileThePlayersCarStandsDeepInItsSpot) {
  KnockOff({3.0f, 0.0f, -3.0f});  // behind and beside: the jump aims at the player's car
  Rigidbody& player = ParkPlayerCarAheadOfTheSpot(1.5f);
  Step(30);
  GiveUp();
  EXPECT_LT(FastestOver(player, 120), 1.0f);
  ASSERT_FALSE(Car().IsOnRoad);
  EXPECT_EQ(Handler().rejoinCount(), 0);
  EXPECT_EQ(Handler().Inputs.InputAcceleration, 0.0f);
  EXPECT_LT(Distance(Car().VehicleRigidbody->position(), Car().LastTargetPosition + Vector3(3, 0, -3)), 0.5f);

  // The player drives on: the car takes its spot at once.
  player.SetPosition(player.position() + Vector3(0, 0, 10));
  Step(2);
  ASSERT_TRUE(Car().IsOnRoad);
  EXPECT_TRUE(ApproxEqual(Car().VehicleObj->transform().position(), Car().LastTargetPosition));
  EXPECT_LT(FastestOver(player, 30), 1.0f);
}

// Nose to nose with the player's car and nearly on its spot: waiting there would block both.
TEST_F(PutBack, ACarAlmostOnItsSpotAndTouchingThePlayersCarRejoinsAtOnce) {
  KnockOff({0.0f, 0.0f, -0.3f});
  Rigidbody& player = ParkPlayerCarAheadOfTheSpot(0.3f);
  Step(30);
  GiveUp();
  Step();
  EXPECT_TRUE(Car().IsOnRoad);
  EXPECT_LT(FastestOver(player, 60), 1.0f);
}

TEST_F(PutBack, ACarBackFromBeingParkedUndergroundLandsOnItsLaneWithoutAPush) {
  player_->SetPosition({0, 0, kSpotZ + 600.0f});
  tw.StepSeconds(6.0f);
  ASSERT_EQ(Rec(0, 0).CalculationMode, 3);
  ASSERT_TRUE(ApproxEqual(Car().VehicleRigidbody->position(), manager().DespawnCarPosition));
  Rigidbody& crate = CrateAtTheSpot();
  player_->SetPosition({0, 0, kSpotZ - 20.0f});  // back, as after a respawn
  for (int i = 0; i < 60 && Rec(0, 0).CalculationMode == 3; ++i) Step();
  ASSERT_EQ(Rec(0, 0).CalculationMode, 0);
  EXPECT_TRUE(ApproxEqual(Car().VehicleObj->transform().position(), Car().LastTargetPosition));
  EXPECT_LT(FastestOver(crate, 30), 5.0f);
}

}  // namespace
}  // namespace fw
