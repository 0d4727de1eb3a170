// Anchored layout: each rectangle is placed inside its parent's, the root canvas fills the screen.
#include "engine/ui/layout.hpp"

#include "platform/canvas.hpp"
#include "platform/game_object.hpp"
#include "platform/rect_transform.hpp"
#include "platform/ui_system.hpp"
#include "platform/world.hpp"

namespace fw::ui {

Rect ScreenInUnits(const GameObject& object, float scale) {
  const Vector2 screen = object.world().GetSystem<UISystem>().screenSize;
  // Dividing turns pixels into units, so 1920 px at scale 2 are 960 units; a scale of zero has no
  // meaning here.
  return {0.0f, 0.0f, screen.x / scale, screen.y / scale};
}

Rect PlaceIn(const Rect& parent, const RectTransform& rt) {
  const Vector2 lo = parent.min() + parent.size() * rt.anchorMin;
  const Vector2 hi = parent.min() + parent.size() * rt.anchorMax;
  // sizeDelta is added to the span between the anchors. With equal anchors it is the whole size;
  // with anchors 0 and 1 in a parent 200 wide, -20 gives 180.
  const Vector2 size = (hi - lo) + rt.sizeDelta;
  // The same pivot fraction is taken of the anchor span and of the rectangle itself. In that
  // example, pivot 0.5 and no offset put the point at 100 and the origin at 10.
  const Vector2 pivotPoint = lo + (hi - lo) * rt.pivot + rt.anchoredPosition;
  const Vector2 origin = pivotPoint - size * rt.pivot;
  return {origin.x, origin.y, size.x, size.y};
}

Canvas* RootCanvasOf(const GameObject& object) {
  Canvas* root = nullptr;
  for (const Transform* t = &object.transform(); t != nullptr; t = t->parent()) {
    // Each canvas found higher up replaces the previous one, so the outermost wins, enabled or
    // not.
    if (Canvas* c = t->gameObject().GetComponent<Canvas>()) root = c;
  }
  return root;
}

float ScaleOf(const GameObject& object) {
  const Canvas* root = RootCanvasOf(object);
  return root == nullptr ? 1.0f : root->scaleFactor();
}

Rect CanvasRectOf(const GameObject& object) {
  const Canvas* canvas = object.GetComponent<Canvas>();
  // The recursion ends here without reading the root's own RectTransform; a nested canvas is
  // placed like any other object.
  if (canvas != nullptr && canvas->isRootCanvas()) return ScreenInUnits(object, canvas->scaleFactor());
  const Transform* parent = object.transform().parent();
  const Rect parentRect =
      parent != nullptr ? CanvasRectOf(parent->gameObject()) : ScreenInUnits(object, 1.0f);
  const RectTransform* rt = object.GetComponent<RectTransform>();
  return rt == nullptr ? parentRect : PlaceIn(parentRect, *rt);
}

Rect ScreenRectOf(const GameObject& object) {
  const float s = ScaleOf(object);
  const Rect r = CanvasRectOf(object);
  return {r.x * s, r.y * s, r.width * s, r.height * s};
}

}  // namespace fw::ui
