// AICarHandler: a traffic vehicle's own controller: binding to its traffic record, wheel colliders,
// hazard lights, health and damage effects, and the per-step entry points the traffic manager calls.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "platform/component.hpp"
#include "platform/material.hpp"
#include "platform/math.hpp"
#include "platform/nav.hpp"
#include "platform/ref.hpp"
#include "platform/transform.hpp"

namespace fw {

class AudioSource;
class ParticleSystem;
class Renderer;
class Rigidbody;
class WheelCollider;
class TrafficLaneManager;
struct VehicleTrafficData;

// A vehicle's traffic record, found again on every use: the manager's CarObjects may grow or be
// rebuilt between frames, so a pointer into it is never kept. Reads as absent once the manager is
// gone or its list no longer holds the vehicle.
class VehicleRecordRef {
 public:
  VehicleRecordRef() = default;
  // Record `VehicleID` of the manager's CarObjects.
  VehicleRecordRef(TrafficLaneManager& manager, int VehicleID);
  // A record kept by its owner (not a manager), which stays in place while the handle is used.
  VehicleRecordRef(VehicleTrafficData* record) : record_(record) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] VehicleTrafficData* Get() const;
  VehicleTrafficData* operator->() const { return Get(); }
  VehicleTrafficData& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  // Writes the record's IsOnRoad and tells its manager, which keeps a copy for far vehicles.
  void SetIsOnRoad(bool OnRoad) const;
  friend bool operator==(const VehicleRecordRef& a, const VehicleTrafficData* b) { return a.Get() == b; }
  friend bool operator==(const VehicleRecordRef& a, std::nullptr_t) { return a.Get() == nullptr; }

 private:
  Ref<TrafficLaneManager> manager_;
  int index_ = -1;
  VehicleTrafficData* record_ = nullptr;
};

// Physical driving settings, authored per vehicle template.
struct AICarVehicleConfig {
  // The visible wheel meshes; entry 0 (and 1 with three or more entries) turn with the steering.
  std::vector<Ref<Transform>> WheelTransforms;
  // Filled by Setup: local Euler angles of each wheel collider's object.
  std::vector<Vector3> FrontWheelsInitalRotations;
  std::vector<Vector3> RearWheelsInitialRotations;
  std::vector<Ref<WheelCollider>> FrontWheels;  // steered, half the motor demand
  std::vector<Ref<WheelCollider>> RearWheels;   // driven, full motor demand
  Vector3 CenterOfMass{0.0f};                   // [Units: m] added once to the body's centre of mass
  float ForwardStiffness = 0.0f;
  float SidewaysStiffness = 0.0f;
  float RigidbodyDrag = 0.05f;
  float DamageTaken = 0.0f;
  float MaxSteer = 20.0f;  // [Units: degrees]
  float MaxSpeed = 80.0f;  // [Units: mph]
  float SpeedPercentLimitSteer = 0.7f;
  float MaxSteerLimit = 0.9f;
  float Slip = 1.0f;
  float Drag = 1.0f;
  float ForceAmount = 5500.0f;  // torque scale for motor and brakes
};

// Control inputs computed on each update; all start at zero.
struct AICarInputs {
  float InputAcceleration = 0.0f;  // -1..1, negative is reverse
  float InputBrake = 0.0f;         // 0 or 1
  float InputHorizontal = 0.0f;    // -1 (left) .. 1 (right)
  float InputVertical = 0.0f;
  float InputNitro = 0.0f;
  bool IsHandbrakeActive = false;
  float Speed = 0.0f;  // [Units: mph] along the vehicle's own axis
  float SpeedPercent = 0.0f;
  float WantedRPM = 0.0f;
  float RPMPercent = 0.0f;
  float RaycastHorizontalAdjustment = 0.0f;
  float RaycastSpeedAdjustment = 0.0f;
  bool WantToReverse = false;
  float WantToReverseTimer = 0.0f;  // [Units: s]
};

