// Visibility: renderer bounds against the view of every enabled camera, events on changes.
#include "engine/render/visibility_system.hpp"

#include <algorithm>

#include "engine/render/view_volume.hpp"
#include "platform/camera.hpp"
#include "platform/game_object.hpp"
#include "platform/renderer.hpp"

namespace fw {

void VisibilitySystem::AddRenderer(Renderer& renderer) {
  if (renderer.registered_) return;
  renderer.registered_ = true;
  renderers_.push_back(&renderer);
}

void VisibilitySystem::RemoveRenderer(Renderer& renderer) {
  if (!renderer.registered_) return;
  renderer.registered_ = false;
  const auto it = std::find(renderers_.begin(), renderers_.end(), &renderer);
  if (it == renderers_.end()) return;
  *it = nullptr;
  holes_ = true;
}

void VisibilitySystem::AddCamera(Camera& camera) {
  if (std::find(cameras_.begin(), cameras_.end(), &camera) == cameras_.end()) cameras_.push_back(&camera);
}

void VisibilitySystem::RemoveCamera(Camera& camera) { std::erase(cameras_, &camera); }

void VisibilitySystem::OnVisibility() {
  struct Change {
    Ref<Renderer> renderer;
    bool visible;
  };
  std::vector<Change> changes;
  std::vector<ViewVolume> views;
  views.reserve(cameras_.size());
  for (const Camera* c : cameras_) views.emplace_back(*c);
  const auto seen = [&](const Renderer& r) {
    const Bounds box = r.bounds();
    const int layer = r.gameObject().layer();
    return std::any_of(views.begin(), views.end(),
                       [&](const ViewVolume& v) { return v.Contains(box, layer); });
  };
  for (Renderer* r : renderers_) {
    if (r == nullptr) continue;
    const bool active = r->gameObject().activeInHierarchy();
    const bool now = active && r->enabled() && seen(*r);
    if (now == r->visible_) continue;
    r->visible_ = now;
    if (active) changes.push_back({Ref<Renderer>(r), now});  // a deactivated object leaves silently
  }
  for (const Change& change : changes) {
    Renderer* r = change.renderer.Get();
    if (r == nullptr || r->visible_ != change.visible) continue;
    std::vector<Ref<Component>> targets;
    for (const auto& c : r->gameObject().components()) targets.emplace_back(c.get());
    for (const Ref<Component>& target : targets) {
      Component* c = target.Get();
      if (c == nullptr || !c->isActiveAndEnabled()) continue;
      if (change.visible) {
        c->OnBecameVisible();
      } else {
        c->OnBecameInvisible();
      }
    }
  }
  if (holes_) {
    holes_ = false;
    std::erase(renderers_, nullptr);
  }
}

}  // namespace fw
