// The world's exact clocks, for the engine's own schedulers (routines, timers, audio starts, the
// store's flushes). Doubles, so that hours of play keep steps a float would round away.
#pragma once

#include "platform/world.hpp"

namespace fw {

struct WorldClocks {
  // [Units: s] Scaled seconds since the world began, at the start of this frame (TimeState::time).
  [[nodiscard]] static double Scaled(const World& world) { return world.exactTime_; }
  // [Units: s] Real seconds since the world began (TimeState::unscaledTime).
  [[nodiscard]] static double Unscaled(const World& world) { return world.exactUnscaledTime_; }
};

}  // namespace fw
