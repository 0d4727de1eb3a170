// UISystem: drawing order, hit tests and clicks from the pointer.
#include "platform/ui_system.hpp"

#include <algorithm>

#include "engine/ui/layout.hpp"
#include "platform/button.hpp"
#include "platform/canvas.hpp"
#include "platform/game_object.hpp"
#include "platform/graphic.hpp"

namespace fw {

namespace {

void CollectDrawn(const GameObject& object, std::vector<Graphic*>& out) {
  if (!object.activeInHierarchy()) return;
  if (const Canvas* c = object.GetComponent<Canvas>(); c != nullptr && !c->enabled()) return;
  for (Graphic* g : object.GetComponents<Graphic>()) {
    if (g->isActiveAndEnabled()) out.push_back(g);
  }
  for (const Transform* child : object.transform().children()) CollectDrawn(child->gameObject(), out);
}

}  // namespace

UISystem::UISystem(World& world) : world_(world) {}

void UISystem::Add(Canvas& canvas) {
  if (std::find(canvases_.begin(), canvases_.end(), &canvas) == canvases_.end()) canvases_.push_back(&canvas);
}

void UISystem::Remove(Canvas& canvas) { std::erase(canvases_, &canvas); }

std::vector<Graphic*> UISystem::DrawList() const {
  std::vector<Canvas*> roots;
  for (Canvas* c : canvases_) {
    if (c->isActiveAndEnabled() && c->isRootCanvas()) roots.push_back(c);
  }
  std::stable_sort(roots.begin(), roots.end(),
                   [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  std::vector<Graphic*> out;
  for (const Canvas* c : roots) CollectDrawn(c->gameObject(), out);
  return out;
}

std::vector<Graphic*> UISystem::RaycastAll(Vector2 screenPoint) const {
  std::vector<Graphic*> drawn = DrawList();
  std::vector<Graphic*> hits;
  for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
    if ((*it)->raycastTarget && (*it)->screenRect().Contains(screenPoint)) hits.push_back(*it);
  }
  return hits;
}

Graphic* UISystem::Raycast(Vector2 screenPoint) const {
  const std::vector<Graphic*> drawn = DrawList();
  for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
    if ((*it)->raycastTarget && (*it)->screenRect().Contains(screenPoint)) return *it;
  }
  return nullptr;
}

Button* UISystem::ButtonAt(Vector2 screenPoint) const {
  const Graphic* top = Raycast(screenPoint);
  if (top == nullptr) return nullptr;
  for (const Transform* t = &top->transform(); t != nullptr; t = t->parent()) {
    if (Button* b = t->gameObject().GetComponent<Button>()) return b->IsInteractable() ? b : nullptr;
  }
  return nullptr;
}

Button* UISystem::pressedButton() const { return pressed_.Get(); }

void UISystem::OnInput() {
  const InputState& in = world_.input;
  if (in.pointerDown()) pressed_ = ButtonAt(in.pointerPosition());
  if (!in.pointerUp()) return;
  Button* pressed = pressed_.Get();
  pressed_.Reset();
  if (pressed != nullptr && ButtonAt(in.pointerPosition()) == pressed) pressed->Click();
}

}  // namespace fw
