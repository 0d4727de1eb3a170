// Rigid bodies, colliders, wheel colliders, contact and trigger events, and ray and sphere casts.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "platform/component.hpp"
#include "platform/game_object.hpp"
#include "platform/math.hpp"
#include "platform/mesh.hpp"
#include "platform/ref.hpp"
#include "platform/world.hpp"

namespace fw {

class Rigidbody;
class PhysicsWorld;

namespace detail {
struct BodyRec;
struct ColliderRec;
class PhysicsImpl;
PhysicsImpl* FindImpl(World& world);
}  // namespace detail

// How AddForce and friends read their vector.
enum class ForceMode : std::uint8_t {
  Force,           // [N] applied over the next physics step, scaled by 1 / mass
  Acceleration,    // [m/s^2] applied over the next physics step, mass ignored
  Impulse,         // [N s] instant change of momentum
  VelocityChange,  // [m/s] instant change of velocity, mass ignored
};

// Axes a body may not move along or turn about (world axes), as flags.
enum class RigidbodyConstraints : std::uint32_t {
  None = 0,
  FreezePositionX = 1U << 1U,
  FreezePositionY = 1U << 2U,
  FreezePositionZ = 1U << 3U,
  FreezeRotationX = 1U << 4U,
  FreezeRotationY = 1U << 5U,
  FreezeRotationZ = 1U << 6U,
  FreezePosition = (1U << 1U) | (1U << 2U) | (1U << 3U),
  FreezeRotation = (1U << 4U) | (1U << 5U) | (1U << 6U),
  FreezeAll = FreezePosition | FreezeRotation,
};
constexpr RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
  return static_cast<RigidbodyConstraints>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr RigidbodyConstraints operator&(RigidbodyConstraints a, RigidbodyConstraints b) {
  return static_cast<RigidbodyConstraints>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr RigidbodyConstraints operator~(RigidbodyConstraints a) {
  return static_cast<RigidbodyConstraints>(~static_cast<std::uint32_t>(a) &
                                           static_cast<std::uint32_t>(RigidbodyConstraints::FreezeAll));
}
// True when every flag of `flags` is set in `value`.
constexpr bool HasAll(RigidbodyConstraints value, RigidbodyConstraints flags) {
  return (value & flags) == flags;
}

// Whether the rendered pose of a body blends between physics steps.
enum class RigidbodyInterpolation : std::uint8_t { None, Interpolate };

// Whether a query reports trigger colliders. UseGlobal follows PhysicsWorld::queriesHitTriggers.
enum class QueryTriggerInteraction : std::uint8_t { UseGlobal, Ignore, Collide };

// [Units: m] Longest ray or sweep a query makes; longer distances (and infinity) are cut to this.
inline constexpr float kMaxQueryDistance = 10000.0f;
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

// ---- Events and query results ----

struct ContactPoint {
  Vector3 point{0.0f};   // [Units: m] world space
  Vector3 normal{0.0f};  // unit, pointing from the other collider towards this one
  float separation = 0;  // [Units: m] negative while penetrating
  Ref<Collider> thisCollider;
  Ref<Collider> otherCollider;
};

// What a component learns about the other side when its object starts touching something.
struct Collision {
  Ref<GameObject> gameObject;  // the other side: its body's object, or the collider's own for static ones
  Ref<Collider> collider;      // the other collider (at the first contact point)
  Ref<Rigidbody> rigidbody;    // the other body; empty for static colliders
  // [Units: m/s] Velocity of the other side minus this side's at the first contact, before the impact.
  Vector3 relativeVelocity{0.0f};
  // [Units: N s] Impulse the solver applied to this side during the step.
  Vector3 impulse{0.0f};
  std::vector<ContactPoint> contacts;  // at least one

  [[nodiscard]] int contactCount() const { return static_cast<int>(contacts.size()); }
  // [Limit: 0 <= index < contactCount()]
  [[nodiscard]] const ContactPoint& GetContact(int index) const {
    return contacts.at(static_cast<std::size_t>(index));
  }
  // The other side's transform; nullptr once that object is gone.
  [[nodiscard]] Transform* transform() const {
    GameObject* go = gameObject.Get();
    return go != nullptr ? &go->transform() : nullptr;
  }
};

struct RaycastHit {
  Vector3 point{0.0f};   // [Units: m] world space
  Vector3 normal{0.0f};  // unit surface normal, facing the query's origin
  float distance = 0;    // [Units: m] from the origin (for sphere casts: how far the centre travelled)
  Ref<Collider> collider;
  Ref<Rigidbody> rigidbody;  // the collider's body, if any
  [[nodiscard]] Transform* transform() const;
};

// ---- Colliders ----

// Shape of an object for collisions and queries. A collider on an object with a Rigidbody, or under
// one, moves with that body (several colliders form one compound body); otherwise it is static.
// A trigger reports entries (OnTriggerEnter) but never pushes. Disabled colliders take no part.
class Collider : public Behaviour {
 public:
  ~Collider() override;

  [[nodiscard]] bool isTrigger() const { return isTrigger_; }
  void SetIsTrigger(bool value);
  // The body this collider belongs to (nearest Rigidbody on this object or an ancestor), or nullptr.
  [[nodiscard]] Rigidbody* attachedRigidbody() const;
  // World-space bounds as last simulated; empty while the collider takes no part.
  [[nodiscard]] Bounds bounds() const;

  void OnEnable() override;
  void OnDisable() override;

 protected:
  Collider() = default;
  // Shape parameters changed: the simulation rebuilds this collider before its next use.
  void ShapeChanged();

 private:
  friend class detail::PhysicsImpl;
  bool isTrigger_ = false;
  detail::ColliderRec* rec_ = nullptr;  // owned by the physics world while enabled
};

class BoxCollider final : public Collider {
 public:
  // [Units: m] local space, scaled with the object
  [[nodiscard]] const Vector3& center() const { return center_; }
  void SetCenter(const Vector3& c);
  // [Units: m] [Limit: >= 0] full edge lengths in local space
  [[nodiscard]] const Vector3& size() const { return size_; }
  void SetSize(const Vector3& s);

 private:
  Vector3 center_{0.0f};
  Vector3 size_{1.0f};
};

class SphereCollider final : public Collider {
 public:
  [[nodiscard]] const Vector3& center() const { return center_; }
  void SetCenter(const Vector3& c);
  // [Units: m] [Limit: > 0] scaled by the object's largest scale axis
  [[nodiscard]] float radius() const { return radius_; }
  void SetRadius(float r);

 private:
  Vector3 center_{0.0f};
  float radius_ = 0.5f;
};

class CapsuleCollider final : public Collider {
 public:
  [[nodiscard]] const Vector3& center() const { return center_; }
  void SetCenter(const Vector3& c);
  // [Units: m] [Limit: > 0]
  [[nodiscard]] float radius() const { return radius_; }
  void SetRadius(float r);
  // [Units: m] total length including both caps; below 2 x radius it is a sphere
  [[nodiscard]] float height() const { return height_; }
  void SetHeight(float h);
  // Local axis of the capsule: 0 = x, 1 = y, 2 = z.
  [[nodiscard]] int direction() const { return direction_; }
  void SetDirection(int axis);

 private:
  Vector3 center_{0.0f};
  float radius_ = 0.5f;
  float height_ = 2.0f;
  int direction_ = 1;
};

// Triangle mesh (roads, terrain) in the object's local space. Static and kinematic colliders use the
// triangles as they are; on a dynamic body, or with `convex` set, the mesh's convex hull is used.
class MeshCollider final : public Collider {
 public:
  [[nodiscard]] const MeshPtr& sharedMesh() const { return mesh_; }
  void SetSharedMesh(MeshPtr mesh);
  [[nodiscard]] bool convex() const { return convex_; }
  void SetConvex(bool value);

 private:
  MeshPtr mesh_;
  bool convex_ = false;
};

// ---- Rigid bodies ----

// A simulated body. Dynamic bodies move under forces and write their pose to the object's transform
// after every physics step; kinematic bodies follow the transform (the world computes their velocity
// from the motion, so they push dynamic bodies they run into). Settings made while the object is
// inactive take effect when it becomes active.
class Rigidbody final : public Component {
 public:
  ~Rigidbody() override;

  // ---- Plain settings, read at every physics step ----
  float drag = 0.0f;          // [Units: 1/s] [Limit: >= 0] linear damping: v *= 1 / (1 + drag x dt)
  float angularDrag = 0.05f;  // [Units: 1/s] [Limit: >= 0]
  bool useGravity = true;
  RigidbodyInterpolation interpolation = RigidbodyInterpolation::None;
  // Solver passes. The simulation runs the largest count among awake dynamic bodies (at least 1);
  // velocity iterations are stored only: the solver has no separate velocity pass.
  int solverIterations = 6;
  int solverVelocityIterations = 1;

  // ---- Settings that reach the simulation at once ----
  [[nodiscard]] float mass() const { return mass_; }
  void SetMass(float kg);  // [Units: kg] [Limit: > 0]
  [[nodiscard]] bool isKinematic() const { return isKinematic_; }
  void SetIsKinematic(bool value);
  // Off: the body has no contacts and sends no collision or trigger events (queries still see it).
  [[nodiscard]] bool detectCollisions() const { return detectCollisions_; }
  void SetDetectCollisions(bool value);
  [[nodiscard]] RigidbodyConstraints constraints() const { return constraints_; }
  void SetConstraints(RigidbodyConstraints value);
  // [Units: m] In the object's rotated frame (unscaled). Until set, it is the volume-weighted centre
  // of the body's colliders.
  [[nodiscard]] Vector3 centerOfMass() const;
  void SetCenterOfMass(const Vector3& local);
  void ResetCenterOfMass();
  [[nodiscard]] Vector3 worldCenterOfMass() const;

  // ---- Motion ----
  [[nodiscard]] Vector3 velocity() const;  // [Units: m/s]
  void SetVelocity(const Vector3& v);
  [[nodiscard]] Vector3 angularVelocity() const;  // [Units: rad/s] world axes
  void SetAngularVelocity(const Vector3& w);
  // Velocity of a world point carried by the body.
  [[nodiscard]] Vector3 GetPointVelocity(const Vector3& worldPoint) const;
  // The body's pose as last simulated (the object's origin, not the centre of mass).
  [[nodiscard]] Vector3 position() const;
  [[nodiscard]] Quaternion rotation() const;
  // Teleports body and transform at once; velocity is kept (a kinematic body gets none from it).
  void SetPosition(const Vector3& p);
  void SetRotation(const Quaternion& q);
  // Moves the body to the pose during the next physics step: kinematic bodies sweep there with the
  // matching velocity, dynamic ones are placed there.
  void MovePosition(const Vector3& p);
  void MoveRotation(const Quaternion& q);

  void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);
  void AddRelativeForce(const Vector3& localForce, ForceMode mode = ForceMode::Force);
  void AddTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);
  // Force at a world point: pushes and turns the body.
  void AddForceAtPosition(const Vector3& force, const Vector3& worldPoint, ForceMode mode = ForceMode::Force);

