// Lane curves: exact ends, clamping and extrapolation, the facing table, the length cache, the
// point cache and the authoring operations.
#include "traffic/lane_bezier_handler.hpp"

#include <gtest/gtest.h>

#include "platform/physics.hpp"
#include "support/lane_curve.hpp"
#include "support/test_world.hpp"
#include "support/vector_expect.hpp"

namespace fw {
namespace {

using test::ExpectVec;

class LaneCurves : public test::WorldTest {
 protected:
  // A lane from `start` to `end` through the given control points, created the way a scene
  // creates it: built inactive, switched on once its fields are set.
  LaneBezierHandler& MakeLane(const Vector3& start, const Vector3& end,
                              const std::vector<Vector3>& controls = {}) {
    return test::MakeLaneCurve(world(), "Lane", start, end, controls);
  }
};

TEST_F(LaneCurves, CreationSnapshotsThePointsOnlyOnAStartPointWithAnEnd) {
  auto& lane = MakeLane({1, 2, 3}, {9, 2, 3}, {{4, 0, 0}, {5, 0, 0}, {6, 0, 0}});
  EXPECT_EQ(lane.CachedPoints[0], Vector3(1, 2, 3));
  EXPECT_EQ(lane.CachedPoints[1], Vector3(4, 0, 0));
  EXPECT_EQ(lane.CachedPoints[2], Vector3(5, 0, 0));  // a third control point is ignored
  EXPECT_EQ(lane.CachedPoints[3], Vector3(9, 2, 3));

  auto& one = MakeLane({0, 0, 0}, {10, 0, 0}, {{5, 0, 5}});
  EXPECT_EQ(one.CachedPoints[2], kZero);

  // Not a start point: the stored snapshot stays, the live points are not read.
  GameObject& go = world().CreateObject("Marker");
  go.SetActive(false);
  auto& marker = go.AddComponent<LaneBezierHandler>();
  marker.EndPoint = &world().CreateObject("End").transform();
  marker.EndPoint->SetPosition({3, 3, 3});
  marker.CachedPoints = {Vector3(7, 7, 7), kZero, kZero, Vector3(8, 8, 8)};
  go.SetActive(true);
  marker.UpdateCachedPoints();
  EXPECT_EQ(marker.CachedPoints[3], Vector3(8, 8, 8));
  ExpectVec(marker.GetPosition(0.5f, true), {7.5f, 7.5f, 7.5f});

  // A start point without an end point keeps its points too.
  marker.IsStartPoint = true;
  marker.EndPoint = nullptr;
  marker.UpdateCachedPoints();
  EXPECT_EQ(marker.CachedPoints[0], Vector3(7, 7, 7));
}

TEST_F(LaneCurves, ExactEndsReturnTheCachedPointsWhateverTheControls) {
  const std::vector<std::vector<Vector3>> shapes = {{}, {{0, 9, 5}}, {{3, 9, 1}, {-4, 2, 8}}};
  for (const auto& controls : shapes) {
    auto& lane = MakeLane({1, 1, 1}, {11, 2, 13}, controls);
    for (const bool curve : {true, false}) {
      EXPECT_EQ(lane.GetPosition(0.0f, curve), Vector3(1, 1, 1));
      EXPECT_EQ(lane.GetPosition(1.0f, curve), Vector3(11, 2, 13));
    }
  }
}

TEST_F(LaneCurves, StraightFormExtrapolatesAndCurvesClamp) {
  auto& straight = MakeLane({0, 0, 0}, {10, 0, 0});
  ExpectVec(straight.GetPosition(1.5f, true), {15, 0, 0});
  ExpectVec(straight.GetPosition(-0.5f, true), {-5, 0, 0});
  EXPECT_FLOAT_EQ(straight.GetLength(10, false), 10.0f);  // full length, not the short polyline

  auto& cubic = MakeLane({0, 0, 0}, {10, 0, 0}, {{0, 0, 5}, {10, 0, 5}});
  ExpectVec(cubic.GetPosition(1.5f, true), {10, 0, 0});
  ExpectVec(cubic.GetPosition(-2.0f, true), {0, 0, 0});
  ExpectVec(cubic.GetPosition(1.5f, false), {15, 0, 0});
  ExpectVec(cubic.GetPosition(0.5f, true), {5, 0, 3.75f});
  ExpectVec(cubic.GetPosition(0.5f, false), {5, 0, 0});

  auto& quadratic = MakeLane({0, 0, 0}, {10, 0, 0}, {{5, 0, 10}});
  ExpectVec(quadratic.GetPosition(0.5f, true), {5, 0, 5});
  ExpectVec(quadratic.GetPosition(3.0f, true), {10, 0, 0});
}

TEST_F(LaneCurves, VelocityDependsOnTheNumberOfControlPoints) {
  auto& straight = MakeLane({0, 0, 0}, {10, 0, 0});
  ExpectVec(straight.GetVelocity(7.0f), {10, 0, 0});
  auto& quadratic = MakeLane({0, 0, 0}, {10, 0, 0}, {{5, 0, 10}});
  ExpectVec(quadratic.GetVelocity(0.0f), {10, 0, 20});
  ExpectVec(quadratic.GetVelocity(2.0f), {10, 0, -60});  // unclamped
  auto& cubic = MakeLane({0, 0, 0}, {10, 0, 0}, {{0, 0, 5}, {10, 0, 5}});
  ExpectVec(cubic.GetVelocity(0.0f), {0, 0, 15});
  ExpectVec(cubic.GetVelocity(2.0f), {0, 0, -15});  // clamped to t = 1
}

TEST_F(LaneCurves, DirectionComesFromSixStepsWithHalvesToEven) {
  auto& lane = MakeLane({0, 0, 0}, {10, 0, 0});
  for (int k = 0; k < 6; ++k) lane.CachedDir[static_cast<std::size_t>(k)] = Euler(0, 10.0f * k, 0);
  const std::vector<std::pair<float, int>> cases = {{0.0f, 0},  {0.1f, 0}, {0.3f, 2},  {0.5f, 2},
                                                    {0.7f, 4},  {0.9f, 4}, {0.95f, 5}, {1.0f, 5},
                                                    {-1.0f, 0}, {2.0f, 5}, {0.11f, 1}, {std::nanf(""), 0}};
  for (const auto& [t, k] : cases) {
    EXPECT_EQ(lane.GetDirection(t), lane.CachedDir[static_cast<std::size_t>(k)]) << "progress " << t;
  }
}

TEST_F(LaneCurves, LengthIsCachedUntilForcedToRegenerate) {
  tw.ExpectError("GetLength accuracy must be higher");
  auto& lane = MakeLane({0, 0, 0}, {10, 0, 0}, {{0, 0, 0}, {10, 0, 0}});
  EXPECT_NEAR(lane.GetLength(10, false), 9.72f, 1e-4f);
  lane.SetPoint(3, {20, 0, 0});
  EXPECT_EQ(lane.CachedPoints[3], Vector3(20, 0, 0));
  EXPECT_NEAR(lane.GetLength(10, false), 9.72f, 1e-4f);  // stale on purpose
  const float regenerated = lane.GetLength(10, true);
  EXPECT_GT(regenerated, 15.0f);
  EXPECT_EQ(lane.GetLength(10, false), regenerated);

  // A stored positive length from the scene is used as it is.
  lane.CachedLength = 42.0f;
  EXPECT_EQ(lane.GetLength(10, false), 42.0f);

  // A failed computation stores 0 and is tried again at the next call.
  EXPECT_EQ(lane.GetLength(1, true), 0.0f);
  EXPECT_TRUE(tw.log.Contains("GetLength accuracy must be higher than 1!"));
  EXPECT_EQ(lane.CachedLength, 0.0f);
  EXPECT_NEAR(lane.GetLength(10, false), regenerated, 1e-5f);
}

TEST_F(LaneCurves, SetPointMovesTheSceneObjectBehindEachIndex) {
  auto& lane = MakeLane({0, 0, 0}, {10, 0, 0}, {{3, 0, 0}, {6, 0, 0}});
  lane.SetPoint(0, {0, 1, 0});
  lane.SetPoint(1, {3, 1, 0});
  lane.SetPoint(2, {6, 1, 0});
  lane.SetPoint(3, {10, 1, 0});
  EXPECT_EQ(lane.transform().position(), Vector3(0, 1, 0));
  EXPECT_EQ(lane.BezierPoints[0]->position(), Vector3(3, 1, 0));
  EXPECT_EQ(lane.BezierPoints[1]->position(), Vector3(6, 1, 0));
  EXPECT_EQ(lane.EndPoint->position(), Vector3(10, 1, 0));
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(lane.GetPoint(i).y, 1.0f);
  EXPECT_EQ(lane.GetPoint(4), kZero);

  // An index outside 0..3 moves nothing but still refreshes the cache.
  lane.EndPoint->SetPosition({10, 5, 0});
  lane.SetPoint(7, {99, 99, 99});
  EXPECT_EQ(lane.CachedPoints[3], Vector3(10, 5, 0));
}

TEST_F(LaneCurves, AddBezierPointPlacesAndNamesNewPoints) {
  auto& lane = MakeLane({0, 0, 0}, {30, 0, 0});
  lane.AddBezierPoint();
  ASSERT_EQ(lane.BezierPoints.size(), 1u);
  Transform& first = *lane.BezierPoints[0];
  EXPECT_EQ(first.gameObject().name, "Bezier 0");
  EXPECT_EQ(first.parent(), &lane.transform());
  ExpectVec(first.position(), {30 * 0.333f, 0, 0});

  // The second point goes to 0.666 of the lane as the curve stood before it was added: a
  // quadratic through the cached points, whose control point is refreshed here first.
  first.SetPosition({15, 0, 12});
  lane.UpdateCachedPoints();
  const Vector3 expected = lane.GetPosition(2 * 0.333f, true);
  lane.AddBezierPoint();
  ASSERT_EQ(lane.BezierPoints.size(), 2u);
  EXPECT_EQ(lane.BezierPoints[1]->gameObject().name, "Bezier 1");
  ExpectVec(lane.BezierPoints[1]->position(), expected);
  EXPECT_EQ(lane.BezierPoints[0].Get(), &first);
}

TEST_F(LaneCurves, RemoveBezierPointDestroysAtOnceAndKeepsTheOthersNames) {
  tw.ExpectError("there is no control point");
  auto& lane = MakeLane({0, 0, 0}, {30, 0, 0}, {{5, 0, 0}, {10, 0, 0}, {20, 0, 0}});
  const Ref<Transform> removed = lane.BezierPoints[1];
  lane.RemoveBezierPoint(1);
  EXPECT_FALSE(removed.IsAlive());
  ASSERT_EQ(lane.BezierPoints.size(), 2u);
  EXPECT_EQ(lane.BezierPoints[0]->gameObject().name, "Bezier 0");
  EXPECT_EQ(lane.BezierPoints[1]->gameObject().name, "Bezier 2");

  lane.RemoveBezierPoint(5);  // nothing to remove: reported, nothing changes
  EXPECT_EQ(lane.BezierPoints.size(), 2u);
  EXPECT_EQ(tw.log.Count(LogLevel::Error), 1);
}

TEST_F(LaneCurves, SwapExchangesStartAndEndAndKeepsTheControlPoints) {
  auto& lane = MakeLane({0, 0, 0}, {30, 0, 0}, {{5, 0, 4}, {20, 0, 4}});
  lane.SwapStartAndEndPositions();
  EXPECT_EQ(lane.transform().position(), Vector3(30, 0, 0));
  EXPECT_EQ(lane.EndPoint->position(), Vector3(0, 0, 0));
  EXPECT_EQ(lane.BezierPoints[0]->position(), Vector3(5, 0, 4));
  EXPECT_EQ(lane.BezierPoints[1]->position(), Vector3(20, 0, 4));
  EXPECT_EQ(lane.EndPoint->parent(), &lane.transform());
  EXPECT_EQ(lane.BezierPoints[1]->parent(), &lane.transform());
  EXPECT_EQ(lane.transform().GetChild(0).gameObject().name, "End");
  EXPECT_EQ(lane.transform().GetChild(2).gameObject().name, "Bezier 1");
  EXPECT_EQ(lane.CachedPoints[0], Vector3(0, 0, 0));  // not refreshed
}

TEST_F(LaneCurves, SnappingDropsEachPointOntoTheRoadLayerOnly) {
  world().layers.Define(8, "Road");
  // A road sloping up to the east (y = 0.1 x) and, on the default layer, a roof above it.
  GameObject& road = world().CreateObject("Road surface");
  road.SetLayer(8);
  auto mesh = std::make_shared<Mesh>();
  mesh->vertices = {{-5, -0.5f, -5}, {-5, -0.5f, 5}, {35, 3.5f, 5}, {35, 3.5f, -5}};
  mesh->indices = {0, 1, 2, 0, 2, 3};
  road.AddComponent<MeshCollider>().SetSharedMesh(mesh);
  GameObject& roof = world().CreateObject("Roof");
  roof.transform().SetPosition({15, 9, 0});
  roof.AddComponent<BoxCollider>().SetSize({60, 0.5f, 20});

  auto& lane = MakeLane({0, 3, 0}, {30, 2.5f, 0}, {{10, 50, 0}, {10, 0, 40}});
  const auto cached = lane.CachedPoints;
  lane.SnapPointsToRoadSurface();
  ExpectVec(lane.transform().position(), {0, 0, 0});
  ExpectVec(lane.EndPoint->position(), {30, 3, 0});  // from just below the surface: the ray starts 10 m up
  ExpectVec(lane.BezierPoints[0]->position(), {10, 1, 0});
  // Nothing below: it stays, although it hangs under the start point, which moved.
  ExpectVec(lane.BezierPoints[1]->position(), {10, 0, 40});
  EXPECT_EQ(lane.CachedPoints, cached);

  std::vector<std::string> lines;
  for (const LogLine& line : tw.log.Lines()) lines.push_back(line.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"Lane snapped to road surface!", "End snapped to road surface!",
                                             "Could not find any valid surfaces below Bezier 1 to snap to!",
                                             "Bezier 0 snapped to road surface!"}));
  EXPECT_EQ(tw.log.Count(LogLevel::Error), 0);
}

TEST_F(LaneCurves, SnappingWithoutARoadLayerFindsNothing) {
  GameObject& ground = world().CreateObject("Ground");
  ground.AddComponent<BoxCollider>().SetSize({100, 1, 100});
  auto& lane = MakeLane({0, 3, 0}, {30, 3, 0});
  lane.SnapPointsToRoadSurface();
  EXPECT_EQ(lane.transform().position(), Vector3(0, 3, 0));
  EXPECT_EQ(tw.log.Count("Could not find any valid surfaces below"), 2);
}

}  // namespace
}  // namespace fw
