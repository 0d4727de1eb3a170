// The traffic vehicle templates: five cars built by recipes, each with a body collider on the
// traffic layer, a rigid body, four wheel colliders and visible wheels, hazard lights, a horn and
// the controller with its driving settings.
#pragma once

#include <string>
#include <vector>

#include "platform/audio_clip.hpp"
#include "platform/color.hpp"
#include "platform/math.hpp"

namespace fw {

class GameObject;
class World;

// What distinguishes one traffic car from another.
struct TrafficCarRecipe {
  std::string name;
  Vector3 bodySize{1.8f, 0.8f, 4.2f};   // [Units: m] lower body: width, height, length
  Vector3 cabinSize{1.6f, 0.6f, 2.2f};  // [Units: m] on top of the body
  float cabinOffset = -0.2f;            // [Units: m] cabin centre along the length from the body centre
  float wheelRadius = 0.33f;            // [Units: m]
  float wheelBase = 2.6f;               // [Units: m] between the axles
  float trackWidth = 1.55f;             // [Units: m] between the wheel centres across
  float templateMass = 7200.0f;  // [Units: kg] before the manager scales it by AveragePlayerMass / 6000
  Color paint = kWhite;
  float maxSpeed = 80.0f;       // [Units: mph]
  float forceAmount = 5500.0f;  // motor and brake torque scale
  float maxSteer = 20.0f;       // [Units: degrees]
};

// The five cars of the default city: hatchback, saloon, van, pickup and taxi.
[[nodiscard]] std::vector<TrafficCarRecipe> DefaultTrafficCars();

struct TrafficVehicleSounds {
  AudioClipPtr horn;
  AudioClipPtr burning;
};

// One inactive template per recipe, on the layer named "Traffic" (layer 0 when it is not defined).
std::vector<GameObject*> CreateTrafficVehicleTemplates(World& world,
                                                       const std::vector<TrafficCarRecipe>& cars,
                                                       const TrafficVehicleSounds& sounds);

}  // namespace fw
