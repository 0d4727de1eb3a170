// RectTransform: its rectangles, from the shared layout rules.
#include "platform/rect_transform.hpp"

#include "engine/ui/layout.hpp"

namespace fw {

Rect RectTransform::canvasRect() const { return ui::CanvasRectOf(gameObject()); }
Rect RectTransform::screenRect() const { return ui::ScreenRectOf(gameObject()); }

}  // namespace fw
