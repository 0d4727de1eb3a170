// Animator: plays a figure's animation and holds its inverse-kinematics goals for hands and feet.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/component.hpp"
#include "platform/math.hpp"
#include "platform/ref.hpp"

namespace fw {

class Transform;

enum class AvatarIKGoal : std::uint8_t { LeftFoot = 0, RightFoot = 1, LeftHand = 2, RightHand = 3 };

// A joint of the figure's own animation: every pass it swings from its rest pose about a local axis,
// `degrees` either way over `period` seconds of game time.
struct AnimatedJoint {
  Ref<Transform> joint;
  Vector3 axis{1.0f, 0.0f, 0.0f};           // local, need not be unit
  float degrees = 0.0f;                     // [Units: deg]
  float period = 1.0f;                      // [Units: s] [Limit: > 0]
  float phase = 0.0f;                       // [Limit: 0..1] share of the period it starts at
  Quaternion rest{1.0f, 0.0f, 0.0f, 0.0f};  // local rotation when it was added
};

// Once per frame, in the animation pass before LateUpdate, every enabled animator on an active
// object first plays the figure's own animation (its limbs and animated joints back in their rest
// pose, the joints swinging), then calls OnAnimatorIK(0) on the active, enabled components of its
// object, which set the goals there; last it bends each limb towards its goal by the weights then
// in effect (two-bone inverse kinematics: a target out of reach straightens the limb towards it).
// Goals and weights keep their values until set again. Headless as well as in a window.
class Animator final : public Behaviour {
 public:
  // The bones of one limb: `upper` (shoulder, hip), `lower` (elbow, knee) a descendant of it, and
  // `end` (hand, foot) a descendant of `lower`. Their present local rotations become the limb's
  // rest pose. `bendHint` (in this object's local space) is the way the middle joint bends when
  // the limb stands straight. A limb whose bones do not nest is refused (false, an error line).
  bool SetLimb(AvatarIKGoal goal, Transform& upper, Transform& lower, Transform& end,
               const Vector3& bendHint = {0.0f, 0.0f, 1.0f});
  [[nodiscard]] bool HasLimb(AvatarIKGoal goal) const;
  // Adds a joint to the figure's own animation; its present local rotation is its rest pose.
  void AddAnimatedJoint(Transform& joint, const Vector3& axis, float degrees, float period,
                        float phase = 0.0f);
  [[nodiscard]] const std::vector<AnimatedJoint>& animatedJoints() const { return joints_; }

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

  struct Limb {
    Ref<Transform> upper, lower, end;
    Quaternion upperRest, lowerRest, endRest;
    Vector3 bendHint{0.0f, 0.0f, 1.0f};
    bool set = false;
  };
  Limb& LimbOf(AvatarIKGoal g) { return limbs_[static_cast<std::size_t>(g) & 3U]; }

  std::array<IKGoalState, 4> goals_{};
  std::array<Limb, 4> limbs_{};
  std::vector<AnimatedJoint> joints_;
  std::int64_t lastPassFrame_ = 0;
  bool registered_ = false;
};

}  // namespace fw
