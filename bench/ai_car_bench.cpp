// Costs of a traffic car driving back to its lane on the default city: the input calculation, one
// obstacle ray, and a frame with and without a planning run in progress.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/physics.hpp"
#include "platform/world.hpp"
#include "traffic/ai_car_handler.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "traffic/vehicle_ref_data.hpp"
#include "world/city_generator.hpp"
#include "world/road_navigation.hpp"
#include "world/traffic_scene.hpp"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// The default city's surfaces and navigation mesh, the manager, and one car knocked off its lane,
// its lane position about 100 m away.
struct CityWithCar {
  fw::World world;
  fw::AICarHandler* car = nullptr;
  fw::VehicleTrafficData record;
  fw::Vector3 destination{0.0f};

  CityWithCar() {
    fw::Log::SetConsoleEnabled(false);
    const fw::MapDocument map = fw::GenerateCity({});
    fw::DefineTrafficLayers(world);
    for (const fw::MapSurface& s : map.surfaces) {
      fw::GameObject& go = world.CreateObject(s.name);
      const int layer = world.layers.NameToLayer(s.layer);
      go.SetLayer(layer < 0 ? 0 : layer);
      go.AddComponent<fw::MeshCollider>().SetSharedMesh(std::make_shared<fw::Mesh>(s.ToMesh()));
    }
    if (!fw::BuildRoadNavigation(world, map)) std::abort();
    fw::TrafficSceneOptions options;
    options.actionWhenHit = fw::TrafficLaneManager::ActionWhenHit::SmartAIDynamicallyRejoin;
    fw::TrafficLaneManager& manager = fw::CreateTrafficManager(world, options);

    // The car at the start of the first straight lane, its lane position at the end of a lane about
    // 100 m away.
    const fw::MapCurve* lane = nullptr;
    for (const fw::MapRoad& road : map.networks.front().roads) {
      for (const fw::MapLane& l : road.lanes) {
        if (lane == nullptr && l.curve && l.curve->controls.empty()) lane = &*l.curve;
      }
    }
    if (lane == nullptr) std::abort();
    const fw::Vector3 start = lane->start;
    const fw::Vector3 along = fw::Normalized(lane->end - lane->start);
    for (const fw::MapRoad& road : map.networks.front().roads) {
      for (const fw::MapLane& l : road.lanes) {
        const float d = l.curve ? fw::Distance(l.curve->end, start) : 0.0f;
        if (d > 90.0f && d < 110.0f) destination = l.curve->end;
      }
    }
    fw::GameObject* clone = world.Instantiate(*manager.CarTemplates[0].VehicleObj, start + along * 2.0f,
                                              fw::LookRotation(along, fw::kUp));
    auto* refs = clone->GetComponent<fw::VehicleRefData>();
    record =
        fw::VehicleTrafficData(clone, refs->Wheels, refs->HornAudio, refs->Rigidbody, refs->CarHandlerScript);
    record.LastTargetPosition = destination;
    car = refs->CarHandlerScript.Get();
    car->Setup(refs->Rigidbody, &record, refs->HazardLightsOff, refs->HazardLightsOn);
    record.IsOnRoad = false;
    refs->Rigidbody->SetIsKinematic(false);
    refs->Rigidbody->useGravity = true;
    world.StepFrames(30, kFrame);
  }
};

void BM_AIInputCalculation(benchmark::State& state) {
  CityWithCar city;
  city.car->SetRaycastHitDistance({-1.0f, 8.0f, 12.0f, -1.0f});
  const fw::Vector3 from = city.car->transform().position();
  float distance = 0.0f;
  for (auto _ : state) {
    city.car->AIInputCalculation(from, city.destination, distance);
    benchmark::DoNotOptimize(distance);
  }
}
BENCHMARK(BM_AIInputCalculation);

void BM_ObstacleRay(benchmark::State& state) {
  CityWithCar city;
  for (auto _ : state) city.car->UpdateRaycasts();
}
BENCHMARK(BM_ObstacleRay);

// A frame of the city with the car standing still: the baseline for the one below.
void BM_FrameIdle(benchmark::State& state) {
  CityWithCar city;
  for (auto _ : state) city.world.Step(kFrame);
}
BENCHMARK(BM_FrameIdle)->Unit(benchmark::kMicrosecond);

// A frame with a planning run in progress (each publication starts the next). Planning does
// one division point or one edge probe per frame, so the difference to the idle frame is its cost.
void BM_FrameWhilePlanning(benchmark::State& state) {
  CityWithCar city;
  int runs = 0;
  long frames = 0;
  // Runs follow one another by themselves while the car is off its lane.
  city.car->StartRoutine(city.car->GeneratePath(city.destination));
  for (auto _ : state) {
    city.world.Step(kFrame);
    ++frames;
    if (city.car->PathData.HasPathGenerated) {
      city.car->PathData.HasPathGenerated = false;
      ++runs;
    }
  }
  state.counters["frames_per_run"] = runs > 0 ? static_cast<double>(frames) / runs : 0.0;
  state.counters["waypoints"] = static_cast<double>(city.car->PathData.GeneratedPath.size());
}
BENCHMARK(BM_FrameWhilePlanning)->Unit(benchmark::kMicrosecond);

}  // namespace
