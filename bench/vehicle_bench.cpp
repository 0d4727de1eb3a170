// Player car benchmark: one physics step of the world with the player's car driving on flat ground
// (its controller, four ray-cast wheels and the rigid-body step), and one whole headless frame of
// the car under the autopilot in the default city among 50 traffic vehicles.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/physics.hpp"
#include "platform/vehicle.hpp"
#include "platform/world.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "world/autopilot_route.hpp"
#include "world/map_default.hpp"
#include "world/meshes.hpp"
#include "world/player_cars.hpp"
#include "world/traffic_scene.hpp"

namespace fw {
namespace {

constexpr float kFrame = 1.0f / 60.0f;

// The car circling on an open plane: the fixed step is the whole frame's work.
void BM_PhysicsStepWithPlayerCar(benchmark::State& state) {
  Log::SetConsoleEnabled(false);
  World world;
  world.random.Seed(1);
  DefineTrafficLayers(world);
  GameObject& ground = world.CreateObject("Ground");
  ground.transform().SetPosition({0.0f, -0.5f, 0.0f});
  ground.AddComponent<MeshCollider>().SetSharedMesh(MakeBoxMesh({2000.0f, 1.0f, 2000.0f}));
  const std::vector<GameObject*> templates = CreatePlayerCarTemplates(world);
  GameObject& car = *world.Instantiate(*templates[1], kZero, kIdentity);
  world.StepFrames(30, kFrame);
  car.GetComponent<VehicleController>()->SetInputs({.throttle = 0.6f, .steer = 0.5f});
  world.StepFrames(300, kFrame);
  const float step = world.time.fixedDeltaTime;
  for (auto _ : state) world.Step(step);  // exactly one fixed step per call
  state.counters["km/h"] = car.GetComponent<VehicleController>()->CurrentSpeed();
}
BENCHMARK(BM_PhysicsStepWithPlayerCar)->Unit(benchmark::kMicrosecond);

// The player's car on the autopilot through the default city, 50 traffic vehicles round it: one
// frame of 1/60 s (a fixed step in five of six frames), everything the headless game runs but the
// game flow and its UI.
void BM_FrameWithPlayerCarAmongTraffic(benchmark::State& state) {
  Log::SetConsoleEnabled(false);
  const MapLoadResult loaded = LoadDefaultMap();
  if (!loaded.map) {
    state.SkipWithError("no default map");
    return;
  }
  const MapDocument& map = *loaded.map;
  World world;
  world.random.Seed(1);
  TrafficLaneManager& manager = BuildTrafficScene(world, map);
  const std::vector<GameObject*> templates = CreatePlayerCarTemplates(world);
  const std::vector<Vector3> route = AutopilotRoute(map);
  const Vector3 ahead = route[2] - route[0];
  GameObject& car = *world.Instantiate(*templates[1], route.front() + Vector3(0.0f, 0.3f, 0.0f),
                                       LookRotation({ahead.x, 0.0f, ahead.z}));
  EngageAutopilot(car, map, 50.0f);
  manager.SetActiveMap(0);
  GameObject& anchor = world.CreateObject("Traffic Anchor", &car);
  manager.AddMonitoredTransform(anchor.transform());
  for (int i = 0; i < 2000 && manager.TotalAIVehicles < 50; ++i) manager.SpawnRandomTrafficVehicle(-1, -1);
  world.StepFrames(600, kFrame);
  for (auto _ : state) world.Step(kFrame);
  state.counters["vehicles"] = static_cast<double>(manager.TotalAIVehicles);
  state.counters["km/h"] = car.GetComponent<VehicleController>()->CurrentSpeed();
}
BENCHMARK(BM_FrameWithPlayerCarAmongTraffic)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace
}  // namespace fw
