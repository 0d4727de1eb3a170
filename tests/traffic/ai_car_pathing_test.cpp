// The way back to the lane on a real navigation mesh: planning spread over frames, division points,
// waypoints across the road, no mesh below the vehicle, following leg by leg, the last leg, giving
// up far from the mesh, and the rejoin.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "traffic/ai_car_fixture.hpp"

namespace fw {
namespace {

using test::AICarTest;

class Pathing : public AICarTest {
 protected:
  void SetUp() override {
    manager().TrafficActionWhenHit = Action::SmartAIDynamicallyRejoin;
    Step();
  }
  // Starts a planning run towards `destination` and counts the frames until it publishes.
  int FramesToPublish(AICarHandler& h, const Vector3& destination, int limit = 400) {
    h.StartRoutine(h.GeneratePath(destination));
    for (int frame = 1; frame <= limit; ++frame) {
      Step();
      if (h.PathData.HasPathGenerated) return frame;
    }
    return -1;
  }
  // The vehicle off its rails as a hit leaves it under the rejoin action, without the planning.
  static void OffRails(AICarHandler& h) {
    h.SelfVehicleData->IsOnRoad = false;
    h.SelfRigidbody->SetIsKinematic(false);
    h.SelfRigidbody->useGravity = true;
    h.SetWheelCollidersActive(true);
  }
  static void Publish(AICarHandler& h, std::vector<Vector3> waypoints) {
    h.PathData.GeneratedPath = std::move(waypoints);
    h.PathData.HasPathGenerated = true;
    h.PathData.CurPathId = 0;
    h.PathData.Path.reset();
  }
  static void MoveTo(AICarHandler& h, const Vector3& p) { h.SelfRigidbody->SetPosition(p); }
};

TEST_F(Pathing, WaypointsLieAcrossTheRoadAtDivisionPointsEvery20mAndPlanningTakesAFrameAProbe) {
  struct Case {
    std::string name;
    float halfWidth;  // of the road; the mesh keeps 1 m from its edges
    float startX;
    std::vector<float> waypointZ;  // before the final point
    float zTolerance;
    float waypointX;
    int frames;
  };
  // A road 16 m wide; the vehicle stands 3 m off its centre line, 4 m from the nearer mesh edge
  // (so that the probes around that edge see the ground, not the vehicle's own roof).
  const std::vector<Case> cases{
      // Nearest edge on the left: a quarter of the way across from it.
      {"near the left edge", 8.0f, -3.0f, {0, 15, 30}, 0.3f, -3.5f, 3 + 3 + 3 * 14},
      // Nearest edge on the right: the probes find the off-mesh ground at about 270 degrees, so
      // the waypoint lies three quarters of the way across, at the same place. After the first one
      // the probes turn towards the previous waypoint, across the road, so the search runs a little
      // diagonally.
      {"near the right edge", 8.0f, 3.0f, {0, 15, 30}, 2.0f, -3.5f, 3 + 3 + 3 * 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(BuildNavStrip(0.0f, c.halfWidth, -20.0f, 80.0f));
    AICarHandler& h = FreshVehicle({c.startX, 0, 0});
    Step();
    const Vector3 destination(c.startX, 0, 45);  // one straight raw segment of 45 m
    EXPECT_EQ(FramesToPublish(h, destination), c.frames);

    const std::vector<Vector3>& path = h.PathData.GeneratedPath;
    ASSERT_EQ(path.size(), c.waypointZ.size() + 1);
    for (std::size_t i = 0; i < c.waypointZ.size(); ++i) {
      EXPECT_NEAR(path[i].z, c.waypointZ[i], i == 0 ? 0.3f : c.zTolerance) << i;
      EXPECT_NEAR(path[i].x, c.waypointX, 0.35f) << i;
    }
    // The final point is the ground below the destination itself, not a mesh sample.
    EXPECT_TRUE(ApproxEqual(path.back(), destination));
    EXPECT_EQ(h.PathData.CurPathId, AICarHandler::FirstWaypointAhead(path, h.SelfRigidbody->position()));
    EXPECT_LE(h.PathData.CurPathId, 1);  // it stands at the first waypoint
    EXPECT_FALSE(h.PathData.Path.has_value());
    // On its rails: no further run.
    Step(60);
    EXPECT_EQ(world().routineCount(), 0U);
    world().DestroyImmediate(h.gameObject());
  }
  EXPECT_EQ(tw.log.Count(LogLevel::Error), 0);
}

TEST_F(Pathing, AHitVehiclePlansTwoSecondsAfterTheHitAndAgainAndAgainWhileOffItsRails) {
  ASSERT_TRUE(BuildNavStrip(0.0f, 8.0f, -20.0f, 80.0f));
  AICarHandler& h = FreshVehicle({-3, 0, 0});
  RecordOf(h).LastTargetPosition = {-3, 0, 45};
  OpenImpactGate(h);
  Step();
  h.DebugBringOffRoad();
  const int perSecond = 60;
  Step(2 * perSecond - 2 + 48);
  EXPECT_FALSE(h.PathData.HasPathGenerated);
  Step(3);
  ASSERT_TRUE(h.PathData.HasPathGenerated);
  EXPECT_EQ(h.PathData.GeneratedPath.size(), 4U);
  // Back to back: each publication starts the next run towards the lane position as it is then.
  EXPECT_EQ(world().routineCount(), 1U);
  RecordOf(h).LastTargetPosition = {-3, 0, 30};
  const auto framesToNext = [&] {
    h.PathData.HasPathGenerated = false;
    for (int frame = 1; frame <= 200; ++frame) {
      Step();
      if (h.PathData.HasPathGenerated) return frame;
    }
    return -1;
  };
  EXPECT_NEAR(framesToNext(), 48, 2);  // the run that started towards 45 m
  EXPECT_EQ(h.PathData.GeneratedPath.size(), 4U);
  EXPECT_EQ(framesToNext(), 3 + 2 + 2 * 14);
  ASSERT_EQ(h.PathData.GeneratedPath.size(), 3U);
  EXPECT_TRUE(ApproxEqual(h.PathData.GeneratedPath.back(), Vector3(-3, 0, 30)));
}

TEST(FirstWaypointAhead, FollowingPicksUpAfterTheStretchOfThePathNearestTheVehicle) {
  const std::vector<Vector3> path{{0, 0, 0}, {0, 0, 20}, {0, 0, 40}, {10, 0, 60}};
  const std::pair<Vector3, int> cases[] = {
      {{0, 0, -5}, 0},  // still before the first waypoint
      {{2, 3, 10}, 1},  // heights play no part
      {{-4, 0, 25}, 2}, {{20, 0, 58}, 3}, {{30, 0, 90}, 3},
  };
  for (const auto& [position, expected] : cases) {
    EXPECT_EQ(AICarHandler::FirstWaypointAhead(path, position), expected) << position.x << ", " << position.z;
  }
  EXPECT_EQ(AICarHandler::FirstWaypointAhead({{5, 0, 5}}, {50, 0, 50}), 0);
  EXPECT_EQ(AICarHandler::FirstWaypointAhead({}, {0, 0, 0}), 0);
}

TEST_F(Pathing, AVehicleWithNoMeshWithin100mBelowItNeverPlansNorDrives) {
  ASSERT_TRUE(BuildNavStrip(300.0f, 5.0f, -20.0f, 80.0f));
  AICarHandler& h = FreshVehicle({0, 0, 0});
  RecordOf(h).LastTargetPosition = {300, 0, 40};
  OpenImpactGate(h);
  Step();
  h.DebugBringOffRoad();
  tw.StepSeconds(2.5f);
  EXPECT_EQ(world().routineCount(), 0U);  // the run ended at once and started no other
  Updates(h, 60);
  EXPECT_FALSE(h.PathData.HasPathGenerated);
  EXPECT_EQ(h.Inputs.InputAcceleration, 0.0f);
  EXPECT_EQ(h.Inputs.InputHorizontal, 0.0f);
  EXPECT_FALSE(RecordOf(h).IsOnRoad);
  EXPECT_EQ(tw.log.Count(LogLevel::Error), 0);
}

TEST_F(Pathing, FollowingSteersCornerByCornerAndNeverAdvancesOnTheLastLeg) {
  ASSERT_TRUE(BuildNavStrip(0.0f, 5.0f, -20.0f, 120.0f));
  AICarHandler& h = FreshVehicle({0, 0, 0});
  Step();
  OffRails(h);
  RecordOf(h).LastTargetPosition = {0, 0, 400};  // its lane position is far ahead
  Publish(h, {{0, 0, 40}, {0, 0, 80}});
  AICarVehicleData& pd = h.PathData;

  h.UpdateAIInputs();  // computes the first leg; steering starts with the next update
  ASSERT_TRUE(pd.Path.has_value());
  EXPECT_EQ(pd.Path->status, NavMeshPathStatus::PathComplete);
  EXPECT_EQ(pd.CornerId, 1);
  EXPECT_EQ(h.Inputs.InputAcceleration, 0.0f);
  h.UpdateAIInputs();
  EXPECT_EQ(h.Inputs.InputAcceleration, 1.0f);  // at rest, straight at the corner 40 m ahead
  EXPECT_EQ(pd.CornerId, 1);

  MoveTo(h, {0, 0, 30});  // the corner is 10 m away: reached
  h.UpdateAIInputs();
  EXPECT_EQ(pd.CurPathId, 1);
  EXPECT_FALSE(pd.Path.has_value());
  h.UpdateAIInputs();
  ASSERT_TRUE(pd.Path.has_value());
  EXPECT_NEAR(pd.Path->corners.back().z, 80.0f, 0.3f);

  MoveTo(h, {0, 0, 70});  // on the last leg, 10 m from its corner: it keeps steering at it
  for (int i = 0; i < 5; ++i) h.UpdateAIInputs();
  EXPECT_EQ(pd.CurPathId, 1);
  EXPECT_EQ(pd.CornerId, 1);
  EXPECT_TRUE(pd.Path.has_value());
  EXPECT_FALSE(pd.HasReachedDestination);

  // A leg that is not complete gives no new inputs until the next publication replaces it.
  pd.Path->status = NavMeshPathStatus::PathPartial;
  h.Inputs.InputAcceleration = 0.42f;
  h.UpdateAIInputs();
  EXPECT_EQ(h.Inputs.InputAcceleration, 0.42f);
}

TEST_F(Pathing, FollowingEndsWhenNoLegCanBeFoundAndTheVehicleRejoinsItsLane) {
  struct Case {
    std::string name;
    Vector3 vehicle;
    std::vector<Vector3> waypoints;
  };
  const std::vector<Case> cases{
      {"more than 150 m from any mesh", {200, 0, 0}, {{0, 0, 40}}},
      {"a waypoint far from the mesh", {0, 0, 0}, {{0, 0, 300}}},
      {"no waypoint at all", {0, 0, 0}, {}},
  };
  ASSERT_TRUE(BuildNavStrip(0.0f, 5.0f, -20.0f, 100.0f));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AICarHandler& h = FreshVehicle(c.vehicle);
    Step();
    OffRails(h);
    h.SetHazardsActive(true);
    RecordOf(h).LastTargetPosition = {0, 0, 900};
    Publish(h, c.waypoints);

    h.UpdateAIInputs();
    EXPECT_TRUE(h.PathData.HasReachedDestination);
    EXPECT_FALSE(RecordOf(h).IsOnRoad);  // the rejoin is the next update's
    h.UpdateAIInputs();
    EXPECT_TRUE(RecordOf(h).IsOnRoad);
    EXPECT_TRUE(h.SelfRigidbody->isKinematic());
    EXPECT_TRUE(h.SelfRigidbody->useGravity);
    EXPECT_FALSE(h.wheelCollidersActive());
    EXPECT_FALSE(h.hazardsActive());
    EXPECT_FALSE(h.PathData.HasPathGenerated);
    EXPECT_FLOAT_EQ(h.timeSinceLastImpact(), 0.1f);
    EXPECT_EQ(h.rejoinCount(), 1);
    EXPECT_EQ(h.giveUpCount(), 1);
    world().DestroyImmediate(h.gameObject());
  }
}

TEST_F(Pathing, BackBesideItsLanePositionTheVehicleRejoinsAndItsNextHitStartsAfresh) {
  ASSERT_TRUE(BuildNavStrip(0.0f, 5.0f, -20.0f, 100.0f));
  AICarHandler& h = FreshVehicle({0, 0, 0});
  Step();
  OffRails(h);
  Publish(h, {{0, 0, 40}});
  RecordOf(h).LastTargetPosition = {3, 0, 16};  // 16.3 m away: not yet
  h.UpdateAIInputs();
  EXPECT_FALSE(h.PathData.HasReachedDestination);
  RecordOf(h).LastTargetPosition = {3, 0, 14};
  h.UpdateAIInputs();
  EXPECT_TRUE(h.PathData.HasReachedDestination);
  h.UpdateAIInputs();
  ASSERT_TRUE(RecordOf(h).IsOnRoad);
  EXPECT_EQ(h.rejoinCount(), 1);
  EXPECT_EQ(h.giveUpCount(), 0);  // it got there

  // Right after the rejoin a hit counts at once, and it starts a new drive: the flag of the last
  // one does not send the vehicle straight back.
  EXPECT_EQ(manager().SparkID, 0);
  h.OnCollisionEnter(Hit(Other(false), 12.0f));
  EXPECT_EQ(manager().SparkID, 1);
  EXPECT_FALSE(RecordOf(h).IsOnRoad);
  EXPECT_FALSE(h.PathData.HasReachedDestination);
  EXPECT_FALSE(h.PathData.HasPathGenerated);
  h.UpdateAIInputs();
  EXPECT_FALSE(RecordOf(h).IsOnRoad);
}

TEST_F(Pathing, ACarLyingOnItsRoofForThreeSecondsGivesUpAndIsPutBackOnItsLane) {
  ASSERT_TRUE(BuildNavStrip(0.0f, 5.0f, -20.0f, 100.0f));
  AICarHandler& h = FreshVehicle({0, 0, 0});
  Step();
  OffRails(h);
  h.SelfRigidbody->SetIsKinematic(true);  // held where the test puts it
  RecordOf(h).LastTargetPosition = {0, 0, 90};
  Publish(h, {{0, 0, 40}, {0, 0, 80}});
  const int perSecond = static_cast<int>(std::lround(1.0f / world().time.deltaTime));

  h.transform().SetRotation(Euler(0, 0, 60));  // leaning hard, but still on its wheels
  for (int i = 0; i < 5 * perSecond; ++i) h.UpdateAIInputs();
  EXPECT_FALSE(h.PathData.HasReachedDestination);

  h.transform().SetRotation(Euler(0, 0, 180));
  for (int i = 0; i < 3 * perSecond - 2; ++i) h.UpdateAIInputs();
  EXPECT_FALSE(h.PathData.HasReachedDestination);
  h.transform().SetRotation(kIdentity);  // righted in time: the count starts again
  h.UpdateAIInputs();
  h.transform().SetRotation(Euler(0, 0, 180));
  for (int i = 0; i < 3 * perSecond - 2; ++i) h.UpdateAIInputs();
  EXPECT_FALSE(h.PathData.HasReachedDestination);
  for (int i = 0; i < 3; ++i) h.UpdateAIInputs();
  ASSERT_TRUE(h.PathData.HasReachedDestination);
  h.UpdateAIInputs();
  EXPECT_TRUE(RecordOf(h).IsOnRoad);
  EXPECT_EQ(h.rejoinCount(), 1);
  EXPECT_EQ(h.giveUpCount(), 1);
}

}  // namespace
}  // namespace fw
