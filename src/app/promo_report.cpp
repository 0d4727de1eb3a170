// The cross-promotion summary of a headless run.
#include "app/promo_report.hpp"

#include <fmt/format.h>

#include "crosspromo/ias_handler.hpp"
#include "crosspromo/ias_manager.hpp"
#include "platform/application.hpp"
#include "platform/game_object.hpp"
#include "platform/image.hpp"
#include "platform/store.hpp"
#include "platform/transform.hpp"

namespace fw::app {

// Turns the current cross-promotion state into text lines: the two banner sets and the stored
// rotation, then a line for each banner slot found in the world, then the links opened. It only
// reads, so it can be called at the end of a run without moving the rotation on. Without an
// IAS_Manager instance the list comes back empty, and the line about links is left out too.
std::vector<std::string> PromoSummary(World& world) {
  std::vector<std::string> lines;
  const IAS_Manager* m = IAS_Manager::Instance;
  if (m == nullptr) return lines;
  const KeyValueStore& store = world.GetSystem<KeyValueStore>();
  std::string rotation;
  // One number per main screen, read from the store with 0 as the fallback, so a screen with
  // nothing stored looks the same as one at its first entry.
  for (std::size_t i = 0; i < m->Main_BannerURLs.size(); ++i) {
    rotation += fmt::format("{}{}", i == 0 ? "" : " ", store.GetInt("IAS_ADSlot_" + std::to_string(i), 0));
  }
  lines.push_back(fmt::format("promo: main banners {} ({}), back-screen banners {} ({}); rotation {}",
                              m->Main_IASReady() ? "ready" : "not ready", m->Main_BannerURLs.size(),
                              m->Backscreen_IASReady() ? "ready" : "not ready",
                              m->Backscreen_BannerTextures.size(), rotation.empty() ? "-" : rotation));
  for (const IAS_Handler* slot : world.FindObjectsOfType<IAS_Handler>(true)) {
    const GameObject& go = slot->gameObject();
    const Transform* panel = go.transform().parent();
    const Image* image = go.GetComponent<Image>();
    // The null test has to come first, and the texture's name is read below only when this holds.
    const bool shown = image != nullptr && image->texture && image->color.a > 0.0f;
    lines.push_back(fmt::format("promo: {}/{} {}", panel != nullptr ? panel->gameObject().name : "-", go.name,
                                shown ? "shows " + image->texture->name : std::string("shows nothing")));
  }
  const std::vector<std::string>& opened = world.application.openedUrls();
  std::string links;
  for (const std::string& url : opened) links += (links.empty() ? "" : " ") + url;
  lines.push_back("links opened: " + (links.empty() ? std::string("none") : links));
  return lines;
}

}  // namespace fw::app
