// Scenes for the player car tests: flat ground on the "Road" layer, the game's car templates, and
// a car copied from one of them.
#pragma once

#include <vector>

#include "platform/physics.hpp"
#include "platform/vehicle.hpp"
#include "support/test_world.hpp"

namespace fw::test {

class VehicleTest : public WorldTest {
 protected:
  void SetUp() override;

  // A copy of car template `index` standing at `position` facing `yaw`, left to settle on its
  // springs for half a second.
  GameObject& Car(int index = 0, const Vector3& position = kZero, float yaw = 0.0f);
  static VehicleController& ControllerOf(GameObject& car) { return *car.GetComponent<VehicleController>(); }
  static Rigidbody& BodyOf(GameObject& car) { return *car.GetComponent<Rigidbody>(); }
  // Sets the car moving straight ahead at `kmh`.
  static void Launch(GameObject& car, float kmh);
  // A static box on the default layer (a wall, a building).
  GameObject& Wall(const Vector3& centre, const Vector3& size);
  // The car's heading on the ground, degrees (0 along +z, 90 along +x).
  static float Yaw(const GameObject& car);

  std::vector<GameObject*> templates;
};

}  // namespace fw::test
