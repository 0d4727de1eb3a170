// The traffic manager's scene set-up: layers and masks, effect templates and sounds, and five
// distinct car templates that each carry every part the traffic relies on.
#include "world/traffic_scene.hpp"

#include <gtest/gtest.h>

#include <set>

#include "map_fixtures.hpp"
#include "platform/audio_source.hpp"
#include "platform/mesh_renderer.hpp"
#include "platform/nav.hpp"
#include "platform/particle_system.hpp"
#include "platform/physics.hpp"
#include "support/test_world.hpp"
#include "traffic/ai_car_handler.hpp"
#include "traffic/vehicle_ref_data.hpp"
#include "world/city_tour.hpp"

namespace fw {
namespace {

// GoogleTest builds a new fixture object for each test, so each test below sets up its own layers
// or manager before checking them.
class TrafficScene : public test::WorldTest {};

TEST_F(TrafficScene, TheManagerGetsItsLayersEffectsAndSounds) {
  TrafficLaneManager& m = CreateTrafficManager(world());
  const LayerTable& layers = world().layers;
  EXPECT_EQ(layers.NameToLayer("Road"), kRoadLayer);
  // The manager's fields are masks and the constants are indices, hence the shifts. ObstacleLayer
  // is tested for one bit only, as it may cover further layers.
  EXPECT_EQ(m.RoadLayer, 1U << kRoadLayer);
  EXPECT_EQ(m.PlayerLayer, 1U << kPlayerLayer);
  EXPECT_EQ(m.AILayer, 1U << kTrafficLayer);
  EXPECT_NE(m.ObstacleLayer & (1U << kObstacleLayer), 0U);
  EXPECT_EQ(TrafficLaneManager::Instance, &m);
  ASSERT_EQ(m.SparkPool.size(), 5U);
  for (const SparkData& s : m.SparkPool) EXPECT_TRUE(s.Particle);
  EXPECT_TRUE(m.HitSource);
  EXPECT_TRUE(m.BigHitSound && !m.BigHitSound->samples.empty());
  EXPECT_TRUE(m.SmallHitSound && !m.SmallHitSound->samples.empty());
  EXPECT_TRUE(m.BurntMaterial);
  for (const Ref<GameObject>* effect :
       {&m.SmokeParticlesTemplate, &m.FireParticlesTemplate, &m.ExplosionParticlesTemplate}) {
    ASSERT_TRUE(*effect);
    EXPECT_TRUE((*effect)->isTemplate());
    EXPECT_NE((*effect)->GetComponent<ParticleSystem>(), nullptr);
  }
}

TEST_F(TrafficScene, TrafficLayersMoveToFreeIndicesWhenTheirsAreTaken) {
  // The index must be taken before DefineTrafficLayers runs. The name already there keeps its
  // index, and Player has to move to a free one from 8 upwards that Traffic does not use either.
  world().layers.Define(kPlayerLayer, "Ground");
  DefineTrafficLayers(world());
  const LayerTable& layers = world().layers;
  EXPECT_EQ(layers.NameToLayer("Ground"), kPlayerLayer);
  EXPECT_EQ(layers.NameToLayer("Road"), kRoadLayer);
  const int player = layers.NameToLayer("Player");
  EXPECT_GE(player, 8);
  EXPECT_NE(player, kPlayerLayer);
  EXPECT_NE(player, layers.NameToLayer("Traffic"));
}

TEST_F(TrafficScene, FiveDistinctCarsEachCarryEveryPart) {
  TrafficLaneManager& m = CreateTrafficManager(world());
  ASSERT_EQ(m.CarTemplates.size(), 5U);
  std::set<std::string> names;
  std::set<float> lengths;
  for (const VehicleTrafficData& t : m.CarTemplates) {
    SCOPED_TRACE(t.VehicleObj->name);
    names.insert(t.VehicleObj->name);
    // The parts are checked on an instance, not on the template, so a component or reference that
    // was lost in instantiation would show here.
    GameObject* car = world().Instantiate(*t.VehicleObj, {0, 0, 0}, kIdentity);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->layer(), kTrafficLayer);
    const auto* refs = car->GetComponent<VehicleRefData>();
    ASSERT_NE(refs, nullptr);
    ASSERT_TRUE(refs->ColliderObj);
    const auto* body = refs->ColliderObj->GetComponent<BoxCollider>();
    ASSERT_NE(body, nullptr);
    // The body lengths go into a set, where equal values fall together. Five entries at the end
    // mean that no two cars share a length.
    lengths.insert(body->size().z);
    EXPECT_EQ(refs->ColliderObj->layer(), kTrafficLayer);
    ASSERT_TRUE(refs->Rigidbody);
    EXPECT_GT(refs->Rigidbody->mass(), 1000.0f);
    ASSERT_TRUE(refs->CarHandlerScript);
    ASSERT_TRUE(refs->HornAudio);
    EXPECT_TRUE(refs->HornAudio->clip);
    EXPECT_EQ(refs->Wheels.size(), 4U);
    for (const Ref<Transform>& w : refs->Wheels)
      EXPECT_NE(w->gameObject().GetComponent<MeshRenderer>(), nullptr);
    ASSERT_TRUE(refs->HazardLightsOff);
    ASSERT_TRUE(refs->HazardLightsOn);
    EXPECT_NE(refs->HazardLightsOn.Get(), refs->HazardLightsOff.Get());
    // The wheels exist twice: four transforms with renderers to be seen, and four WheelColliders
    // for the physics. The handler's configuration splits its wheels into two front and two rear.
    EXPECT_EQ(car->GetComponentsInChildren<WheelCollider>().size(), 4U);

    const AICarHandler& h = *refs->CarHandlerScript;
    EXPECT_EQ(h.Config.FrontWheels.size(), 2U);
    EXPECT_EQ(h.Config.RearWheels.size(), 2U);
    EXPECT_EQ(h.Config.WheelTransforms.size(), 4U);
    EXPECT_GT(h.Config.MaxSpeed, 0.0f);
    EXPECT_TRUE(h.VehicleBodyRenderer);
    EXPECT_TRUE(h.BurningAudioSource);
    EXPECT_TRUE(h.BurningAudioSource->loop);
  }
  EXPECT_EQ(names.size(), 5U);
  EXPECT_EQ(lengths.size(), 5U);
}

TEST_F(TrafficScene, TheDefaultCityGetsRoadsToCastOntoAndRoomForFiftyVehicles) {
  const MapDocument& city = test::DefaultCity();
  TrafficLaneManager& m = BuildTrafficScene(world(), city);
  ASSERT_EQ(m.TrafficData.size(), city.networks.size());
  EXPECT_EQ(m.MapCount, static_cast<int>(city.networks.size()));
  // Building the scene leaves no map active, shown by -1. SetActiveMap has to come before the
  // active map's road data is read below.
  EXPECT_EQ(m.CachedActiveMap, -1);
  EXPECT_GT(world().GetSystem<NavMesh>().polygonCount(), 100);  // for the drive back to a lane
  m.SetActiveMap(0);
  // Every lane start lies on a road surface the alignment's ray finds.
  int lanes = 0;
  for (const TrafficRoadData& road : m.ActiveMapTrafficData()->RoadData) {
    for (const TrafficLaneData& lane : road.Lanes) {
      // Lanes without a curve have no start to test and are passed over. The count checked after
      // the loop keeps the test from passing when nearly all are skipped.
      if (!lane.Bezier) continue;
      ++lanes;
      const Vector3 start = lane.Bezier->GetPosition(0.0f, true);
      RaycastHit hit;
      ASSERT_TRUE(Physics::Raycast(world(), start + Vector3(0, 10, 0), kDown, hit, 30.0f, m.RoadLayer))
          << "no road under " << start.x << ", " << start.z;
      EXPECT_NEAR(hit.point.y, start.y, 0.1f);
    }
  }
  EXPECT_GT(lanes, 100);
  GameObject& player = world().CreateObject("Player");
  player.transform().SetPosition({city.spawn.position});
  m.AddMonitoredTransform(player.transform());
  // A call need not add a vehicle, so up to 2000 tries are allowed, and the bound ends the loop if
  // 50 are never reached. The arguments -1, -1 name no particular road or lane, unlike the 0, 0 in
  // the next test.
  for (int i = 0; i < 2000 && m.TotalAIVehicles < 50; ++i) m.SpawnRandomTrafficVehicle(-1, -1);
  EXPECT_EQ(m.TotalAIVehicles, 50);
}

// Road 0 leads through the junction (road 2) into road 1, which the map marks closed: the game
// activates the map (which opens every road) at every start of play, and the road stays closed.
TEST_F(TrafficScene, RoadsTheMapMarksClosedStayClosedThroughEveryActivation) {
  MapDocument map = test::TinyMap();
  map.networks[0].roads[1].closed = true;
  TrafficLaneManager& m = BuildTrafficScene(world(), map);
  // The data is fetched anew at each call, so no reference is kept across SetActiveMap.
  const auto roads = [&m]() -> const std::vector<TrafficRoadData>& {
    return m.ActiveMapTrafficData()->RoadData;
  };
  // The second round activates the same map again, which shows that the closing is applied each
  // time and not only after the first activation.
  for (int play = 0; play < 2; ++play) {
    m.SetActiveMap(0);
    tw.Step();
    EXPECT_TRUE(roads()[1].RoadClosed) << "play " << play;
    EXPECT_FALSE(roads()[0].RoadClosed);
    EXPECT_FALSE(roads()[2].RoadClosed);
  }
  // A vehicle driving towards it stops at the junction's end instead of entering.
  GameObject& player = world().CreateObject("Player");
  player.transform().SetPosition({30.0f, 0.0f, -105.0f});
  m.AddMonitoredTransform(player.transform());
  // The vehicle is placed on road 0, lane 0, so its way leads through the junction to the closed
  // road.
  m.SpawnRandomTrafficVehicle(0, 0);
  ASSERT_EQ(m.TotalAIVehicles, 1);
  tw.StepSeconds(20.0f);
  EXPECT_TRUE(roads()[1].Lanes[0].ActiveAIVehicles.empty());
  // The size is asserted before the element is read. A progress of at least 1 means the vehicle
  // has reached the end of the junction lane, so it did not merely stop somewhere on the way.
  ASSERT_EQ(roads()[2].Lanes[0].ActiveAIVehicles.size(), 1u);
  EXPECT_GE(roads()[2].Lanes[0].ActiveAIVehicles[0].VehicleProgress, 1.0f);
}

TEST(CityTour, TheLongestLoopOfTheDefaultCityIsClosedAndGoesRound) {
  const CityTour tour = LongestLaneLoop(test::DefaultCity().networks.front());
  ASSERT_GT(tour.points.size(), 16U);
  EXPECT_GT(tour.length, 400.0f);
  // Lane ends meet the next lanes' starts: no step of the tour jumps.
  for (std::size_t i = 0; i < tour.points.size(); ++i) {
    // The modulo pairs the last point with the first, so the step that closes the loop is held to
    // the same 20 m as the others.
    EXPECT_LT(Distance(tour.points[i], tour.points[(i + 1) % tour.points.size()]), 20.0f) << i;
  }
  // Distances beyond the length wrap round: 10 m past a full lap is the same place as 10 m from
  // the start.
  EXPECT_TRUE(ApproxEqual(tour.At(tour.length + 10.0f), tour.At(10.0f)));
  EXPECT_TRUE(ApproxEqual(tour.At(0.0f), tour.points.front()));
  // A network without a loop gives a tour with no points, so callers can tell by the empty list.
  EXPECT_TRUE(LongestLaneLoop(test::TinyMap().networks.front()).points.empty())
      << "the tiny map ends in a dead end";
}

}  // namespace
}  // namespace fw
