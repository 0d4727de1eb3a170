// AICarHandler: set-up, wheel colliders, hazard lights, damage effects and the manager's entry points.
#include "traffic/ai_car_handler.hpp"

#include "platform/audio_source.hpp"
#include "platform/game_object.hpp"
#include "platform/particle_system.hpp"
#include "platform/physics.hpp"
#include "platform/renderer.hpp"
#include "platform/time.hpp"
#include "platform/world.hpp"
#include "traffic/traffic_lane_manager.hpp"

namespace fw {

namespace {
// A copy of an effect template under the vehicle, posed in the vehicle's own frame.
GameObject* AttachEffect(World& world, const Ref<GameObject>& effectTemplate, Transform& parent,
                         const Vector3& localPosition, const Vector3& localEuler) {
  // Returns null when the template is absent or the copy fails, and callers then carry on without
  // the effect. The pose is written after parenting and as local values, so the effect rides with
  // the vehicle, and the scale is forced to one whatever the template had.
  const GameObject* source = effectTemplate.Get();
  if (source == nullptr) return nullptr;
  GameObject* effect = world.Instantiate(*source, &parent);
  if (effect == nullptr) return nullptr;
  Transform& t = effect->transform();
  t.SetLocalPosition(localPosition);
  t.SetLocalEulerAngles(localEuler);
  t.SetLocalScale(kOne);
  return effect;
}

void DestroyIfAlive(World& world, GameObject* go) {
  if (go != nullptr) world.Destroy(*go);
}
}  // namespace

// Leaves record_ null, which is what makes Get look the record up through the manager each time.
VehicleRecordRef::VehicleRecordRef(TrafficLaneManager& manager, int VehicleID)
    : manager_(manager), index_(VehicleID) {}

// An owner's record wins over any lookup. Otherwise the index is checked against the list's
// current size, so index 5 reads as null once only five records remain. A default-built handle has
// no manager and reads as null too.
VehicleTrafficData* VehicleRecordRef::Get() const {
  if (record_ != nullptr) return record_;
  TrafficLaneManager* manager = manager_.Get();
  if (manager == nullptr || index_ < 0 || static_cast<std::size_t>(index_) >= manager->CarObjects.size())
    return nullptr;
  return &manager->CarObjects[static_cast<std::size_t>(index_)];
}

void VehicleRecordRef::SetIsOnRoad(bool OnRoad) const {
  VehicleTrafficData* record = Get();
  if (record == nullptr) return;
  record->IsOnRoad = OnRoad;
  // With record_ null, a record can only have come from a live manager, so manager_ needs no check
  // of its own here.
  if (record_ == nullptr) manager_->RefreshVehicleStepState(index_);
}

float AICarHandler::StepTime() const { return Time().deltaTime; }

void AICarHandler::Setup(Ref<Rigidbody> NewRigidbody, VehicleRecordRef NewVehicleData,
                         Ref<Transform> NewHazardsOffTransform, Ref<Transform> NewHazardsOnTransform) {
  SelfRigidbody = NewRigidbody;
  SelfVehicleData = NewVehicleData;
  HazardsActiveTransform = NewHazardsOnTransform;
  HazardsDisabledTrasform = NewHazardsOffTransform;

  // Both lamps share this position when shown, so Setup has to run while the unlit lamp still
  // stands in its authored place, before ShowLit moves it away. Without that lamp the position
  // stays at zero.
  if (const Transform* off = NewHazardsOffTransform.Get()) HazardsActivePos = off->localPosition();
  TimeSinceLastImpact = 0.0f;

  // Cleared first so that a repeated Setup doesn't pile up entries. A missing collider adds none,
  // so indices match FrontWheels only while every wheel resolves.
  Config.FrontWheelsInitalRotations.clear();
  for (const Ref<WheelCollider>& w : Config.FrontWheels) {
    if (const WheelCollider* wc = w.Get())
      Config.FrontWheelsInitalRotations.push_back(wc->transform().localEulerAngles());
  }
  Config.RearWheelsInitialRotations.clear();
  for (const Ref<WheelCollider>& w : Config.RearWheels) {
    if (const WheelCollider* wc = w.Get())
      Config.RearWheelsInitialRotations.push_back(wc->transform().localEulerAngles());
  }

  // The offset is added to the body's current centre, so running Setup twice on one body would
  // shift it twice.
  if (Rigidbody* rb = SelfRigidbody.Get()) rb->SetCenterOfMass(rb->centerOfMass() + Config.CenterOfMass);
  // Must be saved before UpdateVehicleStatus, which can already destroy a vehicle with very low
  // health and overwrite these materials with the burnt one.
  if (const Renderer* body = VehicleBodyRenderer.Get()) VehicleBodyMaterials = body->materials;
  UpdateVehicleStatus();
}

void AICarHandler::TrafficAIUpdate() {
  // A wreck gets fixed inputs, full brake and handbrake, and skips everything below: its impact
  // timer, hazard blinking and health loss all stand still.
  if (IsDestroyed) {
    Inputs.InputAcceleration = 0.0f;
    Inputs.InputBrake = 1.0f;
    Inputs.InputHorizontal = 0.0f;
    Inputs.InputVertical = 0.0f;
    Inputs.InputNitro = 0.0f;
    Inputs.IsHandbrakeActive = true;
    Inputs.WantedRPM = 0.0f;
    Inputs.Speed = 0.0f;
    Inputs.SpeedPercent = 0.0f;
    return;
  }
  const float dt = StepTime();
  TimeSinceLastImpact += dt;
  UpdateHazards();
  // At zero health the vehicle burns down by itself, losing 0.05 per second. From exactly 0 it
  // takes 10 s to reach the explosion threshold of -0.5; from -0.2 it takes 6 s.
  if (VehicleHealth <= 0.0f) {
    VehicleHealth -= dt / 20.0f;
    UpdateVehicleStatus();
  }
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  if (manager != nullptr && SelfVehicleData != nullptr && !SelfVehicleData->IsOnRoad &&
      manager->TrafficActionWhenHit == TrafficLaneManager::ActionWhenHit::SmartAIDynamicallyRejoin) {
    UpdateAIInputs();
    UpdateVehicle();
    // Cast after the inputs are computed, so a new hit distance can affect steering on the next
    // update at the earliest.
    UpdateRaycasts();
  }
}

void AICarHandler::TrafficAIFixedUpdate() {
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  if (manager == nullptr ||
      manager->TrafficActionWhenHit != TrafficLaneManager::ActionWhenHit::SmartAIDynamicallyRejoin) {
    return;
  }
  // Recorded before the wheel updates; RestoreAIVelocity goes back to these values.
  if (const Rigidbody* rb = SelfRigidbody.Get()) {
    LastVelocity = rb->velocity();
    LastAngularVelocity = rb->angularVelocity();
  }
  UpdateFrontWheels();
  UpdateRearWheels();
}

void AICarHandler::ResetVehicle() {
  Renderer* body = VehicleBodyRenderer.Get();
  // Has to come before IsDestroyed is cleared, since the burnt material is applied only on
  // destruction and the flag is what tells that the paint needs restoring.
  if (IsDestroyed && body != nullptr && !VehicleBodyMaterials.empty()) body->materials = VehicleBodyMaterials;
  VehicleHealth = 1.0f;
  IsDestroyed = false;
  SetHazardsActive(false);

  World& w = world();
  if (ParticleSystem* smoke = SmokeParticles.Get()) DestroyIfAlive(w, &smoke->gameObject());
  // An empty reference is what makes ApplySmoke attach a new effect the next time health drops.
  SmokeParticles.Reset();
  if (ParticleSystem* fire = FireParticles.Get()) DestroyIfAlive(w, &fire->gameObject());
  FireParticles.Reset();
  DestroyIfAlive(w, Explosion.Get());
  Explosion.Reset();
  // A repaired car no longer crackles; a wreck keeps burning, and sounding, until then.
  if (AudioSource* burning = BurningAudioSource.Get()) burning->Stop();
}

void AICarHandler::SetWheelCollidersActive(bool WantActive) {
  // The cached state starts as true, so a first call with true changes nothing and relies on the
  // colliders starting enabled.
  if (WantActive == CacheIsWheelColliderActive) return;
  CacheIsWheelColliderActive = WantActive;
  for (const Ref<WheelCollider>& w : Config.FrontWheels) {
    if (WheelCollider* wc = w.Get()) wc->SetEnabled(WantActive);
  }
  for (const Ref<WheelCollider>& w : Config.RearWheels) {
    if (WheelCollider* wc = w.Get()) wc->SetEnabled(WantActive);
  }
}

// The lamps are swapped by position, not switched on and off: the one not wanted is parked 10,000
// m below the vehicle, and the other takes the shared visible spot.
void AICarHandler::ShowLit(bool lit) {
  if (Transform* on = HazardsActiveTransform.Get())
    on->SetLocalPosition(lit ? HazardsActivePos : HazardsDisabledPos);
  if (Transform* off = HazardsDisabledTrasform.Get()) {
    off->SetLocalPosition(lit ? HazardsDisabledPos : HazardsActivePos);
  }
}

void AICarHandler::SetHazardsActive(bool WantActive) {
  IsHazardsActive = WantActive;
  ShowLit(WantActive);
}

void AICarHandler::UpdateHazards() {
  if (IsHazardsActive) {
    // The step that flips the lamps adds no time, so a phase lasts slightly over a second. With
    // steps of 0.25 s, four calls bring the timer to 1.0 and the fifth flips, giving 1.25 s.
    if (TimeSinceHazardsChanged >= 1.0f) {
      TimeSinceHazardsChanged = 0.0f;
      HazardsCurrentlyActive = !HazardsCurrentlyActive;
      ShowLit(HazardsCurrentlyActive);
    } else {
      TimeSinceHazardsChanged += StepTime();
    }
    return;
  }
  // Runs once after hazards are switched off during a lit phase, so the next blinking starts from
  // the unlit state.
  if (HazardsCurrentlyActive) {
    HazardsCurrentlyActive = false;
    ShowLit(false);
  }
}

void AICarHandler::ApplySmoke() {
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  if (VehicleHealth > 0.75f || manager == nullptr || !manager->SmokeParticlesTemplate) return;
  if (!SmokeParticles) {
    GameObject* effect = AttachEffect(world(), manager->SmokeParticlesTemplate, transform(),
                                      {0.0f, 0.0f, 2.75f}, {0.0f, 180.0f, 0.0f});
    if (effect != nullptr) SmokeParticles = effect->GetComponentInChildren<ParticleSystem>(true);
  }
  if (ParticleSystem* smoke = SmokeParticles.Get()) {
    // Smoke thickens and darkens with damage: at health 0.5 the rate is 1 and the colour is
    // halfway from white to grey.
    smoke->emission.rateOverTime = (1.0f - VehicleHealth) * 2.0f;
    smoke->main.startColor = Lerp(kWhite, kGrey, 1.0f - VehicleHealth);
  }
}

void AICarHandler::ApplyFire() {
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  if (VehicleHealth > 0.0f || manager == nullptr || !manager->FireParticlesTemplate) return;
  if (!FireParticles) {
    GameObject* effect = AttachEffect(world(), manager->FireParticlesTemplate, transform(),
                                      {0.0f, 1.5f, 2.75f}, {-90.0f, 180.0f, 0.0f});
    if (effect != nullptr) FireParticles = effect->GetComponentInChildren<ParticleSystem>(true);
  }
  if (AudioSource* burning = BurningAudioSource.Get()) {
    if (!burning->isPlaying()) burning->Play();
    burning->SetVolume(1.0f - VehicleHealth);
  }
  // Emission starts at 5 when health reaches 0 and keeps growing as it falls further, for instance
  // 7 at -0.4.
  if (ParticleSystem* fire = FireParticles.Get()) fire->emission.rateOverTime = (1.0f - VehicleHealth) * 5.0f;
}

void AICarHandler::ApplyExplosion() {
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  if (VehicleHealth > -0.5f || manager == nullptr || !manager->ExplosionParticlesTemplate) return;
  if (!Explosion)
    Explosion = AttachEffect(world(), manager->ExplosionParticlesTemplate, transform(), kZero, kZero);
  // Sets IsDestroyed, which keeps UpdateVehicleStatus from getting here again until ResetVehicle
  // clears it. Without a manager or an explosion template this point isn't reached and the vehicle
  // isn't marked destroyed.
  OnVehicleDestroyed();
}

void AICarHandler::UpdateVehicleStatus() {
  if (IsDestroyed) return;
  // The thresholds are nested (0.75, 0, -0.5), so one hard hit down to -0.6 can start all three
  // effects in a single call. The explosion goes last because it ends further updates, leaving
  // smoke and fire at the values just set.
  ApplySmoke();
  ApplyFire();
  ApplyExplosion();
}

void AICarHandler::OnVehicleDestroyed() {
  IsDestroyed = true;
  Renderer* body = VehicleBodyRenderer.Get();
  // With no materials saved by Setup, ResetVehicle couldn't restore the paint, so the body is left
  // as it is.
  if (body == nullptr || VehicleBodyMaterials.empty()) return;
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  const MaterialPtr burnt = manager != nullptr ? manager->BurntMaterial : nullptr;
  // Every slot gets the burnt material while the slot count stays the same.
  body->materials.assign(body->materials.size(), burnt);
}

}  // namespace fw
