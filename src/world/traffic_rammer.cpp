// The scripted rammer: picking a target, coming at it from the side, pushing through, parking.
#include "world/traffic_rammer.hpp"

#include <cmath>
#include <limits>

#include "platform/game_object.hpp"
#include "platform/physics.hpp"
#include "platform/world.hpp"
#include "traffic/ai_car_handler.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "traffic/traffic_query.hpp"
#include "world/traffic_scene.hpp"

namespace fw {

namespace {
// A heavy pickup's front, hitting low: a blow high on the door would roll the car over its wheels.
constexpr Vector3 kBodySize{2.0f, 1.0f, 4.6f};  // [Units: m]
constexpr float kBodyLift = 0.7f;               // [Units: m] centre above the road
constexpr float kRetry = 1.0f;                  // [Units: s] after a miss
constexpr float kCruise = 15.0f;                // [Units: m/s] lane speed at speed factor 1
constexpr float kLanding = 30.0f;               // [Units: m] beyond the target, ground wanted

Vector3 Flat(const Vector3& v) { return Normalized(Vector3(v.x, 0.0f, v.z)); }

bool IsPartOf(const Transform* t, const GameObject& root) {
  for (; t != nullptr; t = t->parent()) {
    if (&t->gameObject() == &root) return true;
  }
  return false;
}
}  // namespace

void TrafficRammer::MakeBody() {
  GameObject& go = world().CreateObject("Rammer Body");
  go.SetActive(false);
  const int layer = world().layers.NameToLayer("Player");
  go.SetLayer(layer < 0 ? kPlayerLayer : layer);
  go.AddComponent<BoxCollider>().SetSize(kBodySize);
  auto& rb = go.AddComponent<Rigidbody>();
  rb.SetMass(mass);
  body_ = &go;
  nextRamAt_ = firstAt;
}

int TrafficRammer::PickTarget() const {
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  const Transform* centre = around.Get();
  if (manager == nullptr || centre == nullptr) return -1;
  int best = -1;
  float bestDistance = std::numeric_limits<float>::max();
  TrafficQuery(*manager).ForEachLaneVehicle([&](const TrafficVehicleState& v) {
    if (v.calculationMode > 1 || tried_.contains(v.id)) return;
    if (!v.onRoad || v.object == nullptr || v.handler == nullptr || v.handler->IsDestroyed) return;
    const Vector3 offset = v.object->transform().position() - centre->position();
    const float d = Magnitude(offset);
    // What lies ahead of a moving point first, as a driver rams what is in front of them.
    const bool behind = Magnitude(heading_) > 0.0f && Dot(offset, heading_) < 0.0f;
    if (d > searchRadius || behind || d >= bestDistance) return;
    best = v.id;
    bestDistance = d;
  });
  return best;
}

bool TrafficRammer::Launch(int vehicleId) {
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  GameObject* go = body_.Get();
  if (manager == nullptr || go == nullptr) return false;
  const TrafficVehicleState car = TrafficQuery(*manager).Vehicle(vehicleId);
  const GameObject* target = car.object;
  if (target == nullptr) return false;
  const Transform& t = target->transform();
  const Vector3 p = t.position();
  const Vector3 forward = Flat(t.forward());
  const Vector3 right = Flat(t.right());
  // Aim where the car will be when the rammer gets there.
  const float lead = car.speed * kCruise * (approach - kBodySize.x) / speed;
  World& w = world();
  for (const float side : {-1.0f, 1.0f}) {
    const Vector3 start = p + right * (side * approach) + forward * lead + kUp * kBodyLift;
    // Standing on open ground at road height, with nothing but the target between it and the car.
    RaycastHit ground;
    if (!Physics::Raycast(w, start + kUp * 10.0f, kDown, ground, 30.0f) ||
        std::fabs(ground.point.y - p.y) > 0.6f) {
      continue;
    }
    const Vector3 toward = -right * side;
    // Land under the far side too, where the push sends the car: not over the edge of the world.
    bool landing = true;
    for (const float beyond : {kLanding * 0.5f, kLanding}) {
      const Vector3 at = p + toward * beyond + kUp * 10.0f;
      landing = landing && Physics::Raycast(w, at, kDown, ground, 30.0f) && ground.point.y > p.y - 3.0f;
    }
    if (!landing) continue;
    RaycastHit first;
    const Vector3 beside = start - forward * lead;
    if (!Physics::SphereCast(w, beside, 0.5f, toward, first, approach + 2.0f) ||
        !IsPartOf(first.transform(), *target)) {
      continue;
    }
    go->transform().SetPositionAndRotation(start, LookRotation(toward, kUp));
    go->SetActive(true);
    velocity_ = toward * speed;
    if (auto* rb = go->GetComponent<Rigidbody>()) {
      rb->SetVelocity(velocity_);
      rb->SetAngularVelocity(kZero);
    }
    return true;
  }
  return false;
}

void TrafficRammer::Park() {
  if (GameObject* go = body_.Get()) go->SetActive(false);
}

void TrafficRammer::FixedUpdate() {
  if (!body_) MakeBody();
  const float dt = Time().deltaTime;
  if (const Transform* centre = around.Get()) {
    const Vector3 p = centre->position();
    const Vector3 moved(p.x - lastAround_.x, 0.0f, p.z - lastAround_.z);
    if (tracking_ && dt > 0.0f) heading_ = Magnitude(moved) > 0.5f * dt ? Normalized(moved) : kZero;
    lastAround_ = p;
    tracking_ = true;
  }
  phaseLeft_ -= dt;
  nextRamAt_ -= dt;
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  switch (phase_) {
    case Phase::Waiting: {
      if (IsDone() || nextRamAt_ > 0.0f) return;
      const int pick = PickTarget();
      if (pick < 0) {
        nextRamAt_ = kRetry;
        return;
      }
      tried_.insert(pick);
      ++attempts;
      if (!Launch(pick)) {
        nextRamAt_ = 0.0f;  // another target at the next step
        return;
      }
      target_ = pick;
      launchedAt_ = Time().time;
      if (const AICarHandler* handler = TrafficQuery(*manager).Vehicle(pick).handler) {
        hitsBefore_ = handler->hitCount();
      }
      phase_ = Phase::Driving;
      phaseLeft_ = driveSeconds;
      return;
    }
    case Phase::Driving:
      if (phaseLeft_ > 0.0f) {
        if (GameObject* go = body_.Get()) {
          if (auto* rb = go->GetComponent<Rigidbody>()) rb->SetVelocity(velocity_);
        }
        return;
      }
      Park();
      phase_ = Phase::Watching;
      phaseLeft_ = 0.0f;
      return;
    case Phase::Watching: {
      const AICarHandler* handler =
          manager != nullptr && target_ >= 0 ? TrafficQuery(*manager).Vehicle(target_).handler : nullptr;
      const bool hit = handler != nullptr && handler->hitCount() > hitsBefore_;
      if (hit) rammed.push_back({target_, launchedAt_});
      nextRamAt_ = hit ? interval : kRetry;
      phase_ = Phase::Waiting;
      target_ = -1;
      return;
    }
  }
}

}  // namespace fw
