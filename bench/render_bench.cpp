// A drawn frame of the game in play (the dressed default city, fifty traffic cars and the player's
// car driven by the autopilot) at 1280 x 720 on this machine's GL (Mesa's llvmpipe without a GPU),
// with the time of each pass; and the game's own share of a frame without the GL.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/city_dressing.hpp"
#include "app/game_session.hpp"
#include "engine/render/render_system.hpp"
#include "engine/render/scene_renderer.hpp"
#include "game/canvas_handler.hpp"
#include "platform/log.hpp"
#include "traffic/traffic_lane_manager.hpp"

namespace fw {
namespace {

constexpr float kFrame = 1.0f / 60.0f;

// [Units: ms] CPU time of every thread of the process so far (the rasteriser's threads included).
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ProcessCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

struct Game {
  std::filesystem::path data = std::filesystem::temp_directory_path() / "ferrowyn-render-bench";
  std::unique_ptr<app::GameSession> session;
  RenderSystem* render = nullptr;
  bool ok = false;

  explicit Game(bool window, bool dressed = true) {
    Log::SetConsoleEnabled(false);
    std::filesystem::remove_all(data);
    app::SessionOptions options;
    options.dataDir = data;
    options.autopilot = true;  // Play is pressed after a second, then the autopilot drives
    if (window && dressed)
      options.onSceneBuilt = [](World& w, const GameScene& scene) { DressGameScene(w, scene); };
    session = std::make_unique<app::GameSession>(std::move(options), [](std::string_view) {});
    std::string error;
    if (!session->Open(error)) return;
    World& world = session->world();
    if (window) {
      setenv("SDL_VIDEODRIVER", "offscreen", 0);
      render = &world.GetSystem<RenderSystem>();
      WindowOptions w;
      w.vsync = false;
      // FERROWYN_BENCH_SIZE=WxH draws at another size (to tell filling pixels from the rest).
      if (const char* size = std::getenv("FERROWYN_BENCH_SIZE"))
        std::sscanf(size, "%dx%d", &w.width, &w.height);
      if (!render->OpenWindow(w)) return;
    }
    // Into play, with the traffic spawned and moving round the car.
    for (int i = 0; i < 600; ++i) session->StepFrame(kFrame);
    canvas_handler* h = session->handler();
    ok = h != nullptr && h->ShownScreen() == "playing";
  }
  ~Game() {
    session.reset();
    std::filesystem::remove_all(data);
  }
};

void BM_RenderFrame(benchmark::State& state) {
  Game game(true, state.range(0) != 2);
  if (!game.ok) {
    state.SkipWithError("no window, or the game did not start");
    return;
  }
  RenderSystem& render = *game.render;
  render.measureGpu = true;
  if (const char* shot = std::getenv("FERROWYN_BENCH_SHOT")) render.RequestScreenshot(shot);
  SceneRenderer& renderer = *render.scene();
  renderer.profilePasses = state.range(0) == 1;
  RenderStats sum;
  double drawing = 0.0;
  double ui = 0.0;
  double whole = 0.0;
  double gameCpu = 0.0;
  const double cpuStart = ProcessCpuMs();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double threadStart = ThreadCpuMs();
    game.session->StepFrame(kFrame);
    gameCpu += ThreadCpuMs() - threadStart - render.lastFrame().glThreadCpuMs;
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
    drawing += render.lastFrame().renderMs + render.lastFrame().swapMs;
    ui += render.lastFrame().uiMs;
  }
  const auto n = static_cast<double>(state.iterations());
  // What a frame costs in CPU time over all threads: on a busy machine the wall time above waits
  // for cores, this does not.
  state.counters["all_threads_cpu_ms"] = (ProcessCpuMs() - cpuStart) / n;
  state.counters["render_ms"] = drawing / n;
  // Everything but the GL (drawing and presenting): game code, physics, traffic, audio mixer,
  // culling and batching.
  state.counters["game_wall_ms"] = (whole - drawing) / n + sum.collectMs / n;
  // The same on the CPU clock of the game's thread, which waiting for a busy machine does not fill.
  state.counters["game_cpu_ms"] = gameCpu / n + sum.collectMs / n;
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
// 0: frames as the game draws them; 1: every pass waited for and timed (slower in total);
// 2: without the city's dressing (the game scene's own plain boxes), to see what it costs.
BENCHMARK(BM_RenderFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(300);

// The same game frame headless: what the game itself costs without any drawing.
void BM_GameFrameHeadless(benchmark::State& state) {
  Game game(false);
  if (!game.ok) {
    state.SkipWithError("the game did not start");
    return;
  }
  for (auto _ : state) game.session->StepFrame(kFrame);
}
BENCHMARK(BM_GameFrameHeadless)->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace
}  // namespace fw
