// The game scene's builder: layers, the city and its traffic, walls round the land, pads and water,
// props, spawn point, traffic anchor, main camera and the player car templates; the menus come from
// game_scene_menus.cpp.
#include "world/game_scene.hpp"

#include <cmath>

#include "game/canvas_handler.hpp"
#include "platform/audio_source.hpp"
#include "platform/camera.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/mesh_renderer.hpp"
#include "platform/particle_system.hpp"
#include "platform/physics.hpp"
#include "platform/ui.hpp"
#include "platform/vehicle.hpp"
#include "platform/world.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "world/game_scene_ads.hpp"
#include "world/map_default.hpp"
#include "world/map_format.hpp"
#include "world/map_surfaces.hpp"
#include "world/meshes.hpp"
#include "world/player_cars.hpp"
#include "world/props.hpp"
#include "world/road_navigation.hpp"
#include "world/world_edge.hpp"

namespace fw {

namespace {

std::shared_ptr<const MapDocument> SceneMap(const GameSceneSettings& settings) {
  if (settings.map) return settings.map;
  MapLoadResult loaded = settings.mapFile.empty() ? LoadDefaultMap() : LoadMapFile(settings.mapFile);
  if (loaded.ok()) return std::make_shared<const MapDocument>(std::move(*loaded.map));
  Log::Error("Cannot load the map: {}", loaded.error);
  auto empty = std::make_shared<MapDocument>();
  empty->name = "empty";
  return empty;
}

// Every layer the game uses, named before anything is built so that no later step moves one.
void DefineGameLayers(World& world) {
  DefineTrafficLayers(world);
  (void)DefinePropLayer(world);
}

Color SurfaceColour(std::string_view layer) {
  if (layer == kRoadLayerName) return {0.28f, 0.28f, 0.31f, 1.0f};
  return {0.36f, 0.52f, 0.30f, 1.0f};
}

Color BoxColour(std::string_view kind) {
  if (kind == "tree") return {0.18f, 0.42f, 0.16f, 1.0f};
  if (kind == "barrier") return {0.85f, 0.25f, 0.2f, 1.0f};
  if (kind == "building") return {0.72f, 0.66f, 0.58f, 1.0f};
  return {0.55f, 0.55f, 0.55f, 1.0f};
}

// The surfaces the traffic scene made colliders of become visible too.
void DrawMapSurfaces(World& world, const MapDocument& map) {
  GameObject* root = world.Find("Map Surfaces");
  if (root == nullptr) return;
  const Transform& t = root->transform();
  for (int i = 0; i < t.childCount() && i < static_cast<int>(map.surfaces.size()); ++i) {
    GameObject& go = t.GetChild(i).gameObject();
    const auto* collider = go.GetComponent<MeshCollider>();
    if (collider == nullptr) continue;
    auto& renderer = go.AddComponent<MeshRenderer>();
    renderer.mesh = collider->sharedMesh();
    renderer.SetMaterial(
        MakeMaterial(go.name, SurfaceColour(map.surfaces[static_cast<std::size_t>(i)].layer)));
  }
}

// Buildings and obstacles: static boxes the traffic's obstacle rays and the player's car meet.
void BuildStaticBoxes(World& world, const MapDocument& map) {
  GameObject& root = world.CreateObject("City Blocks");
  const int layer = std::max(0, world.layers.NameToLayer("Obstacle"));
  const auto box = [&](const MapBox& b) {
    GameObject& go = world.CreateObject(b.kind, &root);
    go.SetLayer(layer);
    go.transform().SetPositionAndRotation(b.position, Euler({0.0f, b.yaw, 0.0f}));
    auto& collider = go.AddComponent<BoxCollider>();
    collider.SetSize(b.size);
    collider.SetCenter({0.0f, b.size.y * 0.5f, 0.0f});
    GameObject& shape = world.CreateObject("Shape", &go);
    shape.SetLayer(layer);
    shape.transform().SetLocalPosition({0.0f, b.size.y * 0.5f, 0.0f});
    auto& renderer = shape.AddComponent<MeshRenderer>();
    renderer.mesh = MakeBoxMesh(b.size, b.kind);
    renderer.SetMaterial(MakeMaterial(b.kind, BoxColour(b.kind)));
  };
  for (const MapBox& b : map.buildings) box(b);
  for (const MapBox& b : map.obstacles) box(b);
}

// Trigger boxes on "Ignore Raycast", so that the traffic's road rays and the camera's guard pass
// through them.
std::vector<Ref<GameObject>> BuildVolumes(World& world, const std::vector<MapVolume>& volumes,
                                          const char* rootName, const Color& colour) {
  std::vector<Ref<GameObject>> made;
  GameObject& root = world.CreateObject(rootName);
  for (const MapVolume& v : volumes) {
    GameObject& go = world.CreateObject(v.name, &root);
    go.tag = v.tag;
    go.SetLayer(kIgnoreRaycastLayer);
    go.transform().SetPositionAndRotation(v.position, Euler({0.0f, v.yaw, 0.0f}));
    auto& collider = go.AddComponent<BoxCollider>();
    collider.SetSize(v.size);
    collider.SetIsTrigger(true);
    auto& renderer = go.AddComponent<MeshRenderer>();
    renderer.mesh = MakeBoxMesh(v.size, v.name);
    renderer.SetMaterial(MakeMaterial(v.name, colour));
    made.emplace_back(go);
  }
  return made;
}

GameObject& BuildMainCamera(World& world, const MapDocument& map) {
  GameObject& go = world.CreateObject("Main Camera");
  go.tag = "MainCamera";
  // Over the spawn point, looking at it: the menu shows the city behind it.
  const Vector3 spawn = map.spawn.position;
  go.transform().SetPosition(spawn + Vector3(0.0f, 25.0f, -35.0f));
  go.transform().LookAt(spawn);
  auto& camera = go.AddComponent<Camera>();
  camera.farClipPlane = 1500.0f;
  go.AddComponent<AudioSource>();
  go.AddComponent<FollowCamera>();
  go.AddComponent<WallClipGuard>();
  (void)LimitPropRenderDistance(go);
  return go;
}

// The burst a boost pad makes where the car touches it.
GameObject& ContactParticlesTemplate(World& world) {
  return world.CreateTemplate("Contact Particles", [](GameObject& root) {
    auto& ps = root.AddComponent<ParticleSystem>();
    ps.main.duration = 0.5f;
    ps.main.loop = false;
    ps.main.startLifetime = 0.6f;
    ps.main.startSpeed = 6.0f;
    ps.main.startSize = 0.25f;
    ps.main.startColor = {1.0f, 0.75f, 0.2f, 1.0f};
    ps.main.maxParticles = 80;
    ps.main.simulationSpace = ParticleSystemSimulationSpace::World;
    ps.emission.rateOverTime = 0.0f;
    ps.emission.bursts = {{0.0f, 40}};
    ps.shape.angle = 70.0f;
  });
}

}  // namespace

void RoadNavigationOnPlay::Update() {
  if (built_ || !map) return;
  const canvas_handler* handler = gameObject().GetComponent<canvas_handler>();
  if (handler == nullptr || !handler->playStarting()) return;
  Build();
}

void RoadNavigationOnPlay::Build() {
  if (built_ || !map) return;
  built_ = true;
  (void)BuildRoadNavigation(world(), *map);
}

GameScene BuildGameScene(World& world, const GameSceneSettings& settings) {
  GameScene scene;
  scene.map = SceneMap(settings);
  const MapDocument& map = *scene.map;
  DefineGameLayers(world);

  // The traffic scene without its navigation mesh, which waits for the loading screen.
  TrafficSceneOptions traffic = settings.traffic;
  traffic.navigation = false;
  scene.traffic = BuildTrafficScene(world, map, traffic);
  DrawMapSurfaces(world, map);
  BuildStaticBoxes(world, map);
  // So that the player's car cannot fall off the world.
  (void)BuildWorldEdge(world, map);
  scene.boostPads = BuildVolumes(world, map.boostPads, "Boost Pads", {1.0f, 0.55f, 0.1f, 0.6f});
  scene.water = BuildVolumes(world, map.water, "Water", {0.23f, 0.44f, 0.75f, 0.8f});
  (void)PlaceProps(world, MakePropTemplates(world), map.props);

  GameObject& spawn = world.CreateObject("Spawn Point");
  spawn.transform().SetPositionAndRotation(map.spawn.position, Euler({0.0f, map.spawn.yaw, 0.0f}));
  scene.spawnPoint = spawn;
  scene.mainCamera = BuildMainCamera(world, map);
  GameObject& anchor = world.CreateObject("Traffic Anchor");
  scene.trafficAnchor = anchor;
  scene.contactParticles = ContactParticlesTemplate(world);
  const std::vector<GameObject*> cars =
      settings.playerCars ? settings.playerCars(world) : CreatePlayerCarTemplates(world);
  for (GameObject* car : cars) scene.playerCars.emplace_back(car);

  BuildGameMenus(world, scene, settings);
  auto& navigation = scene.canvas->AddComponent<RoadNavigationOnPlay>();
  navigation.map = scene.map;

  // Other concerns add their part here, one call each:
  BuildAdConsent(world, scene, settings);    // game_scene_ads.cpp: ad manager, analytics, consent panel
  BuildPromoSlots(world, scene, settings);   // game_scene_promo.cpp: the banner slots
  BuildGameEffects(world, scene, settings);  // game_scene_effects.cpp: pads, water, sirens

  // Last: the controller wakes up with every reference of the scene set.
  if (GameObject* canvas = scene.canvas.Get()) canvas->SetActive(true);
  return scene;
}

void RegisterGameScene(World& world, GameSceneSettings settings) {
  world.RegisterScene(std::string(kGameSceneName),
                      [settings = std::move(settings)](World& w) { (void)BuildGameScene(w, settings); });
}

}  // namespace fw
