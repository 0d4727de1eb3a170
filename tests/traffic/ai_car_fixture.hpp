// Scenes for the AI vehicle tests: a vehicle cloned from the game's first car template and set up by
// hand, hand-made collisions, and navigation meshes built from road strips.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "platform/nav.hpp"
#include "platform/physics.hpp"
#include "traffic/ai_car_handler.hpp"
#include "traffic/traffic_fixture.hpp"
#include "traffic/vehicle_ref_data.hpp"

namespace fw::test {

// A heavy body that drives on at a set velocity for a while, as a player's car ramming would.
class Ram : public Behaviour {
 public:
  Vector3 velocity{0.0f};   // [Units: m/s]
  float seconds = 0.5f;     // [Units: s] of driving on
  bool leaveAfter = false;  // deactivates its object when done

  void FixedUpdate() override;
};

// Runs a function in every frame's Update.
class EveryFrame : public Behaviour {
 public:
  std::function<void()> call;
  void Update() override {
    if (call) call();
  }
};

class AICarTest : public TrafficTest {
 protected:
  using Action = TrafficLaneManager::ActionWhenHit;

  // A clone of the first car template at `position` facing `yaw`, set up the way spawning does it,
  // with its own traffic record (on its rails, its lane position where it stands).
  AICarHandler& FreshVehicle(const Vector3& position = kZero, float yaw = 0.0f);
  VehicleTrafficData& RecordOf(const AICarHandler& h);
  VehicleRefData& RefsOf(const AICarHandler& h) { return *h.gameObject().GetComponent<VehicleRefData>(); }

  // An object on the player layer (a hit from it damages) or on the default layer.
  GameObject& Other(bool player);
  // A 3,000 kg box on the player layer at `position`, driving on at `velocity`.
  Ram& AddRammer(const Vector3& position, const Vector3& velocity);
  // Runs `fn` in the Update of every frame from now on.
  void CallEveryFrame(std::function<void()> fn);
  // A collision as the engine reports it: `speed` m/s of relative velocity, one contact point.
  static Collision Hit(GameObject& other, float speed, const Vector3& point = {0.0f, 1.0f, 0.0f});

  // The controller's calculation-step work, `n` times at the last frame's time.
  static void Updates(AICarHandler& h, int n) {
    for (int i = 0; i < n; ++i) h.TrafficAIUpdate();
  }
  // Past the gate a freshly set-up vehicle keeps against collisions.
  static void OpenImpactGate(AICarHandler& h) { Updates(h, 7); }

  // A flat navigation strip along z, `halfWidth` of road either side of x = `centerX`, from z0 to z1
  // (the mesh keeps the agent radius of 1 m from its edges).
  bool BuildNavStrip(float centerX, float halfWidth, float z0, float z1);
  bool BuildNav(const std::vector<MeshPtr>& meshes);
  NavMesh& Nav() { return world().GetSystem<NavMesh>(); }

 private:
  std::deque<VehicleTrafficData> records_;
};

// A flat quad mesh facing up, centred at (cx, y, cz).
MeshPtr FlatQuad(float cx, float cz, float halfX, float halfZ, float y = 0.0f);

}  // namespace fw::test
