// Player car test scenes.
#include "engine/vehicle/vehicle_fixture.hpp"

#include <cmath>

#include "world/meshes.hpp"
#include "world/player_cars.hpp"
#include "world/traffic_scene.hpp"

namespace fw::test {

// Builds the scene the player car tests share and gives them cars to drive on it. Layers are
// defined first because the ground looks up "Road" by name. SetUp fills templates, Car copies from
// them, and Launch and Yaw then work on the copy. Car also steps the world for half a second, so
// anything already in the scene moves on as well.
void VehicleTest::SetUp() {
  DefineTrafficLayers(world());
  GameObject& ground = world().CreateObject("Ground");
  ground.SetLayer(world().layers.NameToLayer("Road"));
  // Triangles rather than a box: ray casts against a convex shape this large are off by centimetres.
  ground.transform().SetPosition({0.0f, -0.5f, 0.0f});
  ground.AddComponent<MeshCollider>().SetSharedMesh(MakeBoxMesh({2000.0f, 1.0f, 2000.0f}, "Ground"));
  templates = CreatePlayerCarTemplates(world());
}

GameObject& VehicleTest::Car(int index, const Vector3& position, float yaw) {
  GameObject* car =
      world().Instantiate(*templates.at(static_cast<std::size_t>(index)), position, Euler(0.0f, yaw, 0.0f));
  tw.StepSeconds(0.5f);
  return *car;
}

void VehicleTest::Launch(GameObject& car, float kmh) {
  // Velocity is in metres per second: 90 km/h becomes 25.
  BodyOf(car).SetVelocity(car.transform().forward() * (kmh / 3.6f));
}

GameObject& VehicleTest::Wall(const Vector3& centre, const Vector3& size) {
  GameObject& wall = world().CreateObject("Wall");
  wall.transform().SetPosition(centre);
  wall.AddComponent<BoxCollider>().SetSize(size);
  return wall;
}

float VehicleTest::Yaw(const GameObject& car) {
  const Vector3 f = car.transform().forward();
  // The result lies between -180 and 180.
  return std::atan2(f.x, f.z) * kRad2Deg;
}

}  // namespace fw::test
