// Traffic benchmark: one frame of the traffic manager's own work (its frame and physics-step hooks,
// road ray casts included, the physics simulation itself not stepped) around a player driving a loop
// of the city, for 50 vehicles on the default city and 500 on a larger generated one (seconds).
// FERROWYN_BENCH_LONG=1 adds 5,000 and 50,000 vehicles on the largest city (a few minutes).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/world.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "world/city_generator.hpp"
#include "world/city_tour.hpp"
#include "world/traffic_scene.hpp"

namespace fw {
namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kPlayerSpeed = 12.0f;  // [Units: m/s]

// City size per vehicle count: the default city for 50, then cities large enough that most of the
// traffic is far from the player, as in play.
int BlocksFor(int vehicles) {
  if (vehicles <= 50) return kDefaultCityBlocks;
  if (vehicles <= 500) return 20;
  return kMaxCityBlocks;
}

// Long set-ups say what they do, on standard error beside the benchmark's table.
void Say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

class TrafficScene {
 public:
  explicit TrafficScene(int vehicles) {
    Log::SetConsoleEnabled(false);
    const int blocks = BlocksFor(vehicles);
    Say(fmt::format("traffic bench: generating a {} x {} city for {} vehicles...", blocks, blocks, vehicles));
    const MapDocument map = GenerateCity(CityOptions{kDefaultCitySeed, blocks, blocks});
    tour_ = LongestLaneLoop(map.networks.front());
    world_.random.Seed(1);
    // Far vehicles stay where they stand: parked together underground, tens of thousands of bodies
    // would all overlap there, and the physics pairs overlapping bodies as they arrive, which is the
    // physics' cost, not the traffic's. The traffic's own work is the same either way.
    TrafficSceneOptions options;
    options.actionWhenFar = TrafficLaneManager::ActionWhenFar::DisableGameObject;
    manager_ = &BuildTrafficScene(world_, map, options);
    manager_->SetActiveMap(0);
    player_ = &world_.CreateObject("Player").transform();
    player_->SetPosition(tour_.At(0.0f));
    manager_->AddMonitoredTransform(*player_);
    Say(fmt::format("traffic bench: spawning {} vehicles...", vehicles));
    for (long calls = 0; manager_->TotalAIVehicles < vehicles && calls < 200L * vehicles; ++calls) {
      manager_->SpawnRandomTrafficVehicle(-1, -1);
      if (calls % 100000 == 99999)
        Say(fmt::format("traffic bench: {} spawned...", manager_->TotalAIVehicles));
    }
    // The world itself is never stepped: only the traffic's hooks are measured.
    for (int i = 0; i < 600; ++i) Frame();
    std::fprintf(stderr, "traffic bench: %d vehicles on %d x %d blocks (%d roads)\n",
                 manager_->TotalAIVehicles, blocks, blocks, manager_->ActiveMapTrafficData()->RoadCount);
  }

  // One rendered frame's traffic work at 60 frames a second with a 50 Hz physics step, rounded up
  // to one physics step per frame.
  void Frame() {
    travelled_ += kPlayerSpeed * kFrame;
    player_->SetPosition(tour_.At(travelled_));
    world_.time.deltaTime = world_.time.fixedDeltaTime;
    world_.time.inFixedStep = true;
    manager_->FixedUpdate();
    world_.time.inFixedStep = false;
    world_.time.deltaTime = kFrame;
    manager_->Update();
  }

  [[nodiscard]] const TrafficLaneManager& manager() const { return *manager_; }

