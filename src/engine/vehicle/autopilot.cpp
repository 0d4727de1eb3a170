// Autopilot: follows a polyline with a look-ahead point, keeps a speed that suits the bends and
// what lies ahead, backs out when stuck and puts the car back on its wheels when it has rolled.
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/game_object.hpp"
#include "platform/physics.hpp"
#include "platform/time.hpp"
#include "platform/transform.hpp"
#include "platform/vehicle.hpp"
#include "platform/world.hpp"

namespace fw {

namespace {

constexpr float kKmh = 3.6f;                 // km/h per m/s
constexpr float kFullLockError = 30.0f;      // [Units: deg] heading error that asks for full lock
constexpr float kLookAheadPerSpeed = 0.6f;   // [Units: s] look-ahead grows by this much of the speed
constexpr float kBendWindow = 15.0f;         // [Units: m] of route ahead always checked for bends
constexpr float kBendWindowPerSpeed = 2.0f;  // [Units: s]
constexpr float kBraking = 5.0f;             // [Units: m/s^2] the deceleration it plans with
constexpr float kStopGap = 7.0f;             // [Units: m] from the car's origin to what it stops behind
constexpr float kCastHeight = 1.2f;          // [Units: m]
constexpr float kCastRadius = 0.9f;          // [Units: m]
constexpr float kGroundNormal = 0.6f;        // hits facing up more than this are ground, not obstacles
constexpr float kStuckAfter = 2.5f;          // [Units: s] wanting to move and standing
constexpr float kWaitLimit = 12.0f;          // [Units: s] waiting behind something before backing out
constexpr float kReverseFor = 1.8f;          // [Units: s]
constexpr float kReverseToPass = 4.0f;       // [Units: s] at most, backing away to pass something
constexpr float kRoomToPass = 10.0f;         // [Units: m] behind it, enough to turn out
constexpr float kUpsideDownAfter = 2.0f;     // [Units: s]
constexpr float kResetAfterStuck = 9.0f;     // [Units: s] of backing out and trying again
constexpr float kOvertakeOffset = 3.5f;      // [Units: m] sideways from the route: the next lane
constexpr float kOvertakeLength = 45.0f;     // [Units: m] of route driven beside it
constexpr float kOffsetRate = 1.5f;          // [Units: m/s] easing out and back in
constexpr float kPassingGap = 3.5f;          // [Units: m] stop gap while pulling out to pass
constexpr float kPassingLook = 12.0f;        // [Units: m] how far down the passing lane it looks
constexpr float kPushFor = 4.0f;             // [Units: s]
constexpr float kPushSpeed = 12.0f;          // [Units: km/h]
constexpr float kFreeSpeed = 25.0f;          // [Units: km/h] driving this fast, the way is free again
constexpr float kFallenBelow = 20.0f;        // [Units: m] under the route: it fell through the ground
constexpr float kPutBackHeight = 1.0f;       // [Units: m] above the route when put back
constexpr int kTrackWindow = 8;
constexpr float kAgainstHeading = 25.0f;  // [Units: m] added to stretches of route running the other way //
                                          // segments searched ahead of the last one
constexpr float kLostDistance = 30.0f;    // [Units: m] further than this from the window: search all

Vector2 Flat(const Vector3& v) { return {v.x, v.z}; }

}  // namespace

void Autopilot::Awake() {
  controller_ = gameObject().GetComponent<VehicleController>();
  const int own = gameObject().layer();
  obstacleMask &= ~(1U << static_cast<unsigned>(own));
  const int road = world().layers.NameToLayer("Road");
  if (road >= 0) obstacleMask &= ~(1U << static_cast<unsigned>(road));
}

void Autopilot::SetRoute(std::vector<Vector3> points, bool closed) {
  route = std::move(points);
  loop = closed;
  segment_ = -1;
  finished_ = false;
  stuck_ = reversing_ = overtake_ = pushing_ = 0.0f;
  overtakeAfterReversing_ = false;
  blockedTries_ = 0;
}

void Autopilot::Start() {
  segment_ = -1;  // search the whole route once
  Track(transform().position());
}

void Autopilot::OnDisable() {
  if (VehicleController* car = controller_.Get()) car->SetInputs({});
}

void Autopilot::Track(const Vector3& position) {
  const int n = static_cast<int>(route.size());
  const int segments = loop ? n : n - 1;
  if (segments <= 0) {
    segment_ = 0;
    along_ = 0.0f;
    return;
  }
  const Vector2 p = Flat(position);
  // Picking the route up afresh, a stretch that runs against the car's heading (the other side of
  // the road) counts as further away than it is.
  const Vector3 f = transform().forward();
  const Vector2 heading =
      glm::length(Vector2(f.x, f.z)) > 1e-3f ? glm::normalize(Vector2(f.x, f.z)) : Vector2(0.0f);
  const auto nearest = [&](int first, int count, int& best, float& bestAlong, bool byHeading) {
    float bestDistance = kInfinity;
    for (int k = 0; k < count; ++k) {
      const int i = loop ? (first + k) % segments : first + k;
      if (i >= segments) break;
      const Vector2 a = Flat(route[static_cast<std::size_t>(i)]);
      const Vector2 b = Flat(route[static_cast<std::size_t>((i + 1) % n)]);
      const Vector2 ab = b - a;
      const float length2 = glm::dot(ab, ab);
      const float t = length2 > 0.0f ? std::clamp(glm::dot(p - a, ab) / length2, 0.0f, 1.0f) : 0.0f;
      float d = glm::length(p - (a + ab * t));
      if (byHeading && length2 > 0.0f && glm::dot(ab, heading) < 0.0f) d += kAgainstHeading;
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
        bestAlong = t * std::sqrt(length2);
      }
    }
    return bestDistance;
  };
  int best = 0;
  float bestAlong = 0.0f;
  if (segment_ >= segments) segment_ = -1;
  if (segment_ < 0 || nearest(segment_, kTrackWindow, best, bestAlong, false) > kLostDistance) {
    nearest(0, segments, best, bestAlong, true);
  }
  segment_ = best;
  along_ = bestAlong;
  finished_ = !loop && segment_ == segments - 1 &&
              along_ >= glm::length(Flat(route.back()) - Flat(route[route.size() - 2])) - 2.0f;
}

