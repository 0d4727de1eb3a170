// Shape fitting: arcs, corners and lanes side by side, every piece within its tolerance of the
// shape, pieces meeting end to start in the same direction, and few pieces where few will do.
#include "world/shape_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace fw {
namespace {

// An arc turning left from the origin heading +x, a point every `step` metres, `offset` metres to
// the right of the arc of `radius`.
std::vector<Vector3> Arc(float radius, float degrees, float step, float offset = 0.0f) {
  std::vector<Vector3> points;
  const int n = std::max(1, static_cast<int>(std::round(radius * degrees * kDeg2Rad / step)));
  const float r = radius + offset;
  for (int i = 0; i <= n; ++i) {
    const float a = degrees * kDeg2Rad * static_cast<float>(i) / static_cast<float>(n);
    points.emplace_back(r * std::sin(a), 0.0f, radius - r * std::cos(a));
  }
  return points;
}

// The fraction of the shape's length at which it passes closest to p.
float FractionAlong(const std::vector<Vector3>& shape, const Vector3& p) {
  float along = 0.0f;
  float best = 1e30f;
  float at = 0.0f;
  for (std::size_t i = 1; i < shape.size(); ++i) {
    const Vector3 ab = shape[i] - shape[i - 1];
    const float span = Magnitude(ab);
    const float t = std::clamp(Dot(p - shape[i - 1], ab) / (span * span), 0.0f, 1.0f);
    const float d = Distance(p, shape[i - 1] + ab * t);
    if (d < best) {
      best = d;
      at = along + t * span;
    }
    along += span;
  }
  return at / along;
}

Vector3 DirectionAt(const CubicPiece& p, bool atEnd) {
  if (p.straight) return Normalized(p.end - p.start);
  return atEnd ? Normalized(p.end - p.control2) : Normalized(p.control1 - p.start);
}

void ExpectFits(const std::vector<std::vector<Vector3>>& shapes, const ShapeFit& fit, float tolerance,
                bool smooth = true) {
  ASSERT_EQ(fit.pieces.size(), shapes.size());
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    const std::vector<CubicPiece>& pieces = fit.pieces[k];
    ASSERT_EQ(pieces.size(), fit.pieces[0].size()) << "lanes side by side split alike";
    EXPECT_EQ(pieces.front().start, shapes[k].front());
    EXPECT_EQ(pieces.back().end, shapes[k].back());
    float from = 0.0f;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      // The stretch of shape this piece stands for runs from its start to its end.
      const float to = i + 1 < pieces.size() ? FractionAlong(shapes[k], pieces[i].end) : 1.0f;
      if (i + 1 < pieces.size()) {
        EXPECT_EQ(pieces[i].end, pieces[i + 1].start);
        if (smooth) {
          EXPECT_GT(Dot(DirectionAt(pieces[i], true), DirectionAt(pieces[i + 1], false)), 0.999f)
              << "pieces " << i << " and " << i + 1 << " meet at an angle";
        }
      }
      EXPECT_LE(ShapeDistance(pieces[i], SubShape(shapes[k], from, to)), tolerance + 1e-3f)
          << "lane " << k << " piece " << i;
      from = to;
    }
  }
  EXPECT_LE(fit.worst, tolerance);
}

TEST(ShapeFit, ArcsFitWithinTheToleranceInFewPieces) {
  const struct {
    float radius, degrees, step;
    std::size_t maxPieces;
  } cases[] = {
      {600.0f, 45.0f, 20.0f, 1}, {600.0f, 180.0f, 20.0f, 6}, {25.0f, 90.0f, 0.5f, 2},
      {8.0f, 90.0f, 1.0f, 2},    {3.2f, 180.0f, 0.3f, 3},  // a turnaround
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius << ", " << c.degrees << " degrees");
    const std::vector<std::vector<Vector3>> shapes{Arc(c.radius, c.degrees, c.step)};
    const ShapeFit fit = FitShapes(shapes);
    ExpectFits(shapes, fit, ShapeFitOptions{}.tolerance);
    EXPECT_LE(fit.pieces[0].size(), c.maxPieces);
  }
}

TEST(ShapeFit, LanesSideBySideAreSplitAlikeAndEachStaysWithinTheTolerance) {
  // Two lanes each way of a winding road: the outer lanes are longer than the inner ones.
  const std::vector<std::vector<Vector3>> shapes{
      Arc(300.0f, 120.0f, 10.0f, 4.8f), Arc(300.0f, 120.0f, 10.0f, 1.6f), Arc(300.0f, 120.0f, 10.0f, -1.6f)};
  ExpectFits(shapes, FitShapes(shapes), ShapeFitOptions{}.tolerance);
}

TEST(ShapeFit, StraightRunsStayStraightAndCornersAreKept) {
  // A long straight that bends into a short curve, and a square corner.
  std::vector<Vector3> bend{{0, 0, 0}, {1500, 0, 0}};
  for (const Vector3& p : Arc(20.0f, 60.0f, 2.0f)) {
    if (p.x > 0.0f) bend.push_back(Vector3(1500.0f, 0.0f, 0.0f) + p);
  }
  const std::vector<Vector3> corner{{0, 0, 0}, {40, 0, 0}, {40, 0, 40}};
  const ShapeFit curved = FitShapes({bend});
  ExpectFits({bend}, curved, ShapeFitOptions{}.tolerance);
  EXPECT_TRUE(curved.pieces[0].front().straight);
  EXPECT_LE(curved.pieces[0].size(), 3U);
  const ShapeFit square = FitShapes({corner});
  ExpectFits({corner}, square, ShapeFitOptions{}.tolerance, false);
  ASSERT_EQ(square.pieces[0].size(), 2U);
  EXPECT_TRUE(square.pieces[0][0].straight && square.pieces[0][1].straight);
  // A lone bend of a few degrees between long runs is a corner too; the same bends one after the
  // other draw a curve, which stays smooth.
  const std::vector<Vector3> kink{{0, 0, 0}, {200, 0, 0}, {400, 0, 20}};
  const ShapeFit kinked = FitShapes({kink});
  ASSERT_EQ(kinked.pieces[0].size(), 2U);
  EXPECT_TRUE(kinked.pieces[0][0].straight && kinked.pieces[0][1].straight);
  const std::vector<Vector3> street = Arc(200.0f, 60.0f, 20.0f);
  ExpectFits({street}, FitShapes({street}), ShapeFitOptions{}.tolerance);
  const ShapeFit line = FitShapes({{{0, 0, 0}, {10, 1, 0}, {20, 2, 0}}});
  ASSERT_EQ(line.pieces[0].size(), 1U);
  EXPECT_TRUE(line.pieces[0][0].straight);
}

}  // namespace
}  // namespace fw
