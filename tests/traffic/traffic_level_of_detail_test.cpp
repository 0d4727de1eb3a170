// Calculation modes and road alignment: thresholds on both graphics tiers, the body set-up per mode,
// the ray-cast budget and cadence, heights from the road surface, and wheel spin.
#include <gtest/gtest.h>

#include "platform/physics.hpp"
#include "traffic/ai_car_handler.hpp"
#include "traffic/traffic_fixture.hpp"

namespace fw {
namespace {

using test::TrafficTest;

// Checks how the distance to the monitored player selects one of four calculation modes, and what
// each mode does to a vehicle's body, height, ray casts and wheels. Some tests call
// UpdateAICalculationMode directly with a chosen lane point, which gives exact distances without
// running frames; others step the world and let the manager evaluate the vehicles itself. The
// player must be registered first, since without a monitored transform a vehicle counts as far.
class Detail : public TrafficTest {
 protected:
  // One vehicle on a 1000 m lane along +x, and the player at the origin.
  AIVehicleLaneData& LoneVehicle() {
    const int road = AddRoad();
    AddLane(road, {0, 0, 0}, {1000, 0, 0});
    Spawn(road, 0, 0.5f);
    AddPlayer({0, 0, 0});
    return Rec(road, 0);
  }
};

class DetailOnLowTier : public TrafficTest {
 protected:
  // The tier has to go in through the constructor, because the base class creates the manager
  // there.
  DetailOnLowTier() : TrafficTest(1, 0) {}
};

TEST_F(DetailOnLowTier, CreationReadsTheDeviceGraphicsTier) { EXPECT_EQ(manager().CachedGraphicsTier, 0); }

TEST_F(Detail, ModesFollowTheSquaredDistanceOnBothTiers) {
  AIVehicleLaneData& rec = LoneVehicle();
  TrafficLaneManager& m = manager();
  TrafficLaneData& lane = Lane(0, 0);
  struct Case {
    float distance;
    int tier1;
    int tier0;
  };
  // The distances sit just either side of the limits, which are compared squared. On tier 1, 31.5
  // and 31.7 m give 992 and 1005, around 1000; 141.3 and 141.5 m straddle 20000; and 200 m is
  // exactly 40000, which already counts as mode 3. Tier 0 changes over at a third of these values:
  // 18.2 and 18.3 m give 331 and 335, around 333.
  const std::vector<Case> cases{
      {10.0f, 0, 0},  {18.2f, 0, 0},  {18.3f, 0, 1},  {31.5f, 0, 1},  {31.7f, 1, 1},
      {81.5f, 1, 1},  {81.7f, 1, 2},  {115.3f, 1, 2}, {115.5f, 1, 3}, {141.3f, 1, 3},
      {141.5f, 2, 3}, {150.0f, 2, 3}, {199.9f, 2, 3}, {200.0f, 3, 3}, {800.0f, 3, 3},
  };
  // Seconds until the next evaluation, indexed by mode. Being off the road changes only modes 1
  // and 2.
  const float onRoadRecheck[4] = {5.0f, 0.05f, 0.2f, 0.5f};
  const float offRoadRecheck[4] = {5.0f, 3.0f, 3.0f, 0.5f};
  for (const int tier : {1, 0}) {
    m.CachedGraphicsTier = tier;
    for (const bool onRoad : {true, false}) {
      Car(rec.VehicleID).IsOnRoad = onRoad;
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "tier " << tier << (onRoad ? " on" : " off") << " road, " << c.distance << " m");
        const int expected = tier == 0 ? c.tier0 : c.tier1;
        const float recheck = m.UpdateAICalculationMode(rec, lane, {c.distance, 0.0f, 0.0f});
        EXPECT_EQ(rec.CalculationMode, expected);
        EXPECT_EQ(recheck, onRoad ? onRoadRecheck[expected] : offRoadRecheck[expected]);
        const int counts[4] = {m.CalcMode0Count, m.CalcMode1Count, m.CalcMode2Count, m.CalcMode3Count};
        // Just one counter may be 1, so a mode change must also take the vehicle out of its old
        // mode's count. Each pass after the first starts at 10 m from the 800 m of the pass
        // before, which covers the jump from mode 3 to 0.
        for (int mode = 0; mode < 4; ++mode) EXPECT_EQ(counts[mode], mode == expected ? 1 : 0);
      }
    }
  }
  // The player stands at the origin, so a point 1 m away would be mode 0 if it were still
  // monitored.
  m.ClearMonitoredTransforms();
  Car(rec.VehicleID).IsOnRoad = true;
  (void)m.UpdateAICalculationMode(rec, lane, {1.0f, 0.0f, 0.0f});
  EXPECT_EQ(rec.CalculationMode, 3) << "with nothing monitored every vehicle is far";
}

