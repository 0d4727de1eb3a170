// Particle systems: pooled restarts, stopping with and without children, emission and lifetime.
#include "platform/particle_system.hpp"

#include <gtest/gtest.h>

#include "platform/game_object.hpp"
#include "support/test_world.hpp"

namespace fw {
namespace {

// The counts in these tests rest on a step of 1/60 s: 30 steps are half a second.
class ParticleTest : public test::WorldTest {
 protected:
  // A spark effect as the pool clones it: a burst of 10 that lives 0.3 s, with a child burst of 4.
  GameObject& SparkTemplate() {
    return world().CreateTemplate("spark", [](GameObject& root) {
      auto& ps = root.AddComponent<ParticleSystem>();
      // Without this the burst would come round again each cycle and the effect would not end by
      // itself.
      ps.main.loop = false;
      ps.main.duration = 0.5f;
      ps.main.startLifetime = 0.3f;
      // Particles stay where they are born, so their position tells which firing they came from.
      ps.main.startSpeed = 0.0f;
      ps.main.simulationSpace = ParticleSystemSimulationSpace::World;
      ps.emission.rateOverTime = 0.0f;
      ps.emission.bursts = {{0.0f, 10}};
      GameObject& glow = root.world().CreateObject("glow", &root);
      auto& child = glow.AddComponent<ParticleSystem>();
      // Copied once the parent's settings are complete; a later change to them would not reach the
      // child. Emission is not part of main and is set separately.
      child.main = ps.main;
      child.emission.rateOverTime = 0.0f;
      child.emission.bursts = {{0.0f, 4}};
    });
  }
  // A looping system that only emits at a constant rate, with long-lived particles.
  ParticleSystem& Emitter(float rate) {
    auto& ps = world().CreateObject("smoke").AddComponent<ParticleSystem>();
    // Far longer than the tests run, so nothing dies and the particle count equals the number
    // emitted.
    ps.main.startLifetime = 100.0f;
    ps.emission.rateOverTime = rate;
    return ps;
  }
};

TEST_F(ParticleTest, PooledSparkIsSilentUntilFiredAndRestartsWhenFiredAgain) {
  GameObject& templ = SparkTemplate();
  GameObject* spark = world().Instantiate(templ, kZero, kIdentity);
  ASSERT_NE(spark, nullptr);
  auto& ps = *spark->GetComponent<ParticleSystem>();
  auto& child = *spark->transform().GetChild(0).gameObject().GetComponent<ParticleSystem>();
  EXPECT_TRUE(ps.isPlaying());  // play on awake...
  // Stopped before the first step, so the burst due at time 0 has not fired and the count stays at
  // zero.
  ps.Stop(true);                // ...until the pool silences it
  tw.Step(10);
  EXPECT_EQ(ps.particleCount() + child.particleCount(), 0);
  EXPECT_FALSE(ps.isPlaying() || child.isPlaying());

  spark->transform().SetPosition({10.0f, 0.0f, 0.0f});
  ps.Play(true);
  tw.Step();
  EXPECT_EQ(ps.particleCount(), 10);
  EXPECT_EQ(child.particleCount(), 4);
  // Six steps, or 0.1 s, after firing: the first ten particles are well within their 0.3 s.
  tw.Step(5);

  // A sixth collision within the spark's lifetime fires it again somewhere else.
  spark->transform().SetPosition({-10.0f, 0.0f, 0.0f});
  // The system is still playing, 0.1 s into its 0.5 s cycle. Play must rewind it all the same, or
  // the burst at time 0 would not fire again.
  ps.Play(true);
  EXPECT_FLOAT_EQ(ps.time(), 0.0f);
  tw.Step();
  EXPECT_EQ(ps.particleCount(), 20);
  int atNewPlace = 0;
  for (const Particle& p : ps.particles()) atNewPlace += p.position.x < 0.0f ? 1 : 0;
  // The other ten stayed at x = 10 because they are simulated in world space; in local space they
  // would have moved with the object.
  EXPECT_EQ(atNewPlace, 10);

  // Once the cycle is over and the last particle has died the effect stops by itself.
  tw.StepSeconds(0.5f);
  EXPECT_TRUE(ps.isStopped());
  EXPECT_FALSE(ps.IsAlive(true));
}

TEST_F(ParticleTest, StopWithoutChildrenLeavesTheChildrenPlaying) {
  GameObject* spark = world().Instantiate(SparkTemplate(), kZero, kIdentity);
  auto& ps = *spark->GetComponent<ParticleSystem>();
  auto& child = *spark->transform().GetChild(0).gameObject().GetComponent<ParticleSystem>();
  ps.Stop(false);
  EXPECT_FALSE(ps.isPlaying());
  EXPECT_TRUE(child.isPlaying());
  // Silences both, so that the Play below shows whether it starts the parent alone.
  ps.Stop(true);
  ps.Play(false);
  EXPECT_TRUE(ps.isPlaying());
  EXPECT_FALSE(child.isPlaying());
}

TEST_F(ParticleTest, ConstantRateEmitsPerSecondOfGameTime) {
  ParticleSystem& ps = Emitter(10.0f);
  tw.Step(60);
  EXPECT_EQ(ps.particleCount(), 10);
  world().time.timeScale = 0.0f;
  tw.Step(60);
  EXPECT_EQ(ps.particleCount(), 10);
  world().time.timeScale = 1.0f;
  // 1.5 particles a second over the 2 s below add 3 to the 10 already there.
  ps.emission.rateOverTime = (1.0f - 0.25f) * 2.0f;  // smoke of a vehicle at health 0.25
  tw.Step(120);
  EXPECT_EQ(ps.particleCount(), 13);
}

TEST_F(ParticleTest, NewParticlesTakeTheStartColourAndLifetimeOfTheirMoment) {
  ParticleSystem& ps = Emitter(0.0f);
  ps.main.startLifetime = 0.5f;
  ps.main.startColor = kWhite;
  ps.Emit(1);
  ps.main.startColor = Lerp(kWhite, kGrey, 0.5f);
  ps.main.startLifetime = 1.0f;
  ps.Emit(1);
  ASSERT_EQ(ps.particleCount(), 2);
  EXPECT_EQ(ps.particles()[0].color, kWhite);
  // Half way from white (1.0) to grey (0.5) is 0.75; the first particle keeps the colour it was
  // born with.
  EXPECT_TRUE(ApproxEqual(ps.particles()[1].color, Color(0.75f, 0.75f, 0.75f, 1.0f)));
  tw.Step(30);  // 0.5 s
  // A particle is gone on the step that reaches its lifetime, not one later. The survivor is now
  // at index 0.
  ASSERT_EQ(ps.particleCount(), 1);
  EXPECT_FLOAT_EQ(ps.particles()[0].startLifetime, 1.0f);
  tw.Step(30);
  EXPECT_EQ(ps.particleCount(), 0);
}

TEST_F(ParticleTest, StopEmittingLetsParticlesLiveOutAndClearRemovesThem) {
  ParticleSystem& ps = Emitter(30.0f);
  tw.Step(30);
  ASSERT_EQ(ps.particleCount(), 15);
  ps.Stop(true, ParticleSystemStopBehavior::StopEmitting);
  tw.Step(30);
  EXPECT_EQ(ps.particleCount(), 15);
  EXPECT_FALSE(ps.isPlaying());
  // Not playing and not alive are different things: the 15 particles live on after emission ends,
  // and Clear then makes the system count as stopped.
  EXPECT_TRUE(ps.IsAlive());
  ps.Clear();
  EXPECT_TRUE(ps.isStopped());
  // Puts particles back first, so the zero at the end is the work of the clearing stop.
  ps.Play();
  tw.Step(30);
  ps.Stop(true, ParticleSystemStopBehavior::StopEmittingAndClear);
  EXPECT_EQ(ps.particleCount(), 0);
}

TEST_F(ParticleTest, DeactivationClearsAndReactivationPlaysAgain) {
  ParticleSystem& ps = Emitter(60.0f);
  tw.Step(10);
  ps.gameObject().SetActive(false);
  // Checked with no step in between: deactivation itself clears the particles.
  EXPECT_EQ(ps.particleCount(), 0);
  EXPECT_FALSE(ps.isPlaying());
  ps.Play();  // ignored while inactive
  tw.Step(10);
  EXPECT_EQ(ps.particleCount(), 0);
  ps.gameObject().SetActive(true);
  EXPECT_TRUE(ps.isPlaying());
  tw.Step(10);
  // One particle per step since reactivation; the ten inactive steps left nothing to catch up on.
  EXPECT_EQ(ps.particleCount(), 10);
}

TEST_F(ParticleTest, ParticlesMoveAlongTheConeAndFallWithGravity) {
  GameObject& host = world().CreateObject("fountain");
  host.transform().SetPosition({0.0f, 5.0f, 0.0f});
  host.transform().SetRotation(Euler(0.0f, 90.0f, 0.0f));  // +z turned to +x
  auto& ps = host.AddComponent<ParticleSystem>();
  // Ends play on awake, so the one particle emitted by hand is the only one.
  ps.Stop();
  ps.main.simulationSpace = ParticleSystemSimulationSpace::World;
  ps.main.startSpeed = 5.0f;
  ps.main.gravityModifier = 1.0f;
  // Narrows the cone to its axis, so after 1 s at 5 m/s the particle is 5 m along +x.
  ps.shape.angle = 0.0f;
  ps.Emit(1);
  tw.Step(60);
  ASSERT_EQ(ps.particleCount(), 1);
  const Particle& p = ps.particles()[0];
  EXPECT_NEAR(p.position.x, 5.0f, 1e-3f);
  EXPECT_NEAR(p.position.z, 0.0f, 1e-3f);
  EXPECT_NEAR(p.velocity.y, -9.81f, 1e-3f);
  EXPECT_LT(p.position.y, 5.0f - 4.0f);  // about half of g t^2 fallen
}

TEST_F(ParticleTest, EmissionStopsAtMaxParticles) {
  ParticleSystem& ps = Emitter(600.0f);
  ps.main.maxParticles = 25;
  tw.Step(60);
  // Ten are due per step, so the third step may add only five of its ten.
  EXPECT_EQ(ps.particleCount(), 25);
}

}  // namespace
}  // namespace fw
