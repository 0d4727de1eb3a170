// The road network records (maps, roads, lanes, joints), the record that places one vehicle on one
// lane, the manager's handle on a spawned vehicle, and the traffic enumerations.
#pragma once

#include <vector>

#include "platform/game_object.hpp"
#include "platform/math.hpp"
#include "platform/ref.hpp"
#include "platform/transform.hpp"
#include "traffic/lane_bezier_handler.hpp"

namespace fw {

class AICarHandler;
class AudioSource;
class ParticleSystem;
class Rigidbody;

// The traffic manager's enumerations; the numeric values are fixed. TrafficLaneManager exposes
// them as its own nested types (TrafficLaneManager::BlockageType, ...); they live here because
// the records below need them before the manager is declared.
struct TrafficEnums {
  // What a vehicle does when it is hit.
  enum class ActionWhenHit : int {
    NothingIgnoreCollisions = 0,   // stays on its lane
    StopBecomePhysical = 1,        // leaves its lane as a physical body, hazards on
    SmartAIDynamicallyRejoin = 2,  // leaves its lane and drives back to it by itself
  };
  // What happens to a vehicle that enters the farthest calculation mode.
  enum class ActionWhenFar : int {
    MoveInactiveUnderground = 0,  // parked at the manager's DespawnCarPosition
    DisableGameObject = 1,        // left where it stands
  };
  // Which engine hook runs a share of the per-frame work.
  enum class UpdateModes : int {
    Update = 0,       // once per rendered frame
    FixedUpdate = 1,  // once per fixed physics step
  };
  // Result of the lane occupancy checks.
  enum class BlockageType : int {
    Player = 0,  // a monitored transform is in the way, or the vehicle ahead is held up by it
    AI = 1,      // another traffic vehicle is in the way
    PlayerSiren = 2,
    None = 3,  // the way is free
  };
};

// A reference to a lane by its indices in the active map.
struct JointLaneData {
  JointLaneData(int InRoadID, int InLaneID) : RoadID(InRoadID), LaneID(InLaneID) {}

  int RoadID;  // index in MapTrafficData::RoadData
  int LaneID;  // index in that road's Lanes

  bool operator==(const JointLaneData&) const = default;
};

// One vehicle's place on one lane; a vehicle has exactly one, on the lane it rides.
struct AIVehicleLaneData {
  AIVehicleLaneData(int InVehicleID, float InVehicleProgress, float InSpeed, int InCalculationMode)
      : VehicleID(InVehicleID),
        VehicleProgress(InVehicleProgress),
        VehicleSpeed(InSpeed),
        CalculationMode(InCalculationMode) {}

  int VehicleID;          // index in the manager's CarObjects
  float VehicleProgress;  // lane progress, 0 to 1
  // Speed factor: progress grows by VehicleSpeed x 15 / lane length per second; 1 is cruising.
  float VehicleSpeed;
  // Level of detail, 0 (near) to 3 (far); 4 until the first evaluation.
  int CalculationMode;
  float TimeUntilNextProgressCheck = 0.0f;   // [Units: s]
  float TimeUntilNextDistanceCheck = 0.0f;   // [Units: s]
  float TimeUntilHornCanBeUsedAgain = 0.0f;  // [Units: s]
  TrafficEnums::BlockageType LastBlockageReason = TrafficEnums::BlockageType::None;
};

// One lane of a road. What every lane step reads comes first and together: at city scale the step
// is bound by the cache lines it loads.
struct TrafficLaneData {
  // The lane's curve; every position, facing and length of the lane comes from it. A lane that
  // vehicles can reach must have one.
  Ref<LaneBezierHandler> Bezier;
  // Size of ActiveAIVehicles.
  int TotalActiveAIVehicles = 0;
  // Size of JointLanes; 0 marks a dead end.
  int JointLaneCount = 0;
  // Vehicles on this lane in the order they were added (not the order of progress).
  std::vector<AIVehicleLaneData> ActiveAIVehicles;
  // Index of the road that owns this lane.
  int RoadID = 0;
  // On an intersection road: enter only when every other lane of the road that is not marked
  // DontWaitForThisLane is empty.
  bool WaitForClearIntersection = false;
  // On an intersection road: may always be entered, and never holds back a waiting lane.
  bool DontWaitForThisLane = false;
  // The lanes a vehicle may continue on at this lane's end.
  std::vector<JointLaneData> JointLanes;
  int TotalInactiveAIVehicles = 0;
  Ref<Transform> StartLane;  // authoring reference
  Ref<Transform> EndLane;    // authoring reference
};

// One road: its lanes, its intersection number and whether it is closed.
struct TrafficRoadData {
  Ref<GameObject> RoadObj;  // authoring reference
  int LaneCount = 0;        // size of Lanes
  // Negative: an ordinary road. 0 or more: part of that intersection; never spawned on.
  int IntersectionID = -1;
  // A closed road cannot be entered from the end of another lane.
  bool RoadClosed = false;
  std::vector<TrafficLaneData> Lanes;
};

// One map's road network.
struct MapTrafficData {
  int RoadCount = 0;  // size of RoadData
  std::vector<TrafficRoadData> RoadData;
};

// The traffic manager's handle on one spawned vehicle (and the element type of its templates, of
// which only VehicleObj is used).
struct VehicleTrafficData {
  VehicleTrafficData() = default;
  VehicleTrafficData(Ref<GameObject> InObj, std::vector<Ref<Transform>> InWheels,
                     Ref<AudioSource> InHornAudio, Ref<fw::Rigidbody> InRigidbody,
                     Ref<fw::AICarHandler> InCarHandler)
      : VehicleObj(InObj),
        VehicleRigidbody(InRigidbody),
        Wheels(std::move(InWheels)),
        HornAudio(InHornAudio),
        CarHandler(InCarHandler) {}

  // What every lane step reads of every vehicle, far ones included, comes first and together: at
  // city scale the step is bound by the cache lines it loads.
  float Speed = 0.0f;    // copy of the lane record's VehicleSpeed
  bool IsOnRoad = true;  // rides its lane as a kinematic body
  bool IsChangingLane = false;
  bool IsAllowedOffRoadMovement = false;
  Vector3 LastTargetPosition{0.0f};
  Ref<GameObject> VehicleObj;
  Ref<fw::Rigidbody> VehicleRigidbody;
  std::vector<Ref<Transform>> Wheels;  // visible wheels, spun in calculation mode 0
  Ref<AudioSource> HornAudio;
  float FleeWhenHitChance = 0.0f;
  float TimeSinceLastValidRaycast = 0.0f;  // [Units: s]
  Vector3 RaycastUpVector{0.0f};
  float LastYPoint = 0.0f;
  float RaycastYPoint = 0.0f;
  float LastYBezierPos = 0.0f;
  Vector3 LaneChangePositionOffset{0.0f};
  Ref<fw::AICarHandler> CarHandler;
};

// One pooled spark effect. Construction finds the particle system on the object and stops it,
// children included, so that a pooled spark stays silent until it is fired.
struct SparkData {
  explicit SparkData(Ref<GameObject> InObj);

  Ref<GameObject> Obj;
  Ref<ParticleSystem> Particle;  // on Obj itself; none when Obj has no particle system
};

}  // namespace fw
