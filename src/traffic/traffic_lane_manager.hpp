// TrafficLaneManager: the scene component that owns the traffic: the road network of every map,
// the vehicle templates and the spawned vehicles, the monitored transforms, the spark pool, and the
// per-frame work that moves, spaces, levels the detail of and aligns every lane vehicle.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio_clip.hpp"
#include "platform/component.hpp"
#include "platform/material.hpp"
#include "platform/math.hpp"
#include "platform/ref.hpp"
#include "platform/routine.hpp"
#include "traffic/traffic_records.hpp"

namespace fw {

class AudioSource;

class TrafficLaneManager : public Behaviour {
  // The query walks only the occupied roads, as the step does.
  friend class TrafficQuery;

 public:
  using ActionWhenHit = TrafficEnums::ActionWhenHit;
  using ActionWhenFar = TrafficEnums::ActionWhenFar;
  using UpdateModes = TrafficEnums::UpdateModes;
  using BlockageType = TrafficEnums::BlockageType;

  // The registered manager: set by the first manager created while the slot is empty, cleared when
  // that manager is destroyed.
  static inline TrafficLaneManager* Instance = nullptr;

  // ---- Authored settings ----
  ActionWhenHit TrafficActionWhenHit = ActionWhenHit::NothingIgnoreCollisions;
  ActionWhenFar TrafficActionWhenFar = ActionWhenFar::MoveInactiveUnderground;
  // Hook that places the vehicles' transforms.
  UpdateModes UpdateMovementOn = UpdateModes::Update;
  // Hook that advances the lane records.
  UpdateModes UpdateCalculationsOn = UpdateModes::Update;
  // Segments a lane's length is measured with wherever the traffic spaces vehicles by metres.
  static constexpr int kLengthAccuracy = 10;
  // [Units: m] Free distance a vehicle keeps ahead of it; also the spawn clearance.
  float DistanceBetweenVehicles = 10.0f;
  // Scales the mass of every spawned vehicle: template mass x AveragePlayerMass / 6000.
  float AveragePlayerMass = 1000.0f;
  // Vehicles knocked off their lane still hold up the vehicles behind their lane record.
  bool StopForOffRoadCars = true;
  // The placement passes leave a lane at its first far vehicle.
  bool ShortRoadOptimization = false;
  // Road ray casts only on calculation-mode changes.
  bool OnlyRaycastWhenActivated = false;
  // No road ray casts at all: vehicles follow the lane curve's own height.
  bool NeverRaycast = false;
  // Number of maps, for callers; the manager never reads it.
  int MapCount = 0;

  // The road network of every map; the index is the map number.
  std::vector<MapTrafficData> TrafficData;
  // Vehicle templates; only their VehicleObj is used. [Limit: not empty when spawning]
  std::vector<VehicleTrafficData> CarTemplates;
  // The spawned vehicles; a vehicle's index is its VehicleID, through which its controller finds
  // its record.
  std::vector<VehicleTrafficData> CarObjects;
  // Number of spawned vehicles; 0 while the traffic is being cleared.
  int TotalAIVehicles = 0;
  // Calls of the vehicles' damage, collision and detach paths: while it stands still, no vehicle
  // has been hit, damaged or knocked off its lane, and an observer need not look at every one.
  std::uint64_t VehicleDamageCalls = 0;

  std::uint32_t RoadLayer = 0;      // layers hit by the road ray cast
  std::uint32_t PlayerLayer = 0;    // the player's layers
  std::uint32_t AILayer = 0;        // the traffic vehicles' layers
  std::uint32_t ObstacleLayer = 0;  // obstacles seen by a physically driving vehicle

  Ref<GameObject> HitParticle;  // template of the pooled spark effect
  Ref<AudioSource> HitSource;   // plays collision sounds
  AudioClipPtr BigHitSound;
  AudioClipPtr SmallHitSound;
  MaterialPtr BurntMaterial;
  Ref<GameObject> SmokeParticlesTemplate;
  Ref<GameObject> FireParticlesTemplate;
  Ref<GameObject> ExplosionParticlesTemplate;

