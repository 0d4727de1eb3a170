// Traffic scenes small enough to reason about: a flat road surface at height 0 (2 km each way), the game's
// traffic manager with its real templates, and roads and lanes laid out by the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/game_object.hpp"
#include "platform/world.hpp"
#include "support/test_world.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "world/traffic_scene.hpp"

namespace fw::test {

// Runs a function in its Update once, so that a test can call into the game from inside a frame.
class FrameCall : public Behaviour {
 public:
  std::function<void()> call;
  void Update() override {
    if (!call) return;
    auto fn = std::move(call);
    call = nullptr;
    fn();
  }
};

class TrafficTest : public ::testing::Test {
 protected:
  explicit TrafficTest(std::uint64_t seed = 1, int graphicsTier = 1);

  World& world() { return tw.world(); }
  TrafficLaneManager& manager() { return *manager_; }
  MapTrafficData& map() { return manager_->TrafficData.front(); }

  // A flat rectangle of road surface (a mesh on the "Road" layer) facing up from `center`.
  GameObject& AddRoadSurface(const Vector3& center, float halfX, float halfZ,
                             const Quaternion& rotation = kIdentity);

  // ---- The network (map 0, already active) ----
  int AddRoad(int intersectionId = -1);
  // A lane of `road` from `start` to `end`, authored like a map's lanes (stored facings and length).
  int AddLane(int road, const Vector3& start, const Vector3& end, const std::vector<Vector3>& controls = {});
  void Join(int road, int lane, int toRoad, int toLane);
  TrafficLaneData& Lane(int road, int lane) { return map().RoadData.at(road).Lanes.at(lane); }

  // ---- Vehicles ----
  // Spawns one vehicle on the lane (drawing progress until the window is free) and puts it at
  // `progress`. Fails the test when no spawn succeeds.
  AIVehicleLaneData& Spawn(int road, int lane, float progress);
  // The n-th record (in list order) of a lane.
  AIVehicleLaneData& Rec(int road, int lane, int index = 0) {
    return Lane(road, lane).ActiveAIVehicles.at(index);
  }
  VehicleTrafficData& Car(int vehicleId) { return manager_->CarObjects.at(vehicleId); }
  // A record that never moves again: stopped, with its occupancy check put off for good.
  static void Park(AIVehicleLaneData& rec);

  // ---- The player ----
  // An object on the player layer at `position`, registered as a monitored transform.
  Transform& AddPlayer(const Vector3& position);

  void Step(int frames = 1) { tw.Step(frames); }
  // Runs `fn` inside the next frame's Update.
  void CallInFrame(std::function<void()> fn);

  TestWorld tw;

 private:
  TrafficLaneManager* manager_ = nullptr;
  FrameCall* caller_ = nullptr;
};

}  // namespace fw::test