TEST_F(Detail, EachModeSetsTheBodyUpOnAndOffTheRoad) {
  AIVehicleLaneData& rec = LoneVehicle();
  TrafficLaneManager& m = manager();
  VehicleTrafficData& car = Car(rec.VehicleID);
  Rigidbody& body = *car.VehicleRigidbody;
  const AICarHandler& handler = *car.CarHandler;
  struct Row {
    int mode;
    float distance;
    bool interpolate, kinematic, gravity, collisions, wheels;
  };
  // On the road the body stays kinematic in every mode, and collisions stop from mode 2 on. Off
  // the road, physics drives the vehicle in modes 0 to 2, with gravity and wheel colliders on, and
  // mode 3 turns all of that off.
  const std::vector<Row> onRoad{
      {0, 10.0f, true, true, false, true, false},
      {1, 100.0f, false, true, false, true, false},
      {2, 170.0f, false, true, false, false, false},
      {3, 500.0f, false, true, false, false, false},
  };
  const std::vector<Row> offRoad{
      {0, 10.0f, true, false, true, true, true},
      {1, 100.0f, false, false, true, true, true},
      {2, 170.0f, false, false, true, true, true},
      {3, 500.0f, false, true, false, false, false},
  };
  const auto check = [&](const Row& r, bool isOnRoad) {
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << (isOnRoad ? " on" : " off") << " road");
    const Vector3 at{r.distance, 0.0f, 0.0f};
    (void)m.UpdateAICalculationMode(rec, Lane(0, 0), at);
    // A failed ASSERT leaves only this lambda, so the remaining rows still run.
    ASSERT_EQ(rec.CalculationMode, r.mode);
    EXPECT_EQ(body.interpolation == RigidbodyInterpolation::Interpolate, r.interpolate);
    EXPECT_EQ(body.isKinematic(), r.kinematic);
    EXPECT_EQ(body.useGravity, r.gravity);
    EXPECT_EQ(body.detectCollisions(), r.collisions);
    EXPECT_EQ(handler.wheelCollidersActive(), r.wheels);
    for (const Ref<WheelCollider>& w : handler.Config.FrontWheels) EXPECT_EQ(w->enabled(), r.wheels);
    for (const Ref<WheelCollider>& w : handler.Config.RearWheels) EXPECT_EQ(w->enabled(), r.wheels);
    if (r.mode == 3) {
      // By default a far vehicle is moved away to the despawn position, whether or not it was on
      // the road.
      EXPECT_TRUE(ApproxEqual(body.position(), m.DespawnCarPosition));
    } else if (isOnRoad) {
      // Snapped onto the road at once: on the surface, upright, facing along the lane.
      const Transform& t = car.VehicleObj->transform();
      EXPECT_EQ(t.position(), car.LastTargetPosition);
      EXPECT_NEAR(car.LastTargetPosition.y, 0.0f, 1e-4f);
      EXPECT_NEAR(car.LastTargetPosition.x, r.distance, 1e-4f);
      EXPECT_NEAR(Dot(t.up(), kUp), 1.0f, 1e-4f);
      EXPECT_NEAR(Dot(t.forward(), kRight), 1.0f, 1e-4f);
    }
  };
  for (const Row& r : onRoad) check(r, true);
  car.IsOnRoad = false;
  for (const Row& r : offRoad) check(r, false);

  // Far vehicles left where they are under DisableGameObject.
  car.IsOnRoad = true;
  // With this action the vehicle keeps the place of its last near update, x = 10, although the
  // second call passes a point at 500 m.
  m.TrafficActionWhenFar = TrafficLaneManager::ActionWhenFar::DisableGameObject;
  (void)m.UpdateAICalculationMode(rec, Lane(0, 0), {10.0f, 0.0f, 0.0f});
  (void)m.UpdateAICalculationMode(rec, Lane(0, 0), {500.0f, 0.0f, 0.0f});
  ASSERT_EQ(rec.CalculationMode, 3);
  EXPECT_NEAR(car.VehicleObj->transform().position().x, 10.0f, 1e-4f);
}

