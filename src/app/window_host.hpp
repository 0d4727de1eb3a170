// The windowed frame loop: device events, one world frame on the real clock (or a fixed frame time
// for reproducible pictures), drawing and presenting, timed screenshots, until the game quits.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/render/window.hpp"

namespace fw {

class World;

struct WindowRunOptions {
  WindowOptions window;
  std::filesystem::path screenshot;  // empty: none
  float screenshotAt = 3.0f;         // [Units: s] of play (real time, or frames x fixed frame time)
  bool quitAfterScreenshot = false;
  float seconds = 0.0f;         // [Units: s] stop after this much play; 0 runs until the game quits
  float fixedFrameTime = 0.0f;  // [Units: s] > 0 steps every frame by this instead of the clock
  bool measureGpu = false;      // wait for the GL every frame so that render times are true
};

struct WindowRunResult {
  bool opened = false;  // false: no window could be opened (the reason is logged)
  long frames = 0;
  double seconds = 0.0;  // [Units: s] of play
  std::int64_t glErrors = 0;
  double meanRenderMs = 0.0;  // drawing, GL finished included when measured
  double meanGameMs = 0.0;    // everything else of a frame
};

// Opens the world's window and sound and runs frames until the application quits or the time is
// up. `step` runs one frame of the given seconds (a game session's own frame); unset, the world
// steps by itself.
WindowRunResult RunWindowed(World& world, const WindowRunOptions& options,
                            const std::function<void(float seconds)>& step = {});

}  // namespace fw
