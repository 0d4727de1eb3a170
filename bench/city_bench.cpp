// City benchmark: the whole headless frame (physics, traffic, visibility, every hook) with thousands
// of traffic vehicles on a large generated city, and the cost of spawning and clearing them.
// Default runs cover 5,000 vehicles; FERROWYN_BENCH_LONG=1 adds the 50,000 cases (minutes).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string_view>

#include "engine/render/visibility_system.hpp"
#include "platform/camera.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/world.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "world/city_generator.hpp"
#include "world/city_tour.hpp"
#include "world/traffic_scene.hpp"

namespace fw {
namespace {

using Clock = std::chrono::steady_clock;
constexpr float kFrame = 1.0f / 60.0f;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// [Units: bytes] Resident memory of the process.
double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The largest generated city: built once, since generating it takes seconds.
const MapDocument& BigCity() {
  static const MapDocument map = GenerateCity(CityOptions{kDefaultCitySeed, kMaxCityBlocks, kMaxCityBlocks});
  return map;
}

// Under `perf record -D -1 --control=fifo:<ctl>`, FERROWYN_PERF_CTL=<ctl> and FERROWYN_PERF_PHASE
// (spawn, clear or frame) sample only that phase, not the minutes of building the city.
class PerfPhase {
 public:
  explicit PerfPhase(const char* phase) {
    const char* ctl = std::getenv("FERROWYN_PERF_CTL");
    const char* want = std::getenv("FERROWYN_PERF_PHASE");
    if (ctl == nullptr || want == nullptr || std::string_view(want) != phase) return;
    control_.open(ctl);
    Send("enable");
  }
  ~PerfPhase() { Send("disable"); }
  PerfPhase(const PerfPhase&) = delete;
  PerfPhase& operator=(const PerfPhase&) = delete;

 private:
  void Send(const char* command) {
    if (control_.is_open()) control_ << command << '\n' << std::flush;
  }
  std::ofstream control_;
};

// The traffic part of the game on the big city, around a player driving a loop with the follow
// camera behind them, as in play.
class CityScene {
 public:
  CityScene() {
    Log::SetConsoleEnabled(false);
    const MapDocument& map = BigCity();
    world_.random.Seed(1);
    manager_ = &BuildTrafficScene(world_, map);
    manager_->SetActiveMap(0);
    GameObject& player = world_.CreateObject("Player");
    auto& driver = player.AddComponent<CityTourDriver>();
    driver.tour = LongestLaneLoop(map.networks.front());
    player.transform().SetPosition(driver.tour.At(0.0f));
    GameObject& camera = world_.CreateObject("Main Camera", &player);
    camera.tag = "MainCamera";
    camera.transform().SetLocalPosition({0.0f, 3.0f, -8.0f});
    camera.AddComponent<Camera>().farClipPlane = 1500.0f;
    manager_->AddMonitoredTransform(player.transform());
    // Until the physics has stepped once: the city's colliders are built then, not in the first spawn.
    for (int i = 0; i < 3; ++i) world_.Step(kFrame);
  }

  // [Units: s] Wall time of spawning until `vehicles` are out (or the calls give up).
  double Spawn(int vehicles) {
    const PerfPhase perf("spawn");
    const Clock::time_point started = Clock::now();
    for (long calls = 0; manager_->TotalAIVehicles < vehicles && calls < 200L * vehicles; ++calls) {
      manager_->SpawnRandomTrafficVehicle(-1, -1);
    }
    return Seconds(started);
  }

  // [Units: s] Wall time of the game's clear, frame by frame until its routine has ended, the
  // frames it took and the first of them (which also places every renderer spawned since the last).
  double Clear(int& frames, double& firstFrame) {
    const PerfPhase perf("clear");
    const Clock::time_point started = Clock::now();
    manager_->DespawnAllTraffic();
    firstFrame = 0.0;
    for (frames = 0; manager_->IsClearingTraffic(); ++frames) {
      world_.Step(kFrame);
      if (frames == 0) firstFrame = Seconds(started);
    }
    return Seconds(started);
  }

  World& world() { return world_; }
  TrafficLaneManager& manager() { return *manager_; }

 private:
  World world_;
  TrafficLaneManager* manager_ = nullptr;
};

bool LongRuns() {
  const char* v = std::getenv("FERROWYN_BENCH_LONG");
  return v != nullptr && *v != '\0' && *v != '0';
}

void BM_CityFrame(benchmark::State& state) {
  const auto vehicles = static_cast<int>(state.range(0));
  CityScene scene;
  const double before = ResidentBytes();
  scene.Spawn(vehicles);
  const double after = ResidentBytes();
  for (int i = 0; i < 300; ++i) scene.world().Step(kFrame);
  {
    const PerfPhase perf("frame");
    for (auto _ : state) scene.world().Step(kFrame);
  }
  const TrafficLaneManager& m = scene.manager();
  state.counters["vehicles"] = m.TotalAIVehicles;
  state.counters["near_0_to_2"] = m.CalcMode0Count + m.CalcMode1Count + m.CalcMode2Count;
  state.counters["renderers"] =
      static_cast<double>(scene.world().GetSystem<VisibilitySystem>().rendererCount());
  state.counters["objects"] = static_cast<double>(scene.world().objectCount());
  state.counters["resident_kB_per_vehicle"] = (after - before) / 1024.0 / std::max(1, m.TotalAIVehicles);
}

void BM_CitySpawnAndClear(benchmark::State& state) {
  const auto vehicles = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto scene = std::make_unique<CityScene>();
    state.ResumeTiming();
    const double spawn = scene->Spawn(vehicles);
    state.counters["vehicles"] = scene->manager().TotalAIVehicles;
    int frames = 0;
    double firstFrame = 0.0;
    const double clear = scene->Clear(frames, firstFrame);
    state.counters["clear_first_frame_s"] = firstFrame;
    state.counters["spawn_s"] = spawn;
    state.counters["clear_s"] = clear;
    state.counters["clear_frames"] = frames;
    state.PauseTiming();
    scene.reset();
    state.ResumeTiming();
  }
}

void Register() {
  std::vector<int> sizes{5000};
  if (LongRuns()) sizes.push_back(50000);
  for (const int n : sizes) {
    benchmark::RegisterBenchmark("BM_CityFrame", BM_CityFrame)
        ->Arg(n)
        ->Iterations(n >= 50000 ? 300 : 600)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CitySpawnAndClear", BM_CitySpawnAndClear)
        ->Arg(n)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
}
const bool registered = (Register(), true);

}  // namespace
}  // namespace fw
