// Traffic vehicle templates: the recipe that assembles a car from its proportions, and the five cars.
#include "world/traffic_vehicles.hpp"

#include <array>
#include <memory>

#include "platform/audio_source.hpp"
#include "platform/game_object.hpp"
#include "platform/material.hpp"
#include "platform/mesh_renderer.hpp"
#include "platform/physics.hpp"
#include "platform/world.hpp"
#include "traffic/ai_car_handler.hpp"
#include "traffic/vehicle_ref_data.hpp"
#include "world/meshes.hpp"

namespace fw {

namespace {

// Turns car recipes into vehicle templates. CreateTrafficVehicleTemplates makes the meshes and
// materials for each recipe, packs them into a CarParts and gives the world a callback that runs
// BuildCar on a root object. BuildCar hangs the collider, body, cabin, wheels, lamps and sounds
// below that root, then wires them by pointer into AICarHandler and VehicleRefData. Positions are
// measured from the root, which lies on the road midway between the axles, with x across, y up and
// z towards the front. The lamp mesh and the glass, tyre and hazard materials are made once per
// call and shared by all its cars.
constexpr float kSuspensionTravel = 0.3f;   // [Units: m]
constexpr float kGroundClearance = 0.25f;   // [Units: m] under the body
constexpr float kCentreOfMassDrop = -0.3f;  // [Units: m] below the middle of the body collider
const Color kHazardDim{0.35f, 0.2f, 0.05f, 1.0f};
const Color kHazardLit{1.0f, 0.6f, 0.05f, 1.0f};
const Color kTyre{0.08f, 0.08f, 0.08f, 1.0f};
const Color kGlass{0.15f, 0.2f, 0.25f, 1.0f};

// Shared by every clone of one car: meshes and materials are looked at, never changed per vehicle.
struct CarParts {
  TrafficCarRecipe car;
  TrafficVehicleSounds sounds;
  MeshPtr body;
  MeshPtr cabin;
  MeshPtr wheel;
  MeshPtr lamp;
  MaterialPtr paint;
  MaterialPtr glass;
  MaterialPtr tyre;
  MaterialPtr hazardDim;
  MaterialPtr hazardLit;
};

// The layer is copied from the parent once, at creation, so a parent needs its final layer before
// its first child is made.
GameObject& Child(GameObject& parent, const std::string& name, const Vector3& localPosition) {
  GameObject& go = parent.world().CreateObject(name, &parent);
  go.SetLayer(parent.layer());
  go.transform().SetLocalPosition(localPosition);
  return go;
}

// The renderer is returned so that a caller can keep hold of it, as BuildCar does with the painted
// body.
MeshRenderer& Draw(GameObject& go, const MeshPtr& mesh, const MaterialPtr& material) {
  auto& r = go.AddComponent<MeshRenderer>();
  r.mesh = mesh;
  r.materials = {material};
  return r;
}

// Two lamps at the corners of the body's rear, as one switchable object.
GameObject& HazardLights(GameObject& root, const CarParts& p, const std::string& name,
                         const MaterialPtr& look, const Vector3& localPosition) {
  GameObject& lights = Child(root, name, localPosition);
  // For a body 1.7 m wide, 0.75 m high and 3.8 m long the lamp centres lie at x = 0.7 either way,
  // y = 0.25 + 0.5625 = 0.8125 and z = -1.9. The 0.15 m inset keeps a lamp 0.2 m wide within the
  // body's side.
  const float x = p.car.bodySize.x * 0.5f - 0.15f;
  const float y = kGroundClearance + p.car.bodySize.y * 0.75f;
  const float z = -p.car.bodySize.z * 0.5f;
  for (const float side : {-1.0f, 1.0f}) {
    GameObject& lamp = Child(lights, side < 0.0f ? "Lamp L" : "Lamp R", {side * x, y, z});
    Draw(lamp, p.lamp, look);
  }
  return lights;
}

// Assembles one car below the given root. The order counts in two places: the root's layer comes
// before any child, and the collider object is made before the other children.
void BuildCar(GameObject& root, const CarParts& p) {
  const TrafficCarRecipe& car = p.car;
  const int layer = root.world().layers.NameToLayer("Traffic");
  // NameToLayer gives a negative number for an unknown name, which is no valid layer, hence the
  // fallback. Set after the children, the layer would not reach them.
  root.SetLayer(layer < 0 ? 0 : layer);

  auto& body = root.AddComponent<Rigidbody>();
  body.SetMass(car.templateMass);
  // A kinematic body is not moved by forces, so the car stays where it is put until this flag is
  // cleared, whatever torque its wheels get.
  body.SetIsKinematic(true);
  body.useGravity = false;

  // First child: the body collider the traffic manager's VehicleRefData points at.
  GameObject& colliderObj = Child(root, "Collider", kZero);
  auto& box = colliderObj.AddComponent<BoxCollider>();
  // One box covers body and cabin together at the body's full width and length. With a body of
  // 0.75 m and a cabin of 0.6 m it is 1.35 m high, centred at 0.925 m, and so reaches from 0.25 m
  // to 1.6 m above the road.
  const float height = car.bodySize.y + car.cabinSize.y;
  box.SetSize({car.bodySize.x, height, car.bodySize.z});
  box.SetCenter({0.0f, kGroundClearance + height * 0.5f, 0.0f});

  GameObject& bodyObj = Child(root, "Body", {0.0f, kGroundClearance + car.bodySize.y * 0.5f, 0.0f});
  MeshRenderer& paint = Draw(bodyObj, p.body, p.paint);
  // The cabin's middle is half its own height above the body's top: 0.25 + 0.75 + 0.3 = 1.3 m for
  // the hatchback, which puts its floor at 1.0 m, exactly on the body. A negative cabinOffset
  // moves it towards the rear.
  GameObject& cabinObj = Child(
      root, "Cabin", {0.0f, kGroundClearance + car.bodySize.y + car.cabinSize.y * 0.5f, car.cabinOffset});
  Draw(cabinObj, p.cabin, p.glass);

  auto& handler = root.AddComponent<AICarHandler>();
  handler.Config.CenterOfMass = {0.0f, kCentreOfMassDrop, 0.0f};
  // Height above the road, worked out from the middle of the collider box: 0.925 - 0.3 = 0.625 m
  // for the hatchback, and 1.3 - 0.3 = 1.0 m for the taller van.
  const float comHeight = kGroundClearance + height * 0.5f + kCentreOfMassDrop;
  auto& refs = root.AddComponent<VehicleRefData>();
  const float halfBase = car.wheelBase * 0.5f;
  const float halfTrack = car.trackWidth * 0.5f;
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
  // Each corner gets two separate objects, a wheel collider that carries the car and a mesh that
  // is only seen. The table's order, left before right and front before rear, becomes the order of
  // every wheel list filled here, so Wheels and WheelTransforms match index by index.
  for (const Corner& c : corners) {
    // The mount sits half the suspension travel above the wheel centre. With a radius of 0.3 m it
    // is at 0.45 m; sprung halfway, the wheel hangs 0.15 m lower, at 0.3 m, which is where the
    // visible wheel is placed and where the tyre just meets the road.
    GameObject& mount = Child(root, std::string("Wheel Collider ") + c.name,
                              {c.x, car.wheelRadius + kSuspensionTravel * 0.5f, c.z});
    auto& wheel = mount.AddComponent<WheelCollider>();
    wheel.radius = car.wheelRadius;
    wheel.suspensionDistance = kSuspensionTravel;
    // Tyre forces at the height of the centre of mass rather than on the road: a sharp turn at
    // speed slides a driven car instead of rolling it onto its roof.
    wheel.forceAppPointDistance = comHeight;
    (c.front ? handler.Config.FrontWheels : handler.Config.RearWheels).emplace_back(&wheel);

    GameObject& visible = Child(root, std::string("Wheel ") + c.name, {c.x, car.wheelRadius, c.z});
    Draw(visible, p.wheel, p.tyre);
    refs.Wheels.emplace_back(&visible.transform());
    handler.Config.WheelTransforms.emplace_back(&visible.transform());
  }

  // The unlit lamps show where both sit; the lit ones wait out of sight until the hazards blink.
  GameObject& off = HazardLights(root, p, "Hazards Off", p.hazardDim, kZero);
  // Both sets use the same lamp offsets, so moving this object to local zero lays the lit lamps
  // exactly over the dim ones.
  GameObject& on = HazardLights(root, p, "Hazards On", p.hazardLit, {0.0f, -10000.0f, 0.0f});
  refs.HazardLightsOff = &off.transform();
  refs.HazardLightsOn = &on.transform();

  auto& horn = root.AddComponent<AudioSource>();
  horn.clip = p.sounds.horn;
  horn.spatialBlend = 1.0f;
  horn.minDistance = 5.0f;
  horn.maxDistance = 150.0f;

  GameObject& burningObj = Child(root, "Burning Sound", {0.0f, 1.0f, 0.0f});
  auto& burning = burningObj.AddComponent<AudioSource>();
  burning.clip = p.sounds.burning;
  burning.loop = true;
  burning.spatialBlend = 1.0f;
  // The loop starts silent and is heard only once its volume is raised, which the handler can do
  // through the pointer it gets below.
  burning.SetVolume(0.0f);

  handler.BurningAudioSource = &burning;
  // This is the renderer of the lower body alone; the cabin's glass has its own renderer, which
  // the handler is not given.
  handler.VehicleBodyRenderer = &paint;
  handler.Config.MaxSpeed = car.maxSpeed;
  handler.Config.ForceAmount = car.forceAmount;
  handler.Config.MaxSteer = car.maxSteer;
  handler.Config.ForwardStiffness = 1.0f;
  handler.Config.SidewaysStiffness = 1.0f;
}

}  // namespace

// Each entry names every field of the recipe, so the header's defaults play no part here.
// Designated initialisers have to follow the declaration order, and a field left out would quietly
// take its default.
std::vector<TrafficCarRecipe> DefaultTrafficCars() {
  std::vector<TrafficCarRecipe> cars(5);
  cars[0] = {.name = "Hatchback",
             .bodySize = {1.7f, 0.75f, 3.8f},
             .cabinSize = {1.55f, 0.6f, 2.0f},
             .cabinOffset = -0.3f,
             .wheelRadius = 0.3f,
             .wheelBase = 2.4f,
             .trackWidth = 1.45f,
             .templateMass = 6000.0f,
             .paint = {0.85f, 0.12f, 0.1f, 1.0f},
             .maxSpeed = 75.0f,
             .forceAmount = 4500.0f,
             .maxSteer = 22.0f};
  cars[1] = {.name = "Saloon",
             .bodySize = {1.8f, 0.75f, 4.6f},
             .cabinSize = {1.6f, 0.6f, 2.4f},
             .cabinOffset = -0.1f,
             .wheelRadius = 0.33f,
             .wheelBase = 2.8f,
             .trackWidth = 1.55f,
             .templateMass = 8400.0f,
             .paint = {0.15f, 0.3f, 0.7f, 1.0f},
             .maxSpeed = 85.0f,
             .forceAmount = 5500.0f,
             .maxSteer = 20.0f};
  // The tallest of the five: body and cabin make 2.1 m, against 1.35 m for the hatchback. Mass,
  // wheel base and steering limit go with that size.
  cars[2] = {.name = "Van",
             .bodySize = {2.0f, 1.2f, 5.0f},
             .cabinSize = {1.9f, 0.9f, 3.6f},
             .cabinOffset = -0.5f,
             .wheelRadius = 0.36f,
             .wheelBase = 3.2f,
             .trackWidth = 1.7f,
             .templateMass = 13200.0f,
             .paint = {0.92f, 0.92f, 0.9f, 1.0f},
             .maxSpeed = 70.0f,
             .forceAmount = 7000.0f,
             .maxSteer = 18.0f};
  // The only car with a positive cabinOffset. Its 1.8 m cabin runs from z = -0.3 to 1.5 on a body
  // that runs from -2.6 to 2.6, which leaves 2.3 m of open bed behind it.
  cars[3] = {.name = "Pickup",
             .bodySize = {1.95f, 0.9f, 5.2f},
             .cabinSize = {1.8f, 0.75f, 1.8f},
             .cabinOffset = 0.6f,
             .wheelRadius = 0.4f,
             .wheelBase = 3.2f,
             .trackWidth = 1.7f,
             .templateMass = 11400.0f,
             .paint = {0.2f, 0.45f, 0.2f, 1.0f},
             .maxSpeed = 80.0f,
             .forceAmount = 6500.0f,
             .maxSteer = 19.0f};
  cars[4] = {.name = "Taxi",
             .bodySize = {1.8f, 0.8f, 4.7f},
             .cabinSize = {1.6f, 0.62f, 2.4f},
             .cabinOffset = -0.15f,
             .wheelRadius = 0.33f,
             .wheelBase = 2.85f,
             .trackWidth = 1.55f,
             .templateMass = 8700.0f,
             .paint = {0.98f, 0.8f, 0.1f, 1.0f},
             .maxSpeed = 85.0f,
             .forceAmount = 5500.0f,
             .maxSteer = 20.0f};
  return cars;
}

// The result has one pointer per recipe in the same order, and an empty list gives an empty
// result. The objects are created by the world; the vector does not own them.
std::vector<GameObject*> CreateTrafficVehicleTemplates(World& world,
                                                       const std::vector<TrafficCarRecipe>& cars,
                                                       const TrafficVehicleSounds& sounds) {
  const MeshPtr lamp = MakeBoxMesh({0.2f, 0.12f, 0.05f}, "Hazard lamp");
  const MaterialPtr glass = MakeMaterial("Glass", kGlass);
  const MaterialPtr tyre = MakeMaterial("Tyre", kTyre);
  const MaterialPtr dim = MakeMaterial("Hazard off", kHazardDim);
  const MaterialPtr lit = MakeMaterial("Hazard on", kHazardLit);
  std::vector<GameObject*> templates;
  templates.reserve(cars.size());
  for (const TrafficCarRecipe& car : cars) {
    // CarParts holds its own copy of the recipe, because `car` refers into the caller's vector.
    // The callback captures the shared pointer by value, so it can run after this function has
    // returned, and copies of the callback still use the same meshes and materials.
    auto parts = std::make_shared<CarParts>(CarParts{
        .car = car,
        .sounds = sounds,
        .body = MakeBoxMesh(car.bodySize, car.name + " body"),
        .cabin = MakeBoxMesh(car.cabinSize, car.name + " cabin"),
        .wheel = MakeWheelMesh(car.wheelRadius, 0.22f, 16, car.name + " wheel"),
        .lamp = lamp,
        .paint = MakeMaterial(car.name + " paint", car.paint),
        .glass = glass,
        .tyre = tyre,
        .hazardDim = dim,
        .hazardLit = lit,
    });
    templates.push_back(
        &world.CreateTemplate(car.name, [parts](GameObject& root) { BuildCar(root, *parts); }));
  }
  return templates;
}

}  // namespace fw
