// Map summaries for the map tools.
#include "world/map_document.hpp"

#include <set>

namespace fw {

// Gathers the figures in one pass over the networks, roads and lanes, then takes the static
// content from the list sizes. Lengths are summed as stored, so a lane not yet authored adds 0.
MapSummary Summarize(const MapDocument& map) {
  MapSummary s;
  s.networks = static_cast<int>(map.networks.size());
  for (const MapNetwork& network : map.networks) {
    // Fresh for each network, because intersection numbers are told apart only within one: number
    // 0 used in two networks counts as two intersections.
    std::set<int> intersections;
    for (const MapRoad& road : network.roads) {
      ++s.roads;
      if (road.intersectionId >= 0) {
        ++s.intersectionRoads;
        intersections.insert(road.intersectionId);
      }
      if (road.closable) ++s.closableRoads;
      for (const MapLane& lane : road.lanes) {
        ++s.lanes;
        if (lane.jointLanes.empty()) ++s.deadEnds;
        if (lane.curve) s.totalLaneLength += lane.curve->length;
      }
    }
    s.intersections += static_cast<int>(intersections.size());
  }
  s.surfaces = static_cast<int>(map.surfaces.size());
  for (const MapSurface& surface : map.surfaces) {
    if (surface.layer == "Road") s.roadTriangles += static_cast<int>(surface.indices.size() / 3);
  }
  s.buildings = static_cast<int>(map.buildings.size());
  s.obstacles = static_cast<int>(map.obstacles.size());
  s.props = static_cast<int>(map.props.size());
  s.boostPads = static_cast<int>(map.boostPads.size());
  s.water = static_cast<int>(map.water.size());
  return s;
}

}  // namespace fw
