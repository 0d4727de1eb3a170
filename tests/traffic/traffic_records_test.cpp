// Network and vehicle records: what a fresh record promises the traffic manager.
#include <gtest/gtest.h>

#include "platform/audio_source.hpp"
#include "platform/particle_system.hpp"
#include "platform/physics.hpp"
#include "support/test_world.hpp"
#include "traffic/ai_car_handler.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "traffic/vehicle_ref_data.hpp"

namespace fw {
namespace {

using Manager = TrafficLaneManager;

// Scenes and saved settings store these numbers.
static_assert(static_cast<int>(Manager::ActionWhenHit::SmartAIDynamicallyRejoin) == 2);
// These run at compile time, so inserting or reordering an enumerator that shifts one of the
// pinned values stops the build instead of silently giving stored numbers another meaning.
static_assert(static_cast<int>(Manager::ActionWhenFar::DisableGameObject) == 1);
static_assert(static_cast<int>(Manager::UpdateModes::FixedUpdate) == 1);
static_assert(static_cast<int>(Manager::BlockageType::Player) == 0);
static_assert(static_cast<int>(Manager::BlockageType::PlayerSiren) == 2);
static_assert(static_cast<int>(Manager::BlockageType::None) == 3);

TEST(TrafficRecords, ANewLaneRecordChecksAtItsFirstStep) {
  const AIVehicleLaneData record(7, 0.25f, 1.0f, 4);
  EXPECT_EQ(record.VehicleID, 7);
  // Exact float comparison is fine here: 0.25 and 1.0 have exact binary forms and are stored
  // without arithmetic.
  EXPECT_EQ(record.VehicleProgress, 0.25f);
  EXPECT_EQ(record.VehicleSpeed, 1.0f);
  EXPECT_EQ(record.CalculationMode, 4);
  EXPECT_EQ(record.LastBlockageReason, Manager::BlockageType::None);
  EXPECT_EQ(record.TimeUntilNextProgressCheck, 0.0f);
  EXPECT_EQ(record.TimeUntilNextDistanceCheck, 0.0f);
  EXPECT_EQ(record.TimeUntilHornCanBeUsedAgain, 0.0f);
}

TEST(TrafficRecords, ANewVehicleRidesItsRoad) {
  const VehicleTrafficData vehicle;
  // The one flag that starts true; a record that was merely zero-filled would fail here.
  EXPECT_TRUE(vehicle.IsOnRoad);
  EXPECT_FALSE(vehicle.IsChangingLane);
  EXPECT_FALSE(vehicle.IsAllowedOffRoadMovement);
  EXPECT_EQ(vehicle.Speed, 0.0f);
  EXPECT_EQ(vehicle.RaycastUpVector, kZero);
}

TEST(TrafficRecords, NetworkDefaults) {
  const TrafficRoadData road;
  // The default has to be negative because 0 is a usable intersection number.
  EXPECT_EQ(road.IntersectionID, -1);
  EXPECT_FALSE(road.RoadClosed);
  const TrafficLaneData lane;
  EXPECT_EQ(lane.JointLaneCount, 0);
  EXPECT_FALSE(lane.Bezier.IsAlive());
  // Two separately built temporaries must compare equal, so equality goes by value and not by
  // address.
  EXPECT_EQ(JointLaneData(3, 1), JointLaneData(3, 1));
  EXPECT_EQ(MapTrafficData{}.RoadCount, 0);
}

class SparkRecords : public test::WorldTest {};

TEST_F(SparkRecords, APooledSparkIsSilentUntilFired) {
  GameObject& spark = world().CreateObject("Spark");
  auto& burst = spark.AddComponent<ParticleSystem>();
  auto& trail = world().CreateObject("Trail", &spark).AddComponent<ParticleSystem>();
  burst.Play(true);
  // Play(true) also starts child systems. Without this assertion the later check on the trail
  // could pass simply because it had never been started.
  ASSERT_TRUE(trail.isPlaying());

  // Building the record is itself what stops the burst and its child; nothing else runs between
  // Play and the checks.
  const SparkData pooled(&spark);
  EXPECT_EQ(pooled.Obj.Get(), &spark);
  EXPECT_EQ(pooled.Particle.Get(), &burst);
  EXPECT_FALSE(burst.isPlaying());
  EXPECT_FALSE(trail.isPlaying());

  // An object without a particle system gives a spark with none, and no crash.
  const SparkData bare(&world().CreateObject("Bare"));
  EXPECT_FALSE(bare.Particle.IsAlive());
}

TEST_F(SparkRecords, AVehicleCopyFindsItsOwnParts) {
  // Nothing in this set-up assigns the references of VehicleRefData, so those checked below are
  // ones it found for itself. The collider is created before the wheels, which makes it child 0.
  GameObject& car = world().CreateTemplate("Car", [](GameObject& root) {
    root.AddComponent<Rigidbody>();
    root.AddComponent<AudioSource>();
    root.AddComponent<AICarHandler>();
    root.world().CreateObject("Body collider", &root);
    root.world().CreateObject("Wheels", &root);
    root.AddComponent<VehicleRefData>();
  });
  GameObject* copy = world().Instantiate(car, {5, 0, 5}, kIdentity);
  ASSERT_NE(copy, nullptr);
  const auto& refs = *copy->GetComponent<VehicleRefData>();
  EXPECT_EQ(refs.ColliderObj.Get(), &copy->transform().GetChild(0).gameObject());
  EXPECT_EQ(refs.ColliderObj->name, "Body collider");
  EXPECT_EQ(refs.Rigidbody.Get(), copy->GetComponent<Rigidbody>());
  EXPECT_EQ(refs.HornAudio.Get(), copy->GetComponent<AudioSource>());
  EXPECT_EQ(refs.CarHandlerScript.Get(), copy->GetComponent<AICarHandler>());
  // A reference carried over unchanged from the template would still name the template's body, and
  // every copy would then drive that one.
  EXPECT_NE(refs.Rigidbody.Get(), car.GetComponent<Rigidbody>());

  const VehicleTrafficData vehicle(copy, refs.Wheels, refs.HornAudio, refs.Rigidbody, refs.CarHandlerScript);
  EXPECT_EQ(vehicle.VehicleRigidbody.Get(), refs.Rigidbody.Get());
  EXPECT_EQ(vehicle.CarHandler.Get(), refs.CarHandlerScript.Get());
  EXPECT_TRUE(vehicle.IsOnRoad);
}

}  // namespace
}  // namespace fw
