// Player car templates: the recipe that assembles a drivable car from its proportions, and the six
// cars of the garage.
#include "world/player_cars.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "effects/booster.hpp"
#include "effects/car_driver_handler.hpp"
#include "effects/police_sirens.hpp"
#include "platform/animator.hpp"
#include "platform/audio_source.hpp"
#include "platform/game_object.hpp"
#include "platform/lens_flare.hpp"
#include "platform/material.hpp"
#include "platform/mesh_renderer.hpp"
#include "platform/physics.hpp"
#include "platform/vehicle.hpp"
#include "platform/world.hpp"
#include "world/meshes.hpp"
#include "world/sounds.hpp"
#include "world/traffic_scene.hpp"

namespace fw {

namespace {

// Assembles drivable cars from boxes, wheels and components according to recipes of proportions.
// CreatePlayerCarTemplates makes the meshes and materials, gathers them with the recipe in a
// CarParts and registers a template whose callback runs BuildCar on a root object. BuildCar sets
// up the root and its physics, then adds the body, cabin, sirens and driver, and at the end the
// controller with its four wheels. Positions are metres from the root, with y = 0 at the ground, x
// to the right and z forwards. Nearly all sizes follow from the recipe, so the parts fit each
// other only while their formulas agree.
constexpr float kSuspensionTravel = 0.25f;  // [Units: m]
// The heights of body, collider, cabin, driver and centre of mass are built up from this value and
// move together when it changes; the wheels take theirs from the wheel radius instead.
constexpr float kGroundClearance = 0.22f;   // [Units: m] under the body
// The spring rate is a quarter of the car's weight divided by this, so a smaller value means
// stiffer springs, and it must not be zero.
constexpr float kStaticSag = 0.08f;         // [Units: m] the springs give under the car's weight
// Each wheel's damper is multiplied by the mass of the whole car, not by a quarter of it: 1150 kg
// gives 3795 N s/m per wheel.
constexpr float kDampingPerKg = 3.3f;       // [Units: N s/m per kg]
constexpr float kAntiRollPerKg = 6.0f;      // [Units: N per kg]
constexpr float kSeatHeight = 0.4f;         // share of the body's height: shoulders and wheel above the sills
// The figure's head ends 0.12 + 0.5 + 0.1 + 0.115 = 0.835 m above the seat, so this has to grow if
// Driver's offsets or the head mesh do.
constexpr float kDriverHeight = 0.85f;      // [Units: m] seat to the top of the head, full size
constexpr float kHeadRoom = 0.06f;          // [Units: m] under the roof
// The window box is narrower and shorter than the cabin by this much, so its faces run through the
// middle of the pillars.
constexpr float kPillar = 0.08f;            // [Units: m] thickness of the roof's pillars
// Used for the centre of mass and again for the height at which the tyre forces act; the two have
// to stay equal for the handling described at the wheels.
constexpr float kComHeight = 0.25f;         // [Units: m] above the body's underside: a car that corners
const Color kTyre{0.07f, 0.07f, 0.07f, 1.0f};
const Color kGlass{0.12f, 0.16f, 0.22f, 1.0f};
const Color kTint{0.3f, 0.42f, 0.52f, 0.4f};  // see-through
const Color kLightBar{0.15f, 0.15f, 0.17f, 1.0f};
const Color kSirenRed{1.0f, 0.12f, 0.1f, 1.0f};
const Color kSirenBlue{0.15f, 0.35f, 1.0f, 1.0f};
const Color kSkin{0.85f, 0.66f, 0.52f, 1.0f};
const Color kUniform{0.12f, 0.18f, 0.36f, 1.0f};
const Color kTrousers{0.1f, 0.1f, 0.12f, 1.0f};

// The driver figure, the same in every car: boxes on a rig of bones.
struct DriverParts {
  // One set serves all cars; a smaller driver comes from the scale of the seat, not from other
  // meshes.
  MeshPtr pelvis, torso, head, upperArm, forearm, hand, thigh, shin, foot, rim;
  MaterialPtr skin, uniform, trousers, tyre;
};

// Shared by every copy of one car: meshes and materials are looked at, never changed per car.
struct CarParts {
  // A copy, so the templates do not depend on the caller's list of recipes once they are
  // registered.
  PlayerCarRecipe car;
  std::shared_ptr<const DriverParts> driver;
  MeshPtr body;
  MeshPtr stripe;
  MeshPtr roof;
  MeshPtr pillar;
  MeshPtr windows;
  MeshPtr wheel;
  MeshPtr lightBar;
  MeshPtr lamp;
  MaterialPtr red;
  MaterialPtr blue;
  AudioClipPtr sirenLoop;
  MaterialPtr paint;
  MaterialPtr stripePaint;
  MaterialPtr glass;
  MaterialPtr tint;
  // For the head and tail lamps; `lamp` above belongs to the siren bar.
  MeshPtr lampFace;
  MaterialPtr headLamp;
  MaterialPtr tailLamp;
  MaterialPtr tyre;
  MaterialPtr bar;
};

// The layer is copied once, at creation, so a parent must have its own layer before it gets
// children. The tag is not passed on.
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

// A roof on four pillars round tinted glass, through which the driver shows.
void Cabin(GameObject& root, const CarParts& p, float roofY) {
  const PlayerCarRecipe& car = p.car;
  // The cabin's origin lies at half its height, so its parts are placed by half sizes up, down and
  // sideways.
  GameObject& cabin = Child(root, "Cabin", {0.0f, roofY - car.cabinSize.y * 0.5f, car.cabinOffset});
  // 0.035 is half the thickness of the 0.07 m roof mesh, which puts its upper face exactly at
  // roofY.
  Draw(Child(cabin, "Roof", {0.0f, car.cabinSize.y * 0.5f - 0.035f, 0.0f}), p.roof, p.paint);
  Draw(Child(cabin, "Windows", kZero), p.windows, p.tint);
  // Half the cabin less half a pillar brings the pillars' outer faces flush with the edges of the
  // roof.
  const float x = (car.cabinSize.x - kPillar) * 0.5f;
  const float z = (car.cabinSize.z - kPillar) * 0.5f;
  for (const float sx : {-1.0f, 1.0f}) {
    for (const float sz : {-1.0f, 1.0f}) {
      Draw(Child(cabin, "Pillar", {sx * x, 0.0f, sz * z}), p.pillar, p.glass);
    }
  }
}

// The siren bar across the roof, its mounts spread evenly from left to right.
void SirenBar(GameObject& root, const CarParts& p, float roofY) {
  const PlayerCarRecipe& car = p.car;
  // The bar is 0.12 m high, so raising its centre by 0.06 m rests it on the roof.
  GameObject& bar = Child(root, "Siren Bar", {0.0f, roofY + 0.06f, car.cabinOffset + car.cabinSize.z * 0.1f});
  Draw(bar, p.lightBar, p.bar);
  const float width = car.cabinSize.x * 0.8f;
  std::vector<GameObject*> mounts;
  for (int i = 0; i < kSirenMounts; ++i) {
    // Each mount stands in the middle of one of kSirenMounts equal slots, which leaves half a slot
    // free at both ends of the width.
    const float x = -width * 0.5f + width * (static_cast<float>(i) + 0.5f) / static_cast<float>(kSirenMounts);
    mounts.push_back(&Child(bar, "Siren Mount " + std::to_string(i), {x, 0.08f, 0.0f}));
  }

  // The car's lights spread over the mounts, red on the left and blue on the right; the left ones
  // start lit, so that the two sides take turns.
  auto& sirens = root.AddComponent<policeSirens>();
  // Takes the recipe's pattern number, not the car's place in the list; in the default cars it
  // runs from 1 to 6 while the places run from 0 to 5.
  sirens.vehicleID = car.sirenPattern;
  // At least one light keeps the division below from dividing by zero, and no more lights than
  // mounts keeps two lights from landing on the same mount.
  const int lights = std::clamp(car.sirenLights, 1, kSirenMounts);
  for (int i = 0; i < lights; ++i) {
    // Picks the mount at the middle of the light's equal share of the bar, in whole numbers. If
    // there were 8 mounts, 4 lights would take mounts 1, 3, 5 and 7, and 5 lights would take 0, 2,
    // 4, 5 and 7.
    const auto m = static_cast<std::size_t>((2 * i + 1) * kSirenMounts / (2 * lights));
    // Doubling avoids halving an odd count. With 8 mounts, 0 to 3 are left and 4 to 7 right, so
    // the 5 lights of the example split into two red and three blue.
    const bool leftSide = 2 * m < static_cast<std::size_t>(kSirenMounts);
    GameObject& mount = *mounts[m];
    Draw(Child(mount, "Lamp", {0.0f, -0.02f, 0.0f}), p.lamp, leftSide ? p.red : p.blue);
    auto& flare = mount.AddComponent<LensFlare>();
    flare.color = leftSide ? kSirenRed : kSirenBlue;
    flare.brightness = leftSide ? sirens.brightness : 0.0f;
    // Lights are added from left to right, so their order in the list is their order on the roof.
    sirens.Sirens.emplace_back(&flare);
  }
  auto& audio = root.AddComponent<AudioSource>();
  audio.clip = p.sirenLoop;
  audio.loop = true;
  audio.spatialBlend = 1.0f;
  audio.minDistance = 6.0f;
  audio.maxDistance = 250.0f;
  audio.SetVolume(0.6f);
}

// Returns the joint, not the mesh, so that the next bone can hang from it. The mesh is a child of
// its own, shifted by about half its length, so the limb turns about its end: the 0.28 m upper arm
// is moved down 0.14 m to start at the shoulder.
GameObject& Limb(GameObject& parent, const std::string& name, const Vector3& at, const MeshPtr& mesh,
                 const MaterialPtr& look, const Vector3& meshAt) {
  GameObject& joint = Child(parent, name, at);
  Draw(Child(joint, name + " Mesh", meshAt), mesh, look);
  return joint;
}

// A seated figure: torso and head over the pelvis, arms hanging from the shoulders, thighs forward
// and shins down. Its animator bends the arms to the wheel's grips and the legs to the pedals.
void Driver(GameObject& seat, const DriverParts& d, Transform& wheel, const IKPointsClass& points) {
  GameObject& driver = Child(seat, "Driver", kZero);
  Draw(Child(driver, "Pelvis", {0.0f, 0.05f, 0.0f}), d.pelvis, d.trousers);
  GameObject& torso = Child(driver, "Torso", {0.0f, 0.12f, -0.05f});
  Draw(Child(torso, "Torso Mesh", {0.0f, 0.22f, 0.0f}), d.torso, d.uniform);
  GameObject& head = Child(torso, "Head", {0.0f, 0.5f, 0.0f});
  Draw(Child(head, "Head Mesh", {0.0f, 0.1f, 0.0f}), d.head, d.skin);

  auto& animator = driver.AddComponent<Animator>();
  for (const float side : {1.0f, -1.0f}) {
    const std::string s = side > 0.0f ? " R" : " L";
    GameObject& shoulder =
        Limb(torso, "Shoulder" + s, {side * 0.22f, 0.4f, 0.0f}, d.upperArm, d.uniform, {0.0f, -0.14f, 0.0f});
    // The next joint lies one mesh length along the limb, here 0.28 m and for the hand 0.26 m. A
    // change to a box's length needs the same change here and half of it in the mesh's offset, or
    // gaps open at the joints.
    GameObject& elbow =
        Limb(shoulder, "Elbow" + s, {0.0f, -0.28f, 0.0f}, d.forearm, d.uniform, {0.0f, -0.13f, 0.0f});
    GameObject& hand = Limb(elbow, "Hand" + s, {0.0f, -0.26f, 0.0f}, d.hand, d.skin, {0.0f, -0.04f, 0.0f});
    animator.SetLimb(side > 0.0f ? AvatarIKGoal::RightHand : AvatarIKGoal::LeftHand, shoulder.transform(),
                     elbow.transform(), hand.transform(), {side, -1.0f, 0.0f});
    GameObject& hip =
        Limb(driver, "Hip" + s, {side * 0.1f, 0.0f, 0.0f}, d.thigh, d.trousers, {0.0f, 0.0f, 0.2f});
    GameObject& knee = Limb(hip, "Knee" + s, {0.0f, 0.0f, 0.42f}, d.shin, d.trousers, {0.0f, -0.2f, 0.0f});
    GameObject& foot =
        Limb(knee, "Foot" + s, {0.0f, -0.42f, 0.0f}, d.foot, d.trousers, {0.0f, -0.03f, 0.06f});
    animator.SetLimb(side > 0.0f ? AvatarIKGoal::RightFoot : AvatarIKGoal::LeftFoot, hip.transform(),
                     knee.transform(), foot.transform(), {0.0f, 1.0f, 0.0f});
  }
  // Its own small animation: looking about, breathing.
  animator.AddAnimatedJoint(head.transform(), kUp, 12.0f, 5.0f);
  animator.AddAnimatedJoint(torso.transform(), kRight, 1.5f, 3.2f, 0.3f);

  auto& handler = driver.AddComponent<CarDriverHandler>();
  // The wheel and the four targets belong to the same seat as the figure, so they share its scale
  // and the hands and feet are not asked to reach for full-size distances in a small car.
  handler.hands = &wheel;
  handler.IKPoints = points;
  handler.IkActive = true;
}

// The driver sits on the left behind the wheel; the figure's hands and feet find their targets here.
void DriverSeat(GameObject& root, const CarParts& p) {
  const PlayerCarRecipe& car = p.car;
  const float seatX = -car.trackWidth * 0.22f;
  const float seatY = kGroundClearance + car.bodySize.y * kSeatHeight;
  const float seatZ = car.cabinOffset + car.cabinSize.z * 0.05f;
  GameObject& seat = Child(root, "Driver Seat", {seatX, seatY, seatZ});
  // Low sports roofs get a smaller driver, wheel and pedals alike, so that the head stays inside.
  const float roofY = kGroundClearance + car.bodySize.y + car.cabinSize.y;
  // The room between seat and roof decides the scale, and the minimum keeps high cabins from
  // enlarging the driver. Hyper Pursuit has its seat at 0.46 m and its roof at 1.30 m, which
  // leaves 0.78 m under the head room and gives 0.78 / 0.85, about 0.92.
  const float scale = std::min(1.0f, (roofY - seatY - kHeadRoom) / kDriverHeight);
  // Set on the seat, so the offsets of everything below it can stay in full-size metres.
  seat.transform().SetLocalScale(Vector3(scale));
  GameObject& wheel = Child(seat, "Steering Wheel", {0.0f, 0.42f, 0.38f});
  wheel.transform().SetLocalEulerAngles({-20.0f, 0.0f, 0.0f});
  // The rim is a separate child so that turning its mesh leaves the wheel's own axes alone; the
  // grips are placed along them.
  GameObject& rim = Child(wheel, "Rim", kZero);
  rim.transform().SetLocalEulerAngles({0.0f, 90.0f, 0.0f});  // the wheel mesh's axle along the column
  Draw(rim, p.driver->rim, p.driver->tyre);
  IKPointsClass points;
  // The grips are children of the wheel and go round with it; 0.17 m puts them just inside the
  // rim's 0.18 m radius.
  points.RightHand = &Child(wheel, "Grip R", {0.17f, 0.0f, 0.0f}).transform();
  points.LeftHand = &Child(wheel, "Grip L", {-0.17f, 0.0f, 0.0f}).transform();
  // The pedals hang from the seat, not from the wheel, so the feet stay where they are while the
  // wheel turns.
  points.RightFoot = &Child(seat, "Pedal Throttle", {0.12f, -0.12f, 0.72f}).transform();
  points.LeftFoot = &Child(seat, "Pedal Brake", {-0.08f, -0.12f, 0.72f}).transform();
  Driver(seat, *p.driver, wheel.transform(), points);
}

void BuildCar(GameObject& root, const CarParts& p) {
  const PlayerCarRecipe& car = p.car;
  // An unknown layer name gives a negative number, in which case the car goes on layer 0.
  const int layer = root.world().layers.NameToLayer("Player");
  root.SetLayer(layer < 0 ? 0 : layer);
  root.tag = "Player";

  auto& body = root.AddComponent<Rigidbody>();
  body.SetMass(car.mass);
  body.drag = 0.02f;
  body.angularDrag = 0.5f;
  body.interpolation = RigidbodyInterpolation::Interpolate;
  // Set by hand, well below the middle of the collider: for Hatch Patrol 0.47 m above the ground,
  // where the box's centre is at 0.88 m.
  body.SetCenterOfMass({0.0f, kGroundClearance + kComHeight, 0.0f});

  // Props and traffic recognise the player by the collider they were hit with.
  GameObject& colliderObj = Child(root, "Collider", kZero);
  // Child passes on the layer but not the tag, so the tag is repeated here.
  colliderObj.tag = "Player";
  auto& box = colliderObj.AddComponent<BoxCollider>();
  const float height = car.bodySize.y + car.cabinSize.y;
  // One box spans body and cabin over the body's full width and length, so the space above the
  // bonnet and the boot is solid too.
  box.SetSize({car.bodySize.x, height, car.bodySize.z});
  box.SetCenter({0.0f, kGroundClearance + height * 0.5f, 0.0f});

  const float bodyMid = kGroundClearance + car.bodySize.y * 0.5f;
  Draw(Child(root, "Body", {0.0f, bodyMid, 0.0f}), p.body, p.paint);
  Draw(Child(root, "Stripe", {0.0f, bodyMid + car.bodySize.y * 0.1f, car.bodySize.z * 0.05f}), p.stripe,
       p.stripePaint);
  // Lamps at both ends, so that front and back read at a glance.
  const float lampX = car.bodySize.x * 0.5f - 0.25f;
  const float lampY = bodyMid + car.bodySize.y * 0.2f;
  // The lamps are 0.04 m deep, so with their centre 0.01 m beyond the body they stand out by 0.03
  // m and are sunk in by 0.01 m.
  const float lampZ = car.bodySize.z * 0.5f + 0.01f;
  for (const float side : {-1.0f, 1.0f}) {
    Draw(Child(root, "Head Lamp", {side * lampX, lampY, lampZ}), p.lampFace, p.headLamp);
    Draw(Child(root, "Tail Lamp", {side * lampX, lampY, -lampZ}), p.lampFace, p.tailLamp);
  }
  // DriverSeat works out the same height for itself; a change here has to be made there too, or
  // the driver is fitted to another roof.
  const float roofY = kGroundClearance + car.bodySize.y + car.cabinSize.y;
  Cabin(root, p, roofY);
  SirenBar(root, p, roofY);
  DriverSeat(root, p);
  Child(root, "Bonnet Camera",
        {0.0f, kGroundClearance + car.bodySize.y + 0.45f, car.cabinOffset + car.cabinSize.z * 0.5f});

  root.AddComponent<Booster>();
  auto& controller = root.AddComponent<VehicleController>();
  const float halfBase = car.wheelBase * 0.5f;
  const float halfTrack = car.trackWidth * 0.5f;
  // Each spring carries a quarter of the weight and gives by kStaticSag under it: 1150 kg makes
  // about 2820 N per wheel and a rate of about 35,255 N/m.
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
    // The collider's mount starts half the suspension travel above the visible wheel's centre:
    // 0.31 + 0.125 = 0.435 m for Hatch Patrol.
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

    // The visible wheel is a child of the root beside the collider's mount, not under it; the
    // controller is given both as a pair.
    GameObject& visible = Child(root, std::string("Wheel ") + c.name, {c.x, car.wheelRadius, c.z});
    Draw(visible, p.wheel, p.tyre);
    // The rear wheels are driven in all cars, the front ones only with all-wheel drive; only the
    // front ones steer.
    controller.wheels.push_back({.collider = &wheel,
                                 .visual = &visible.transform(),
                                 .steers = c.front,
                                 .driven = car.allWheelDrive || !c.front,
                                 .left = c.x < 0.0f});
  }
  controller.maxMotorTorque = car.motorTorque;
  // Brakes, handbrake, anti-roll and downforce grow with the mass, so a recipe need not tune them:
  // a 2000 kg car gets 4000 here and 6000 for the handbrake.
  controller.maxBrakeTorque = car.mass * 2.0f;
  controller.handbrakeTorque = car.mass * 3.0f;
  controller.maxSpeed = car.maxSpeed;
  controller.maxSteerAngle = car.maxSteerAngle;
  // A fifth of the recipe's angle, so 33 degrees become 6.6.
  controller.highSpeedSteerAngle = car.maxSteerAngle * 0.2f;
  controller.antiRoll = car.mass * kAntiRollPerKg;
  controller.downforce = car.mass * 1.5e-5f;
}

}  // namespace

