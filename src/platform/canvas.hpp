// Canvas: the root of a screen's user interface. Panels are its child objects, switched on and off.
#pragma once

#include <cstdint>

#include "platform/component.hpp"
#include "platform/math.hpp"
#include "platform/texture.hpp"

namespace fw {

enum class CanvasScaleMode : std::uint8_t {
  ConstantPixelSize,    // one canvas unit is constantScaleFactor pixels
  ScaleWithScreenSize,  // the reference resolution is stretched to the screen
};

// A canvas with no canvas above it covers the whole screen. Its widgets lay out in canvas units,
// which scaleFactor() turns into pixels. A disabled canvas hides (and stops hits on) all it holds.
class Canvas final : public Behaviour {
 public:
  int sortingOrder = 0;  // canvases with a higher order draw over, and take hits before, lower ones
  CanvasScaleMode scaleMode = CanvasScaleMode::ConstantPixelSize;
  float constantScaleFactor = 1.0f;              // [Limit: > 0]
  Vector2 referenceResolution{1280.0f, 720.0f};  // [Units: canvas units] [Limit: > 0]
  // [Limit: 0..1] With ScaleWithScreenSize: 0 matches the screen's width, 1 its height, between
  // blends the two (geometrically).
  float matchWidthOrHeight = 0.0f;

  // [Units: px per canvas unit] From the root canvas's settings and the screen size.
  [[nodiscard]] float scaleFactor() const;
  // [Units: px] The screen for a root canvas; for a nested canvas its own layout rectangle.
  [[nodiscard]] Rect screenRect() const;
  [[nodiscard]] bool isRootCanvas() const;

  void OnEnable() override;
  void OnDisable() override;

 private:
  bool registered_ = false;
};

}  // namespace fw
