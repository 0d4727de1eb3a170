// The player's car templates: six cars built by recipes, each with a dynamic body on the "Player"
// layer, four wheel colliders and visible wheels, the vehicle controller on the root, a siren light
// bar with its mounts, a driver seat with the wheel and pedals, and a bonnet camera mount.
#pragma once

#include <string>
#include <vector>

#include "platform/color.hpp"
#include "platform/math.hpp"

namespace fw {

class GameObject;
class World;

// Every car has this many siren light mounts ("Siren Mount 0".."Siren Mount 7" under "Siren Bar"),
// enough for the longest flash pattern.
inline constexpr int kSirenMounts = 8;

// What distinguishes one player car from another. Cars further down the list are faster, stronger
// and sharper, as the garage's statistics promise.
struct PlayerCarRecipe {
  std::string name;
  Vector3 bodySize{1.8f, 0.75f, 4.5f};  // [Units: m] lower body: width, height, length
  Vector3 cabinSize{1.6f, 0.6f, 2.3f};  // [Units: m] on top of the body
  float cabinOffset = -0.2f;            // [Units: m] cabin centre along the length from the body centre
  float wheelRadius = 0.33f;            // [Units: m]
  float wheelBase = 2.7f;               // [Units: m] between the axles
  float trackWidth = 1.55f;             // [Units: m] between the wheel centres across
  float mass = 1400.0f;                 // [Units: kg]
  Color paint = kWhite;
  Color stripe = kBlack;        // doors and bonnet band
  float motorTorque = 1700.0f;  // [Units: N m] at the driven wheels together
  float maxSpeed = 170.0f;      // [Units: km/h]
  float maxSteerAngle = 34.0f;  // [Units: deg]
  bool allWheelDrive = false;   // otherwise the rear wheels drive
  int sirenPattern = 1;         // [Limit: 1..6] flash pattern of the car's light bar
  int sirenLights = 4;          // [Limit: 1..kSirenMounts] lights the pattern uses
};

// The six cars of the game, in garage order.
[[nodiscard]] std::vector<PlayerCarRecipe> DefaultPlayerCars();

// One inactive template per recipe, named after it, on the layer named "Player" (the world's
// traffic layers are defined when missing) and tagged "Player" (root and body collider).
std::vector<GameObject*> CreatePlayerCarTemplates(
    World& world, const std::vector<PlayerCarRecipe>& cars = DefaultPlayerCars());

}  // namespace fw