  // Sleeping bodies cost nothing until something touches or wakes them.
  void Sleep();
  void WakeUp();
  [[nodiscard]] bool IsSleeping() const;

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class detail::PhysicsImpl;
  float mass_ = 1.0f;
  bool isKinematic_ = false;
  bool detectCollisions_ = true;
  RigidbodyConstraints constraints_ = RigidbodyConstraints::None;
  Vector3 centerOfMass_{0.0f};
  bool centerOfMassSet_ = false;
  detail::BodyRec* rec_ = nullptr;  // owned by the physics world while enabled
};

// ---- Wheels ----

// Suspension spring: force = spring x (rest length - length) + damper x compression speed, where the
// rest length is targetPosition x suspensionDistance (1 = fully extended, 0 = fully compressed).
struct JointSpring {
  float spring = 35000.0f;  // [Units: N/m]
  float damper = 4500.0f;   // [Units: N s/m]
  float targetPosition = 0.5f;
};

// Grip of a tyre in one direction. The friction coefficient is extremumValue x stiffness while the
// tyre grips and asymptoteValue x stiffness once it slides (slip above 1); it grips again once the
// demand falls below the sliding grip. Stiffness scales grip (0 = none).
struct WheelFrictionCurve {
  float extremumSlip = 0.4f;
  float extremumValue = 1.0f;
  float asymptoteSlip = 0.8f;
  float asymptoteValue = 0.5f;
  float stiffness = 1.0f;
};

