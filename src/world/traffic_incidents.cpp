// The traffic incident tally.
#include "world/traffic_incidents.hpp"

#include "traffic/ai_car_handler.hpp"
#include "traffic/traffic_lane_manager.hpp"

namespace fw {

void TrafficIncidentMonitor::LateUpdate() {
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  if (manager == nullptr) return;
  if (seen_.size() < manager->CarObjects.size()) seen_.resize(manager->CarObjects.size());
  TrafficIncidents t;
  t.knockedOff = tally_.knockedOff;
  t.rejoinedByDriving = tally_.rejoinedByDriving;
  t.farResets = tally_.farResets;
  for (std::size_t i = 0; i < manager->CarObjects.size(); ++i) {
    const VehicleTrafficData& car = manager->CarObjects[i];
    const AICarHandler* h = car.CarHandler.Get();
    if (h == nullptr) continue;
    Seen& s = seen_[i];
    t.hits += h->hitCount();
    t.sparks += h->sparkCount();
    s.burnt = s.burnt || h->VehicleHealth <= 0.0f;
    s.destroyed = s.destroyed || h->IsDestroyed;
    t.burning += s.burnt ? 1 : 0;
    t.exploded += s.destroyed ? 1 : 0;
    t.offNow += car.IsOnRoad ? 0 : 1;
    if (s.onRoad && !car.IsOnRoad) {
      ++t.knockedOff;
      s.knocked = true;
    } else if (!s.onRoad && car.IsOnRoad) {
      const bool drove = h->rejoinCount() > s.rejoins;
      ++(drove ? t.rejoinedByDriving : t.farResets);
      if (s.first == TrafficReturn::NotYet) s.first = drove ? TrafficReturn::Drove : TrafficReturn::FarReset;
    }
    s.onRoad = car.IsOnRoad;
    s.rejoins = h->rejoinCount();
  }
  tally_ = t;
}

TrafficReturn TrafficIncidentMonitor::FirstReturn(int vehicleId) const {
  if (vehicleId < 0 || static_cast<std::size_t>(vehicleId) >= seen_.size()) return TrafficReturn::NotYet;
  return seen_[static_cast<std::size_t>(vehicleId)].first;
}

bool TrafficIncidentMonitor::WasKnockedOff(int vehicleId) const {
  return vehicleId >= 0 && static_cast<std::size_t>(vehicleId) < seen_.size() &&
         seen_[static_cast<std::size_t>(vehicleId)].knocked;
}

}  // namespace fw
