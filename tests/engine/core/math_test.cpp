// The engine's mathematical conventions: Euler order, look rotations, rounding and blends.
#include "platform/math.hpp"

#include <gtest/gtest.h>

#include "support/vector_expect.hpp"

namespace fw {
namespace {

using test::ExpectVec;

struct RotationCase {
  Vector3 euler;
  Vector3 forward;  // where +z ends up
  Vector3 up;       // where +y ends up
};

TEST(EngineMath, EulerAnglesRotateLeftHandedInZxyOrder) {
  const RotationCase cases[] = {
      {{0, 90, 0}, {1, 0, 0}, {0, 1, 0}},    // yaw right: forward turns to +x
      {{0, -90, 0}, {-1, 0, 0}, {0, 1, 0}},  // yaw left
      {{90, 0, 0}, {0, -1, 0}, {0, 0, 1}},   // pitch +90: nose down
      {{0, 0, 90}, {0, 0, 1}, {-1, 0, 0}},   // roll +90: up turns to -x
      {{0, 180, 0}, {0, 0, -1}, {0, 1, 0}},  // turn around
      {{90, 90, 0}, {0, -1, 0}, {1, 0, 0}},  // pitch then yaw: the up axis follows the yaw
      {{0, 90, 90}, {1, 0, 0}, {0, 0, 1}},   // roll first, then yaw: up ends on +z
  };
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "euler " << c.euler.x << "," << c.euler.y << "," << c.euler.z);
    const Quaternion q = Euler(c.euler);
    ExpectVec(q * kForward, c.forward);
    ExpectVec(q * kUp, c.up);
  }
}

TEST(EngineMath, EulerAnglesRoundTripIntoZeroTo360) {
  const Vector3 cases[] = {{10, 20, 30}, {-10, -20, -30}, {45, 270, 5}, {0, 359, 0}, {80, 10, 170}};
  for (const Vector3& e : cases) {
    const Vector3 back = EulerAngles(Euler(e));
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(back[i], 0.0f);
      EXPECT_LT(back[i], 360.0f);
    }
    EXPECT_TRUE(ApproxEqual(Euler(back), Euler(e))) << e.x << "," << e.y << "," << e.z;
  }
  ExpectVec(EulerAngles(Euler(-10, -20, -30)), {350, 340, 330}, 1e-3f);
}

TEST(EngineMath, LookRotationFacesForwardWithUpInPlane) {
  ExpectVec(LookRotation({1, 0, 0}) * kForward, {1, 0, 0});
  ExpectVec(LookRotation({1, 0, 0}) * kRight, {0, 0, -1});
  ExpectVec(EulerAngles(LookRotation({1, 0, 0})), {0, 90, 0}, 1e-3f);
  ExpectVec(EulerAngles(LookRotation({0, 0, -1})), {0, 180, 0}, 1e-3f);
  // Forward pitched up 45 degrees: x angle is -45 (315), up axis tilts back.
  const Quaternion q = LookRotation({0, 1, 1});
  ExpectVec(EulerAngles(q), {315, 0, 0}, 1e-3f);
  ExpectVec(q * kUp, Normalized({0, 1, -1}));
  // Degenerate inputs.
  EXPECT_TRUE(ApproxEqual(LookRotation(kZero), kIdentity));
  ExpectVec(LookRotation(kUp) * kForward, kUp);
}

TEST(EngineMath, FromToRotationTakesTheShortestTurn) {
  ExpectVec(FromToRotation(kUp, kForward) * kUp, kForward);
  ExpectVec(FromToRotation(kUp, kForward) * kRight, kRight);  // axis untouched
  ExpectVec(FromToRotation(kUp, kDown) * kUp, kDown);         // opposite vectors
  EXPECT_TRUE(ApproxEqual(FromToRotation(kZero, kUp), kIdentity));
}

TEST(EngineMath, RoundToIntSendsHalvesToEven) {
  const std::pair<float, int> cases[] = {{2.5f, 2}, {3.5f, 4},    {-2.5f, -2},  {0.5f, 0},
                                         {1.5f, 2}, {2.4999f, 2}, {2.5001f, 3}, {-0.6f, -1}};
  for (auto [v, expected] : cases) EXPECT_EQ(RoundToInt(v), expected) << v;
}

TEST(EngineMath, BlendsClampAndAnglesTakeTheShortWay) {
  EXPECT_FLOAT_EQ(Lerp(0.0f, 10.0f, 1.5f), 10.0f);
  EXPECT_FLOAT_EQ(Lerp(0.0f, 10.0f, -1.0f), 0.0f);
  EXPECT_FLOAT_EQ(DeltaAngle(350.0f, 10.0f), 20.0f);
  EXPECT_FLOAT_EQ(DeltaAngle(10.0f, 350.0f), -20.0f);
  EXPECT_FLOAT_EQ(DeltaAngle(0.0f, 180.0f), 180.0f);
  EXPECT_NEAR(LerpAngle(350.0f, 10.0f, 0.5f), 360.0f, 1e-4f);
  EXPECT_FLOAT_EQ(MoveTowards(0.0f, 1.0f, 5.0f), 1.0f);  // never overshoots
  EXPECT_FLOAT_EQ(MoveTowards(0.0f, -1.0f, 0.25f), -0.25f);
  ExpectVec(MoveTowards(Vector3{0, 0, 0}, Vector3{3, 4, 0}, 1.0f), {0.6f, 0.8f, 0.0f});
  ExpectVec(MoveTowards(Vector3{0, 0, 0}, Vector3{3, 4, 0}, 10.0f), {3, 4, 0});
  EXPECT_FLOAT_EQ(MoveTowardsAngle(350.0f, 10.0f, 5.0f), 355.0f);
}

TEST(EngineMath, NormalizedCutsOffBelowTheThreshold) {
  EXPECT_EQ(Normalized({0, 0, 9e-6f}), kZero);
  ExpectVec(Normalized({0, 0, 2e-5f}), {0, 0, 1});
  EXPECT_TRUE(ApproxEqual(Vector3{1, 2, 3}, Vector3{1, 2, 3.000001f}));
  EXPECT_FALSE(ApproxEqual(Vector3{1, 2, 3}, Vector3{1, 2, 3.001f}));
  EXPECT_TRUE(Approximately(1.0f, 1.0f + 1e-7f));
  EXPECT_FALSE(Approximately(1.0f, 1.0001f));
}

}  // namespace
}  // namespace fw
