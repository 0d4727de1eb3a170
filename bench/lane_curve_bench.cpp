// Lane curves as the traffic uses them every frame, and the cost of loading and generating maps.
#include <benchmark/benchmark.h>

#include "platform/log.hpp"
#include "platform/world.hpp"
#include "traffic/lane_bezier_handler.hpp"
#include "world/city_generator.hpp"
#include "world/map_format.hpp"
#include "world/map_network.hpp"

namespace fw {
namespace {

const MapDocument& City() {
  static const MapDocument city = GenerateCity(CityOptions{});
  return city;
}

// Every lane of the default city in a world, with a progress per lane that moves each call.
struct LaneSet {
  World world;
  std::vector<LaneBezierHandler*> lanes;
  LaneSet() {
    Log::SetConsoleEnabled(false);
    const std::vector<MapTrafficData> networks = BuildTrafficNetworks(world, City());
    for (const TrafficRoadData& road : networks[0].RoadData) {
      for (const TrafficLaneData& lane : road.Lanes) lanes.push_back(lane.Bezier.Get());
    }
  }
};

// One vehicle's queries in a movement step: length, position on the curve, facing.
void BM_LaneQueriesPerVehicle(benchmark::State& state) {
  LaneSet set;
  std::size_t i = 0;
  float t = 0.0f;
  for (auto _ : state) {
    LaneBezierHandler& lane = *set.lanes[i];
    t += 0.37f;
    if (t > 1.0f) t -= 1.0f;
    const float length = lane.GetLength(10, false);
    benchmark::DoNotOptimize(lane.GetPosition(t + 1.0f / length, true));
    benchmark::DoNotOptimize(lane.GetDirection(t));
    if (++i == set.lanes.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LaneQueriesPerVehicle);

void BM_LoadDefaultCity(benchmark::State& state) {
  const std::string text = WriteMapToString(City());
  for (auto _ : state) {
    MapLoadResult loaded = LoadMapFromBytes(text);
    benchmark::DoNotOptimize(loaded.map);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadDefaultCity)->Unit(benchmark::kMillisecond);

void BM_GenerateCity(benchmark::State& state) {
  const int blocks = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(GenerateCity(CityOptions{1, blocks, blocks}));
}
BENCHMARK(BM_GenerateCity)->Arg(6)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fw
