// `ferrowyn run`: the traffic of the default city, seen from a camera that drives a loop of it, in
// a window when there is a display (headless otherwise, or with --headless).
#include <fmt/format.h>

#include <memory>

#include "app/cli_support.hpp"
#include "app/commands.hpp"
#include "app/street_scene.hpp"
#include "app/window_host.hpp"
#include "engine/render/render_system.hpp"
#include "engine/render/scene_renderer.hpp"
#include "platform/log.hpp"
#include "platform/time.hpp"
#include "platform/world.hpp"

namespace fw::app {

namespace {
// frames and dt steer a headless run; the defaults give 600 / 60 = 10 simulated seconds. The
// window options serve the windowed run, except that window.seconds also reaches the scene in both
// modes.
struct RunOptions {
  bool headless = false;
  int frames = 600;
  float dt = 1.0f / 60.0f;
  std::uint64_t seed = 1;
  int vehicles = 50;
  int rams = 0;
  WindowRunOptions window;
};

// Returns false when the scene could not be built. A window time of 0 means "until closed", which
// gives the scene no length to work with, so it gets 120 seconds; "--seconds 30" passes 30.
bool BuildDemo(World& world, const RunOptions& o, bool dressed) {
  StreetSceneOptions scene;
  scene.vehicles = o.vehicles;
  scene.dressed = dressed;
  scene.rams = o.rams;
  scene.seconds = o.window.seconds > 0.0f ? o.window.seconds : 120.0f;
  return BuildStreetScene(world, scene) != nullptr;
}

// Seeding comes before building, so that whatever the scene draws from world.random follows the
// seed. The result is an exit code: 1 when the scene fails, otherwise 0.
int RunHeadless(const RunOptions& o) {
  World world;
  world.random.Seed(o.seed);
  if (!BuildDemo(world, o, false)) return 1;
  world.StepFrames(o.frames, o.dt);
  fmt::print("frames: {}\nsimulated seconds: {:.3f}\n", world.time.frameCount, world.time.time);
  return 0;
}

// Returns -1 when no window opened, which the caller answers with a headless run, and 1 when the
// scene failed, which ends the command. The world is local, so the headless run starts from a
// fresh one.
int RunInWindow(const RunOptions& o) {
  World world;
  world.random.Seed(o.seed);
  if (!BuildDemo(world, o, true)) return 1;
  const WindowRunResult r = RunWindowed(world, o.window);
  if (!r.opened) return -1;
  // The scene renderer may be absent, in which case its statistics are skipped.
  if (const SceneRenderer* scene = world.GetSystem<RenderSystem>().scene()) {
    const RenderStats& s = scene->stats();
    fmt::print("last frame: {} draw calls, {} batches, {} instances, {} triangles, cpu {:.2f} + {:.2f} ms\n",
               s.drawCalls, s.batches, s.instances, s.triangles, s.collectMs, s.submitMs);
  }
  fmt::print("frames: {}\nseconds: {:.1f}\nGL errors: {}\nmean render {:.2f} ms, game {:.2f} ms\n", r.frames,
             r.seconds, r.glErrors, r.meanRenderMs, r.meanGameMs);
  return 0;
}
}  // namespace

void AddRunCommand(CLI::App& app) {
  auto o = std::make_shared<RunOptions>();
  CLI::App* run =
      app.add_subcommand("run", "Watch the traffic of the default city from a car's point of view");
  run->add_flag("--headless", o->headless, "Run without a window, stepping a fixed number of frames");
  run->add_option("--frames", o->frames, "Frames to step in a headless run")->check(Within(0, 10'000'000));
  // Longer frames would be cut to the world's longest step without a word.
  run->add_option("--dt", o->dt, "Seconds per frame in a headless run")
      ->check(Within(0.0001, static_cast<double>(TimeState{}.maximumDeltaTime)));
  run->add_option("--seed", o->seed, "Seed of the random source");
  run->add_option("--vehicles", o->vehicles, "Traffic vehicles")->check(Within(0, 2000));
  run->add_option("--ram", o->rams, "A heavy body rams this many cars near the camera")
      ->check(Within(0, 1000));
  run->add_option("--width", o->window.window.width, "Window width in pixels")->check(Within(1, 16384));
  run->add_option("--height", o->window.window.height, "Window height in pixels")->check(Within(1, 16384));
  run->add_flag("--fullscreen", o->window.window.fullscreen, "Start in fullscreen (F11 toggles)");
  // The leading "!" makes the flag store false, so giving --no-vsync clears vsync.
  run->add_flag("!--no-vsync", o->window.window.vsync, "Do not wait for the display's refresh");
  run->add_option("--screenshot", o->window.screenshot,
                  "Save a PNG of the window after --screenshot-at seconds");
  run->add_option("--screenshot-at", o->window.screenshotAt, "Seconds of play before the screenshot")
      ->check(Within(0, 86400));
  run->add_flag("--measure-gpu", o->window.measureGpu, "Wait for the GL each frame to time the drawing");
  run->add_option("--seconds", o->window.seconds, "Stop after this many seconds (0: run until closed)")
      ->check(Within(0, 86400));
  run->callback([o] {
    // With a positive --seconds the run lasts its full time and the screenshot is taken along the
    // way; with 0 the picture ends it.
    if (!o->window.screenshot.empty()) o->window.quitAfterScreenshot = o->window.seconds <= 0.0f;
    // Starting at -1 lets --headless, a missing display and a window that failed to open share the
    // one fallback below.
    int rc = -1;
    if (!o->headless && Window::DisplayAvailable()) rc = RunInWindow(*o);
    if (rc < 0) {
      if (!o->headless) Log::Info("Running headless");
      rc = RunHeadless(*o);
    }
    // Throwing is how a callback hands CLI11 an exit code; returning normally would count as
    // success.
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}

}  // namespace fw::app
