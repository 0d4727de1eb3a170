// Image: a sprite or texture on the user interface, optionally filled part-way (gauges, bars).
#pragma once

#include <cstdint>

#include "platform/graphic.hpp"
#include "platform/texture.hpp"

namespace fw {

enum class ImageType : std::uint8_t { Simple, Filled };
enum class FillMethod : std::uint8_t { Horizontal, Vertical, Radial360 };

// Shows `sprite` when set, else `texture`, else a plain rectangle of `color`.
class Image final : public Graphic {
 public:
  SpritePtr sprite;
  TexturePtr texture;
  ImageType type = ImageType::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  int fillOrigin = 0;  // Horizontal: 0 left, 1 right; Vertical: 0 bottom, 1 top; Radial: 0..3 from bottom
  bool fillClockwise = true;
  // Fit the picture inside the rectangle keeping its proportions (centred).
  bool preserveAspect = false;

  // [Limit: 0..1] Share shown of a Filled image. Values outside are clamped; NaN counts as 0.
  [[nodiscard]] float fillAmount() const { return fillAmount_; }
  void SetFillAmount(float value) { fillAmount_ = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

  // [Units: px] Size of the picture shown (sprite rectangle or texture), zero for none.
  [[nodiscard]] Vector2 contentSize() const;
  // [Units: px] Where the picture is drawn: the screen rectangle, fitted to the picture's
  // proportions when preserveAspect; the part left out by the fill is not removed here.
  [[nodiscard]] Rect DrawnRect() const;

 private:
  float fillAmount_ = 1.0f;
};

}  // namespace fw
