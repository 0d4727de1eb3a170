// Shape fitting: arcs, corners and lanes side by side, each piece within its tolerance of the shape.
#include "world/shape_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace fw {
namespace {

std::vector<Vector3> Arc(float radius, float degrees, float step, float offset = 0.0f) {
  std::vector<Vector3> points;
  const float total = radius * degrees * kDeg2Rad;
  const int n = std::max(1, static_cast<int>(std::round(total / step)));
  for (int i = 0; i <= n; ++i) {
    const float a = degrees * kDeg2Rad * static_cast<float>(i) / static_cast<float>(n);
    const float r = radius + offset;
    points.emplace_back(r * std::sin(a), 0.0f, radius - r * std::cos(a));
  }
  return points;
}

TEST(ShapeFit, DebugArc) {
  for (const float degrees : {45.0f, 90.0f, 180.0f}) {
    const std::vector<Vector3> arc = Arc(600.0f, degrees, 10.0f);
    const ShapeFit fit = FitShapes({arc});
    std::printf("%g degrees: %zu pieces, worst %.3f\n", degrees, fit.pieces[0].size(), fit.worst);
  }
  const std::vector<Vector3> arm{{24.68f, 0, -8.87f}, {26.66f, 0, -6.92f}, {28.71f, 0, -5.32f}, {30.88f, 0, -4.06f},
                                 {33.20f, 0, -3.09f}, {35.73f, 0, -2.39f}, {38.51f, 0, -1.93f}, {41.59f, 0, -1.68f},
                                 {45.00f, 0, -1.60f}, {2500.00f, 0, -1.60f}};
  const ShapeFit fit = FitShapes({arm});
  for (const CubicPiece& p : fit.pieces[0]) std::printf("piece %.2f,%.2f -> %.2f,%.2f %s\n", p.start.x, p.start.z, p.end.x, p.end.z, p.straight ? "straight" : "");
}

}  // namespace
}  // namespace fw
