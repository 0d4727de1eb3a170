// The generated city: the features a town needs, a network every lane of which reaches every other,
// lanes that join end to start and lie on the road surface, and the same map for the same seed.
#include "world/city_generator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "map_fixtures.hpp"
#include "traffic/lane_bezier_handler.hpp"
#include "world/map_format.hpp"

namespace fw {
namespace {

using test::LaneKey;

const MapNetwork& Net(const MapDocument& map) { return map.networks.at(0); }
const MapRoad& RoadOf(const MapNetwork& n, LaneKey k) { return n.roads[static_cast<std::size_t>(k.first)]; }
const MapLane& LaneOf(const MapNetwork& n, LaneKey k) {
  return RoadOf(n, k).lanes[static_cast<std::size_t>(k.second)];
}
Vector3 PointOn(const MapCurve& c, float t) {
  return LaneBezierHandler::PositionOn(c.CachedPoints(), c.controls.size(), t, true);
}

// The town's lanes form one strongly connected whole: from every lane a vehicle can reach every
// other, so no part of the town keeps the vehicles that enter it. Roads in `closedRoads` are left
// out, as a closed road cannot be entered: the turns into one are stops where vehicles wait, and
// the turns out of it are taken only by vehicles that were on it when it closed.
void ExpectConnected(const MapDocument& map, const std::set<int>& closedRoads = {}) {
  const MapNetwork& net = Net(map);
  std::vector<LaneKey> lanes;
  std::vector<LaneKey> closedLanes;
  for (const LaneKey& k : test::AllLanes(net)) {
    ASSERT_FALSE(LaneOf(net, k).jointLanes.empty()) << "road " << k.first << " lane " << k.second << " ends";
    (closedRoads.count(k.first) != 0 ? closedLanes : lanes).push_back(k);
  }
  const LaneKey seed = lanes.front();
  const std::set<LaneKey> fromSeed = test::Reachable(net, seed, closedRoads);
  std::map<LaneKey, std::vector<LaneKey>> into;
  for (const LaneKey& k : lanes) {
    for (const MapJoint& j : LaneOf(net, k).jointLanes) into[{j.road, j.lane}].push_back(k);
  }
  std::set<LaneKey> toSeed{seed};
  std::vector<LaneKey> stack{seed};
  while (!stack.empty()) {
    const LaneKey k = stack.back();
    stack.pop_back();
    for (const LaneKey& p : into[k]) {
      if (toSeed.insert(p).second) stack.push_back(p);
    }
  }
  int outside = 0;
  for (const LaneKey& k : lanes) {
    if (fromSeed.count(k) != 0 && toSeed.count(k) != 0) continue;
    ++outside;
    ASSERT_FALSE(closedRoads.empty()) << "road " << k.first << " lane " << k.second << " ("
                                      << RoadOf(net, k).name << ") is cut off from the town";
    const std::string where = "road " + std::to_string(k.first) + " lane " + std::to_string(k.second);
    if (toSeed.count(k) == 0) {
      // It leads to the closed road, where vehicles wait.
      const std::set<LaneKey> ahead = test::Reachable(net, k, closedRoads);
      EXPECT_TRUE(std::any_of(ahead.begin(), ahead.end(),
                              [&](const LaneKey& r) {
                                const std::vector<MapJoint>& joints = LaneOf(net, r).jointLanes;
                                return std::all_of(joints.begin(), joints.end(), [&](const MapJoint& j) {
                                  return closedRoads.count(j.road) != 0;
                                });
                              }))
          << where << " leads neither back into town nor to the closed road";
    }
    if (fromSeed.count(k) == 0) {
      EXPECT_TRUE(
          std::any_of(closedLanes.begin(), closedLanes.end(),
                      [&](const LaneKey& c) { return test::Reachable(net, c, closedRoads).count(k) != 0; }))
          << where << " cannot be reached from town nor from the closed road";
    }
  }
  EXPECT_GT(lanes.size(), 20 * static_cast<std::size_t>(outside));
}

TEST(CityGenerator, TheDefaultCityHasWhatATownNeeds) {
  const MapDocument& city = test::DefaultCity();
  ASSERT_TRUE(ValidateMap(city).empty()) << ValidateMap(city);
  const MapNetwork& net = Net(city);
  int twoLaneRoads = 0;
  int curvedCorners = 0;
  int curvedAvenueLanes = 0;
  int waiting = 0;
  int freeTurns = 0;
  int laneEnds = 0;
  int closable = 0;
  float steepest = 0.0f;
  std::set<int> intersections;
  for (const MapRoad& road : net.roads) {
    if (road.kind == road_kind::kStreet || road.kind == road_kind::kAvenue)
      twoLaneRoads += road.lanes.size() >= 2;
    closable += road.closable;
    if (road.intersectionId >= 0) intersections.insert(road.intersectionId);
    for (const MapLane& lane : road.lanes) {
      ASSERT_TRUE(lane.curve.has_value());
      const MapCurve& c = *lane.curve;
      if (road.kind == road_kind::kCorner && !c.controls.empty()) ++curvedCorners;
      if (road.kind == road_kind::kAvenue && c.controls.size() == 2) {
        // Bent sideways, not just over a hill.
        const Vector3 chord = Normalized(c.end - c.start);
        const Vector3 mid = PointOn(c, 0.5f) - c.start;
        if (Magnitude(mid - chord * Dot(mid, chord)) > 0.25f) ++curvedAvenueLanes;
      }
      EXPECT_EQ(lane.isIntersection, road.intersectionId >= 0);
      if (road.intersectionId < 0) {
        EXPECT_FALSE(lane.waitForClearIntersection || lane.dontWaitForThisLane);
      }
      waiting += lane.waitForClearIntersection;
      freeTurns += lane.dontWaitForThisLane;
      laneEnds += lane.jointLanes.empty();
      for (const Quaternion& q : c.facings)
        steepest = std::max(steepest, std::fabs(std::asin((q * kForward).y)) * kRad2Deg);
    }
  }
  EXPECT_GE(twoLaneRoads, 12);
  EXPECT_GE(curvedCorners, 8);  // four corners of the ring, both ways
  EXPECT_GE(curvedAvenueLanes, 8);
  EXPECT_GE(intersections.size(), 36u);  // 7 x 7 grid nodes less the four corners, and more
  EXPECT_GT(waiting, 40);
  EXPECT_GT(freeTurns, 40);
  EXPECT_EQ(laneEnds, 0);
  EXPECT_GE(closable, 1);
  EXPECT_GT(steepest, 3.0f) << "no slope for the road alignment to follow";

  const auto roadSurfaces = std::count_if(city.surfaces.begin(), city.surfaces.end(),
                                          [](const MapSurface& s) { return s.layer == "Road"; });
  EXPECT_GT(roadSurfaces, 100);
  EXPECT_GT(city.buildings.size(), 150u);
  ASSERT_EQ(city.water.size(), 1u);
  EXPECT_EQ(city.water[0].tag, "Respawn");
  EXPECT_GE(city.props.size(), 24u);
  std::set<std::string> pads;
  for (const MapVolume& pad : city.boostPads) {
    EXPECT_EQ(pad.tag, "Finish");
    pads.insert(pad.name);
  }
  EXPECT_EQ(pads, (std::set<std::string>{"Booster1", "Booster2", "Booster3", "Booster4"}));
}

TEST(CityGenerator, EveryLaneReachesEveryOtherOneThroughJoinedLanes) {
  ExpectConnected(test::DefaultCity());
  for (const CityOptions options : {CityOptions{2, 3, 3}, CityOptions{99, 8, 5}, CityOptions{12345, 4, 7}}) {
    SCOPED_TRACE(testing::Message() << "seed " << options.seed << ", " << options.blocksX << " x "
                                    << options.blocksZ);
    const MapDocument city = GenerateCity(options);
    ASSERT_TRUE(ValidateMap(city).empty()) << ValidateMap(city);
    ExpectConnected(city);
  }
}

TEST(CityGenerator, TheDeadEndTurnsRoundAndTheClosableRoadCanBeClosed) {
  const MapDocument& city = test::DefaultCity();
  const MapNetwork& net = Net(city);
  // Into the dead end and out again through its turning loop, never touching the town between.
  std::vector<int> spur;
  for (std::size_t r = 0; r < net.roads.size(); ++r) {
    if (net.roads[r].kind == road_kind::kDeadEnd) spur.push_back(static_cast<int>(r));
  }
  ASSERT_EQ(spur.size(), 5u);  // both ways along it and the three pieces of the loop
  const std::set<int> onSpur(spur.begin(), spur.end());
  int turnedRound = 0;
  for (const int road : spur) {
    const MapLane& lane = net.roads[static_cast<std::size_t>(road)].lanes.at(0);
    const auto leaving = std::count_if(lane.jointLanes.begin(), lane.jointLanes.end(),
                                       [&](const MapJoint& j) { return onSpur.count(j.road) == 0; });
    if (leaving > 0) {
      ++turnedRound;  // the way out, into the town
    } else {
      EXPECT_EQ(lane.jointLanes.size(), 1u) << net.roads[static_cast<std::size_t>(road)].name;
    }
  }
  EXPECT_EQ(turnedRound, 1);

  std::set<int> closable;
  for (std::size_t r = 0; r < net.roads.size(); ++r) {
    if (net.roads[r].closable) closable.insert(static_cast<int>(r));
  }
  ASSERT_FALSE(closable.empty());
  ExpectConnected(city, closable);
}

// A lane into a junction moves on only when all of its turns accept it. A left turn that waits for
// the junction to clear is entered through a first part that never waits, so an approach never
// stands for the traffic crossing the junction, only for a left turn waiting ahead of it.
TEST(CityGenerator, ApproachesNeverWaitForTheJunctionToClear) {
  for (const CityOptions options : {CityOptions{}, CityOptions{99, 8, 5}}) {
    const MapDocument city = GenerateCity(options);
    const MapNetwork& net = Net(city);
    int waitingTurns = 0;
    for (const LaneKey& k : test::AllLanes(net)) {
      const MapLane& lane = LaneOf(net, k);
      for (const MapJoint& j : lane.jointLanes) {
        const MapLane& next = LaneOf(net, {j.road, j.lane});
        if (!lane.isIntersection) {
          EXPECT_FALSE(next.waitForClearIntersection) << RoadOf(net, k).name << " waits for the junction";
        }
        if (next.waitForClearIntersection) {
          ++waitingTurns;
          EXPECT_TRUE(lane.dontWaitForThisLane && j.road == k.first);
          // It waits on its own side of the centre line, short of the oncoming lane.
          EXPECT_GT(lane.curve->length, 2.0f);
          EXPECT_GT(next.curve->length, 4.0f);
        }
      }
    }
    EXPECT_GT(waitingTurns, 40);
  }
}

TEST(CityGenerator, JoinedLanesMeetEndToStartAndHeadTheSameWay) {
  const MapNetwork& net = Net(test::DefaultCity());
  for (const LaneKey& k : test::AllLanes(net)) {
    const MapCurve& from = *LaneOf(net, k).curve;
    for (const MapJoint& j : LaneOf(net, k).jointLanes) {
      const MapCurve& to = *LaneOf(net, {j.road, j.lane}).curve;
      EXPECT_LT(Distance(from.end, to.start), 0.002f) << "road " << k.first << " lane " << k.second;
      // Facings at the joint differ by the turn only gradually: no lane reverses at a joint.
      EXPECT_GT(Dot(from.facings[5] * kForward, to.facings[0] * kForward), 0.7f)
          << "road " << k.first << " lane " << k.second << " into road " << j.road;
    }
  }
}

// Height of the road surface under (x, z), or NaN where there is none.
class RoadSurfaceIndex {
 public:
  explicit RoadSurfaceIndex(const MapDocument& map) {
    for (const MapSurface& s : map.surfaces) {
      if (s.layer != "Road") continue;
      for (std::size_t i = 0; i + 2 < s.indices.size(); i += 3) {
        const Tri t{s.vertices[s.indices[i]], s.vertices[s.indices[i + 1]], s.vertices[s.indices[i + 2]]};
        const float x0 = std::min({t.a.x, t.b.x, t.c.x});
        const float x1 = std::max({t.a.x, t.b.x, t.c.x});
        const float z0 = std::min({t.a.z, t.b.z, t.c.z});
        const float z1 = std::max({t.a.z, t.b.z, t.c.z});
        for (int cx = Cell(x0); cx <= Cell(x1); ++cx) {
          for (int cz = Cell(z0); cz <= Cell(z1); ++cz) cells_[{cx, cz}].push_back(t);
        }
      }
    }
  }
  [[nodiscard]] float HeightAt(float x, float z) const {
    const auto it = cells_.find({Cell(x), Cell(z)});
    if (it == cells_.end()) return std::nanf("");
    for (const Tri& t : it->second) {
      const float d = (t.b.z - t.c.z) * (t.a.x - t.c.x) + (t.c.x - t.b.x) * (t.a.z - t.c.z);
      const float u = ((t.b.z - t.c.z) * (x - t.c.x) + (t.c.x - t.b.x) * (z - t.c.z)) / d;
      const float v = ((t.c.z - t.a.z) * (x - t.c.x) + (t.a.x - t.c.x) * (z - t.c.z)) / d;
      if (u >= -1e-4f && v >= -1e-4f && u + v <= 1.0f + 1e-4f)
        return u * t.a.y + v * t.b.y + (1 - u - v) * t.c.y;
    }
    return std::nanf("");
  }

