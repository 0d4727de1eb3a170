// Engine side of the physics world: Bullet objects mirroring bodies, colliders and wheels.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/core/transform_watcher.hpp"
#include "platform/game_object.hpp"
#include "platform/physics.hpp"
#include "platform/transform.hpp"

namespace fw::detail {

inline btVector3 ToBt(const Vector3& v) { return {v.x, v.y, v.z}; }
inline Vector3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
inline Quaternion FromBt(const btQuaternion& q) { return {q.w(), q.x(), q.y(), q.z()}; }
inline btTransform ToBt(const Vector3& p, const Quaternion& q) { return btTransform(ToBt(q), ToBt(p)); }

// Triangle data shared by every collider that uses the same mesh.
struct MeshShapeData {
  MeshPtr source;  // held so that the cache key (the mesh's address) cannot be reused meanwhile
  std::vector<btVector3> vertices;
  std::vector<int> indices;
  std::unique_ptr<btTriangleIndexVertexArray> arrays;
  std::unique_ptr<btBvhTriangleMeshShape> bvh;
};

enum class ObjKind : std::uint8_t { Body, Static, Trigger };

struct BodyRec;

// One Bullet collision object: a body's compound, a static collider or a trigger volume.
struct PhysObject {
  ObjKind kind = ObjKind::Static;
  std::uint32_t id = 0;  // unique in this world, never reused
  int layer = 0;         // the layer the pair filter used when the object was inserted
  bool inWorld = false;
  // What the pair filter reads.
  bool detect = true;                   // false: no pairs at all
  bool dynamic = false;                 // a non-kinematic body
  bool onBody = false;                  // a body, or a trigger riding one
  bool noShape = false;                 // a body without colliders
  BodyRec* body = nullptr;              // the body itself, or the body a trigger rides
  std::vector<ColliderRec*> colliders;  // compound children in order, or the one collider
};

class PhysicsImpl;
struct ColliderRec;

// The static colliders of one transform: they hear of its moves and new layers through the
// transform watch, so that a step looks only at those that changed.
struct StaticWatch final : TransformWatcher {
  StaticWatch() = default;
  StaticWatch(const StaticWatch&) = delete;
  StaticWatch& operator=(const StaticWatch&) = delete;
  ~StaticWatch() = default;
  void OnWatchedChange(Transform& changed) override;

  PhysicsImpl* impl = nullptr;
  Transform* transform = nullptr;  // nullptr once its last collider has gone
  std::vector<ColliderRec*> colliders;
  bool queued = false;  // in PhysicsImpl::movedStatics_; the watch is re-armed when it is read
};

// Whether Bullet pairs two objects: the layer matrix, collision detection, shapes, and at least one
// side that moves (a dynamic body for solid contacts, any body for trigger entries).
bool PairAllowed(const std::array<std::uint32_t, 32>& matrix, const PhysObject& a, const PhysObject& b);

struct ColliderRec {
  PhysicsImpl* impl = nullptr;
  Collider* collider = nullptr;
  std::unique_ptr<btCollisionShape> shape;
  std::shared_ptr<MeshShapeData> mesh;  // keeps a mesh shape's triangles alive
  bool shapeDirty = true;
  bool builtConvex = false;
  Vector3 builtScale{1.0f};
  // Where it lives: a child of a body's compound, or an object of its own.
  PhysObject* owner = nullptr;
  int childIndex = -1;
  std::unique_ptr<btCollisionObject> own;  // static or trigger object
  std::unique_ptr<PhysObject> ownRec;
  std::uint64_t seenVersion = ~0ULL;
  btTransform bodyLocal;         // trigger riding a body: pose in the body's centre-of-mass frame
  std::size_t ownIndex = 0;      // in PhysicsImpl::ownObjects_
  StaticWatch* watch = nullptr;  // a static object: the watch of its transform
  bool polled = false;           // a static object whose transform's watch was taken: read each step
};

// A body at rest (asleep, touching nothing, paired with nothing that moves) is parked: it leaves the
// dynamics world for the resting world, where queries still find it, and every per-step loop. It
// comes back before anything could move it: a call that wakes it, a move or new layer of its object
// (the transform watch), or a box of the coming step that reaches it (the wake probe).
struct BodyRec final : TransformWatcher {
  BodyRec() = default;
  BodyRec(const BodyRec&) = delete;
  BodyRec& operator=(const BodyRec&) = delete;
  ~BodyRec() = default;
  void OnWatchedChange(Transform& changed) override;

