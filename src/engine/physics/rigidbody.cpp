// Rigidbody: settings, motion, forces and sleep, pushed straight into the body's Bullet object.
#include "engine/physics/physics_impl.hpp"
#include "platform/log.hpp"
#include "platform/transform.hpp"

namespace fw {

namespace {

// The body's Bullet object with every pending change applied; nullptr while the object is inactive.
btRigidBody* Live(detail::BodyRec* rec) {
  // The body pointer is read after Flush, so that it reflects the changes just applied.
  if (rec == nullptr) return nullptr;
  rec->impl->Flush();
  return rec->body.get();
}

// Live, and back in the step if it was resting: for calls that wake the body.
btRigidBody* Woken(detail::BodyRec* rec) {
  // Callers that must leave kinematic bodies parked check for that through Live before they come
  // here.
  btRigidBody* b = Live(rec);
  if (b != nullptr) rec->impl->Unpark(*rec);
  return b;
}

}  // namespace

Rigidbody::~Rigidbody() = default;

void Rigidbody::OnEnable() { world().GetSystem<PhysicsWorld>().impl().AddBody(*this); }

void Rigidbody::OnDisable() {
  // Goes through the record rather than the world, and does nothing if there is no record.
  if (rec_ != nullptr) rec_->impl->RemoveBody(*this);
}

void Rigidbody::SetMass(float kg) {
  // Written as a negation so that NaN is refused too. The old mass stays in place.
  if (!(kg > 0.0f)) {
    Log::Error("Rigidbody mass must be above 0 (got {}) on '{}'", kg, gameObject().name);
    return;
  }
  mass_ = kg;
  // The value is kept in any case, but mass properties are pushed here just for an active body
  // that is not kinematic.
  if (Live(rec_) != nullptr && !isKinematic_) rec_->impl->ApplyMassProps(*rec_);
}

void Rigidbody::SetIsKinematic(bool value) {
  if (value == isKinematic_) return;
  isKinematic_ = value;
  // Reports the change without calling Live, so this setter forces no flush of its own; the next
  // call that goes through Live does.
  if (rec_ != nullptr) rec_->impl->BodyChanged(*rec_);
}

void Rigidbody::SetDetectCollisions(bool value) {
  if (value == detectCollisions_) return;
  detectCollisions_ = value;
  if (rec_ != nullptr) rec_->impl->BodyFilterChanged(*rec_);
}

void Rigidbody::SetConstraints(RigidbodyConstraints value) {
  constraints_ = value;
  // Live comes first so that the constraints go onto the body as it stands after pending changes.
  if (Live(rec_) != nullptr) rec_->impl->ApplyConstraints(*rec_);
}

Vector3 Rigidbody::centerOfMass() const {
  // A centre set by hand is returned without a flush. Otherwise the record's value is read after
  // Live, and an inactive object falls back to the stored field.
  if (centerOfMassSet_ || Live(rec_) == nullptr) return centerOfMass_;
  return rec_->com;
}

void Rigidbody::SetCenterOfMass(const Vector3& local) {
  centerOfMass_ = local;
  // The flag, not the value, tells a centre set by hand from one held in the record, so (0, 0, 0)
  // is a valid choice.
  centerOfMassSet_ = true;
  if (rec_ != nullptr) rec_->impl->BodyChanged(*rec_);
}

void Rigidbody::ResetCenterOfMass() {
  centerOfMassSet_ = false;
  if (rec_ != nullptr) rec_->impl->BodyChanged(*rec_);
}

Vector3 Rigidbody::worldCenterOfMass() const {
  if (const btRigidBody* b = Live(rec_)) return detail::FromBt(b->getCenterOfMassPosition());
  // Without a live body the point is built from the transform: position (10, 0, 0), no rotation
  // and centre (0, 1, 0) give (10, 1, 0). Scale plays no part.
  return transform().position() + transform().rotation() * centerOfMass_;
}

Vector3 Rigidbody::velocity() const {
  const btRigidBody* b = Live(rec_);
  return b != nullptr ? detail::FromBt(b->getLinearVelocity()) : kZero;
}

void Rigidbody::SetVelocity(const Vector3& v) {
  btRigidBody* b = Live(rec_);
  // The kinematic check stands between Live and Woken so that a refused call does not bring a
  // parked body back into the step.
  if (b == nullptr || isKinematic_) return;
  Woken(rec_);
  // The linear factor removes motion along locked axes, since setLinearVelocity does not: (3, 4,
  // 5) with factor (1, 0, 1) becomes (3, 0, 5).
  b->setLinearVelocity(detail::ToBt(v) * b->getLinearFactor());
  // Bullet does not move a sleeping body, so without this the new velocity would have no effect
  // until something else woke it.
  b->activate(true);
}

Vector3 Rigidbody::angularVelocity() const {
  const btRigidBody* b = Live(rec_);
  return b != nullptr ? detail::FromBt(b->getAngularVelocity()) : kZero;
}

void Rigidbody::SetAngularVelocity(const Vector3& w) {
  btRigidBody* b = Live(rec_);
  if (b == nullptr || isKinematic_) return;
  Woken(rec_);
  b->setAngularVelocity(detail::ToBt(w) * b->getAngularFactor());
  b->activate(true);
}

Vector3 Rigidbody::GetPointVelocity(const Vector3& worldPoint) const {
  const btRigidBody* b = Live(rec_);
  if (b == nullptr) return kZero;
  // Adds the spin's share to the linear velocity. The offset is from the centre of mass in world
  // axes, despite the Bullet name. Velocity (1, 0, 0), spin (0, 2, 0) and offset (0, 0, 1) give
  // (3, 0, 0).
  return detail::FromBt(b->getVelocityInLocalPoint(detail::ToBt(worldPoint) - b->getCenterOfMassPosition()));
}

Vector3 Rigidbody::position() const {
  const btRigidBody* b = Live(rec_);
  if (b == nullptr) return transform().position();
  Vector3 p;
  Quaternion q;
  // Bullet's transform sits at the centre of mass, so the offset has to be taken out to get the
  // object's position. The rotation is the same for both, which is why rotation() needs no such
  // step.
  detail::PhysicsImpl::ObjectPoseFromBody(b->getWorldTransform(), rec_->com, p, q);
  return p;
}

Quaternion Rigidbody::rotation() const {
  const btRigidBody* b = Live(rec_);
  return b != nullptr ? detail::FromBt(b->getWorldTransform().getRotation()) : transform().rotation();
}

void Rigidbody::SetPosition(const Vector3& p) {
  // The transform must be set first, because Teleport receives the record and not the new
  // position.
  transform().SetPosition(p);
  if (Live(rec_) != nullptr) rec_->impl->Teleport(*rec_);
}

void Rigidbody::SetRotation(const Quaternion& q) {
  transform().SetRotation(q);
  if (Live(rec_) != nullptr) rec_->impl->Teleport(*rec_);
}

void Rigidbody::MovePosition(const Vector3& p) {
  if (rec_ == nullptr) {
    transform().SetPosition(p);
    return;
  }
  // With a record, the target is just stored and the transform stays as it is for now. A second
  // call before the target is used replaces the first. Position and rotation have separate flags,
  // so either can be moved alone.
  rec_->impl->Unpark(*rec_);
  rec_->hasMovePosition = true;
  rec_->movePosition = p;
}

void Rigidbody::MoveRotation(const Quaternion& q) {
  if (rec_ == nullptr) {
    transform().SetRotation(q);
    return;
  }
  rec_->impl->Unpark(*rec_);
  rec_->hasMoveRotation = true;
  rec_->moveRotation = glm::normalize(q);
}

void Rigidbody::AddForce(const Vector3& force, ForceMode mode) {
  btRigidBody* b = Live(rec_);
  if (b == nullptr || isKinematic_) return;
  Woken(rec_);
  const btVector3 f = detail::ToBt(force);
  b->activate(true);
  // With mass 2, an Acceleration of 3 becomes a force of 6, and an Impulse of 6 changes the
  // velocity by 3 at once. Forces build up in Bullet until the step uses them.
  switch (mode) {
    case ForceMode::Force:
      b->applyCentralForce(f);
      break;
    case ForceMode::Acceleration:
      b->applyCentralForce(f * mass_);
      break;
    case ForceMode::Impulse:
      b->applyCentralImpulse(f);
      break;
    case ForceMode::VelocityChange:
      // Bullet's force and impulse calls apply the linear factor themselves, but setting the
      // velocity directly does not, so it is applied here.
      b->setLinearVelocity(b->getLinearVelocity() + f * b->getLinearFactor());
      break;
  }
}

void Rigidbody::AddRelativeForce(const Vector3& localForce, ForceMode mode) {
  // Turns the force into world axes and leaves the checks for inactive and kinematic bodies to
  // AddForce.
  AddForce(rotation() * localForce, mode);
}

void Rigidbody::AddTorque(const Vector3& torque, ForceMode mode) {
  btRigidBody* b = Live(rec_);
  if (b == nullptr || isKinematic_) return;
  Woken(rec_);
  const btVector3 t = detail::ToBt(torque);
  // Mass-free modes scale by the inertia about each of the body's own axes.
  const auto withInertia = [&](const btVector3& a) {
    const btMatrix3x3& basis = b->getWorldTransform().getBasis();
    const btVector3 inv = b->getInvInertiaDiagLocal();
    // Vector times matrix multiplies by the transpose, which takes the world vector into the
    // body's axes, where the inertia is diagonal.
    const btVector3 local = a * basis;
    // Dividing by the inverse inertia multiplies by the inertia. An inverse of 0 means the axis
    // cannot be turned, so it yields 0 instead of a division by zero: inverse (0.5, 0, 0.25) and
    // local (1, 1, 1) give (2, 0, 4).
    const btVector3 scaled(inv.x() != 0 ? local.x() / inv.x() : 0, inv.y() != 0 ? local.y() / inv.y() : 0,
                           inv.z() != 0 ? local.z() / inv.z() : 0);
    return basis * scaled;
  };
  b->activate(true);
  switch (mode) {
    case ForceMode::Force:
      b->applyTorque(t);
      break;
    case ForceMode::Acceleration:
      b->applyTorque(withInertia(t));
      break;
    case ForceMode::Impulse:
      b->applyTorqueImpulse(t);
      break;
    case ForceMode::VelocityChange:
      b->setAngularVelocity(b->getAngularVelocity() + t * b->getAngularFactor());
      break;
  }
}

void Rigidbody::AddForceAtPosition(const Vector3& force, const Vector3& worldPoint, ForceMode mode) {
  btRigidBody* b = Live(rec_);
  if (b == nullptr || isKinematic_) return;
  Woken(rec_);
  const btVector3 f = detail::ToBt(force);
  // The lever arm from the centre of mass, in world axes. A zero arm gives a push without spin.
  const btVector3 rel = detail::ToBt(worldPoint) - b->getCenterOfMassPosition();
  b->activate(true);
  switch (mode) {
    case ForceMode::Force:
      b->applyForce(f, rel);
      break;
    case ForceMode::Acceleration:
      b->applyForce(f * mass_, rel);
      break;
    case ForceMode::Impulse:
      b->applyImpulse(f, rel);
      break;
    case ForceMode::VelocityChange:
      // Goes through an impulse, unlike in AddForce, so that the offset also produces spin. The
      // mass cancels for the linear part, while the spin still depends on the inertia.
      b->applyImpulse(f * mass_, rel);
      break;
  }
}

void Rigidbody::Sleep() {
  btRigidBody* b = Live(rec_);
  if (b == nullptr || isKinematic_) return;
  b->setLinearVelocity(btVector3(0, 0, 0));
  b->setAngularVelocity(btVector3(0, 0, 0));
  // Clearing the collected forces keeps a push made before Sleep from acting once the body wakes.
  b->clearForces();
  b->setActivationState(ISLAND_SLEEPING);
  // Making both poses equal leaves no motion between them to be blended.
  rec_->prevPose = rec_->currPose;
}

void Rigidbody::WakeUp() {
  // Applies to kinematic bodies too, unlike Sleep.
  if (btRigidBody* b = Woken(rec_)) b->activate(true);
}

bool Rigidbody::IsSleeping() const {
  const btRigidBody* b = Live(rec_);
  // An inactive object counts as sleeping. Asking goes through Live, so it does not wake the body.
  return b == nullptr || b->getActivationState() == ISLAND_SLEEPING;
}

}  // namespace fw
