// The autopilot's way through a map: the longest loop along the lanes of its first road network,
// so that headless runs and tests can drive a real player car through the city.
#pragma once

#include <vector>

#include "platform/math.hpp"
#include "world/map_document.hpp"

namespace fw {

class GameObject;
class Autopilot;

// Lane points in driving order, closed (the last joins the first). Empty when the map has no
// road network or its lanes form no loop.
[[nodiscard]] std::vector<Vector3> AutopilotRoute(const MapDocument& map);

// Puts an Autopilot on the car (or reuses the one it has) driving the map's route at
// `targetSpeed` km/h. nullptr, and an information line, when the map has no route: the car is
// then left to the player.
Autopilot* EngageAutopilot(GameObject& car, const MapDocument& map, float targetSpeed = 50.0f);

}  // namespace fw