  PhysicsImpl* impl = nullptr;
  Rigidbody* rigidbody = nullptr;
  std::size_t bodyIndex = 0;  // in PhysicsImpl::bodies_
  PhysObject obj;
  std::unique_ptr<btRigidBody> body;
  std::unique_ptr<btCompoundShape> compound;
  std::unique_ptr<btSphereShape> placeholder;
  std::vector<ColliderRec*> triggers;  // triggers riding this body
  bool shapeDirty = true;
  bool filterDirty = true;  // must be re-inserted so that pairs are filtered afresh
  Vector3 com{0.0f};        // centre of mass in the object's rotated frame
  std::uint64_t seenVersion = ~0ULL;
  // Pending moves.
  bool hasMovePosition = false;
  bool hasMoveRotation = false;
  Vector3 movePosition{0.0f};
  Quaternion moveRotation{1.0f, 0.0f, 0.0f, 0.0f};
  bool movedByMove = false;
  // Poses for interpolation (centre-of-mass frame).
  btTransform prevPose;
  btTransform currPose;
  bool wasActive = true;
  bool interpolating = false;
  // Values last pushed into Bullet, to push only changes.
  float appliedDrag = -1.0f;
  float appliedAngularDrag = -1.0f;
  float appliedDt = -1.0f;
  int appliedGravity = -1;
  // Before the step, for collision events.
  btVector3 preLinear{0, 0, 0};
  btVector3 preAngular{0, 0, 0};
  btVector3 preCom{0, 0, 0};
  int wheelCount = 0;      // enabled wheels this step
  int groundedWheels = 0;  // of which touch the ground
  // Rest.
  bool parked = false;
  int liveIndex = -1;              // in PhysicsImpl::live_ while in the dynamics world
  bool wakeQueued = false;         // its object moved or changed layer while parked
  bool interpListed = false;       // in PhysicsImpl::interpolating_
  bool flushListed = false;        // in PhysicsImpl::dirtyBodies_
  int candidate = -1;              // index among this step's bodies that may park
  std::uint64_t contactStep = 0;   // last step a manifold with contact points held it
  std::uint64_t noParkBefore = 0;  // first step it may park again
  bool leafHoldsPose = false;      // kinematic: its tree leaf already holds its box at this pose
  btVector3 parkAabbMin{0, 0, 0};  // its broadphase box in the dynamics world, given back on return
  btVector3 parkAabbMax{0, 0, 0};
  btVector3 reachMin{0, 0, 0};  // parked: a box of the step that touches this one may pair with it
  btVector3 reachMax{0, 0, 0};
  // As a source of the wake probe: a box holding no parked body that it may pair with but `near`.
  // A kinematic body moved by hand adds to `drift` how far any of its points went; while that stays
  // below `clearance` (how far its box could grow without meeting `near` or the probe box's edge)
  // there is nothing new to find.
  bool probeValid = false;
  float drift = 0.0f;      // [Units: m]
  float clearance = 0.0f;  // [Units: m]
  float reach = 0.0f;      // [Units: m] farthest point of its shape from the centre of mass
  btVector3 probeMin{0, 0, 0};
  btVector3 probeMax{0, 0, 0};
  std::vector<BodyRec*> near;
  // Inert (kinematic, no collision detection): parked in the grid, out of every Bullet world.
  bool inert = false;
  std::uint64_t parkingCell = 0;
  std::uint32_t parkingSlot = 0;
  btVector3 parkingMin{0, 0, 0};  // its box where it is parked
  btVector3 parkingMax{0, 0, 0};
  bool inertMoveListed = false;   // in PhysicsImpl::inertMoved_: its pose is read at the next step
  bool inertAwakeListed = false;  // in PhysicsImpl::inertAwake_: moved less than two seconds ago
  std::size_t inertMovedIndex = 0;
  std::size_t inertAwakeIndex = 0;
};

// A contact manifold of a pair, sorted by pair while the step's events are found.
struct PairKey {
  std::uint64_t key = 0;
  int manifold = 0;
  bool operator<(const PairKey& o) const { return key != o.key ? key < o.key : manifold < o.manifold; }
};

// An event found after a step, dispatched once all are found (hooks may destroy objects).
struct PendingEvent {
  bool trigger = false;
  std::vector<Ref<GameObject>> receivers;
  Collision collision;  // collision events
  Ref<Collider> other;  // trigger events: the collider passed to the hook
};

inline int LayerOf(const GameObject& go) { return std::clamp(go.layer(), 0, 31); }

// Whether the segment from `from` to `to` passes through the box (slab by slab).
bool SegmentMeetsBox(const btVector3& from, const btVector3& to, const btVector3& lo, const btVector3& hi);

// Which objects a ray or sweep may report.
struct QueryFilter {
  std::uint32_t mask = ~0U;
  bool hitTriggers = true;
  const BodyRec* exclude = nullptr;  // a body the query ignores (a wheel's own)
  bool solidOnly = false;            // skip objects that take no part in collisions
  [[nodiscard]] bool AcceptsObject(const btCollisionObject* obj) const;
  [[nodiscard]] bool AcceptsLayer(const ColliderRec& c) const;
  static ColliderRec* Resolve(const btCollisionObject* obj, const btCollisionWorld::LocalShapeInfo* info);
};

struct RayResult {
  btVector3 point{0, 0, 0};
  btVector3 normal{0, 1, 0};
  float fraction = 1.0f;
  const btCollisionObject* object = nullptr;
  ColliderRec* collider = nullptr;
};

// One wheel's probe of the ground in the current step.
struct WheelWork {
  WheelCollider* wheel = nullptr;
  BodyRec* body = nullptr;
  btVector3 mount{0, 0, 0};  // suspension top, world space
  btVector3 up{0, 1, 0};
  btVector3 forward{0, 0, 1};  // steered
  bool hit = false;
  RayResult ray;
  float length = 0.0f;  // ray length: travel plus radius
  // What the wheel pushes with, worked out before any wheel pushes.
  btVector3 impulse{0, 0, 0};
  btVector3 at{0, 0, 0};
  btRigidBody* pushed = nullptr;  // a dynamic ground body that takes the reaction
};

class PhysicsImpl {
 public:
  explicit PhysicsImpl(World& world);
  ~PhysicsImpl();
  PhysicsImpl(const PhysicsImpl&) = delete;
  PhysicsImpl& operator=(const PhysicsImpl&) = delete;

