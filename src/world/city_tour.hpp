// A closed drive through a road network along its lanes, for headless demos and benchmarks that
// need a monitored point moving through the city as a player would.
#pragma once

#include <vector>

#include "platform/component.hpp"
#include "platform/math.hpp"
#include "world/map_document.hpp"

namespace fw {

// A closed polyline with its arc length.
struct CityTour {
  std::vector<Vector3> points;   // the last point joins the first
  std::vector<float> distances;  // [Units: m] along the tour to each point
  float length = 0.0f;           // [Units: m] once round

  // The point `distance` metres along the tour, going round as often as needed.
  [[nodiscard]] Vector3 At(float distance) const;
};

// The longest loop found by always taking the first, the middle or the last joined lane at every
// lane end, sampled `samplesPerLane` times per lane. Empty when the network has no loop.
[[nodiscard]] CityTour LongestLaneLoop(const MapNetwork& network, int samplesPerLane = 8);

// Moves its object round a tour at a steady speed, every frame.
class CityTourDriver : public Behaviour {
 public:
  CityTour tour;
  float speed = 12.0f;     // [Units: m/s]
  float travelled = 0.0f;  // [Units: m] so far
  float height = 0.5f;     // [Units: m] above the lane

  void Update() override;
};

}  // namespace fw
