// Small widget builders for the ad screens (consent panel, ad test panel).
#pragma once

#include <functional>
#include <string>

#include "platform/color.hpp"
#include "platform/math.hpp"

namespace fw {

class Button;
class Canvas;
class GameObject;
class Text;
class World;

// A root canvas that scales a 1280 x 720 layout to the screen.
Canvas& MakeAdsCanvas(World& world, const char* name, int sortingOrder);
// A child placed at `position` from the parent's centre. [Units: canvas units]
GameObject& MakeBox(GameObject& parent, const char* name, Vector2 position, Vector2 size, Color colour);
Text& MakeLabel(GameObject& parent, const char* name, std::string text, int fontSize, Vector2 position,
                Vector2 size, Color colour = kWhite);
// A coloured button with a centred label.
Button& MakeLabelledButton(GameObject& parent, const char* name, std::string label, Vector2 position,
                           Vector2 size, Color colour);

}  // namespace fw
