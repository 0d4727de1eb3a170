// The autopilot's route from the city's lane loop.
#include "world/autopilot_route.hpp"

#include <utility>

#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/nav.hpp"
#include "platform/transform.hpp"
#include "platform/vehicle.hpp"
#include "platform/world.hpp"
#include "world/city_tour.hpp"

namespace fw {

namespace {
constexpr float kSearchOffRoad = 150.0f;  // [Units: m] how far from the roads a target may lie
}  // namespace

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

std::vector<Vector3> AutopilotRouteTo(World& world, const Vector3& from, const Vector3& to, float runOn) {
  std::vector<Vector3> route;
  NavMeshPath path;
  const NavMesh& nav = world.GetSystem<NavMesh>();
  if (nav.isBuilt()) {
    // Either end may lie off the roads (the car on the verge, the lake): the way runs between the
    // road points nearest to them.
    Vector3 roadStart = from;
    Vector3 roadEnd = to;
    NavMeshHit nearest;
    if (nav.SamplePosition(from, nearest, kSearchOffRoad)) roadStart = nearest.position;
    if (nav.SamplePosition(to, nearest, kSearchOffRoad)) roadEnd = nearest.position;
    if (nav.CalculatePath(roadStart, roadEnd, path)) {
      if (Distance(from, roadStart) > 0.5f) route.push_back(from);
      route.insert(route.end(), path.corners.begin(), path.corners.end());
    }
  }
  if (route.empty()) route.push_back(from);
  if (Distance(route.back(), to) > 0.5f) route.push_back(to);
  const Vector3 before = route.size() >= 2 ? route[route.size() - 2] : from;
  Vector3 onward = to - before;
  onward.y = 0.0f;
  if (runOn > 0.0f && SqrMagnitude(onward) > 1e-4f) route.push_back(to + Normalized(onward) * runOn);
  return route;
}

Autopilot& DriveAutopilotTo(GameObject& car, const Vector3& to, float targetSpeed) {
  Autopilot* pilot = car.GetComponent<Autopilot>();
  if (pilot == nullptr) pilot = &car.AddComponent<Autopilot>();
  pilot->SetRoute(AutopilotRouteTo(car.world(), car.transform().position(), to), false);
  pilot->targetSpeed = targetSpeed;
  pilot->SetEnabled(true);
  return *pilot;
}

}  // namespace fw
