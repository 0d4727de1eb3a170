// The player's car as the game sees it: the vehicle controller on the car's root, the follow
// camera and its wall-clip guard on the main camera, on-screen driving buttons, and an autopilot
// that drives a car along a list of points (headless runs, demos, tests).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.hpp"
#include "platform/math.hpp"
#include "platform/ref.hpp"

namespace fw {

class GameObject;
class Button;
class Rigidbody;
class WheelCollider;

// Driver inputs of one frame. Whoever drives the car (keyboard, gamepad, on-screen buttons,
// autopilot) writes them; the controller reads them in its fixed step.
struct VehicleInputs {
  float throttle = 0.0f;   // [Limit: 0..1]
  float brake = 0.0f;      // [Limit: 0..1] also reverses once the car stands
  float steer = 0.0f;      // [Limit: -1..1] negative left; the controller smooths it
  bool handbrake = false;  //
};

// One wheel of a car: the ray-cast wheel, the mesh that shows it, and what it does.
struct VehicleWheel {
  Ref<WheelCollider> collider;
  Ref<Transform> visual;  // placed on the wheel's pose every frame; may be empty
  bool steers = false;    // front wheels
  bool driven = false;    // the engine's torque is shared among the driven wheels
  bool left = false;      // side of the car, for the anti-roll bar of its axle
};

// Wheel-collider car on the root of every player car template. Needs a Rigidbody on the same
// object. Wheels are authored in `wheels`; left empty, the WheelColliders in the children are taken
// (in front of the root: steering; behind: driven).
class VehicleController final : public Behaviour {
 public:
  // ---- Tuning, authored on the template ----
  std::vector<VehicleWheel> wheels;
  float maxMotorTorque = 1500.0f;    // [Units: N m] shared among the driven wheels, full throttle
  float maxBrakeTorque = 3000.0f;    // [Units: N m] per wheel
  float handbrakeTorque = 5000.0f;   // [Units: N m] rear (undriven-steering) wheels
  float maxSpeed = 160.0f;           // [Units: km/h] rev limit: the drive fades out towards it
  float maxReverseSpeed = 30.0f;     // [Units: km/h]
  float maxSteerAngle = 35.0f;       // [Units: deg] at standstill; shrinks with speed
  float highSpeedSteerAngle = 8.0f;  // [Units: deg] at maxSpeed
  float steerRate = 3.0f;            // [Units: 1/s] how fast the smoothed input follows the driver
  float downforce = 0.02f;           // [Units: N per (km/h)^2] pushed down at the centre of mass
  float antiRoll = 5000.0f;          // [Units: N] per whole suspension travel of difference on an axle
  float engineStartDelay = 1.0f;     // [Units: s] game time from StartEngine until the engine drives
  float resetLift = 1.5f;            // [Units: m] how far ResetVehicle lifts the car
  // Driving aids: keep the drive and the brakes just under the tyres' grip, so that a full pedal
  // accelerates and stops the car instead of spinning or locking the wheels.
  bool tractionControl = true;
  bool antiLockBrakes = true;

  // ---- What the game calls ----
  // [Units: km/h] [Limit: >= 0] Present speed of the car's body. The game's distance counter adds
  // speed / 1,000,000 per rendered frame: at 60 frames per second one unit of the counter is about
  // 4.6 km driven (100 km/h adds 0.006 per second).
  [[nodiscard]] float CurrentSpeed() const;
  // [Units: km/h] Signed speed along the car's heading (negative while reversing).
  [[nodiscard]] float ForwardSpeed() const;
  // Engine off and throttle zero at once: the car can no longer accelerate and rolls out. Cancels a
  // start that is under way.
  void KillEngine();
  // The engine drives again after engineStartDelay seconds of game time. Nothing while it runs.
  void StartEngine();
  [[nodiscard]] bool engineRunning() const { return engineRunning_; }
  // Upright about its present heading, lifted resetLift above its position, at rest.
  void ResetVehicle();
  // [Limit: -1..1] The smoothed steering input in effect (not the wheel angle).
  [[nodiscard]] float SteeringInput() const { return steerInput_; }

