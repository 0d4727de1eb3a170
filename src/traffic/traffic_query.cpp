// TrafficQuery: reads the manager's counters and walks its lanes.
#include "traffic/traffic_query.hpp"

#include "traffic/ai_car_handler.hpp"
#include "traffic/traffic_lane_manager.hpp"

namespace fw {
namespace {

// Answers questions about the traffic without changing it. Totals the manager already keeps are
// returned as they stand, while lane figures are gathered afresh on each call by walking the
// active map's roads, lanes and records. MeanSpeed and WaitingAtLaneEnds both run through
// ForEachLaneVehicle, which joins each lane record to its CarObjects entry by VehicleID;
// ForEachLaneRecord leaves that join out. Without an active map the walks visit nothing and the
// lookups give 0 or null.
TrafficVehicleState FromCar(const VehicleTrafficData& car, int id) {
  TrafficVehicleState s;
  s.id = id;
  s.onRoad = car.IsOnRoad;
  s.speed = car.Speed;
  s.object = car.VehicleObj.Get();
  s.handler = car.CarHandler.Get();
  return s;
}

}  // namespace

int TrafficQuery::VehicleCount() const { return m_.TotalAIVehicles; }

std::array<int, 4> TrafficQuery::CountsPerDetail() const {
  return {m_.CalcMode0Count, m_.CalcMode1Count, m_.CalcMode2Count, m_.CalcMode3Count};
}

// Divides by the vehicles actually visited, not by TotalAIVehicles, which is already 0 while a
// clear still has records on the lanes. Factors 1.0, 0.5 and 0.0 give 1.5 / 3 = 0.5.
float TrafficQuery::MeanSpeed() const {
  double sum = 0.0;
  int count = 0;
  ForEachLaneVehicle([&](const TrafficVehicleState& v) {
    sum += v.laneSpeed;
    ++count;
  });
  return count == 0 ? 0.0f : static_cast<float>(sum / count);
}

int TrafficQuery::WaitingAtLaneEnds() const {
  int waiting = 0;
  ForEachLaneVehicle([&](const TrafficVehicleState& v) {
    // Both tests are needed: a vehicle stopped at progress 0.6 is held up on its lane, and one at
    // 1.0 with speed 0.2 is not standing.
    if (v.progress >= 1.0f && v.laneSpeed <= 0.0f) ++waiting;
  });
  return waiting;
}

int TrafficQuery::RaycastsThisFrame() const { return m_.RaycastsThisFrame; }

int TrafficQuery::RaycastBudget() const { return m_.MaxRaycastsPerFrame; }

int TrafficQuery::VehicleSlots() const { return static_cast<int>(m_.CarObjects.size()); }

TrafficVehicleState TrafficQuery::Vehicle(int id) const {
  // A bad id throws std::out_of_range; a negative one becomes a huge index in the cast and throws
  // too.
  return FromCar(m_.CarObjects.at(static_cast<std::size_t>(id)), id);
}

// The visitor must not spawn or clear traffic, since the loops hold references into the vectors
// those calls change.
void TrafficQuery::ForEachLaneVehicle(const std::function<void(const TrafficVehicleState&)>& visit) const {
  const MapTrafficData* map = m_.ActiveMapTrafficData();
  if (map == nullptr) return;
  for (std::size_t r = 0; r < map->RoadData.size(); ++r) {
    const TrafficRoadData& road = map->RoadData[r];
    for (std::size_t l = 0; l < road.Lanes.size(); ++l) {
      const TrafficLaneData& lane = road.Lanes[l];
      const LaneBezierHandler* curve = lane.Bezier.Get();
      for (const AIVehicleLaneData& rec : lane.ActiveAIVehicles) {
        // Unchecked, unlike Vehicle(): each record's VehicleID must be an index in CarObjects.
        TrafficVehicleState s =
            FromCar(m_.CarObjects[static_cast<std::size_t>(rec.VehicleID)], rec.VehicleID);
        s.road = static_cast<int>(r);
        s.lane = static_cast<int>(l);
        s.progress = rec.VehicleProgress;
        s.laneSpeed = rec.VehicleSpeed;
        s.calculationMode = rec.CalculationMode;
        s.lastBlockage = rec.LastBlockageReason;
        if (curve != nullptr) s.lanePosition = curve->GetPosition(rec.VehicleProgress, false);
        visit(s);
      }
    }
  }
}

void TrafficQuery::ForEachLaneRecord(const std::function<void(const TrafficLaneRecord&)>& visit) const {
  const MapTrafficData* map = m_.ActiveMapTrafficData();
  if (map == nullptr) return;
  const std::vector<TrafficRoadData>& roads = map->RoadData;
  // Only the roads that hold a vehicle, in road order, as the step visits them; every road when the
  // manager has not counted this map's.
  std::vector<int> occupied;
  // One 64-bit word covers 64 roads, rounded up: 130 roads need (130 + 63) / 64 = 3 words. Another
  // size means the marks don't belong to this map.
  if (m_.occupiedRoads_.size() == (roads.size() + 63) / 64) {
    for (int r = m_.NextOccupiedRoad(0); r >= 0 && static_cast<std::size_t>(r) < roads.size();
         r = m_.NextOccupiedRoad(r + 1)) {
      occupied.push_back(r);
    }
  } else {
    occupied.resize(roads.size());
    for (std::size_t r = 0; r < roads.size(); ++r) occupied[r] = static_cast<int>(r);
  }
  // A city's records are spread over tens of thousands of small lists: the walk is bound by memory,
  // so each road's lanes, and then their lists, are fetched a few roads ahead of the walk.
  constexpr std::size_t kLanesAhead = 8;
  constexpr std::size_t kRecordsAhead = 4;
  const auto road = [&](std::size_t i) -> const TrafficRoadData& {
    return roads[static_cast<std::size_t>(occupied[i])];
  };
  // One record is reused for the whole walk, so a visitor that keeps it must copy it. Each field
  // is overwritten before the visit.
  TrafficLaneRecord s;
  for (std::size_t i = 0; i < occupied.size(); ++i) {
    if (i + kLanesAhead < occupied.size()) {
      for (const TrafficLaneData& lane : road(i + kLanesAhead).Lanes)
        __builtin_prefetch(&lane.ActiveAIVehicles);
    }
    // The nearer fetch reads the list headers that the farther one requested four roads earlier:
    // at i = 10, road 18's headers and road 14's records are requested.
    if (i + kRecordsAhead < occupied.size()) {
      for (const TrafficLaneData& lane : road(i + kRecordsAhead).Lanes) {
        if (!lane.ActiveAIVehicles.empty()) __builtin_prefetch(lane.ActiveAIVehicles.data());
      }
    }
    s.road = occupied[i];
    const std::vector<TrafficLaneData>& lanes = road(i).Lanes;
    for (std::size_t l = 0; l < lanes.size(); ++l) {
      s.lane = static_cast<int>(l);
      for (const AIVehicleLaneData& rec : lanes[l].ActiveAIVehicles) {
        s.id = rec.VehicleID;
        s.progress = rec.VehicleProgress;
        s.laneSpeed = rec.VehicleSpeed;
        s.calculationMode = rec.CalculationMode;
        s.lastBlockage = rec.LastBlockageReason;
        visit(s);
      }
    }
  }
}

int TrafficQuery::RoadCount() const {
  const MapTrafficData* map = m_.ActiveMapTrafficData();
  return map == nullptr ? 0 : static_cast<int>(map->RoadData.size());
}

int TrafficQuery::LaneCount(int road) const {
  const MapTrafficData* map = m_.ActiveMapTrafficData();
  // The negative test must come before the cast, which would turn -1 into a huge index.
  if (map == nullptr || road < 0 || static_cast<std::size_t>(road) >= map->RoadData.size()) return 0;
  return static_cast<int>(map->RoadData[static_cast<std::size_t>(road)].Lanes.size());
}

const LaneBezierHandler* TrafficQuery::LaneCurve(int road, int lane) const {
  // LaneCount gives 0 without a map or for a bad road, so this test rejects those cases too and
  // the map can be dereferenced below.
  if (lane < 0 || lane >= LaneCount(road)) return nullptr;
  const TrafficRoadData& r = m_.ActiveMapTrafficData()->RoadData[static_cast<std::size_t>(road)];
  return r.Lanes[static_cast<std::size_t>(lane)].Bezier.Get();
}

}  // namespace fw
