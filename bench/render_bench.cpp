// A drawn frame of the street scene (the dressed default city, fifty traffic cars) at 1280 x 720 on
// this machine's GL (Mesa's llvmpipe without a GPU), with the time of each pass; and the game's own
// share of a frame without the GL.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/street_scene.hpp"
#include "engine/render/render_system.hpp"
#include "engine/render/scene_renderer.hpp"
#include "platform/log.hpp"
#include "platform/world.hpp"

namespace fw {
namespace {

constexpr float kFrame = 1.0f / 60.0f;

struct Scene {
  std::unique_ptr<World> world = std::make_unique<World>();
  RenderSystem* render = nullptr;
  bool ok = false;

  explicit Scene(bool window) {
    Log::SetConsoleEnabled(false);
    world->random.Seed(1);
    if (BuildStreetScene(*world, {}) == nullptr) return;
    if (window) {
      setenv("SDL_VIDEODRIVER", "offscreen", 0);
      render = &world->GetSystem<RenderSystem>();
      WindowOptions options;
      options.vsync = false;
      if (!render->OpenWindow(options)) return;
    }
    // Past the start, with the traffic moving round the camera.
    world->StepFrames(120, kFrame);
    ok = true;
  }
};

void BM_RenderFrame(benchmark::State& state) {
  Scene scene(true);
  if (!scene.ok) {
    state.SkipWithError("no window");
    return;
  }
  scene.render->measureGpu = true;
  SceneRenderer& renderer = *scene.render->scene();
  renderer.profilePasses = state.range(0) != 0;
  RenderStats sum;
  double render = 0.0;
  double ui = 0.0;
  double whole = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    scene.world->Step(kFrame);
    whole += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const RenderStats& s = renderer.stats();
    sum.collectMs += s.collectMs;
    sum.opaqueMs += s.opaqueMs;
    sum.skyMs += s.skyMs;
    sum.transparentMs += s.transparentMs;
    sum.particlesMs += s.particlesMs;
    sum.flaresMs += s.flaresMs;
    sum.drawCalls = s.drawCalls;
    sum.triangles = s.triangles;
    render += scene.render->lastFrame().renderMs;
    ui += scene.render->lastFrame().uiMs;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["render_ms"] = render / n;
  state.counters["game_cpu_ms"] = (whole - render) / n;
  state.counters["cull_batch_ms"] = sum.collectMs / n;
  state.counters["ui_ms"] = ui / n;
  state.counters["draw_calls"] = sum.drawCalls;
  state.counters["triangles"] = static_cast<double>(sum.triangles);
  if (renderer.profilePasses) {
    state.counters["opaque_ms"] = sum.opaqueMs / n;
    state.counters["sky_ms"] = sum.skyMs / n;
    state.counters["transparent_ms"] = sum.transparentMs / n;
    state.counters["particles_ms"] = sum.particlesMs / n;
    state.counters["flares_ms"] = sum.flaresMs / n;
  }
}
// 0: plain frames as the game draws them; 1: every pass waited for and timed (slower in total).
BENCHMARK(BM_RenderFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);

// The same frame's game work alone (traffic, physics, UI model, audio mixer), with no window.
void BM_GameFrameHeadless(benchmark::State& state) {
  Scene scene(false);
  if (!scene.ok) {
    state.SkipWithError("no scene");
    return;
  }
  for (auto _ : state) scene.world->Step(kFrame);
}
BENCHMARK(BM_GameFrameHeadless)->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace
}  // namespace fw
