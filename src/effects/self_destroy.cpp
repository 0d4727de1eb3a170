// SelfDestroy: a named one-shot timer, then the object goes.
#include "effects/self_destroy.hpp"

#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/world.hpp"

namespace fw {

void SelfDestroy::Start() {
  Invoke("DestroyItSelf", kLifetime, [this] { DestroyItSelf(); });
}

void SelfDestroy::DestroyItSelf() {
  world().Destroy(gameObject());
  Log::Info("Destroyed");
}

}  // namespace fw
