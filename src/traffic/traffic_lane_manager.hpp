// TrafficLaneManager: the scene component that owns the traffic: the road network of every map,
// the vehicle templates and the spawned vehicles.
#pragma once

#include <vector>

#include "platform/component.hpp"
#include "traffic/traffic_records.hpp"

namespace fw {

class TrafficLaneManager : public Behaviour {
 public:
  using ActionWhenHit = TrafficEnums::ActionWhenHit;
  using ActionWhenFar = TrafficEnums::ActionWhenFar;
  using UpdateModes = TrafficEnums::UpdateModes;
  using BlockageType = TrafficEnums::BlockageType;

  // The road network of every map; the index is the map number.
  std::vector<MapTrafficData> TrafficData;
  // Vehicle templates; only their VehicleObj is used.
  std::vector<VehicleTrafficData> CarTemplates;
  // The spawned vehicles; a vehicle's index is its VehicleID.
  std::vector<VehicleTrafficData> CarObjects;
};

}  // namespace fw
