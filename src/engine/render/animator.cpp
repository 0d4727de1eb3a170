// Animator: joins and leaves the animation pass with its enabled state, and holds the figure's rig.
#include "platform/animator.hpp"

#include "engine/render/animation_system.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/transform.hpp"
#include "platform/world.hpp"

namespace fw {

// Enrols the animator in the world's animation pass while it is enabled, and stores the rig that
// pass reads: limbs of three nested bones, and joints that swing. SetLimb and AddAnimatedJoint
// both record local rotations as they stand at the call, and the pass poses from those, so call
// them while the figure is in its rest pose.
void Animator::OnEnable() { world().GetSystem<AnimationSystem>().Add(*this); }

void Animator::OnDisable() {
  // With no animation system in the world there is no list to leave.
  if (auto* system = world().FindSystem<AnimationSystem>()) system->Remove(*this);
}

bool Animator::SetLimb(AvatarIKGoal goal, Transform& upper, Transform& lower, Transform& end,
                       const Vector3& bendHint) {
  Limb& limb = LimbOf(goal);
  // The identity tests turn down a repeated bone, whatever IsChildOf answers for a transform and
  // itself.
  if (&lower == &upper || &end == &lower || !lower.IsChildOf(upper) || !end.IsChildOf(lower)) {
    Log::Error("Animator on {}: a limb's bones must nest (upper, then lower, then end); limb ignored",
               gameObject().name);
    // A refused call also clears a limb set earlier for this goal, so the pass skips it.
    limb = Limb{};
    return false;
  }
  limb.upper = &upper;
  limb.lower = &lower;
  limb.end = &end;
  limb.upperRest = upper.localRotation();
  limb.lowerRest = lower.localRotation();
  limb.endRest = end.localRotation();
  limb.bendHint = bendHint;
  limb.set = true;
  return true;
}

bool Animator::HasLimb(AvatarIKGoal goal) const {
  // The mask keeps the index within the four limbs.
  const Limb& limb = limbs_[static_cast<std::size_t>(goal) & 3U];
  return limb.set && limb.upper.IsAlive() && limb.lower.IsAlive() && limb.end.IsAlive();
}

// With 30 degrees, period 2 and phase 0, the joint stands 30 degrees from rest at time 0.5. Adding
// a joint twice does not sum the swings: the later entry overwrites the earlier.
void Animator::AddAnimatedJoint(Transform& joint, const Vector3& axis, float degrees, float period,
                                float phase) {
  joints_.push_back({.joint = &joint,
                     .axis = axis,
                     .degrees = degrees,
                     .period = period,
                     .phase = phase,
                     .rest = joint.localRotation()});
}

}  // namespace fw