Vector3 Autopilot::PointAlong(float metres) const {
  const int n = static_cast<int>(route.size());
  if (n == 1) return route.front();
  int i = segment_;
  float left = metres + along_;
  for (int steps = 0; steps <= n; ++steps) {
    const int j = (i + 1) % n;
    if (!loop && j == 0) return route.back();
    const Vector3& a = route[static_cast<std::size_t>(i)];
    const Vector3& b = route[static_cast<std::size_t>(j)];
    const float length = Distance(a, b);
    if (left <= length) return length > 0.0f ? a + (b - a) * (left / length) : b;
    left -= length;
    i = j;
  }
  return route[static_cast<std::size_t>(i)];
}

float Autopilot::BendAhead(float metres) const {
  const int n = static_cast<int>(route.size());
  if (n < 3) return 0.0f;
  float turned = 0.0f;
  float covered = -along_;
  int i = segment_;
  for (int steps = 0; steps < n && covered < metres; ++steps) {
    const int j = (i + 1) % n;
    const int k = (j + 1) % n;
    if (!loop && k == 0) break;
    const Vector3 d1 = route[static_cast<std::size_t>(j)] - route[static_cast<std::size_t>(i)];
    const Vector3 d2 = route[static_cast<std::size_t>(k)] - route[static_cast<std::size_t>(j)];
    covered += Magnitude(Vector3{d1.x, 0.0f, d1.z});
    if (covered >= metres) break;
    turned += std::fabs(DeltaAngle(std::atan2(d1.x, d1.z) * kRad2Deg, std::atan2(d2.x, d2.z) * kRad2Deg));
    i = j;
  }
  return turned;
}

