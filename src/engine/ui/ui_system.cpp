// UISystem: drawing order, hit tests and clicks from the pointer.
#include "platform/ui_system.hpp"

#include <algorithm>

#include "engine/ui/layout.hpp"
#include "platform/button.hpp"
#include "platform/canvas.hpp"
#include "platform/game_object.hpp"
#include "platform/graphic.hpp"
#include "platform/rect_transform.hpp"

namespace fw {

namespace {

// Keeps the pixel rectangle worked out during the walk down, so hit tests need not climb the
// parents again for each graphic.
struct Drawn {
  Graphic* graphic;
  Rect screen;  // [Units: px]
};

void AddGraphics(const GameObject& object, const Rect& screen, std::vector<Drawn>& out) {
  // Graphics on the same object share one rectangle and keep component order, so the later one
  // counts as being on top.
  for (const auto& c : object.components()) {
    auto* g = dynamic_cast<Graphic*>(c.get());
    if (g != nullptr && g->isActiveAndEnabled()) out.push_back({g, screen});
  }
}

// Walks a canvas top-down, placing each rectangle inside its parent's as it goes.
void CollectDrawn(const GameObject& object, const Rect& parent, float scale, std::vector<Drawn>& out) {
  // Returning here, or at the disabled canvas below, drops the whole subtree and not just this
  // object.
  if (!object.activeInHierarchy()) return;
  if (const Canvas* c = object.GetComponent<Canvas>(); c != nullptr && !c->enabled()) return;
  const RectTransform* rt = object.GetComponent<RectTransform>();
  const Rect r = rt == nullptr ? parent : ui::PlaceIn(parent, *rt);
  // Only this copy is in pixels; r stays in canvas units because the children are placed inside
  // it.
  AddGraphics(object, {r.x * scale, r.y * scale, r.width * scale, r.height * scale}, out);
  for (const Transform* child : object.transform().children())
    CollectDrawn(child->gameObject(), r, scale, out);
}

std::vector<Drawn> DrawItems(const std::vector<Canvas*>& canvases) {
  std::vector<Canvas*> roots;
  for (Canvas* c : canvases) {
    // Nested canvases are left out because the walk from their root reaches them; listing them
    // here as well would collect their graphics twice.
    if (c->isActiveAndEnabled() && c->isRootCanvas()) roots.push_back(c);
  }
  // A stable sort keeps canvases of equal sortingOrder in the order they were added, so their
  // stacking does not change between calls.
  std::stable_sort(roots.begin(), roots.end(),
                   [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  std::vector<Drawn> out;
  for (const Canvas* c : roots) {
    const float scale = c->scaleFactor();
    const GameObject& root = c->gameObject();
    // The root canvas fills the screen; its own rectangle settings do not move it.
    const Rect screen = ui::ScreenInUnits(root, scale);
    AddGraphics(root, {0.0f, 0.0f, screen.width * scale, screen.height * scale}, out);
    for (const Transform* child : root.transform().children())
      CollectDrawn(child->gameObject(), screen, scale, out);
  }
  return out;
}

}  // namespace

UISystem::UISystem(World& world) : world_(world) {}

void UISystem::Add(Canvas& canvas) {
  // A canvas listed twice would have its graphics drawn and hit twice.
  if (std::find(canvases_.begin(), canvases_.end(), &canvas) == canvases_.end()) canvases_.push_back(&canvas);
}

void UISystem::Remove(Canvas& canvas) { std::erase(canvases_, &canvas); }

std::vector<Graphic*> UISystem::DrawList() const {
  std::vector<Graphic*> out;
  for (const Drawn& d : DrawItems(canvases_)) out.push_back(d.graphic);
  return out;
}

std::vector<Graphic*> UISystem::RaycastAll(Vector2 screenPoint) const {
  const std::vector<Drawn> drawn = DrawItems(canvases_);
  std::vector<Graphic*> hits;
  // The list runs from back to front, parents before children, so walking it backwards yields the
  // topmost hit first.
  for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
    if (it->graphic->raycastTarget && it->screen.Contains(screenPoint)) hits.push_back(it->graphic);
  }
  return hits;
}

Graphic* UISystem::Raycast(Vector2 screenPoint) const {
  const std::vector<Drawn> drawn = DrawItems(canvases_);
  for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
    // A graphic that is not a raycast target is passed over, and whatever lies beneath it can
    // still be hit.
    if (it->graphic->raycastTarget && it->screen.Contains(screenPoint)) return it->graphic;
  }
  return nullptr;
}

Button* UISystem::ButtonAt(Vector2 screenPoint) const {
  const Graphic* top = Raycast(screenPoint);
  if (top == nullptr) return nullptr;
  for (const Transform* t = &top->transform(); t != nullptr; t = t->parent()) {
    // The climb lets a label or icon stand for the button above it. The nearest button decides: if
    // it is not interactable the result is nullptr, and buttons further up are not tried.
    if (Button* b = t->gameObject().GetComponent<Button>()) return b->IsInteractable() ? b : nullptr;
  }
  return nullptr;
}

Button* UISystem::pressedButton() const { return pressed_.Get(); }

Button* UISystem::heldButton() const {
  Button* b = held_.Get();
  return b != nullptr && b->isHeld() ? b : nullptr;
}

void UISystem::OnInput() {
  const InputState& in = world_.input;
  Button* over = in.pointerHeld() ? ButtonAt(in.pointerPosition()) : nullptr;
  // The held state follows the pointer while it is down: sliding from one button to another moves
  // the flag, but pressed_ stays with the button where the press began.
  if (Button* old = held_.Get(); old != over) {
    if (old != nullptr) old->held_ = false;
    if (over != nullptr) over->held_ = true;
    held_ = over;
  }
  // Pressing on empty space stores nullptr, so the release that follows clicks nothing.
  if (in.pointerDown()) pressed_ = ButtonAt(in.pointerPosition());
  if (!in.pointerUp()) return;
  Button* pressed = pressed_.Get();
  // Cleared before Click() runs, so pressedButton() no longer reports this button to code called
  // from the click.
  pressed_.Reset();
  // The button is looked up again at release: letting go elsewhere, or over a button that stopped
  // being interactable meanwhile, cancels the click, while sliding off and back on still clicks.
  if (pressed != nullptr && ButtonAt(in.pointerPosition()) == pressed) pressed->Click();
}

}  // namespace fw
