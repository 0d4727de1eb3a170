// The animation pass: inverse-kinematics hooks of every enabled animator, in the order enabled.
#include "engine/render/animation_system.hpp"

#include <algorithm>

#include "platform/animator.hpp"
#include "platform/game_object.hpp"

namespace fw {

void AnimationSystem::Add(Animator& animator) {
  if (animator.registered_) return;
  animator.registered_ = true;
  animators_.push_back(&animator);
}

void AnimationSystem::Remove(Animator& animator) {
  if (!animator.registered_) return;
  animator.registered_ = false;
  std::erase(animators_, &animator);
}

void AnimationSystem::OnAnimation() {
  // Hooks may create, disable or destroy animators: walk handles taken before the pass.
  std::vector<Ref<Animator>> pass(animators_.begin(), animators_.end());
  for (const Ref<Animator>& ref : pass) {
    Animator* animator = ref.Get();
    if (animator == nullptr || !animator->isActiveAndEnabled()) continue;
    animator->lastPassFrame_ = world_.time.frameCount;
    std::vector<Ref<Component>> targets;
    for (const auto& c : animator->gameObject().components()) targets.emplace_back(c.get());
    for (const Ref<Component>& target : targets) {
      Component* c = target.Get();
      if (c == nullptr || !c->isActiveAndEnabled()) continue;
      c->OnAnimatorIK(0);
      if (!animator->isActiveAndEnabled()) break;  // a hook switched the animator off
    }
  }
}

}  // namespace fw
