// Graphic: a widget that draws something on a canvas and can take pointer hits.
#pragma once

#include "platform/color.hpp"
#include "platform/component.hpp"
#include "platform/texture.hpp"

namespace fw {

class Canvas;

class Graphic : public Behaviour {
 public:
  Color color = kWhite;       // tint; alpha 0 draws nothing but still takes hits
  bool raycastTarget = true;  // takes pointer hits (and so blocks what lies under it)

  // [Units: px] Its object's layout rectangle on the screen.
  [[nodiscard]] Rect screenRect() const;
  // The root canvas it is drawn on, or nullptr outside any canvas.
  [[nodiscard]] Canvas* canvas() const;
  // Active, enabled, and under enabled canvases only.
  [[nodiscard]] bool IsDrawn() const;
};

}  // namespace fw