struct WheelHit {
  Vector3 point{0.0f};        // [Units: m] where the tyre touches the ground
  Vector3 normal{0.0f};       // ground normal
  Vector3 forwardDir{0.0f};   // rolling direction along the ground
  Vector3 sidewaysDir{0.0f};  // axle direction along the ground (to the right)
  float force = 0.0f;         // [Units: N] suspension force
  // Demand over available grip in each direction (signed; beyond +-1 the tyre slides).
  float forwardSlip = 0.0f;
  float sidewaysSlip = 0.0f;
  Ref<Collider> collider;  // the ground
};

// A ray-cast wheel on a child object of a Rigidbody: the suspension runs down the object's y axis
// from the object's position (plus `center`), the wheel rolls along its z axis. It collides with the
// layers its object's layer collides with, never with its own body. A disabled wheel exerts nothing.
class WheelCollider final : public Behaviour {
 public:
  Vector3 center{0.0f};                // [Units: m] local mount point
  float radius = 0.5f;                 // [Units: m] [Limit: > 0]
  float suspensionDistance = 0.3f;     // [Units: m] [Limit: >= 0] travel below the mount point
  JointSpring suspensionSpring;        //
  float forceAppPointDistance = 0.0f;  // [Units: m] tyre forces act this far above the contact point
  float wheelDampingRate = 0.25f;      // [Units: N m] rolling resistance
  float motorTorque = 0.0f;            // [Units: N m] positive drives forward
  float brakeTorque = 0.0f;            // [Units: N m] [Limit: >= 0]
  float steerAngle = 0.0f;             // [Units: deg] about the wheel's up axis, positive to the right
  WheelFrictionCurve forwardFriction;
  WheelFrictionCurve sidewaysFriction{0.2f, 1.0f, 0.5f, 0.75f, 1.0f};

