// Widgets of the local advertising SDK.
#include "engine/sdk/local_ads_widgets.hpp"

#include "platform/game_object.hpp"
#include "platform/ui.hpp"
#include "platform/world.hpp"

namespace fw {

// Builds the parts of a full-screen ad as child objects: a stretched card that fills its parent, a
// centred label, and a close button that runs the callback it is given.
GameObject& MakeFullScreenCard(GameObject& overlay, const char* name) {
  GameObject& card = overlay.world().CreateObject(name, &overlay);
  card.AddComponent<RectTransform>().Stretch();
  card.AddComponent<Image>().color = kLocalAdCardColour;
  return card;
}

Text& AddLabel(GameObject& parent, std::string text, int fontSize, Color colour) {
  GameObject& go = parent.world().CreateObject("Label", &parent);
  go.AddComponent<RectTransform>().Stretch(8.0f, 4.0f, 8.0f, 4.0f);
  Text& label = go.AddComponent<Text>();
  label.text = std::move(text);
  label.fontSize = fontSize;
  label.alignment = TextAnchor::MiddleCenter;
  label.color = colour;
  // The text covers its parent, so as a raycast target it would take the taps meant for what lies
  // under it, such as the button behind the "X".
  label.raycastTarget = false;
  return label;
}

Button& AddCloseButton(GameObject& card, std::function<void()> onClick) {
  GameObject& go = card.world().CreateObject("Close", &card);
  go.AddComponent<RectTransform>().Place({1.0f, 1.0f}, {-16.0f, -16.0f}, {72.0f, 72.0f}, {1.0f, 1.0f});
  go.AddComponent<Image>().color = Color{0.85f, 0.85f, 0.85f, 1.0f};
  AddLabel(go, "X", 40, kBlack);
  Button& button = go.AddComponent<Button>();
  button.onClick.AddListener(std::move(onClick));
  return button;
}

}  // namespace fw
