// canvas_handler: the rate prompt after refuelling and the two store links.
#include <fmt/format.h>

#include <cctype>

#include "game/canvas_handler.hpp"
#include "game/persisted_keys.hpp"
#include "platform/application.hpp"
#include "platform/log.hpp"
#include "platform/store.hpp"
#include "platform/world.hpp"

namespace fw {

namespace {

// Percent-encodes, byte by byte, what isalnum rejects apart from "-", "_", "." and "~", so an id
// cannot break out of its query value: "a&b" becomes "a%26b".
std::string EncodeQueryValue(std::string_view value) {
  std::string out;
  for (const char c : value) {
    // Passing a negative char to isalnum is undefined, so the byte is made unsigned first.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

}  // namespace

// Counts or shows, not both: from 0, ten calls bring the counter to 10 and the eleventh shows the
// panel. The counter then stays at 10 until the panel is closed or RateUs runs.
void canvas_handler::Rate_us_popup() {
  const int counter = keys::Read(Store(), keys::GameWon);
  if (counter == 10) {
    Show(Rate_us_popup_panel, true);
  } else if (counter <= 9) {
    keys::Write(Store(), keys::GameWon, counter + 1);
  }
}

void canvas_handler::close_Rate_us_popup() {
  keys::Write(Store(), keys::GameWon, 0);
  Show(Rate_us_popup_panel, false);
}

void canvas_handler::RateUs() {
  PlayClick();
  if (Shown(Rate_us_popup_panel)) Show(Rate_us_popup_panel, false);
  // 15 matches neither branch of Rate_us_popup, which therefore stops both counting and showing.
  keys::Write(Store(), keys::GameWon, 15);
  OpenStorePage("/store/apps/details", kPackageId);
}

void canvas_handler::MoreGames() { OpenStorePage("/store/apps/developer", kDeveloperId); }

void canvas_handler::OpenStorePage(std::string_view path, std::string_view id) const {
  // Both paths start with a slash, so trailing ones are trimmed here to avoid a double slash.
  std::string_view host = storeAddress;
  while (host.ends_with('/')) host.remove_suffix(1);
  if (!host.starts_with("https://") || host.size() <= 8) {
    Log::Error("Not opening the store: its address \"{}\" is not an https address", storeAddress);
    return;
  }
  App().OpenURL(fmt::format("{}{}?id={}", host, path, EncodeQueryValue(id)));
}

}  // namespace fw