  World& world() { return world_; }
  btDiscreteDynamicsWorld& bullet() { return *dynamics_; }

  // ---- Registration (from component hooks) ----
  void AddBody(Rigidbody& rb);
  void RemoveBody(Rigidbody& rb);
  void AddCollider(Collider& c);
  void RemoveCollider(Collider& c);
  void ColliderChanged(Collider& c);
  void AddWheel(WheelCollider& w);
  void RemoveWheel(WheelCollider& w);
  // Kinematic flag, detection, mass or centre of mass changed: rebuilt at the next flush.
  void BodyChanged(BodyRec& rec);
  // Detection or layer changed: re-inserted (pairs filtered afresh) at the next flush.
  void BodyFilterChanged(BodyRec& rec) {
    rec.filterDirty = true;
    MarkForFlush(rec);
  }
  // The object was placed by hand: the body jumps there with no velocity from the jump.
  void Teleport(BodyRec& rec);
  void ApplyMassProps(BodyRec& rec);
  void ApplyConstraints(BodyRec& rec);
  void GravityChanged() {
    for (const auto& b : bodies_) b->appliedGravity = -1;
  }

  // Applies every pending change; cheap when there is none.
  void Flush();
  void MarkForFlush(BodyRec& rec) {
    dirty_ = true;
    if (rec.flushListed) return;
    rec.flushListed = true;
    dirtyBodies_.push_back(&rec);
  }

  // ---- Rest ----
  // A parked body back in the dynamics world and the per-step work; nothing for other bodies.
  void Unpark(BodyRec& rec);
  // A parked body's object moved or changed layer: it comes back at the next step.
  void QueueWake(BodyRec& rec);
  // Bullet has predicted the step's motion: parked bodies that a box of the step reaches come back
  // before collision detection pairs them.
  void ProbeParked();
  // Bullet's per-step passes over the objects that may move, in place of every object.
  void SaveKinematicStates(float dt);
  // Bullet's island passes over the live bodies, in place of every object.
  void NumberIslandBodies(btSimulationIslandManager& islands);
  void StoreIslands(btSimulationIslandManager& islands);
  void UpdateActiveAabbs();
  int restingBodyCount() const { return parkedCount_ + inertCount_; }

  // ---- Frame ----
  void Step(float dt);
  void Interpolate(float fraction);

