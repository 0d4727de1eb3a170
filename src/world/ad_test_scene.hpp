// The ad test panel as a scene of its own ("ad-test"): buttons that drive the ad manager by hand.
#pragma once

#include <string>

#include "world/game_scene_ads.hpp"

namespace fw {

class World;

inline constexpr const char* kAdTestSceneName = "ad-test";

// Registers "ad-test". Its scene button loads `sceneToLoad`.
void RegisterAdTestScene(World& world, std::string sceneToLoad, AdsSceneSettings settings = {});

// Builds the panel into the current scene (what the registered builder runs).
void BuildAdTestScene(World& world, const std::string& sceneToLoad, const AdsSceneSettings& settings);

}  // namespace fw
