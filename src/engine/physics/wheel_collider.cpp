// Wheel colliders: a ray per wheel for the suspension, then spring, motor, brake and tyre grip
// applied to the chassis as impulses before each physics step.
#include <algorithm>
#include <cmath>

#include "engine/physics/physics_impl.hpp"
#include "platform/transform.hpp"

namespace fw {

void WheelCollider::OnEnable() { world().GetSystem<PhysicsWorld>().impl().AddWheel(*this); }

void WheelCollider::OnDisable() {
  if (auto* physics = world().FindSystem<PhysicsWorld>()) physics->impl().RemoveWheel(*this);
  const float spin = state_.spinDegrees;
  state_ = State{};
  state_.spinDegrees = spin;
}

Rigidbody* WheelCollider::attachedRigidbody() const { return gameObject().GetComponentInParent<Rigidbody>(); }

bool WheelCollider::GetGroundHit(WheelHit& hit) const {
  if (!state_.grounded) return false;
  hit = state_.hit;
  return true;
}

void WheelCollider::GetWorldPose(Vector3& position, Quaternion& rotation) const {
  const Transform& t = transform();
  const float travel = state_.suspensionLength < 0.0f ? suspensionDistance : state_.suspensionLength;
  position = t.TransformPoint(center) - t.up() * travel;
  rotation = t.rotation() * AngleAxis(steerAngle, kUp) * AngleAxis(state_.spinDegrees, kRight);
}

namespace detail {

namespace {}  // namespace

void PhysicsImpl::IdleWheel(WheelCollider& w, float dt) {
  WheelCollider::State& s = w.state_;
  s.grounded = false;
  s.suspensionLength = -1.0f;
  s.slidingForward = s.slidingSideways = false;
  // A wheel in the air slowly stops spinning.
  s.rpm *= std::max(0.0f, 1.0f - dt);
  s.spinDegrees = std::fmod(s.spinDegrees + s.rpm * 6.0f * dt, 360.0f);
}

namespace {

// Limits an impulse to the tyre's grip and keeps the grip/slide state with its hysteresis.
float Grip(float demand, float load, const WheelFrictionCurve& curve, bool& sliding, float& slip) {
  const float mu = std::max(0.0f, (sliding ? curve.asymptoteValue : curve.extremumValue) * curve.stiffness);
  const float cap = mu * load;
  if (cap <= 0.0f) {
    slip = demand == 0.0f ? 0.0f : (demand > 0.0f ? 1e3f : -1e3f);
    sliding = demand != 0.0f;
    return 0.0f;
  }
  slip = demand / cap;
  sliding = std::fabs(demand) > cap;
  return std::clamp(demand, -cap, cap);
}

}  // namespace

// Only enabled wheels are listed, in the order they were first enabled, so that a city of parked
// cars with their wheels off costs the step nothing.
void PhysicsImpl::AddWheel(WheelCollider& w) {
  if (w.registered_) return;
  w.registered_ = true;
  if (w.wheelOrder_ == 0) w.wheelOrder_ = ++wheelOrder_;
  const auto at = std::lower_bound(wheels_.begin(), wheels_.end(), w.wheelOrder_,
                                   [](const ListedWheel& l, std::uint64_t order) { return l.order < order; });
  wheels_.insert(at, {w.wheelOrder_, Ref<WheelCollider>(&w)});
}

void PhysicsImpl::RemoveWheel(WheelCollider& w) {
  if (!w.registered_) return;
  w.registered_ = false;
  const auto at = std::lower_bound(wheels_.begin(), wheels_.end(), w.wheelOrder_,
                                   [](const ListedWheel& l, std::uint64_t order) { return l.order < order; });
  if (at != wheels_.end() && at->order == w.wheelOrder_) wheels_.erase(at);
}

void PhysicsImpl::StepWheels(float dt) {
  for (BodyRec* b : live_) b->wheelCount = b->groundedWheels = 0;
  std::erase_if(wheels_, [](const ListedWheel& l) { return !l.wheel.IsAlive(); });
  wheelWork_.clear();
  for (const ListedWheel& listed : wheels_) {
    WheelCollider& w = *listed.wheel.Get();
    Rigidbody* rb = w.isActiveAndEnabled() ? w.attachedRigidbody() : nullptr;
    BodyRec* b = rb != nullptr ? rb->rec_ : nullptr;
    if (b == nullptr || rb->isKinematic_ || !b->obj.inWorld || w.radius <= 0.0f) {
      if (w.isActiveAndEnabled()) IdleWheel(w, dt);
      continue;
    }
    Unpark(*b);  // a driven chassis never rests
    ++b->wheelCount;
    // The wheel's place on the body, carried by the body's simulated pose.
    const Transform& bt = rb->transform();
    const Transform& wt = w.transform();
    const Quaternion inv = Inverse(bt.rotation());
    const Vector3 relPos = inv * (wt.position() - bt.position());
    const Quaternion relRot = inv * wt.rotation();
    Vector3 p;
    Quaternion q;
    ObjectPoseFromBody(b->body->getWorldTransform(), b->com, p, q);
    const Quaternion wq = q * relRot;
    const Quaternion steered = wq * AngleAxis(w.steerAngle, kUp);
    WheelWork work;
    work.wheel = &w;
    work.body = b;
    work.mount = ToBt(p + q * relPos + wq * w.center);
    work.up = ToBt(wq * kUp);
    work.forward = ToBt(steered * kForward);
    work.length = std::max(0.0f, w.suspensionDistance) + w.radius;
    QueryFilter filter;
    filter.mask = matrix[static_cast<std::size_t>(std::clamp(w.gameObject().layer(), 0, 31))];
    filter.hitTriggers = false;
    filter.exclude = b;
    filter.solidOnly = true;
    work.hit = RayTest(FromBt(work.mount), -FromBt(work.up), work.length, filter, work.ray);
    if (work.hit) ++b->groundedWheels;
    wheelWork_.push_back(work);
  }
  // A driven chassis never falls asleep under its wheels.
  for (BodyRec* b : live_) {
    if (b->rigidbody->isKinematic_) continue;
    const int state = b->body->getActivationState();
    if (b->wheelCount > 0 && state != DISABLE_DEACTIVATION) {
      b->body->forceActivationState(DISABLE_DEACTIVATION);
    } else if (b->wheelCount == 0 && state == DISABLE_DEACTIVATION) {
      b->body->forceActivationState(ACTIVE_TAG);
      b->body->activate(true);
    }
  }
  // Every wheel reads the same state, then all push at once: applied one by one, each wheel's push
  // would rock the body under the next one and the tyres would fight each other.
  for (WheelWork& work : wheelWork_) DriveWheel(work, dt);
  for (const WheelWork& work : wheelWork_) {
    if (!work.hit) continue;
    btRigidBody& chassis = *work.body->body;
    chassis.applyImpulse(work.impulse, work.at - chassis.getCenterOfMassPosition());
    if (work.pushed != nullptr) {
      if (PhysObject* po = static_cast<PhysObject*>(work.pushed->getUserPointer()); po->body != nullptr) {
        Unpark(*po->body);
      }
      work.pushed->applyImpulse(-work.impulse, work.at - work.pushed->getCenterOfMassPosition());
      work.pushed->activate(true);
    }
  }
}

void PhysicsImpl::DriveWheel(WheelWork& work, float dt) {
  WheelCollider& w = *work.wheel;
  WheelCollider::State& s = w.state_;
  if (!work.hit) {
    IdleWheel(w, dt);
    return;
  }
  btRigidBody& chassis = *work.body->body;
  btRigidBody* ground = btRigidBody::upcast(const_cast<btCollisionObject*>(work.ray.object));
  btRigidBody* pushed = ground != nullptr && !ground->isStaticOrKinematicObject() ? ground : nullptr;
  const btVector3 up = work.up;
  btVector3 n = work.ray.normal;
  if (n.dot(up) < 0.0f) n = -n;
  const float travel = std::max(0.0f, w.suspensionDistance);
  const float length = std::clamp(work.ray.fraction * work.length - w.radius, 0.0f, travel);
  const btVector3 contact = work.ray.point;
  const btVector3 at = contact + up * w.forceAppPointDistance;

  const auto velocityAt = [](const btRigidBody* b, const btVector3& point) {
    return b != nullptr ? b->getVelocityInLocalPoint(point - b->getCenterOfMassPosition())
                        : btVector3(0, 0, 0);
  };
  const btVector3 rel = velocityAt(&chassis, contact) - velocityAt(ground, contact);

  // Suspension: spring towards the rest length, damper against the compression speed; it only pushes,
  // and the ground pushes back along its normal (along the strut it would shove a tilted car sideways).
  const float rest = travel * std::clamp(w.suspensionSpring.targetPosition, 0.0f, 1.0f);
  const float force =
      std::max(0.0f, w.suspensionSpring.spring * (rest - length) - w.suspensionSpring.damper * rel.dot(up));
  const btVector3 lift = n * (force * dt);

  // Tyre: directions along the ground, then motor, brake and side grip within the friction limits.
  btVector3 fwd = work.forward - n * work.forward.dot(n);
  if (fwd.fuzzyZero()) fwd = n.cross(btVector3(1, 0, 0));
  fwd.normalize();
  btVector3 side = n.cross(fwd).normalized();
  const float vf = rel.dot(fwd);
  const float vs = rel.dot(side);
  const auto denominator = [&](const btVector3& dir) {
    float d = chassis.computeImpulseDenominator(at, dir);
    if (pushed != nullptr) d += pushed->computeImpulseDenominator(at, dir);
    return std::max(d, 1e-9f);
  };
  const float denomF = denominator(fwd);
  const float denomS = denominator(side);
  // Each grounded wheel takes its share of stopping the body, so that together they do not overshoot.
  const float share = 1.0f / static_cast<float>(std::max(1, work.body->groundedWheels));
  const float motor = w.motorTorque / w.radius * dt;
  const float brakeMax = std::max(0.0f, w.brakeTorque + w.wheelDampingRate) / w.radius * dt;
  const float afterMotor = vf + motor * denomF;
  const float brake = std::clamp(-afterMotor / denomF * share, -brakeMax, brakeMax);
  const float load = force * dt;
  float forwardSlip = 0.0f;
  float sidewaysSlip = 0.0f;
  const float jf = Grip(motor + brake, load, w.forwardFriction, s.slidingForward, forwardSlip);
  const float js = Grip(-vs / denomS * share, load, w.sidewaysFriction, s.slidingSideways, sidewaysSlip);
  work.impulse = lift + fwd * jf + side * js;
  work.at = at;
  work.pushed = pushed;

  // Rolling wheel for the visible pose.
  const float omega = vf / w.radius;  // rad/s
  s.rpm = omega * 60.0f / (2.0f * kPi);
  s.spinDegrees = std::fmod(s.spinDegrees + omega * kRad2Deg * dt, 360.0f);
  s.grounded = true;
  s.suspensionLength = length;
  s.hit.point = FromBt(contact);
  s.hit.normal = FromBt(n);
  s.hit.forwardDir = FromBt(fwd);
  s.hit.sidewaysDir = FromBt(side);
  s.hit.force = force;
  s.hit.forwardSlip = forwardSlip;
  s.hit.sidewaysSlip = sidewaysSlip;
  s.hit.collider = work.ray.collider != nullptr ? work.ray.collider->collider : nullptr;
}

}  // namespace detail

}  // namespace fw
