// Colliders: joining and leaving the simulation, shape settings and world bounds.
#include <algorithm>

#include "engine/physics/physics_impl.hpp"

namespace fw {

// Setters store their value, then report through ShapeChanged, which reaches the physics world
// only while rec_ is set; otherwise the value just stays in the component. bounds() runs the other
// way, applying pending changes before it reads the pose and shape back from Bullet.
Collider::~Collider() = default;

void Collider::OnEnable() { world().GetSystem<PhysicsWorld>().impl().AddCollider(*this); }

void Collider::OnDisable() {
  if (rec_ != nullptr) rec_->impl->RemoveCollider(*this);
}

void Collider::SetIsTrigger(bool value) {
  if (value == isTrigger_) return;
  isTrigger_ = value;
  ShapeChanged();
}

void Collider::ShapeChanged() {
  if (rec_ != nullptr) rec_->impl->ColliderChanged(*this);
}

Rigidbody* Collider::attachedRigidbody() const { return gameObject().GetComponentInParent<Rigidbody>(); }

Bounds Collider::bounds() const {
  if (rec_ == nullptr) return {};
  // Without this, a size set just before the call could be missing from the box.
  rec_->impl->Flush();
  const detail::ColliderRec& rec = *rec_;
  if (!rec.shape) return {};
  btTransform pose;
  if (rec.own) {
    pose = rec.own->getWorldTransform();
  } else if (rec.owner != nullptr && rec.owner->body != nullptr && rec.childIndex >= 0) {
    const detail::BodyRec& body = *rec.owner->body;
    // A compound child's transform is relative to its body: unrotated, a body at x = 10 with a
    // child at x = 2 gives 12.
    pose = body.body->getWorldTransform() * body.compound->getChildTransform(rec.childIndex);
  } else {
    return {};
  }
  btVector3 lo;
  btVector3 hi;
  rec.shape->getAabb(pose, lo, hi);
  return Bounds::FromMinMax(detail::FromBt(lo), detail::FromBt(hi));
}

void BoxCollider::SetCenter(const Vector3& c) {
  center_ = c;
  ShapeChanged();
}

void BoxCollider::SetSize(const Vector3& s) {
  // Negative sizes are mirrored, not cut to zero: (-2, 1, 1) becomes (2, 1, 1).
  size_ = glm::abs(s);
  ShapeChanged();
}

void SphereCollider::SetCenter(const Vector3& c) {
  center_ = c;
  ShapeChanged();
}

void SphereCollider::SetRadius(float r) {
  radius_ = std::max(0.0f, r);
  ShapeChanged();
}

void CapsuleCollider::SetCenter(const Vector3& c) {
  center_ = c;
  ShapeChanged();
}

void CapsuleCollider::SetRadius(float r) {
  radius_ = std::max(0.0f, r);
  ShapeChanged();
}

void CapsuleCollider::SetHeight(float h) {
  height_ = std::max(0.0f, h);
  ShapeChanged();
}

void CapsuleCollider::SetDirection(int axis) {
  // Out-of-range axes go to the nearest end: 5 becomes 2, -1 becomes 0.
  direction_ = std::clamp(axis, 0, 2);
  ShapeChanged();
}

void MeshCollider::SetSharedMesh(MeshPtr mesh) {
  mesh_ = std::move(mesh);
  // Setting the same mesh again still reports a change, unlike SetConvex.
  ShapeChanged();
}

void MeshCollider::SetConvex(bool value) {
  if (value == convex_) return;
  convex_ = value;
  ShapeChanged();
}

}  // namespace fw