  // ---- Inputs ----
  // Inputs for the coming fixed steps; they stay until set again (out-of-range values are clamped,
  // non-finite ones read as 0).
  void SetInputs(const VehicleInputs& inputs);
  [[nodiscard]] const VehicleInputs& inputs() const { return external_; }
  // When true (the default) the controller also reads the keyboard and gamepad each frame
  // (arrows/WASD, space handbrake, R reset; gamepad triggers, left stick, South handbrake, Back
  // reset) on top of what SetInputs gave.
  bool readDeviceInput = true;

  void Awake() override;
  void Update() override;
  void FixedUpdate() override;
  void LateUpdate() override;

 private:
  void FindWheels();
  void ReadDevices();
  void ApplyAntiRoll(Rigidbody& body);
  [[nodiscard]] VehicleInputs Combined() const;

  Ref<Rigidbody> body_;
  std::vector<float> sideGrip_;  // authored side grip of each wheel
  VehicleInputs external_;
  VehicleInputs device_;
  float steerInput_ = 0.0f;
  bool engineRunning_ = true;
};

// Follows its target in one of several viewing modes (near chase, far chase, bonnet, overhead).
// On the main camera object.
class FollowCamera final : public Behaviour {
 public:
  struct Mode {
    std::string name;
    float distance = 6.0f;    // [Units: m] behind the target, along its heading on the ground
    float height = 2.0f;      // [Units: m] above the target's origin
    float lookHeight = 1.0f;  // [Units: m] above the target's origin, where the camera looks
    float lookAhead = 0.0f;   // [Units: m] in front of the target, where the camera looks
    // [Units: 1/s] How fast the camera closes on where it should be; 0 rides rigidly with the car.
    float followRate = 6.0f;
    // Ride on the target's "Bonnet Camera" child (or at `height` above it) looking ahead.
    bool onBoard = false;
  };
  // At least three; NextMode wraps after the last.
  std::vector<Mode> modes = DefaultModes();
  // When true the camera also reads C (and the gamepad's North button) for the next mode.
  bool readDeviceInput = true;

  // Jumps to the target and follows it from now on in the current mode. nullptr: no target.
  void SetTarget(GameObject* target);
  [[nodiscard]] GameObject* target() const { return target_.Get(); }
  // While off the camera stops following and stays where it is.
  void SetCameraActive(bool on) { active_ = on; }
  [[nodiscard]] bool cameraActive() const { return active_; }
  // Next viewing mode, wrapping after the last. [Limit: >= 3 modes]
  void NextMode();
  [[nodiscard]] int mode() const { return mode_; }
  [[nodiscard]] int modeCount() const { return static_cast<int>(modes.size()); }

  [[nodiscard]] static std::vector<Mode> DefaultModes();

  void Update() override;
  void LateUpdate() override;

 private:
  void Follow(float dt, bool snap);
  Ref<GameObject> target_;
  int mode_ = 0;
  bool active_ = true;
  bool snapNext_ = false;
  float yaw_ = 0.0f;  // [Units: deg] heading the camera trails
};

// Sphere-casts from the target to the camera each frame and pulls the camera in front of walls.
// On the main camera object, next to its FollowCamera (which runs it right after placing the
// camera); the target is the FollowCamera's. Never touches a destroyed target.
class WallClipGuard final : public Behaviour {
 public:
  void SetGuardActive(bool on) { active_ = on; }
  [[nodiscard]] bool guardActive() const { return active_; }
  float radius = 0.3f;       // [Units: m] of the cast sphere
  float pivotHeight = 1.2f;  // [Units: m] above the target's origin, where the cast starts
  float minDistance = 0.5f;  // [Units: m] from the pivot, however close the wall
  // Layers that stop the camera; at creation the layers named "Player" and "Traffic" are taken out
  // (the car itself and passing traffic never pull the camera in).
  std::uint32_t layerMask = ~(1U << 2U);

  // Pulls the camera in now, if a wall stands between the target and the camera. Returns whether
  // it moved the camera.
  bool Guard();
  [[nodiscard]] bool pulledIn() const { return pulledIn_; }

  void Awake() override;
  void LateUpdate() override;

 private:
  bool active_ = false;
  bool pulledIn_ = false;
};

// On-screen driving buttons (accelerate, brake/reverse, left, right, handbrake): held buttons feed
// the bound car's inputs. The layout (0: steering on the left, pedals on the right; 1: mirrored)
// is kept in the store under "ControlsType".
class DrivingButtons final : public Behaviour {
 public:
  Ref<Button> accelerate;
  Ref<Button> brake;
  Ref<Button> left;
  Ref<Button> right;
  Ref<Button> handbrake;

