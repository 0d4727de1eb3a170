// Boost pads, the lake and the siren button in the real game scene, with the real physics.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "effects/booster.hpp"
#include "effects/police_sirens.hpp"
#include "game/game_fixture.hpp"
#include "platform/audio_source.hpp"
#include "platform/game_object.hpp"
#include "platform/lens_flare.hpp"
#include "platform/mesh_renderer.hpp"
#include "platform/particle_system.hpp"
#include "platform/physics.hpp"
#include "platform/transform.hpp"
#include "world/player_cars.hpp"

namespace fw::test {
namespace {

class EffectsInPlay : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    StartPlaying();
  }
  GameObject& Car() { return *handler().Player; }
  Rigidbody& Body() { return *Car().GetComponent<Rigidbody>(); }
  // A pad of that name on level road (the run-up is flat), so that the car meets it on its wheels.
  GameObject& Pad(const std::string& name) {
    for (const Ref<GameObject>& p : scene.boostPads) {
      if (p->name != name) continue;
      const Transform& t = p->transform();
      RaycastHit ground;
      const Vector3 behind = t.position() - t.forward() * 6.0f + kUp * 5.0f;
      const bool hit =
          Physics::Raycast(world(), behind, kDown, ground, 20.0f, world().layers.GetMask({"Road"}));
      if (hit && std::fabs(ground.point.y - (t.position().y - 0.2f)) < 0.05f) return *p;
    }
    ADD_FAILURE() << "no pad " << name << " on level road";
    return *scene.boostPads.front();
  }
  // Puts the car on the pad heading along it at `speed` m/s; runs frames until it has entered.
  // Returns the speed along the pad's heading after entering.
  float DriveOnto(const GameObject& pad, float speed) {
    const Transform& t = pad.transform();
    // On the road surface behind the pad, which may lie on a slope.
    Vector3 start = t.position() - t.forward() * 6.0f;
    RaycastHit ground;
    if (Physics::Raycast(world(), start + kUp * 5.0f, kDown, ground, 20.0f,
                         world().layers.GetMask({"Road"}))) {
      start = ground.point;
    }
    Body().SetPosition(start);
    Body().SetRotation(t.rotation());
    Body().SetVelocity(t.forward() * speed);
    Body().SetAngularVelocity(kZero);
    const Booster& booster = *Car().GetComponent<Booster>();
    const std::uint64_t last = booster.PS.Key();
    for (int f = 0; f < 60 && booster.PS.Key() == last; ++f) tw.Step();
    EXPECT_NE(booster.PS.Key(), last) << "never reached " << pad.name;
    return Dot(Body().velocity(), t.forward());
  }
  int Bursts() {
    int n = 0;
    for (GameObject* root : world().RootObjects())
      n += !root->isTemplate() && root->name == "Contact Particles";
    return n;
  }
};

TEST_F(EffectsInPlay, EachPadKindChangesTheVelocityAlongTheWayOfTravel) {
  struct Case {
    const char* pad;
    float change;  // [Units: m/s]
  };
  for (const Case c : {Case{"Booster4", 8.0f}, Case{"Booster3", -15.0f}, Case{"Booster1", 20.0f}}) {
    SCOPED_TRACE(c.pad);
    const float speed = 18.0f;
    const float after = DriveOnto(Pad(c.pad), speed);
    EXPECT_NEAR(after, speed + c.change, 2.0f);
  }
  // The reverse pad's hidden sign shows once it has pushed a car back.
  const Transform* sign = Pad("Booster3").transform().parent();
  ASSERT_NE(sign, nullptr);
  EXPECT_TRUE(sign->gameObject().GetComponent<MeshRenderer>()->enabled());
}

TEST_F(EffectsInPlay, TheStrongPadsShareAFourSecondCoolDown) {
  GameObject& one = Pad("Booster1");
  GameObject& two = Pad("Booster2");
  EXPECT_NEAR(DriveOnto(one, 15.0f), 35.0f, 2.0f);
  const float boostedAt = world().time.time;
  EXPECT_FALSE(Car().GetComponent<Booster>()->NextboostAllow);
  tw.StepSeconds(2.0f - (world().time.time - boostedAt));
  const int bursts = Bursts();
  EXPECT_NEAR(DriveOnto(two, 15.0f), 15.0f, 2.0f);  // 2 s after the first: no boost...
  EXPECT_EQ(Bursts(), bursts + 1);                  // ...but a burst all the same
  tw.StepSeconds(1.9f - (world().time.time - boostedAt - 2.0f));
  EXPECT_FALSE(Car().GetComponent<Booster>()->NextboostAllow);
  tw.StepSeconds(0.2f);  // 4 s after the first boost, not after the refused one
  EXPECT_TRUE(Car().GetComponent<Booster>()->NextboostAllow);
  EXPECT_NEAR(DriveOnto(two, 15.0f), 45.0f, 2.0f);
}