  // ---- Run-time state ----
  std::vector<SparkData> SparkPool;  // five entries after creation
  int SparkID = 0;                   // [Limit: 0..4] the spark fired next
  int CachedGraphicsTier = 0;        // the device's graphics tier at creation; 0 is the weakest
  Vector3 DespawnCarPosition{0.0f, -10000.0f, 0.0f};  // where far vehicles are parked
  float LaneWidth = 2.0f;                             // [Units: m] half-width of the player test
  int CachedActiveMap = -1;
  // TrafficData[CachedActiveMap], looked up on every use so that TrafficData may grow or be
  // replaced while a map is active; none while no map is active.
  [[nodiscard]] MapTrafficData* ActiveMapTrafficData() {
    return HasMap(CachedActiveMap) ? &TrafficData[static_cast<std::size_t>(CachedActiveMap)] : nullptr;
  }
  [[nodiscard]] const MapTrafficData* ActiveMapTrafficData() const {
    return HasMap(CachedActiveMap) ? &TrafficData[static_cast<std::size_t>(CachedActiveMap)] : nullptr;
  }
  [[nodiscard]] bool HasMap(int MapID) const {
    return MapID >= 0 && static_cast<std::size_t>(MapID) < TrafficData.size();
  }
  std::vector<Ref<Transform>> TrafficMonitoredTransforms;
  int CachedTrafficMonitoredTransformCount = 0;
  int CalcMode0Count = 0;
  int CalcMode1Count = 0;
  int CalcMode2Count = 0;
  int CalcMode3Count = 0;
  int RaycastsThisFrame = 0;    // road ray casts made in the current frame
  int MaxRaycastsPerFrame = 0;  // road ray-cast budget of the current frame

  // ---- Engine hooks ----
  // Registers the manager, reads the graphics tier and fills the spark pool.
  void Awake() override;
  // A clear cut short by deactivation is finished at once, so that no orphaned vehicle stays.
  void OnDisable() override;
  void OnDestroy() override;
  // Ray-cast budget, then the calculations and placement that run on the frame.
  void Update() override;
  // The calculations and placement that run on the physics step, and the vehicles' own physics.
  void FixedUpdate() override;

  // While a vehicle is far (calculation mode 3) the calculation step reads its Speed, IsOnRoad and
  // IsChangingLane from a compact copy, so that it need not load the vehicle's record: code that
  // writes one of those fields of a spawned vehicle from outside the manager calls this after (the
  // vehicle's controller does; SetActiveMap and every calculation-mode evaluation also refresh it).
  void RefreshVehicleStepState(int VehicleID);

  // ---- Set-up ----
  void CreateSparkPool();
  // Fires the next pooled spark at a world position (round-robin over the five).
  void ActivateSparkAt(const Vector3& InPos);
  // [Limit: 0 <= MapID < TrafficData.size()] Makes a map active and opens all its roads; vehicles
  // already spawned are left alone.
  void SetActiveMap(int MapID);
  [[nodiscard]] std::vector<VehicleTrafficData>& GetCarData() { return CarObjects; }
  void ResetAllClosedRoads();
  void ClearMonitoredTransforms();
  // Duplicates are allowed; every entry counts alike.
  void AddMonitoredTransform(Transform& InTransform);
  // Removes every entry that is InTransform.
  void RemoveMonitoredTransform(Transform& InTransform);

  // A vehicle's answer to a blockage by the player's siren (no occupancy check yields one yet):
  // lane 0 slows, a higher lane moves one lane down. True when the vehicle moved; its old record is
  // then gone.
  bool RespondToSiren(TrafficRoadData& road, int laneIndex, int recordIndex, float dt);

  // ---- Spawning and clearing ----
  // Places at most one vehicle: on ForceRoad / ForceLane when 0 or more, else on a random road and
  // lane, at a random progress. Refusals are silent; success shows in TotalAIVehicles.
  void SpawnRandomTrafficVehicle(int ForceRoad, int ForceLane);
  // Clears all traffic over a few frames (at most 20 vehicle objects destroyed per frame).
  void DespawnAllTraffic();
  Routine DoDespawnAllTraffic();
  // True from DespawnAllTraffic until its routine has emptied every lane; spawning waits for it.
  [[nodiscard]] bool IsClearingTraffic() const { return clearingTraffic_; }
  // A closed road cannot be entered from the end of another lane.
  void CloseRoad(int RoadID);
  // Closes every road of the active map with this intersection number.
  void CloseIntersection(int IntersectionID);
  // The lane a joint refers to, in the active map.
  [[nodiscard]] TrafficLaneData& GetLane(const JointLaneData& LaneData);
  [[nodiscard]] const TrafficLaneData& GetLane(const JointLaneData& LaneData) const;

