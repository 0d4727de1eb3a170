// TrafficLaneManager: creation, the spark pool, map activation, monitored transforms and closed roads.
#include "traffic/traffic_lane_manager.hpp"

#include <algorithm>
#include <bit>

#include "platform/application.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/particle_system.hpp"
#include "platform/world.hpp"

namespace fw {

namespace {
// Keeps the tables that let traffic passes skip empty roads and lanes, along with the spark pool,
// the monitored transforms and road closing. SetActiveMap picks a map and rebuilds the tables
// through RecountOccupiedRoads; from then on CountRecord and CountModeChange adjust the counts and
// bits in place, and NextOccupiedRoad and NextNearRoad search those bits. Lanes are numbered
// straight through, road after road, and firstLaneOfRoad_ turns a road and lane into that number.
// A lane that cannot be matched to the table gets -1, and its length is then asked from its curve.
constexpr int kSparkPoolSize = 5;
}  // namespace

void TrafficLaneManager::Awake() {
  if (Instance == nullptr) Instance = this;
  CachedGraphicsTier = App().graphicsTier;
  CreateSparkPool();
}

void TrafficLaneManager::OnDisable() {
  if (clearingTraffic_) FinishClearingTraffic();
}

void TrafficLaneManager::OnDestroy() {
  // A second manager never took the slot, so its destruction leaves the registered one in place.
  if (Instance == this) Instance = nullptr;
}

void TrafficLaneManager::CreateSparkPool() {
  const GameObject* spark = HitParticle.Get();
  for (int i = 0; i < kSparkPoolSize; ++i) {
    GameObject* clone = spark != nullptr ? world().Instantiate(*spark, kZero, kIdentity) : nullptr;
    // An entry is added even when there is no template, so SparkID stays a valid index and
    // ActivateSparkAt simply finds nothing to move.
    SparkPool.emplace_back(clone);
  }
}

void TrafficLaneManager::ActivateSparkAt(const Vector3& InPos) {
  if (SparkPool.empty()) return;
  const SparkData& spark = SparkPool[static_cast<std::size_t>(SparkID)];
  // Moved before it plays, so that the burst starts at the new position.
  if (GameObject* go = spark.Obj.Get()) go->transform().SetPosition(InPos);
  if (ParticleSystem* ps = spark.Particle.Get()) ps->Play(true);
  // Runs 0, 1, 2, 3, 4 and back to 0: the sixth call reuses the first spark, even if it is still
  // playing.
  SparkID = SparkID >= kSparkPoolSize - 1 ? 0 : SparkID + 1;
}

void TrafficLaneManager::SetActiveMap(int MapID) {
  if (MapID < 0 || static_cast<std::size_t>(MapID) >= TrafficData.size()) {
    Log::Error("Traffic map {} does not exist ({} maps)", MapID, TrafficData.size());
    return;
  }
  // Set before the two calls below, which both find their roads through it. A refused MapID has
  // already returned, leaving the previous map and its tables untouched.
  CachedActiveMap = MapID;
  saidNoTemplates_ = false;
  saidBrokenTemplate_ = false;
  ResetAllClosedRoads();
  RecountOccupiedRoads();
}

namespace {
constexpr std::size_t kRecordsReservedPerLane = 2;

bool IsNearMode(int mode) { return mode >= 0 && mode <= 2; }

// Adds delta to counts[index] and keeps index's bit in `bits` set while that count is above 0.
void CountInto(std::vector<int>& counts, std::vector<std::uint64_t>& bits, std::size_t index, int delta) {
  // Grows on demand: index 70 needs 71 counts and two words, and its bit is bit 6 of word 1. A
  // delta of 0 still makes the room, so a recount gives empty roads their slots too.
  if (index >= counts.size()) counts.resize(index + 1, 0);
  if (index / 64 >= bits.size()) bits.resize(index / 64 + 1, 0);
  counts[index] += delta;
  const std::uint64_t bit = std::uint64_t{1} << (index % 64);
  if (counts[index] > 0) {
    bits[index / 64] |= bit;
  } else {
    bits[index / 64] &= ~bit;
  }
}

// The first set bit from `from` on, or -1.
int NextSetBit(const std::vector<std::uint64_t>& bits, int from) {
  if (from < 0) from = 0;
  auto word = static_cast<std::size_t>(from) / 64;
  if (word >= bits.size()) return -1;
  // Bits below `from` in its word are masked off; later words are taken whole.
  std::uint64_t w = bits[word] & (~std::uint64_t{0} << (static_cast<unsigned>(from) % 64));
  while (w == 0) {
    if (++word >= bits.size()) return -1;
    w = bits[word];
  }
  // With bits 0 and 6 set in word 1, a search from 65 masks off road 64 and returns 64 + 6 = 70.
  return static_cast<int>(word * 64 + static_cast<std::size_t>(std::countr_zero(w)));
}
}  // namespace

// Lane and road are checked separately, so a record whose lane index is -1 still counts for its
// road. On removal, mode must be the one the record is currently counted under, or the near count
// drifts.
void TrafficLaneManager::CountRecord(int road, int lane, int delta, int mode) {
  if (lane >= 0 && static_cast<std::size_t>(lane) < laneRecords_.size())
    laneRecords_[static_cast<std::size_t>(lane)] += delta;
  if (road < 0) return;
  const auto r = static_cast<std::size_t>(road);
  CountInto(roadRecords_, occupiedRoads_, r, delta);
  if (IsNearMode(mode)) CountInto(nearRecords_, nearRoads_, r, delta);
}

// newMode must be 0 to 3, as it indexes the counters unchecked. An oldMode outside that range
// means no counter held the vehicle yet, so only the new one changes.
void TrafficLaneManager::CountModeChange(int road, int oldMode, int newMode) {
  int* counters[4] = {&CalcMode0Count, &CalcMode1Count, &CalcMode2Count, &CalcMode3Count};
  if (oldMode >= 0 && oldMode <= 3) --*counters[oldMode];
  ++*counters[newMode];
  // Only crossing between near and far touches the road: 2 to 3 takes one off its near count, 1 to
  // 2 changes nothing.
  if (road < 0 || IsNearMode(oldMode) == IsNearMode(newMode)) return;
  CountInto(nearRecords_, nearRoads_, static_cast<std::size_t>(road), IsNearMode(newMode) ? 1 : -1);
}

void TrafficLaneManager::RecountOccupiedRoads() {
  // The road and lane tables are emptied before the map is tested, so with no active map every
  // lookup in them finds nothing.
  roadRecords_.clear();
  occupiedRoads_.clear();
  nearRecords_.clear();
  nearRoads_.clear();
  laneLengths_.clear();
  laneRecords_.clear();
  laneHeldBy_.clear();
  firstLaneOfRoad_.clear();
  if (ActiveMapTrafficData() == nullptr) return;
  std::vector<TrafficRoadData>& roads = ActiveMapTrafficData()->RoadData;
  for (std::size_t r = 0; r < roads.size(); ++r) {
    int records = 0;
    int near = 0;
    firstLaneOfRoad_.push_back(laneLengths_.size());
    for (TrafficLaneData& lane : roads[r].Lanes) {
      // Room for a few records, taken lane after lane: a lane's records then lie beside its
      // neighbours' instead of wherever the heap had room when each vehicle arrived, and a pass
      // over a large city touches far fewer pages.
      lane.ActiveAIVehicles.reserve(kRecordsReservedPerLane);
      LaneBezierHandler* curve = lane.Bezier.Get();
      laneLengths_.push_back({lane.Bezier, curve != nullptr ? curve->GetLength(kLengthAccuracy, false) : 0.0f,
                              curve != nullptr});
      laneRecords_.push_back(lane.TotalActiveAIVehicles);
      records += lane.TotalActiveAIVehicles;
      for (const AIVehicleLaneData& rec : lane.ActiveAIVehicles)
        near += IsNearMode(rec.CalculationMode) ? 1 : 0;
    }
    CountInto(roadRecords_, occupiedRoads_, r, records);
    CountInto(nearRecords_, nearRoads_, r, near);
  }
  // The closing entry gives the last road an end: roads with 3, 0 and 2 lanes yield 0, 3, 3, 5,
  // and each road's lane count is the difference to the next entry.
  firstLaneOfRoad_.push_back(laneLengths_.size());
  laneHeldBy_.assign(laneLengths_.size(), 0xff);
  vehicleStep_.clear();
  for (std::size_t i = 0; i < CarObjects.size(); ++i) RefreshVehicleStepState(static_cast<int>(i));
}

void TrafficLaneManager::RefreshVehicleStepState(int VehicleID) {
  if (VehicleID < 0 || static_cast<std::size_t>(VehicleID) >= CarObjects.size()) return;
  const auto id = static_cast<std::size_t>(VehicleID);
  // New slots hold default values until their own vehicle is refreshed.
  if (vehicleStep_.size() < CarObjects.size()) vehicleStep_.resize(CarObjects.size());
  const VehicleTrafficData& car = CarObjects[id];
  vehicleStep_[id] = {car.Speed, car.IsOnRoad, car.IsChangingLane};
}

int TrafficLaneManager::FirstLaneIndex(int road, const TrafficRoadData& data) const {
  const auto r = static_cast<std::size_t>(road);
  if (road < 0 || r + 1 >= firstLaneOfRoad_.size()) return -1;
  const std::size_t first = firstLaneOfRoad_[r];
  // A road whose number of lanes has changed since the table was built no longer fits its slots
  // and is refused.
  if (firstLaneOfRoad_[r + 1] - first != data.Lanes.size()) return -1;
  return static_cast<int>(first);
}

// Finds the lane by its address within its road's array, so it must be the element itself: a copy
// with the same RoadID gives -1.
int TrafficLaneManager::LaneIndex(const TrafficLaneData& lane) const {
  const MapTrafficData* map = ActiveMapTrafficData();
  const auto r = static_cast<std::size_t>(lane.RoadID);
  if (map == nullptr || lane.RoadID < 0 || r >= map->RoadData.size()) return -1;
  const TrafficRoadData& road = map->RoadData[r];
  const int first = FirstLaneIndex(lane.RoadID, road);
  // Compared as integers because C++ does not define an order between pointers into unrelated
  // objects.
  const auto at = reinterpret_cast<std::uintptr_t>(&lane);
  const auto begin = reinterpret_cast<std::uintptr_t>(road.Lanes.data());
  if (first < 0 || at < begin || at >= begin + road.Lanes.size() * sizeof(TrafficLaneData)) return -1;
  return first + static_cast<int>((at - begin) / sizeof(TrafficLaneData));
}

int TrafficLaneManager::LaneIndex(const JointLaneData& joint) const {
  const auto r = static_cast<std::size_t>(joint.RoadID);
  if (joint.RoadID < 0 || joint.LaneID < 0 || r + 1 >= firstLaneOfRoad_.size()) return -1;
  const std::size_t at = firstLaneOfRoad_[r] + static_cast<std::size_t>(joint.LaneID);
  // Stops at the next road's first lane: LaneID 3 on a three-lane road would land there, so it
  // gives -1.
  return at < firstLaneOfRoad_[r + 1] ? static_cast<int>(at) : -1;
}

float TrafficLaneManager::LaneLength(const TrafficLaneData& lane) const {
  return LaneLengthAt(LaneIndex(lane), lane);
}

float TrafficLaneManager::LaneLengthAt(int index, const TrafficLaneData& lane) const {
  if (index >= 0 && static_cast<std::size_t>(index) < laneLengths_.size()) {
    const LaneLengthEntry& entry = laneLengths_[static_cast<std::size_t>(index)];
    // Comparing the curve catches one replaced since activation, but not one reshaped in place.
    if (entry.measured && entry.curve == lane.Bezier) return entry.length;
  }
  // Reads the curve directly, so a lane that gets here must have one.
  return lane.Bezier->GetLength(kLengthAccuracy, false);
}

int TrafficLaneManager::NextOccupiedRoad(int from) const { return NextSetBit(occupiedRoads_, from); }

int TrafficLaneManager::NextNearRoad(int from) const { return NextSetBit(nearRoads_, from); }

void TrafficLaneManager::ResetAllClosedRoads() {
  if (ActiveMapTrafficData() == nullptr) return;
  for (TrafficRoadData& road : ActiveMapTrafficData()->RoadData) road.RoadClosed = false;
}

void TrafficLaneManager::ClearMonitoredTransforms() {
  TrafficMonitoredTransforms.clear();
  CachedTrafficMonitoredTransformCount = 0;
}

void TrafficLaneManager::AddMonitoredTransform(Transform& InTransform) {
  TrafficMonitoredTransforms.emplace_back(&InTransform);
  ++CachedTrafficMonitoredTransformCount;
}

void TrafficLaneManager::RemoveMonitoredTransform(Transform& InTransform) {
  const Ref<Transform> key(&InTransform);
  const auto removed = std::erase(TrafficMonitoredTransforms, key);
  // Duplicates go together, so the count drops by the number erased, which may be 0.
  CachedTrafficMonitoredTransformCount -= static_cast<int>(removed);
}

void TrafficLaneManager::CloseRoad(int RoadID) {
  if (ActiveMapTrafficData() == nullptr || RoadID < 0 || RoadID >= ActiveMapTrafficData()->RoadCount) {
    Log::Error("Cannot close road {}: it is not a road of the active traffic map", RoadID);
    return;
  }
  ActiveMapTrafficData()->RoadData[static_cast<std::size_t>(RoadID)].RoadClosed = true;
}

void TrafficLaneManager::CloseIntersection(int IntersectionID) {
  if (ActiveMapTrafficData() == nullptr) return;
  for (TrafficRoadData& road : ActiveMapTrafficData()->RoadData) {
    // Roads of other intersections keep their state, so closures add up until ResetAllClosedRoads.
    // A number that matches no road changes nothing.
    if (road.IntersectionID == IntersectionID) road.RoadClosed = true;
  }
}

// Needs an active map and valid road and lane numbers, as nothing is checked here. The reference
// points into the road's vector and dies when that vector or RoadData reallocates.
TrafficLaneData& TrafficLaneManager::GetLane(const JointLaneData& LaneData) {
  TrafficRoadData& road = ActiveMapTrafficData()->RoadData[static_cast<std::size_t>(LaneData.RoadID)];
  return road.Lanes[static_cast<std::size_t>(LaneData.LaneID)];
}

const TrafficLaneData& TrafficLaneManager::GetLane(const JointLaneData& LaneData) const {
  const TrafficRoadData& road = ActiveMapTrafficData()->RoadData[static_cast<std::size_t>(LaneData.RoadID)];
  return road.Lanes[static_cast<std::size_t>(LaneData.LaneID)];
}

}  // namespace fw
