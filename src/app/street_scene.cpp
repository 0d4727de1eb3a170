// The street scene: map, traffic, props, dressing, a touring point and its camera.
#include "app/street_scene.hpp"

#include "app/chase_camera.hpp"
#include "app/city_dressing.hpp"
#include "app/traffic_ram_demo.hpp"
#include "platform/camera.hpp"
#include "platform/log.hpp"
#include "platform/world.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "world/city_tour.hpp"
#include "world/map_default.hpp"
#include "world/props.hpp"
#include "world/traffic_scene.hpp"

namespace fw {

// Puts the default map's traffic and props into the world, then an object that tours the first
// network's lanes with the camera chasing it. The traffic manager must exist before the anchor is
// monitored and the rams are set up, and the vehicles are spawned last. A map that fails to load
// or has no network returns nullptr before the world is touched.
GameObject* BuildStreetScene(World& world, const StreetSceneOptions& options) {
  const MapLoadResult loaded = LoadDefaultMap();
  if (!loaded.ok() || loaded.map->networks.empty()) {
    Log::Error("The default city cannot be loaded: {}", loaded.error);
    return nullptr;
  }
  const MapDocument& map = *loaded.map;
  TrafficSceneOptions traffic;
  if (options.rams > 0) traffic.actionWhenHit = TrafficLaneManager::ActionWhenHit::SmartAIDynamicallyRejoin;
  TrafficLaneManager& manager = BuildTrafficScene(world, map, traffic);
  manager.SetActiveMap(0);
  if (options.dressed) DressCity(world, map);
  const PropTemplates props = MakePropTemplates(world);
  PlaceProps(world, props, map.props);

  GameObject& driver = world.CreateObject("Driving Point");
  auto& tour = driver.AddComponent<CityTourDriver>();
  tour.tour = LongestLaneLoop(map.networks.front());
  tour.speed = options.speed;
  driver.transform().SetPosition(tour.tour.At(0.0f));
  // The anchor has to stay a child of the driver: SetUpRamDemo looks for the CityTourDriver among
  // its parents and copies the speed set above as the cruising speed.
  GameObject& anchor = world.CreateObject("Traffic Anchor", &driver);
  manager.AddMonitoredTransform(anchor.transform());
  if (options.rams > 0)
    (void)app::SetUpRamDemo(world, map, traffic.actionWhenHit, options.rams, options.seconds,
                            anchor.transform());

  GameObject& cam = world.CreateObject("Main Camera");
  cam.tag = "MainCamera";
  auto& camera = cam.AddComponent<Camera>();
  camera.fieldOfView = 55.0f;
  camera.farClipPlane = 900.0f;
  cam.AddComponent<ChaseCamera>().target = &driver.transform();
  LimitPropRenderDistance(cam);

  // The cap ends the loop when calls stop adding vehicles: 50 vehicles allow at most 10,000 calls,
  // after which the scene runs with fewer.
  for (int calls = 0; manager.TotalAIVehicles < options.vehicles && calls < options.vehicles * 200; ++calls)
    manager.SpawnRandomTrafficVehicle(-1, -1);
  return &driver;
}

}  // namespace fw
