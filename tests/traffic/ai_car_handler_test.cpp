// The vehicle controller's side of the traffic: set-up on a fresh clone, wheel colliders, hazard
// blinking, burning down, the destroyed state and the repair.
#include "traffic/ai_car_handler.hpp"

#include <gtest/gtest.h>

#include "platform/audio_source.hpp"
#include "platform/mesh_renderer.hpp"
#include "platform/particle_system.hpp"
#include "platform/physics.hpp"
#include "traffic/traffic_fixture.hpp"
#include "traffic/vehicle_ref_data.hpp"

namespace fw {
namespace {

using test::TrafficTest;

class Controller : public TrafficTest {
 protected:
  // A clone of the first template, set up by hand the way spawning does it.
  AICarHandler& FreshVehicle() {
    GameObject* clone = world().Instantiate(*manager().CarTemplates[0].VehicleObj, {0, 0, 0}, kIdentity);
    refs_ = clone->GetComponent<VehicleRefData>();
    AICarHandler& handler = *refs_->CarHandlerScript;
    comBefore_ = refs_->Rigidbody->centerOfMass();
    handler.Setup(refs_->Rigidbody, &record_, refs_->HazardLightsOff, refs_->HazardLightsOn);
    return handler;
  }
  // Runs the controller's calculation-step work `n` times at the frame time.
  static void Updates(AICarHandler& h, int n) {
    for (int i = 0; i < n; ++i) h.TrafficAIUpdate();
  }

  VehicleRefData* refs_ = nullptr;
  VehicleTrafficData record_;
  Vector3 comBefore_{0.0f};
};

TEST_F(Controller, SetupBindsTheVehicleAndRemembersItsParts) {
  Step();  // a frame time for the updates below
  AICarHandler& h = FreshVehicle();
  EXPECT_EQ(h.SelfRigidbody.Get(), refs_->Rigidbody.Get());
  EXPECT_EQ(h.SelfVehicleData, &record_);
  EXPECT_TRUE(ApproxEqual(h.SelfRigidbody->centerOfMass(), comBefore_ + h.Config.CenterOfMass));
  ASSERT_EQ(h.Config.FrontWheelsInitalRotations.size(), 2U);
  ASSERT_EQ(h.Config.RearWheelsInitialRotations.size(), 2U);
  EXPECT_EQ(h.Config.FrontWheelsInitalRotations[0], h.Config.FrontWheels[0]->transform().localEulerAngles());
  ASSERT_TRUE(h.VehicleBodyRenderer);
  EXPECT_EQ(h.VehicleBodyMaterials, h.VehicleBodyRenderer->materials);
  // The hazard objects stay where the template put them until the hazards are first switched.
  EXPECT_EQ(refs_->HazardLightsOn->localPosition(), Vector3(0, -10000, 0));
  EXPECT_EQ(h.timeSinceLastImpact(), 0.0f);
  Updates(h, 6);
  EXPECT_NEAR(h.timeSinceLastImpact(), 0.1f, 1e-5f);
}

TEST_F(Controller, WheelCollidersAreTouchedOnlyWhenTheStateChanges) {
  AICarHandler& h = FreshVehicle();
  WheelCollider& probe = *h.Config.RearWheels[1];
  probe.SetEnabled(false);
  h.SetWheelCollidersActive(true);  // the cached state starts as on: nothing to do
  EXPECT_FALSE(probe.enabled());
  h.SetWheelCollidersActive(false);
  for (const auto* wheels : {&h.Config.FrontWheels, &h.Config.RearWheels}) {
    for (const Ref<WheelCollider>& w : *wheels) EXPECT_FALSE(w->enabled());
  }
  h.SetWheelCollidersActive(true);
  EXPECT_TRUE(probe.enabled());
  probe.SetEnabled(false);
  h.SetWheelCollidersActive(true);
  EXPECT_FALSE(probe.enabled());
}

TEST_F(Controller, HazardsStayLitForTheFirstTwoSecondsThenBlinkEverySecond) {
  Step();
  AICarHandler& h = FreshVehicle();
  const Vector3 shown = refs_->HazardLightsOff->localPosition();
  const Vector3 hidden(0, -10000, 0);
  const auto lit = [&] {
    const bool on = refs_->HazardLightsOn->localPosition() == shown;
    EXPECT_EQ(refs_->HazardLightsOff->localPosition(), on ? hidden : shown);
    return on;
  };
  h.SetHazardsActive(true);
  EXPECT_TRUE(lit());
  Updates(h, 100);  // 1.67 s
  EXPECT_TRUE(lit());
  Updates(h, 30);  // 2.17 s
  EXPECT_FALSE(lit());
  Updates(h, 60);  // 3.17 s
  EXPECT_TRUE(lit());
  Updates(h, 61);  // 4.18 s
  EXPECT_FALSE(lit());
  h.SetHazardsActive(false);
  EXPECT_FALSE(lit());
  Updates(h, 200);
  EXPECT_FALSE(lit());
}

TEST_F(Controller, ABurningVehicleExplodesAfterTenSecondsAndARepairUndoesEverything) {
  Step();
  AICarHandler& h = FreshVehicle();
  const std::vector<MaterialPtr> paint = h.VehicleBodyRenderer->materials;
  h.VehicleHealth = 0.0f;
  h.UpdateVehicleStatus();
  EXPECT_FALSE(h.IsDestroyed);
  EXPECT_TRUE(h.BurningAudioSource->isPlaying());
  const auto effects = [&] { return h.gameObject().GetComponentsInChildren<ParticleSystem>(true).size(); };
  EXPECT_EQ(effects(), 2U);  // smoke and fire

  Updates(h, 590);
  EXPECT_FALSE(h.IsDestroyed);
  Updates(h, 20);
  ASSERT_TRUE(h.IsDestroyed);
  EXPECT_EQ(effects(), 3U);
  for (const MaterialPtr& m : h.VehicleBodyRenderer->materials) EXPECT_EQ(m, manager().BurntMaterial);
  h.Inputs.InputAcceleration = 1.0f;
  h.TrafficAIUpdate();
  EXPECT_EQ(h.Inputs.InputAcceleration, 0.0f);
  EXPECT_EQ(h.Inputs.InputBrake, 1.0f);
  EXPECT_TRUE(h.Inputs.IsHandbrakeActive);

  h.ResetVehicle();
  Step();
  EXPECT_FALSE(h.IsDestroyed);
  EXPECT_EQ(h.VehicleHealth, 1.0f);
  EXPECT_EQ(h.VehicleBodyRenderer->materials, paint);
  EXPECT_EQ(effects(), 0U);
  EXPECT_FALSE(h.hazardsActive());
}

}  // namespace
}  // namespace fw
