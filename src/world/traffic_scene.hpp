// The traffic manager as the game scene sets it up: the game's physics layers, the manager with its
// layer masks, vehicle templates, spark and damage-effect templates, hit sounds and burnt paint.
#pragma once

#include <functional>
#include <vector>

#include "traffic/traffic_lane_manager.hpp"
#include "world/map_document.hpp"
#include "world/traffic_vehicles.hpp"

namespace fw {

class World;

// The physics layers the traffic relies on, where a fresh world puts them. Existing definitions of
// these names are kept, and a name whose index is already taken goes to the first free layer.
inline constexpr int kRoadLayer = 8;
inline constexpr int kPlayerLayer = 9;
inline constexpr int kTrafficLayer = 10;
inline constexpr int kObstacleLayer = 11;

// Names "Road", "Player", "Traffic" and "Obstacle" unless they already have a layer.
void DefineTrafficLayers(World& world);

struct TrafficSceneOptions {
  std::vector<TrafficCarRecipe> cars = DefaultTrafficCars();
  TrafficLaneManager::ActionWhenHit actionWhenHit =
      TrafficLaneManager::ActionWhenHit::NothingIgnoreCollisions;
  TrafficLaneManager::ActionWhenFar actionWhenFar =
      TrafficLaneManager::ActionWhenFar::MoveInactiveUnderground;
  // BuildTrafficScene builds the roads' navigation mesh, which knocked-off vehicles need to drive
  // back. Off for a caller that builds it later or whose vehicles never leave their lanes.
  bool navigation = true;
  // Called by BuildTrafficScene just before and just after it creates the manager's object. Hooks
  // run in creation order, so objects created here run theirs right before and right after the
  // manager's in every pass: a caller times the traffic's frame and physics steps this way.
  std::function<void(World&)> beforeManager;
  std::function<void(World&)> afterManager;
};

// A new object "Traffic Manager" holding the manager, set up and then created (so that its creation
// hook sees the spark template). No map is active yet: fill TrafficData and call SetActiveMap.
TrafficLaneManager& CreateTrafficManager(World& world, const TrafficSceneOptions& options = {});

// The traffic part of a game scene for a map: its surfaces (road ray casts hit the "Road" ones),
// the manager, every road network of the map as the manager's TrafficData, and the world's
// navigation mesh built from the road surfaces (unless options.navigation is off), and RoadWorks keeping the
// roads the map marks closed closed after every activation. No map is active yet: the game activates map 0
// when play starts.
TrafficLaneManager& BuildTrafficScene(World& world, const MapDocument& map,
                                      const TrafficSceneOptions& options = {});

}  // namespace fw
