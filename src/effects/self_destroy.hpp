// SelfDestroy: removes its object two seconds after its first frame (pad contact bursts).
#pragma once

#include "platform/component.hpp"

namespace fw {

class SelfDestroy : public Behaviour {
 public:
  static constexpr float kLifetime = 2.0f;  // [Units: s] of game time

  // Destroys its own object, then says so in the log.
  void DestroyItSelf();  // NOLINT(readability-identifier-naming)

  void Start() override;
};

}  // namespace fw
