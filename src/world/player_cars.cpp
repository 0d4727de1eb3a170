// Player car templates: the recipe that assembles a drivable car from its proportions, and the six
// cars of the garage.
#include "world/player_cars.hpp"

#include <array>
#include <memory>

#include "platform/game_object.hpp"
#include "platform/material.hpp"
#include "platform/mesh_renderer.hpp"
#include "platform/physics.hpp"
#include "platform/vehicle.hpp"
#include "platform/world.hpp"
#include "world/meshes.hpp"
#include "world/traffic_scene.hpp"

namespace fw {

namespace {

constexpr float kSuspensionTravel = 0.25f;  // [Units: m]
constexpr float kGroundClearance = 0.22f;   // [Units: m] under the body
constexpr float kStaticSag = 0.08f;         // [Units: m] the springs give under the car's weight
constexpr float kDampingPerKg = 3.3f;       // [Units: N s/m per kg]
constexpr float kAntiRollPerKg = 6.0f;      // [Units: N per kg]
constexpr float kComHeight = 0.25f;         // [Units: m] above the body's underside: a car that corners
const Color kTyre{0.07f, 0.07f, 0.07f, 1.0f};
const Color kGlass{0.12f, 0.16f, 0.22f, 1.0f};
const Color kLightBar{0.15f, 0.15f, 0.17f, 1.0f};

// Shared by every copy of one car: meshes and materials are looked at, never changed per car.
struct CarParts {
  PlayerCarRecipe car;
  MeshPtr body;
  MeshPtr stripe;
  MeshPtr cabin;
  MeshPtr wheel;
  MeshPtr lightBar;
  MaterialPtr paint;
  MaterialPtr stripePaint;
  MaterialPtr glass;
  MaterialPtr tyre;
  MaterialPtr bar;
};

GameObject& Child(GameObject& parent, const std::string& name, const Vector3& localPosition) {
  GameObject& go = parent.world().CreateObject(name, &parent);
  go.SetLayer(parent.layer());
  go.transform().SetLocalPosition(localPosition);
  return go;
}

void Draw(GameObject& go, const MeshPtr& mesh, const MaterialPtr& material) {
  auto& r = go.AddComponent<MeshRenderer>();
  r.mesh = mesh;
  r.materials = {material};
}

// The siren bar across the roof, its mounts spread evenly from left to right.
void SirenBar(GameObject& root, const CarParts& p, float roofY) {
  const PlayerCarRecipe& car = p.car;
  GameObject& bar = Child(root, "Siren Bar", {0.0f, roofY + 0.06f, car.cabinOffset + car.cabinSize.z * 0.1f});
  Draw(bar, p.lightBar, p.bar);
  const float width = car.cabinSize.x * 0.8f;
  for (int i = 0; i < kSirenMounts; ++i) {
    const float x = -width * 0.5f + width * (static_cast<float>(i) + 0.5f) / static_cast<float>(kSirenMounts);
    Child(bar, "Siren Mount " + std::to_string(i), {x, 0.08f, 0.0f});
  }
}

// The driver sits on the left behind the wheel; the figure's hands and feet find their targets here.
void DriverSeat(GameObject& root, const PlayerCarRecipe& car) {
  const float seatX = -car.trackWidth * 0.22f;
  const float seatY = kGroundClearance + car.bodySize.y * 0.55f;
  const float seatZ = car.cabinOffset + car.cabinSize.z * 0.05f;
  GameObject& seat = Child(root, "Driver Seat", {seatX, seatY, seatZ});
  GameObject& wheel = Child(seat, "Steering Wheel", {0.0f, 0.42f, 0.45f});
  wheel.transform().SetLocalEulerAngles({-20.0f, 0.0f, 0.0f});
  Child(wheel, "Grip R", {0.18f, 0.0f, 0.0f});
  Child(wheel, "Grip L", {-0.18f, 0.0f, 0.0f});
  Child(seat, "Pedal Throttle", {0.12f, -0.15f, 0.85f});
  Child(seat, "Pedal Brake", {-0.08f, -0.15f, 0.85f});
}

void BuildCar(GameObject& root, const CarParts& p) {
  const PlayerCarRecipe& car = p.car;
  const int layer = root.world().layers.NameToLayer("Player");
  root.SetLayer(layer < 0 ? 0 : layer);
  root.tag = "Player";

  auto& body = root.AddComponent<Rigidbody>();
  body.SetMass(car.mass);
  body.drag = 0.02f;
  body.angularDrag = 0.5f;
  body.interpolation = RigidbodyInterpolation::Interpolate;
  body.SetCenterOfMass({0.0f, kGroundClearance + kComHeight, 0.0f});

  // Props and traffic recognise the player by the collider they were hit with.
  GameObject& colliderObj = Child(root, "Collider", kZero);
  colliderObj.tag = "Player";
  auto& box = colliderObj.AddComponent<BoxCollider>();
  const float height = car.bodySize.y + car.cabinSize.y;
  box.SetSize({car.bodySize.x, height, car.bodySize.z});
  box.SetCenter({0.0f, kGroundClearance + height * 0.5f, 0.0f});

  const float bodyMid = kGroundClearance + car.bodySize.y * 0.5f;
  Draw(Child(root, "Body", {0.0f, bodyMid, 0.0f}), p.body, p.paint);
  Draw(Child(root, "Stripe", {0.0f, bodyMid + car.bodySize.y * 0.1f, car.bodySize.z * 0.05f}), p.stripe,
       p.stripePaint);
  const float roofY = kGroundClearance + car.bodySize.y + car.cabinSize.y;
  Draw(Child(root, "Cabin", {0.0f, roofY - car.cabinSize.y * 0.5f, car.cabinOffset}), p.cabin, p.glass);
  SirenBar(root, p, roofY);
  DriverSeat(root, car);
  Child(root, "Bonnet Camera",
        {0.0f, kGroundClearance + car.bodySize.y + 0.45f, car.cabinOffset + car.cabinSize.z * 0.5f});

  auto& controller = root.AddComponent<VehicleController>();
  const float halfBase = car.wheelBase * 0.5f;
  const float halfTrack = car.trackWidth * 0.5f;
  const float spring = car.mass * 9.81f * 0.25f / kStaticSag;
  struct Corner {
    const char* name;
    float x;
    float z;
    bool front;
  };
  const std::array<Corner, 4> corners{{{"FL", -halfTrack, halfBase, true},
                                       {"FR", halfTrack, halfBase, true},
                                       {"RL", -halfTrack, -halfBase, false},
                                       {"RR", halfTrack, -halfBase, false}}};
  for (const Corner& c : corners) {
    GameObject& mount = Child(root, std::string("Wheel Collider ") + c.name,
                              {c.x, car.wheelRadius + kSuspensionTravel * 0.5f, c.z});
    auto& wheel = mount.AddComponent<WheelCollider>();
    wheel.radius = car.wheelRadius;
    wheel.suspensionDistance = kSuspensionTravel;
    wheel.suspensionSpring.spring = spring;
    wheel.suspensionSpring.damper = car.mass * kDampingPerKg;
    // Tyre forces at the height of the centre of mass: hard cornering slides the car rather than
    // rolling it onto its roof.
    wheel.forceAppPointDistance = kGroundClearance + kComHeight;
    wheel.forwardFriction.stiffness = 1.2f;

    GameObject& visible = Child(root, std::string("Wheel ") + c.name, {c.x, car.wheelRadius, c.z});
    Draw(visible, p.wheel, p.tyre);
    controller.wheels.push_back({.collider = &wheel,
                                 .visual = &visible.transform(),
                                 .steers = c.front,
                                 .driven = car.allWheelDrive || !c.front,
                                 .left = c.x < 0.0f});
  }
  controller.maxMotorTorque = car.motorTorque;
  controller.maxBrakeTorque = car.mass * 2.0f;
  controller.handbrakeTorque = car.mass * 3.0f;
  controller.maxSpeed = car.maxSpeed;
  controller.maxSteerAngle = car.maxSteerAngle;
  controller.highSpeedSteerAngle = car.maxSteerAngle * 0.2f;
  controller.antiRoll = car.mass * kAntiRollPerKg;
  controller.downforce = car.mass * 1.5e-5f;
}

}  // namespace

std::vector<PlayerCarRecipe> DefaultPlayerCars() {
  std::vector<PlayerCarRecipe> cars(6);
  cars[0] = {.name = "Hatch Patrol",
             .bodySize = {1.75f, 0.72f, 3.9f},
             .cabinSize = {1.55f, 0.6f, 2.0f},
             .cabinOffset = -0.3f,
             .wheelRadius = 0.31f,
             .wheelBase = 2.45f,
             .trackWidth = 1.5f,
             .mass = 1150.0f,
             .paint = {0.92f, 0.93f, 0.95f, 1.0f},
             .stripe = {0.1f, 0.25f, 0.75f, 1.0f},
             .motorTorque = 1150.0f,
             .maxSpeed = 150.0f,
             .maxSteerAngle = 33.0f,
             .sirenPattern = 1,
             .sirenLights = 4};
  cars[1] = {.name = "Saloon Patrol",
             .bodySize = {1.82f, 0.75f, 4.6f},
             .cabinSize = {1.62f, 0.6f, 2.4f},
             .cabinOffset = -0.15f,
             .wheelRadius = 0.33f,
             .wheelBase = 2.8f,
             .trackWidth = 1.56f,
             .mass = 1450.0f,
             .paint = {0.08f, 0.12f, 0.3f, 1.0f},
             .stripe = {0.95f, 0.95f, 0.95f, 1.0f},
             .motorTorque = 1700.0f,
             .maxSpeed = 170.0f,
             .maxSteerAngle = 34.0f,
             .sirenPattern = 2,
             .sirenLights = 4};
  cars[2] = {.name = "Ranger",
             .bodySize = {1.95f, 0.95f, 4.7f},
             .cabinSize = {1.85f, 0.75f, 2.9f},
             .cabinOffset = -0.35f,
             .wheelRadius = 0.38f,
             .wheelBase = 2.85f,
             .trackWidth = 1.65f,
             .mass = 2000.0f,
             .paint = {0.16f, 0.3f, 0.18f, 1.0f},
             .stripe = {0.9f, 0.75f, 0.1f, 1.0f},
             .motorTorque = 2600.0f,
             .maxSpeed = 175.0f,
             .maxSteerAngle = 34.0f,
             .allWheelDrive = true,
             .sirenPattern = 3,
             .sirenLights = 6};
  cars[3] = {.name = "Muscle",
             .bodySize = {1.9f, 0.7f, 4.8f},
             .cabinSize = {1.6f, 0.55f, 2.1f},
             .cabinOffset = -0.35f,
             .wheelRadius = 0.34f,
             .wheelBase = 2.9f,
             .trackWidth = 1.6f,
             .mass = 1600.0f,
             .paint = {0.75f, 0.08f, 0.08f, 1.0f},
             .stripe = {0.05f, 0.05f, 0.05f, 1.0f},
             .motorTorque = 2300.0f,
             .maxSpeed = 205.0f,
             .maxSteerAngle = 35.0f,
             .sirenPattern = 4,
             .sirenLights = 5};
  cars[4] = {.name = "Interceptor",
             .bodySize = {1.92f, 0.66f, 4.75f},
             .cabinSize = {1.6f, 0.52f, 2.2f},
             .cabinOffset = -0.25f,
             .wheelRadius = 0.35f,
             .wheelBase = 2.85f,
             .trackWidth = 1.64f,
             .mass = 1700.0f,
             .paint = {0.06f, 0.06f, 0.07f, 1.0f},
             .stripe = {0.85f, 0.85f, 0.88f, 1.0f},
             .motorTorque = 2750.0f,
             .maxSpeed = 235.0f,
             .maxSteerAngle = 36.0f,
             .allWheelDrive = true,
             .sirenPattern = 5,
             .sirenLights = 7};
  cars[5] = {.name = "Hyper Pursuit",
             .bodySize = {2.0f, 0.6f, 4.5f},
             .cabinSize = {1.55f, 0.48f, 1.9f},
             .cabinOffset = -0.2f,
             .wheelRadius = 0.35f,
             .wheelBase = 2.75f,
             .trackWidth = 1.7f,
             .mass = 1400.0f,
             .paint = {0.98f, 0.55f, 0.05f, 1.0f},
             .stripe = {0.1f, 0.1f, 0.12f, 1.0f},
             .motorTorque = 2650.0f,
             .maxSpeed = 265.0f,
             .maxSteerAngle = 37.0f,
             .allWheelDrive = true,
             .sirenPattern = 6,
             .sirenLights = 8};
  return cars;
}

std::vector<GameObject*> CreatePlayerCarTemplates(World& world, const std::vector<PlayerCarRecipe>& cars) {
  DefineTrafficLayers(world);
  const MaterialPtr glass = MakeMaterial("Player glass", kGlass);
  const MaterialPtr tyre = MakeMaterial("Player tyre", kTyre);
  const MaterialPtr bar = MakeMaterial("Siren bar", kLightBar);
  std::vector<GameObject*> templates;
  templates.reserve(cars.size());
  for (const PlayerCarRecipe& car : cars) {
    const Vector3 stripeSize{car.bodySize.x + 0.02f, car.bodySize.y * 0.25f, car.bodySize.z * 0.45f};
    auto parts = std::make_shared<CarParts>(CarParts{
        .car = car,
        .body = MakeBoxMesh(car.bodySize, car.name + " body"),
        .stripe = MakeBoxMesh(stripeSize, car.name + " stripe"),
        .cabin = MakeBoxMesh(car.cabinSize, car.name + " cabin"),
        .wheel = MakeWheelMesh(car.wheelRadius, 0.24f, 18, car.name + " wheel"),
        .lightBar = MakeBoxMesh({car.cabinSize.x * 0.85f, 0.12f, 0.3f}, car.name + " siren bar"),
        .paint = MakeMaterial(car.name + " paint", car.paint),
        .stripePaint = MakeMaterial(car.name + " stripe", car.stripe),
        .glass = glass,
        .tyre = tyre,
        .bar = bar,
    });
    templates.push_back(
        &world.CreateTemplate(car.name, [parts](GameObject& root) { BuildCar(root, *parts); }));
  }
  return templates;
}

}  // namespace fw
