// TrafficLaneManager: spawning one vehicle on a free stretch of lane, and clearing all traffic.
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/physics.hpp"
#include "platform/random.hpp"
#include "platform/world.hpp"
#include "traffic/ai_car_handler.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "traffic/vehicle_ref_data.hpp"

namespace fw {

namespace {
// Adds vehicles one at a time and removes them all together. A spawn writes the lane record first
// and the CarObjects entry second, both under the same id, and RollBackSpawn takes the record back
// when the clone is unusable. Clearing is a routine spread over frames that ends in
// FinishClearingTraffic, where vehicles, lane records and counters are reset in one go. From the
// request until that end, clearingTraffic_ keeps new spawns out.
constexpr float kSpawnClearanceMultiplier = 2.0f;
constexpr float kMinSpawnDistanceToMonitored = 100.0f;  // [Units: m] from the lane's start point
constexpr float kTemplateMassDivisor = 6000.0f;
constexpr std::size_t kDespawnsPerFrame = 20;

// Requires just the two parts that the spawn dereferences; wheels, horn and hazard lights are
// passed on unchecked.
bool HasEveryPart(const VehicleRefData* parts) {
  return parts != nullptr && parts->Rigidbody && parts->CarHandlerScript;
}
}  // namespace

// A negative ForceRoad or ForceLane asks for a random one. Each call is a single attempt: an
// unsuitable road, an occupied stretch or a monitored transform nearby ends it without a retry or
// a message.
void TrafficLaneManager::SpawnRandomTrafficVehicle(int ForceRoad, int ForceLane) {
  if (ActiveMapTrafficData() == nullptr || clearingTraffic_) return;
  if (CarTemplates.empty()) {
    if (!saidNoTemplates_) Log::Error("Cannot spawn traffic: the traffic manager has no vehicle templates");
    saidNoTemplates_ = true;
    return;
  }
  MapTrafficData& map = *ActiveMapTrafficData();
  if (ForceRoad >= map.RoadCount || (ForceRoad < 0 && map.RoadCount < 1)) {
    Log::Error("Cannot spawn traffic on road {}: the active map has {} roads", ForceRoad, map.RoadCount);
    return;
  }

  // 1-3: road and lane; intersection roads never receive spawned vehicles.
  const int roadIndex = ForceRoad >= 0 ? ForceRoad : Random().Range(0, map.RoadCount);
  // The check above used RoadCount, so that count must match the size of RoadData; LaneCount and
  // Lanes are bound in the same way below.
  TrafficRoadData& road = map.RoadData[static_cast<std::size_t>(roadIndex)];
  if (road.IntersectionID >= 0) return;
  if (ForceLane >= road.LaneCount || (ForceLane < 0 && road.LaneCount < 1)) {
    Log::Error("Cannot spawn traffic on lane {} of road {}: it has {} lanes", ForceLane, roadIndex,
               road.LaneCount);
    return;
  }
  const int laneIndex = ForceLane >= 0 ? ForceLane : Random().Range(0, road.LaneCount);
  TrafficLaneData& lane = road.Lanes[static_cast<std::size_t>(laneIndex)];
  LaneBezierHandler* curve = lane.Bezier.Get();
  if (curve == nullptr) return;

  // 4-6: a free window around the drawn progress, and no monitored transform near the start.
  const float progress = Random().Range(0.0f, 1.0f);
  const float length = curve->GetLength(kLengthAccuracy, false);
  // Turns metres into lane progress: 10 m on a 200 m lane is 0.05, so a draw of 0.5 is checked
  // from 0.45.
  const float clearance = DistanceBetweenVehicles / length;
  if (IsVehicleInProgress(lane, progress - clearance, 0, kSpawnClearanceMultiplier) != BlockageType::None)
    return;
  // Measured from the start, not from the drawn progress, because the clone first appears there.
  const Vector3 start = curve->GetPosition(0.0f, true);
  for (const Ref<Transform>& monitored : TrafficMonitoredTransforms) {
    const Transform* t = monitored.Get();
    if (t != nullptr && Distance(start, t->position()) < kMinSpawnDistanceToMonitored) return;
  }

  // 7: the lane record, at full speed and not yet evaluated.
  const int vehicleId = static_cast<int>(CarObjects.size());
  lane.ActiveAIVehicles.emplace_back(vehicleId, progress, 1.0f, 4);
  ++lane.TotalActiveAIVehicles;
  ++TotalAIVehicles;
  CountRecord(roadIndex, LaneIndex(lane), 1, 4);

  // 8-10: the clone, standing at the lane's start until its first movement step.
  const Quaternion facing = curve->GetDirection(0.0f);
  const VehicleTrafficData& carTemplate =
      CarTemplates[static_cast<std::size_t>(Random().Range(0, static_cast<int>(CarTemplates.size())))];
  const GameObject* source = carTemplate.VehicleObj.Get();
  GameObject* clone = source != nullptr ? world().Instantiate(*source, start, facing) : nullptr;
  const VehicleRefData* parts = clone != nullptr ? clone->GetComponent<VehicleRefData>() : nullptr;
  // A null source or clone leaves parts null, so this one test covers a lost template as well as
  // missing parts.
  if (!HasEveryPart(parts)) {
    (void)RollBackSpawn(lane, clone);
    return;
  }
  VehicleTrafficData& car = CarObjects.emplace_back(clone, parts->Wheels, parts->HornAudio, parts->Rigidbody,
                                                    parts->CarHandlerScript);

  // 11-13: a light body that touches nothing until its mode allows, its controller, its mode.
  Rigidbody& body = *car.VehicleRigidbody;
  body.SetDetectCollisions(false);
  // Scales the template's mass: 1500 with an AveragePlayerMass of 1200 becomes 1500 * 1200 / 6000
  // = 300.
  body.SetMass(body.mass() * AveragePlayerMass / kTemplateMassDivisor);
  car.CarHandler->Setup(car.VehicleRigidbody, VehicleRecordRef(*this, vehicleId), parts->HazardLightsOff,
                        parts->HazardLightsOn);
  // The new record is still the last one, provided TotalActiveAIVehicles equals the list's size.
  // Its mode is evaluated last, once the body and controller are set up.
  AIVehicleLaneData& record = lane.ActiveAIVehicles[static_cast<std::size_t>(lane.TotalActiveAIVehicles - 1)];
  (void)UpdateAICalculationMode(record, lane, start);
}

// Undoes the spawn's bookkeeping and must run before anything else joins the lane, because it
// removes the last record. CarObjects has no entry to remove yet.
bool TrafficLaneManager::RollBackSpawn(TrafficLaneData& lane, GameObject* clone) {
  // A template without its parts would leave a lane record with no vehicle behind it.
  if (!saidBrokenTemplate_)
    Log::Error(
        "Cannot spawn traffic: a vehicle template lacks its VehicleRefData, rigid body or AICarHandler");
  saidBrokenTemplate_ = true;
  if (clone != nullptr) world().DestroyImmediate(*clone);
  const int mode = lane.ActiveAIVehicles.back().CalculationMode;
  lane.ActiveAIVehicles.pop_back();
  --lane.TotalActiveAIVehicles;
  --TotalAIVehicles;
  // The spawn counted under its road index, so RoadID must equal that index for the two counts to
  // cancel.
  CountRecord(lane.RoadID, LaneIndex(lane), -1, mode);
  return false;
}

void TrafficLaneManager::DespawnAllTraffic() {
  if (TotalAIVehicles < 1 || CachedActiveMap < 0) return;
  // Set before the routine starts, so that no spawn slips in ahead of its first step.
  clearingTraffic_ = true;
  StartRoutine(DoDespawnAllTraffic());
}

Routine TrafficLaneManager::DoDespawnAllTraffic() {
  clearingTraffic_ = true;
  TotalAIVehicles = 0;
  for (std::size_t i = 0; i < CarObjects.size(); ++i) {
    if (GameObject* go = CarObjects[i].VehicleObj.Get()) world().Destroy(*go);
    // Clearing the reference keeps FinishClearingTraffic from destroying the object again. The
    // entry itself stays, so VehicleIDs on the lanes remain valid indices between frames.
    CarObjects[i].VehicleObj.Reset();
    // The first pause comes after one vehicle, later ones after 20 more: 45 vehicles go as 1, 20,
    // 20 and 4.
    if (i % kDespawnsPerFrame == 0) co_await NextFrame{};
  }
  FinishClearingTraffic();
}

void TrafficLaneManager::FinishClearingTraffic() {
  // Objects the routine did not reach yet (when it was cut short) go now.
  for (const VehicleTrafficData& car : CarObjects) {
    if (GameObject* go = car.VehicleObj.Get()) world().Destroy(*go);
  }
  // Ids start again from 0, so the lane records holding old ids have to go in this same call.
  CarObjects.clear();
  vehicleStep_.clear();
  saidNoTemplates_ = false;
  saidBrokenTemplate_ = false;
  if (ActiveMapTrafficData() != nullptr) {
    for (TrafficRoadData& road : ActiveMapTrafficData()->RoadData) {
      for (TrafficLaneData& lane : road.Lanes) {
        lane.ActiveAIVehicles.clear();
        lane.TotalActiveAIVehicles = 0;
        lane.TotalInactiveAIVehicles = 0;
      }
    }
  }
  CalcMode0Count = 0;
  CalcMode1Count = 0;
  CalcMode2Count = 0;
  CalcMode3Count = 0;
  // Comes after the lanes are emptied, so that the recount does not see the removed records.
  RecountOccupiedRoads();
  clearingTraffic_ = false;
}

}  // namespace fw
