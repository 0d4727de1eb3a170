// Layout of widgets: canvas-unit and screen rectangles from the anchors up the hierarchy.
#pragma once

#include "platform/texture.hpp"

namespace fw {

class Canvas;
class GameObject;
class RectTransform;

namespace ui {

// The outermost canvas on the object or above it, or nullptr.
Canvas* RootCanvasOf(const GameObject& object);
// [Units: canvas units] The object's rectangle within its root canvas.
Rect CanvasRectOf(const GameObject& object);
// [Units: px] The object's rectangle on the screen.
Rect ScreenRectOf(const GameObject& object);
// Pixels per canvas unit for the object (1 outside any canvas).
float ScaleOf(const GameObject& object);
// [Units: canvas units] The whole screen at `scale` pixels per unit.
Rect ScreenInUnits(const GameObject& object, float scale);
// [Units: canvas units] A rectangle placed by its anchors inside its parent's rectangle.
Rect PlaceIn(const Rect& parent, const RectTransform& rt);

}  // namespace ui
}  // namespace fw
