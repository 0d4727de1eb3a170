// The world's clocks. Scaled values stop while timeScale is 0; unscaled ones keep running.
#pragma once

#include <cstdint>

namespace fw {

struct TimeState {
  // [Units: s] Scaled time of the current step: the frame's, or fixedDeltaTime inside a fixed step.
  float deltaTime = 0.0f;
  // [Units: s] Real frame time.
  float unscaledDeltaTime = 0.0f;
  // [Units: s] [Limit: > 0] Length of one physics step.
  float fixedDeltaTime = 0.02f;
  // [Limit: >= 0] 0 stops scaled time, waits, timers and fixed steps.
  float timeScale = 1.0f;
  // [Units: s] Frame times above this are clamped before scaling, so a stall cannot explode physics.
  float maximumDeltaTime = 1.0f / 3.0f;
  // [Limit: >= 1] Fixed steps at most per frame; leftover accumulated time is dropped.
  int maxFixedStepsPerFrame = 8;

  // [Units: s] Scaled seconds since the world began, at the start of this frame.
  float time = 0.0f;
  // [Units: s] Scaled seconds of completed fixed steps.
  float fixedTime = 0.0f;
  // [Units: s] Real seconds since the world began.
  float unscaledTime = 0.0f;
  // Frames begun so far (1 during the first Step).
  std::int64_t frameCount = 0;
  // True while FixedUpdate hooks and the physics step run.
  bool inFixedStep = false;
  // Fraction 0..1 of a fixed step accumulated but not yet simulated (for pose interpolation).
  float fixedInterpolation = 0.0f;
};

}  // namespace fw
