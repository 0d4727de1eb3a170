// The game scene on the default city in a test world: taps on named buttons through the UI, the
// back key, and the play start, all stepped frame by frame.
#pragma once

#include <memory>
#include <string_view>

#include "game/canvas_handler.hpp"
#include "support/fake_ads_sdk.hpp"
#include "support/test_world.hpp"
#include "world/game_scene.hpp"

namespace fw::test {

// The default city, generated once per test program.
[[nodiscard]] const std::shared_ptr<const MapDocument>& DefaultCityMap();

class GameTest : public WorldTest {
 protected:
  void SetUp() override { BuildScene(); }
  // Builds the game scene (on the default city unless settings name a map) and runs its first frame.
  void BuildScene(GameSceneSettings settings = {});
  // A restart of the game on the same data folder.
  void Restart(GameSceneSettings settings = {});

  static GameSceneSettings OnMap(std::shared_ptr<const MapDocument> map) {
    GameSceneSettings settings;
    settings.map = std::move(map);
    return settings;
  }

  canvas_handler& handler() { return *scene.handler; }
  KeyValueStore& store();
  // Presses and releases the pointer on the centre of the shown button of that name, then runs a
  // frame. False when no such button is shown or something covers it.
  bool Tap(std::string_view button);
  // The back key for one frame.
  void PressBack();
  // From the main menu: Play, then the 2 s of loading, until the HUD shows.
  void StartPlaying();
  // Live player cars in the scene (objects tagged "Player" that are not templates).
  [[nodiscard]] int PlayerCarCount();
  [[nodiscard]] float Listener();

  GameScene scene;
  // Whether the scene starts with the consent screen answered (set before BuildScene).
  bool consentAnswered = true;
  // An ad network for the scene, when a test provides one before BuildScene (its rewarded video is
  // loaded, so that asking for it shows it).
  std::shared_ptr<FakeAdsSdk> ads;
  void ProvideAds();
};

}  // namespace fw::test
