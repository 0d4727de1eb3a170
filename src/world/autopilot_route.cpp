// The autopilot's route from the city's lane loop.
#include "world/autopilot_route.hpp"

#include <utility>

#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/vehicle.hpp"
#include "world/city_tour.hpp"

namespace fw {

std::vector<Vector3> AutopilotRoute(const MapDocument& map) {
  if (map.networks.empty()) return {};
  return LongestLaneLoop(map.networks.front()).points;
}

Autopilot* EngageAutopilot(GameObject& car, const MapDocument& map, float targetSpeed) {
  std::vector<Vector3> route = AutopilotRoute(map);
  if (route.empty()) {
    Log::Info("The map has no loop of lanes: the autopilot stays off");
    return nullptr;
  }
  Autopilot* pilot = car.GetComponent<Autopilot>();
  if (pilot == nullptr) pilot = &car.AddComponent<Autopilot>();
  pilot->SetRoute(std::move(route), true);
  pilot->targetSpeed = targetSpeed;
  pilot->SetEnabled(true);
  return pilot;
}

}  // namespace fw
