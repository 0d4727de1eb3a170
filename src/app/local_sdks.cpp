// The executable's SDKs.
#include "app/local_sdks.hpp"

#include <memory>

#include "engine/sdk/local_ads_sdk.hpp"
#include "engine/sdk/local_analytics_sdk.hpp"
#include "platform/world.hpp"

namespace fw::app {

// Registers the ad and analytics SDKs with the world's two services and hands the ad SDK back, so
// that the caller shares the very object the service was given.
std::shared_ptr<LocalAdsSdk> ProvideLocalSdks(World& world) {
  auto ads = std::make_shared<LocalAdsSdk>(world, LocalAdsSettings::FromEnvironment({}));
  world.GetSystem<AdsSdkService>().Provide(ads);
  LocalAnalyticsSettings analytics;
  analytics.folder = world.application.persistentDataPath() / "analytics";
  world.GetSystem<AnalyticsSdkService>().Provide(
      std::make_shared<LocalAnalyticsSdk>(LocalAnalyticsSettings::FromEnvironment(analytics)));
  return ads;
}

}  // namespace fw::app
