// The SDKs the ferrowyn executable gives its world: the local advertising and analytics SDKs.
#pragma once

namespace fw {
class World;
}

namespace fw::app {

// Provides LocalAdsSdk and LocalAnalyticsSdk (events under <data>/analytics), each with the
// settings the environment gives (FERROWYN_ADS_FAIL, FERROWYN_ADS_DELAY,
// FERROWYN_ADS_VIDEO_SECONDS, FERROWYN_ANALYTICS_STATUS).
void ProvideLocalSdks(World& world);

}  // namespace fw::app