 private:
  struct Tri {
    Vector3 a, b, c;
  };
  static int Cell(float v) { return static_cast<int>(std::floor(v / 8.0f)); }
  std::map<std::pair<int, int>, std::vector<Tri>> cells_;
};

TEST(CityGenerator, LanesLieOnTheRoadSurfaceAndBuildingsOffIt) {
  const MapDocument& city = test::DefaultCity();
  const RoadSurfaceIndex roads(city);
  for (const LaneKey& k : test::AllLanes(Net(city))) {
    const MapCurve& c = *LaneOf(Net(city), k).curve;
    for (const float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
      const Vector3 p = PointOn(c, t);
      const float h = roads.HeightAt(p.x, p.z);
      ASSERT_FALSE(std::isnan(h)) << "road " << k.first << " lane " << k.second << " leaves the road at "
                                  << t;
      EXPECT_NEAR(p.y, h, t == 0.0f || t == 1.0f ? 0.05f : 0.3f)
          << "road " << k.first << " lane " << k.second;
    }
  }
  for (std::size_t i = 0; i < city.buildings.size(); ++i) {
    const MapBox& b = city.buildings[i];
    const Quaternion q = AngleAxis(b.yaw, kUp);
    for (const float sx : {-0.5f, 0.0f, 0.5f}) {
      for (const float sz : {-0.5f, 0.0f, 0.5f}) {
        const Vector3 p = b.position + q * Vector3(b.size.x * sx, 0.0f, b.size.z * sz);
        EXPECT_TRUE(std::isnan(roads.HeightAt(p.x, p.z))) << "building " << i << " stands on a road";
      }
    }
  }
  EXPECT_FALSE(std::isnan(roads.HeightAt(city.spawn.position.x, city.spawn.position.z)));
}

TEST(CityGenerator, TheSameSeedGivesTheSameCity) {
  const CityOptions options{42, 4, 4};
  const std::string first = WriteMapToString(GenerateCity(options));
  EXPECT_EQ(WriteMapToString(GenerateCity(options)), first);
  EXPECT_NE(WriteMapToString(GenerateCity(CityOptions{43, 4, 4})), first);
  EXPECT_EQ(CheckCityOptions(CityOptions{1, 2, 6}), "a city has 3 to 64 blocks each way (got 2)");
  EXPECT_EQ(CheckCityOptions(CityOptions{}), "");
}

}  // namespace
}  // namespace fw
