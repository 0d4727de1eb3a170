// Transform: hierarchy edits and the lazily cached world pose.
#include "platform/transform.hpp"

#include <algorithm>
#include <utility>

#include "engine/core/transform_watcher.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/world.hpp"

namespace fw {

namespace {
// Scaling the rotation's columns and then setting the fourth one gives scale first, then rotation,
// then translation: with scale 2, no rotation and p.x = 1, a point at x = 3 lands at 7.
Matrix4x4 Trs(const Vector3& p, const Quaternion& q, const Vector3& s) {
  Matrix4x4 m = glm::mat4_cast(q);
  m[0] *= s.x;
  m[1] *= s.y;
  m[2] *= s.z;
  m[3] = Vector4(p, 1.0f);
  return m;
}
}  // namespace

// Walks the whole subtree even when it is dirty already, because every change must raise the pose
// versions and reach watchers set since the last one.
void Transform::MarkDirty() {
  dirty_ = true;
  hasChanged = true;
  ++poseVersion_;
  NotifyWatcher();
  for (Transform* child : children_) child->MarkDirty();
}

void Transform::NotifyWatcher() {
  // The pointer is cleared before the call, so the watcher can set its watch again from inside
  // OnWatchedChange without losing it.
  if (watcher_ != nullptr) std::exchange(watcher_, nullptr)->OnWatchedChange(*this);
  if (boundsWatcher_ != nullptr) std::exchange(boundsWatcher_, nullptr)->OnWatchedChange(*this);
}

void Transform::UpdateCache() const {
  // A clean transform has only clean ancestors: MarkDirty goes down to all descendants and the
  // refresh below cleans the parent first. So no look up the chain is needed here.
  if (!dirty_) return;
  const Matrix4x4 local = Trs(localPosition_, localRotation_, localScale_);
  if (parent_ != nullptr) {
    parent_->UpdateCache();
    localToWorld_ = parent_->localToWorld_ * local;
    worldRotation_ = glm::normalize(parent_->worldRotation_ * localRotation_);
    // A product per axis, which cannot express shear: under a parent scaled (2, 1, 1), a child
    // turned 90 degrees about z reports (2, 1, 1), though it is its own y axis that gets
    // stretched.
    worldScale_ = parent_->worldScale_ * localScale_;
  } else {
    localToWorld_ = local;
    worldRotation_ = localRotation_;
    worldScale_ = localScale_;
  }
  worldPosition_ = Vector3(localToWorld_[3]);
  dirty_ = false;
}

// ---- Hierarchy ----

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
  if (newParent == parent_) return;
  // The walk starts at newParent itself, so parenting a transform to itself is refused too. A
  // cycle would make the loops up the parent chain endless.
  for (const Transform* t = newParent; t != nullptr; t = t->parent_) {
    if (t == this) {
      Log::Error("Cannot parent '{}' under its own descendant", gameObject().name);
      return;
    }
  }
  // Read before Reparent, which swaps the parent and makes the cached world pose stale.
  const Vector3 worldPos = position();
  const Quaternion worldRot = rotation();
  const Vector3 worldScale = lossyScale();
  world().Reparent(*this, newParent);
  if (worldPositionStays) {
    if (parent_ != nullptr) {
      localPosition_ = parent_->InverseTransformPoint(worldPos);
      localRotation_ = glm::normalize(Inverse(parent_->rotation()) * worldRot);
      const Vector3 ps = parent_->lossyScale();
      // Undoes the parent's scale per axis: world 3 under parent 2 gives local 1.5. A parent axis
      // of zero gives 0 instead of a division by zero.
      localScale_ = {ps.x != 0.0f ? worldScale.x / ps.x : 0.0f, ps.y != 0.0f ? worldScale.y / ps.y : 0.0f,
                     ps.z != 0.0f ? worldScale.z / ps.z : 0.0f};
    } else {
      localPosition_ = worldPos;
      localRotation_ = worldRot;
      localScale_ = worldScale;
    }
  }
  // Reparent has marked the subtree already, but the local pose was written after that.
  MarkDirty();
}

Transform& Transform::root() {
  Transform* t = this;
  while (t->parent_ != nullptr) t = t->parent_;
  return *t;
}

// Takes one name per level and the first child that matches, without going back to try a later
// sibling of the same name. An empty path gives nullptr, and "a/" finds the same child as "a".
Transform* Transform::Find(std::string_view path) const {
  const Transform* current = this;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    const Transform* next = nullptr;
    for (const Transform* c : current->children_) {
      if (c->gameObject().name == part) {
        next = c;
        break;
      }
    }
    if (next == nullptr) return nullptr;
    current = next;
  }
  return current == this ? nullptr : const_cast<Transform*>(current);
}

// A transform counts as a child of itself.
bool Transform::IsChildOf(const Transform& other) const {
  for (const Transform* t = this; t != nullptr; t = t->parent_) {
    if (t == &other) return true;
  }
  return false;
}

