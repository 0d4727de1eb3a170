// RectTransform: a widget's screen rectangle, anchored to its parent's rectangle (the screen at the
// canvas). Objects without one fill their parent's rectangle, so plain panels need none.
#pragma once

#include "platform/component.hpp"
#include "platform/math.hpp"
#include "platform/texture.hpp"

namespace fw {

// Layout in canvas units: the anchors pick a point or a region of the parent's rectangle
// (normalised, 0..1 from its bottom-left); the pivot point sits at anchoredPosition from the anchor
// point (the region's pivot point when the anchors differ); sizeDelta is the size beyond the anchor
// region (the whole size when both anchors are the same point).
class RectTransform final : public Component {
 public:
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 anchoredPosition{0.0f, 0.0f};  // [Units: canvas units]
  Vector2 sizeDelta{100.0f, 100.0f};     // [Units: canvas units]
  Vector2 pivot{0.5f, 0.5f};             // normalised within the rectangle

  // Fills the parent less the margins (canvas units).
  void Stretch(float left = 0.0f, float bottom = 0.0f, float right = 0.0f, float top = 0.0f) {
    anchorMin = {0.0f, 0.0f};
    anchorMax = {1.0f, 1.0f};
    pivot = {0.5f, 0.5f};
    sizeDelta = {-(left + right), -(bottom + top)};
    anchoredPosition = {(left - right) * 0.5f, (bottom - top) * 0.5f};
  }
  // A fixed size whose pivot sits at `position` from an anchor point of the parent.
  void Place(Vector2 anchor, Vector2 position, Vector2 size, Vector2 pivotPoint = {0.5f, 0.5f}) {
    anchorMin = anchor;
    anchorMax = anchor;
    anchoredPosition = position;
    sizeDelta = size;
    pivot = pivotPoint;
  }

  // [Units: canvas units] The rectangle within the root canvas (origin at its bottom-left).
  [[nodiscard]] Rect canvasRect() const;
  // [Units: px] The rectangle on the screen (origin at the bottom-left).
  [[nodiscard]] Rect screenRect() const;
  [[nodiscard]] bool Contains(Vector2 screenPoint) const { return screenRect().Contains(screenPoint); }
};

}  // namespace fw
