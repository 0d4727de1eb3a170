// What happened to the traffic when it was hit, tallied frame by frame: hits, sparks, fires,
// explosions, vehicles knocked off their lanes and how each came back.
#pragma once

#include <vector>

#include "platform/component.hpp"

namespace fw {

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

// Reads the traffic manager's vehicles after every frame (LateUpdate).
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
    std::vector<TrafficExcursion> excursions;
  };
  std::vector<Seen> seen_;
  TrafficIncidents tally_;
};

}  // namespace fw