  // ---- Occupancy ----
  // First record of the lane (in list order) strictly between the two progress values decides:
  // Player if that vehicle was itself held up by the player, else AI. None when there is none.
  [[nodiscard]] BlockageType GetTrafficBlockState(const TrafficLaneData& SelectedLane, float MinProgress,
                                                  float MaxProgress) const;
  // The window from MinProgress to DistanceBetweenVehicles x DistanceMultiplier metres ahead:
  // other vehicles; in modes 0 and 1 also the first metres of every joined lane when the window
  // reaches the lane's end; in mode 0 also the monitored transforms.
  [[nodiscard]] BlockageType IsVehicleInProgress(const TrafficLaneData& SelectedLane, float MinProgress,
                                                 int CalculationMode, float DistanceMultiplier) const;
  // Whether a vehicle may move onto NewLane: sideways within a road, or onto a joined road at a
  // lane's end (closed roads, spacing, intersection rules).
  [[nodiscard]] bool CanJoinLane(const TrafficLaneData& NewLane, const AIVehicleLaneData& CurVehicleLaneData,
                                 float CarDistance, bool IsRoadChange) const;

  // ---- Levels of detail and road alignment ----
  // Chooses the vehicle's calculation mode from the distance of Position to the nearest monitored
  // transform, sets its body up for it and returns the seconds until it should be chosen again.
  float UpdateAICalculationMode(AIVehicleLaneData& LaneData, TrafficLaneData& CurLane,
                                const Vector3& Position);
  // Heading, height and tilt from the lane and the road ray cast; stores LastTargetPosition.
  void AlignToRoad(VehicleTrafficData& CurCarData, TrafficLaneData& CurLane,
                   AIVehicleLaneData& CurVehicleLaneData, const Vector3& WantedVehiclePosition,
                   float DeltaTime, bool ForceRaycast);

  // ---- Movement ----
  // One calculation step over every lane of the road.
  void UpdateAIMovement(TrafficRoadData& CurRoad, float DeltaTime);
  [[nodiscard]] static Vector2 GetVector2NoY(const Vector3& Input) { return {Input.x, Input.z}; }
  [[nodiscard]] static Vector3 GetVector3CustomY(const Vector2& Input, float CustomY) {
    return {Input.x, CustomY, Input.y};
  }

 private:
  [[nodiscard]] bool HasWork() const;
  [[nodiscard]] bool IsInPlayerWindow(const TrafficLaneData& lane, float minProgress, float maxProgress,
                                      const Vector3& position) const;
  [[nodiscard]] float NearestMonitoredSqrDistance(const Vector3& position) const;
  void CountModeChange(int road, int oldMode, int newMode);
  void SetUpBodyForMode(VehicleTrafficData& car, TrafficLaneData& lane, AIVehicleLaneData& rec, int mode,
                        const Vector3& position);
  // Moves the vehicle's body (or object) there at once: a jump the physics must not read as speed.
  static void Teleport(VehicleTrafficData& car, const Vector3& position);
  // A vehicle back on its rails by its own drive: turned along its lane and on its lane position.
  void PutBackOnLane(VehicleTrafficData& car, TrafficLaneData& lane, AIVehicleLaneData& rec);
  // Whether the vehicle, put back on its lane now, would stand in the player's car.
  [[nodiscard]] bool IsLaneSpotTaken(const VehicleTrafficData& car, const TrafficLaneData& lane,
                                     const AIVehicleLaneData& rec) const;
  // The controller's step; a vehicle that comes back onto its lane in it is put back there.
  void UpdateController(VehicleTrafficData& car, TrafficLaneData& lane, AIVehicleLaneData& rec);
  [[nodiscard]] bool ShouldCastRoadRay(const VehicleTrafficData& car, int mode, float dt, bool force) const;
  // The roads a pass is about to visit, and the memory they will need warmed in advance.
  void PlanPrefetch();
  void PrefetchAhead(int road);
  void PlaceVehicle(VehicleTrafficData& car) const;
  [[nodiscard]] Vector3 PlacedPosition(const VehicleTrafficData& car) const;
  void PlaceRoadFrame(TrafficRoadData& road);
  // Calls visit(car) for each record of the road in calculation mode 0 to 2, in list order, until it
  // returns false; false then. ShortRoadOptimization ends a lane at its first far record.
  template <typename Visit>
  bool ForEachNearVehicle(TrafficRoadData& road, Visit&& visit);
  // False when the physics step has to end (a vehicle's body is gone).
  bool StepRoadPhysics(TrafficRoadData& road);
  void SoundHorn(VehicleTrafficData& car, AIVehicleLaneData& rec);
  // True when the vehicle moved on to a joint lane; its old record is then gone. laneIndex is the
  // lane's index in the lane table, or -1.
  bool ReachLaneEnd(TrafficLaneData& lane, int laneIndex, int recordIndex);
  // Whether a vehicle at a lane's end may move on to the joint's lane (CanJoinLane for a road change).
  [[nodiscard]] bool CanEnterJoint(const JointLaneData& joint) const;
  // CanJoinLane for a road change; laneIndex is the lane's index in the lane table, or -1.
  [[nodiscard]] bool CanEnterLane(const TrafficLaneData& lane, int laneIndex) const;
  [[nodiscard]] BlockageType BlockageAhead(const TrafficLaneData& lane, float length, float minProgress,
                                           int mode, float distanceMultiplier) const;
  void MoveRecord(TrafficLaneData& from, int recordIndex, TrafficLaneData& to, float progress);
  [[nodiscard]] bool RollBackSpawn(TrafficLaneData& lane, GameObject* clone);
  void FinishClearingTraffic();

