// UnfreezeOnCollision: a loose physical prop that stays frozen (and out of the physics while out of
// sight) until the player's vehicle touches it; from then on it is a free rigid body.
#pragma once

#include "platform/component.hpp"
#include "platform/math.hpp"
#include "platform/ref.hpp"

namespace fw {

class Collider;
class Renderer;
class Rigidbody;

// Sits beside the prop's Rigidbody, Renderer and Collider, which must be on the same object and
// added before this component (they are looked up once, when it is created).
class UnfreezeOnCollision : public Behaviour {
 public:
  // Switches the prop's renderer off / on.
  void Hide();
  void Show();
  // Freezes the prop again. With InitCall (creation) the body also gets one solver iteration; without
  // it a released prop goes back to its spawn pose, and an untouched one is left as it is.
  void ResetObj(bool InitCall);

  // Read-outs for the game and its tests.
  [[nodiscard]] bool hasTriggered() const { return HasTriggered; }
  [[nodiscard]] const Vector3& spawnPosition() const { return SpawnPosition; }
  [[nodiscard]] const Quaternion& spawnRotation() const { return SpawnRotation; }

  void Awake() override;
  void OnEnable() override;
  void OnCollisionEnter(const Collision& collision) override;
  void OnBecameVisible() override;
  void OnBecameInvisible() override;

 private:
  void Release();

  Ref<Rigidbody> SelfRigidbody;
  Ref<Renderer> SelfRenderer;
  Ref<Collider> SelfCollider;
  Vector3 SpawnPosition{0.0f};
  Quaternion SpawnRotation{0.0f, 0.0f, 0.0f, 0.0f};
  bool HasTriggered = false;
};

}  // namespace fw