  // As of the last physics step.
  [[nodiscard]] bool isGrounded() const { return state_.grounded; }
  [[nodiscard]] float rpm() const { return state_.rpm; }
  // False (hit untouched) while the wheel is off the ground.
  bool GetGroundHit(WheelHit& hit) const;
  // Pose of the visible wheel: on its suspension, steered and spun.
  void GetWorldPose(Vector3& position, Quaternion& rotation) const;
  [[nodiscard]] Rigidbody* attachedRigidbody() const;

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class detail::PhysicsImpl;
  struct State {
    bool grounded = false;
    bool slidingForward = false;
    bool slidingSideways = false;
    float suspensionLength = -1.0f;  // [Units: m] mount point to wheel centre; < 0 = fully extended
    float spinDegrees = 0.0f;
    float rpm = 0.0f;
    WheelHit hit;
  };
  State state_;
  bool registered_ = false;       // in the physics world's list of enabled wheels
  std::uint64_t wheelOrder_ = 0;  // when it was first enabled: wheels work in this order
};

// ---- The world's physics ----

// The physics of one world: steps after every fixed step's FixedUpdate, then sends OnCollisionEnter
// and OnTriggerEnter to the components of both objects. Obtain with world.GetSystem<PhysicsWorld>().
class PhysicsWorld final : public WorldSystem {
 public:
  explicit PhysicsWorld(World& world);
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // Whether queries with QueryTriggerInteraction::UseGlobal report triggers.
  bool queriesHitTriggers = true;

