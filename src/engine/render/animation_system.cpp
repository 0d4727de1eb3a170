// The animation pass: each enabled animator plays the figure's own animation, runs the
// inverse-kinematics hooks beside it, then bends its limbs to the goals (two-bone solver).
#include "engine/render/animation_system.hpp"

#include <algorithm>
#include <cmath>

#include "platform/animator.hpp"
#include "platform/game_object.hpp"
#include "platform/transform.hpp"

namespace fw {

namespace {

constexpr float kMinBone = 1e-4f;      // [Units: m] bones shorter than this cannot bend
constexpr float kReachMargin = 1e-4f;  // share of the reach kept so that the limb never locks flat

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Turns `bone` (world rotation) so that the direction `from` becomes `to`.
void Aim(Transform& bone, const Vector3& from, const Vector3& to) {
  if (SqrMagnitude(from) < kMinBone * kMinBone || SqrMagnitude(to) < kMinBone * kMinBone) return;
  bone.SetRotation(FromToRotation(from, to) * bone.rotation());
}

// Any unit vector at right angles to `dir`.
Vector3 Perpendicular(const Vector3& dir) {
  const Vector3 trial = std::fabs(dir.y) < 0.9f ? kUp : kRight;
  return Normalized(Cross(dir, trial));
}

// Places the end of a two-bone chain on `target`, or as near as the bones reach, with the middle
// joint on the side it already bends to (or towards `hint` when the chain is straight).
void SolveTwoBone(Transform& upper, Transform& lower, Transform& end, const Vector3& target,
                  const Vector3& hint) {
  const Vector3 a = upper.position();
  const Vector3 b = lower.position();
  const Vector3 c = end.position();
  const float lab = Distance(a, b);
  const float lbc = Distance(b, c);
  if (lab < kMinBone || lbc < kMinBone || !Finite(target)) return;
  Vector3 toTarget = target - a;
  float reach = Magnitude(toTarget);
  const Vector3 dir = reach > kMinBone ? toTarget / reach : Normalized(c - a);
  if (SqrMagnitude(dir) < 0.5f) return;
  reach = std::clamp(reach, std::fabs(lab - lbc) + kMinBone, (lab + lbc) * (1.0f - kReachMargin));

  Vector3 pole = (b - a) - dir * Dot(b - a, dir);
  if (SqrMagnitude(pole) < 1e-8f) pole = hint - dir * Dot(hint, dir);
  pole = SqrMagnitude(pole) < 1e-8f ? Perpendicular(dir) : Normalized(pole);

  // The middle joint sits where circles of both bone lengths meet.
  const float along = (lab * lab - lbc * lbc + reach * reach) / (2.0f * reach);
  const float out = std::sqrt(std::max(0.0f, lab * lab - along * along));
  const Vector3 middle = a + dir * along + pole * out;
  Aim(upper, b - a, middle - a);
  const Vector3 bendAt = lower.position();
  Aim(lower, end.position() - bendAt, a + dir * reach - bendAt);
}

void PlayClip(Animator& animator, const std::array<Quaternion, 12>& rests,
              const std::array<Transform*, 12>& bones, float time) {
  for (std::size_t i = 0; i < bones.size(); ++i) {
    if (bones[i] != nullptr) bones[i]->SetLocalRotation(rests[i]);
  }
  for (const AnimatedJoint& j : animator.animatedJoints()) {
    Transform* t = j.joint.Get();
    if (t == nullptr) continue;
    const float period = j.period > 0.0f ? j.period : 1.0f;
    const float swing = j.degrees * std::sin(2.0f * kPi * (time / period + j.phase));
    const Vector3 axis = Normalized(j.axis);
    t->SetLocalRotation(SqrMagnitude(axis) > 0.0f ? j.rest * AngleAxis(swing, axis) : j.rest);
  }
}

}  // namespace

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

void AnimationSystem::Play(Animator& animator) {
  std::array<Quaternion, 12> rests{};
  std::array<Transform*, 12> bones{};
  for (std::size_t g = 0; g < 4; ++g) {
    const Animator::Limb& limb = animator.limbs_[g];
    if (!limb.set) continue;
    bones[g * 3] = limb.upper.Get();
    bones[g * 3 + 1] = limb.lower.Get();
    bones[g * 3 + 2] = limb.end.Get();
    rests[g * 3] = limb.upperRest;
    rests[g * 3 + 1] = limb.lowerRest;
    rests[g * 3 + 2] = limb.endRest;
  }
  PlayClip(animator, rests, bones, world_.time.time);
}

void AnimationSystem::Solve(Animator& animator) {
  const Transform& figure = animator.transform();
  for (std::size_t g = 0; g < 4; ++g) {
    const Animator::Limb& limb = animator.limbs_[g];
    const Animator::IKGoalState& goal = animator.goals_[g];
    Transform* upper = limb.upper.Get();
    Transform* lower = limb.lower.Get();
    Transform* end = limb.end.Get();
    if (!limb.set || upper == nullptr || lower == nullptr || end == nullptr) continue;
    if (goal.positionWeight > 0.0f && Finite(goal.position)) {
      const Vector3 target = Lerp(end->position(), goal.position, goal.positionWeight);
      SolveTwoBone(*upper, *lower, *end, target, figure.TransformDirection(limb.bendHint));
    }
    if (goal.rotationWeight > 0.0f) {
      const Quaternion q = goal.rotation;
      const float n = Dot(q, q);
      if (std::isfinite(n) && n > 1e-6f)
        end->SetRotation(Slerp(end->rotation(), q / std::sqrt(n), goal.rotationWeight));
    }
  }
}

void AnimationSystem::OnAnimation() {
  // Hooks may create, disable or destroy animators: walk handles taken before the pass.
  std::vector<Ref<Animator>> pass(animators_.begin(), animators_.end());
  for (const Ref<Animator>& ref : pass) {
    Animator* animator = ref.Get();
    if (animator == nullptr || !animator->isActiveAndEnabled()) continue;
    animator->lastPassFrame_ = world_.time.frameCount;
    Play(*animator);
    std::vector<Ref<Component>> targets;
    for (const auto& c : animator->gameObject().components()) targets.emplace_back(c.get());
    for (const Ref<Component>& target : targets) {
      Component* c = target.Get();
      if (c == nullptr || !c->isActiveAndEnabled()) continue;
      c->OnAnimatorIK(0);
      if (!animator->isActiveAndEnabled()) break;  // a hook switched the animator off
    }
    if (ref.Get() != nullptr && animator->isActiveAndEnabled()) Solve(*animator);
  }
}

}  // namespace fw
