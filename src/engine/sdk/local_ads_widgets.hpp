// Widgets the local advertising SDK draws its ads with: full-screen cards, labels, close buttons.
#pragma once

#include <functional>
#include <string>

#include "platform/color.hpp"

namespace fw {

class Button;
class GameObject;
class Text;

inline constexpr Color kLocalAdBannerColour{0.95f, 0.75f, 0.15f, 1.0f};
inline constexpr Color kLocalAdCardColour{0.06f, 0.07f, 0.10f, 0.97f};

// A child of `overlay` that covers the whole screen and takes every tap under it.
GameObject& MakeFullScreenCard(GameObject& overlay, const char* name);
// A centred label filling `parent`, which lets taps through to what lies under it.
Text& AddLabel(GameObject& parent, std::string text, int fontSize, Color colour);
// A 72 x 72 "X" button in the top-right corner of `card`.
Button& AddCloseButton(GameObject& card, std::function<void()> onClick);

}  // namespace fw
