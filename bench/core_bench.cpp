// Engine core costs: one frame with 1,000 objects x 3 updating components; routine resumptions.
#include <benchmark/benchmark.h>

#include "platform/log.hpp"
#include "platform/world.hpp"

namespace {

// Each benchmark fills a world of its own; the two that measure frames step it once before timing,
// so whatever the first frame does extra stays out of the result. Spinner gives the frame a cheap
// update to run and also hosts the routines.
class Spinner : public fw::Behaviour {
 public:
  float angle = 0.0f;
  void Update() override { angle += Time().deltaTime; }
};

void BM_WorldStep1000x3(benchmark::State& state) {
  fw::World world;
  for (int i = 0; i < 1000; ++i) {
    fw::GameObject& go = world.CreateObject("o");
    go.AddComponent<Spinner>();
    go.AddComponent<Spinner>();
    go.AddComponent<Spinner>();
  }
  world.Step(1.0f / 60.0f);
  for (auto _ : state) world.Step(1.0f / 60.0f);
  state.SetItemsProcessed(state.iterations() * 3000);
}
BENCHMARK(BM_WorldStep1000x3)->Unit(benchmark::kMicrosecond);

// Never returns, so each started copy stays live for the whole run; it counts through the caller's
// int, which must outlive the last step.
fw::Routine Loop(int* n) {
  for (;;) {
    ++*n;
    co_await fw::NextFrame{};
  }
}

void BM_RoutineResumption(benchmark::State& state) {
  fw::World world;
  auto& host = world.CreateObject("host").AddComponent<Spinner>();
  int n = 0;
  for (int i = 0; i < 10000; ++i) host.StartRoutine(Loop(&n));
  world.Step(1.0f / 60.0f);
  for (auto _ : state) world.Step(1.0f / 60.0f);
  // One item per resumed routine: a frame resumes all 10,000.
  state.SetItemsProcessed(state.iterations() * 10000);
  benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_RoutineResumption)->Unit(benchmark::kMicrosecond);

void BM_TransformChainReads(benchmark::State& state) {
  fw::World world;
  fw::GameObject* parent = &world.CreateObject("root");
  std::vector<fw::Transform*> chain;
  for (int i = 0; i < 8; ++i) {
    parent = &world.CreateObject("link", parent);
    parent->transform().SetLocalPosition({0, 0, 1});
    chain.push_back(&parent->transform());
  }
  // By now `parent` points at the deepest link, so the root is fetched again as the only object
  // created without a parent.
  fw::Transform& root = world.RootObjects().front()->transform();
  float x = 0.0f;
  for (auto _ : state) {
    // A new root position each time makes the read eight levels down reflect a fresh change rather
    // than repeat the last answer.
    x += 0.001f;
    root.SetPosition({x, 0, 0});
    benchmark::DoNotOptimize(chain.back()->position());
  }
}
BENCHMARK(BM_TransformChainReads);

}  // namespace
