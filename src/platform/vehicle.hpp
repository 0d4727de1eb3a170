// The player's car as the game sees it: the vehicle controller on the car's root, the follow
// camera and its wall-clip guard on the main camera, on-screen driving buttons, and an autopilot
// that drives a car along a list of points (headless runs, demos, tests).
#pragma once

#include <string_view>
#include <vector>

#include "platform/component.hpp"
#include "platform/math.hpp"
#include "platform/ref.hpp"

namespace fw {

class GameObject;
class Button;

// Driver inputs of one frame. Whoever drives the car (keyboard, gamepad, on-screen buttons,
// autopilot) writes them; the controller reads them in its fixed step.
struct VehicleInputs {
  float throttle = 0.0f;   // [Limit: 0..1]
  float brake = 0.0f;      // [Limit: 0..1] also reverses once the car stands
  float steer = 0.0f;      // [Limit: -1..1] negative left; the controller smooths it
  bool handbrake = false;  //
};

// Wheel-collider car on the root of every player car template. Needs a Rigidbody on the same
// object and WheelColliders in its children (front wheels steer, rear wheels drive).
class VehicleController final : public Behaviour {
 public:
  // ---- Tuning, authored on the template ----
  float maxMotorTorque = 1500.0f;    // [Units: N m] per driven wheel at full throttle
  float maxBrakeTorque = 3000.0f;    // [Units: N m] per wheel
  float handbrakeTorque = 5000.0f;   // [Units: N m] rear wheels
  float maxSpeed = 160.0f;           // [Units: km/h] rev limit: no drive above it
  float maxReverseSpeed = 30.0f;     // [Units: km/h]
  float maxSteerAngle = 35.0f;       // [Units: deg] at standstill; shrinks with speed
  float highSpeedSteerAngle = 8.0f;  // [Units: deg] at maxSpeed
  float downforce = 0.02f;           // [Units: N per (km/h)^2] pushed down at the centre of mass
  float antiRoll = 5000.0f;          // [Units: N] per metre of suspension difference
  float engineStartDelay = 1.0f;     // [Units: s] game time from StartEngine until the engine drives

  // ---- What the game calls ----
  // [Units: km/h] [Limit: >= 0] Present speed of the car's body. The game's distance counter adds
  // speed / 1,000,000 per rendered frame.
  [[nodiscard]] float CurrentSpeed() const;
  // Engine off and throttle zero at once: the car can no longer accelerate and rolls out.
  void KillEngine();
  // The engine drives again after engineStartDelay seconds of game time.
  void StartEngine();
  [[nodiscard]] bool engineRunning() const;
  // Upright about its present heading, lifted above its position, at rest.
  void ResetVehicle();
  // [Limit: -1..1] The smoothed steering input in effect (not the wheel angle).
  [[nodiscard]] float SteeringInput() const;

  // ---- Inputs ----
  // Inputs for the coming fixed steps; they stay until set again.
  void SetInputs(const VehicleInputs& inputs);
  [[nodiscard]] const VehicleInputs& inputs() const;
  // When true (the default) the controller also reads the keyboard and gamepad each frame
  // (arrows/WASD, space handbrake, R reset); on-screen buttons and the autopilot add to it.
  bool readDeviceInput = true;
};

// Follows its target from behind in one of several viewing modes. On the main camera object.
class FollowCamera final : public Behaviour {
 public:
  // Jumps to the target and follows it from now on in the current mode. nullptr: no target.
  void SetTarget(GameObject* target);
  [[nodiscard]] GameObject* target() const;
  // While off the camera stops following and stays where it is.
  void SetCameraActive(bool on);
  [[nodiscard]] bool cameraActive() const;
  // Next viewing mode, wrapping after the last. [Limit: >= 3 modes]
  void NextMode();
  [[nodiscard]] int mode() const;
  [[nodiscard]] int modeCount() const;
};

// Sphere-casts from the target to the camera each frame and pulls the camera in front of walls.
// On the main camera object, next to its FollowCamera; never touches a destroyed target.
class WallClipGuard final : public Behaviour {
 public:
  void SetGuardActive(bool on);
  [[nodiscard]] bool guardActive() const;
  float radius = 0.3f;  // [Units: m] of the cast sphere
};

// On-screen driving buttons (accelerate, brake/reverse, left, right, handbrake): held buttons feed
// the bound car's inputs. The control layout is kept in the store under "ControlsType".
class DrivingButtons final : public Behaviour {
 public:
  // The buttons drive this car from now on; a destroyed car is dropped silently.
  void Bind(GameObject& vehicle);
  [[nodiscard]] GameObject* boundVehicle() const;
};

// Drives the car it sits on along a closed or open list of world points (for headless runs and
// tests), keeping to a target speed and braking for what lies ahead.
class Autopilot final : public Behaviour {
 public:
  std::vector<Vector3> route;  // [Units: m] world points in driving order
  bool loop = true;            // start again at the first point after the last
  float targetSpeed = 50.0f;   // [Units: km/h]
};

}  // namespace fw