// Five parallel lanes of ten vehicles each, all within 81 m of the player.
class Budget : public TrafficTest {
 protected:
  explicit Budget(int tier = 1) : TrafficTest(1, tier) {}
  void FillFifty() {
    for (int l = 0; l < 5; ++l) {
      const int road = AddRoad();
      const float x = -8.0f + 4.0f * static_cast<float>(l);
      AddLane(road, {x, 0, 0}, {x, 0, 400});
      // Progress runs from 0.3 to 0.66 on a 400 m lane, so the vehicles stand 16 m apart from z =
      // 120 to z = 264. The farthest is 80 m along and 8 m across from the player, about 80.4 m,
      // which is within mode 1 even on the lowest tier.
      for (int k = 0; k < 10; ++k) Spawn(road, 0, 0.3f + 0.04f * static_cast<float>(k));
    }
    AddPlayer({0, 0, 200});
  }
  void ExpectBudget(int expected) {
    FillFifty();
    TrafficLaneManager& m = manager();
    Step(2);
    EXPECT_EQ(m.CalcMode3Count, 0);
    EXPECT_EQ(m.CalcMode0Count + m.CalcMode1Count + m.CalcMode2Count, 50);
    EXPECT_EQ(m.MaxRaycastsPerFrame, expected);
    int total = 0;
    for (int frame = 0; frame < 60; ++frame) {
      Step();
      EXPECT_EQ(m.MaxRaycastsPerFrame, expected);
      total += m.RaycastsThisFrame;
    }
    // Guards against a frame loop in which no ray was cast at all.
    EXPECT_GT(total, 0);
  }
};
class BudgetOnLowTier : public Budget {
 protected:
  BudgetOnLowTier() : Budget(0) {}
};

TEST_F(Budget, FiftyVehiclesInModesZeroToTwoGiveTwentyCastsAFrame) { ExpectBudget(20); }
TEST_F(BudgetOnLowTier, FiftyVehiclesGiveEighteenCastsAFrameOnTheLowestTier) { ExpectBudget(18); }

TEST_F(Detail, NearVehiclesCastEveryOtherStepAndMidRangeOnesEveryThird) {
  const int road = AddRoad();
  AddLane(road, {0, 0, 0}, {0, 0, 1000});
  Spawn(road, 0, 0.2f);
  Transform& player = AddPlayer({10, 0, 200});
  TrafficLaneManager& m = manager();
  const AIVehicleLaneData& rec = Rec(road, 0);
  // An offset of 10 m squares to 100, inside mode 0, and 60 m squares to 3600, inside mode 1.
  for (const auto& [offset, mode, period] :
       std::vector<std::tuple<float, int, int>>{{10, 0, 2}, {60, 1, 3}}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    // The player keeps pace beside the vehicle, long enough for a mode-0 vehicle's next evaluation.
    const auto follow = [&, offset = offset](int frames) {
      for (int i = 0; i < frames; ++i) {
        player.SetPosition(Lane(road, 0).Bezier->GetPosition(rec.VehicleProgress, true) +
                           Vector3(offset, 0, 0));
        Step();
      }
    };
    // At 60 frames a second this is about 6.7 s, longer than the 5 s a mode-0 vehicle waits before
    // it is evaluated again.
    follow(400);
    ASSERT_EQ(rec.CalculationMode, mode);
    std::vector<int> casts;
    for (int frame = 0; frame < 12; ++frame) {
      follow(1);
      casts.push_back(m.RaycastsThisFrame);
    }
    // Which frame of the cycle casts isn't known, so each count is compared with the one a full
    // period earlier.
    for (std::size_t i = static_cast<std::size_t>(period); i < casts.size(); ++i) {
      EXPECT_EQ(casts[i], casts[i - static_cast<std::size_t>(period)]) << i;
    }
    int sum = 0;
    for (const int c : casts) sum += c;
    // Twelve frames divide evenly by both periods, giving 6 casts at every second step and 4 at
    // every third.
    EXPECT_EQ(sum, static_cast<int>(casts.size()) / period);
  }
}

TEST_F(Detail, HeightsComeFromTheRoadSurfaceBelowTheLanePoint) {
  // Outside the test ground, each lane over its own decks (or none).
  struct Case {
    const char* what;
    float laneHeight;
    std::vector<float> deckTops;
    float expected;
  };
  // The highest deck below the ray's start wins. A deck 6 m above the lane is hit and one 12 m
  // above is missed, so the ray starts somewhere between those heights.
  const std::vector<Case> cases{
      {"no road below: the height starts at 0", 5.0f, {}, 0.0f},
      {"deck at the lane", 3.0f, {3.0f}, 3.0f},
      {"overpass 6 m above the lane lifts the vehicle", 1.0f, {1.0f, 7.0f}, 7.0f},
      {"a deck 12 m above is above the ray's start", 1.0f, {1.0f, 13.0f}, 1.0f},
  };
  TrafficLaneManager& m = manager();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The test ground ends at x = 2000, so from 3000 on only a case's own decks can be hit. The
    // 200 m spacing keeps each case's decks, 20 m wide, clear of the next lane.
    const float x = 3000.0f + 200.0f * static_cast<float>(i);
    const int road = AddRoad();
    AddLane(road, {x, c.laneHeight, 0}, {x, c.laneHeight, 100});
    for (const float top : c.deckTops) AddRoadSurface({x, top, 50.0f}, 10.0f, 60.0f);
    Spawn(road, 0, 0.5f);
  }
  Transform& player = AddPlayer({0, 0, 0});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const float x = 3000.0f + 200.0f * static_cast<float>(i);
    player.SetPosition({x + 5.0f, 0.0f, 50.0f});
    // The case number serves as the road index because the map starts empty and the first loop
    // adds one road per case.
    AIVehicleLaneData& rec = Rec(static_cast<int>(i), 0);
    VehicleTrafficData& car = Car(rec.VehicleID);
    (void)m.UpdateAICalculationMode(rec, Lane(static_cast<int>(i), 0), {x, cases[i].laneHeight, 50.0f});
    ASSERT_EQ(rec.CalculationMode, 0);
    EXPECT_NEAR(car.LastTargetPosition.y, cases[i].expected, 1e-3f);
    // The lane's own height is remembered separately from the height found on the road: in the
    // overpass case 1 here against 7 above.
    EXPECT_EQ(car.LastYBezierPos, cases[i].laneHeight);
    // Back to far, so that the next case snaps again.
    (void)m.UpdateAICalculationMode(rec, Lane(static_cast<int>(i), 0), {x + 5000.0f, 0.0f, 50.0f});
  }
}

