// Booster: what each tagged and named trigger volume does to the car.
#include "effects/booster.hpp"

#include "effects/self_destroy.hpp"
#include "game/canvas_handler.hpp"
#include "platform/game_object.hpp"
#include "platform/mesh_renderer.hpp"
#include "platform/physics.hpp"
#include "platform/world.hpp"

namespace fw {

namespace {

// An instant change of velocity along the car's present direction of travel (none while it stands).
void Push(Rigidbody* body, float metresPerSecond) {
  if (body == nullptr) return;
  body->AddForce(Normalized(body->velocity()) * metresPerSecond, ForceMode::VelocityChange);
}

}  // namespace

void Booster::Start() {
  controller = gameObject().GetComponent<Rigidbody>();
  NextboostAllow = true;
}

void Booster::Allow() { NextboostAllow = true; }

void Booster::OnTriggerEnter(Collider& other) {
  Rigidbody* body = controller.Get();
  GameObject& volume = other.gameObject();
  canvas_handler* screen = canvas_handler::instance;
  if (volume.CompareTag("Finish")) {
    if (volume.name == "Booster1" && NextboostAllow) {
      Push(body, 20.0f);
      NextboostAllow = false;
      Invoke("Allow", kCoolDown, [this] { Allow(); });
    } else if (volume.name == "Booster2" && NextboostAllow) {
      Push(body, 30.0f);
      NextboostAllow = false;
      Invoke("Allow", kCoolDown, [this] { Allow(); });
    } else if (volume.name == "Booster3") {
      Push(body, -15.0f);
      const Transform* parent = volume.transform().parent();
      MeshRenderer* r = parent != nullptr ? parent->gameObject().GetComponent<MeshRenderer>() : nullptr;
      if (r != nullptr && !r->enabled()) r->SetEnabled(true);
    } else if (volume.name == "Booster4") {
      Push(body, 8.0f);
    }
    const GameObject* burst = screen != nullptr ? screen->ContactPaticles.Get() : nullptr;
    if (burst != nullptr) {
      if (GameObject* ps = world().Instantiate(*burst, volume.transform().position(), kIdentity)) {
        PS = ps;
        ps->AddComponent<SelfDestroy>();
      }
    }
  }
  if (volume.CompareTag("Respawn")) {
    if (body != nullptr) body->drag = 10.0f;
    if (screen != nullptr) screen->DroppedIntoWater();
  }
}

}  // namespace fw
