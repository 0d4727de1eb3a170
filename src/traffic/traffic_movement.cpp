// TrafficLaneManager: the per-frame and per-physics-step hooks, the calculation step that advances
// every lane record, and the placement of the vehicles' transforms.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/audio_source.hpp"
#include "platform/game_object.hpp"
#include "platform/physics.hpp"
#include "platform/random.hpp"
#include "platform/time.hpp"
#include "traffic/ai_car_handler.hpp"
#include "traffic/traffic_lane_manager.hpp"

namespace fw {

namespace {
constexpr float kCruiseSpeed = 15.0f;  // [Units: m/s] lane length covered per second at speed factor 1
constexpr float kDeadEndHold = 10.0f;  // [Units: s] re-armed at every step, so the check never runs
constexpr float kLaneChangeSettleRate = 2.5f;  // [Units: m/s]
constexpr float kLaneChangeDone = 0.1f;        // [Units: m]
constexpr float kSirenSlowdownFloor = 0.3f;
// Occupancy re-check of a vehicle standing at its lane's end, by mode.
constexpr float kLaneEndRecheck[4] = {0.1f, 0.25f, 0.5f, 1.5f};
constexpr std::uint8_t kNotHeld = 0xff;  // in laneHeldBy_: no vehicle held at the lane's end
}  // namespace

bool TrafficLaneManager::HasWork() const {
  return TotalAIVehicles >= 1 && CachedTrafficMonitoredTransformCount >= 1 && CachedActiveMap >= 0 &&
         ActiveMapTrafficData() != nullptr;
}

void TrafficLaneManager::Update() {
  if (!HasWork()) return;
  RaycastsThisFrame = 0;
  const float k = CachedGraphicsTier == 0 ? 1.75f : 2.0f;
  const auto active = static_cast<float>(CalcMode0Count + CalcMode1Count + CalcMode2Count);
  MaxRaycastsPerFrame = static_cast<int>(std::ceil(active / 5.0f * k));

  const float dt = Time().deltaTime;
  const bool calculate = UpdateCalculationsOn == UpdateModes::Update;
  const bool place = UpdateMovementOn == UpdateModes::Update;
  if (!calculate && !place) return;
  // Roads in index order, as a pass over every road: roads without vehicles would do nothing, and
  // a vehicle moving on to a road further on is met again there.
  MapTrafficData& map = *ActiveMapTrafficData();
  if (!calculate) {
    for (int r = NextNearRoad(0); r >= 0 && r < map.RoadCount; r = NextNearRoad(r + 1)) {
      PlaceRoadFrame(map.RoadData[static_cast<std::size_t>(r)]);
    }
    return;
  }
  PlanPrefetch();
  for (int r = NextOccupiedRoad(0); r >= 0 && r < map.RoadCount; r = NextOccupiedRoad(r + 1)) {
    PrefetchAhead(r);
    TrafficRoadData& road = map.RoadData[static_cast<std::size_t>(r)];
    UpdateAIMovement(road, dt);
    if (place && HasNearRecords(r)) PlaceRoadFrame(road);
  }
}

void TrafficLaneManager::FixedUpdate() {
  if (!HasWork()) return;
  const float dt = Time().fixedDeltaTime;
  MapTrafficData& map = *ActiveMapTrafficData();
  if (UpdateCalculationsOn != UpdateModes::FixedUpdate) {
    // Only near vehicles have physics work: the far ones are not visited at all.
    for (int r = NextNearRoad(0); r >= 0 && r < map.RoadCount; r = NextNearRoad(r + 1)) {
      if (!StepRoadPhysics(map.RoadData[static_cast<std::size_t>(r)])) return;
    }
    return;
  }
  PlanPrefetch();
  for (int r = NextOccupiedRoad(0); r >= 0 && r < map.RoadCount; r = NextOccupiedRoad(r + 1)) {
    PrefetchAhead(r);
    TrafficRoadData& road = map.RoadData[static_cast<std::size_t>(r)];
    UpdateAIMovement(road, dt);
    if (HasNearRecords(r) && !StepRoadPhysics(road)) return;
  }
}

void TrafficLaneManager::PlanPrefetch() {
  prefetchPlan_.clear();
  prefetchNext_ = 0;
  // A small traffic stays in the cache from one frame to the next.
  constexpr int kPrefetchFrom = 1000;  // vehicles
  if (TotalAIVehicles < kPrefetchFrom) return;
  for (int r = NextOccupiedRoad(0); r >= 0; r = NextOccupiedRoad(r + 1)) prefetchPlan_.push_back(r);
}

void TrafficLaneManager::PrefetchAhead(int road) {
  // Large cities are bound by memory, not by the work per vehicle, and each vehicle's data is a
  // chain of dependent loads: a road's lanes, their record lists, the vehicles those name; and for
  // a vehicle held at a lane's end, the joint it asks, that joint's road, lane and records. Each
  // link is fetched for roads further ahead, in the order the pass will reach them.
  constexpr std::size_t kLanesAhead = 12;
  constexpr std::size_t kRecordsAhead = 8;
  constexpr std::size_t kVehiclesAhead = 4;
  constexpr std::size_t kJointLanesAhead = 2;
  constexpr std::size_t kJointRecordsAhead = 1;
  if (prefetchPlan_.empty()) return;
  while (prefetchNext_ < prefetchPlan_.size() && prefetchPlan_[prefetchNext_] <= road) ++prefetchNext_;
  const std::vector<TrafficRoadData>& roads = ActiveMapTrafficData()->RoadData;
  // Calls visit(lane, index in the lane table or -1) for the occupied lanes of the road planned
  // `ahead` roads on: all of them when the lane table does not match the road.
  const auto occupiedLanes = [&](std::size_t ahead, auto&& visit) {
    const std::size_t i = prefetchNext_ + ahead - 1;
    if (i >= prefetchPlan_.size()) return;
    const auto r = static_cast<std::size_t>(prefetchPlan_[i]);
    if (r >= roads.size()) return;
    const TrafficRoadData& data = roads[r];
    const int first = FirstLaneIndex(static_cast<int>(r), data);
    for (std::size_t li = 0; li < data.Lanes.size(); ++li) {
      const std::size_t index = static_cast<std::size_t>(first) + li;
      if (first < 0) {
        visit(data.Lanes[li], -1);
      } else if (laneRecords_[index] > 0) {
        visit(data.Lanes[li], static_cast<int>(index));
      }
    }
  };
  // The joint a held-up vehicle at the lane's end asks first, or none.
  const auto heldJoint = [&](const TrafficLaneData& lane, int index) -> const JointLaneData* {
    if (index < 0) return nullptr;
    const std::uint8_t j = laneHeldBy_[static_cast<std::size_t>(index)];
    return j < lane.JointLanes.size() ? &lane.JointLanes[j] : nullptr;
  };
  const auto jointLane = [&](const JointLaneData& joint) -> const TrafficLaneData* {
    const auto r = static_cast<std::size_t>(joint.RoadID);
    if (joint.RoadID < 0 || r >= roads.size()) return nullptr;
    const TrafficRoadData& data = roads[r];
    return joint.LaneID >= 0 && static_cast<std::size_t>(joint.LaneID) < data.Lanes.size()
               ? &data.Lanes[static_cast<std::size_t>(joint.LaneID)]
               : nullptr;
  };
  occupiedLanes(kLanesAhead,
                [](const TrafficLaneData& lane, int) { __builtin_prefetch(&lane.TotalActiveAIVehicles); });
  occupiedLanes(kRecordsAhead, [&](const TrafficLaneData& lane, int index) {
    if (lane.TotalActiveAIVehicles > 0) __builtin_prefetch(lane.ActiveAIVehicles.data());
    if (index >= 0 && laneHeldBy_[static_cast<std::size_t>(index)] < lane.JointLanes.size())
      __builtin_prefetch(&lane.JointLanes[laneHeldBy_[static_cast<std::size_t>(index)]]);
  });
  occupiedLanes(kVehiclesAhead, [&](const TrafficLaneData& lane, int index) {
    for (const AIVehicleLaneData& rec : lane.ActiveAIVehicles) {
      const auto id = static_cast<std::size_t>(rec.VehicleID);
      if (id < vehicleStep_.size()) __builtin_prefetch(&vehicleStep_[id]);
      // A far vehicle's record is not read by the step.
      if (rec.CalculationMode != 3) __builtin_prefetch(&CarObjects[id].Speed);
    }
    if (const JointLaneData* joint = heldJoint(lane, index)) {
      const auto r = static_cast<std::size_t>(joint->RoadID);
      if (joint->RoadID >= 0 && r < roads.size()) __builtin_prefetch(&roads[r]);
      if (joint->RoadID >= 0 && r < firstLaneOfRoad_.size()) __builtin_prefetch(&firstLaneOfRoad_[r]);
    }
  });
  occupiedLanes(kJointLanesAhead, [&](const TrafficLaneData& lane, int index) {
    const JointLaneData* joint = heldJoint(lane, index);
    if (joint == nullptr) return;
    if (const TrafficLaneData* next = jointLane(*joint)) __builtin_prefetch(&next->TotalActiveAIVehicles);
    const int at = LaneIndex(*joint);
    if (at >= 0) __builtin_prefetch(&laneLengths_[static_cast<std::size_t>(at)]);
  });
  occupiedLanes(kJointRecordsAhead, [&](const TrafficLaneData& lane, int index) {
    const JointLaneData* joint = heldJoint(lane, index);
    const TrafficLaneData* next = joint != nullptr ? jointLane(*joint) : nullptr;
    if (next != nullptr && next->TotalActiveAIVehicles > 0) __builtin_prefetch(next->ActiveAIVehicles.data());
  });
}

Vector3 TrafficLaneManager::PlacedPosition(const VehicleTrafficData& car) const {
  Vector3 target = car.LastTargetPosition;
  if (car.IsChangingLane || car.IsAllowedOffRoadMovement) {
    const Rigidbody* body = car.VehicleRigidbody.Get();
    const GameObject* go = car.VehicleObj.Get();
    const Vector3 bodyPosition = body != nullptr ? body->position()
                                 : go != nullptr ? go->transform().position()
                                                 : car.LastTargetPosition;
    if (!ApproxEqual(bodyPosition, DespawnCarPosition)) target += car.LaneChangePositionOffset;
  }
  return target;
}

void TrafficLaneManager::PlaceVehicle(VehicleTrafficData& car) const {
  GameObject* go = car.VehicleObj.Get();
  if (go == nullptr) return;
  const Vector3 target = PlacedPosition(car);
  // A standing vehicle is not written again: every write marks the vehicle's whole hierarchy.
  Transform& t = go->transform();
  const Vector3 current = t.parent() == nullptr ? t.localPosition() : t.position();
  if (target != current) t.SetPosition(target);
}

void TrafficLaneManager::UpdateController(VehicleTrafficData& car, TrafficLaneData& lane,
                                          AIVehicleLaneData& rec) {
  AICarHandler* handler = car.CarHandler.Get();
  if (handler == nullptr) return;
  const bool wasOnRoad = car.IsOnRoad;
  if (!wasOnRoad) handler->SetLaneSpotTaken(handler->WantsToRejoin() && IsLaneSpotTaken(car, lane, rec));
  handler->TrafficAIUpdate();
  if (!wasOnRoad && car.IsOnRoad) PutBackOnLane(car, lane, rec);
}

template <typename Visit>
bool TrafficLaneManager::ForEachNearVehicle(TrafficRoadData& road, Visit&& visit) {
  for (TrafficLaneData& lane : road.Lanes) {
    for (const AIVehicleLaneData& rec : lane.ActiveAIVehicles) {
      if (rec.CalculationMode > 2) {
        if (ShortRoadOptimization) break;
        continue;
      }
      if (!visit(CarObjects[static_cast<std::size_t>(rec.VehicleID)])) return false;
    }
  }
  return true;
}

void TrafficLaneManager::PlaceRoadFrame(TrafficRoadData& road) {
  ForEachNearVehicle(road, [this](VehicleTrafficData& car) {
    if (car.IsOnRoad || car.IsAllowedOffRoadMovement) PlaceVehicle(car);
    return true;
  });
}

bool TrafficLaneManager::StepRoadPhysics(TrafficRoadData& road) {
  const bool place = UpdateMovementOn == UpdateModes::FixedUpdate;
  return ForEachNearVehicle(road, [this, place](VehicleTrafficData& car) {
    if (!car.VehicleRigidbody) return false;
    const bool onLane = car.IsOnRoad || car.IsAllowedOffRoadMovement;
    if (onLane && !place) return true;
    AICarHandler* handler = car.CarHandler.Get();
    if (handler == nullptr) return true;
    if (!onLane) {
      handler->TrafficAIFixedUpdate();
    } else if (!handler->IsDestroyed) {
      PlaceVehicle(car);
    }
    return true;
  });
}

void TrafficLaneManager::SoundHorn(VehicleTrafficData& car, AIVehicleLaneData& rec) {
  rec.TimeUntilHornCanBeUsedAgain = Random().Range(1.0f, 5.0f);
  const float pitch = Random().Range(0.9f, 1.1f);
  if (AudioSource* horn = car.HornAudio.Get()) {
    horn->pitch = pitch;
    horn->Play();
  }
}

void TrafficLaneManager::MoveRecord(TrafficLaneData& from, int recordIndex, TrafficLaneData& to,
                                    float progress) {
  const AIVehicleLaneData old = from.ActiveAIVehicles[static_cast<std::size_t>(recordIndex)];
  to.ActiveAIVehicles.emplace_back(old.VehicleID, progress, old.VehicleSpeed, old.CalculationMode);
  ++to.TotalActiveAIVehicles;
  CountRecord(to.RoadID, LaneIndex(to), 1, old.CalculationMode);
  from.ActiveAIVehicles.erase(from.ActiveAIVehicles.begin() + recordIndex);
  --from.TotalActiveAIVehicles;
  CountRecord(from.RoadID, LaneIndex(from), -1, old.CalculationMode);
}

bool TrafficLaneManager::RespondToSiren(TrafficRoadData& road, int laneIndex, int recordIndex, float dt) {
  if (road.IntersectionID >= 0) return false;
  TrafficLaneData& lane = road.Lanes[static_cast<std::size_t>(laneIndex)];
  const AIVehicleLaneData& rec = lane.ActiveAIVehicles[static_cast<std::size_t>(recordIndex)];
  VehicleTrafficData& car = CarObjects[static_cast<std::size_t>(rec.VehicleID)];
  if (laneIndex == 0) {
    if (car.Speed >= kSirenSlowdownFloor) car.Speed -= dt;
    RefreshVehicleStepState(rec.VehicleID);
    return false;
  }
  TrafficLaneData& target = road.Lanes[static_cast<std::size_t>(laneIndex - 1)];
  if (!CanJoinLane(target, rec, DistanceBetweenVehicles, false)) return false;
  const bool useCurve = rec.CalculationMode <= 2;
  car.IsChangingLane = true;
  RefreshVehicleStepState(rec.VehicleID);
  car.LaneChangePositionOffset = lane.Bezier->GetPosition(rec.VehicleProgress, useCurve) -
                                 target.Bezier->GetPosition(rec.VehicleProgress, useCurve);
  MoveRecord(lane, recordIndex, target, rec.VehicleProgress);
  return true;
}

bool TrafficLaneManager::ReachLaneEnd(TrafficLaneData& lane, int laneIndex, int recordIndex) {
  AIVehicleLaneData& rec = lane.ActiveAIVehicles[static_cast<std::size_t>(recordIndex)];
  rec.VehicleProgress = 1.0f;
  if (lane.JointLaneCount < 1) {
    rec.VehicleSpeed = 0.0f;
    rec.TimeUntilNextProgressCheck = kDeadEndHold;
    return false;
  }
  // Every joint must be free, so the one that held the vehicle up last time is asked first.
  const std::size_t joints = lane.JointLanes.size();
  std::uint8_t* heldBy = laneIndex >= 0 && static_cast<std::size_t>(laneIndex) < laneHeldBy_.size()
                             ? &laneHeldBy_[static_cast<std::size_t>(laneIndex)]
                             : nullptr;
  const std::size_t firstAsked = heldBy != nullptr && *heldBy < joints ? *heldBy : 0;
  bool accepted = true;
  for (std::size_t n = 0; n < joints; ++n) {
    const std::size_t j = n == 0 ? firstAsked : (n <= firstAsked ? n - 1 : n);
    if (!CanEnterJoint(lane.JointLanes[j])) {
      accepted = false;
      if (heldBy != nullptr && j < kNotHeld) *heldBy = static_cast<std::uint8_t>(j);
      break;
    }
  }
  if (accepted) {
    if (heldBy != nullptr) *heldBy = kNotHeld;
    const int pick = Random().Range(0, lane.JointLaneCount);
    MoveRecord(lane, recordIndex, GetLane(lane.JointLanes[static_cast<std::size_t>(pick)]), 0.0f);
    return true;
  }
  rec.VehicleSpeed = 0.0f;
  if (rec.CalculationMode == 3) {
    rec.TimeUntilNextProgressCheck = 1.0f;
  } else if (rec.CalculationMode == 2) {
    rec.TimeUntilNextProgressCheck = 0.5f;
  }
  return false;
}

void TrafficLaneManager::UpdateAIMovement(TrafficRoadData& CurRoad, float DeltaTime) {
  const float dt = DeltaTime;
  // Vehicles added to CarObjects by hand since the last refresh.
  for (std::size_t id = vehicleStep_.size(); id < CarObjects.size(); ++id)
    RefreshVehicleStepState(static_cast<int>(id));
  // The lane table, when it matches this road: empty lanes are then passed over unread.
  const MapTrafficData* map = ActiveMapTrafficData();
  const std::ptrdiff_t road = map != nullptr ? &CurRoad - map->RoadData.data() : -1;
  const int first = road >= 0 && road < static_cast<std::ptrdiff_t>(map->RoadData.size())
                        ? FirstLaneIndex(static_cast<int>(road), CurRoad)
                        : -1;
  const int* counts = first >= 0 ? &laneRecords_[static_cast<std::size_t>(first)] : nullptr;
  const int lanes = counts != nullptr ? std::min(CurRoad.LaneCount, static_cast<int>(CurRoad.Lanes.size()))
                                      : CurRoad.LaneCount;
  for (int li = 0; li < lanes; ++li) {
    if (counts != nullptr && counts[li] < 1) continue;
    TrafficLaneData& lane = CurRoad.Lanes[static_cast<std::size_t>(li)];
    if (lane.TotalActiveAIVehicles < 1) continue;
    const int laneIndex = first >= 0 ? first + li : -1;
    const float length = LaneLengthAt(laneIndex, lane);
    // Backwards, so that removing the current entry leaves the unvisited ones in place.
    for (int i = lane.TotalActiveAIVehicles - 1; i >= 0; --i) {
      AIVehicleLaneData* rec = &lane.ActiveAIVehicles[static_cast<std::size_t>(i)];
      const auto id = static_cast<std::size_t>(rec->VehicleID);
      VehicleTrafficData& car = CarObjects[id];
      if (rec->CalculationMode <= 2) UpdateController(car, lane, *rec);
      // A far vehicle's step state is the manager's copy; any other's is read again from its record,
      // which its controller may just have changed.
      VehicleStepState& state = vehicleStep_[id];
      if (rec->CalculationMode != 3) state = {car.Speed, car.IsOnRoad, car.IsChangingLane};

      if (!state.onRoad) {
        if (rec->TimeUntilNextDistanceCheck > 0.0f) {
          rec->TimeUntilNextDistanceCheck -= dt;
        } else {
          const GameObject* go = car.VehicleObj.Get();
          const Vector3 actual = go != nullptr ? go->transform().position() : car.LastTargetPosition;
          const float recheck = UpdateAICalculationMode(*rec, lane, actual);
          if (rec->CalculationMode < 3) {
            rec->TimeUntilNextDistanceCheck = recheck;
          } else {
            // Far away and wrecked: repaired and back on its lane record.
            car.IsOnRoad = true;
            state.onRoad = true;
            car.IsAllowedOffRoadMovement = false;
            if (AICarHandler* handler = car.CarHandler.Get()) handler->ResetVehicle();
            if (Rigidbody* body = car.VehicleRigidbody.Get()) {
              body->SetIsKinematic(true);
              body->useGravity = false;
            }
          }
        }
        if (TrafficActionWhenHit != ActionWhenHit::SmartAIDynamicallyRejoin) continue;
      }

      // Written only when it changes: a far vehicle's record is then not loaded at all.
      if (std::bit_cast<std::uint32_t>(state.speed) != std::bit_cast<std::uint32_t>(rec->VehicleSpeed)) {
        car.Speed = rec->VehicleSpeed;
        state.speed = rec->VehicleSpeed;
      }
      // A far vehicle between evaluations is neither evaluated nor aligned below: nothing reads it.
      Vector3 wanted{0.0f};
      if (rec->CalculationMode < 3 || rec->TimeUntilNextDistanceCheck <= 0.0f) {
        wanted = lane.Bezier->GetPosition(rec->VehicleProgress, rec->CalculationMode < 3);
      } else if (rec->CalculationMode != 3) {
        wanted = car.LastTargetPosition;
      }
      if (state.onRoad && rec->TimeUntilNextDistanceCheck <= 0.0f) {
        rec->TimeUntilNextDistanceCheck = UpdateAICalculationMode(*rec, lane, wanted);
      }
      const int mode = rec->CalculationMode;

      if (rec->TimeUntilNextProgressCheck <= 0.0f) {
        const BlockageType b = BlockageAhead(lane, length, rec->VehicleProgress, mode, 1.0f);
        if (b == BlockageType::None && rec->VehicleProgress < 1.0f) {
          if (rec->VehicleSpeed < 1.0f) rec->VehicleSpeed += dt;
        } else {
          if (mode <= 1 && b == BlockageType::Player && rec->TimeUntilHornCanBeUsedAgain <= 0.0f) {
            SoundHorn(car, *rec);
          }
          if (rec->VehicleProgress >= 1.0f) {
            if (rec->VehicleSpeed <= 0.0f) rec->TimeUntilNextProgressCheck = kLaneEndRecheck[mode];
          } else if (state.changingLane) {
            car.LaneChangePositionOffset =
                MoveTowards(car.LaneChangePositionOffset, kZero, kLaneChangeSettleRate * dt);
            if (Magnitude(car.LaneChangePositionOffset) <= kLaneChangeDone) {
              car.IsChangingLane = false;
              state.changingLane = false;
            }
          } else if (b == BlockageType::PlayerSiren) {
            if (RespondToSiren(CurRoad, li, i, dt)) continue;
          } else {
            rec->VehicleSpeed = 0.0f;
          }
        }
        rec->LastBlockageReason = b;
      }

      if (mode <= 2 && rec->VehicleSpeed > 0.0f) AlignToRoad(car, lane, *rec, wanted, dt, false);
      rec->VehicleProgress =
          MoveTowards(rec->VehicleProgress, 1.0f, rec->VehicleSpeed / length * dt * kCruiseSpeed);
      if (rec->VehicleProgress >= 1.0f && ReachLaneEnd(lane, laneIndex, i)) continue;

      rec->TimeUntilNextProgressCheck -= dt;
      rec->TimeUntilNextDistanceCheck -= dt;
      rec->TimeUntilHornCanBeUsedAgain -= dt;
    }
  }
}

}  // namespace fw