Vector3 Autopilot::Aim(float metres, float offset) const {
  const Vector3 p = PointAlong(metres);
  if (offset == 0.0f) return p;
  Vector3 along = PointAlong(metres + 1.0f) - p;
  along.y = 0.0f;
  if (SqrMagnitude(along) < 1e-6f) along = transform().forward();
  return p + Normalized(Cross(kUp, along)) * offset;
}

float Autopilot::FreeDistance(const Vector3& towards) const {
  const Transform& t = transform();
  Vector3 dir = towards - t.position();
  dir.y = 0.0f;
  if (SqrMagnitude(dir) < 1e-4f) dir = t.forward();
  dir = Normalized(dir);
  RaycastHit hit;
  const Vector3 origin = t.position() + kUp * kCastHeight;
  if (!Physics::SphereCast(world(), origin, kCastRadius, dir, hit, obstacleRange, obstacleMask,
                           QueryTriggerInteraction::Ignore)) {
    return obstacleRange;
  }
  return hit.normal.y > kGroundNormal ? obstacleRange : hit.distance;
}

void Autopilot::StartOvertaking() {
  // Pass on whichever side has more room.
  const float left = FreeDistance(Aim(kStopGap * 2.0f, -kOvertakeOffset));
  const float right = FreeDistance(Aim(kStopGap * 2.0f, kOvertakeOffset));
  side_ = right > left ? 1.0f : -1.0f;
  overtake_ = kOvertakeLength;
}

bool Autopilot::FellThrough() {
  // A car pressed through the road by a pile-up falls for ever: back onto the route where it was.
  const Vector3 onRoute = PointAlong(0.0f);
  if (transform().position().y > onRoute.y - kFallenBelow) return false;
  Vector3 ahead = PointAlong(kStopGap) - onRoute;
  ahead.y = 0.0f;
  if (SqrMagnitude(ahead) < 1e-4f) ahead = kForward;
  if (Rigidbody* body = gameObject().GetComponent<Rigidbody>()) {
    body->SetPosition(onRoute + kUp * kPutBackHeight);
    body->SetRotation(LookRotation(Normalized(ahead), kUp));
    body->SetVelocity(kZero);
    body->SetAngularVelocity(kZero);
  }
  upsideDown_ = stuck_ = reversing_ = pushing_ = 0.0f;
  ++resets_;
  return true;
}

bool Autopilot::Recover(float dt, float speed) {
  if (transform().up().y < 0.3f) {
    upsideDown_ += dt;
  } else {
    upsideDown_ = 0.0f;
  }
  const bool rolled = upsideDown_ > kUpsideDownAfter;
  // Stuck against nothing it can see (a kerb, a wreck under the bumper): only a reset helps.
  const bool hopeless = stuck_ > kResetAfterStuck && !obstacleAhead();
  if (rolled || hopeless) {
    if (VehicleController* car = controller_.Get()) car->ResetVehicle();
    upsideDown_ = stuck_ = reversing_ = 0.0f;
    ++resets_;
    return false;
  }
  if (reversing_ > 0.0f) {
    reversing_ -= dt;
    // Backing away from something to pass: far enough once there is room to turn out.
    if (overtakeAfterReversing_ && (!obstacleAhead() || obstacleDistance_ > kRoomToPass)) reversing_ = 0.0f;
    if (reversing_ <= 0.0f && overtakeAfterReversing_) StartOvertaking();
    return reversing_ > 0.0f;
  }
  if (stuck_ > kStuckAfter && std::fabs(speed) < 2.0f && pushing_ <= 0.0f) {
    // Behind something that does not move: back out and drive round it; if that does not free
    // the way either, nudge it aside (traffic gives way to a push).
    const bool blocked = obstacleAhead();
    blockedTries_ += blocked ? 1 : 0;
    if (blocked && blockedTries_ % 2 == 0) {
      pushing_ = kPushFor;
      stuck_ = 0.0f;
      return false;
    }
    overtakeAfterReversing_ = blocked;
    reversing_ = blocked ? kReverseToPass : kReverseFor;
    return true;
  }
  return false;
}