// Path-following state of a vehicle driving back to its lane.
struct AICarVehicleData {
  // The leg currently driven: a path from the vehicle to the current waypoint; none between legs.
  std::optional<NavMeshPath> Path;
  std::vector<Vector3> GeneratedPath;  // waypoints back to the lane, world space
  int CurPathId = 0;                   // current waypoint in GeneratedPath
  int CornerId = 0;                    // corner of Path steered at
  // Following has ended: the vehicle goes back onto its rails on the next update. Set when the
  // vehicle is back within DistanceToReachWaypoint of its lane position, or when it gives up (no
  // leg over the mesh, or lying overturned). Cleared when a hit starts a new chain of planning, so
  // that one rejoin does not cut the next drive short.
  bool HasReachedDestination = false;
  bool HasPathGenerated = false;  // GeneratedPath is ready to be followed
  // [Units: m] A corner this close counts as reached; so does the lane position.
  float DistanceToReachWaypoint = 15.0f;
};

class AICarHandler : public Behaviour {
 public:
  Ref<Rigidbody> SelfRigidbody;
  // The vehicle's record in the traffic manager's CarObjects.
  VehicleRecordRef SelfVehicleData;
  AICarVehicleData PathData;
  AICarVehicleConfig Config;
  AICarInputs Inputs;
  float VehicleHealth = 1.0f;                     // 1 is intact; no lower bound
  bool IsDestroyed = false;                       // exploded: no more damage, collisions or driving
  Ref<AudioSource> BurningAudioSource;            // authored; may be absent
  Ref<Renderer> VehicleBodyRenderer;              // authored; may be absent
  std::vector<MaterialPtr> VehicleBodyMaterials;  // the body's materials as they were at Setup

  // Binds the controller to its freshly spawned vehicle.
  void Setup(Ref<Rigidbody> NewRigidbody, VehicleRecordRef NewVehicleData,
             Ref<Transform> NewHazardsOffTransform, Ref<Transform> NewHazardsOnTransform);
  // The vehicle's work on each calculation step of the manager (modes 0 to 2 only).
  void TrafficAIUpdate();
  // The vehicle's work on each physics step while it is off its lane.
  void TrafficAIFixedUpdate();
  // Back to intact: full health, hazards off, damage effects removed, paint restored.
  void ResetVehicle();
  // Switches every wheel collider; repeats of the current state touch nothing.
  void SetWheelCollidersActive(bool WantActive);
  void SetHazardsActive(bool WantActive);
  void UpdateHazards();
  // Smoke, fire and explosion from the current health.
  void UpdateVehicleStatus();
  void OnVehicleDestroyed();

  // ---- Damage and collisions ----
  // Damage in percent of full health (applied even to a destroyed vehicle, without effect).
  void DamageVehicle(float DamageAmount);
  // Weapon damage (x 5 percent), then off the rails; ignored once destroyed.
  void OnWeaponAttack(float Damage);
  // Sparks and hit sounds from any collision, damage from the player's layers, then off the rails.
  void OnCollisionEnter(const Collision& collision) override;
  // The collision handling without a collision: only takes the vehicle off its rails.
  void DebugBringOffRoad();
  // Leaves the rails as the manager's TrafficActionWhenHit says.
  void DetachVehicleFromRails();
  // Hook for the player's vehicle script after a hit by the player; only logs.
  void RestorePlayerVelocity();
  // Back to the velocities recorded at the last physics step of physical driving.
  void RestoreAIVelocity();

  // ---- Physical driving ----
  // The angle turned by half a turn and folded into -180..180 degrees.
  [[nodiscard]] static float FixDegrees(float Input);
  // Steering, throttle and the reversing manoeuvre towards TargetPos into Inputs; Distance is the
  // straight-line distance between the two points [Units: m].
  void AIInputCalculation(const Vector3& SourcePos, const Vector3& TargetPos, float& Distance);
  // Speed, visible wheels, handbrake, brake, motor demand, drag and anti-roll.
  void UpdateVehicle();
  // Casts one ray of the obstacle fan (round-robin).
  void UpdateRaycasts();
  void UpdateFrontWheels();
  void UpdateRearWheels();
  void CalculateAntiRoll();

  // ---- Driving back to the lane ----
  // Waits 2 s after a hit, then plans.
  Routine InitialRejoinPathDelay();
  // Starts a planning run towards the vehicle's current lane position.
  void GenerateRejoinPath();
  // Plans GeneratedPath over many frames: one division point or one edge probe per frame.
  Routine GeneratePath(Vector3 Destination);
  // Follows the waypoints leg by leg; rejoins the lane when following has ended.
  void UpdateAIInputs();
  // On to the next waypoint.
  void UpdateDestination();
  // The waypoint to follow first from `position`: the end of the stretch of the path nearest to it
  // (the first waypoint while the position lies before it).
  [[nodiscard]] static int FirstWaypointAhead(const std::vector<Vector3>& waypoints, const Vector3& position);

