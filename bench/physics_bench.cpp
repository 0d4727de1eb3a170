// Physics costs: one step of a city street scene (50 kinematic traffic cars, one wheeled car, 200
// sleeping props on a road mesh) and road ray casts like the traffic's height probes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/log.hpp"
#include "platform/physics.hpp"
#include "platform/world.hpp"

namespace {

constexpr int kRoadLayer = 8;
constexpr float kHalf = 200.0f;  // the road grid covers 400 m x 400 m
constexpr float kCell = 2.0f;    // in 2 m squares: 80,000 triangles

fw::MeshPtr RoadGrid() {
  auto m = std::make_shared<fw::Mesh>();
  m->name = "road";
  constexpr int n = static_cast<int>(2.0f * kHalf / kCell);
  for (int z = 0; z <= n; ++z) {
    for (int x = 0; x <= n; ++x) {
      // A gentle swell so that the road is not one flat plane.
      const float px = -kHalf + static_cast<float>(x) * kCell;
      const float pz = -kHalf + static_cast<float>(z) * kCell;
      m->vertices.emplace_back(px, 0.3f * std::sin(px * 0.05f) * std::cos(pz * 0.05f), pz);
    }
  }
  const auto at = [](int x, int z) { return static_cast<std::uint32_t>(z * (n + 1) + x); };
  for (int z = 0; z < n; ++z) {
    for (int x = 0; x < n; ++x) {
      m->indices.insert(m->indices.end(), {at(x, z), at(x, z + 1), at(x + 1, z + 1)});
      m->indices.insert(m->indices.end(), {at(x, z), at(x + 1, z + 1), at(x + 1, z)});
    }
  }
  return m;
}

struct Street {
  fw::World world;
  std::vector<fw::Transform*> traffic;
  std::vector<fw::WheelCollider*> wheels;
  float clock = 0.0f;

  Street() {
    fw::Log::SetConsoleEnabled(false);
    world.layers.Define(kRoadLayer, "Road");
    fw::GameObject& road = world.CreateObject("road");
    road.SetLayer(kRoadLayer);
    road.AddComponent<fw::MeshCollider>().SetSharedMesh(RoadGrid());
    // Traffic: kinematic bodies (a body box and a cabin) in two lanes of a long loop.
    for (int i = 0; i < 50; ++i) {
      fw::GameObject& car = world.CreateObject("traffic");
      auto& box = car.AddComponent<fw::BoxCollider>();
      box.SetSize({1.8f, 0.8f, 4.2f});
      box.SetCenter({0, 0.6f, 0});
      fw::GameObject& cabin = world.CreateObject("cabin", &car);
      cabin.AddComponent<fw::BoxCollider>().SetSize({1.6f, 0.6f, 2.0f});
      cabin.transform().SetLocalPosition({0, 1.3f, -0.3f});
      auto& rb = car.AddComponent<fw::Rigidbody>();
      rb.SetMass(1200.0f);
      rb.SetIsKinematic(true);
      rb.interpolation = fw::RigidbodyInterpolation::Interpolate;
      traffic.push_back(&car.transform());
    }
    // Props along the kerbs: frozen, asleep, no gravity until the player touches them.
    for (int i = 0; i < 200; ++i) {
      fw::GameObject& prop = world.CreateObject("prop");
      prop.transform().SetPosition(
          {-150.0f + static_cast<float>(i) * 1.5f, 0.5f, (i % 2 == 0) ? 12.0f : -12.0f});
      prop.AddComponent<fw::BoxCollider>().SetSize({0.6f, 1.0f, 0.6f});
      auto& rb = prop.AddComponent<fw::Rigidbody>();
      rb.SetMass(20.0f);
      rb.useGravity = false;
      rb.SetConstraints(fw::RigidbodyConstraints::FreezeAll);
      rb.solverIterations = 1;
      rb.solverVelocityIterations = 1;
      rb.Sleep();
    }
    // The player's car, driving in circles on its four wheels.
    fw::GameObject& car = world.CreateObject("player");
    car.transform().SetPosition({0, 0.6f, 40});
    auto& box = car.AddComponent<fw::BoxCollider>();
    box.SetSize({1.8f, 0.6f, 4.0f});
    box.SetCenter({0, 0.7f, 0});
    auto& rb = car.AddComponent<fw::Rigidbody>();
    rb.SetMass(1200.0f);
    rb.SetCenterOfMass({0, 0.3f, 0});
    rb.drag = 0.5f;  // keeps it to a few m/s on its circle
    rb.interpolation = fw::RigidbodyInterpolation::Interpolate;
    const fw::Vector3 mounts[] = {
        {-0.8f, 0.5f, 1.3f}, {0.8f, 0.5f, 1.3f}, {-0.8f, 0.5f, -1.3f}, {0.8f, 0.5f, -1.3f}};
    for (const fw::Vector3& m : mounts) {
      fw::GameObject& w = world.CreateObject("wheel", &car);
      w.transform().SetLocalPosition(m);
      auto& wc = w.AddComponent<fw::WheelCollider>();
      wc.radius = 0.35f;
      wheels.push_back(&wc);
    }
    wheels[0]->steerAngle = wheels[1]->steerAngle = 10.0f;
    wheels[2]->motorTorque = wheels[3]->motorTorque = 300.0f;
    MoveTraffic();
    for (int i = 0; i < 100; ++i) Step();  // settle; the props stay asleep
  }

  void MoveTraffic() {
    for (std::size_t i = 0; i < traffic.size(); ++i) {
      const float lane = (i % 2 == 0) ? 2.0f : -2.0f;
      const float s = std::fmod(static_cast<float>(i) * 16.0f + clock * 12.0f, 2.0f * 180.0f) - 180.0f;
      traffic[i]->SetPositionAndRotation({s, 0.35f, lane}, fw::kIdentity);
    }
  }

  void Step() {
    clock += 0.02f;
    MoveTraffic();
    world.Step(0.02f);
  }
};

void BM_PhysicsStepStreet(benchmark::State& state) {
  Street street;
  auto& physics = street.world.GetSystem<fw::PhysicsWorld>();
  for (auto _ : state) {
    street.clock += 0.02f;
    street.MoveTraffic();
    physics.OnFixedStep(0.02f);
  }
  state.counters["bodies"] = physics.bodyCount();
  state.counters["awake"] = physics.awakeBodyCount();
}
BENCHMARK(BM_PhysicsStepStreet)->Unit(benchmark::kMicrosecond);

void BM_RoadRaycasts1000(benchmark::State& state) {
  Street street;
  auto& physics = street.world.GetSystem<fw::PhysicsWorld>();
  const std::uint32_t mask = street.world.layers.GetMask({"Road"});
  std::vector<fw::Vector3> origins;
  for (int i = 0; i < 1000; ++i) {
    const float a = static_cast<float>(i) * 0.37f;
    origins.emplace_back(150.0f * std::sin(a), 10.0f, 150.0f * std::cos(a * 1.3f));
  }
  int hits = 0;
  for (auto _ : state) {
    fw::RaycastHit hit;
    for (const fw::Vector3& o : origins) hits += physics.Raycast(o, fw::kDown, hit, 30.0f, mask) ? 1 : 0;
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RoadRaycasts1000)->Unit(benchmark::kMicrosecond);

}  // namespace
