// What the cross-promotion layer shows, as lines for the end of a headless run.
#pragma once

#include <string>
#include <vector>

#include "platform/world.hpp"

namespace fw::app {

// The sets' state and rotation, where the main menu's banner came from, and the links opened.
[[nodiscard]] std::vector<std::string> PromoSummary(World& world);

}  // namespace fw::app
