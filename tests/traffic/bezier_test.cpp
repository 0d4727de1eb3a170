// Curve formulas: clamping rules and the short polyline length.
#include "traffic/bezier.hpp"

#include <gtest/gtest.h>

#include "platform/log.hpp"
#include "support/log_capture.hpp"
#include "support/vector_expect.hpp"

namespace fw {
namespace {

using test::ExpectVec;

// Compares the static curve functions with values worked out by hand, for three-point and
// four-point curves alike. Points and derivatives share the four constants below, while the length
// tests use straight curves whose chord sums are easy to derive. Errors are read from a local log
// capture.
constexpr float kVecTol = 1e-5f;

const Vector3 p0{0, 0, 0};
const Vector3 p1{0, 0, 10};
const Vector3 p2{10, 0, 10};
const Vector3 p3{10, 5, 0};

TEST(Bezier, PointsAreClampedAndDerivativesFollowTheirOwnRules) {
  // The weights at 0.5 are 1/4, 1/2, 1/4: x = 10/4 and z = 10/2 + 10/4.
  ExpectVec(Bezier::GetPoint(p0, p1, p2, 0.5f), {2.5f, 0, 7.5f}, kVecTol);
  ExpectVec(Bezier::GetPoint(p0, p1, p2, -1.0f), p0, kVecTol);
  ExpectVec(Bezier::GetPoint(p0, p1, p2, 2.0f), p2, kVecTol);
  ExpectVec(Bezier::GetPoint(p0, p1, p2, p3, 0.5f), {5.0f, 0.625f, 7.5f}, kVecTol);
  ExpectVec(Bezier::GetPoint(p0, p1, p2, p3, -3.0f), p0, kVecTol);
  ExpectVec(Bezier::GetPoint(p0, p1, p2, p3, 7.0f), p3, kVecTol);

  // The quadratic derivative extrapolates; the cubic one clamps.
  ExpectVec(Bezier::GetFirstDerivative(p0, p1, p2, 0.0f), {0, 0, 20}, kVecTol);
  // At t = 2 the factor 2(1 - t) is -2 and 2t is 4, which gives (40, 0, -20), well outside the
  // curve's own range.
  ExpectVec(Bezier::GetFirstDerivative(p0, p1, p2, 2.0f), 2.0f * (-1.0f) * (p1 - p0) + 4.0f * (p2 - p1),
            kVecTol);
  ExpectVec(Bezier::GetFirstDerivative(p0, p1, p2, p3, 0.0f), 3.0f * (p1 - p0), kVecTol);
  ExpectVec(Bezier::GetFirstDerivative(p0, p1, p2, p3, 5.0f), 3.0f * (p3 - p2), kVecTol);
  // 0.75 * (0, 0, 10) + 1.5 * (10, 0, 0) + 0.75 * (0, 5, -10): the z parts cancel.
  ExpectVec(Bezier::GetFirstDerivative(p0, p1, p2, p3, 0.5f), {15.0f, 3.75f, 0}, kVecTol);
}

TEST(Bezier, PolylineLengthStopsOneSampleShortOfTheEnd) {
  // On a straight cubic x(t) = 10 (3t^2 - 2t^3), so the samples 0 .. 0.9 span x(0.9) = 9.72.
  EXPECT_NEAR(Bezier::GetLength({0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {10, 0, 0}, 10), 9.72f, 1e-4f);
  // Evenly spaced quadratic: x = 10t, nine chords of 1 m.
  EXPECT_NEAR(Bezier::GetLength({0, 0, 0}, {5, 0, 0}, {10, 0, 0}, 10), 9.0f, 1e-4f);
  // Two samples, at 0 and 0.5, leave a single chord of 5 m.
  EXPECT_NEAR(Bezier::GetLength({0, 0, 0}, {5, 0, 0}, {10, 0, 0}, 2), 5.0f, 1e-4f);
  EXPECT_NEAR(Bezier::GetLength({0, 0, 0}, {5, 0, 0}, {10, 0, 0}, 1000), 9.99f, 1e-3f);
}

TEST(Bezier, AccuracyOfOneOrLessIsAnError) {
  for (const int accuracy : {1, 0, -5}) {
    // A fresh capture for each accuracy, so the two errors counted are one from each overload.
    LogCapture log;
    EXPECT_EQ(Bezier::GetLength(p0, p1, p2, accuracy), 0.0f);
    EXPECT_EQ(Bezier::GetLength(p0, p1, p2, p3, accuracy), 0.0f);
    EXPECT_EQ(log.Count("GetLength accuracy must be higher than 1!"), 2);
    EXPECT_EQ(log.Count(LogLevel::Error), 2);
  }
}

}  // namespace
}  // namespace fw
