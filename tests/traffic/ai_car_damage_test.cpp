// The vehicle as a car that can be hit: sparks and hit sounds by impact speed, damage from the
// player only, the impact gate, effects without their templates, weapons, and leaving the rails.
#include <gtest/gtest.h>

#include "platform/audio_source.hpp"
#include "platform/particle_system.hpp"
#include "traffic/ai_car_fixture.hpp"

namespace fw {
namespace {

using test::AICarTest;

// Checks what a traffic vehicle does when it is hit, mostly by handing made-up collisions to its
// handler and finally by ramming it under simulated physics. The handler ignores hits until its
// updates since the last counted one add up to 0.1 s, so tests open that gate before a hit that
// should count. Sounds and sparks belong to the manager rather than the car, which is why a test
// striking repeatedly compares them with the figures from before the hit.
class Damage : public AICarTest {
 protected:
  void SetUp() override { Step(); }  // a frame time for the controller's updates
  AudioSource& HitSource() { return *manager().HitSource; }
};

TEST_F(Damage, ImpactSpeedChoosesSparkAndSoundWithClampedVolumes) {
  struct Case {
    float speed;
    bool spark;
    bool big;
    float volume;
  };
  // Sparks begin at 10 exactly: 9.99 gives none. The small sound's volume is speed / 15 held
  // within 0.3 to 1: 2 / 15 = 0.13 is raised to 0.3, and 20 / 15 = 1.33 is cut to 1. At 30 the big
  // sound has taken over with a scale of its own, which reaches 2.0 at 100.
  const Case cases[] = {
      {9.99f, false, false, 9.99f / 15.0f}, {10.0f, true, false, 10.0f / 15.0f}, {2.0f, false, false, 0.3f},
      {20.0f, true, false, 1.0f},           {30.0f, true, true, 0.75f},          {100.0f, true, true, 2.0f},
  };
  AICarHandler& h = FreshVehicle();
  GameObject& wall = Other(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    // The same car takes all the hits, so the gate has to be opened again for each case.
    OpenImpactGate(h);
    const int sparkBefore = manager().SparkID;
    const int soundsBefore = HitSource().oneShotCount();
    const Vector3 point(1.0f, 0.7f, 2.0f);
    h.OnCollisionEnter(Hit(wall, c.speed, point));

    EXPECT_EQ(manager().SparkID != sparkBefore, c.spark);
    if (c.spark) {
      // The index from before the hit names the pool entry that was used; SparkID has moved on by
      // now.
      const SparkData& spark = manager().SparkPool[static_cast<std::size_t>(sparkBefore)];
      EXPECT_TRUE(spark.Particle->isPlaying());
      EXPECT_EQ(spark.Obj->transform().position(), point);
    }
    // Exactly one sound per hit, spark or not. An ASSERT, because the lines below read the newest
    // entry.
    ASSERT_EQ(HitSource().oneShotCount(), soundsBefore + 1);
    const AudioVoice& voice = HitSource().oneShots().back();
    EXPECT_EQ(voice.clip, c.big ? manager().BigHitSound : manager().SmallHitSound);
    EXPECT_NEAR(voice.volumeScale, c.volume, 1e-5f);
    // Only the range is checked, as the pitch has no fixed value per speed.
    EXPECT_GE(HitSource().pitch, 0.9f);
    EXPECT_LE(HitSource().pitch, 1.1f);
    EXPECT_EQ(HitSource().transform().position(), point);
  }
  EXPECT_EQ(h.VehicleHealth, 1.0f);   // the world does not damage the car, however hard
  EXPECT_TRUE(RecordOf(h).IsOnRoad);  // and under the default action it stays on its rails
}

TEST_F(Damage, APlayerHitAt25TakesHealthToThreeQuartersAndStartsTheSmoke) {
  // The first hit is the control: at the same speed, something other than the player costs no
  // health, starts no smoke and logs no notice.
  AICarHandler& h = FreshVehicle();
  OpenImpactGate(h);
  h.OnCollisionEnter(Hit(Other(false), 25.0f));
  EXPECT_EQ(h.VehicleHealth, 1.0f);
  EXPECT_EQ(h.smokeParticles(), nullptr);
  EXPECT_EQ(tw.log.Count("Developer notice! Call RestorePlayerVelocity in your vehicle script here!"), 0);

  // The hit above was counted and closed the gate, so without this the player's hit would be
  // ignored.
  OpenImpactGate(h);
  h.OnCollisionEnter(Hit(Other(true), 25.0f));
  // Impact speed counts as percent of health: 25 takes off 0.25.
  EXPECT_FLOAT_EQ(h.VehicleHealth, 0.75f);
  ParticleSystem* smoke = h.smokeParticles();
  ASSERT_NE(smoke, nullptr);
  EXPECT_TRUE(smoke->transform().IsChildOf(h.transform()));
  EXPECT_TRUE(ApproxEqual(smoke->transform().localPosition(), Vector3(0, 0, 2.75f)));
  EXPECT_FLOAT_EQ(smoke->emission.rateOverTime, 0.5f);
  // White is 1 and grey 0.5, so a quarter of the way is 1 - 0.25 x 0.5 = 0.875.
  EXPECT_NEAR(smoke->main.startColor.r, 0.875f, 1e-5f);  // a quarter of the way from white to grey
  EXPECT_EQ(h.fireParticles(), nullptr);
  EXPECT_EQ(tw.log.Count("Developer notice! Call RestorePlayerVelocity in your vehicle script here!"), 1);
}

TEST_F(Damage, CollisionsLessThanATenthOfASecondApartAreOneHit) {
  AICarHandler& h = FreshVehicle();
  GameObject& player = Other(true);
  // Freshly set up: nothing counts until its updates add up to 0.1 s.
  Updates(h, 5);
  h.OnCollisionEnter(Hit(player, 20.0f));
  EXPECT_EQ(h.VehicleHealth, 1.0f);
  EXPECT_EQ(HitSource().oneShotCount(), 0);
  EXPECT_EQ(manager().SparkID, 0);

  Updates(h, 2);
  h.OnCollisionEnter(Hit(player, 20.0f));
  EXPECT_FLOAT_EQ(h.VehicleHealth, 0.8f);
  Updates(h, 3);  // 0.05 s later
  h.OnCollisionEnter(Hit(player, 20.0f));
  EXPECT_FLOAT_EQ(h.VehicleHealth, 0.8f);
  EXPECT_EQ(HitSource().oneShotCount(), 1);
  EXPECT_EQ(manager().SparkID, 1);
  // 3 + 4 updates since the counted hit make 0.117 s. Had the ignored hit restarted the gate, only
  // 0.067 s would have passed and health would stay at 0.8.
  Updates(h, 4);  // the ignored hit did not restart the gate
  h.OnCollisionEnter(Hit(player, 20.0f));
  EXPECT_FLOAT_EQ(h.VehicleHealth, 0.6f);
}

TEST_F(Damage, MissingTemplatesSkipTheirStageAndWithoutAnExplosionTheCarBurnsOnForEver) {
  manager().SmokeParticlesTemplate = nullptr;
  manager().ExplosionParticlesTemplate = nullptr;
  AICarHandler& h = FreshVehicle();
  // A full 100 percent brings health to exactly 0, where the fire starts even though the smoke
  // before it was skipped.
  h.DamageVehicle(100.0f);
  EXPECT_EQ(h.VehicleHealth, 0.0f);
  EXPECT_EQ(h.smokeParticles(), nullptr);
  ASSERT_NE(h.fireParticles(), nullptr);
  EXPECT_TRUE(h.BurningAudioSource->isPlaying());

  Updates(h, 60 * 15);  // 15 s of burning
  // Burning costs 0.05 health per second: 15 s x 0.05 = 0.75.
  EXPECT_NEAR(h.VehicleHealth, -0.75f, 1e-3f);
  // Health is below the -0.5 at which a car with an explosion template has blown up in the next
  // test, yet this one is not destroyed.
  EXPECT_FALSE(h.IsDestroyed);
  EXPECT_EQ(h.explosion(), nullptr);
  // The 1.75 is 1 minus the health of -0.75, so the fire grows as health falls.
  EXPECT_NEAR(h.fireParticles()->emission.rateOverTime, 1.75f * 5.0f, 1e-2f);
  EXPECT_FLOAT_EQ(h.BurningAudioSource->volume(), 1.0f);
}

TEST_F(Damage, TheBurningSoundPlaysOnOverTheWreckAndStopsWithTheRepair) {
  AICarHandler& h = FreshVehicle();
  h.DamageVehicle(150.0f);  // to -0.5: on fire and blown up at once
  ASSERT_TRUE(h.IsDestroyed);
  EXPECT_TRUE(h.BurningAudioSource->isPlaying());
  // One second of updates on the wreck, to show that the sound outlasts the explosion itself.
  Updates(h, 60);
  EXPECT_TRUE(h.BurningAudioSource->isPlaying());
  h.ResetVehicle();
  EXPECT_FALSE(h.BurningAudioSource->isPlaying());
}

TEST_F(Damage, WeaponsAndDamageCallsLowerHealthAndADestroyedCarIgnoresHits) {
  manager().TrafficActionWhenHit = Action::StopBecomePhysical;
  AICarHandler& h = FreshVehicle();
  h.DamageVehicle(10.0f);
  EXPECT_FLOAT_EQ(h.VehicleHealth, 0.9f);
  // Plain damage leaves the car on its rails; the weapon attack below lowers health and also takes
  // it off them.
  EXPECT_TRUE(RecordOf(h).IsOnRoad);
  h.OnWeaponAttack(3.0f);  // 3 x 5 percent
  EXPECT_FLOAT_EQ(h.VehicleHealth, 0.75f);
  EXPECT_NE(h.smokeParticles(), nullptr);
  EXPECT_FALSE(RecordOf(h).IsOnRoad);

  h.DamageVehicle(200.0f);  // straight to -1.25: explodes at once
  ASSERT_TRUE(h.IsDestroyed);
  // Kept for exact comparison: neither the weapon nor the player's hit may change it at all.
  const float health = h.VehicleHealth;
  h.OnWeaponAttack(10.0f);
  EXPECT_EQ(h.VehicleHealth, health);
  OpenImpactGate(h);
  h.OnCollisionEnter(Hit(Other(true), 40.0f));
  EXPECT_EQ(h.VehicleHealth, health);
  // The gate was open, so it is the destroyed state that silenced this hit.
  EXPECT_EQ(HitSource().oneShotCount(), 0);
  h.DamageVehicle(10.0f);  // applied, but nothing follows from it
  EXPECT_FLOAT_EQ(h.VehicleHealth, health - 0.1f);
}

TEST_F(Damage, LeavingTheRailsFollowsTheActionWhenHit) {
  // Action 7 logs an error line, which would otherwise fail the test when the world is torn down.
  tw.ExpectError("is not setup on how to handle a collision");
  struct Case {
    int action;
    bool leaves;
    bool hazards;
  };
  // 0 keeps the car on its rails, 1 and 2 let it go, and 7 is a value with no handling: it logs an
  // error and otherwise acts like 0.
  const Case cases[] = {{0, false, false}, {1, true, true}, {2, true, false}, {7, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    manager().TrafficActionWhenHit = static_cast<Action>(c.action);
    // Each car gets a place of its own along x, as the earlier ones are still in the world.
    AICarHandler& h = FreshVehicle({10.0f * static_cast<float>(c.action), 0, 0});
    Rigidbody& body = *h.SelfRigidbody;
    // Interpolation and wheels start in the state opposite to the one expected after leaving, so
    // that a change shows.
    body.interpolation = RigidbodyInterpolation::Interpolate;
    h.SetWheelCollidersActive(false);
    // Taken after the car is made, so that the difference below comes from leaving the rails: only
    // action 2 starts a routine.
    const std::size_t routines = world().routineCount();
    // Drops the lines of earlier cases, so that the count below belongs to this one.
    tw.log.Clear();
    OpenImpactGate(h);

    h.DebugBringOffRoad();
    EXPECT_EQ(RecordOf(h).IsOnRoad, !c.leaves);
    EXPECT_EQ(body.isKinematic(), !c.leaves);
    EXPECT_EQ(body.useGravity, c.leaves);
    EXPECT_EQ(h.wheelCollidersActive(), c.leaves);
    EXPECT_EQ(h.hazardsActive(), c.hazards);
    EXPECT_EQ(body.interpolation == RigidbodyInterpolation::None, c.action == 1);
    EXPECT_EQ(world().routineCount(), routines + (c.action == 2 ? 1U : 0U));
    EXPECT_EQ(tw.log.Count(
                  "This TrafficLaneManager action when hit does is not setup on how to handle a collision!"),
              c.action == 7 ? 1 : 0);
    // No collision: no sound, no spark, no damage.
    EXPECT_EQ(h.VehicleHealth, 1.0f);
    EXPECT_EQ(HitSource().oneShotCount(), 0);
    EXPECT_EQ(manager().SparkID, 0);
  }
}

TEST_F(Damage, ARammerOnThePlayerLayerKnocksTheCarOffItsLaneOnRealPhysics) {
  manager().TrafficActionWhenHit = Action::StopBecomePhysical;
  const int road = AddRoad();
  AddLane(road, {0, 0, 0}, {0, 0, 1000});
  AIVehicleLaneData& rec = Spawn(road, 0, 0.2f);
  Park(rec);
  // The lane is 1000 m long and the car is at 0.2 of it, so the player stands level with it at z =
  // 200, 30 m to the side.
  AddPlayer({30, 0, 200});
  Step(10);  // placed at its progress, in mode 0, colliding
  VehicleTrafficData& car = Car(rec.VehicleID);
  AICarHandler& h = *car.CarHandler;
  ASSERT_EQ(rec.CalculationMode, 0);
  const Vector3 standing = car.VehicleObj->transform().position();

  AddRammer(standing + Vector3(-6.0f, 0.9f, 0.0f), {30.0f, 0.0f, 0.0f});
  // The rammer covers its 6 m at 30 m/s in about 0.2 s, or 12 frames; 60 is only a limit. The loop
  // ends on the frame the car leaves, so that the first sound can be checked alone.
  for (int frame = 0; frame < 60 && car.IsOnRoad; ++frame) Step();
  ASSERT_FALSE(car.IsOnRoad);
  EXPECT_EQ(HitSource().oneShotCount(), 1);
  EXPECT_EQ(HitSource().oneShots().front().clip, manager().BigHitSound);
  EXPECT_LT(Distance(HitSource().transform().position(), standing), 3.0f);  // the crash sounds there
  // A further second lets the push move the car and shows that it does not return to its rails.
  tw.StepSeconds(1.0f);

  EXPECT_FALSE(car.IsOnRoad);
  EXPECT_TRUE(h.hazardsActive());
  EXPECT_FALSE(car.VehicleRigidbody->isKinematic());
  // 30 m/s would leave 0.7; the bounds allow for the simulated impact differing a little.
  EXPECT_LT(h.VehicleHealth, 0.75f);  // about 30 m/s of impact: close to a third of its health
  EXPECT_GT(h.VehicleHealth, 0.6f);
  EXPECT_NE(h.smokeParticles(), nullptr);
  EXPECT_GE(manager().SparkID, 1);
  EXPECT_GT(car.VehicleObj->transform().position().x, standing.x + 1.0f);  // pushed aside
}

}  // namespace
}  // namespace fw
