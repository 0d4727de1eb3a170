// UnfreezeOnCollision: freezing at creation and on re-enable, release by the player, and the
// out-of-sight switch that takes untouched props out of the physics.
#include "traffic/unfreeze_on_collision.hpp"

#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/physics.hpp"
#include "platform/renderer.hpp"
#include "platform/transform.hpp"

namespace fw {

void UnfreezeOnCollision::Awake() {
  const GameObject& go = gameObject();
  SelfRigidbody = go.GetComponent<Rigidbody>();
  SelfRenderer = go.GetComponent<Renderer>();
  SelfCollider = go.GetComponent<Collider>();
  if (!SelfRigidbody)
    Log::Error("UnfreezeOnCollision on '{}' has no rigid body; the prop cannot freeze", go.name);
  if (!SelfRenderer) Log::Error("UnfreezeOnCollision on '{}' has no renderer; the prop cannot hide", go.name);
  if (!SelfCollider)
    Log::Error("UnfreezeOnCollision on '{}' has no collider; the prop cannot be touched", go.name);

  SpawnPosition = transform().position();
  SpawnRotation = transform().rotation();
  Hide();
  ResetObj(true);
}

// A released prop that is switched off and on again goes back to its place.
void UnfreezeOnCollision::OnEnable() { ResetObj(false); }

void UnfreezeOnCollision::Hide() {
  if (Renderer* r = SelfRenderer.Get()) r->SetEnabled(false);
}

void UnfreezeOnCollision::Show() {
  if (Renderer* r = SelfRenderer.Get()) r->SetEnabled(true);
}

void UnfreezeOnCollision::ResetObj(bool InitCall) {
  if (!HasTriggered && !InitCall) return;
  HasTriggered = false;
  Rigidbody* rb = SelfRigidbody.Get();
  if (rb == nullptr) return;
  rb->useGravity = false;
  rb->SetConstraints(RigidbodyConstraints::FreezeAll);
  if (InitCall) {
    // A frozen prop needs no accuracy, and the solver runs the largest count among awake bodies.
    rb->solverIterations = 1;
    rb->solverVelocityIterations = 1;
  } else {
    rb->SetPosition(SpawnPosition);
    rb->SetRotation(SpawnRotation);
  }
  rb->Sleep();
}

void UnfreezeOnCollision::OnCollisionEnter(const Collision& collision) {
  if (HasTriggered) return;
  const Collider* other = collision.collider.Get();
  if (other == nullptr || !other->gameObject().CompareTag("Player")) return;
  Release();
}

void UnfreezeOnCollision::Release() {
  Rigidbody* rb = SelfRigidbody.Get();
  if (rb == nullptr) return;
  rb->SetConstraints(RigidbodyConstraints::None);
  rb->interpolation = RigidbodyInterpolation::Interpolate;
  rb->useGravity = true;
  // The touch may have been a graze: the prop should fall even when nothing pushes it on.
  rb->WakeUp();
  HasTriggered = true;
}

void UnfreezeOnCollision::OnBecameVisible() {
  Rigidbody* rb = SelfRigidbody.Get();
  if (rb == nullptr) return;
  if (HasTriggered) {
    rb->interpolation = RigidbodyInterpolation::Interpolate;
    return;
  }
  rb->SetDetectCollisions(true);
  if (Collider* c = SelfCollider.Get()) c->SetEnabled(true);
  rb->SetIsKinematic(false);
  // Back in sight it is a solid obstacle again, and an asleep one costs nothing until touched.
  rb->Sleep();
}

void UnfreezeOnCollision::OnBecameInvisible() {
  Rigidbody* rb = SelfRigidbody.Get();
  if (rb == nullptr) return;
  if (HasTriggered) {
    rb->interpolation = RigidbodyInterpolation::None;
    return;
  }
  rb->SetDetectCollisions(false);
  if (Collider* c = SelfCollider.Get()) c->SetEnabled(false);
  rb->SetIsKinematic(true);
}

}  // namespace fw
