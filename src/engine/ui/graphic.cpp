// Graphic: its screen rectangle and whether a canvas draws it.
#include "platform/graphic.hpp"

#include "engine/ui/layout.hpp"
#include "platform/canvas.hpp"
#include "platform/game_object.hpp"

namespace fw {

Rect Graphic::screenRect() const { return ui::ScreenRectOf(gameObject()); }

Canvas* Graphic::canvas() const { return ui::RootCanvasOf(gameObject()); }

// The walk goes all the way up instead of stopping at the first canvas: one disabled canvas
// anywhere above hides the graphic, even with an enabled one in between. Without any canvas the
// result is false.
bool Graphic::IsDrawn() const {
  if (!isActiveAndEnabled()) return false;
  bool underCanvas = false;
  for (const Transform* t = &transform(); t != nullptr; t = t->parent()) {
    const Canvas* c = t->gameObject().GetComponent<Canvas>();
    if (c == nullptr) continue;
    if (!c->enabled()) return false;
    underCanvas = true;
  }
  return underCanvas;
}

}  // namespace fw
