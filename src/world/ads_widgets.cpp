// Widget builders for the ad screens.
#include "world/ads_widgets.hpp"

#include "platform/game_object.hpp"
#include "platform/ui.hpp"
#include "platform/world.hpp"

namespace fw {

// Assembles the ad screens from a few nested pieces: a canvas at the root, then boxes, labels and
// buttons that are created in their parent's world and placed from its centre. Sizes are in the
// canvas's 1280 x 720 layout units. A labelled button is a box with a stretched text child, and
// the returned component lets the caller attach listeners or adjust the look.
Canvas& MakeAdsCanvas(World& world, const char* name, int sortingOrder) {
  GameObject& go = world.CreateObject(name);
  Canvas& canvas = go.AddComponent<Canvas>();
  canvas.sortingOrder = sortingOrder;
  canvas.scaleMode = CanvasScaleMode::ScaleWithScreenSize;
  canvas.referenceResolution = {1280.0f, 720.0f};
  canvas.matchWidthOrHeight = 0.5f;
  return canvas;
}

GameObject& MakeBox(GameObject& parent, const char* name, Vector2 position, Vector2 size, Color colour) {
  GameObject& go = parent.world().CreateObject(name, &parent);
  go.AddComponent<RectTransform>().Place({0.5f, 0.5f}, position, size);
  go.AddComponent<Image>().color = colour;
  return go;
}

Text& MakeLabel(GameObject& parent, const char* name, std::string text, int fontSize, Vector2 position,
                Vector2 size, Color colour) {
  GameObject& go = parent.world().CreateObject(name, &parent);
  go.AddComponent<RectTransform>().Place({0.5f, 0.5f}, position, size);
  Text& label = go.AddComponent<Text>();
  label.text = std::move(text);
  label.fontSize = fontSize;
  label.alignment = TextAnchor::MiddleCenter;
  label.color = colour;
  label.raycastTarget = false;
  return label;
}

Button& MakeLabelledButton(GameObject& parent, const char* name, std::string label, Vector2 position,
                           Vector2 size, Color colour) {
  GameObject& go = MakeBox(parent, name, position, size, colour);
  GameObject& text = go.world().CreateObject("Label", &go);
  text.AddComponent<RectTransform>().Stretch(6.0f, 2.0f, 6.0f, 2.0f);
  Text& t = text.AddComponent<Text>();
  t.text = std::move(label);
  // Text takes 45% of the button's height but stops at 26: a height of 40 gives 18, a height of 70
  // would give 31.5 and is capped.
  t.fontSize = static_cast<int>(std::min(26.0f, size.y * 0.45f));
  t.alignment = TextAnchor::MiddleCenter;
  // The label covers the button, so it must not catch the pointer in place of the box behind it.
  t.raycastTarget = false;
  return go.AddComponent<Button>();
}

}  // namespace fw
