// The game scene's cross-promotion: the manager and the banner slots of the menus. Main-set slots
// by screen number: 1 main menu, 2 pause, 3 fuel end, 4 rate prompt; the quit prompt shows the
// three back-screen banners.
#include "crosspromo/ias_handler.hpp"
#include "crosspromo/ias_manager.hpp"
#include "platform/button.hpp"
#include "platform/game_object.hpp"
#include "platform/image.hpp"
#include "platform/rect_transform.hpp"
#include "platform/transform.hpp"
#include "platform/world.hpp"
#include "world/game_scene.hpp"

namespace fw {

namespace {

struct SlotPlace {
  const char* panel;
  const char* name;
  int bannerID;
  bool backscreen;
  Vector2 anchor;
  Vector2 at;    // [Units: canvas units]
  Vector2 size;  // [Units: canvas units]
};

// Beside or below each panel's own buttons, clear of them on every screen shape the menus fit.
constexpr Vector2 kBanner{300.0f, 150.0f};
constexpr Vector2 kSmallBanner{260.0f, 130.0f};
constexpr SlotPlace kSlots[] = {
    {"MainMenuPanel", "PromoBanner", 1, false, {1.0f, 0.5f}, {-180.0f, -40.0f}, kBanner},
    {"PausePanel", "PromoBanner", 2, false, {1.0f, 0.5f}, {-180.0f, -40.0f}, kBanner},
    {"FuelEndPanel", "PromoBanner", 3, false, {0.5f, 0.0f}, {0.0f, 82.0f}, kSmallBanner},
    {"RatePanel", "PromoBanner", 4, false, {0.5f, 0.5f}, {0.0f, -190.0f}, kSmallBanner},
    {"QuitPanel", "QuitBanner1", 1, true, {0.5f, 0.5f}, {-290.0f, -190.0f}, kSmallBanner},
    {"QuitPanel", "QuitBanner2", 2, true, {0.5f, 0.5f}, {0.0f, -190.0f}, kSmallBanner},
    {"QuitPanel", "QuitBanner3", 3, true, {0.5f, 0.5f}, {290.0f, -190.0f}, kSmallBanner},
};

}  // namespace

void BuildPromoSlots(World& world, GameScene& scene, const GameSceneSettings& settings) {
  GameObject& managerObject = world.CreateObject("IAS_Manager");
  auto& manager = managerObject.AddComponent<IAS_Manager>();
  manager.BundleID = settings.BundleID;
  if (!settings.catalogueAddress.empty()) manager.IAS_AdURL = settings.catalogueAddress;
  manager.IAS_AdURL_Backscreen = manager.IAS_AdURL;
  // Every screen with a slot moves on to its next game at each rebuild.
  manager.isAd1 = manager.isAd2 = manager.isAd3 = manager.isAd4 = true;

  GameObject* canvas = scene.canvas.Get();
  if (canvas == nullptr) return;
  for (const SlotPlace& place : kSlots) {
    Transform* panel = canvas->transform().Find(place.panel);
    if (panel == nullptr) continue;
    GameObject& go = world.CreateObject(place.name, &panel->gameObject());
    go.AddComponent<RectTransform>().Place(place.anchor, place.at, place.size);
    auto& image = go.AddComponent<Image>();
    image.preserveAspect = true;
    auto& button = go.AddComponent<Button>();
    auto& slot = go.AddComponent<IAS_Handler>();
    slot.bannerID = place.bannerID;
    slot.backscreen_ad = place.backscreen;
    button.onClick.AddListener(slot, &IAS_Handler::FncBtnPress);
  }
}

}  // namespace fw
