// AICarHandler: damage sources, the collision hook (sparks, hit sounds, player damage) and leaving
// the rails as the traffic manager's action when hit says.
#include <cstdint>

#include "platform/audio_source.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/particle_system.hpp"
#include "platform/physics.hpp"
#include "platform/random.hpp"
#include "traffic/ai_car_handler.hpp"
#include "traffic/traffic_lane_manager.hpp"

namespace fw {

namespace {
constexpr float kImpactGate = 0.1f;    // [Units: s] collisions closer together than this are one hit
constexpr float kSparkSpeed = 10.0f;   // [Units: m/s]
constexpr float kBigHitSpeed = 30.0f;  // [Units: m/s]
// An impact divided by this gives the volume scale, so a 36 m/s hit plays at 36 / 40 = 0.9.
constexpr float kBigHitVolumeDiv = 40.0f;
constexpr float kSmallHitVolumeDiv = 15.0f;
constexpr float kMinHitVolume = 0.3f;

// A null object is on no layer. The range test comes before the shift because shifting a 32-bit
// value by 32 or more is undefined.
bool IsOnLayers(const GameObject* go, std::uint32_t mask) {
  if (go == nullptr) return false;
  const int layer = go->layer();
  return layer >= 0 && layer < 32 && (mask & (1U << static_cast<unsigned>(layer))) != 0;
}

// Moves the manager's one hit source to the contact point, so successive hits share its pitch and
// position.
void PlayHitSound(const TrafficLaneManager& manager, RandomSource& random, float impact, const Vector3& at) {
  AudioSource* source = manager.HitSource.Get();
  if (source == nullptr) return;
  const bool big = impact >= kBigHitSpeed;
  const AudioClipPtr& clip = big ? manager.BigHitSound : manager.SmallHitSound;
  // A big hit starts at 30 / 40 = 0.75 and is capped at 2 from 80 m/s. A small one holds the 0.3
  // floor up to 4.5 m/s and reaches its cap of 1 at 15 m/s.
  const float scale = big ? Clamp(impact / kBigHitVolumeDiv, kMinHitVolume, 2.0f)
                          : Clamp(impact / kSmallHitVolumeDiv, kMinHitVolume, 1.0f);
  if (clip) source->PlayOneShot(clip, scale);
  source->pitch = random.Range(0.9f, 1.1f);
  source->transform().SetPosition(at);
}

// Tells observers that some vehicle may have been hit, damaged or knocked off its lane.
void NoteDamageCall() {
  // This signals a change and does not count hits: one collision that also detaches the vehicle
  // adds two, here and again in DetachVehicleFromRails.
  if (TrafficLaneManager* manager = TrafficLaneManager::Instance) ++manager->VehicleDamageCalls;
}
}  // namespace

ParticleSystem* AICarHandler::smokeParticles() const { return SmokeParticles.Get(); }
ParticleSystem* AICarHandler::fireParticles() const { return FireParticles.Get(); }
GameObject* AICarHandler::explosion() const { return Explosion.Get(); }

// Damage is in points of which 100 equal 1.0 of health, so 25 takes 0.25. The vehicle is not
// detached from its rails here.
void AICarHandler::DamageVehicle(float DamageAmount) {
  NoteDamageCall();
  VehicleHealth -= DamageAmount / 100.0f;
  UpdateVehicleStatus();
}

// Weapon damage weighs five times as much as in DamageVehicle: 10 points take 0.5.
// DetachVehicleFromRails tests IsDestroyed again, so a vehicle that the status update marks
// destroyed is not set driving.
void AICarHandler::OnWeaponAttack(float Damage) {
  NoteDamageCall();
  if (IsDestroyed) return;
  VehicleHealth -= Damage * 5.0f / 100.0f;
  UpdateVehicleStatus();
  DetachVehicleFromRails();
}

void AICarHandler::OnCollisionEnter(const Collision& collision) { HandleCollision(&collision); }

// A null collision skips sparks, sound and damage but still passes the impact gate and detaches
// the vehicle.
void AICarHandler::DebugBringOffRoad() { HandleCollision(nullptr); }

void AICarHandler::HandleCollision(const Collision* collision) {
  // The timer restarts only for an accepted hit. Contacts rejected by the gate do not extend it,
  // so a lasting scrape can register again.
  if (IsDestroyed || TimeSinceLastImpact < kImpactGate) return;
  TimeSinceLastImpact = 0.0f;
  NoteDamageCall();
  TrafficLaneManager* manager = TrafficLaneManager::Instance;

  bool byPlayer = false;
  if (collision != nullptr && manager != nullptr) {
    ++hits_;
    byPlayer = IsOnLayers(collision->gameObject.Get(), manager->PlayerLayer);
    const float impact = Magnitude(collision->relativeVelocity);
    // A collision may carry no contact points; the vehicle's own position then stands in for the
    // sound and sparks.
    const Vector3 at =
        collision->contacts.empty() ? transform().position() : collision->contacts.front().point;
    if (impact >= kSparkSpeed) {
      manager->ActivateSparkAt(at);
      ++sparks_;
    }
    PlayHitSound(*manager, Random(), impact, at);
    // Only hits by an object on the player layers cost health: 20 m/s takes 0.2. Other collisions
    // still spark, sound and detach.
    if (byPlayer) {
      VehicleHealth -= impact / 100.0f;
      UpdateVehicleStatus();
    }
  }
  // A vehicle already off its lane is not detached again by a collision, so bumps on the way back
  // do not restart the rejoin. OnWeaponAttack has no such test.
  if (SelfVehicleData != nullptr && SelfVehicleData->IsOnRoad) DetachVehicleFromRails();
  if (byPlayer) RestorePlayerVelocity();
}

void AICarHandler::DetachVehicleFromRails() {
  NoteDamageCall();
  if (IsDestroyed) return;
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  if (manager == nullptr) return;
  Rigidbody* body = SelfRigidbody.Get();
  // Must be read before the cases below clear the flag, since the rejoin case uses it to decide
  // whether the old path goes.
  const bool wasOnRoad = SelfVehicleData == nullptr || SelfVehicleData->IsOnRoad;
  switch (manager->TrafficActionWhenHit) {
    case TrafficLaneManager::ActionWhenHit::NothingIgnoreCollisions:
      return;
    case TrafficLaneManager::ActionWhenHit::StopBecomePhysical:
      // The vehicle becomes an ordinary dynamic body with its hazards on; no rejoin routine is
      // started.
      SetWheelCollidersActive(true);
      SelfVehicleData.SetIsOnRoad(false);
      SetHazardsActive(true);
      if (body != nullptr) {
        body->SetIsKinematic(false);
        body->useGravity = true;
        body->interpolation = RigidbodyInterpolation::None;
      }
      return;
    case TrafficLaneManager::ActionWhenHit::SmartAIDynamicallyRejoin:
      SetWheelCollidersActive(true);
      SelfVehicleData.SetIsOnRoad(false);
      if (body != nullptr) {
        // A kinematic body ignores forces and gravity, so this must be off before the wheel
        // colliders can drive it.
        body->SetIsKinematic(false);
        body->useGravity = true;
      }
      // A new chain of planning: an earlier rejoin must not end this drive at once, and a path
      // left over from before the vehicle was back on its lane is not followed.
      PathData.HasReachedDestination = false;
      gaveUp_ = false;
      overturnedFor_ = 0.0f;
      // A vehicle hit while already off its lane keeps the path it has; only the end-of-drive
      // state above is reset.
      if (wasOnRoad) {
        PathData.HasPathGenerated = false;
        PathData.Path.reset();
      }
      StartRoutine(InitialRejoinPathDelay());
      return;
  }
  // Each case returns, so this is reached only when the setting holds a value outside the three
  // handled ones.
  Log::Error("This TrafficLaneManager action when hit does is not setup on how to handle a collision!");
}

void AICarHandler::RestorePlayerVelocity() {
  Log::Info("Developer notice! Call RestorePlayerVelocity in your vehicle script here!");
}

// Overwrites both velocities with the last stored ones, undoing what a collision did to them.
void AICarHandler::RestoreAIVelocity() {
  Rigidbody* body = SelfRigidbody.Get();
  if (body == nullptr) return;
  body->SetVelocity(LastVelocity);
  body->SetAngularVelocity(LastAngularVelocity);
}

}  // namespace fw
