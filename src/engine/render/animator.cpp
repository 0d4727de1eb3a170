// Animator: joins and leaves the animation pass with its enabled state.
#include "platform/animator.hpp"

#include "engine/render/animation_system.hpp"
#include "platform/world.hpp"

namespace fw {

void Animator::OnEnable() { world().GetSystem<AnimationSystem>().Add(*this); }

void Animator::OnDisable() {
  if (auto* system = world().FindSystem<AnimationSystem>()) system->Remove(*this);
}

}  // namespace fw
