// AnimationSystem: the animation pass, which plays each enabled animator's clip, runs its
// inverse-kinematics hooks and bends its limbs to their goals.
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

  // For each enabled animator: plays its clip, calls OnAnimatorIK(0) on the active, enabled
  // components beside it, then solves its limbs.
  void OnAnimation() override;

 private:
  void Play(Animator& animator);
  void Solve(Animator& animator);
  World& world_;
  std::vector<Animator*> animators_;
};

}  // namespace fw
