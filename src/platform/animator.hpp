// Animator: plays a figure's animation and holds its inverse-kinematics goals for hands and feet.
#pragma once

#include <array>
#include <cstdint>

#include "platform/component.hpp"
#include "platform/math.hpp"

namespace fw {

enum class AvatarIKGoal : std::uint8_t { LeftFoot = 0, RightFoot = 1, LeftHand = 2, RightHand = 3 };

// Once per frame, in the animation pass before LateUpdate, every enabled animator on an active
// object calls OnAnimatorIK(0) on the active, enabled components of its object; they set the goals
// there. Goals and weights keep their values until set again; the pose solver (drawn by a window)
// pins each limb to its goal by the weights in effect at the end of the pass.
class Animator final : public Behaviour {
 public:
  // [Units: m] World-space target of a limb.
  void SetIKPosition(AvatarIKGoal goal, const Vector3& position) { Goal(goal).position = position; }
  void SetIKRotation(AvatarIKGoal goal, const Quaternion& rotation) { Goal(goal).rotation = rotation; }
  // [Limit: 0..1] 0 leaves the animated limb, 1 pins it to the goal; values outside are clamped.
  void SetIKPositionWeight(AvatarIKGoal goal, float weight) {
    Goal(goal).positionWeight = ClampWeight(weight);
  }
  void SetIKRotationWeight(AvatarIKGoal goal, float weight) {
    Goal(goal).rotationWeight = ClampWeight(weight);
  }

  [[nodiscard]] Vector3 GetIKPosition(AvatarIKGoal goal) const { return Goal(goal).position; }
  [[nodiscard]] Quaternion GetIKRotation(AvatarIKGoal goal) const { return Goal(goal).rotation; }
  [[nodiscard]] float GetIKPositionWeight(AvatarIKGoal goal) const { return Goal(goal).positionWeight; }
  [[nodiscard]] float GetIKRotationWeight(AvatarIKGoal goal) const { return Goal(goal).rotationWeight; }

  // Frame number of the last animation pass that ran this animator (0: never).
  [[nodiscard]] std::int64_t lastIKPassFrame() const { return lastPassFrame_; }

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class AnimationSystem;
  struct IKGoalState {
    Vector3 position{0.0f};
    Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
    float positionWeight = 0.0f;
    float rotationWeight = 0.0f;
  };
  static float ClampWeight(float w) { return w > 0.0f ? (w < 1.0f ? w : 1.0f) : 0.0f; }  // NaN -> 0
  IKGoalState& Goal(AvatarIKGoal g) { return goals_[static_cast<std::size_t>(g) & 3U]; }
  [[nodiscard]] const IKGoalState& Goal(AvatarIKGoal g) const {
    return goals_[static_cast<std::size_t>(g) & 3U];
  }

  std::array<IKGoalState, 4> goals_{};
  std::int64_t lastPassFrame_ = 0;
  bool registered_ = false;
};

}  // namespace fw
