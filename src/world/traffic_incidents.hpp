// What happened to the traffic when it was hit, tallied frame by frame: hits, sparks, fires,
// explosions, vehicles knocked off their lanes and how each came back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/component.hpp"

namespace fw {

struct TrafficVehicleState;

struct TrafficIncidents {
  int hits = 0;               // collisions the vehicles accepted
  int sparks = 0;             // of them hard enough to spark
  int burning = 0;            // vehicles that caught fire
  int exploded = 0;           // vehicles that blew up
  int knockedOff = 0;         // times a vehicle left its lane
  int offNow = 0;             // vehicles off their lanes at the moment
  int rejoinedByDriving = 0;  // returns by the vehicle's own drive back to its lane position
  int gaveUp = 0;             // returns by its own controller after it gave up driving
  int farResets = 0;          // returns by the manager's repair far away
};

// How a vehicle came back after it was knocked off its lane.
enum class TrafficReturn : int { NotYet, Drove, GaveUp, FarReset };

// One stretch of time a vehicle spent off its lane.
struct TrafficExcursion {
  double offAt = 0.0;    // [Units: s] game time it left its lane
  double backAt = -1.0;  // [Units: s] game time it was back; negative while it is still off
  TrafficReturn how = TrafficReturn::NotYet;
};

// Reads the traffic manager's vehicles after every frame (LateUpdate). A city's traffic is mostly
// vehicles nothing has happened to, and those stay so until a damage, collision or detach call
// (TrafficLaneManager::VehicleDamageCalls): only then, or when the vehicles are replaced, does a
// frame look at every vehicle; otherwise only at those with something to tell. A handler's
// health or a record's on-road flag written directly, past those calls, is seen once that vehicle
// is next looked at.
class TrafficIncidentMonitor : public Behaviour {
 public:
  void LateUpdate() override;

  [[nodiscard]] const TrafficIncidents& incidents() const { return tally_; }
  // The vehicle's first time off its lane that began at or after `since` [Units: s of game time],
  // or nothing when it has not left its lane since then.
  [[nodiscard]] const TrafficExcursion* ExcursionSince(int vehicleId, double since) const;

 private:
  struct Seen {
    bool onRoad = true;
    int rejoins = 0;
    int giveUps = 0;
    bool burnt = false;
    bool destroyed = false;
    bool watched = false;  // in watched_
    std::vector<TrafficExcursion> excursions;
  };
  // Reads one vehicle into `t` and its record.
  void Look(std::size_t id, const TrafficVehicleState& car, double now, TrafficIncidents& t);

  std::vector<Seen> seen_;
  std::vector<std::size_t> watched_;  // vehicles that have been hit, damaged or off their lanes
  bool lookedAtAll_ = false;
  std::uint64_t damageCalls_ = 0;  // the manager's count at the last look
  std::size_t slots_ = 0;          // vehicle slots at the last look
  TrafficIncidents tally_;
};

}  // namespace fw
