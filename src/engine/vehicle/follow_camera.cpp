// FollowCamera and WallClipGuard: the viewing modes round the player's car, and the sphere cast
// that keeps walls from coming between the car and the camera.
#include <cmath>

#include "platform/game_object.hpp"
#include "platform/input.hpp"
#include "platform/physics.hpp"
#include "platform/time.hpp"
#include "platform/transform.hpp"
#include "platform/vehicle.hpp"
#include "platform/world.hpp"

namespace fw {

namespace {

// Heading of a transform on the ground, in degrees; a car standing on its nose keeps `fallback`.
float GroundYaw(const Transform& t, float fallback) {
  // Yaw is measured from +Z towards +X: a forward of (1, 0, 0) gives atan2(1, 0), which is 90
  // degrees. Below a ground length of 0.01 the direction is too short to trust, so the caller's
  // last yaw stands.
  const Vector3 f = t.forward();
  if (f.x * f.x + f.z * f.z < 1e-4f) return fallback;
  return std::atan2(f.x, f.z) * kRad2Deg;
}

// Inverse of GroundYaw: 0 gives +Z and 90 gives +X. The result has unit length, so scaling it by a
// distance gives exactly that distance.
Vector3 YawDirection(float yaw) {
  const float r = yaw * kDeg2Rad;
  return {std::sin(r), 0.0f, std::cos(r)};
}

}  // namespace

// NextMode steps through these in list order. Bonnet sets no distance because the on-board branch
// of Follow never reads one.
std::vector<FollowCamera::Mode> FollowCamera::DefaultModes() {
  return {
      {.name = "Chase",
       .distance = 6.5f,
       .height = 2.4f,
       .lookHeight = 1.1f,
       .lookAhead = 2.0f,
       .followRate = 6.0f},
      {.name = "Far chase",
       .distance = 12.0f,
       .height = 4.5f,
       .lookHeight = 1.2f,
       .lookAhead = 4.0f,
       .followRate = 4.0f},
      {.name = "Bonnet",
       .height = 1.4f,
       .lookHeight = 1.2f,
       .lookAhead = 20.0f,
       .followRate = 0.0f,
       .onBoard = true},
      {.name = "Overhead",
       .distance = 10.0f,
       .height = 26.0f,
       .lookHeight = 0.0f,
       .lookAhead = 4.0f,
       .followRate = 3.0f},
  };
}

// An active camera jumps to the new target at once. Otherwise snapNext_ stays set, and the first
// LateUpdate that can follow does the jump.
void FollowCamera::SetTarget(GameObject* target) {
  target_ = target;
  snapNext_ = true;
  if (active_ && target != nullptr) {
    Follow(0.0f, true);
    snapNext_ = false;
  }
}

// Wraps from the last mode to the first; the empty check also keeps the modulo from dividing by
// zero.
void FollowCamera::NextMode() {
  if (modes.empty()) return;
  mode_ = (mode_ + 1) % modeCount();
  snapNext_ = true;
}

void FollowCamera::Update() {
  if (!readDeviceInput) return;
  const InputState& in = Input();
  if (in.GetKeyDown(KeyCode::C) || in.GetButtonDown(GamepadButton::North)) NextMode();
}

// The guard has to run after Follow, since it shortens the line to the eye that Follow has just
// placed.
void FollowCamera::LateUpdate() {
  if (!active_ || target_.Get() == nullptr) return;
  Follow(Time().deltaTime, snapNext_);
  snapNext_ = false;
  if (WallClipGuard* guard = gameObject().GetComponent<WallClipGuard>();
      guard != nullptr && guard->isActiveAndEnabled()) {
    guard->Guard();
  }
}

void FollowCamera::Follow(float dt, bool snap) {
  GameObject* target = target_.Get();
  if (target == nullptr || modes.empty()) return;
  // modes can change size between calls, so the index is brought back into range before use.
  mode_ = Clamp(mode_, 0, modeCount() - 1);
  const Mode& m = modes[static_cast<std::size_t>(mode_)];
  const Transform& car = target->transform();
  Transform& cam = transform();

  if (m.onBoard) {
    if (const Transform* mount = car.Find("Bonnet Camera")) {
      cam.SetPositionAndRotation(mount->position(), mount->rotation());
    } else {
      const Vector3 eye = car.TransformPoint({0.0f, m.height, 0.0f});
      const Vector3 look = car.TransformPoint({0.0f, m.lookHeight, m.lookAhead});
      cam.SetPositionAndRotation(eye, LookRotation(look - eye, car.up()));
    }
    // Kept current on board too, so a later trailing mode has a recent heading to fall back on.
    yaw_ = GroundYaw(car, yaw_);
    return;
  }

  // The camera trails the car's heading with a lag, but keeps its distance exactly: at speed a lag
  // in position would stretch the view behind a fast car.
  const float heading = GroundYaw(car, yaw_);
  if (snap || m.followRate <= 0.0f) {
    yaw_ = heading;
  } else {
    // The exponential makes the lag independent of frame rate: at followRate 6 and dt 1/60 the yaw
    // closes about 9.5% of the gap, and two half steps close as much as one whole step.
    yaw_ = LerpAngle(yaw_, heading, 1.0f - std::exp(-m.followRate * dt));
  }
  const Vector3 ahead = YawDirection(yaw_);
  const Vector3 pivot = car.position();
  // Built afresh from the car each frame, so an earlier pull by the guard never accumulates.
  const Vector3 eye = pivot - ahead * m.distance + kUp * m.height;
  const Vector3 look = pivot + kUp * m.lookHeight + ahead * m.lookAhead;
  Vector3 view = look - eye;
  if (SqrMagnitude(view) < 1e-6f) view = ahead;
  cam.SetPositionAndRotation(eye, LookRotation(view, kUp));
}

void WallClipGuard::Awake() {
  for (const char* name : {"Player", "Traffic"}) {
    const int layer = world().layers.NameToLayer(name);
    // Without this the cast, which starts at the car, could hit the car itself. A negative layer
    // means the name is unknown and must not be shifted by.
    if (layer >= 0) layerMask &= ~(1U << static_cast<unsigned>(layer));
  }
}

void WallClipGuard::LateUpdate() {
  // Next to a FollowCamera the camera runs the guard itself, right after placing the camera.
  if (gameObject().GetComponent<FollowCamera>() == nullptr) Guard();
}

// Returns true, and sets pulledIn_, only when the camera was moved.
bool WallClipGuard::Guard() {
  pulledIn_ = false;
  if (!active_) return false;
  const FollowCamera* follow = gameObject().GetComponent<FollowCamera>();
  const GameObject* target = follow != nullptr ? follow->target() : nullptr;
  if (target == nullptr) return false;
  const Vector3 pivot = target->transform().position() + kUp * pivotHeight;
  Transform& cam = transform();
  const Vector3 toCamera = cam.position() - pivot;
  const float distance = Magnitude(toCamera);
  if (distance <= minDistance) return false;
  const Vector3 dir = toCamera / distance;
  RaycastHit hit;
  if (!Physics::SphereCast(world(), pivot, radius, dir, hit, distance, layerMask,
                           QueryTriggerInteraction::Ignore)) {
    return false;
  }
  // hit.distance is how far the sphere's centre travelled, so the camera stops about one radius
  // off the wall: with the eye 6.5 away and a hit at 3, it moves to 3.
  const float pulled = std::max(minDistance, hit.distance);
  if (pulled >= distance) return false;
  cam.SetPosition(pivot + dir * pulled);
  pulledIn_ = true;
  return true;
}

}  // namespace fw
