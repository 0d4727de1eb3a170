// The player car templates (six distinct cars, each with every part the game and the effects use)
// and the autopilot driving one of them through the default city among traffic.
#include "world/player_cars.hpp"

#include <gtest/gtest.h>

#include <set>

#include "effects/car_driver_handler.hpp"
#include "map_fixtures.hpp"
#include "platform/mesh_renderer.hpp"
#include "platform/physics.hpp"
#include "platform/vehicle.hpp"
#include "support/test_world.hpp"
#include "world/autopilot_route.hpp"
#include "world/meshes.hpp"
#include "world/traffic_scene.hpp"

namespace fw {
namespace {

// Checks the player car templates against their recipes, then puts instances to work in a
// simulated world. Two tests drop every car on a flat slab, one to inspect its parts and let it
// settle, the other to turn the steering and measure the driver's hands and feet against their
// targets. The remaining two cover the autopilot: first the planned routes as plain points,
// without a world, then a car following one through the city among traffic. Instances are made
// from templates, and the world has to be stepped before anything physical is measured.
class PlayerCars : public test::WorldTest {};

TEST_F(PlayerCars, SixDistinctCarsEachCarryEveryPartAndRestLevelOnFourWheels) {
  DefineTrafficLayers(world());
  GameObject& ground = world().CreateObject("Ground");
  // The slab is 1 m thick and centred at -0.5, so its top lies at height 0, where the cars are
  // placed.
  ground.transform().SetPosition({0.0f, -0.5f, 0.0f});
  ground.AddComponent<MeshCollider>().SetSharedMesh(MakeBoxMesh({400.0f, 1.0f, 400.0f}));
  const std::vector<PlayerCarRecipe> recipes = DefaultPlayerCars();
  const std::vector<GameObject*> templates = CreatePlayerCarTemplates(world());
  ASSERT_EQ(templates.size(), 6U);

  // Sets drop duplicates, so after six inserts a size of 6 proves that no two cars share the
  // value.
  std::set<float> masses, torques, lengths, reds, speeds;
  const int playerLayer = world().layers.NameToLayer("Player");
  for (std::size_t i = 0; i < templates.size(); ++i) {
    // Recipes and templates are paired by index. The name check below catches a change of order in
    // just one of the two lists.
    const PlayerCarRecipe& r = recipes[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(templates[i]->name, r.name);
    EXPECT_TRUE(templates[i]->isTemplate());
    masses.insert(r.mass);
    torques.insert(r.motorTorque);
    lengths.insert(r.bodySize.z);
    reds.insert(r.paint.r);
    speeds.insert(r.maxSpeed);
    if (i > 0) {
      EXPECT_GT(r.maxSpeed, recipes[i - 1].maxSpeed);  // the garage promises faster cars
    }
    EXPECT_GE(r.sirenPattern, 1);
    EXPECT_LE(r.sirenPattern, 6);
    EXPECT_LE(r.sirenLights, kSirenMounts);

    // Cars stand 12 m apart along x, from 0 to 60, so all of them stay on the slab (it reaches 200
    // m each way) and settle side by side.
    GameObject& car =
        *world().Instantiate(*templates[i], {static_cast<float>(i) * 12.0f, 0.0f, 0.0f}, kIdentity);
    EXPECT_EQ(car.tag, "Player");
    EXPECT_EQ(car.layer(), playerLayer);
    const Transform* collider = car.transform().Find("Collider");
    ASSERT_NE(collider, nullptr);
    EXPECT_EQ(collider->gameObject().tag, "Player");  // props know the player by what hit them
    EXPECT_NE(collider->gameObject().GetComponent<BoxCollider>(), nullptr);
    EXPECT_EQ(collider->gameObject().layer(), playerLayer);
    ASSERT_NE(car.GetComponent<Rigidbody>(), nullptr);
    EXPECT_FLOAT_EQ(car.GetComponent<Rigidbody>()->mass(), r.mass);

    const auto* c = car.GetComponent<VehicleController>();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->wheels.size(), 4U);
    // Counted over the four wheels: two steer on every car, while the recipe decides whether four
    // or two are driven.
    int steering = 0;
    int driven = 0;
    for (const VehicleWheel& w : c->wheels) {
      ASSERT_TRUE(w.collider.IsAlive());
      ASSERT_TRUE(w.visual.IsAlive());
      EXPECT_NE(w.visual->gameObject().GetComponent<MeshRenderer>(), nullptr);
      EXPECT_TRUE(w.collider->transform().IsChildOf(car.transform()));
      steering += w.steers ? 1 : 0;
      driven += w.driven ? 1 : 0;
    }
    EXPECT_EQ(steering, 2);
    EXPECT_EQ(driven, r.allWheelDrive ? 4 : 2);
    EXPECT_NE(car.transform().Find("Body")->gameObject().GetComponent<MeshRenderer>(), nullptr);

    const Transform* bar = car.transform().Find("Siren Bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->childCount(), kSirenMounts);
    // Mounts are numbered from 0. Together with the child count above, finding each name means the
    // bar has these children and no others.
    for (int m = 0; m < kSirenMounts; ++m) EXPECT_NE(bar->Find("Siren Mount " + std::to_string(m)), nullptr);
    const Transform* seat = car.transform().Find("Driver Seat");
    ASSERT_NE(seat, nullptr);
    // A slash in the name goes one level down, so the grips have to be children of the steering
    // wheel and turn with it.
    for (const char* part : {"Steering Wheel", "Steering Wheel/Grip R", "Steering Wheel/Grip L",
                             "Pedal Throttle", "Pedal Brake"}) {
      EXPECT_NE(seat->Find(part), nullptr) << part;
    }
    EXPECT_NE(car.transform().Find("Bonnet Camera"), nullptr);
  }
  for (const auto* set : {&masses, &torques, &lengths, &reds, &speeds}) EXPECT_EQ(set->size(), 6U);

  // The cars were only placed so far. Two simulated seconds let the suspension settle before
  // contact, tilt and speed are judged.
  tw.StepSeconds(2.0f);
  for (const VehicleController* c : world().FindObjectsOfType<VehicleController>()) {
    SCOPED_TRACE(c->gameObject().name);
    for (const VehicleWheel& w : c->wheels) EXPECT_TRUE(w.collider->isGrounded());
    // The height of the up vector is the cosine of the tilt, so 0.999 allows about 2.5 degrees.
    EXPECT_GT(c->transform().up().y, 0.999f);
    EXPECT_LT(c->CurrentSpeed(), 0.5f);
    // The body rides on its springs, clear of the ground.
    EXPECT_GT(c->transform().position().y, -0.15f);
  }
}

TEST_F(PlayerCars, EveryDriverHoldsTheWheelThroughFullLockAndReachesThePedals) {
  DefineTrafficLayers(world());
  GameObject& ground = world().CreateObject("Ground");
  ground.transform().SetPosition({0.0f, -0.5f, 0.0f});
  ground.AddComponent<MeshCollider>().SetSharedMesh(MakeBoxMesh({400.0f, 1.0f, 400.0f}));
  const std::vector<GameObject*> templates = CreatePlayerCarTemplates(world());
  for (std::size_t i = 0; i < templates.size(); ++i) {
    SCOPED_TRACE(templates[i]->name);
    GameObject& car =
        *world().Instantiate(*templates[i], {static_cast<float>(i) * 12.0f, 0.0f, 0.0f}, kIdentity);
    const Transform* seat = car.transform().Find("Driver Seat");
    ASSERT_NE(seat, nullptr);
    const Transform* driver = seat->Find("Driver");
    ASSERT_NE(driver, nullptr);
    const auto* handler = driver->gameObject().GetComponent<CarDriverHandler>();
    ASSERT_NE(handler, nullptr);
    EXPECT_TRUE(handler->IkActive);
    EXPECT_EQ(handler->vehicleController.Get(), car.GetComponent<VehicleController>());
    // The targets are held by reference, so each check reads the handler's own field rather than a
    // copy taken before the steering moved. The strings are paths below the driver, ending at the
    // joint that has to reach the target.
    const struct {
      const char* end;
      const Ref<Transform>& target;
    } limbs[] = {{"Torso/Shoulder R/Elbow R/Hand R", handler->IKPoints.RightHand},
                 {"Torso/Shoulder L/Elbow L/Hand L", handler->IKPoints.LeftHand},
                 {"Hip R/Knee R/Foot R", handler->IKPoints.RightFoot},
                 {"Hip L/Knee L/Foot L", handler->IKPoints.LeftFoot}};
    // Straight ahead first, then full lock each way. The last step swings from one lock to the
    // other, which is the longest movement for the arms.
    for (const float steer : {0.0f, 1.0f, -1.0f}) {
      car.GetComponent<VehicleController>()->SetInputs({.steer = steer});
      // Inputs are only set above. The second of simulation gives the steering wheel and limbs
      // time to arrive before the 1 cm check.
      tw.StepSeconds(1.0f);
      for (const auto& limb : limbs) {
        const Transform* end = driver->Find(limb.end);
        ASSERT_NE(end, nullptr) << limb.end;
        ASSERT_TRUE(limb.target.IsAlive());
        EXPECT_LT(Distance(end->position(), limb.target->position()), 0.01f)
            << limb.end << " steer " << steer;
      }
    }
  }
}

TEST(AutopilotRoute, ToAPadAlongTheLanesTheWayTrafficGoesAndToTheLakesShore) {
  const MapDocument& city = test::DefaultCity();
  const Vector3 spawn = city.spawn.position;
  const Vector3 heading = Euler(0.0f, city.spawn.yaw, 0.0f) * kForward;
  for (const MapVolume& pad : city.boostPads) {
    SCOPED_TRACE(pad.name);
    const std::vector<Vector3> route = LaneRouteTo(city, spawn, heading, pad.position, 25.0f);
    ASSERT_GE(route.size(), 3U);
    // The third point is used instead of the second, so the overall departure counts and not one
    // short first segment. The size check above guarantees that it exists.
    EXPECT_GT(Dot(Normalized(route[2] - route[0]), heading), 0.0f);  // sets off the way the car faces
    // Starts at infinity so that the first distance always replaces it. The route's start point is
    // left out of the search.
    float nearest = kInfinity;
    for (std::size_t i = 1; i < route.size(); ++i) {
      EXPECT_LT(Distance(route[i - 1], route[i]), 30.0f) << i;  // lane by lane, no jumps
      nearest = std::min(nearest, Distance(route[i], pad.position));
    }
    EXPECT_LT(nearest, 2.0f);
    // The 25 passed to LaneRouteTo is how far the route runs on beyond the pad, so its end has to
    // lie 22 to 28 m from it.
    EXPECT_NEAR(Distance(route.back(), pad.position), 25.0f, 3.0f);  // and on past it
  }
  const MapVolume& lake = city.water.front();
  // Bounds takes half sizes, while the map stores the lake's full size.
  Bounds area{lake.position, lake.size * 0.5f};
  const std::vector<Vector3> route = LaneRouteTo(city, spawn, heading, lake.position, 25.0f, &area);
  ASSERT_GE(route.size(), 3U);
  // On the water's edge (at road height), then into the water.
  const auto flat = [&](Vector3 p) { return Vector3(p.x, lake.position.y, p.z); };
  // With an area given, the second to last point is the shore and the last lies in the water.
  // Heights are replaced by the lake's, so only the horizontal position counts.
  const Vector3 shore = flat(route[route.size() - 2]);
  // Clamping leaves a point inside the box alone and moves one outside to the nearest face, so the
  // distance is how far the point lies outside.
  EXPECT_LT(Distance(glm::clamp(shore, area.min(), area.max()), shore), 0.01f);
  EXPECT_TRUE(area.Contains(flat(route.back())));
  EXPECT_TRUE(LaneRouteTo(MapDocument{}, spawn, heading, lake.position).empty());
}

TEST_F(PlayerCars, TheAutopilotDrivesACarRoundTheDefaultCityAmongTraffic) {
  const MapDocument& city = test::DefaultCity();
  TrafficLaneManager& manager = BuildTrafficScene(world(), city);
  const std::vector<GameObject*> templates = CreatePlayerCarTemplates(world());
  const std::vector<Vector3> route = AutopilotRoute(city);
  ASSERT_GT(route.size(), 16U);
  const Vector3 start = route.front();
  const Vector3 towards = route[2] - route[0];
  // The car starts 0.3 m above the route and drops onto its wheels. The direction's height is set
  // to zero so that a sloping start cannot pitch it.
  GameObject& car = *world().Instantiate(*templates[1], start + Vector3(0.0f, 0.3f, 0.0f),
                                         LookRotation({towards.x, 0.0f, towards.z}));
  Autopilot* pilot = EngageAutopilot(car, city, 45.0f);
  ASSERT_NE(pilot, nullptr);

  manager.SetActiveMap(0);
  GameObject& anchor = world().CreateObject("Traffic Anchor", &car);
  manager.AddMonitoredTransform(anchor.transform());
  // An attempt need not add a vehicle, so the loop ends at 50 vehicles or after 2000 tries,
  // whichever comes first.
  for (int i = 0; i < 2000 && manager.TotalAIVehicles < 50; ++i) manager.SpawnRandomTrafficVehicle(-1, -1);

  float driven = 0.0f;
  Vector3 last = car.transform().position();
  for (int f = 0; f < 60 * 40; ++f) {
    tw.Step();
    const Vector3 p = car.transform().position();
    // Summing the steps measures the path driven. The straight distance from the start would
    // shrink again whenever the route turns back.
    driven += Distance(p, last);
    last = p;
  }
  EXPECT_GT(driven, 250.0f);
  EXPECT_LE(pilot->resets(), 1);
  // Less strict than at rest: 0.9 allows a lean of about 25 degrees, but not a car on its side or
  // roof.
  EXPECT_GT(car.transform().up().y, 0.9f);

  // A map without lanes has no route: no autopilot, and the car is left alone.
  GameObject& other = *world().Instantiate(*templates[0], {0.0f, 50.0f, 0.0f}, kIdentity);
  EXPECT_EQ(EngageAutopilot(other, MapDocument{}), nullptr);
  EXPECT_EQ(other.GetComponent<Autopilot>(), nullptr);
}

}  // namespace
}  // namespace fw