// Fields that a recipe leaves out, such as allWheelDrive in three of the cars, keep the defaults
// of PlayerCarRecipe. The named fields must stand in the order in which the struct declares them,
// or the code does not compile.
std::vector<PlayerCarRecipe> DefaultPlayerCars() {
  // The cars are assigned by index, so another one needs a larger number here as well as its own
  // entry.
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
  // The heaviest of the six and so the one with the stiffest springs, about 61,300 N/m at each
  // wheel.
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
  // A full-size driver just fits: 0.856 m are left above the seat against the 0.85 m needed, so a
  // cabin 1 cm lower would already shrink the figure.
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

// Whatever does not depend on a recipe is made once ahead of the loop and shared by all cars; what
// a recipe sizes or colours is made per car. The result holds one pointer per recipe in the same
// order, and is empty for an empty list.
std::vector<GameObject*> CreatePlayerCarTemplates(World& world, const std::vector<PlayerCarRecipe>& cars) {
  DefineTrafficLayers(world);
  const MaterialPtr glass = MakeMaterial("Player glass", kGlass);
  const MaterialPtr tint = MakeMaterial("Player windows", kTint);
  const MeshPtr lampFace = MakeBoxMesh({0.32f, 0.14f, 0.04f}, "Player lamp");
  const MaterialPtr headLamp = MakeMaterial("Head lamp", {0.95f, 0.95f, 0.85f, 1.0f});
  headLamp->emission = {0.5f, 0.5f, 0.42f, 1.0f};
  const MaterialPtr tailLamp = MakeMaterial("Tail lamp", {0.7f, 0.05f, 0.05f, 1.0f});
  tailLamp->emission = {0.45f, 0.02f, 0.02f, 1.0f};
  tint->smoothness = 0.9f;
  const MaterialPtr tyre = MakeMaterial("Player tyre", kTyre);
  const MaterialPtr bar = MakeMaterial("Siren bar", kLightBar);
  const MeshPtr lamp = MakeBoxMesh({0.14f, 0.1f, 0.26f}, "Siren lamp");
  const MaterialPtr red = MakeMaterial("Siren red", kSirenRed);
  const MaterialPtr blue = MakeMaterial("Siren blue", kSirenBlue);
  const AudioClipPtr sirenLoop = MakeSirenLoopClip();
  // CarParts holds this set as a pointer to const, so the code that builds a car can read the
  // parts but not exchange them.
  auto driver = std::make_shared<DriverParts>(DriverParts{
      .pelvis = MakeBoxMesh({0.34f, 0.16f, 0.26f}, "Driver pelvis"),
      .torso = MakeBoxMesh({0.38f, 0.44f, 0.22f}, "Driver torso"),
      .head = MakeBoxMesh({0.19f, 0.23f, 0.21f}, "Driver head"),
      .upperArm = MakeBoxMesh({0.09f, 0.28f, 0.09f}, "Driver upper arm"),
      .forearm = MakeBoxMesh({0.08f, 0.26f, 0.08f}, "Driver forearm"),
      .hand = MakeBoxMesh({0.07f, 0.09f, 0.05f}, "Driver hand"),
      .thigh = MakeBoxMesh({0.14f, 0.14f, 0.42f}, "Driver thigh"),
      .shin = MakeBoxMesh({0.11f, 0.42f, 0.11f}, "Driver shin"),
      .foot = MakeBoxMesh({0.1f, 0.07f, 0.22f}, "Driver foot"),
      .rim = MakeWheelMesh(0.18f, 0.03f, 16, "Steering wheel"),
      .skin = MakeMaterial("Driver skin", kSkin),
      .uniform = MakeMaterial("Driver uniform", kUniform),
      .trousers = MakeMaterial("Driver trousers", kTrousers),
      .tyre = tyre,
  });
  std::vector<GameObject*> templates;
  templates.reserve(cars.size());
  for (const PlayerCarRecipe& car : cars) {
    // 2 cm wider than the body, so the stripe stands out by 1 cm on each side instead of sharing a
    // plane with the paint.
    const Vector3 stripeSize{car.bodySize.x + 0.02f, car.bodySize.y * 0.25f, car.bodySize.z * 0.45f};
    auto parts = std::make_shared<CarParts>(CarParts{
        .car = car,
        .driver = driver,
        .body = MakeBoxMesh(car.bodySize, car.name + " body"),
        .stripe = MakeBoxMesh(stripeSize, car.name + " stripe"),
        .roof = MakeBoxMesh({car.cabinSize.x, 0.07f, car.cabinSize.z}, car.name + " roof"),
        .pillar = MakeBoxMesh({kPillar, car.cabinSize.y, kPillar}, car.name + " pillar"),
        .windows =
            MakeBoxMesh({car.cabinSize.x - kPillar, car.cabinSize.y - 0.07f, car.cabinSize.z - kPillar},
                        car.name + " windows"),
        .wheel = MakeWheelMesh(car.wheelRadius, 0.24f, 18, car.name + " wheel"),
        .lightBar = MakeBoxMesh({car.cabinSize.x * 0.85f, 0.12f, 0.3f}, car.name + " siren bar"),
        .lamp = lamp,
        .red = red,
        .blue = blue,
        .sirenLoop = sirenLoop,
        .paint = MakeMaterial(car.name + " paint", car.paint),
        .stripePaint = MakeMaterial(car.name + " stripe", car.stripe),
        .glass = glass,
        .tint = tint,
        .lampFace = lampFace,
        .headLamp = headLamp,
        .tailLamp = tailLamp,
        .tyre = tyre,
        .bar = bar,
    });
    // The callback holds `parts` by value, which keeps the recipe and the meshes alive for as long
    // as the callback exists; a reference would dangle after this pass of the loop.
    templates.push_back(
        &world.CreateTemplate(car.name, [parts](GameObject& root) { BuildCar(root, *parts); }));
  }
  return templates;
}

}  // namespace fw