int Transform::GetSiblingIndex() const {
  if (parent_ == nullptr) return 0;
  const auto& sib = parent_->children_;
  return static_cast<int>(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

void Transform::SetSiblingIndex(int index) {
  if (parent_ == nullptr) return;
  auto& sib = parent_->children_;
  // Taken out first, so the index counts the remaining siblings: moving A to 1 in A, B, C gives B,
  // A, C. An index past the end is clamped to last place.
  sib.erase(std::find(sib.begin(), sib.end(), this));
  const auto at = static_cast<std::size_t>(Clamp(index, 0, static_cast<int>(sib.size())));
  sib.insert(sib.begin() + static_cast<std::ptrdiff_t>(at), this);
}

void Transform::SetAsLastSibling() {
  SetSiblingIndex(static_cast<int>(parent_ != nullptr ? parent_->children_.size() : 0));
}

// ---- Pose ----

void Transform::SetLocalPosition(const Vector3& p) {
  localPosition_ = p;
  MarkDirty();
}
void Transform::SetLocalRotation(const Quaternion& q) {
  localRotation_ = glm::normalize(q);
  MarkDirty();
}
void Transform::SetLocalScale(const Vector3& s) {
  localScale_ = s;
  MarkDirty();
}
void Transform::SetLocalPositionAndRotation(const Vector3& p, const Quaternion& q) {
  localPosition_ = p;
  localRotation_ = glm::normalize(q);
  // One call for both values, so watchers and pose versions see a single change.
  MarkDirty();
}

Vector3 Transform::position() const {
  UpdateCache();
  return worldPosition_;
}
Quaternion Transform::rotation() const {
  UpdateCache();
  return worldRotation_;
}
Vector3 Transform::lossyScale() const {
  UpdateCache();
  return worldScale_;
}
// The reference points into the cache, so a later refresh changes the matrix behind it.
const Matrix4x4& Transform::localToWorldMatrix() const {
  UpdateCache();
  return localToWorld_;
}

void Transform::SetPosition(const Vector3& p) {
  // Stored in the parent's space: under an unrotated parent at x = 10 with scale 2, world x = 14
  // becomes local 2.
  localPosition_ = parent_ != nullptr ? parent_->InverseTransformPoint(p) : p;
  MarkDirty();
}
void Transform::SetRotation(const Quaternion& q) {
  // World rotation is parent times local, so the parent's inverse on the left leaves the local
  // part.
  localRotation_ = glm::normalize(parent_ != nullptr ? Inverse(parent_->rotation()) * q : q);
  MarkDirty();
}
void Transform::SetPositionAndRotation(const Vector3& p, const Quaternion& q) {
  if (parent_ != nullptr) {
    localPosition_ = parent_->InverseTransformPoint(p);
    localRotation_ = glm::normalize(Inverse(parent_->rotation()) * q);
  } else {
    localPosition_ = p;
    localRotation_ = glm::normalize(q);
  }
  MarkDirty();
}

void Transform::SetUp(const Vector3& direction) { SetRotation(FromToRotation(up(), direction) * rotation()); }

void Transform::Translate(const Vector3& delta, Space relativeTo) {
  SetPosition(position() + (relativeTo == Space::Self ? TransformDirection(delta) : delta));
}

void Transform::Rotate(const Vector3& eulerDegrees, Space relativeTo) {
  const Quaternion q = Euler(eulerDegrees);
  if (relativeTo == Space::Self) {
    // Multiplying on the right turns about the transform's own axes, on the left, as below, about
    // the world's.
    SetLocalRotation(localRotation_ * q);
  } else {
    SetRotation(q * rotation());
  }
}

void Transform::Rotate(const Vector3& axis, float degrees, Space relativeTo) {
  const Vector3 worldAxis = relativeTo == Space::Self ? TransformDirection(axis) : axis;
  SetRotation(AngleAxis(degrees, worldAxis) * rotation());
}

void Transform::RotateAround(const Vector3& point, const Vector3& axis, float degrees) {
  const Quaternion q = AngleAxis(degrees, axis);
  // Turns the offset from the point and the orientation together: 180 degrees about z around (1,
  // 0, 0) takes (2, 0, 0) to the origin.
  SetPositionAndRotation(point + q * (position() - point), q * rotation());
}

void Transform::LookAt(const Vector3& worldPoint, const Vector3& worldUp) {
  const Vector3 d = worldPoint - position();
  // A point at the transform's own position gives no direction, so the rotation stays.
  if (SqrMagnitude(d) > 0.0f) SetRotation(LookRotation(d, worldUp));
}

// ---- Conversions ----

Vector3 Transform::TransformPoint(const Vector3& local) const {
  return Vector3(localToWorldMatrix() * Vector4(local, 1.0f));
}
Vector3 Transform::InverseTransformPoint(const Vector3& w) const {
  // Inverts the matrix on every call, and needs it invertible: no scale up the chain may be zero.
  return Vector3(glm::inverse(localToWorldMatrix()) * Vector4(w, 1.0f));
}
Vector3 Transform::TransformVector(const Vector3& local) const {
  // A w of 0 leaves the translation out, while rotation and scale still apply.
  return Vector3(localToWorldMatrix() * Vector4(local, 0.0f));
}
Vector3 Transform::InverseTransformVector(const Vector3& w) const {
  return Vector3(glm::inverse(localToWorldMatrix()) * Vector4(w, 0.0f));
}

}  // namespace fw
