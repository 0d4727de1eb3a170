// Traffic scenes for the traffic tests: ground, manager, lanes, vehicles and the player.
#include "traffic/traffic_fixture.hpp"

#include <memory>
#include <string>

#include "platform/physics.hpp"
#include "support/lane_curve.hpp"
#include "traffic/lane_bezier_handler.hpp"
#include "world/lane_authoring.hpp"

namespace fw::test {

// Builds a world in which a test lays out its own network by index: AddRoad, then AddLane, then
// Join, and then Spawn on a lane. The graphics tier is set before the manager is created because
// the manager reads it at that point. The single map is given its slot before it is activated, and
// map() refers to that slot from then on. The count fields stored next to the road, lane and joint
// lists are updated with each addition.
TrafficTest::TrafficTest(std::uint64_t seed, int graphicsTier) : tw(seed) {
  World& w = world();
  w.application.graphicsTier = graphicsTier;
  DefineTrafficLayers(w);

  // The road surface: a flat square 4 km wide at height 0.
  AddRoadSurface({0, 0, 0}, 2000.0f, 2000.0f);

  manager_ = &CreateTrafficManager(w);
  manager_->TrafficData.resize(1);
  manager_->MapCount = 1;
  manager_->SetActiveMap(0);
  caller_ = &w.CreateObject("Frame Call").AddComponent<FrameCall>();
}

GameObject& TrafficTest::AddRoadSurface(const Vector3& center, float halfX, float halfZ,
                                        const Quaternion& rotation) {
  auto mesh = std::make_shared<Mesh>();
  mesh->name = "Road quad";
  // The corners run so that (v1 - v0) x (v2 - v0) points to +y, which makes the surface face up.
  // Reversing the indices would turn it face down.
  mesh->vertices = {{-halfX, 0, -halfZ}, {-halfX, 0, halfZ}, {halfX, 0, halfZ}, {halfX, 0, -halfZ}};
  mesh->indices = {0, 1, 2, 0, 2, 3};
  GameObject& go = world().CreateObject("Road Surface");
  go.SetLayer(kRoadLayer);
  go.transform().SetPositionAndRotation(center, rotation);
  // The object is inactive while the collider is added, so the collider already has its mesh when
  // it becomes active.
  go.SetActive(false);
  go.AddComponent<MeshCollider>().SetSharedMesh(mesh);
  go.SetActive(true);
  return go;
}

int TrafficTest::AddRoad(int intersectionId) {
  TrafficRoadData road;
  road.IntersectionID = intersectionId;
  map().RoadData.push_back(std::move(road));
  map().RoadCount = static_cast<int>(map().RoadData.size());
  return map().RoadCount - 1;
}

int TrafficTest::AddLane(int road, const Vector3& start, const Vector3& end,
                         const std::vector<Vector3>& controls) {
  TrafficRoadData& r = map().RoadData.at(road);
  // The count before the push is the new lane's index: the first lane of a road gets 0 and the
  // second 1.
  const int index = r.LaneCount;
  LaneBezierHandler& curve = MakeLaneCurve(
      world(), "Road " + std::to_string(road) + " Lane " + std::to_string(index), start, end, controls);
  AuthorLane(curve);

  TrafficLaneData lane;
  lane.StartLane = &curve.transform();
  lane.EndLane = curve.EndPoint;
  lane.Bezier = &curve;
  lane.RoadID = road;
  r.Lanes.push_back(std::move(lane));
  r.LaneCount = static_cast<int>(r.Lanes.size());
  return index;
}

// The link runs one way: only the source lane records it, so a road back needs its own call.
void TrafficTest::Join(int road, int lane, int toRoad, int toLane) {
  TrafficLaneData& l = Lane(road, lane);
  l.JointLanes.emplace_back(toRoad, toLane);
  l.JointLaneCount = static_cast<int>(l.JointLanes.size());
}

AIVehicleLaneData& TrafficTest::Spawn(int road, int lane, float progress) {
  TrafficLaneManager& m = manager();
  const int before = m.TotalAIVehicles;
  for (int attempt = 0; attempt < 200 && m.TotalAIVehicles == before; ++attempt) {
    m.SpawnRandomTrafficVehicle(road, lane);
  }
  // EXPECT is used because a fatal ASSERT can't be used in a function that returns a value.
  EXPECT_EQ(m.TotalAIVehicles, before + 1) << "no room to spawn on road " << road << " lane " << lane;
  TrafficLaneData& l = Lane(road, lane);
  // The newest vehicle is found through the lane's active count, so with three active the index is
  // 2.
  AIVehicleLaneData& rec = l.ActiveAIVehicles.at(static_cast<std::size_t>(l.TotalActiveAIVehicles - 1));
  rec.VehicleProgress = progress;
  return rec;
}

void TrafficTest::Park(AIVehicleLaneData& rec) {
  rec.VehicleSpeed = 0.0f;
  rec.TimeUntilNextProgressCheck = 1.0e9f;
}

Transform& TrafficTest::AddPlayer(const Vector3& position) {
  GameObject& player = world().CreateObject("Player");
  player.tag = "Player";
  player.SetLayer(kPlayerLayer);
  player.transform().SetPosition(position);
  manager().AddMonitoredTransform(player.transform());
  return player.transform();
}

// Holds one pending function: a second call before the next frame replaces the first.
void TrafficTest::CallInFrame(std::function<void()> fn) { caller_->call = std::move(fn); }

}  // namespace fw::test