  // Which roads of the active map hold vehicles, and which hold near ones (calculation mode 0 to 2),
  // so that the per-frame passes visit only those, in road order, as a pass over every road would:
  // at city scale nearly every vehicle is far, and the placement passes have nothing to do for it.
  // Kept by every operation that adds or removes a lane record or changes its mode; records are
  // added, removed and given their mode only through the manager.
  // lane: the lane's index in the lane table, or -1.
  void CountRecord(int road, int lane, int delta, int mode);
  void RecountOccupiedRoads();
  // The first road from `from` on that holds a vehicle (a near one), or -1.
  [[nodiscard]] int NextOccupiedRoad(int from) const;
  [[nodiscard]] int NextNearRoad(int from) const;
  // [Units: m] The lane's length (its curve's, measured with kLengthAccuracy segments). Read from a
  // table made when the map becomes active, beside the occupied-road counts: a lane's curve is not
  // reshaped while vehicles ride it, and the curve itself lies elsewhere in memory. A lane whose
  // curve was replaced since, or that is not in the active map, asks its curve.
  [[nodiscard]] float LaneLength(const TrafficLaneData& lane) const;
  // The same from the lane's index in the lane table (-1: ask the curve).
  [[nodiscard]] float LaneLengthAt(int index, const TrafficLaneData& lane) const;
  // The lane's index in the lane table, or -1 when it is not a lane of the active map's table.
  [[nodiscard]] int LaneIndex(const TrafficLaneData& lane) const;
  [[nodiscard]] int LaneIndex(const JointLaneData& joint) const;
  // The index of the road's first lane in the lane table, or -1 when the table does not match it.
  [[nodiscard]] int FirstLaneIndex(int road, const TrafficRoadData& data) const;
  [[nodiscard]] bool HasNearRecords(int road) const {
    return road >= 0 && static_cast<std::size_t>(road) < nearRecords_.size() &&
           nearRecords_[static_cast<std::size_t>(road)] > 0;
  }

  bool clearingTraffic_ = false;
  // A fill tries thousands of spawns: a template fault is said once until the next map activation
  // or clearing.
  bool saidNoTemplates_ = false;
  bool saidBrokenTemplate_ = false;
  std::vector<int> roadRecords_;              // records per road
  std::vector<std::uint64_t> occupiedRoads_;  // one bit per road: roadRecords_ above 0
  std::vector<int> nearRecords_;              // records per road in calculation mode 0 to 2
  struct LaneLengthEntry {
    Ref<LaneBezierHandler> curve;  // the curve it was read from
    float length = 0.0f;           // [Units: m]
    bool measured = false;         // false: the lane had no curve
  };
  // The lane table: every lane of the active map, road by road.
  std::vector<LaneLengthEntry> laneLengths_;
  // Records per lane, kept with roadRecords_: the step passes over empty lanes without loading them.
  std::vector<int> laneRecords_;
  // Per lane, the joint that last kept a vehicle at the lane's end (0xff: none since it last let one
  // go): tried first, since the answer does not depend on the order and a held-up joint usually
  // stays so for a while; the memory that joint's test reads is fetched ahead.
  std::vector<std::uint8_t> laneHeldBy_;
  std::vector<std::size_t> firstLaneOfRoad_;  // index in laneLengths_; one more entry than roads
  std::vector<std::uint64_t> nearRoads_;      // one bit per road: nearRecords_ above 0
  // What the step reads of every vehicle, by VehicleID, kept with CarObjects: a far vehicle's step
  // then touches its lane and its lane record only.
  struct VehicleStepState {
    float speed = 0.0f;         // Speed
    bool onRoad = true;         // IsOnRoad
    bool changingLane = false;  // IsChangingLane
  };
  std::vector<VehicleStepState> vehicleStep_;
  std::vector<int> prefetchPlan_;  // occupied roads at the start of a pass
  std::size_t prefetchNext_ = 0;
};

}  // namespace fw
