// The lane authoring step: stored facings point along the lane, stored lengths are the lane's
// length as the traffic measures it, and the scene and file forms agree.
#include "world/lane_authoring.hpp"

#include <gtest/gtest.h>

#include "map_fixtures.hpp"
#include "support/test_world.hpp"
#include "traffic/lane_bezier_handler.hpp"
#include "world/city_generator.hpp"
#include "world/map_network.hpp"

namespace fw {
namespace {

// Direction of travel around progress t, from positions just either side of it.
Vector3 TravelAt(const MapCurve& c, float t) {
  const auto pts = c.CachedPoints();
  const float a = Clamp01(t - 0.002f);
  const float b = Clamp01(t + 0.002f);
  return Normalized(LaneBezierHandler::PositionOn(pts, c.controls.size(), b, true) -
                    LaneBezierHandler::PositionOn(pts, c.controls.size(), a, true));
}

TEST(LaneAuthoring, StoredFacingsPointAlongTheLaneWithWorldUp) {
  int checked = 0;
  for (const MapRoad& road : test::DefaultCity().networks[0].roads) {
    for (const MapLane& lane : road.lanes) {
      const MapCurve& c = *lane.curve;
      for (int k = 0; k < 6; ++k) {
        const Quaternion& facing = c.facings[static_cast<std::size_t>(k)];
        const Vector3 forward = facing * kForward;
        EXPECT_GT(Dot(forward, TravelAt(c, static_cast<float>(k) / 5.0f)), std::cos(1.0f * kDeg2Rad))
            << road.name << " facing " << k;
        // No roll: the right axis stays level, the up axis leans no further than the slope.
        EXPECT_NEAR((facing * kRight).y, 0.0f, 1e-4f) << road.name;
        EXPECT_GT((facing * kUp).y, 0.9f) << road.name;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 3000);
}

TEST(LaneAuthoring, StoredLengthIsTheShortPolylineOfAccuracyTen) {
  MapCurve cubic;
  cubic.start = {0, 0, 0};
  cubic.controls = {{0, 0, 0}, {10, 0, 0}};
  cubic.end = {10, 0, 0};
  AuthorCurve(cubic);
  EXPECT_NEAR(cubic.length, 9.72f, 1e-4f);
  // A control point on the start point flattens the derivative there; the facing still looks
  // down the lane.
  EXPECT_NEAR((cubic.facings[0] * kForward).x, 1.0f, 1e-4f);
  EXPECT_NEAR((cubic.facings[5] * kForward).x, 1.0f, 1e-4f);

  MapCurve straight;
  straight.start = {0, 0, 0};
  straight.end = {0, 3, 40};
  AuthorCurve(straight);
  EXPECT_FLOAT_EQ(straight.length, Distance(straight.start, straight.end));
  EXPECT_NEAR((straight.facings[2] * kForward).y, 3.0f / Distance(straight.start, straight.end), 1e-5f);
}

TEST(LaneAuthoring, SceneLanesAndFileLanesAreAuthoredAlike) {
  test::TestWorld tw;
  const MapDocument city = GenerateCity(CityOptions{5, 3, 3});
  const std::vector<MapTrafficData> built = BuildTrafficNetworks(tw.world(), city);
  int compared = 0;
  for (std::size_t r = 0; r < built[0].RoadData.size(); ++r) {
    for (std::size_t l = 0; l < built[0].RoadData[r].Lanes.size(); ++l) {
      LaneBezierHandler& lane = *built[0].RoadData[r].Lanes[l].Bezier;
      const MapCurve& stored = *city.networks[0].roads[r].lanes[l].curve;
      lane.CachedDir = {};
      lane.CachedLength = 0.0f;
      AuthorLane(lane);
      EXPECT_NEAR(lane.CachedLength, stored.length, 1e-3f);
      EXPECT_EQ(lane.GetLength(10, false), lane.CachedLength);
      for (std::size_t k = 0; k < 6; ++k) EXPECT_LT(Angle(lane.CachedDir[k], stored.facings[k]), 0.05f);
      ++compared;
    }
  }
  EXPECT_GT(compared, 100);
}

}  // namespace
}  // namespace fw
