// Canvas: scale factor from the screen size, registration with the UI system.
#include "platform/canvas.hpp"

#include <cmath>

#include "engine/ui/layout.hpp"
#include "platform/game_object.hpp"
#include "platform/ui_system.hpp"
#include "platform/world.hpp"

namespace fw {

bool Canvas::isRootCanvas() const { return ui::RootCanvasOf(gameObject()) == this; }

float Canvas::scaleFactor() const {
  const Canvas* root = ui::RootCanvasOf(gameObject());
  if (root != nullptr && root != this) return root->scaleFactor();
  if (scaleMode == CanvasScaleMode::ConstantPixelSize)
    return constantScaleFactor > 0.0f ? constantScaleFactor : 1.0f;
  const Vector2 screen = world().GetSystem<UISystem>().screenSize;
  if (screen.x <= 0.0f || screen.y <= 0.0f || referenceResolution.x <= 0.0f ||
      referenceResolution.y <= 0.0f) {
    return 1.0f;
  }
  // Blending the logarithms keeps a halfway match fair between widening and narrowing screens.
  const float byWidth = std::log2(screen.x / referenceResolution.x);
  const float byHeight = std::log2(screen.y / referenceResolution.y);
  return std::exp2(Lerp(byWidth, byHeight, matchWidthOrHeight));
}

Rect Canvas::screenRect() const { return ui::ScreenRectOf(gameObject()); }

void Canvas::OnEnable() {
  if (registered_) return;
  registered_ = true;
  world().GetSystem<UISystem>().Add(*this);
}

void Canvas::OnDisable() {
  if (!registered_) return;
  registered_ = false;
  if (auto* system = world().FindSystem<UISystem>()) system->Remove(*this);
}

}  // namespace fw
