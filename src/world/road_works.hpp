// Road works: the roads a map file marks closed stay closed whenever the traffic manager activates
// a map, since activating a map opens every road of it.
#pragma once

#include <vector>

#include "platform/component.hpp"
#include "world/map_document.hpp"

namespace fw {

class World;

class RoadWorks : public Behaviour {
 public:
  // Per road network of the map (the manager's map index), the roads to keep closed.
  std::vector<std::vector<int>> closedRoads;

  // Both hooks, so that a map activated anywhere in a frame is closed again before the traffic
  // moves (made before the traffic manager, this runs ahead of it in every pass).
  void Update() override { Apply(); }
  void FixedUpdate() override { Apply(); }

  // Closes every listed road of the active map that is open now.
  void Apply() const;
};

// The roads each network of the map marks "closed".
[[nodiscard]] std::vector<std::vector<int>> ClosedRoadsOf(const MapDocument& map);

// A new object "Road Works" keeping the map's closed roads closed. Make it before the traffic
// manager.
RoadWorks& AddRoadWorks(World& world, const MapDocument& map);

}  // namespace fw
