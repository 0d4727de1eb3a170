// Navigation costs: paths across a grid of city streets, nearest-point and nearest-edge queries.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/log.hpp"
#include "platform/nav.hpp"
#include "platform/world.hpp"

namespace {

// Streets 10 m wide every 60 m over 600 m x 600 m, as one rectangle per street.
std::vector<fw::NavMeshBuildSource> City() {
  std::vector<fw::NavMeshBuildSource> sources;
  const auto rect = [&](float x0, float z0, float x1, float z1) {
    auto m = std::make_shared<fw::Mesh>();
    m->name = "street";
    m->vertices = {{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}};
    m->indices = {0, 1, 2, 0, 2, 3};
    sources.push_back({m});
  };
  for (int i = 0; i <= 10; ++i) {
    const float c = static_cast<float>(i) * 60.0f;
    rect(0, c, 610, c + 10);  // along x
    rect(c, 0, c + 10, 610);  // along z
  }
  return sources;
}

struct CityNav {
  fw::World world;
  fw::NavMesh& nav = world.GetSystem<fw::NavMesh>();
  CityNav() {
    fw::Log::SetConsoleEnabled(false);
    if (!nav.Build(City())) std::abort();
  }
};

void BM_NavPath300m(benchmark::State& state) {
  CityNav city;
  // Four blocks along and up a side street: 300 m of streets with turns.
  const fw::Vector3 from{5, 0, 5};
  const fw::Vector3 to{245, 0, 85};
  fw::NavMeshPath path;
  for (auto _ : state) {
    city.nav.CalculatePath(from, to, path);
    benchmark::DoNotOptimize(path.corners.data());
  }
  float length = 0.0f;
  for (std::size_t i = 1; i < path.corners.size(); ++i)
    length += fw::Distance(path.corners[i - 1], path.corners[i]);
  state.counters["metres"] = length;
  state.counters["corners"] = static_cast<double>(path.corners.size());
  state.counters["complete"] = path.status == fw::NavMeshPathStatus::PathComplete ? 1 : 0;
}
BENCHMARK(BM_NavPath300m)->Unit(benchmark::kMicrosecond);

void BM_NavSamplePosition150m(benchmark::State& state) {
  CityNav city;
  fw::NavMeshHit hit;
  for (auto _ : state) {
    city.nav.SamplePosition({33, 2, 31}, hit, 150.0f);  // inside a block, 25 m from the nearest street
    benchmark::DoNotOptimize(hit.position);
  }
}
BENCHMARK(BM_NavSamplePosition150m)->Unit(benchmark::kMicrosecond);

void BM_NavFindClosestEdge(benchmark::State& state) {
  CityNav city;
  fw::NavMeshHit hit;
  for (auto _ : state) {
    city.nav.FindClosestEdge({125, 0, 200}, hit);
    benchmark::DoNotOptimize(hit.position);
  }
}
BENCHMARK(BM_NavFindClosestEdge)->Unit(benchmark::kMicrosecond);

void BM_NavBuildCity(benchmark::State& state) {
  fw::Log::SetConsoleEnabled(false);
  fw::World world;
  auto& nav = world.GetSystem<fw::NavMesh>();
  const auto sources = City();
  for (auto _ : state) benchmark::DoNotOptimize(nav.Build(sources));
  state.counters["polygons"] = nav.polygonCount();
}
BENCHMARK(BM_NavBuildCity)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
