// A scripted heavy body on the player's layer that rams traffic vehicles one after another, for
// headless demos and tests of what the traffic does when it is hit.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "platform/component.hpp"
#include "platform/math.hpp"
#include "platform/random.hpp"
#include "platform/ref.hpp"
#include "platform/transform.hpp"

namespace fw {

class Rigidbody;

// Lives on an always-active object and drives a box body it creates (inactive between rams). From
// `firstAt` seconds after its first physics step, every `interval` seconds it picks the nearest vehicle to
// `around` that rides its lane with collisions on, comes at it from the side at `speed` and drives on for
// `driveSeconds`, then parks again.
class TrafficRammer : public Behaviour {
 public:
  // ---- Settings ----
  Ref<Transform> around;       // the targets are looked for near this point
  int rams = 0;                // vehicles to hit in all
  float firstAt = 5.0f;        // [Units: s] until the first ram
  float interval = 10.0f;      // [Units: s] between rams
  float speed = 22.0f;         // [Units: m/s]
  float mass = 3000.0f;        // [Units: kg]
  float driveSeconds = 0.6f;   // [Units: s] of pushing on through the target
  float searchRadius = 80.0f;  // [Units: m] around `around`
  float approach = 7.0f;       // [Units: m] from the target's centre line when launched

  // ---- Results ----
  struct Ram {
    int vehicleId = 0;
    double at = 0.0;  // [Units: s] game time of the launch
  };
  std::vector<Ram> rammed;  // the vehicles hit, in order
  int attempts = 0;         // launches, hits or misses

  void FixedUpdate() override;

  [[nodiscard]] bool IsDone() const { return static_cast<int>(rammed.size()) >= rams; }
  [[nodiscard]] GameObject* body() const { return body_.Get(); }

 private:
  enum class Phase : std::uint8_t { Waiting, Driving, Watching };
  // The vehicle to ram next, or -1.
  [[nodiscard]] int PickTarget() const;
  bool Launch(int vehicleId);
  void Park();
  // The body, parked; made at the first physics step, once the settings are in.
  void MakeBody();

  Ref<GameObject> body_;
  Phase phase_ = Phase::Waiting;
  float nextRamAt_ = 0.0f;
  float phaseLeft_ = 0.0f;
  int target_ = -1;
  int hitsBefore_ = 0;
  double launchedAt_ = 0.0;
  Vector3 lastAround_{0.0f};
  Vector3 heading_{0.0f};  // of `around` in the ground plane; zero while it stands still
  bool tracking_ = false;
  Vector3 velocity_{0.0f};
  std::set<int> tried_;
};

}  // namespace fw
