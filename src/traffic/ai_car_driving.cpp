// AICarHandler: physical driving of a vehicle off its rails: steering and throttle towards a point,
// the obstacle-ray fan, the reversing manoeuvre, the wheel colliders and the anti-roll bar.
#include <cmath>

#include "platform/game_object.hpp"
#include "platform/physics.hpp"
#include "platform/world.hpp"
#include "traffic/ai_car_handler.hpp"
#include "traffic/traffic_lane_manager.hpp"

namespace fw {

namespace {
constexpr float kMphPerMetrePerSecond = 2.23694f;
constexpr float kRadToDegExact = 57.29578f;
constexpr float kSpeedChangeRate = 50.0f;  // [Units: mph/s] how fast the speed read-out follows
constexpr float kWheelSpinRate = 70.0f;    // [Units: degrees per mph and second] visible wheel spin
constexpr float kWheelSteerBlend = 5.0f;   // visible steering blend per second
constexpr float kSteerRate = 50.0f;        // [Units: degrees/s] wheel colliders' steering
constexpr float kHandbrakeSpeed = 30.0f;   // [Units: mph]
constexpr float kBrakingSlip = 0.35f;
constexpr float kAntiRollStiffness = 100.0f;
constexpr float kRayRadius = 1.0f;         // [Units: m]
constexpr float kRayLength = 15.0f;        // [Units: m]
constexpr float kCloseObstacle = 10.0f;    // [Units: m] a centre hit this close makes the car back out
constexpr float kReverseAfter = 2.0f;      // [Units: s] of blockage
constexpr float kReverseHold = 5.0f;       // [Units: s] at least this long backing out
constexpr float kReverseCooldown = -8.0f;  // [Units: s] timer after backing out
constexpr float kReverseThrottle = -0.2f;
constexpr float kCreepThrottle = 0.1f;
constexpr float kCreepSpeed = 5.0f;  // [Units: mph]

float StepSeconds(const Component& c) { return c.Time().deltaTime; }

// Ground contact of one wheel in the wheel's own frame, as suspension travel (0 fully compressed).
bool WheelTravel(const WheelCollider& wheel, float& travel) {
  WheelHit hit;
  if (!wheel.GetGroundHit(hit)) return false;
  if (wheel.suspensionDistance > 0.0f) {
    const float localY = wheel.transform().InverseTransformPoint(hit.point).y;
    travel = (-localY - wheel.radius) / wheel.suspensionDistance;
  }
  return true;
}

// Slip divides the stiffness, so a lower slip grips harder: 0.35 gives about 2.9 times the
// configured value, 3 a third of it. Slip must not be zero.
void SetFriction(WheelCollider& wheel, const AICarVehicleConfig& config) {
  wheel.forwardFriction.stiffness = config.ForwardStiffness / config.Slip;
  wheel.sidewaysFriction.stiffness = config.SidewaysStiffness / config.Slip;
}
}  // namespace

// Folds the angle into one turn and returns the opposite direction, from -180 up to 180: 180 gives
// 0, 90 gives -90 and 270 gives 90.
float AICarHandler::FixDegrees(float Input) {
  // Non-finite headings would never fold; treat them as straight behind.
  if (!std::isfinite(Input)) return 0.0f;
  float a = Input;
  if (a < 0.0f) {
    // fmod keeps the sign of its input, so a negative remainder is lifted by one turn: -450
    // becomes -90, then 270.
    a = std::fmod(a, 360.0f);
    if (a < 0.0f) a += 360.0f;
  }
  if (a > 360.0f) {
    // Reducing first keeps the loop below to one step; on a very large float, subtracting 360
    // might not change the value at all.
    a = std::fmod(a, 360.0f);
    if (a == 0.0f) a = 360.0f;
  }
  while (a > 180.0f) a -= 360.0f;
  return a < 0.0f ? a + 180.0f : a - 180.0f;
}

// Turns a target point and the distances gathered by UpdateRaycasts into steering and throttle in
// Inputs, which UpdateVehicle and the wheel methods then apply. Speed, throttle and steering from
// earlier calls feed the obstacle and blockage tests, so they are read before being overwritten.
void AICarHandler::AIInputCalculation(const Vector3& SourcePos, const Vector3& TargetPos, float& Distance) {
  const float dt = StepSeconds(*this);
  AICarInputs& in = Inputs;
  const AICarVehicleConfig& cfg = Config;

  const float dx = SourcePos.x - TargetPos.x;
  const float dz = SourcePos.z - TargetPos.z;
  const float heading = std::atan2(dz, dx) * kRadToDegExact;
  // Zero means the target is dead ahead. At yaw 0 a target along +z gives a heading of -90, so
  // -180 goes into FixDegrees and 0 comes out; a target along +x gives +90.
  const float steerError = -FixDegrees(heading + transform().localEulerAngles().y - 90.0f);
  Distance = fw::Distance(SourcePos, TargetPos);

  in.RaycastSpeedAdjustment = 1.0f;
  float correction = 0.0f;
  bool frontClose = false;
  for (std::size_t k = 0; k < RaycastHitDistance.size(); ++k) {
    const float dk = RaycastHitDistance[k];
    // A negative entry means the ray found nothing or has not been cast yet.
    if (dk < 0.0f) continue;
    // Maps the fan to -1 at its first edge and 0 straight ahead. With VisionAngle 90 and AngleInc
    // 15, ray 0 gives -1, ray 3 gives 0 and ray 5 about 0.67. A centre ray exists only when half
    // the vision angle is a multiple of the step.
    const float side = 2.0f * (AngleInc * static_cast<float>(k) / VisionAngle) - 1.0f;
    if (Approximately(side, 0.0f)) {
      // A hit at 15 m gives 0.5 and one at 10 m about 0.17. From 7.5 m down to 3.75 m the result
      // is 0, and closer than that it turns negative.
      float adjust = Clamp(dk / 15.0f - 0.5f, -1.0f, 1.0f);
      if (adjust <= 0.0f) {
        adjust += 0.25f;
        if (adjust >= 0.0f) adjust = 0.0f;
      }
      in.RaycastSpeedAdjustment = adjust;
      frontClose = dk <= kCloseObstacle;
      // A near obstacle ahead pushes the steering further the way it already turns.
      const float keepTurning = in.InputHorizontal > 0.0f ? 0.25f : -0.25f;
      correction += (keepTurning - side) * (1.0f - dk / 30.0f);
    } else if (side > 0.0f) {
      // A side ray pushes away from its side, harder the nearer it lies to the centre: 0.67 gives
      // -0.43 and 0.2 gives -0.9. The hit distance does not matter here.
      correction += Clamp(side - 1.1f, -1.0f, 0.0f);
    } else {
      correction += Clamp(side + 1.1f, 0.0f, 1.0f);
    }
  }

  // Pressing the throttle while below 5 mph counts as blocked too, which catches obstacles the
  // rays miss.
  const bool blocked = in.RaycastSpeedAdjustment < 0.0f || frontClose ||
                       (in.InputAcceleration >= kCreepThrottle && std::fabs(in.Speed) < kCreepSpeed);
  if (blocked) {
    in.WantToReverseTimer += dt;
    if (in.WantToReverseTimer >= kReverseAfter) {
      in.WantToReverse = true;
      // Each blocked call while reversing sets the timer back to 5 s, so the hold runs from the
      // last blocked call.
      in.WantToReverseTimer = kReverseHold;
    }
  } else if (in.WantToReverse) {
    in.WantToReverseTimer -= dt;
    if (in.WantToReverseTimer < 0.0f) {
      in.WantToReverse = false;
      // Starting at -8 means a new blockage must last 10 s before the car backs out again, unless
      // free driving has first brought the timer back towards 0.
      in.WantToReverseTimer = kReverseCooldown;
    }
  } else {
    in.WantToReverseTimer = MoveTowards(in.WantToReverseTimer, 0.0f, dt);
  }

  in.RaycastHorizontalAdjustment = Clamp(correction, -1.0f, 1.0f);
  const float rayPart = in.WantToReverse ? 0.0f : in.RaycastHorizontalAdjustment;
  // Full lock is reached once the error equals MaxSteer: with MaxSteer 40, an error of 20 degrees
  // gives 0.5 before the ray correction.
  in.InputHorizontal = Clamp(steerError / cfg.MaxSteer + rayPart, -1.0f, 1.0f);
  if (in.WantToReverse) {
    in.InputAcceleration = kReverseThrottle;
    // Backing up swings the nose the other way, so the steering is mirrored to keep turning
    // towards the target.
    in.InputHorizontal = -in.InputHorizontal;
    return;
  }
  // The floor must come after the blockage test, which needs the raw negative value. It keeps a
  // slowed car creeping.
  in.RaycastSpeedAdjustment = Clamp(in.RaycastSpeedAdjustment, 0.1f, 1.0f);
  const float upper = in.Speed > cfg.MaxSpeed ? 0.0f : 1.0f;
  // Steering hard at speed cuts the throttle: full lock at half of MaxSpeed gives 1 - 1 = 0, and
  // at MaxSpeed -1, which is braking. Above MaxSpeed the result cannot be positive.
  const float throttle =
      Clamp(1.0f - std::fabs(in.InputHorizontal * (in.Speed / cfg.MaxSpeed) * 2.0f), -1.0f, upper);
  in.InputAcceleration = throttle * in.RaycastSpeedAdjustment;
}

// Casts one ray per call and moves on to the next, so a full sweep takes as many calls as there
// are rays and the other distances date from earlier calls.
void AICarHandler::UpdateRaycasts() {
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  const int count = CeilToInt(VisionAngle / AngleInc);
  if (count <= 0) return;
  if (RaycastHitDistance.empty()) RaycastHitDistance.assign(static_cast<std::size_t>(count), -1.0f);
  // The array is sized once, so this keeps the index inside it even if the angles later ask for
  // more rays.
  if (CurRaycastId < 0 || CurRaycastId >= static_cast<int>(RaycastHitDistance.size())) CurRaycastId = 0;

  const int k = CurRaycastId;
  const Transform& t = transform();
  const float angle = AngleInc * static_cast<float>(k) - VisionAngle * 0.5f;
  const Vector3 direction = Normalized(AngleAxis(angle, kUp) * t.forward());
  const std::uint32_t mask = manager != nullptr ? manager->ObstacleLayer : 0U;
  RaycastHit hit;
  const bool found = Physics::SphereCast(world(), t.position(), kRayRadius, direction, hit, kRayLength, mask);
  // A miss must overwrite the old distance, or the car would keep avoiding an obstacle that has
  // gone.
  RaycastHitDistance[static_cast<std::size_t>(k)] = found ? hit.distance : -1.0f;

  CurRaycastId = k + 1;
  if (CurRaycastId >= count) CurRaycastId = 0;
}

// Derives speed, wanted RPM, brake and percentages from Inputs and the body. UpdateFrontWheels and
// UpdateRearWheels read these values to set the wheel colliders.
void AICarHandler::UpdateVehicle() {
  const float dt = StepSeconds(*this);
  AICarInputs& in = Inputs;
  AICarVehicleConfig& cfg = Config;
  Rigidbody* body = SelfRigidbody.Get();
  Transform& t = transform();

  if (body != nullptr && body->constraints() == RigidbodyConstraints::FreezeRotationZ) {
    const Vector3 e = t.localEulerAngles();
    t.SetLocalEulerAngles({e.x, e.y, 0.0f});
  }
  // Only the component along the vehicle's own forward axis counts as speed, so a sideways slide
  // reads as slow and rolling back as negative.
  const Vector3 localVelocity = body != nullptr ? t.InverseTransformDirection(body->velocity()) : kZero;
  in.Speed = MoveTowards(in.Speed, localVelocity.z * kMphPerMetrePerSecond, dt * kSpeedChangeRate);

  for (const Ref<Transform>& wheel : cfg.WheelTransforms) {
    if (Transform* w = wheel.Get())
      w->Rotate(Vector3(in.Speed * kWheelSpinRate * dt, 0.0f, 0.0f), Space::Self);
  }
  const auto steerVisual = [&](std::size_t i) {
    Transform* w = i < cfg.WheelTransforms.size() ? cfg.WheelTransforms[i].Get() : nullptr;
    if (w == nullptr || i >= cfg.FrontWheelsInitalRotations.size()) return;
    const Quaternion target =
        Euler(w->localEulerAngles().x,
              cfg.FrontWheelsInitalRotations[i].y + in.InputHorizontal * cfg.MaxSteer, 0.0f);
    // A step of 0.02 s closes a tenth of the remaining angle, so the visible wheel trails the
    // input.
    w->SetLocalRotation(Lerp(w->localRotation(), target, dt * kWheelSteerBlend));
  };
  steerVisual(0);
  // With one or two wheels listed, only the first one steers.
  if (cfg.WheelTransforms.size() >= 3) steerVisual(1);

  // The exact comparison holds only when the throttle is clamped to -1 and no centre obstacle
  // scales it down.
  in.IsHandbrakeActive = in.Speed > kHandbrakeSpeed && in.InputAcceleration == -1.0f;
  in.InputBrake = in.IsHandbrakeActive ? 1.0f : 0.0f;

  const bool against = (in.InputAcceleration > 0.0f && in.WantedRPM < 0.0f) ||
                       (in.InputAcceleration < 0.0f && in.WantedRPM > 0.0f);
  // A change of direction first drops the RPM to zero, so torque never carries on against the new
  // throttle.
  if (in.InputAcceleration == 0.0f || against) {
    in.WantedRPM = 0.0f;
  } else {
    // Each call covers a tenth of the way to throttle times ForceAmount: at full throttle and 100
    // it goes 10, 19, 27.1. The pace follows the number of calls, not elapsed time.
    in.WantedRPM = in.InputAcceleration * cfg.ForceAmount * 0.1f + in.WantedRPM * 0.9f;
  }

  // Throttle against the current motion brakes first. The low slip raises grip through SetFriction
  // until UpdateRearWheels eases it back.
  if ((in.Speed > 1.0f && in.InputAcceleration < 0.0f) || (in.Speed < -1.0f && in.InputAcceleration > 0.0f)) {
    in.InputBrake = 1.0f;
    cfg.Slip = kBrakingSlip;
  }
  in.RPMPercent = cfg.ForceAmount != 0.0f ? Clamp01(in.WantedRPM / cfg.ForceAmount) : 0.0f;
  in.SpeedPercent = cfg.MaxSpeed != 0.0f ? Clamp01(in.Speed / cfg.MaxSpeed) : 0.0f;

  if (body != nullptr) body->drag = cfg.Drag * cfg.RigidbodyDrag;
  cfg.Drag = Lerp(cfg.Drag, 1.0f, dt);

  if (cfg.FrontWheels.size() >= 2 && cfg.RearWheels.size() >= 2) CalculateAntiRoll();
}

void AICarHandler::CalculateAntiRoll() {
  Rigidbody* body = SelfRigidbody.Get();
  if (body == nullptr || Config.FrontWheels.size() < 2 || Config.RearWheels.size() < 2) return;
  // The two travels carry over from the front axle to the rear one when a wheel is airborne.
  float travelFirst = 0.0f;
  float travelSecond = 0.0f;
  const auto axle = [&](WheelCollider* first, WheelCollider* second) {
    const bool groundedFirst = first != nullptr && WheelTravel(*first, travelFirst);
    const bool groundedSecond = second != nullptr && WheelTravel(*second, travelSecond);
    // The more extended wheel is pushed down and the other up: travels of 0.8 and 0.3 give a force
    // of 50. An airborne wheel receives none.
    const float force = (travelFirst - travelSecond) * kAntiRollStiffness;
    if (groundedFirst) {
      body->AddForceAtPosition(first->transform().up() * -force, first->transform().position());
    }
    if (groundedSecond) {
      body->AddForceAtPosition(second->transform().up() * force, second->transform().position());
    }
  };
  axle(Config.FrontWheels[0].Get(), Config.FrontWheels[1].Get());
  axle(Config.RearWheels[0].Get(), Config.RearWheels[1].Get());
}

void AICarHandler::UpdateFrontWheels() {
  const float dt = StepSeconds(*this);
  const AICarInputs& in = Inputs;
  const AICarVehicleConfig& cfg = Config;
  const float limit =
      Clamp((in.SpeedPercent - cfg.SpeedPercentLimitSteer) / (1.0f - cfg.SpeedPercentLimitSteer) - 1.0f,
            cfg.MaxSteerLimit, 1.0f);
  for (const Ref<WheelCollider>& ref : cfg.FrontWheels) {
    WheelCollider* wheel = ref.Get();
    if (wheel == nullptr) continue;
    wheel->motorTorque = in.WantedRPM * 0.5f;
    // Under the handbrake the front wheels roll free, leaving the braking to the rear ones.
    wheel->brakeTorque = in.IsHandbrakeActive ? 0.0f : in.InputBrake * cfg.ForceAmount;
    wheel->steerAngle =
        MoveTowardsAngle(wheel->steerAngle, in.InputHorizontal * cfg.MaxSteer * limit, dt * kSteerRate);
    SetFriction(*wheel, cfg);
  }
}

// Changes the shared WantedRPM as it goes. At full brake it is zero after the first wheel, so
// UpdateFrontWheels gets a different torque depending on whether it runs before or after this.
void AICarHandler::UpdateRearWheels() {
  AICarInputs& in = Inputs;
  AICarVehicleConfig& cfg = Config;
  for (const Ref<WheelCollider>& ref : cfg.RearWheels) {
    WheelCollider* wheel = ref.Get();
    if (wheel == nullptr) continue;
    wheel->motorTorque = in.WantedRPM;
    // Braking: the first rear wheel still gets the demand, the later ones none.
    in.WantedRPM *= 1.0f - in.InputBrake;
    wheel->brakeTorque = in.InputBrake * cfg.ForceAmount;
    if (in.IsHandbrakeActive) {
      cfg.Slip = Lerp(cfg.Slip, 3.0f, in.InputAcceleration * 0.9f);
    } else {
      // Runs once per rear wheel and call, not scaled by time. From 0.35 the first step adds
      // 0.0013 above 1 mph and 0.013 at or below it.
      cfg.Slip = Lerp(cfg.Slip, 1.0f, in.Speed > 1.0f ? 0.002f : 0.02f);
    }
    SetFriction(*wheel, cfg);
  }
}

}  // namespace fw