void Autopilot::FixedUpdate() {
  VehicleController* car = controller_.Get();
  if (car == nullptr || route.empty()) return;
  const float dt = Time().fixedDeltaTime;
  const Transform& t = transform();
  Track(t.position());
  if (FellThrough()) return;
  const float speed = car->ForwardSpeed();
  if (finished_) {
    // Brake down to a standstill, then let the hold brake keep it (the pedal would reverse).
    desired_ = 0.0f;
    car->SetInputs({.brake = speed > 3.0f ? 1.0f : 0.0f});
    return;
  }
  const float metresPerSecond = std::max(0.0f, speed / kKmh);

  overtake_ = std::max(0.0f, overtake_ - metresPerSecond * dt);
  sideOffset_ = MoveTowards(sideOffset_, overtake_ > 0.0f ? side_ * kOvertakeOffset : 0.0f, kOffsetRate * dt);
  const Vector3 aim = Aim(lookAhead + metresPerSecond * kLookAheadPerSpeed, sideOffset_);
  const Vector3 local = t.InverseTransformPoint(aim);
  const float error = std::atan2(local.x, local.z) * kRad2Deg;
  const float steer = Clamp(error / kFullLockError, -1.0f, 1.0f);

  const float bend = BendAhead(kBendWindow + metresPerSecond * kBendWindowPerSpeed);
  desired_ = Lerp(targetSpeed, cornerSpeed, bend / 90.0f);
  if (std::fabs(error) > 60.0f) desired_ = std::min(desired_, cornerSpeed);
  // Pulling out to pass, it looks down the lane it is heading for and may go closer to what it
  // passes: otherwise the car it waits behind would keep it from ever turning out.
  const bool passing = overtake_ > 0.0f;
  const float stopGap = passing ? kPassingGap : kStopGap;
  const float free =
      FreeDistance(passing ? Aim(kPassingLook, side_ * kOvertakeOffset) : Aim(kStopGap, sideOffset_));
  obstacleDistance_ = free < obstacleRange ? free : -1.0f;
  if (obstacleAhead()) {
    const float room = std::max(0.0f, obstacleDistance_ - stopGap);
    desired_ = std::min(desired_, std::sqrt(2.0f * kBraking * room) * kKmh);
  }

  if (pushing_ > 0.0f) {
    pushing_ -= dt;
    desired_ = kPushSpeed;
  }
  if (speed > kFreeSpeed) blockedTries_ = 0;

  // Standing behind something is waiting, not being stuck, until it has lasted too long.
  const bool wantsToMove = desired_ > 3.0f;
  if (std::fabs(speed) < 2.0f && (wantsToMove || obstacleAhead())) {
    stuck_ += obstacleAhead() && !wantsToMove ? dt * (kStuckAfter / kWaitLimit) : dt;
  } else if (reversing_ <= 0.0f) {
    stuck_ = 0.0f;
  }

  VehicleInputs in;
  if (Recover(dt, speed)) {
    in.brake = 1.0f;  // standing or rolling back: the brake pedal reverses
    in.steer = -steer;
  } else {
    const float gap = desired_ - speed;
    in.throttle = Clamp01(gap / 10.0f);
    in.brake = gap < -5.0f ? Clamp01(-gap / 15.0f) : 0.0f;
    if (desired_ < 1.0f && speed < 3.0f) in.brake = 0.0f;  // standing still: the hold brake does it
    in.steer = steer;
  }
  car->SetInputs(in);
}

}  // namespace fw
