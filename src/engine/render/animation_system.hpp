// AnimationSystem: the animation pass, which runs each enabled animator's inverse-kinematics hook.
#pragma once

#include <vector>

#include "platform/world.hpp"

namespace fw {

class Animator;

class AnimationSystem final : public WorldSystem {
 public:
  explicit AnimationSystem(World& world) : world_(world) {}

  void Add(Animator& animator);
  void Remove(Animator& animator);

  // Calls OnAnimatorIK(0) on the active, enabled components beside each enabled animator.
  void OnAnimation() override;

 private:
  World& world_;
  std::vector<Animator*> animators_;
};

}  // namespace fw