  // ---- Queries ----
  bool RayTest(const Vector3& origin, const Vector3& dir, float length, const QueryFilter& filter,
               RayResult& out);
  bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance,
               std::uint32_t layerMask, bool hitTriggers);
  bool SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                  float maxDistance, std::uint32_t layerMask, bool hitTriggers);
  bool CheckBox(const Vector3& center, const Vector3& halfExtents, const Quaternion& orientation,
                std::uint32_t layerMask, bool hitTriggers);

  // ---- Layers ----
  std::array<std::uint32_t, 32> matrix{};
  void MatrixChanged();

  Vector3 gravity{0.0f, -9.81f, 0.0f};
  int bodyCount() const { return static_cast<int>(bodies_.size()); }
  int awakeBodyCount() const;

  // Pose helpers shared by the parts of the implementation.
  static btTransform BodyPoseFromObject(const Transform& t, const Vector3& com);
  static void ObjectPoseFromBody(const btTransform& pose, const Vector3& com, Vector3& p, Quaternion& q);
  ColliderRec* ChildCollider(const btCollisionObject* obj, int childIndex) const;

 private:
  friend class fw::PhysicsWorld;
  // Structure.
  void Rehome(ColliderRec& rec);
  void Detach(ColliderRec& rec);
  void RebuildShape(ColliderRec& rec, bool forDynamicBody);
  void RebuildBody(BodyRec& rec);
  void Insert(BodyRec& rec);
  void Extract(BodyRec& rec);
  void MakeOwnObject(ColliderRec& rec, Rigidbody* body);
  void InsertOwn(ColliderRec& rec);
  void RefilterOwn(ColliderRec& rec);
  std::shared_ptr<MeshShapeData> MeshData(const MeshPtr& mesh);
  // The colliders of the active objects below `root` and the first body at or above `go`, as the
  // component queries give them, by the concrete types seen so far: a rebuild per spawned vehicle
  // would otherwise pay a dynamic_cast (type names compared) for every component it passes.
  void CollidersBelow(const GameObject& root, std::vector<Collider*>& out);
  Rigidbody* BodyAbove(const GameObject& go);
  template <class T>
  T* As(Component& c, std::vector<std::pair<const std::type_info*, bool>>& kinds) {
    const std::type_info* type = &typeid(c);
    for (const auto& [seen, is] : kinds) {
      if (seen == type) return is ? static_cast<T*>(&c) : nullptr;
    }
    T* cast = dynamic_cast<T*>(&c);
    kinds.emplace_back(type, cast != nullptr);
    return cast;
  }
  void ApplyMotionSettings(BodyRec& rec, float dt);

  // Rest.
  void Park(BodyRec& rec);
  void ParkResting();
  void WakeQueued();
  [[nodiscard]] bool MayRest(const BodyRec& rec) const;
  void AddLive(BodyRec& rec);
  void RemoveLive(BodyRec& rec);
  void ProbeFrom(BodyRec* cache, const PhysObject& source, const btVector3& lo, const btVector3& hi);
  [[nodiscard]] bool RestMayHit(const btVector3& from, const btVector3& to, float radius) const;
  void CapturePreStep(BodyRec& rec, float dt);
  void LeaveRest(BodyRec& rec);
  void Reinsert(BodyRec& rec);

  // Parking of inert bodies (kinematic, without collision detection): a grid of world cells, so that
  // any number of them, even piled at one point, costs nothing to add, move, remove or step over.
  [[nodiscard]] bool IsInert(const BodyRec& rec) const;
  void ParkInert(BodyRec& rec);
  void LeaveParking(BodyRec& rec);
  void MoveInParking(BodyRec& rec);
  void PlaceInParking(BodyRec& rec);
  void UnplaceFromParking(BodyRec& rec);
  void QueueInertMove(BodyRec& rec);
  void MarkInertAwake(BodyRec& rec, bool moved);
  // Poses of inert bodies moved since the last step, their velocity from that motion, and sleep
  // after two still seconds, as the step gives a kinematic body.
  void StepInert(float dt);
  // Inert bodies whose box may touch the box from lo to hi.
  void ForEachParked(const btVector3& lo, const btVector3& hi, const std::function<void(BodyRec&)>& fn) const;
  void DropFromInertLists(BodyRec& rec);

  // Stepping.
  // The pose a body takes in this step: its object's if placed by hand (else its own), with a
  // pending move on top; the move is used up.
  btTransform TakePendingPose(BodyRec& rec, const Transform& t, bool byHand);
  void SyncIn(float dt);
  // Triggers riding bodies follow them every step; static objects only when their transform
  // moved or changed layer.
  void SyncStatics();
  void SyncRider(ColliderRec& rec);
  void SyncStatic(ColliderRec& rec);
  void WatchStatic(ColliderRec& rec);
  void UnwatchStatic(ColliderRec& rec);
  void ArmWatch(StaticWatch& watch);
  void StaticMoved(StaticWatch& watch);
  friend struct StaticWatch;
  void SyncOut();
  void StepWheels(float dt);
  void DriveWheel(WheelWork& w, float dt);
  static void IdleWheel(WheelCollider& w, float dt);
  void CollectEvents();
  void DispatchEvents();

  World& world_;
  std::unique_ptr<btDefaultCollisionConfiguration> config_;
  std::unique_ptr<btCollisionDispatcher> dispatcher_;
  std::unique_ptr<btBroadphaseInterface> broadphase_;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
  std::unique_ptr<btDiscreteDynamicsWorld> dynamics_;
  std::unique_ptr<btOverlapFilterCallback> filter_;
  // Parked bodies: a collision world that is never stepped, only queried.
  std::unique_ptr<btCollisionDispatcher> restDispatcher_;
  std::unique_ptr<btDbvtBroadphase> restBroadphase_;
  std::unique_ptr<btCollisionWorld> rest_;
  std::unique_ptr<btOverlapFilterCallback> noPairs_;

  std::uint32_t nextId_ = 1;
  std::vector<std::unique_ptr<BodyRec>> bodies_;
  std::vector<BodyRec*> live_;           // bodies in the dynamics world: the per-step work
  std::vector<BodyRec*> interpolating_;  // bodies whose rendered pose still blends
  std::vector<BodyRec*> wakeQueue_;
  std::vector<BodyRec*> candidates_;
  std::vector<BodyRec*> probeHits_;
  std::vector<BodyRec*> restFound_;
  btNodeStack restStack_;
  std::vector<int> candidateRoots_;
  std::vector<bool> candidateBlocked_;
  int parkedCount_ = 0;
  struct ParkingCell {
    std::vector<BodyRec*> bodies;
  };
  std::unordered_map<std::uint64_t, ParkingCell> parking_;
  std::vector<BodyRec*> inertMoved_;
  // Awake inert bodies with what the per-step pass needs, so that a still one is not touched
  // between its move and its sleep: tens of thousands are awake after a mass spawn.
  struct InertAwake {
    BodyRec* rec = nullptr;  // nullptr: a hole, closed once holes are half of the list
    float still = 0.0f;      // [Units: s] since it last moved
    bool moved = false;      // moved in this step
  };
  std::vector<InertAwake> inertAwake_;
  std::size_t inertAwakeHoles_ = 0;
  int inertCount_ = 0;
  float parkingReach_ = 0.0f;   // [Units: m] largest half-size of a parked box so far
  btVector3 restMin_{0, 0, 0};  // around every parked body, while there is one
  btVector3 restMax_{0, 0, 0};
  std::uint64_t stepCount_ = 0;
  std::unordered_map<const Collider*, std::unique_ptr<ColliderRec>> colliders_;
  std::vector<ColliderRec*> ownObjects_;  // colliders with an object of their own; nullptr: a hole
  std::size_t ownHoles_ = 0;
  std::vector<ColliderRec*> riders_;  // of which triggers riding a body, in creation order
  std::unordered_map<const Transform*, std::unique_ptr<StaticWatch>> staticWatches_;
  std::vector<StaticWatch*> movedStatics_;
  std::vector<std::unique_ptr<StaticWatch>> retiredWatches_;  // emptied while queued
  std::vector<ColliderRec*> polledStatics_;
  std::vector<ColliderRec*> staticWork_;
  std::vector<std::pair<const std::type_info*, bool>> colliderKinds_;
  std::vector<std::pair<const std::type_info*, bool>> bodyKinds_;
  std::vector<Collider*> collidersBelow_;
  std::vector<btCollisionObject*> activeWork_;
  std::vector<btRigidBody*> islandBodies_;  // this step's dynamic live bodies, in world order
  struct ListedWheel {
    std::uint64_t order = 0;
    Ref<WheelCollider> wheel;
  };
  std::vector<ListedWheel> wheels_;  // the enabled ones, in the order they were first enabled
  std::uint64_t wheelOrder_ = 0;
  std::vector<WheelWork> wheelWork_;
  std::vector<Ref<Collider>> dirtyColliders_;
  std::vector<BodyRec*> dirtyBodies_;
  bool dirty_ = false;
  bool ownFilterDirty_ = false;
  std::vector<std::unique_ptr<btCollisionShape>> retired_;
  std::vector<std::shared_ptr<MeshShapeData>> retiredMeshes_;
  std::unordered_map<const Mesh*, std::weak_ptr<MeshShapeData>> meshCache_;
  std::size_t meshCacheSwept_ = 0;  // its size after the last sweep of freed meshes

  struct Touch {
    std::uint64_t key = 0;
    int missed = 0;  // steps since the pair last had a contact
  };
  std::vector<Touch> touching_;  // pairs in contact, sorted by key
  std::vector<PairKey> scratch_;
  std::vector<Touch> nextTouching_;
  std::vector<PendingEvent> events_;
  float lastDt_ = 0.02f;
};

PhysicsImpl* FindImpl(World& world);

}  // namespace fw::detail
