// UISystem: the screen size, the drawing order of widgets, hit testing and pointer clicks.
#pragma once

#include <vector>

#include "platform/math.hpp"
#include "platform/ref.hpp"
#include "platform/world.hpp"

namespace fw {

class Button;
class Canvas;
class Graphic;

class UISystem final : public WorldSystem {
 public:
  explicit UISystem(World& world);

  // [Units: px] The window keeps it current; headless runs use the default.
  Vector2 screenSize{1280.0f, 720.0f};

  // Drawn graphics back to front: root canvases by sorting order (then age), each in hierarchy order.
  [[nodiscard]] std::vector<Graphic*> DrawList() const;
  // Drawn hit targets under a screen point, topmost first.
  [[nodiscard]] std::vector<Graphic*> RaycastAll(Vector2 screenPoint) const;
  [[nodiscard]] Graphic* Raycast(Vector2 screenPoint) const;
  // The button that the topmost hit target belongs to (it or its nearest ancestor), if it is
  // interactable; nullptr when nothing, or something that is no button, is hit.
  [[nodiscard]] Button* ButtonAt(Vector2 screenPoint) const;
  // The button the pointer went down on and has not yet been released (on-screen controls read it).
  [[nodiscard]] Button* pressedButton() const;
  // Enabled canvases in the order they were enabled.
  [[nodiscard]] const std::vector<Canvas*>& canvases() const { return canvases_; }

  // The button a held pointer is over (Button::isHeld), if any.
  [[nodiscard]] Button* heldButton() const;

  // Pointer input of the frame: a press picks the button under it; a release over the same
  // button clicks it; a held pointer holds the button under it. Works at any time scale.
  void OnInput() override;

 private:
  friend class Canvas;
  void Add(Canvas& canvas);
  void Remove(Canvas& canvas);

  World& world_;
  std::vector<Canvas*> canvases_;
  Ref<Button> pressed_;
  Ref<Button> held_;
};

}  // namespace fw
