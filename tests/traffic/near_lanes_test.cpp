// NearLanes: never rules out a lane point within reach of a marked point, wherever the points and
// lanes lie (on a grid cell's edge, at a lane's end, diagonal lanes), and does rule out far lanes.
#include "app/near_lanes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "traffic/lane_bezier_handler.hpp"
#include "traffic/traffic_fixture.hpp"
#include "traffic/traffic_query.hpp"

namespace fw {
namespace {

using test::TrafficTest;

class NearLanesTest : public TrafficTest {};

TEST_F(NearLanesTest, NeverMissesAPointWithinReachAndRulesOutFarLanes) {
  constexpr float kReach = 30.0f;
  AddLane(AddRoad(), {0, 0, 0}, {0, 0, 100});
  const int diagonal = AddRoad();
  AddLane(diagonal, {200, 0, 0}, {400, 5, 190});
  AddLane(diagonal, {400, 5, 190}, {200, 0, 0});
  AddLane(AddRoad(), {-700, 0, -700}, {-640, 0, -700});  // the city's far corner
  const TrafficQuery traffic(manager());
  NearLanes near(kReach);

  std::vector<Vector3> points;
  for (float x = -720.0f; x <= 450.0f; x += 37.0f) {
    for (float z = -730.0f; z <= 260.0f; z += 41.0f) points.push_back({x, 3.0f, z});
  }
  points.push_back({0.0f, 0.0f, 129.5f});  // just within reach of a lane's end
  points.push_back({64.0f, 0.0f, 64.0f});  // on cell corners
  points.push_back({-29.5f, 0.0f, -0.5f});
  int ruledOut = 0;
  for (const Vector3& p : points) {
    near.Mark(traffic, {p});
    for (int r = 0; r < traffic.RoadCount(); ++r) {
      for (int l = 0; l < traffic.LaneCount(r); ++l) {
        const LaneBezierHandler* curve = traffic.LaneCurve(r, l);
        for (int i = 0; i <= 40; ++i) {
          const float progress = static_cast<float>(i) / 40.0f;
          const bool within = SqrMagnitude(curve->GetPosition(progress, false) - p) < kReach * kReach;
          const bool maybe = near.MayBeNear(r, l, progress);
          if (within) {
            EXPECT_TRUE(maybe) << "missed road " << r << " lane " << l << " at " << progress;
          }
          ruledOut += maybe ? 0 : 1;
        }
      }
    }
  }
  EXPECT_GT(ruledOut, 0.9 * 41 * 4 * static_cast<double>(points.size())) << "it should rule out nearly all";

  // What it cannot place, it never rules out; a point that is not a number marks nothing.
  near.Mark(traffic, {{0.0f, 0.0f, 50.0f}});
  EXPECT_TRUE(near.MayBeNear(0, 0, 0.5f));
  EXPECT_FALSE(near.MayBeNear(2, 0, 0.5f));
  EXPECT_TRUE(near.MayBeNear(2, 0, 1.5f)) << "off the line between the ends";
  EXPECT_TRUE(near.MayBeNear(2, 0, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_TRUE(near.MayBeNear(7, 0, 0.5f));
  EXPECT_TRUE(near.MayBeNear(0, 3, 0.5f));
  EXPECT_TRUE(near.MayBeNear(-1, 0, 0.5f));
  near.Mark(traffic, {{std::nanf(""), 0.0f, 50.0f}, {1e30f, 0.0f, 0.0f}});
  EXPECT_FALSE(near.MayBeNear(0, 0, 0.5f));
}

}  // namespace
}  // namespace fw
