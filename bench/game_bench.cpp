// The whole game headless: one frame while playing (physics with the player's car, 50 traffic cars,
// props, the screen controller and the UI), the start-up to the main menu, and the peak memory of a
// ten-minute game.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>

#include "game/canvas_handler.hpp"
#include "platform/game_object.hpp"
#include "platform/store.hpp"
#include "platform/ui.hpp"
#include "platform/world.hpp"
#include "support/test_world.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "world/autopilot_route.hpp"
#include "world/game_scene.hpp"
#include "world/map_default.hpp"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// The shipped map file when the build wrote it, as the game reads it at start-up.
fw::MapLoadResult LoadShippedMap() {
  const std::filesystem::path shipped =
      std::filesystem::path(FERROWYN_BUILD_DIR) / "src/data/default.map.json";
  return std::filesystem::exists(shipped) ? fw::LoadMapFile(shipped) : fw::LoadDefaultMap();
}

const std::shared_ptr<const fw::MapDocument>& City() {
  static const auto city = std::make_shared<const fw::MapDocument>(std::move(*LoadShippedMap().map));
  return city;
}

void TapPlay(fw::World& world) {
  fw::GameObject* play = world.Find("Play");
  const fw::Vector2 at = play->GetComponent<fw::RectTransform>()->screenRect().center();
  world.input.QueuePointerDown(at);
  world.input.QueuePointerUp(at);
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A game that has been playing for a few seconds, its car on the autopilot.
struct PlayingGame {
  fw::test::TempDir data;
  fw::World world;
  fw::GameScene scene;
  PlayingGame() {
    world.random.Seed(1);
    world.application.SetPersistentDataPath(data.path());
    // A returning player: the ads consent question was answered in an earlier run.
    world.GetSystem<fw::KeyValueStore>().SetInt("PolicyCheck", 1);
    fw::GameSceneSettings settings;
    settings.map = City();
    scene = fw::BuildGameScene(world, settings);
    world.Step(kFrame);
    TapPlay(world);
    world.Step(kFrame);
    if (scene.handler->Player) fw::EngageAutopilot(*scene.handler->Player, *scene.map);
    world.StepFrames(300, kFrame);
  }
};

void BM_GameFramePlaying(benchmark::State& state) {
  PlayingGame game;
  if (game.scene.traffic->TotalAIVehicles < fw::canvas_handler::kTrafficVehicles) {
    state.SkipWithError("the game did not start playing");
    return;
  }
  for (auto _ : state) game.world.Step(kFrame);
  state.counters["traffic"] = game.scene.traffic->TotalAIVehicles;
}
BENCHMARK(BM_GameFramePlaying)->Unit(benchmark::kMicrosecond);

// From nothing to the first frame with the main menu shown: read the map file, build the scene, run
// the first frame.
void BM_StartUpToMainMenu(benchmark::State& state) {
  for (auto _ : state) {
    fw::test::TempDir data;
    fw::MapLoadResult loaded = LoadShippedMap();
    fw::World world;
    world.application.SetPersistentDataPath(data.path());
    fw::GameSceneSettings settings;
    settings.map = std::make_shared<const fw::MapDocument>(std::move(*loaded.map));
    const fw::GameScene scene = fw::BuildGameScene(world, settings);
    world.Step(kFrame);
    benchmark::DoNotOptimize(scene.handler->ShownScreen());
  }
}
BENCHMARK(BM_StartUpToMainMenu)->Unit(benchmark::kMillisecond)->Iterations(5);

// Ten minutes of play at 60 frames per second, refuelling whenever the tank is full again; the
// counter is the process's peak resident memory.
void BM_TenMinuteGamePeakMemory(benchmark::State& state) {
  int refuels = 0;
  for (auto _ : state) {
    PlayingGame game;
    fw::canvas_handler& h = *game.scene.handler;
    for (int frame = 0; frame < 10 * 60 * 60; ++frame) {
      game.world.Step(kFrame);
      const fw::GameObject* panel = h.fuelEndPanel.Get();
      if (panel->activeSelf() && panel->transform().GetChild(1).gameObject().activeSelf()) {
        h.OnClickFuelFill();
        ++refuels;
      }
    }
  }
  state.counters["refuels"] = refuels;
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_TenMinuteGamePeakMemory)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