TEST_F(Detail, ASlopedRoadTiltsTheVehicleAndNeverRaycastKeepsItUpright) {
  const int road = AddRoad();
  AddLane(road, {3000, 0, 0}, {3000, 0, 100});
  AddRoadSurface({3000, 0, 50}, 10.0f, 60.0f, Euler(-10.0f, 0.0f, 0.0f));  // rising towards +z
  Spawn(road, 0, 0.5f);
  Transform& player = AddPlayer({3005, 0, 50});
  AIVehicleLaneData& rec = Rec(road, 0);
  VehicleTrafficData& car = Car(rec.VehicleID);
  TrafficLaneManager& m = manager();

  (void)m.UpdateAICalculationMode(rec, Lane(road, 0), {3000, 0, 50});
  // The expected normal is about (0, 0.985, -0.174), leaning back from the rise towards +z.
  const Vector3 normal = Euler(-10.0f, 0.0f, 0.0f) * kUp;
  const Transform& t = car.VehicleObj->transform();
  EXPECT_NEAR(Dot(t.up(), normal), 1.0f, 1e-4f);
  // The pitch is removed from the forward vector so that only the heading along the lane is
  // compared.
  EXPECT_NEAR(Dot(Normalized(Vector3(t.forward().x, 0, t.forward().z)), kForward), 1.0f, 1e-4f);
  EXPECT_NEAR(Distance(car.RaycastUpVector, normal), 0.0f, 1e-4f);

  m.NeverRaycast = true;
  // Sending the player 5 km off puts the vehicle in mode 3, so the next call brings it near again
  // and aligns it afresh without rays.
  player.SetPosition({8000, 0, 0});
  (void)m.UpdateAICalculationMode(rec, Lane(road, 0), {3000, 0, 50});
  player.SetPosition({3005, 0, 50});
  (void)m.UpdateAICalculationMode(rec, Lane(road, 0), {3000, 2.5f, 50});
  EXPECT_NEAR(Dot(t.up(), kUp), 1.0f, 1e-4f);
  // The sloped surface is at height 0 at this point, so 2.5 can only come from the lane point
  // passed in.
  EXPECT_EQ(car.LastTargetPosition.y, 2.5f) << "the lane curve's own height";
}

TEST_F(Detail, WheelsSpinOnlyInModeZero) {
  const int road = AddRoad();
  AddLane(road, {0, 0, 0}, {0, 0, 1000});
  Spawn(road, 0, 0.2f);
  Transform& player = AddPlayer({10, 0, 200});
  const AIVehicleLaneData& rec = Rec(road, 0);
  const VehicleTrafficData& car = Car(rec.VehicleID);
  const Transform& wheel = *car.Wheels.front();
  Step(5);
  ASSERT_EQ(rec.CalculationMode, 0);
  // A copy of the rotation, while wheel refers to the live transform, so the two can be compared
  // after a step.
  Quaternion before = wheel.localRotation();
  Step();
  // One turn per second at cruising speed: six degrees a frame.
  EXPECT_NEAR(Angle(before, wheel.localRotation()), 6.0f, 0.05f);

  // The player keeps pace 60 m to the side until the vehicle's 5 s wait has run out and it has
  // changed to mode 1.
  for (int i = 0; i < 400; ++i) {
    player.SetPosition(Lane(road, 0).Bezier->GetPosition(rec.VehicleProgress, true) + Vector3(60, 0, 0));
    Step();
  }
  ASSERT_EQ(rec.CalculationMode, 1);
  before = wheel.localRotation();
  // Ten frames would turn the wheel by 60 degrees at the mode-0 rate, far more than the comparison
  // could overlook.
  Step(10);
  EXPECT_TRUE(ApproxEqual(before, wheel.localRotation()));
}

}  // namespace
}  // namespace fw
