// The game scene's advertising part: the ad manager, the analytics start-up and the consent panel.
#pragma once

#include <string>

namespace fw {

class AdmobManager;
class AdsPersonlize;
class World;
struct GameScene;
struct GameSceneSettings;

struct AdsSceneSettings {
  std::string appId = "ferrowyn-android";
  std::string bannerId = "ferrowyn-banner";
  std::string interstitialId = "ferrowyn-interstitial";
  std::string rewardedFuelId = "ferrowyn-rewarded-fuel";
  std::string rewardedVehicleId = "ferrowyn-rewarded-vehicle";
  // Ask for the SDK's test ads instead of ours (development builds and demos).
  bool testAds = false;
  std::string privacyPolicyUrl = "https://ferrowyn.example/privacy";

  // The defaults with FERROWYN_TEST_ADS ("1" on, "0" off) and FERROWYN_PRIVACY_POLICY_URL applied.
  static AdsSceneSettings FromEnvironment();
};

struct AdsSceneParts {
  AdmobManager* manager = nullptr;  // the surviving manager (an earlier scene's, after a reload)
  AdsPersonlize* consent = nullptr;
};

// Adds the ad manager unless one lives on from an earlier scene; returns the surviving one.
AdmobManager& AddAdManager(World& world, const AdsSceneSettings& settings = {});

// Adds the ad manager (a copy made on a later load removes itself), the analytics start-up and
// the consent panel, drawn over the menus and shown until the player has answered it once.
AdsSceneParts AddAdsToScene(World& world, const AdsSceneSettings& settings = {});

// The game scene's call: AddAdsToScene with the environment's settings and the scene's privacy
// policy address (when it names one).
AdsSceneParts BuildAdConsent(World& world, GameScene& scene, const GameSceneSettings& settings);

}  // namespace fw
