// TrafficQuery: a read-only view of the traffic for scenes, tools and reports: counts per level of
// detail, mean speed, vehicles waiting at lane ends, and each vehicle's state, so that nothing
// outside the traffic needs the manager's containers.
#pragma once

#include <array>
#include <functional>

#include "platform/math.hpp"
#include "traffic/traffic_records.hpp"

namespace fw {

class AICarHandler;
class GameObject;
class LaneBezierHandler;
class TrafficLaneManager;

// One vehicle as the query shows it; valid until the manager next steps or spawns.
struct TrafficVehicleState {
  int id = -1;              // VehicleID, the vehicle's index for its whole life in the manager
  int road = -1;            // its lane record's road in the active map; -1 when it has none
  int lane = -1;            // lane of that road; -1 when it has none
  float progress = 0.0f;    // [Limit: 0..1] along its lane
  float laneSpeed = 0.0f;   // [Limit: 0..1] the record's speed factor
  int calculationMode = 3;  // level of detail, 0 (near) to 3 (far)
  TrafficEnums::BlockageType lastBlockage = TrafficEnums::BlockageType::None;
  Vector3 lanePosition{0.0f};             // [Units: m] its point on the lane (straight-line evaluation)
  bool onRoad = true;                     // rides its lane; false while knocked off it
  float speed = 0.0f;                     // the vehicle's copy of its speed factor
  const GameObject* object = nullptr;     // null once destroyed
  const AICarHandler* handler = nullptr;  // null once destroyed
};

// A vehicle's lane record alone: what a walk over a whole city can read without looking anything
// up elsewhere (its object, handler and lane curve live apart from the lanes).
struct TrafficLaneRecord {
  int id = -1;
  int road = -1;
  int lane = -1;
  float progress = 0.0f;   // [Limit: 0..1] along its lane
  float laneSpeed = 0.0f;  // [Limit: 0..1] the record's speed factor
  int calculationMode = 3;
  TrafficEnums::BlockageType lastBlockage = TrafficEnums::BlockageType::None;
};

class TrafficQuery {
 public:
  // [Lifetime: must not outlive `manager`]
  explicit TrafficQuery(const TrafficLaneManager& manager) : m_(manager) {}

  [[nodiscard]] int VehicleCount() const;
  // Vehicles in calculation modes 0 to 3, as last counted by the manager.
  [[nodiscard]] std::array<int, 4> CountsPerDetail() const;
  // The mean speed factor of the vehicles on lanes [Limit: 0..1]; 0 when there are none.
  [[nodiscard]] float MeanSpeed() const;
  // Vehicles standing at the end of their lane, waiting to move on.
  [[nodiscard]] int WaitingAtLaneEnds() const;
  // Road ray casts of the current frame, and their budget.
  [[nodiscard]] int RaycastsThisFrame() const;
  [[nodiscard]] int RaycastBudget() const;

  // Ids run from 0 to VehicleSlots() - 1; a slot stays taken after its vehicle is destroyed.
  [[nodiscard]] int VehicleSlots() const;
  // The vehicle in slot `id` without its lane fields (road and lane -1) [Limit: 0 <= id < VehicleSlots()].
  [[nodiscard]] TrafficVehicleState Vehicle(int id) const;
  // Every vehicle on a lane of the active map, in road, lane and record order.
  void ForEachLaneVehicle(const std::function<void(const TrafficVehicleState&)>& visit) const;
  // The same records in the same order, as records only: for figures taken every frame over every
  // vehicle of a city.
  void ForEachLaneRecord(const std::function<void(const TrafficLaneRecord&)>& visit) const;
  // Roads of the active map (0 without one), and the lanes of road `road` (0 for no such road).
  [[nodiscard]] int RoadCount() const;
  [[nodiscard]] int LaneCount(int road) const;
  // The curve of lane `lane` of road `road` of the active map; null when there is no such lane or it
  // has no curve. [Lifetime: until the lane's curve is destroyed or replaced]
  [[nodiscard]] const LaneBezierHandler* LaneCurve(int road, int lane) const;

 private:
  const TrafficLaneManager& m_;
};

}  // namespace fw
