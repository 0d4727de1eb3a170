// The traffic manager's scene set-up: layers, templates for vehicles and effects, sounds, materials.
#include "world/traffic_scene.hpp"

#include "platform/audio_source.hpp"
#include "platform/game_object.hpp"
#include "platform/particle_system.hpp"
#include "platform/world.hpp"
#include "world/map_network.hpp"
#include "world/map_surfaces.hpp"
#include "world/road_navigation.hpp"
#include "world/road_works.hpp"
#include "world/sounds.hpp"

namespace fw {

namespace {

// At its usual index when that is free, else at the first free one (see MapLayer).
void DefineIfMissing(World& world, int index, const char* name) {
  LayerTable& layers = world.layers;
  // A name defined anywhere wins, even at another index, so calling this again changes nothing.
  if (layers.NameToLayer(name) >= 0) return;
  if (layers.LayerToName(index).empty()) {
    layers.Define(index, name);
    return;
  }
  (void)MapLayer(world, name);
}

// A particle effect template: one system on its root.
GameObject& EffectTemplate(World& world, const char* name, const ParticleSystem::MainModule& main,
                           const ParticleSystem::EmissionModule& emission, float coneAngle) {
  // The settings are captured by value, so the set-up function does not depend on the caller's
  // locals.
  return world.CreateTemplate(name, [main, emission, coneAngle](GameObject& root) {
    auto& ps = root.AddComponent<ParticleSystem>();
    ps.main = main;
    ps.emission = emission;
    ps.shape.angle = coneAngle;
  });
}

// One burst of 24 and no steady rate. It neither loops nor plays on waking, so each shower has to
// be started by whoever uses it.
GameObject& SparkTemplate(World& world) {
  ParticleSystem::MainModule main;
  main.duration = 0.3f;
  main.loop = false;
  main.playOnAwake = false;
  main.startLifetime = 0.35f;
  main.startSpeed = 7.0f;
  main.startSize = 0.06f;
  main.startColor = {1.0f, 0.8f, 0.3f, 1.0f};
  main.gravityModifier = 1.0f;
  main.maxParticles = 64;
  main.simulationSpace = ParticleSystemSimulationSpace::World;
  ParticleSystem::EmissionModule emission;
  emission.rateOverTime = 0.0f;
  emission.bursts = {{0.0f, 24}};
  return EffectTemplate(world, "Spark", main, emission, 60.0f);
}

// Has a rate of zero and no burst, so it gives off nothing until the rate is raised. The slightly
// negative gravity lets the smoke rise, and world space leaves it behind a moving vehicle.
GameObject& SmokeTemplate(World& world) {
  ParticleSystem::MainModule main;
  main.duration = 2.0f;
  main.startLifetime = 2.5f;
  main.startSpeed = 1.5f;
  main.startSize = 1.0f;
  main.startColor = kWhite;
  main.gravityModifier = -0.05f;
  main.maxParticles = 200;
  main.simulationSpace = ParticleSystemSimulationSpace::World;
  ParticleSystem::EmissionModule emission;
  emission.rateOverTime = 0.0f;
  return EffectTemplate(world, "Smoke", main, emission, 15.0f);
}

// Like the smoke, silent until its rate is raised, but its simulation space is left at the
// default.
GameObject& FireTemplate(World& world) {
  ParticleSystem::MainModule main;
  main.duration = 1.0f;
  main.startLifetime = 0.8f;
  main.startSpeed = 2.0f;
  main.startSize = 0.7f;
  main.startColor = {1.0f, 0.45f, 0.1f, 1.0f};
  main.maxParticles = 200;
  ParticleSystem::EmissionModule emission;
  emission.rateOverTime = 0.0f;
  return EffectTemplate(world, "Fire", main, emission, 20.0f);
}

// A single burst of 80, within the limit of 120. Unlike the spark it leaves playOnAwake at its
// default.
GameObject& ExplosionTemplate(World& world) {
  ParticleSystem::MainModule main;
  main.duration = 1.0f;
  main.loop = false;
  main.startLifetime = 1.2f;
  main.startSpeed = 10.0f;
  main.startSize = 1.5f;
  main.startColor = {1.0f, 0.6f, 0.2f, 1.0f};
  main.maxParticles = 120;
  main.simulationSpace = ParticleSystemSimulationSpace::World;
  ParticleSystem::EmissionModule emission;
  emission.rateOverTime = 0.0f;
  emission.bursts = {{0.0f, 80}};
  return EffectTemplate(world, "Explosion", main, emission, 90.0f);
}

}  // namespace

// Safe to repeat: CreateTrafficManager calls it for callers that skip BuildTrafficScene, and on
// the full path it runs twice.
void DefineTrafficLayers(World& world) {
  DefineIfMissing(world, kRoadLayer, "Road");
  DefineIfMissing(world, kPlayerLayer, "Player");
  DefineIfMissing(world, kTrafficLayer, "Traffic");
  DefineIfMissing(world, kObstacleLayer, "Obstacle");
}

TrafficLaneManager& CreateTrafficManager(World& world, const TrafficSceneOptions& options) {
  DefineTrafficLayers(world);
  const GameSounds sounds = MakeGameSounds();

  GameObject& go = world.CreateObject("Traffic Manager");
  // Kept inactive while the fields are filled in, so that the manager's creation hook finds masks,
  // templates and sounds in place. Anything that hook needs must be set before SetActive(true)
  // below.
  go.SetActive(false);
  auto& manager = go.AddComponent<TrafficLaneManager>();
  manager.TrafficActionWhenHit = options.actionWhenHit;
  manager.TrafficActionWhenFar = options.actionWhenFar;
  const LayerTable& layers = world.layers;
  // Masks are looked up by name rather than by the usual index, as a layer may have landed
  // elsewhere when its index was taken.
  manager.RoadLayer = layers.GetMask({"Road"});
  manager.PlayerLayer = layers.GetMask({"Player"});
  manager.AILayer = layers.GetMask({"Traffic"});
  // Not the ground's layer: a driven car's obstacle rays start at road level and would take every
  // rise of the land ahead for a wall.
  manager.ObstacleLayer = layers.GetMask({"Obstacle", "Traffic", "Player"});

  // CarTemplates keeps the order of the templates returned here.
  for (GameObject* t : CreateTrafficVehicleTemplates(world, options.cars, {sounds.horn, sounds.burning})) {
    VehicleTrafficData entry;
    entry.VehicleObj = t;
    manager.CarTemplates.push_back(std::move(entry));
  }

  manager.HitParticle = &SparkTemplate(world);
  manager.SmokeParticlesTemplate = &SmokeTemplate(world);
  manager.FireParticlesTemplate = &FireTemplate(world);
  manager.ExplosionParticlesTemplate = &ExplosionTemplate(world);

  // One source for hit sounds, a child of the manager's object. It is fully positional, at full
  // volume within 5 m.
  GameObject& hitObj = world.CreateObject("Hit Source", &go);
  auto& hit = hitObj.AddComponent<AudioSource>();
  hit.spatialBlend = 1.0f;
  hit.minDistance = 5.0f;
  manager.HitSource = &hit;
  manager.BigHitSound = sounds.bigHit;
  manager.SmallHitSound = sounds.smallHit;
  manager.BurntMaterial = MakeMaterial("Burnt", {0.06f, 0.05f, 0.05f, 1.0f});

  go.SetActive(true);
  return manager;
}

// The order matters: layers before the surfaces that use them, the manager between the two hooks,
// and the networks only once the manager is active, so its creation hook runs before TrafficData
// is filled.
TrafficLaneManager& BuildTrafficScene(World& world, const MapDocument& map,
                                      const TrafficSceneOptions& options) {
  DefineTrafficLayers(world);
  BuildMapSurfaces(world, map);
  AddRoadWorks(world, map);
  // An unset hook is skipped, since calling an empty std::function throws.
  if (options.beforeManager) options.beforeManager(world);
  TrafficLaneManager& manager = CreateTrafficManager(world, options);
  if (options.afterManager) options.afterManager(world);
  manager.TrafficData = BuildTrafficNetworks(world, map);
  // MapCount has to match TrafficData, so set both together when the networks are replaced.
  manager.MapCount = static_cast<int>(manager.TrafficData.size());
  // Knocked-off vehicles find their way back to their lanes over the roads' navigation mesh.
  if (options.navigation) BuildRoadNavigation(world, map);
  return manager;
}

}  // namespace fw