  // The buttons drive this car from now on; a destroyed car is dropped silently.
  void Bind(GameObject& vehicle);
  [[nodiscard]] GameObject* boundVehicle() const;

  // Builds the five buttons ("Accelerate", "Brake", "SteerLeft", "SteerRight", "Handbrake") under
  // `panel` (a widget on a canvas), sets the fields above and lays them out for the stored
  // "ControlsType".
  void CreateButtons(GameObject& panel);
  [[nodiscard]] int controlsType() const { return controlsType_; }
  // [Limit: 0..1] Stores the layout and moves the buttons; other values count as 0.
  void SetControlsType(int type);
  void NextControlsType() { SetControlsType(1 - controlsType_); }

  void Start() override;
  void Update() override;

 private:
  void ApplyLayout();
  Ref<VehicleController> bound_;
  int controlsType_ = 0;
  bool wasHeld_ = false;
};

// Drives the car it sits on along a closed or open list of world points (for headless runs and
// tests), keeping to a target speed, slowing for sharp bends and braking for what lies ahead.
// Needs the car's VehicleController; writes its inputs every fixed step while enabled.
class Autopilot final : public Behaviour {
 public:
  std::vector<Vector3> route;  // [Units: m] world points in driving order
  bool loop = true;            // start again at the first point after the last
  // A new route: the car picks it up at the point nearest to where it is.
  void SetRoute(std::vector<Vector3> points, bool closed = true);
  float targetSpeed = 50.0f;    // [Units: km/h]
  float cornerSpeed = 18.0f;    // [Units: km/h] through a right-angle bend
  float lookAhead = 8.0f;       // [Units: m] at standstill; grows with speed
  float obstacleRange = 30.0f;  // [Units: m] how far ahead it looks for something to brake for
  // Layers it brakes for; at creation its own car's layer and "Road" are taken out.
  std::uint32_t obstacleMask = ~(1U << 2U);

  // ---- What it sees, for tests and read-outs ----
  [[nodiscard]] int nextPoint() const { return segment_ + 1; }
  [[nodiscard]] bool finished() const { return finished_; }
  [[nodiscard]] bool obstacleAhead() const { return obstacleDistance_ >= 0.0f; }
  [[nodiscard]] float desiredSpeed() const { return desired_; }  // [Units: km/h]
  // Times it put the car back on its wheels or, fallen through the ground, back on the route.
  [[nodiscard]] int resets() const { return resets_; }
  // Driving round something that has stood in the way too long.
  [[nodiscard]] bool overtaking() const { return overtake_ > 0.0f; }

  void Awake() override;
  void Start() override;
  void FixedUpdate() override;
  void OnDisable() override;

 private:
  [[nodiscard]] Vector3 PointAlong(float metres) const;
  // The route point `metres` ahead, shifted sideways by `offset` (positive to the right).
  [[nodiscard]] Vector3 Aim(float metres, float offset) const;
  void Track(const Vector3& position);
  [[nodiscard]] float BendAhead(float metres) const;
  // [Units: m] Free distance towards a point, or obstacleRange when nothing is in the way.
  [[nodiscard]] float FreeDistance(const Vector3& towards) const;
  bool Recover(float dt, float speed);
  bool FellThrough();
  void StartOvertaking();

  Ref<VehicleController> controller_;
  int segment_ = 0;     // the route point before the car
  float along_ = 0.0f;  // [Units: m] past that point, along the segment
  bool finished_ = false;
  float obstacleDistance_ = -1.0f;
  float desired_ = 0.0f;
  float stuck_ = 0.0f;       // [Units: s] wanting to move and not moving
  float reversing_ = 0.0f;   // [Units: s] left of backing out
  float upsideDown_ = 0.0f;  // [Units: s]
  float overtake_ = 0.0f;    // [Units: m] of route left to drive beside the lane
  float sideOffset_ = 0.0f;  // [Units: m] from the route, positive to the right, eased
  float side_ = -1.0f;       // the side to pass on
  bool overtakeAfterReversing_ = false;
  float pushing_ = 0.0f;  // [Units: s] left of nudging what stands in the way
  int blockedTries_ = 0;  // ways round tried since the car last drove freely
  int resets_ = 0;
};

}  // namespace fw