 private:
  World world_;
  TrafficLaneManager* manager_ = nullptr;
  Transform* player_ = nullptr;
  CityTour tour_;
  float travelled_ = 0.0f;
};

// FNV-1a over every lane record (lane by lane, in list order) and every vehicle's step state.
std::uint64_t StateHash(const TrafficLaneManager& m) {
  std::uint64_t h = 1469598103934665603ULL;
  const auto mix = [&h](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (8 * i)) & 0xffU;
      h *= 1099511628211ULL;
    }
  };
  const auto mixFloat = [&mix](float f) { mix(std::bit_cast<std::uint32_t>(f)); };
  for (const TrafficRoadData& road : m.ActiveMapTrafficData()->RoadData) {
    for (const TrafficLaneData& lane : road.Lanes) {
      mix(static_cast<std::uint32_t>(lane.TotalActiveAIVehicles));
      for (const AIVehicleLaneData& rec : lane.ActiveAIVehicles) {
        mix(static_cast<std::uint32_t>(rec.VehicleID));
        mixFloat(rec.VehicleProgress);
        mixFloat(rec.VehicleSpeed);
        mix(static_cast<std::uint32_t>(rec.CalculationMode));
        mixFloat(rec.TimeUntilNextProgressCheck);
        mixFloat(rec.TimeUntilNextDistanceCheck);
        mixFloat(rec.TimeUntilHornCanBeUsedAgain);
        mix(static_cast<std::uint32_t>(rec.LastBlockageReason));
      }
    }
  }
  for (const VehicleTrafficData& car : m.CarObjects) {
    mixFloat(car.Speed);
    mix(car.IsOnRoad ? 1U : 0U);
    mix(car.IsChangingLane ? 1U : 0U);
    mixFloat(car.LastTargetPosition.x);
    mixFloat(car.LastTargetPosition.y);
    mixFloat(car.LastTargetPosition.z);
  }
  return h;
}

void BM_TrafficFrame(benchmark::State& state) {
  const auto vehicles = static_cast<int>(state.range(0));
  TrafficScene scene(vehicles);
  long rays = 0;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    scene.Frame();
    rays += scene.manager().RaycastsThisFrame;
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count();
  const TrafficLaneManager& m = scene.manager();
  const double n = static_cast<double>(m.TotalAIVehicles);
  state.counters["vehicles"] = n;
  state.counters["ns_per_vehicle"] = ns / static_cast<double>(state.iterations()) / n;
  state.counters["rays_per_frame"] = static_cast<double>(rays) / static_cast<double>(state.iterations());
  state.counters["near_0_to_2"] = m.CalcMode0Count + m.CalcMode1Count + m.CalcMode2Count;
  // Vehicles held at a lane's end test the lanes they may join on every step, far ones included.
  int waiting = 0;
  for (const TrafficRoadData& road : m.ActiveMapTrafficData()->RoadData) {
    for (const TrafficLaneData& lane : road.Lanes) {
      for (const AIVehicleLaneData& rec : lane.ActiveAIVehicles)
        waiting += rec.VehicleProgress >= 1.0f ? 1 : 0;
    }
  }
  state.counters["at_lane_end"] = waiting;
  // A change meant to be only faster must leave this unchanged at every vehicle count.
  std::fprintf(stderr, "traffic bench: state after %ld frames at %d vehicles: %016llx\n",
               static_cast<long>(state.iterations()), m.TotalAIVehicles,
               static_cast<unsigned long long>(StateHash(m)));
}
// Fixed runs of simulated time from a fresh scene (ten seconds after spawning), so that every count
// is measured on traffic in the same state: two minutes for 50 vehicles, as in a round of play.
BENCHMARK(BM_TrafficFrame)->Arg(50)->Iterations(7200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrafficFrame)->Arg(500)->Iterations(3600)->Unit(benchmark::kMicrosecond);

// The largest cities take minutes to generate and fill, so they run only when asked for.
const bool kLongRuns = [] {
  const char* on = std::getenv("FERROWYN_BENCH_LONG");
  if (on == nullptr || std::string_view(on) != "1") {
    Say("traffic bench: 50 and 500 vehicles; FERROWYN_BENCH_LONG=1 adds 5000 and 50000 (a few minutes)");
    return false;
  }
  benchmark::RegisterBenchmark("BM_TrafficFrame", BM_TrafficFrame)
      ->Arg(5000)
      ->Iterations(1200)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_TrafficFrame", BM_TrafficFrame)
      ->Arg(50000)
      ->Iterations(600)
      ->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace
}  // namespace fw