  // ---- Read-outs ----
  [[nodiscard]] bool wheelCollidersActive() const { return CacheIsWheelColliderActive; }
  [[nodiscard]] bool hazardsActive() const { return IsHazardsActive; }
  [[nodiscard]] float timeSinceLastImpact() const { return TimeSinceLastImpact; }
  [[nodiscard]] const Vector3& lastVelocity() const { return LastVelocity; }
  [[nodiscard]] const Vector3& lastAngularVelocity() const { return LastAngularVelocity; }
  [[nodiscard]] const std::vector<float>& raycastHitDistance() const { return RaycastHitDistance; }
  [[nodiscard]] int curRaycastId() const { return CurRaycastId; }
  // Tools and tests set the fan's hits directly to drive AIInputCalculation.
  void SetRaycastHitDistance(std::vector<float> distances) { RaycastHitDistance = std::move(distances); }
  [[nodiscard]] float visionAngle() const { return VisionAngle; }
  [[nodiscard]] float angleInc() const { return AngleInc; }
  // Accepted collisions, sparks they fired, returns to the lane by this controller, and of those the
  // ones after it gave up following (no way over the mesh, or lying overturned), since creation.
  [[nodiscard]] int hitCount() const { return hits_; }
  [[nodiscard]] int sparkCount() const { return sparks_; }
  // Set by the traffic manager before each update of a vehicle off its rails: the player's car
  // stands where this one would be put back on its lane, so one that has ended its drive waits.
  void SetLaneSpotTaken(bool taken) { laneSpotTaken_ = taken; }
  // Following has ended: the vehicle goes back onto its rails at its next update.
  [[nodiscard]] bool WantsToRejoin() const {
    return PathData.HasPathGenerated && PathData.HasReachedDestination;
  }
  [[nodiscard]] int rejoinCount() const { return rejoins_; }
  [[nodiscard]] int giveUpCount() const { return giveUps_; }
  [[nodiscard]] ParticleSystem* smokeParticles() const;
  [[nodiscard]] ParticleSystem* fireParticles() const;
  [[nodiscard]] GameObject* explosion() const;

 private:
  [[nodiscard]] float StepTime() const;
  void ShowLit(bool lit);
  void ApplySmoke();
  void ApplyFire();
  void ApplyExplosion();
  // The collision handling; `collision` is null for DebugBringOffRoad.
  void HandleCollision(const Collision* collision);
  void RejoinLane();
  // False (and HasReachedDestination set) when no leg can be computed.
  bool ComputeLeg();
  // Following ends: back onto the rails at the next update.
  void EndFollowing(bool gaveUp);

  bool IsHazardsActive = false;
  Ref<Transform> HazardsActiveTransform;
  Ref<Transform> HazardsDisabledTrasform;
  bool HazardsCurrentlyActive = false;
  Vector3 HazardsActivePos{0.0f};
  Vector3 HazardsDisabledPos{0.0f, -10000.0f, 0.0f};
  float TimeSinceHazardsChanged = 0.0f;
  Vector3 LastVelocity{0.0f};
  Vector3 LastAngularVelocity{0.0f};
  float TimeSinceLastImpact = 0.0f;
  bool CacheIsWheelColliderActive = true;
  Ref<ParticleSystem> SmokeParticles;
  Ref<ParticleSystem> FireParticles;
  Ref<GameObject> Explosion;
  std::vector<float> RaycastHitDistance;  // [Units: m] per vision ray; -1 for no hit
  int CurRaycastId = 0;                   // the vision ray cast next
  float VisionAngle = 80.0f;              // [Units: degrees] width of the obstacle-ray fan
  float AngleInc = 20.0f;                 // [Units: degrees] between neighbouring rays
  int hits_ = 0;
  int sparks_ = 0;
  int rejoins_ = 0;
  int giveUps_ = 0;
  bool gaveUp_ = false;         // the current end of following is a give-up
  float overturnedFor_ = 0.0f;  // [Units: s] lying on its side or roof while following
  bool laneSpotTaken_ = false;
};

}  // namespace fw
