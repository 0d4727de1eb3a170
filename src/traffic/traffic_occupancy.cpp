// TrafficLaneManager: lane occupancy (other vehicles, joined lanes, the player's window) and the
// rules for moving onto another lane.
#include <algorithm>

#include "platform/transform.hpp"
#include "traffic/traffic_lane_manager.hpp"

namespace fw {

namespace {

// Height is dropped, so the player window is tested on x and z alone: a transform far above or
// below the lane still counts as inside it.
Vector2 Flat(const Vector3& v) { return {v.x, v.z}; }

// Unit vector, or zero for one too short to have a direction; only the sign of the dot products
// below matters, and a zero difference passes.
Vector2 Direction(const Vector2& v) {
  // Dividing by a zero length would give NaN, and NaN >= 0 is false, so a point lying exactly on a
  // boundary would be rejected instead of passing.
  const float m = glm::length(v);
  return m > 1e-5f ? v / m : Vector2(0.0f);
}

bool NotBefore(const Vector2& axis, const Vector2& origin, const Vector2& p) {
  return glm::dot(axis, Direction(p - origin)) >= 0.0f;
}

// P lies within `w` of the centre line, measured across the lane at `a` with right axis `r`.
bool WithinLaneWidth(const Vector2& a, const Vector2& r, float w, const Vector2& p) {
  // Two half-planes facing each other, one from each lane edge, so the strip is 2w wide: with a at
  // x = 0, r = (1, 0) and w = 3, it accepts x from -3 to 3.
  return NotBefore(r, a - w * r, p) && NotBefore(-r, a + w * r, p);
}
}  // namespace

// Both bounds are exclusive, so a vehicle asking from its own progress does not find itself. The
// first match in list order decides the answer, not the nearest vehicle.
TrafficLaneManager::BlockageType TrafficLaneManager::GetTrafficBlockState(const TrafficLaneData& SelectedLane,
                                                                          float MinProgress,
                                                                          float MaxProgress) const {
  // The records are read through a bare pointer, so this count must not exceed the size of
  // ActiveAIVehicles; MoveRecord changes both together.
  const auto count = static_cast<std::size_t>(SelectedLane.TotalActiveAIVehicles);
  const AIVehicleLaneData* records = SelectedLane.ActiveAIVehicles.data();
  for (std::size_t i = 0; i < count; ++i) {
    const AIVehicleLaneData& rec = records[i];
    if (!(rec.VehicleProgress > MinProgress && rec.VehicleProgress < MaxProgress)) continue;
    if (!StopForOffRoadCars && !CarObjects[static_cast<std::size_t>(rec.VehicleID)].IsOnRoad) continue;
    // Player is handed back along a queue: a vehicle behind one that last stopped for the player
    // gets Player too, and may sound its horn in UpdateAIMovement.
    return rec.LastBlockageReason == BlockageType::Player ? BlockageType::Player : BlockageType::AI;
  }
  return BlockageType::None;
}

TrafficLaneManager::BlockageType TrafficLaneManager::IsVehicleInProgress(const TrafficLaneData& SelectedLane,
                                                                         float MinProgress,
                                                                         int CalculationMode,
                                                                         float DistanceMultiplier) const {
  return BlockageAhead(SelectedLane, LaneLength(SelectedLane), MinProgress, CalculationMode,
                       DistanceMultiplier);
}

TrafficLaneManager::BlockageType TrafficLaneManager::BlockageAhead(const TrafficLaneData& SelectedLane,
                                                                   float length, float MinProgress,
                                                                   int CalculationMode,
                                                                   float DistanceMultiplier) const {
  // Metres become a share of the lane, so length must not be zero. With 10 m spacing on a 100 m
  // lane, a vehicle at 0.95 looks up to 1.05, past the end.
  const float maxProgress = MinProgress + DistanceBetweenVehicles / length * DistanceMultiplier;
  const BlockageType own = GetTrafficBlockState(SelectedLane, MinProgress, maxProgress);
  if (own != BlockageType::None) return own;
  // Detail falls with the mode: 2 and 3 look at their own lane only, 1 adds the joined lanes, and
  // 0 also tests the monitored transforms.
  if (CalculationMode > 1) return BlockageType::None;
  if (CachedTrafficMonitoredTransformCount < 1) return BlockageType::None;

  // The first metres of every joined lane, when the window reaches this lane's end.
  if (maxProgress >= 1.0f && SelectedLane.JointLaneCount > 0) {
    for (const JointLaneData& joint : SelectedLane.JointLanes) {
      const TrafficLaneData& next = GetLane(joint);
      const float nextLength = LaneLengthAt(LaneIndex(joint), next);
      // The lower bound is -1 because a vehicle that has just moved on sits at exactly 0, which an
      // exclusive bound of 0 would miss.
      const BlockageType ahead = GetTrafficBlockState(next, -1.0f, DistanceBetweenVehicles / nextLength);
      if (ahead != BlockageType::None) return ahead;
    }
  }
  if (CalculationMode > 0) return BlockageType::None;

  for (const Ref<Transform>& monitored : TrafficMonitoredTransforms) {
    const Transform* t = monitored.Get();
    if (t != nullptr && IsInPlayerWindow(SelectedLane, MinProgress, maxProgress, t->position())) {
      return BlockageType::Player;
    }
  }
  return BlockageType::None;
}

// The point must lie between the cross lines at the two progress values, then within LaneWidth of
// the centre line at either end. One end is enough because a bend turns the two strips apart.
bool TrafficLaneManager::IsInPlayerWindow(const TrafficLaneData& lane, float minProgress, float maxProgress,
                                          const Vector3& position) const {
  const LaneBezierHandler& curve = *lane.Bezier;
  const Vector2 p = Flat(position);
  const Quaternion facingA = curve.GetDirection(minProgress);
  const Vector2 a = Flat(curve.GetPosition(minProgress, true));
  if (!NotBefore(Flat(facingA * kForward), a, p)) return false;

  const Quaternion facingB = curve.GetDirection(maxProgress);
  const Vector2 b = Flat(curve.GetPosition(maxProgress, true));
  if (!NotBefore(-Flat(facingB * kForward), b, p)) return false;

  if (WithinLaneWidth(a, Flat(facingA * kRight), LaneWidth, p)) return true;
  return WithinLaneWidth(b, Flat(facingB * kRight), LaneWidth, p);
}

bool TrafficLaneManager::CanJoinLane(const TrafficLaneData& NewLane,
                                     const AIVehicleLaneData& CurVehicleLaneData, float CarDistance,
                                     bool IsRoadChange) const {
  if (!IsRoadChange) {
    const float from = CurVehicleLaneData.VehicleProgress - 2.0f * CarDistance;
    return IsVehicleInProgress(NewLane, from, CurVehicleLaneData.CalculationMode, 1.0f) == BlockageType::None;
  }

  // The vehicle's record plays no part here; the lane's own state decides, as it does for a joint.
  return CanEnterLane(NewLane, LaneIndex(NewLane));
}

// ReachLaneEnd needs this to hold for every joint of a lane before it picks one at random.
bool TrafficLaneManager::CanEnterJoint(const JointLaneData& joint) const {
  return CanEnterLane(GetLane(joint), LaneIndex(joint));
}

// Ordinary roads are judged by the space at the lane's start, intersections by which of their
// lanes are occupied. The lane's RoadID must be a valid index in the active map.
bool TrafficLaneManager::CanEnterLane(const TrafficLaneData& NewLane, int laneIndex) const {
  const TrafficRoadData& road = ActiveMapTrafficData()->RoadData[static_cast<std::size_t>(NewLane.RoadID)];
  if (road.RoadClosed) return false;
  if (road.IntersectionID < 0) {
    // Tested in full detail whatever the arriving vehicle's mode.
    const BlockageType b = BlockageAhead(NewLane, LaneLengthAt(laneIndex, NewLane), 0.0f, 0, 1.0f);
    return b != BlockageType::Player && b != BlockageType::AI;
  }

  // Only occupied lanes are read: the lane table says which.
  const int first = FirstLaneIndex(NewLane.RoadID, road);
  const auto laneCount = static_cast<std::size_t>(
      first >= 0 ? std::min(road.LaneCount, static_cast<int>(road.Lanes.size())) : road.LaneCount);
  // The table count only saves reading empty lanes; the loops below still check the lane's own
  // total before refusing.
  const auto occupied = [&](std::size_t i) {
    return first >= 0 ? laneRecords_[static_cast<std::size_t>(first) + i] > 0
                      : road.Lanes[i].TotalActiveAIVehicles > 0;
  };
  if (NewLane.WaitForClearIntersection) {
    for (std::size_t i = 0; i < laneCount; ++i) {
      if (!occupied(i)) continue;
      const TrafficLaneData& other = road.Lanes[i];
      // Vehicles already on the lane being entered do not count, so several can follow each other
      // through.
      if (&other != &NewLane && !other.DontWaitForThisLane && other.TotalActiveAIVehicles > 0) return false;
    }
    return true;
  }
  if (NewLane.DontWaitForThisLane) return true;
  for (std::size_t i = 0; i < laneCount; ++i) {
    if (!occupied(i)) continue;
    const TrafficLaneData& other = road.Lanes[i];
    // Only occupied lanes that themselves wait for a clear intersection refuse entry here, so two
    // ordinary lanes can be in use at once.
    if (other.WaitForClearIntersection && other.TotalActiveAIVehicles > 0) return false;
  }
  return true;
}

}  // namespace fw
