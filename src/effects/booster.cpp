// Booster: what each tagged and named trigger volume does to the car.
#include "effects/booster.hpp"

#include "effects/self_destroy.hpp"
#include "game/canvas_handler.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/mesh_renderer.hpp"
#include "platform/physics.hpp"
#include "platform/world.hpp"

namespace fw {

namespace {

// An instant change of velocity along the car's present direction of travel (none while it stands).
void Push(Rigidbody* body, float metresPerSecond, const std::string& pad) {
  if (body == nullptr) return;
  const Vector3 before = body->velocity();
  // At 10 m/s a push of 20 gives 30 m/s, logged as 36 to 108 km/h. A negative push larger than the
  // speed turns the car round: -15 at 10 m/s leaves 5 m/s backwards, logged as 36 to 18 km/h.
  const Vector3 after = before + Normalized(before) * metresPerSecond;
  body->AddForce(after - before, ForceMode::VelocityChange);
  Log::Info("{}: {:.0f} km/h to {:.0f} km/h", pad, Magnitude(before) * 3.6f, Magnitude(after) * 3.6f);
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
    // During the cool-down a strong pad matches none of the name tests, so it gives no push but
    // still leaves a burst.
    if (volume.name == "Booster1" && NextboostAllow) {
      Push(body, 20.0f, volume.name);
      NextboostAllow = false;
      Invoke("Allow", kCoolDown, [this] { Allow(); });
    } else if (volume.name == "Booster2" && NextboostAllow) {
      Push(body, 30.0f, volume.name);
      NextboostAllow = false;
      Invoke("Allow", kCoolDown, [this] { Allow(); });
    } else if (volume.name == "Booster3") {
      Push(body, -15.0f, volume.name);
      // Makes the mesh of the pad's parent visible. A pad with no parent, or a parent without a
      // renderer, is simply skipped.
      const Transform* parent = volume.transform().parent();
      MeshRenderer* r = parent != nullptr ? parent->gameObject().GetComponent<MeshRenderer>() : nullptr;
      if (r != nullptr && !r->enabled()) r->SetEnabled(true);
    } else if (volume.name == "Booster4") {
      Push(body, 8.0f, volume.name);
    }
    // Reached for each volume tagged Finish, whatever its name and whether or not a push happened.
    // Without a HUD instance or its particle object there is no burst.
    const GameObject* burst = screen != nullptr ? screen->ContactPaticles.Get() : nullptr;
    if (burst != nullptr) {
      if (GameObject* ps = world().Instantiate(*burst, volume.transform().position(), kIdentity)) {
        PS = ps;
        // The copy removes itself two seconds after its first frame, so bursts do not pile up.
        ps->AddComponent<SelfDestroy>();
      }
    }
  }
  if (volume.CompareTag("Respawn")) {
    // The car is braked from here on; this class does not restore the earlier drag.
    if (body != nullptr) body->drag = 10.0f;
    if (screen != nullptr) screen->DroppedIntoWater();
  }
}

}  // namespace fw
