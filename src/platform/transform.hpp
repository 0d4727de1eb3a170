// Transform: an object's place in the hierarchy and its local and world pose (cached world matrix).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/component.hpp"
#include "platform/math.hpp"

namespace fw {

enum class Space : std::uint8_t { Self, World };

// The engine's mirrors of poses, which watch transforms (engine/core/transform_watcher.hpp).
class TransformWatcher;
struct TransformWatch;
class VisibilitySystem;
namespace detail {
class PhysicsImpl;
}

class Transform final : public Component {
 public:
  // ---- Hierarchy ----
  [[nodiscard]] Transform* parent() const { return parent_; }
  // Re-parents; with worldPositionStays the world pose is kept, otherwise the local pose is.
  void SetParent(Transform* newParent, bool worldPositionStays = true);
  [[nodiscard]] Transform& root();
  [[nodiscard]] int childCount() const { return static_cast<int>(children_.size()); }
  // [Limit: 0 <= index < childCount()]
  [[nodiscard]] Transform& GetChild(int index) const {
    return *children_.at(static_cast<std::size_t>(index));
  }
  // Direct child by name, or a path of names separated by '/'. nullptr when absent.
  [[nodiscard]] Transform* Find(std::string_view path) const;
  [[nodiscard]] bool IsChildOf(const Transform& other) const;
  [[nodiscard]] int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsLastSibling();
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  [[nodiscard]] const std::vector<Transform*>& children() const { return children_; }

  // ---- Local pose ----
  [[nodiscard]] const Vector3& localPosition() const { return localPosition_; }
  [[nodiscard]] const Quaternion& localRotation() const { return localRotation_; }
  [[nodiscard]] const Vector3& localScale() const { return localScale_; }
  void SetLocalPosition(const Vector3& p);
  void SetLocalRotation(const Quaternion& q);
  void SetLocalScale(const Vector3& s);
  void SetLocalPositionAndRotation(const Vector3& p, const Quaternion& q);
  [[nodiscard]] Vector3 localEulerAngles() const { return EulerAngles(localRotation_); }
  void SetLocalEulerAngles(const Vector3& e) { SetLocalRotation(Euler(e)); }

  // ---- World pose ---- [Units: m for positions, degrees for Euler angles; rotations are unit quaternions]
  [[nodiscard]] Vector3 position() const;
  [[nodiscard]] Quaternion rotation() const;
  // World scale ignoring any skew from rotated, non-uniformly scaled parents.
  [[nodiscard]] Vector3 lossyScale() const;
  void SetPosition(const Vector3& p);
  void SetRotation(const Quaternion& q);
  void SetPositionAndRotation(const Vector3& p, const Quaternion& q);
  [[nodiscard]] Vector3 eulerAngles() const { return EulerAngles(rotation()); }
  void SetEulerAngles(const Vector3& e) { SetRotation(Euler(e)); }

  [[nodiscard]] Vector3 forward() const { return rotation() * kForward; }
  [[nodiscard]] Vector3 right() const { return rotation() * kRight; }
  [[nodiscard]] Vector3 up() const { return rotation() * kUp; }
  // Turns the object by the shortest rotation that takes its z axis to `direction`.
  void SetForward(const Vector3& direction) { SetRotation(LookRotation(direction, kUp)); }
  void SetRight(const Vector3& direction) { SetRotation(FromToRotation(kRight, direction)); }
  // Turns the object by the shortest rotation that takes its current up axis to `direction`.
  void SetUp(const Vector3& direction);

  // ---- Motion ---- [Units: m, degrees]
  void Translate(const Vector3& delta, Space relativeTo = Space::Self);
  // Euler angles in degrees about the object's own axes (Self) or the world's (World).
  void Rotate(const Vector3& eulerDegrees, Space relativeTo = Space::Self);
  void Rotate(const Vector3& axis, float degrees, Space relativeTo = Space::Self);
  void RotateAround(const Vector3& point, const Vector3& axis, float degrees);
  void LookAt(const Vector3& worldPoint, const Vector3& worldUp = kUp);

  // ---- Conversions ----
  [[nodiscard]] Vector3 TransformPoint(const Vector3& local) const;
  [[nodiscard]] Vector3 InverseTransformPoint(const Vector3& world) const;
  // Rotation only: unaffected by scale and position.
  [[nodiscard]] Vector3 TransformDirection(const Vector3& local) const { return rotation() * local; }
  [[nodiscard]] Vector3 InverseTransformDirection(const Vector3& world) const {
    return Inverse(rotation()) * world;
  }
  // Rotation and scale, no position.
  [[nodiscard]] Vector3 TransformVector(const Vector3& local) const;
  [[nodiscard]] Vector3 InverseTransformVector(const Vector3& world) const;
  [[nodiscard]] const Matrix4x4& localToWorldMatrix() const;
  [[nodiscard]] Matrix4x4 worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

  // Raised on every pose change of this transform or an ancestor. The engine never clears it: code
  // that wants to know whether the object moved clears it and looks again later.
  bool hasChanged = true;

 private:
  friend class World;
  friend class GameObject;
  friend struct TransformWatch;
  friend class VisibilitySystem;
  friend class detail::PhysicsImpl;

  // ---- The watch of the engine's mirrors (TransformWatch has the details) ----
  [[nodiscard]] std::uint64_t poseVersion() const { return poseVersion_; }
  void SetWatcher(TransformWatcher* watcher) { watcher_ = watcher; }
  [[nodiscard]] TransformWatcher* watcher() const { return watcher_; }
  // A second watch, so that visibility and the physics can watch the same transform.
  void SetBoundsWatcher(TransformWatcher* watcher) { boundsWatcher_ = watcher; }
  [[nodiscard]] TransformWatcher* boundsWatcher() const { return boundsWatcher_; }

  void MarkDirty();
  void NotifyWatcher();
  void UpdateCache() const;

  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  Vector3 localPosition_{0.0f};
  Quaternion localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
  Vector3 localScale_{1.0f};
  std::uint64_t poseVersion_ = 0;
  TransformWatcher* watcher_ = nullptr;
  TransformWatcher* boundsWatcher_ = nullptr;
  // The visibility system's first entry for this object's renderers, plus one (0: none), so that a
  // move finds them without looking through the object's components.
  std::uint32_t visibilityHead_ = 0;

  mutable bool dirty_ = true;
  mutable Vector3 worldPosition_{0.0f};
  mutable Quaternion worldRotation_{1.0f, 0.0f, 0.0f, 0.0f};
  mutable Vector3 worldScale_{1.0f};
  mutable Matrix4x4 localToWorld_{1.0f};
};

}  // namespace fw
