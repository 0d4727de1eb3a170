// The traffic incident tally.
#include "world/traffic_incidents.hpp"

#include "traffic/ai_car_handler.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "traffic/traffic_query.hpp"

namespace fw {

// Rebuilds the tally each frame from the vehicles' own counters and from changes since each was
// last looked at. Look adds one vehicle to the new tally, updates its record and puts it on the
// watch list once it has anything to count. Vehicles off that list would add nothing, so quiet
// frames can skip them without changing the totals.
void TrafficIncidentMonitor::LateUpdate() {
  const TrafficLaneManager* manager = TrafficLaneManager::Instance;
  if (manager == nullptr) return;
  const TrafficQuery traffic(*manager);
  const auto slots = static_cast<std::size_t>(traffic.VehicleSlots());
  if (seen_.size() < slots) seen_.resize(slots);
  const double now = Time().time;
  TrafficIncidents t;
  // These four count changes and must carry over; the other fields are summed afresh, or hits
  // would be added again every frame.
  t.knockedOff = tally_.knockedOff;
  t.rejoinedByDriving = tally_.rejoinedByDriving;
  t.gaveUp = tally_.gaveUp;
  t.farResets = tally_.farResets;
  const bool everyone = !lookedAtAll_ || manager->VehicleDamageCalls != damageCalls_ || slots != slots_;
  if (everyone) {
    for (std::size_t i = 0; i < slots; ++i) Look(i, traffic.Vehicle(static_cast<int>(i)), now, t);
  } else {
    // Only these can add to the tally: the others have had nothing happen to them, then or since.
    for (std::size_t k = 0; k < watched_.size(); ++k) {
      const std::size_t i = watched_[k];
      if (i < slots) Look(i, traffic.Vehicle(static_cast<int>(i)), now, t);
    }
  }
  lookedAtAll_ = true;
  damageCalls_ = manager->VehicleDamageCalls;
  slots_ = slots;
  tally_ = t;
}

void TrafficIncidentMonitor::Look(std::size_t id, const TrafficVehicleState& car, double now,
                                  TrafficIncidents& t) {
  const AICarHandler* h = car.handler;
  if (h == nullptr) return;
  Seen& s = seen_[id];
  t.hits += h->hitCount();
  t.sparks += h->sparkCount();
  // Both flags stick, so a vehicle repaired later still counts as burnt or destroyed.
  s.burnt = s.burnt || h->VehicleHealth <= 0.0f;
  s.destroyed = s.destroyed || h->IsDestroyed;
  t.burning += s.burnt ? 1 : 0;
  t.exploded += s.destroyed ? 1 : 0;
  t.offNow += car.onRoad ? 0 : 1;
  if (s.onRoad && !car.onRoad) {
    ++t.knockedOff;
    s.excursions.push_back({now, -1.0, TrafficReturn::NotYet});
  } else if (!s.onRoad && car.onRoad) {
    TrafficReturn how = TrafficReturn::FarReset;
    // A return without a new rejoin is a far reset. With one, the give-up count decides: rejoins
    // from 2 to 3 with give-ups still at 1 means it drove.
    if (h->rejoinCount() > s.rejoins)
      how = h->giveUpCount() > s.giveUps ? TrafficReturn::GaveUp : TrafficReturn::Drove;
    ++(how == TrafficReturn::Drove    ? t.rejoinedByDriving
       : how == TrafficReturn::GaveUp ? t.gaveUp
                                      : t.farResets);
    if (!s.excursions.empty()) {
      s.excursions.back().backAt = now;
      s.excursions.back().how = how;
    }
  }
  s.onRoad = car.onRoad;
  s.rejoins = h->rejoinCount();
  s.giveUps = h->giveUpCount();
  // Must cover everything Look can add; a vehicle wrongly left unwatched would drop out of the
  // sums on the next quiet frame.
  const bool untouched = h->hitCount() == 0 && h->sparkCount() == 0 && !s.burnt && !s.destroyed && s.onRoad &&
                         s.rejoins == 0 && s.giveUps == 0 && s.excursions.empty();
  if (!untouched && !s.watched) {
    s.watched = true;
    watched_.push_back(id);
  }
}

const TrafficExcursion* TrafficIncidentMonitor::ExcursionSince(int vehicleId, double since) const {
  if (vehicleId < 0 || static_cast<std::size_t>(vehicleId) >= seen_.size()) return nullptr;
  // Excursions are stored in time order, so the first match is the earliest. The pointer may go
  // stale when this vehicle next leaves its lane.
  for (const TrafficExcursion& e : seen_[static_cast<std::size_t>(vehicleId)].excursions) {
    if (e.offAt >= since) return &e;
  }
  return nullptr;
}

}  // namespace fw