  [[nodiscard]] Vector3 gravity() const;  // [Units: m/s^2] default (0, -9.81, 0)
  void SetGravity(const Vector3& g);

  // The layer collision matrix: by default every layer collides with every layer. [Limit: 0..31]
  void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
  [[nodiscard]] bool GetIgnoreLayerCollision(int layerA, int layerB) const;
  // Layers that `layer` collides with, as a mask.
  [[nodiscard]] std::uint32_t GetLayerCollisionMask(int layer) const;

  // Closest hit along the ray within maxDistance on the layers of `layerMask`. Colliders that contain
  // the origin are not reported.
  bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
               float maxDistance = kInfinity, std::uint32_t layerMask = kDefaultRaycastLayers,
               QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  // Closest hit of a sphere of `radius` swept along the direction. Colliders that the sphere overlaps
  // at the start are not reported.
  bool SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                  float maxDistance = kInfinity, std::uint32_t layerMask = kDefaultRaycastLayers,
                  QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

  // Whether a box (centre, half extents, orientation) overlaps a collider on the layers of
  // `layerMask`. Colliders that take no part in collisions are not counted; merely touching faces
  // do not overlap. [Units: m]
  bool CheckBox(const Vector3& center, const Vector3& halfExtents, const Quaternion& orientation = kIdentity,
                std::uint32_t layerMask = kDefaultRaycastLayers,
                QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

  // Bodies in the simulation and how many of them are awake (dynamic only).
  [[nodiscard]] int bodyCount() const;
  [[nodiscard]] int awakeBodyCount() const;
  // Bodies resting out of the per-step work: asleep (or kinematic and still), touching nothing and
  // near nothing awake. Queries still see them; anything that could move them brings them back.
  [[nodiscard]] int restingBodyCount() const;

  void OnFixedStep(float dt) override;
  void OnAfterUpdate(float dt) override;

 private:
  // The components register themselves with the simulation.
  friend class Collider;
  friend class Rigidbody;
  friend class WheelCollider;
  friend detail::PhysicsImpl* detail::FindImpl(World& world);
  [[nodiscard]] detail::PhysicsImpl& impl() { return *impl_; }

  std::unique_ptr<detail::PhysicsImpl> impl_;
};

// Queries and settings of a world's physics, in the short form game code uses.
namespace Physics {
inline bool Raycast(World& world, const Vector3& origin, const Vector3& direction, RaycastHit& hit,
                    float maxDistance = kInfinity, std::uint32_t layerMask = kDefaultRaycastLayers,
                    QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) {
  return world.GetSystem<PhysicsWorld>().Raycast(origin, direction, hit, maxDistance, layerMask, triggers);
}
inline bool Raycast(World& world, const Vector3& origin, const Vector3& direction,
                    float maxDistance = kInfinity, std::uint32_t layerMask = kDefaultRaycastLayers,
                    QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) {
  RaycastHit ignored;
  return Raycast(world, origin, direction, ignored, maxDistance, layerMask, triggers);
}
inline bool SphereCast(World& world, const Vector3& origin, float radius, const Vector3& direction,
                       RaycastHit& hit, float maxDistance = kInfinity,
                       std::uint32_t layerMask = kDefaultRaycastLayers,
                       QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) {
  return world.GetSystem<PhysicsWorld>().SphereCast(origin, radius, direction, hit, maxDistance, layerMask,
                                                    triggers);
}
inline bool CheckBox(World& world, const Vector3& center, const Vector3& halfExtents,
                     const Quaternion& orientation = kIdentity,
                     std::uint32_t layerMask = kDefaultRaycastLayers,
                     QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) {
  return world.GetSystem<PhysicsWorld>().CheckBox(center, halfExtents, orientation, layerMask, triggers);
}
inline void IgnoreLayerCollision(World& world, int layerA, int layerB, bool ignore = true) {
  world.GetSystem<PhysicsWorld>().IgnoreLayerCollision(layerA, layerB, ignore);
}
}  // namespace Physics

}  // namespace fw
