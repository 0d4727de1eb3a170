// The autopilot's way through a map: the longest loop along the lanes of its first road network,
// so that headless runs and tests can drive a real player car through the city.
#pragma once

#include <vector>

#include "platform/math.hpp"
#include "platform/mesh.hpp"
#include "world/map_document.hpp"

namespace fw {

class GameObject;
class Autopilot;
class World;

// Lane points in driving order, closed (the last joins the first). Empty when the map has no
// road network or its lanes form no loop.
[[nodiscard]] std::vector<Vector3> AutopilotRoute(const MapDocument& map);

// Puts an Autopilot on the car (or reuses the one it has) driving the map's route at
// `targetSpeed` km/h. nullptr, and an information line, when the map has no route: the car is
// then left to the player.
Autopilot* EngageAutopilot(GameObject& car, const MapDocument& map, float targetSpeed = 50.0f);

// A way from `from` (a car heading along `heading`) to `to` along the lanes of the map's first road
// network, as traffic drives: from the lane nearest the car going its way, over joined lanes, to
// the lane point nearest `to`; then straight on to `to` (which may lie off the roads, as the lake
// does) and `runOn` metres further. With `area` (the target's bounds) the last leg heads for the
// nearest point of the area instead: the lake's shore rather than its middle. Empty when the map
// has no lanes or no lane leads there.
[[nodiscard]] std::vector<Vector3> LaneRouteTo(const MapDocument& map, const Vector3& from,
                                               const Vector3& heading, const Vector3& to, float runOn = 25.0f,
                                               const Bounds* area = nullptr);

// A way from `from` to `to` over the world's navigation mesh (the roads), then straight on to `to`
// (which may lie off the roads, as the lake does) and `runOn` metres further the same way, so that
// the car drives through what it was sent to rather than stopping on it. Straight from `from` when
// the world has no mesh or no path.
[[nodiscard]] std::vector<Vector3> AutopilotRouteTo(World& world, const Vector3& from, const Vector3& to,
                                                    float runOn = 25.0f);

// Sends the car's autopilot (added when it has none) to the scene object `target` (a pad, the lake:
// the nearest point of its collider, if it has one) as an open route that ends a little way past
// it: along the lanes of `map` where they lead there, else over the navigation mesh.
Autopilot& DriveAutopilotTo(GameObject& car, const MapDocument& map, const GameObject& target,
                            float targetSpeed = 50.0f);

}  // namespace fw
