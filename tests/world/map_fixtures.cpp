// Map fixtures for the world tests.
#include "map_fixtures.hpp"

#include <deque>

#include "world/city_generator.hpp"
#include "world/lane_authoring.hpp"
#include "world/map_format.hpp"

namespace fw::test {

namespace {
// Supplies the maps and lane-graph helpers that the world tests share. Lane and Curve are small
// builders that TinyMap uses to put its network together, with the joint count taken from the
// joint list so the two agree. TinyMap makes a fresh document on each call, so a test may damage
// its copy, while DefaultCity hands out one constant instance. Reachable and AllLanes read a
// network without changing it.
MapLane Lane(int road, MapCurve curve, std::vector<MapJoint> joints) {
  MapLane lane;
  lane.roadId = road;
  lane.curve = std::move(curve);
  lane.jointLanes = std::move(joints);
  lane.jointLaneCount = static_cast<int>(lane.jointLanes.size());
  return lane;
}

MapCurve Curve(Vector3 start, Vector3 end, std::vector<Vector3> controls = {}) {
  MapCurve c;
  c.start = start;
  c.end = end;
  c.controls = std::move(controls);
  return c;
}
}  // namespace

MapDocument TinyMap() {
  MapDocument map;
  map.name = "tiny";
  MapNetwork net;
  MapRoad street{"Street", road_kind::kStreet, -1, false, true, 1, {}};
  // The joint leads to road 2, lane 0, which has to start where this lane ends, at (50, 0, 0); the
  // loader rejects a gap between joined lanes.
  street.lanes.push_back(Lane(0, Curve({0, 0, 0}, {50, 0, 0}), {{2, 0}}));
  MapRoad north{"North", road_kind::kDeadEnd, -1, false, false, 1, {}};
  north.lanes.push_back(Lane(1, Curve({60, 0, 10}, {60, 2, 60}, {{60, 1, 30}, {60, 2, 45}}), {}));
  MapRoad junction{"Junction", road_kind::kIntersection, 0, false, false, 2, {}};
  MapLane turn = Lane(2, Curve({50, 0, 0}, {60, 0, 10}, {{60, 0, 0}}), {{1, 0}});
  turn.isIntersection = true;
  turn.waitForClearIntersection = true;
  junction.lanes.push_back(turn);
  MapLane unused;
  unused.roadId = 2;
  unused.isIntersection = true;
  junction.lanes.push_back(unused);
  net.roads = {street, north, junction};
  net.roadCount = 3;
  map.networks.push_back(net);

  MapSurface road{"Road", "Road", {{-5, 0, -5}, {-5, 0, 5}, {65, 0, 5}, {65, 0, -5}}, {0, 1, 2, 0, 2, 3}};
  map.surfaces.push_back(road);
  map.buildings.push_back({"building", {25, 0, 20}, {10, 12, 8}, 0});
  map.obstacles.push_back({"tree", {10, 0, -12}, {0.8f, 6, 0.8f}, 0});
  map.props.push_back({"cone", {20, 0, 4}, 0});
  map.boostPads.push_back({"Booster1", "Finish", {30, 0.2f, 0}, {3, 0.4f, 4}, 90});
  map.water.push_back({"Lake", "Respawn", {25, -1, -30}, {20, 2, 10}, 0});
  map.spawn = {{5, 0.5f, 0}, 90};
  // The first rounding makes AuthorLanes compute lengths and facings from the coordinates as a
  // file would hold them. The second rounds those computed values too, so that a written and
  // reloaded map compares equal to this one.
  QuantizeMap(map);
  AuthorLanes(map);
  QuantizeMap(map);
  return map;
}

const MapDocument& DefaultCity() {
  static const MapDocument city = GenerateCity(CityOptions{});
  return city;
}

std::set<LaneKey> Reachable(const MapNetwork& network, LaneKey from, const std::set<int>& closedRoads) {
  std::set<LaneKey> seen{from};
  std::deque<LaneKey> queue{from};
  while (!queue.empty()) {
    const auto [r, l] = queue.front();
    queue.pop_front();
    for (const MapJoint& j :
         network.roads[static_cast<std::size_t>(r)].lanes[static_cast<std::size_t>(l)].jointLanes) {
      if (closedRoads.count(j.road) != 0) continue;
      // A lane is marked as seen when it is queued, so loops in the network end and no lane is
      // queued twice. In TinyMap, starting from (0, 0) gives (0, 0), (2, 0) and (1, 0); with road
      // 2 closed only (0, 0) is left.
      if (seen.emplace(j.road, j.lane).second) queue.emplace_back(j.road, j.lane);
    }
  }
  return seen;
}

std::vector<LaneKey> AllLanes(const MapNetwork& network) {
  std::vector<LaneKey> out;
  for (std::size_t r = 0; r < network.roads.size(); ++r) {
    // Lanes without a curve are listed too, so TinyMap gives four keys, one more than can be
    // reached from its street.
    for (std::size_t l = 0; l < network.roads[r].lanes.size(); ++l) out.emplace_back(r, l);
  }
  return out;
}

}  // namespace fw::test
