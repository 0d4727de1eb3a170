// Scene costs per frame: the visibility pass over a city's renderers, the audio mixer, particle
// simulation and a UI hit test.
#include <benchmark/benchmark.h>

#include "platform/audio.hpp"
#include "platform/camera.hpp"
#include "platform/game_object.hpp"
#include "platform/mesh_renderer.hpp"
#include "platform/particle_system.hpp"
#include "platform/ui.hpp"
#include "platform/world.hpp"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

fw::MeshPtr Cube() {
  auto m = std::make_shared<fw::Mesh>();
  m->vertices = {{-1, -1, -1}, {1, 1, 1}};
  return m;
}

// 5,000 box renderers on a 100 m grid around two cameras (main and mirror), half in view.
void BM_VisibilityPass5000x2(benchmark::State& state) {
  fw::World world;
  const fw::MeshPtr cube = Cube();
  for (int i = 0; i < 5000; ++i) {
    fw::GameObject& go = world.CreateObject("building");
    const int column = i % 100;
    const int row = i / 100;
    go.transform().SetPosition(
        {static_cast<float>(column - 50) * 8.0f, 0.0f, static_cast<float>(row - 25) * 8.0f});
    go.AddComponent<fw::MeshRenderer>().mesh = cube;
  }
  for (int c = 0; c < 2; ++c) {
    fw::GameObject& go = world.CreateObject("camera");
    go.transform().SetRotation(fw::Euler(0.0f, 180.0f * static_cast<float>(c), 0.0f));
    go.AddComponent<fw::Camera>().layerCullDistances[0] = 150.0f;
  }
  world.Step(kFrame);
  for (auto _ : state) world.Step(kFrame);
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_VisibilityPass5000x2)->Unit(benchmark::kMicrosecond);

// 50 vehicles with a horn and a burning loop, plus one-shot hits.
void BM_AudioMixer50Sources(benchmark::State& state) {
  fw::World world;
  const std::vector<float> samples(22050, 0.0f);
  const fw::AudioClipPtr clip = fw::MakeAudioClip("loop", samples, 22050);
  std::vector<fw::AudioSource*> sources;
  for (int i = 0; i < 50; ++i) {
    auto& s = world.CreateObject("car").AddComponent<fw::AudioSource>();
    s.clip = clip;
    s.loop = true;
    s.Play();
    sources.push_back(&s);
  }
  int frame = 0;
  for (auto _ : state) {
    sources[static_cast<std::size_t>(frame++ % 50)]->PlayOneShot(clip, 0.5f);
    world.Step(kFrame);
  }
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_AudioMixer50Sources)->Unit(benchmark::kMicrosecond);

// Smoke and fire on 20 burning vehicles: 20 systems at steady state of about 250 particles each.
void BM_ParticleSimulation20Systems(benchmark::State& state) {
  fw::World world;
  for (int i = 0; i < 20; ++i) {
    auto& ps = world.CreateObject("smoke").AddComponent<fw::ParticleSystem>();
    ps.main.simulationSpace = fw::ParticleSystemSimulationSpace::World;
    ps.main.startLifetime = 5.0f;
    ps.main.gravityModifier = -0.1f;
    ps.emission.rateOverTime = 50.0f;
  }
  for (int i = 0; i < 600; ++i) world.Step(kFrame);
  for (auto _ : state) world.Step(kFrame);
  state.SetItemsProcessed(state.iterations() * 20 * 250);
}
BENCHMARK(BM_ParticleSimulation20Systems)->Unit(benchmark::kMicrosecond);

// A tap on a canvas of 10 panels with 20 buttons each.
void BM_UIHitTest200Buttons(benchmark::State& state) {
  fw::World world;
  fw::GameObject& canvas = world.CreateObject("Canvas");
  canvas.AddComponent<fw::Canvas>();
  for (int p = 0; p < 10; ++p) {
    fw::GameObject& panel = world.CreateObject("panel", &canvas);
    for (int b = 0; b < 20; ++b) {
      fw::GameObject& go = world.CreateObject("button", &panel);
      go.AddComponent<fw::RectTransform>().Place({0.0f, 0.0f}, {60.0f * b, 70.0f * p}, {50.0f, 50.0f});
      go.AddComponent<fw::Image>();
      go.AddComponent<fw::Button>();
    }
  }
  auto& ui = world.GetSystem<fw::UISystem>();
  for (auto _ : state) benchmark::DoNotOptimize(ui.ButtonAt({605.0f, 355.0f}));
}
BENCHMARK(BM_UIHitTest200Buttons)->Unit(benchmark::kMicrosecond);

}  // namespace
