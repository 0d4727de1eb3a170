// The SDKs the ferrowyn executable gives its world: the local advertising and analytics SDKs.
#pragma once

#include <memory>

namespace fw {
class LocalAdsSdk;
class World;
}  // namespace fw

namespace fw::app {

// Provides LocalAdsSdk and LocalAnalyticsSdk (events under <data>/analytics), each with the
// settings the environment gives (FERROWYN_ADS_FAIL, FERROWYN_ADS_DELAY,
// FERROWYN_ADS_VIDEO_SECONDS, FERROWYN_ANALYTICS_STATUS).
// Returns the ad SDK, whose state the headless report shows.
std::shared_ptr<LocalAdsSdk> ProvideLocalSdks(World& world);

}  // namespace fw::app
