// The windowed frame loop.
#include "app/window_host.hpp"

#include <chrono>

#include "engine/audio/audio_output.hpp"
#include "engine/render/render_system.hpp"
#include "platform/log.hpp"
#include "platform/world.hpp"

namespace fw {

// Runs frames until the application quits, the play time is up or the screenshot ends the run, and
// gathers frame counts and mean times on the way. Each frame advances the caller's step or the
// world itself, never both. Paused stretches add neither frames nor seconds. If no window is open
// and none can be opened, the result returns with opened still false.
WindowRunResult RunWindowed(World& world, const WindowRunOptions& options,
                            const std::function<void(float seconds)>& step) {
  using Clock = std::chrono::steady_clock;
  WindowRunResult result;
  RenderSystem& render = world.GetSystem<RenderSystem>();
  if (!render.hasWindow() && !render.OpenWindow(options.window)) return result;
  result.opened = true;
  world.GetSystem<AudioOutput>().Open();
  render.measureGpu = options.measureGpu;
  double renderSum = 0.0;
  double gameSum = 0.0;
  // An empty path counts as already taken, so no shot is requested and quitAfterScreenshot has no
  // effect.
  bool shotTaken = options.screenshot.empty();
  bool pauseSeen = false;
  Clock::time_point last = Clock::now();
  while (!world.application.quitRequested) {
    render.PollEvents();
    if (world.application.paused) {
      // One still frame lets the game and the store notice the pause; then nothing runs until
      // the window comes back.
      if (!pauseSeen) {
        pauseSeen = true;
        world.Step(0.0f);
      }
      render.window()->WaitForEvents(100);
      // Without this reset, ten seconds of pause would reach the game as one ten-second frame.
      last = Clock::now();
      continue;
    }
    pauseSeen = false;
    const Clock::time_point now = Clock::now();
    const float real = std::chrono::duration<float>(now - last).count();
    last = now;
    const float dt = options.fixedFrameTime > 0.0f ? options.fixedFrameTime : real;
    // Looks one frame ahead: with 0.5 s frames and a shot due at 3 s, the request goes in before
    // the sixth frame.
    const bool shootNow = !shotTaken && result.seconds + dt >= options.screenshotAt;
    if (shootNow) {
      render.RequestScreenshot(options.screenshot);
      shotTaken = true;
    }
    if (step) {
      step(dt);
    } else {
      world.Step(dt);
    }
    ++result.frames;
    result.seconds += dt;
    renderSum += render.lastFrame().renderMs;
    gameSum += render.lastFrame().gameMs;
    if (shootNow && options.quitAfterScreenshot) break;
    if (options.seconds > 0.0f && result.seconds >= options.seconds) break;
  }
  result.glErrors = render.glErrors();
  if (result.frames > 0) {
    result.meanRenderMs = renderSum / static_cast<double>(result.frames);
    result.meanGameMs = gameSum / static_cast<double>(result.frames);
  }
  return result;
}

}  // namespace fw
