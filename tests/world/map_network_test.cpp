// Road networks put into a scene: records, lane curves and links that match the map.
#include "world/map_network.hpp"

#include <gtest/gtest.h>

#include "map_fixtures.hpp"
#include "support/test_world.hpp"
#include "traffic/lane_bezier_handler.hpp"
#include "world/city_generator.hpp"

namespace fw {
namespace {

// Builds traffic networks from a map document and compares the resulting records and lane curve
// components with the map they came from. The first test walks a generated city's roads, lanes and
// joint lanes by index, so the build has to keep the order of the map's lists. The second uses the
// tiny fixture map to pin down a lane that has no curve. Points are compared per axis within
// 0.001, while lengths, directions and flags have to match exactly.
void ExpectNear(const Vector3& a, const Vector3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-3f);
  EXPECT_NEAR(a.y, b.y, 1e-3f);
  EXPECT_NEAR(a.z, b.z, 1e-3f);
}

class MapNetworks : public test::WorldTest {};

TEST_F(MapNetworks, RecordsAndCurvesMatchTheMap) {
  const MapDocument city = GenerateCity(CityOptions{3, 4, 3});
  const std::vector<MapTrafficData> built = BuildTrafficNetworks(world(), city);
  ASSERT_EQ(built.size(), 1u);
  const MapTrafficData& data = built[0];
  const MapNetwork& net = city.networks[0];
  // Both the stored count and the real list size are fatal checks, because the loop below uses the
  // map's road index to read RoadData.
  ASSERT_EQ(data.RoadCount, static_cast<int>(net.roads.size()));
  ASSERT_EQ(data.RoadData.size(), net.roads.size());
  for (std::size_t r = 0; r < net.roads.size(); ++r) {
    const TrafficRoadData& road = data.RoadData[r];
    EXPECT_EQ(road.IntersectionID, net.roads[r].intersectionId);
    EXPECT_EQ(road.RoadClosed, net.roads[r].closed);
    ASSERT_EQ(road.LaneCount, static_cast<int>(road.Lanes.size()));
    ASSERT_TRUE(road.RoadObj);
    for (std::size_t l = 0; l < road.Lanes.size(); ++l) {
      const TrafficLaneData& lane = road.Lanes[l];
      const MapLane& source = net.roads[r].lanes[l];
      EXPECT_EQ(lane.RoadID, static_cast<int>(r));
      EXPECT_EQ(lane.JointLaneCount, static_cast<int>(lane.JointLanes.size()));
      // Fatal, unlike the count check above it, because the loop reads source.jointLanes with the
      // same j.
      ASSERT_EQ(lane.JointLanes.size(), source.jointLanes.size());
      for (std::size_t j = 0; j < lane.JointLanes.size(); ++j) {
        EXPECT_EQ(lane.JointLanes[j], JointLaneData(source.jointLanes[j].road, source.jointLanes[j].lane));
      }
      EXPECT_EQ(lane.WaitForClearIntersection, source.waitForClearIntersection);
      EXPECT_EQ(lane.DontWaitForThisLane, source.dontWaitForThisLane);
      LaneBezierHandler* bezier = lane.Bezier.Get();
      ASSERT_NE(bezier, nullptr);
      // These compare addresses, not positions: the curve component has to sit on the very object
      // that the record names as the lane's start, and share the record's end transform.
      EXPECT_EQ(&bezier->transform(), lane.StartLane.Get());
      EXPECT_EQ(bezier->EndPoint.Get(), lane.EndLane.Get());
      // The point snapshot was taken from the scene when the lane was created.
      const auto points = source.curve->CachedPoints();
      for (std::size_t i = 0; i < 4; ++i) ExpectNear(bezier->CachedPoints[i], points[i]);
      EXPECT_EQ(bezier->BezierPoints.size(), source.curve->controls.size());
      EXPECT_EQ(bezier->GetLength(10, false), source.curve->length);
      EXPECT_EQ(bezier->GetDirection(0.4f), source.curve->facings[2]);
      EXPECT_EQ(bezier->IsIntersection, source.isIntersection);
      ASSERT_EQ(bezier->JointLanes.size(), source.jointLanes.size());
      // A record names a joint lane by indices, the component by a transform, and both have to
      // lead to the same lane. With RoadID 5 and LaneID 1, the component's first joint has to be
      // RoadData[5].Lanes[1].StartLane. Lanes without joints have nothing to follow.
      if (!lane.JointLanes.empty()) {
        const JointLaneData& next = lane.JointLanes[0];
        EXPECT_EQ(bezier->JointLanes[0].Get(), data.RoadData[static_cast<std::size_t>(next.RoadID)]
                                                   .Lanes[static_cast<std::size_t>(next.LaneID)]
                                                   .StartLane.Get());
      }
    }
  }
}

TEST_F(MapNetworks, ALaneWithoutACurveGetsARecordWithoutOne) {
  const std::vector<MapTrafficData> built = BuildTrafficNetworks(world(), test::TinyMap());
  // A lane without a curve still takes its slot in the list, so lane indices held by other records
  // keep their meaning.
  const TrafficLaneData& bare = built[0].RoadData[2].Lanes[1];
  EXPECT_FALSE(bare.Bezier.IsAlive());
  EXPECT_FALSE(bare.StartLane.IsAlive());
  EXPECT_EQ(bare.RoadID, 2);
  EXPECT_EQ(built[0].RoadData[2].IntersectionID, 0);
  EXPECT_EQ(built[0].RoadData[1].Lanes[0].JointLaneCount, 0);
  EXPECT_EQ(tw.log.Count(LogLevel::Error), 0);
}

}  // namespace
}  // namespace fw
