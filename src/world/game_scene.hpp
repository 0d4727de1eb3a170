// The game scene: a map's city with its traffic, props, pads and water, the player's spawn point,
// the main camera, the menus and HUD on one canvas, and the screen controller that runs them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.hpp"
#include "platform/ref.hpp"
#include "world/map_document.hpp"
#include "world/traffic_scene.hpp"

namespace fw {

class Button;
class GameObject;
class TrafficLaneManager;
class World;
class canvas_handler;

inline constexpr std::string_view kGameSceneName = "game";
// The canvas's reference resolution: panels are laid out for it and scaled to the screen.
inline constexpr float kReferenceWidth = 1280.0f;
inline constexpr float kReferenceHeight = 720.0f;

struct GameSceneSettings {
  // A map file; empty for the default city. A file that does not load leaves an empty land (and
  // an error line): the menu opens and Play explains that there is nowhere to drive.
  std::string mapFile;
  // Used instead of mapFile when set (tests and tools that build maps in memory).
  std::shared_ptr<const MapDocument> map;
  // The app store's web address in front of the store paths (https).
  std::string storeAddress = "https://play.google.com";
  // The privacy policy the consent screen links to.
  std::string privacyPolicyAddress;
  // The cross-promotion catalogue ("/ad/1.json" on the maker's server); empty for the one the game
  // ships with, read from disk beside the executable so that it works offline.
  std::string catalogueAddress;
  // This game's package id, as the store and the installed-app list name it.
  std::string BundleID = "com.wrenfold.Ferrowyn";
  // Builds the player car templates, by vehicle number; unset: the game's own cars.
  std::function<std::vector<GameObject*>(World&)> playerCars;
  // What rammed traffic does, and its car templates.
  TrafficSceneOptions traffic = GameTraffic();

  static TrafficSceneOptions GameTraffic() {
    TrafficSceneOptions t;
    t.actionWhenHit = TrafficLaneManager::ActionWhenHit::SmartAIDynamicallyRejoin;
    return t;
  }
};

// What the builder made, for the builders of other concerns (consent panel, banner slots, effects)
// that add their part to the scene.
struct GameScene {
  std::shared_ptr<const MapDocument> map;
  Ref<canvas_handler> handler;
  Ref<GameObject> canvas;      // the UI root; every panel is one of its children
  Ref<GameObject> mainCamera;  // Camera, AudioSource, FollowCamera, WallClipGuard
  Ref<TrafficLaneManager> traffic;
  Ref<GameObject> spawnPoint;
  Ref<GameObject> trafficAnchor;            // follows the player's car; the traffic is simulated round it
  Ref<GameObject> contactParticles;         // template of the burst a boost pad makes on contact
  std::vector<Ref<GameObject>> playerCars;  // the templates, by vehicle number
  std::vector<Ref<GameObject>> boostPads;   // trigger boxes tagged "Finish", on "Ignore Raycast"
  std::vector<Ref<GameObject>> water;       // trigger boxes tagged "Respawn", on "Ignore Raycast"
};

// Builds the whole scene into the world (normally through World::LoadScene("game")).
GameScene BuildGameScene(World& world, const GameSceneSettings& settings = {});
// Registers the builder under "game".
void RegisterGameScene(World& world, GameSceneSettings settings = {});

// The panels, their widgets and the buttons bound to the screen controller (game_scene_menus.cpp).
// Fills scene.canvas and scene.handler; the handler's object stays inactive until the builder has
// finished, so that the controller wakes up with every reference set.
void BuildGameMenus(World& world, GameScene& scene, const GameSceneSettings& settings);

// The cross-promotion manager and the banner slots on the menu panels (game_scene_promo.cpp).
void BuildPromoSlots(World& world, GameScene& scene, const GameSceneSettings& settings);

// What the pads and the lake need beyond their trigger boxes (game_scene_effects.cpp): each reverse
// pad ("Booster3") under a hidden dead-end sign that its first push reveals.
void BuildGameEffects(World& world, GameScene& scene, const GameSceneSettings& settings);

// Builds the roads' navigation mesh (which knocked-off traffic drives back to its lanes on) once
// play starts, behind the loading screen, so that the menu does not wait for it. On the canvas.
class RoadNavigationOnPlay final : public Behaviour {
 public:
  std::shared_ptr<const MapDocument> map;
  void Update() override;
  // At once, if not built yet.
  void Build();
  [[nodiscard]] bool built() const { return built_; }

 private:
  bool built_ = false;
};

// The button of that name under `root` (active or not), or nullptr.
[[nodiscard]] Button* FindButton(const GameObject& root, std::string_view name);

}  // namespace fw
