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
  int rejoinedByDriving = 0;  // returns by the vehicle's own drive back
  int farResets = 0;          // returns by the manager's repair far away
};

// How one vehicle came back after it was knocked off its lane.
enum class TrafficReturn : int { NotYet, Drove, FarReset };

// Reads the traffic manager's vehicles after every frame (LateUpdate).
class TrafficIncidentMonitor : public Behaviour {
 public:
  void LateUpdate() override;

  [[nodiscard]] const TrafficIncidents& incidents() const { return tally_; }
  // The first return of a vehicle after it was first knocked off; NotYet also for a vehicle that
  // never left its lane.
  [[nodiscard]] TrafficReturn FirstReturn(int vehicleId) const;
  [[nodiscard]] bool WasKnockedOff(int vehicleId) const;

 private:
  struct Seen {
    bool onRoad = true;
    int rejoins = 0;
    bool burnt = false;
    bool destroyed = false;
    bool knocked = false;
    TrafficReturn first = TrafficReturn::NotYet;
  };
  std::vector<Seen> seen_;
  TrafficIncidents tally_;
};

}  // namespace fw
