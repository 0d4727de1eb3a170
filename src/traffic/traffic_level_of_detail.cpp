// TrafficLaneManager: calculation modes (each vehicle's level of detail and body set-up) and the
// alignment of lane vehicles to the road surface under a per-frame ray-cast budget.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/game_object.hpp"
#include "platform/physics.hpp"
#include "platform/transform.hpp"
#include "traffic/ai_car_handler.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "traffic/vehicle_ref_data.hpp"

namespace fw {

namespace {
// [Units: m^2] Mode thresholds before the low-tier factor.
constexpr float kMode3SqrDistance = 40000.0f;
constexpr float kMode2SqrDistance = 20000.0f;
constexpr float kMode1SqrDistance = 1000.0f;
constexpr float kLowTierDistanceFactor = 0.333f;

constexpr float kRoadRayLift = 10.0f;    // [Units: m] above the lane point
constexpr float kRoadRayLength = 30.0f;  // [Units: m]
constexpr float kBlendRate = 10.0f;      // heading and height blends per second

// Seconds until the next evaluation, by mode, on the road and off it.
constexpr float kRecheckOnRoad[4] = {5.0f, 0.05f, 0.2f, 0.5f};
constexpr float kRecheckOffRoad[4] = {5.0f, 3.0f, 3.0f, 0.5f};

struct BodyState {
  bool interpolate;
  bool kinematic;
  bool gravity;
  bool collisions;
  bool wheels;
};

// Rows by mode: on the road, then off it (mode 3 is the same either way).
constexpr BodyState kOnRoadBody[4] = {
    {true, true, false, true, false},
    {false, true, false, true, false},
    {false, true, false, false, false},
    {false, true, false, false, false},
};
constexpr BodyState kOffRoadBody[4] = {
    {true, false, true, true, true},
    {false, false, true, true, true},
    {false, false, true, true, true},
    {false, true, false, false, false},
};

void ApplyBody(Rigidbody* body, AICarHandler* handler, const BodyState& s) {
  if (body != nullptr) {
    body->interpolation = s.interpolate ? RigidbodyInterpolation::Interpolate : RigidbodyInterpolation::None;
    body->SetIsKinematic(s.kinematic);
    body->useGravity = s.gravity;
    body->SetDetectCollisions(s.collisions);
  }
  if (handler != nullptr) handler->SetWheelCollidersActive(s.wheels);
}

// World rotation of a transform; a root's is its local one, with no cache to rebuild.
Quaternion RotationOf(const Transform& t) { return t.parent() == nullptr ? t.localRotation() : t.rotation(); }

// The shortest turn that takes the rotation's up axis to `up`, applied on top of it.
Quaternion WithUp(const Quaternion& q, const Vector3& up) { return FromToRotation(q * kUp, up) * q; }
}  // namespace

float TrafficLaneManager::NearestMonitoredSqrDistance(const Vector3& position) const {
  float best = std::numeric_limits<float>::max();
  for (const Ref<Transform>& monitored : TrafficMonitoredTransforms) {
    if (const Transform* t = monitored.Get()) best = std::min(best, SqrMagnitude(position - t->position()));
  }
  return best;
}

float TrafficLaneManager::UpdateAICalculationMode(AIVehicleLaneData& LaneData, TrafficLaneData& CurLane,
                                                  const Vector3& Position) {
  const float d2 = NearestMonitoredSqrDistance(Position);
  const float f = CachedGraphicsTier == 0 ? kLowTierDistanceFactor : 1.0f;
  int mode = 0;
  if (d2 >= f * kMode3SqrDistance) {
    mode = 3;
  } else if (d2 >= f * kMode2SqrDistance) {
    mode = 2;
  } else if (d2 >= f * kMode1SqrDistance) {
    mode = 1;
  }

  VehicleTrafficData& car = CarObjects[static_cast<std::size_t>(LaneData.VehicleID)];
  RefreshVehicleStepState(LaneData.VehicleID);
  const bool onRoad = car.IsOnRoad;
  const float recheck = onRoad ? kRecheckOnRoad[mode] : kRecheckOffRoad[mode];
  if (mode == LaneData.CalculationMode) {
    if (mode == 2 && onRoad) AlignToRoad(car, CurLane, LaneData, Position, 1.0f, false);
    return recheck;
  }

  if (mode == 2 && TrafficActionWhenFar == ActionWhenFar::DisableGameObject && !car.VehicleRigidbody) {
    if (GameObject* go = car.VehicleObj.Get()) car.VehicleRigidbody = &go->AddComponent<Rigidbody>();
  }
  CountModeChange(CurLane.RoadID, LaneData.CalculationMode, mode);
  LaneData.CalculationMode = mode;
  SetUpBodyForMode(car, CurLane, LaneData, mode, Position);
  return recheck;
}

void TrafficLaneManager::SetUpBodyForMode(VehicleTrafficData& car, TrafficLaneData& lane,
                                          AIVehicleLaneData& rec, int mode, const Vector3& position) {
  Rigidbody* body = car.VehicleRigidbody.Get();
  AICarHandler* handler = car.CarHandler.Get();
  if (!car.IsOnRoad) {
    ApplyBody(body, handler, kOffRoadBody[mode]);
    if (mode == 3 && TrafficActionWhenFar == ActionWhenFar::MoveInactiveUnderground && body != nullptr) {
      body->SetPosition(DespawnCarPosition);
    }
    return;
  }
  // From where it was parked, wrecked or left unplaced, possibly far away.
  const auto snapToLane = [&] {
    AlignToRoad(car, lane, rec, position, 1.0f, true);
    Teleport(car, car.LastTargetPosition);
  };
  switch (mode) {
    case 0:
      snapToLane();
      ApplyBody(body, handler, kOnRoadBody[0]);
      break;
    case 1:
    case 2:
      ApplyBody(body, handler, kOnRoadBody[mode]);
      snapToLane();
      break;
    default:
      ApplyBody(body, handler, kOnRoadBody[3]);
      if (TrafficActionWhenFar == ActionWhenFar::MoveInactiveUnderground && body != nullptr) {
        body->SetPosition(DespawnCarPosition);
      }
      break;
  }
}

void TrafficLaneManager::Teleport(VehicleTrafficData& car, const Vector3& position) {
  if (Rigidbody* body = car.VehicleRigidbody.Get()) {
    body->SetPosition(position);
  } else if (GameObject* go = car.VehicleObj.Get()) {
    go->transform().SetPosition(position);
  }
}

void TrafficLaneManager::PutBackOnLane(VehicleTrafficData& car, TrafficLaneData& lane,
                                       AIVehicleLaneData& rec) {
  if (lane.Bezier == nullptr) return;
  // Heading and tilt are snapped too: turning a car that gave up on its roof over a few frames
  // would sweep its corners through whatever stands beside it.
  AlignToRoad(car, lane, rec, lane.Bezier->GetPosition(rec.VehicleProgress, rec.CalculationMode < 3), 1.0f,
              true);
  Teleport(car, PlacedPosition(car));
}

bool TrafficLaneManager::IsLaneSpotTaken(const VehicleTrafficData& car, const TrafficLaneData& lane,
                                         const AIVehicleLaneData& rec) const {
  const GameObject* go = car.VehicleObj.Get();
  const auto* refs = go != nullptr ? go->GetComponent<VehicleRefData>() : nullptr;
  const GameObject* colliderObj = refs != nullptr ? refs->ColliderObj.Get() : nullptr;
  const auto* box = colliderObj != nullptr ? colliderObj->GetComponent<BoxCollider>() : nullptr;
  if (box == nullptr || lane.Bezier == nullptr || PlayerLayer == 0) return false;
  const Transform& local = colliderObj->transform();
  const Quaternion facing = Euler(0.0f, lane.Bezier->GetHeading(rec.VehicleProgress), 0.0f);
  const Vector3 centre = PlacedPosition(car) + facing * (local.localPosition() + box->center());
  // A shallow overlap is pushed apart gently; only landing deep in the player's car throws it.
  constexpr float kTolerance = 0.5f;  // [Units: m]
  Vector3 half = box->size() * local.localScale() * 0.5f;
  half.x = std::max(half.x - kTolerance, 0.1f);
  half.z = std::max(half.z - kTolerance, 0.1f);
  return Physics::CheckBox(world(), centre, half, facing, PlayerLayer, QueryTriggerInteraction::Ignore);
}

bool TrafficLaneManager::ShouldCastRoadRay(const VehicleTrafficData& car, int mode, float dt,
                                           bool force) const {
  if (force) return true;
  if (OnlyRaycastWhenActivated) return false;
  const float sinceHit = car.TimeSinceLastValidRaycast;
  if (sinceHit < static_cast<float>(mode + 1) * dt) return false;
  if (RaycastsThisFrame < MaxRaycastsPerFrame) return true;
  if (mode == 0 && RaycastsThisFrame < 2 * MaxRaycastsPerFrame) return true;
  // Any vehicle may cast once it has gone long enough without a hit.
  return sinceHit > (RaycastsThisFrame < 1 ? 5.0f : 6.0f) * dt;
}

void TrafficLaneManager::AlignToRoad(VehicleTrafficData& CurCarData, TrafficLaneData& CurLane,
                                     AIVehicleLaneData& CurVehicleLaneData,
                                     const Vector3& WantedVehiclePosition, float DeltaTime,
                                     bool ForceRaycast) {
  GameObject* go = CurCarData.VehicleObj.Get();
  if (go == nullptr) return;
  VehicleTrafficData& car = CurCarData;
  const Vector3& w = WantedVehiclePosition;
  const float dt = DeltaTime;
  const int mode = CurVehicleLaneData.CalculationMode;
  float y = w.y;

  if (mode <= 2) {
    Transform& t = go->transform();
    // The tilt and turn below are composed here and written once: every write to the vehicle's
    // transform marks its whole hierarchy.
    Quaternion q = RotationOf(t);
    const float laneYaw = CurLane.Bezier->GetHeading(CurVehicleLaneData.VehicleProgress);
    const float heading = LerpAngle(HeadingMemo::Compute(q), laneYaw, dt * kBlendRate);

    if (!NeverRaycast) {
      car.LastYBezierPos = w.y;
      bool hit = false;
      if (ShouldCastRoadRay(car, mode, dt, ForceRaycast)) {
        ++RaycastsThisFrame;
        RaycastHit h;
        hit = Physics::Raycast(world(), w + Vector3(0.0f, kRoadRayLift, 0.0f), kDown, h, kRoadRayLength,
                               RoadLayer);
        if (hit) {
          if (car.IsOnRoad) q = WithUp(q, h.normal);
          y = ForceRaycast ? h.point.y : Lerp(car.LastYPoint, h.point.y, dt * kBlendRate);
          car.TimeSinceLastValidRaycast = 0.0f;
          car.RaycastUpVector = h.normal;
          car.LastYPoint = y;
          car.RaycastYPoint = h.point.y;
        }
      }
      if (!hit) {
        car.TimeSinceLastValidRaycast += dt;
        // Before the first hit there is no surface normal to tilt to.
        if (car.IsOnRoad && car.RaycastUpVector != kZero) q = WithUp(q, car.RaycastUpVector);
        y = Lerp(car.LastYPoint, car.RaycastYPoint, dt * kBlendRate);
        car.LastYPoint = y;
      }
    }

    if (car.IsOnRoad) {
      if (NeverRaycast && ForceRaycast) q = WithUp(q, kUp);
      q = AngleAxis(DeltaAngle(HeadingMemo::Compute(q), heading), q * kUp) * q;
      if (q != RotationOf(t)) t.SetRotation(q);
    }
  }

  if (mode == 0) {
    const float spin = dt * 360.0f * CurVehicleLaneData.VehicleSpeed;
    for (const Ref<Transform>& wheel :
         CarObjects[static_cast<std::size_t>(CurVehicleLaneData.VehicleID)].Wheels) {
      // About the wheel's own axle: the same as Rotate(kRight, spin, Space::Self).
      if (Transform* wt = wheel.Get()) wt->SetLocalRotation(wt->localRotation() * AngleAxis(spin, kRight));
    }
  }
  car.LastTargetPosition = Vector3(w.x, y, w.z);
}

}  // namespace fw
