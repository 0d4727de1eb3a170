// VehicleController: driver inputs to wheel torques and steering, the engine, the driving aids,
// downforce, the anti-roll bars and the reset.
#include <algorithm>
#include <cmath>

#include "platform/game_object.hpp"
#include "platform/input.hpp"
#include "platform/physics.hpp"
#include "platform/time.hpp"
#include "platform/transform.hpp"
#include "platform/vehicle.hpp"

namespace fw {

namespace {

constexpr float kKmhPerMetrePerSecond = 3.6f;
constexpr float kRevLimitBand = 0.1f;        // share of maxSpeed over which the drive fades out
constexpr float kReverseBand = 5.0f;         // [Units: km/h] over which reverse drive fades out
constexpr float kStandstill = 2.0f;          // [Units: km/h] below this the brake pedal reverses
constexpr float kReverseTorqueShare = 0.6f;  // of maxMotorTorque
constexpr float kCoastBrake = 0.03f;         // share of maxBrakeTorque with no pedal: the car rolls out
constexpr float kHoldBrake = 0.3f;           // share of maxBrakeTorque holding a car that stands
constexpr float kGripMargin = 0.9f;          // driving aids keep torques this far under the grip
constexpr float kHandbrakeSideGrip = 0.6f;   // rear side grip with the handbrake on: the tail slides
constexpr float kStickDeadZone = 0.15f;
constexpr float kCentringBoost = 1.5f;  // steering returns to the centre this much faster
constexpr const char* kEngineTimer = "EngineStart";

float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Torque a grounded wheel can pass to the road before its tyre slides, as of the last step.
float GripTorque(const WheelCollider& w) {
  WheelHit hit;
  if (!w.GetGroundHit(hit)) return kInfinity;
  const WheelFrictionCurve& f = w.forwardFriction;
  return std::max(0.0f, kGripMargin * f.extremumValue * f.stiffness * hit.force * w.radius);
}

// 1 with the suspension fully extended, 0 fully compressed (or off the ground: extended).
float Extension(const WheelCollider& w) {
  WheelHit hit;
  if (!w.GetGroundHit(hit) || w.suspensionDistance <= 0.0f) return 1.0f;
  const float localY = w.transform().InverseTransformPoint(hit.point).y - w.center.y;
  return Clamp01((-localY - w.radius) / w.suspensionDistance);
}

}  // namespace

void VehicleController::Awake() {
  body_ = gameObject().GetComponent<Rigidbody>();
  if (wheels.empty()) FindWheels();
  sideGrip_.clear();
  for (const VehicleWheel& w : wheels) {
    const WheelCollider* wc = w.collider.Get();
    sideGrip_.push_back(wc != nullptr ? wc->sidewaysFriction.stiffness : 1.0f);
  }
}

void VehicleController::FindWheels() {
  const Transform& root = transform();
  for (WheelCollider* w : gameObject().GetComponentsInChildren<WheelCollider>(true)) {
    const Vector3 local = root.InverseTransformPoint(w->transform().position());
    VehicleWheel wheel;
    wheel.collider = w;
    wheel.steers = local.z > 0.0f;
    wheel.driven = !wheel.steers;
    wheel.left = local.x < 0.0f;
    wheels.push_back(wheel);
  }
}

float VehicleController::CurrentSpeed() const {
  const Rigidbody* body = body_.Get();
  return body != nullptr ? Magnitude(body->velocity()) * kKmhPerMetrePerSecond : 0.0f;
}

float VehicleController::ForwardSpeed() const {
  const Rigidbody* body = body_.Get();
  return body != nullptr ? Dot(body->velocity(), transform().forward()) * kKmhPerMetrePerSecond : 0.0f;
}

void VehicleController::KillEngine() {
  CancelInvoke(kEngineTimer);
  engineRunning_ = false;
  external_.throttle = 0.0f;
}

void VehicleController::StartEngine() {
  if (engineRunning_ || IsInvoking(kEngineTimer)) return;
  Invoke(kEngineTimer, std::max(0.0f, engineStartDelay), [this] { engineRunning_ = true; });
}

void VehicleController::ResetVehicle() {
  Transform& t = transform();
  // The heading survives any tumble: a car on its nose or its tail keeps the way it was going.
  Vector3 heading = t.forward();
  heading.y = 0.0f;
  if (SqrMagnitude(heading) < 0.01f) heading = Vector3{t.up().x, 0.0f, t.up().z} * -Sign(t.forward().y);
  const float yaw = SqrMagnitude(heading) < 1e-6f ? 0.0f : std::atan2(heading.x, heading.z) * kRad2Deg;
  const Vector3 position = t.position() + kUp * resetLift;
  const Quaternion rotation = Euler(0.0f, yaw, 0.0f);
  steerInput_ = 0.0f;
  if (Rigidbody* body = body_.Get()) {
    body->SetPosition(position);
    body->SetRotation(rotation);
    body->SetVelocity(kZero);
    body->SetAngularVelocity(kZero);
    body->WakeUp();
    return;
  }
  t.SetPositionAndRotation(position, rotation);
}

void VehicleController::SetInputs(const VehicleInputs& in) {
  external_.throttle = Clamp01(Finite(in.throttle));
  external_.brake = Clamp01(Finite(in.brake));
  external_.steer = Clamp(Finite(in.steer), -1.0f, 1.0f);
  external_.handbrake = in.handbrake;
  if (!engineRunning_) external_.throttle = 0.0f;
}

VehicleInputs VehicleController::Combined() const {
  VehicleInputs in;
  in.throttle = std::max(external_.throttle, device_.throttle);
  in.brake = std::max(external_.brake, device_.brake);
  in.steer = Clamp(external_.steer + device_.steer, -1.0f, 1.0f);
  in.handbrake = external_.handbrake || device_.handbrake;
  return in;
}

void VehicleController::ReadDevices() {
  const InputState& in = Input();
  const auto key = [&](KeyCode a, KeyCode b) { return in.GetKey(a) || in.GetKey(b); };
  VehicleInputs d;
  d.throttle = key(KeyCode::W, KeyCode::UpArrow) ? 1.0f : in.GetAxis(GamepadAxis::RightTrigger);
  d.brake = key(KeyCode::S, KeyCode::DownArrow) ? 1.0f : in.GetAxis(GamepadAxis::LeftTrigger);
  float steer = (key(KeyCode::D, KeyCode::RightArrow) ? 1.0f : 0.0f) -
                (key(KeyCode::A, KeyCode::LeftArrow) ? 1.0f : 0.0f);
  const float stick = in.GetAxis(GamepadAxis::LeftX);
  if (std::fabs(stick) > kStickDeadZone)
    steer += (stick - Sign(stick) * kStickDeadZone) / (1.0f - kStickDeadZone);
  d.steer = Clamp(steer, -1.0f, 1.0f);
  d.handbrake = in.GetKey(KeyCode::Space) || in.GetButton(GamepadButton::South);
  device_ = d;
  // No reset while the game stands still (pause, prompts).
  if ((in.GetKeyDown(KeyCode::R) || in.GetButtonDown(GamepadButton::Back)) && Time().timeScale > 0.0f) {
    ResetVehicle();
  }
}

void VehicleController::Update() {
  if (readDeviceInput) {
    ReadDevices();
  } else {
    device_ = VehicleInputs{};
  }
}

void VehicleController::ApplyAntiRoll(Rigidbody& body) {
  // Each axle: a steering pair and a non-steering pair, one wheel per side.
  for (const bool front : {true, false}) {
    WheelCollider* l = nullptr;
    WheelCollider* r = nullptr;
    for (const VehicleWheel& w : wheels) {
      if (w.steers != front) continue;
      (w.left ? l : r) = w.collider.Get();
    }
    if (l == nullptr || r == nullptr || (!l->isGrounded() && !r->isGrounded())) continue;
    const float force = (Extension(*l) - Extension(*r)) * antiRoll;
    const Vector3 up = transform().up();
    if (l->isGrounded()) body.AddForceAtPosition(up * -force, l->transform().position());
    if (r->isGrounded()) body.AddForceAtPosition(up * force, r->transform().position());
  }
}

void VehicleController::FixedUpdate() {
  Rigidbody* body = body_.Get();
  if (body == nullptr) return;
  const float dt = Time().fixedDeltaTime;
  const VehicleInputs in = Combined();

  const bool centring = in.steer == 0.0f || in.steer * steerInput_ < 0.0f;
  steerInput_ = MoveTowards(steerInput_, in.steer, steerRate * (centring ? kCentringBoost : 1.0f) * dt);

  const float speed = CurrentSpeed();
  const float forward = ForwardSpeed();
  const float steerLimit =
      Lerp(maxSteerAngle, highSpeedSteerAngle, maxSpeed > 0.0f ? speed / maxSpeed : 1.0f);
  const float steerAngle = steerInput_ * steerLimit;

  const float throttle = engineRunning_ ? in.throttle : 0.0f;
  float motor = 0.0f;  // total, shared among the driven wheels
  float brake = 0.0f;  // per wheel
  if (throttle > 0.0f) {
    if (forward < -kStandstill) {
      brake = throttle * maxBrakeTorque;  // rolling back: the pedal stops the car first
    } else {
      const float revLimit = Clamp01((maxSpeed - forward) / std::max(1.0f, maxSpeed * kRevLimitBand));
      motor = throttle * maxMotorTorque * revLimit;
    }
  }
  if (in.brake > 0.0f) {
    if (forward > kStandstill) {
      brake = std::max(brake, in.brake * maxBrakeTorque);
    } else if (engineRunning_ && throttle <= 0.0f) {
      const float limit = Clamp01((maxReverseSpeed + forward) / kReverseBand);
      motor = -in.brake * maxMotorTorque * kReverseTorqueShare * limit;
    }
  }
  if (throttle <= 0.0f && in.brake <= 0.0f) {
    brake = (speed < kStandstill ? kHoldBrake : kCoastBrake) * maxBrakeTorque;
  }

  int driven = 0;
  for (const VehicleWheel& w : wheels) driven += w.driven && w.collider.IsAlive() ? 1 : 0;
  for (std::size_t i = 0; i < wheels.size(); ++i) {
    const VehicleWheel& w = wheels[i];
    WheelCollider* wc = w.collider.Get();
    if (wc == nullptr) continue;
    const float sideGrip = i < sideGrip_.size() ? sideGrip_[i] : 1.0f;
    const float grip = GripTorque(*wc);
    wc->steerAngle = w.steers ? steerAngle : 0.0f;
    float wheelMotor = w.driven && driven > 0 ? motor / static_cast<float>(driven) : 0.0f;
    if (tractionControl) wheelMotor = Clamp(wheelMotor, -grip, grip);
    float wheelBrake = antiLockBrakes ? std::min(brake, grip) : brake;
    wc->sidewaysFriction.stiffness = sideGrip;
    if (in.handbrake && !w.steers) {
      wheelMotor = 0.0f;
      wheelBrake = handbrakeTorque;
      wc->sidewaysFriction.stiffness = sideGrip * kHandbrakeSideGrip;
    }
    wc->motorTorque = wheelMotor;
    wc->brakeTorque = std::max(0.0f, wheelBrake);
  }

  body->AddForce(transform().up() * (-downforce * speed * speed));
  ApplyAntiRoll(*body);
}

void VehicleController::LateUpdate() {
  for (const VehicleWheel& w : wheels) {
    const WheelCollider* wc = w.collider.Get();
    Transform* visual = w.visual.Get();
    if (wc == nullptr || visual == nullptr) continue;
    Vector3 position;
    Quaternion rotation;
    wc->GetWorldPose(position, rotation);
    visual->SetPositionAndRotation(position, rotation);
  }
}

}  // namespace fw
