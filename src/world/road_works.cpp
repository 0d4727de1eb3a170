// Road works: re-closing the map's closed roads after each activation.
#include "world/road_works.hpp"

#include "platform/game_object.hpp"
#include "platform/world.hpp"
#include "traffic/traffic_lane_manager.hpp"

namespace fw {

// Compares the active map's roads with the stored list and closes those found open. It does
// nothing without a manager, active traffic data or a matching map index, and roads already closed
// are skipped, so running it in every pass costs little.
void RoadWorks::Apply() const {
  TrafficLaneManager* manager = TrafficLaneManager::Instance;
  if (manager == nullptr || manager->ActiveMapTrafficData() == nullptr) return;
  const int map = manager->CachedActiveMap;
  if (map < 0 || static_cast<std::size_t>(map) >= closedRoads.size()) return;
  const std::vector<TrafficRoadData>& roads = manager->ActiveMapTrafficData()->RoadData;
  for (const int road : closedRoads[static_cast<std::size_t>(map)]) {
    if (road >= 0 && static_cast<std::size_t>(road) < roads.size() &&
        !roads[static_cast<std::size_t>(road)].RoadClosed) {
      manager->CloseRoad(road);
    }
  }
}

std::vector<std::vector<int>> ClosedRoadsOf(const MapDocument& map) {
  // Each network gets an entry, even an empty one, so the outer index stays equal to the map index
  // that Apply looks up.
  std::vector<std::vector<int>> closed(map.networks.size());
  for (std::size_t n = 0; n < map.networks.size(); ++n) {
    const std::vector<MapRoad>& roads = map.networks[n].roads;
    for (std::size_t r = 0; r < roads.size(); ++r) {
      if (roads[r].closed) closed[n].push_back(static_cast<int>(r));
    }
  }
  return closed;
}

RoadWorks& AddRoadWorks(World& world, const MapDocument& map) {
  RoadWorks& works = world.CreateObject("Road Works").AddComponent<RoadWorks>();
  works.closedRoads = ClosedRoadsOf(map);
  return works;
}

}  // namespace fw
