// Building road networks into the scene.
#include "world/map_network.hpp"

#include <string>

#include "platform/game_object.hpp"
#include "platform/transform.hpp"
#include "traffic/lane_bezier_handler.hpp"

namespace fw {

namespace {

// Turns each network into scene objects and into records that point at those objects. A first pass
// goes road by road and lane by lane, creating the objects and filling the records; a second pass
// links the curves to each other, which needs the start objects of all lanes to exist. The
// network's root stays inactive through both passes and is switched on only once they are done.
GameObject& PointObject(World& world, std::string name, GameObject& parent, const Vector3& position) {
  GameObject& point = world.CreateObject(std::move(name), &parent);
  point.transform().SetPosition(position);
  return point;
}

TrafficLaneData BuildLane(World& world, GameObject& roadObj, std::size_t index, const MapLane& lane) {
  TrafficLaneData record;
  record.RoadID = lane.roadId;
  record.WaitForClearIntersection = lane.waitForClearIntersection;
  record.DontWaitForThisLane = lane.dontWaitForThisLane;
  record.JointLaneCount = static_cast<int>(lane.jointLanes.size());
  for (const MapJoint& joint : lane.jointLanes) record.JointLanes.emplace_back(joint.road, joint.lane);
  // A lane without a curve still carries its flags and joints, but StartLane, EndLane and Bezier
  // stay unset, so the linking pass has to test for them.
  if (!lane.curve) return record;

  const MapCurve& curve = *lane.curve;
  GameObject& start = PointObject(world, "Lane " + std::to_string(index), roadObj, curve.start);
  auto& bezier = start.AddComponent<LaneBezierHandler>();
  GameObject& end = PointObject(world, "End", start, curve.end);
  bezier.EndPoint = &end.transform();
  for (std::size_t i = 0; i < curve.controls.size(); ++i) {
    GameObject& control = PointObject(world, "Bezier " + std::to_string(i), start, curve.controls[i]);
    bezier.BezierPoints.emplace_back(&control.transform());
  }
  bezier.IsStartPoint = true;
  bezier.IsIntersection = lane.isIntersection;
  bezier.WaitForClearIntersection = lane.waitForClearIntersection;
  bezier.DontWaitForThisLane = lane.dontWaitForThisLane;
  bezier.CachedLength = curve.length;
  bezier.CachedDir = curve.facings;
  record.StartLane = &start.transform();
  record.EndLane = &end.transform();
  record.Bezier = &bezier;
  return record;
}

MapTrafficData BuildNetwork(World& world, const MapNetwork& network, GameObject& root) {
  MapTrafficData data;
  for (std::size_t r = 0; r < network.roads.size(); ++r) {
    const MapRoad& road = network.roads[r];
    GameObject& roadObj = world.CreateObject("Road " + std::to_string(r) + " " + road.name, &root);
    TrafficRoadData record;
    record.RoadObj = &roadObj;
    record.IntersectionID = road.intersectionId;
    record.RoadClosed = road.closed;
    // Roads and lanes are appended in map order with none skipped, so the road and lane numbers in
    // a joint work as direct indices into these lists.
    for (std::size_t l = 0; l < road.lanes.size(); ++l)
      record.Lanes.push_back(BuildLane(world, roadObj, l, road.lanes[l]));
    record.LaneCount = static_cast<int>(record.Lanes.size());
    data.RoadData.push_back(std::move(record));
  }
  data.RoadCount = static_cast<int>(data.RoadData.size());
  // The authoring view's links between lanes, now that every lane exists.
  for (TrafficRoadData& road : data.RoadData) {
    // A joint may name a later road: when road 12 joins road 40, the start object in road 40 does
    // not exist yet while road 12 is being built.
    for (TrafficLaneData& lane : road.Lanes) {
      LaneBezierHandler* bezier = lane.Bezier.Get();
      if (bezier == nullptr) continue;
      for (const JointLaneData& joint : lane.JointLanes) {
        // Both numbers are used as indices without a check, which relies on every joined lane
        // existing in the map. A target without a curve adds nothing, so the curve's JointLanes
        // can be shorter than the record's and positions in the two lists need not match.
        const auto& target = data.RoadData[static_cast<std::size_t>(joint.RoadID)]
                                 .Lanes[static_cast<std::size_t>(joint.LaneID)];
        if (target.StartLane) bezier->JointLanes.push_back(target.StartLane);
      }
    }
  }
  return data;
}

}  // namespace

std::vector<MapTrafficData> BuildTrafficNetworks(World& world, const MapDocument& map, Transform* parent) {
  std::vector<MapTrafficData> networks;
  for (std::size_t n = 0; n < map.networks.size(); ++n) {
    GameObject& root = world.CreateObject("Traffic Network " + std::to_string(n),
                                          parent != nullptr ? &parent->gameObject() : nullptr);
    // Built switched off so that every lane curve wakes with its fields set, as a loaded scene does.
    root.SetActive(false);
    networks.push_back(BuildNetwork(world, map.networks[n], root));
    root.SetActive(true);
  }
  return networks;
}

}  // namespace fw