TEST_F(EffectsInPlay, AStandingCarGetsNoPushButABurstThatIsGoneTwoSecondsLater) {
  GameObject& pad = Pad("Booster2");
  const Transform& t = pad.transform();
  Body().SetPosition(t.position() - kUp * 0.2f);
  Body().SetVelocity(kZero);
  tw.Step(3);
  EXPECT_LT(Magnitude(Body().velocity()), 0.5f);
  const Booster& booster = *Car().GetComponent<Booster>();
  ASSERT_TRUE(booster.PS.IsAlive());
  EXPECT_LT(Distance(booster.PS->transform().position(), t.position()), 1e-3f);
  EXPECT_TRUE(ApproxEqual(booster.PS->transform().rotation(), kIdentity));
  EXPECT_EQ(Bursts(), 1);
  // Out of the pad before the burst goes, so that no second one comes.
  Body().SetPosition(t.position() + t.right() * 12.0f);
  tw.StepSeconds(1.9f);
  EXPECT_EQ(Bursts(), 1);
  tw.StepSeconds(0.2f);
  EXPECT_EQ(Bursts(), 0);
  EXPECT_EQ(tw.log.Count("Destroyed"), 1);
}

TEST_F(EffectsInPlay, WaterSlowsTheOldCarAndTheNewCarHasItsOwnDrag) {
  GameObject& lake = *scene.water.front();
  Rigidbody& old = Body();
  const float authored = old.drag;
  old.SetPosition(lake.transform().position());
  old.SetVelocity({0.0f, -1.0f, 5.0f});
  tw.Step(3);
  EXPECT_FLOAT_EQ(old.drag, 10.0f);
  EXPECT_EQ(handler().ShownScreen(), "black cover");
  tw.StepSeconds(3.0f);
  EXPECT_EQ(PlayerCarCount(), 1);
  EXPECT_NE(&Body(), &old);
  EXPECT_FLOAT_EQ(Body().drag, authored);
  EXPECT_EQ(handler().ShownScreen(), "playing");
}

TEST_F(EffectsInPlay, TheSirenButtonSwitchesTheCarsLightsSoundAndHudMarker) {
  policeSirens* s = policeSirens::Instance;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(&s->gameObject(), &Car());
  GameObject& marker = *handler().SirenOffPng;
  EXPECT_TRUE(marker.activeSelf());
  tw.StepSeconds(1.2f);
  EXPECT_TRUE(s->sirenAudio->isMainSounding());
  EXPECT_TRUE(s->sirenAudio->loop);

  ASSERT_TRUE(Tap("Sirens"));
  EXPECT_FALSE(s->moop_enabled);
  EXPECT_FALSE(marker.activeSelf());
  EXPECT_FALSE(s->sirenAudio->isPlaying());
  ASSERT_TRUE(Tap("Sirens"));
  EXPECT_TRUE(marker.activeSelf());
  tw.StepSeconds(1.1f);
  EXPECT_TRUE(s->sirenAudio->isMainSounding());

  // A respawned car brings its own sirens, on.
  Tap("Sirens");
  scene.handler->DroppedIntoWater();
  tw.StepSeconds(3.0f);
  ASSERT_NE(policeSirens::Instance, nullptr);
  EXPECT_EQ(&policeSirens::Instance->gameObject(), &Car());
  EXPECT_TRUE(policeSirens::Instance->moop_enabled);
  EXPECT_TRUE(marker.activeSelf());
}

TEST(PlayerCarSirens, PatternsOneToSixAreSpreadOverTheCarsWithTheirLightsAndALoopingSiren) {
  TestWorld tw;
  const std::vector<GameObject*> templates = CreatePlayerCarTemplates(tw.world());
  std::vector<int> patterns;
  for (GameObject* t : templates) {
    GameObject& car = *tw.world().Instantiate(*t, kZero, kIdentity);
    const auto* s = car.GetComponent<policeSirens>();
    ASSERT_NE(s, nullptr);
    patterns.push_back(s->vehicleID);
    EXPECT_GE(s->Sirens.size(), 4U);
    EXPECT_EQ(s->SirenTimer.size(), s->Sirens.size());
    for (const Ref<LensFlare>& l : s->Sirens) EXPECT_TRUE(l->transform().IsChildOf(car.transform()));
    ASSERT_TRUE(s->sirenAudio.IsAlive());
    EXPECT_TRUE(s->sirenAudio->loop);
    EXPECT_NE(s->sirenAudio->clip, nullptr);
    EXPECT_NE(car.GetComponent<Booster>(), nullptr);
    tw.world().DestroyImmediate(car);
  }
  EXPECT_EQ(patterns, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace fw::test
