// Chained cubic paths: segment bounds, teleport points, world space and directions.
#include "traffic/bezier_curve.hpp"

#include <gtest/gtest.h>

#include "support/test_world.hpp"
#include "traffic/bezier.hpp"

namespace fw {
namespace {

// Checks a path made of cubic segments that share end points: segment i reads Points[3i] to
// Points[3i + 3]. The fixture builds one seven-point path, and the tests query it or overwrite its
// points in place, so later lines in a test depend on earlier edits.
constexpr const char* kSegmentError = "Invalid wanted point, there isn't enough points available!";

class BezierPaths : public test::WorldTest {
 protected:
  BezierCurve& curve = world().CreateObject("Path").AddComponent<BezierCurve>();
  void SetUp() override {
    // Four points make the first segment and three more the second. The zeros at indices 4 and 5
    // are the second segment's inner points, which mark it as a teleport.
    curve.Points = {{0, 0, 0}, {0, 0, 5}, {5, 0, 10}, {10, 0, 10}, {0, 0, 0}, {0, 0, 0}, {20, 0, 10}};
  }
};

TEST_F(BezierPaths, SevenPointsHoldTwoSegments) {
  tw.ExpectError("Invalid wanted point");
  EXPECT_EQ(curve.GetPoint(1.0f, 0, false), Vector3(10, 0, 10));
  EXPECT_EQ(curve.GetPoint(1.0f, 1, false), Vector3(20, 0, 10));
  EXPECT_FLOAT_EQ(curve.GetLength(1, 10),
                  Bezier::GetLength(curve.Points[3], curve.Points[4], curve.Points[5], curve.Points[6], 10));
  EXPECT_EQ(tw.log.Count(LogLevel::Error), 0);

  // Segment 2 would need Points[6] to Points[9], but the last index is 6.
  EXPECT_EQ(curve.GetPoint(0.5f, 2, false), kZero);
  EXPECT_EQ(curve.GetLength(2, 10), 0.0f);
  EXPECT_EQ(curve.GetVelocity(0.5f, 2), kZero);
  EXPECT_EQ(curve.GetPoint(0.5f, -1, false), kZero);
  // Two GetPoint calls, one GetLength and one GetVelocity make four. GetDirection comes after the
  // count, so it is not part of it.
  EXPECT_EQ(tw.log.Count(kSegmentError), 4);
  EXPECT_EQ(curve.GetDirection(0.5f, 2), kIdentity);
}

TEST_F(BezierPaths, TeleportPointsNeedBothInnerPointsZeroAndAnIndexOfOneOrMore) {
  EXPECT_TRUE(curve.IsTeleportPoint(1));
  curve.Points[1] = kZero;
  curve.Points[2] = kZero;
  EXPECT_FALSE(curve.IsTeleportPoint(0));
  curve.Points[5] = {0, 0, 1e-6f};  // still equal to zero by the engine's measure
  EXPECT_TRUE(curve.IsTeleportPoint(1));
  curve.Points[5] = {0, 0, 0.01f};
  EXPECT_FALSE(curve.IsTeleportPoint(1));
  EXPECT_FALSE(curve.IsTeleportPoint(2));  // past the end
}

TEST_F(BezierPaths, WorldSpaceAddsOnlyThePosition) {
  curve.transform().SetPosition({100, 1, 0});
  curve.transform().SetRotation(Euler(0, 90, 0));
  curve.transform().SetLocalScale({3, 3, 3});
  EXPECT_EQ(curve.GetPoint(0.0f, 0, true), Vector3(100, 1, 0));
  EXPECT_EQ(curve.GetPoint(1.0f, 0, true), Vector3(110, 1, 10));
  EXPECT_EQ(curve.GetPoint(1.0f, 0, false), Vector3(10, 0, 10));
  // 3 * (Points[1] - Points[0]) = 3 * (0, 0, 5), with neither the turn nor the scale applied.
  EXPECT_EQ(curve.GetVelocity(0.0f, 0), Vector3(0, 0, 15));  // local space
}

TEST_F(BezierPaths, DirectionLooksAlongTheSegment) {
  tw.ExpectError("does not exist");
  EXPECT_TRUE(ApproxEqual(curve.GetDirection(0.0f, 0), kIdentity));
  // At t = 1 the derivative is 3 * (Points[3] - Points[2]) = (15, 0, 0), so forward turns to +x.
  const Vector3 forward = curve.GetDirection(1.0f, 0) * kForward;
  EXPECT_NEAR(forward.x, 1.0f, 1e-5f);
  EXPECT_NEAR(forward.z, 0.0f, 1e-5f);
  // A segment whose derivative vanishes faces the identity.
  curve.Points = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  EXPECT_EQ(curve.GetDirection(0.5f, 0), kIdentity);
  EXPECT_EQ(curve.GetPointPos(3), Vector3(1, 1, 1));
  EXPECT_EQ(curve.GetPointPos(4), kZero);
}

}  // namespace
}  // namespace fw
