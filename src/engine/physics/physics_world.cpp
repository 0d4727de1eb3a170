// The physics world: Bullet set-up, keeping Bullet in step with bodies and colliders, the fixed step.
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/physics/physics_impl.hpp"
#include "platform/log.hpp"
#include "platform/transform.hpp"

namespace fw {

namespace detail {

namespace {

constexpr float kFriction = 0.775f;  // combined by product: 0.6 between two default surfaces
constexpr float kSleepLinear = 0.1f;
constexpr float kSleepAngular = 0.1f;
// A body that came back from rest stays in the step this long, so that one resting on the edge of
// a probe box does not go back and forth every step.
constexpr std::uint64_t kParkHoldSteps = 25;
// [Units: m] How far beyond its box of the step a source's probe looks, so that it can skip the
// query until it has moved about that far.
constexpr float kProbeReach = 3.0f;
constexpr float kReachSlack = 0.01f;  // [Units: m] rounding room on the boxes the probe compares

PhysObject* ObjectOf(const btCollisionObject* o) { return static_cast<PhysObject*>(o->getUserPointer()); }

// Pairs the simulation considers.
class PairFilter final : public btOverlapFilterCallback {
 public:
  explicit PairFilter(const std::array<std::uint32_t, 32>& matrix) : matrix_(matrix) {}
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    const PhysObject* a = ObjectOf(static_cast<const btCollisionObject*>(p0->m_clientObject));
    const PhysObject* b = ObjectOf(static_cast<const btCollisionObject*>(p1->m_clientObject));
    return a != nullptr && b != nullptr && PairAllowed(matrix_, *a, *b);
  }

 private:
  const std::array<std::uint32_t, 32>& matrix_;
};

// The resting world only answers queries: its objects never pair.
class NoPairs final : public btOverlapFilterCallback {
 public:
  bool needBroadphaseCollision(btBroadphaseProxy* /*p0*/, btBroadphaseProxy* /*p1*/) const override {
    return false;
  }
};

// Bullet's world with one hook: once it has predicted the step's motion, and so the boxes it is about
// to pair, parked bodies that those boxes reach come back before collision detection runs.
class SteppedWorld final : public btDiscreteDynamicsWorld {
 public:
  SteppedWorld(PhysicsImpl& owner, btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
               btConstraintSolver* solver, btCollisionConfiguration* config)
      : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config), owner_(owner) {}

 protected:
  void predictUnconstraintMotion(btScalar timeStep) override {
    btDiscreteDynamicsWorld::predictUnconstraintMotion(timeStep);
    owner_.ProbeParked();
  }
  // Both walk every collision object, the city's static ones included, for the few that move.
  void saveKinematicState(btScalar timeStep) override { owner_.SaveKinematicStates(timeStep); }
  // Bullet's island passes tag every collision object; only live bodies can be dynamic, and the
  // other objects keep the tags they were given when inserted. The merges are Bullet's own.
  void calculateSimulationIslands() override {
    btSimulationIslandManager& islands = *getSimulationIslandManager();
    owner_.NumberIslandBodies(islands);
    btUnionFind& unions = islands.getUnionFind();
    for (int i = 0; i < m_predictiveManifolds.size(); ++i) {
      const btCollisionObject* a = m_predictiveManifolds[i]->getBody0();
      const btCollisionObject* b = m_predictiveManifolds[i]->getBody1();
      if (a != nullptr && !a->isStaticOrKinematicObject() && b != nullptr && !b->isStaticOrKinematicObject())
        unions.unite(a->getIslandTag(), b->getIslandTag());
    }
    for (int i = 0; i < m_constraints.size(); ++i) {
      const btTypedConstraint& c = *m_constraints[i];
      if (!c.isEnabled()) continue;
      const btRigidBody& a = c.getRigidBodyA();
      const btRigidBody& b = c.getRigidBodyB();
      if (!a.isStaticOrKinematicObject() && !b.isStaticOrKinematicObject())
        unions.unite(a.getIslandTag(), b.getIslandTag());
    }
    owner_.StoreIslands(islands);
  }

 public:
  void updateAabbs() override { owner_.UpdateActiveAabbs(); }

 private:
  PhysicsImpl& owner_;
};

bool Overlaps(const btVector3& aLo, const btVector3& aHi, const btVector3& bLo, const btVector3& bHi) {
  return aLo.x() <= bHi.x() && aHi.x() >= bLo.x() && aLo.y() <= bHi.y() && aHi.y() >= bLo.y() &&
         aLo.z() <= bHi.z() && aHi.z() >= bLo.z();
}

bool Contains(const btVector3& outLo, const btVector3& outHi, const btVector3& lo, const btVector3& hi) {
  return outLo.x() <= lo.x() && outLo.y() <= lo.y() && outLo.z() <= lo.z() && outHi.x() >= hi.x() &&
         outHi.y() >= hi.y() && outHi.z() >= hi.z();
}

// How far a box inside `out` may grow on every side and stay inside.
float Room(const btVector3& outLo, const btVector3& outHi, const btVector3& lo, const btVector3& hi) {
  return std::min({lo.x() - outLo.x(), lo.y() - outLo.y(), lo.z() - outLo.z(), outHi.x() - hi.x(),
                   outHi.y() - hi.y(), outHi.z() - hi.z()});
}

// How far a box must grow on every side to touch another it does not touch.
float Gap(const btVector3& aLo, const btVector3& aHi, const btVector3& bLo, const btVector3& bHi) {
  return std::max({bLo.x() - aHi.x(), bLo.y() - aHi.y(), bLo.z() - aHi.z(), aLo.x() - bHi.x(),
                   aLo.y() - bHi.y(), aLo.z() - bHi.z()});
}

// Farthest any point at most `reach` from the origin moves between two poses.
float Travel(const btTransform& from, const btTransform& to, float reach) {
  const btMatrix3x3 d = to.getBasis() - from.getBasis();
  const float turn = std::sqrt(d[0].length2() + d[1].length2() + d[2].length2());  // bounds the basis change
  return (to.getOrigin() - from.getOrigin()).length() + turn * reach;
}

// The broadphase box an object of the dynamics world may have while this step pairs: its tree leaf,
// or, if Bullet updates it, the new bounds (at the pose and the predicted pose, grown by the contact
// threshold) fattened by the tree's margin. `leafHoldsPose`: the leaf already holds those bounds.
void StepBox(const btCollisionObject& o, bool continuous, bool leafHoldsPose, btVector3& lo, btVector3& hi) {
  const auto* proxy = static_cast<const btDbvtProxy*>(o.getBroadphaseHandle());
  lo = proxy->leaf->volume.Mins();
  hi = proxy->leaf->volume.Maxs();
  if (!o.isActive() || leafHoldsPose) return;
  btVector3 a;
  btVector3 b;
  o.getCollisionShape()->getAabb(o.getWorldTransform(), a, b);
  if (continuous && o.getInternalType() == btCollisionObject::CO_RIGID_BODY &&
      !o.isStaticOrKinematicObject()) {
    btVector3 a2;
    btVector3 b2;
    o.getCollisionShape()->getAabb(o.getInterpolationWorldTransform(), a2, b2);
    a.setMin(a2);
    b.setMax(b2);
  }
  const btScalar grow = gContactBreakingThreshold + gDbvtMargin + kReachSlack;
  lo.setMin(a - btVector3(grow, grow, grow));
  hi.setMax(b + btVector3(grow, grow, grow));
}

// Collects the bodies of the resting world's tree leaves that a box query meets.
class RestLeaves final : public btDbvt::ICollide {
 public:
  explicit RestLeaves(std::vector<BodyRec*>& out) : out_(out) {}
  using btDbvt::ICollide::Process;
  void Process(const btDbvtNode* leaf) override {
    const auto* proxy = static_cast<const btDbvtProxy*>(leaf->data);
    const PhysObject* po = ObjectOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    if (po != nullptr && po->kind == ObjKind::Body && po->body != nullptr) out_.push_back(po->body);
  }

 private:
  std::vector<BodyRec*>& out_;
};

Vector3 ColliderCenter(const Collider& c) {
  if (const auto* box = dynamic_cast<const BoxCollider*>(&c)) return box->center();
  if (const auto* sphere = dynamic_cast<const SphereCollider*>(&c)) return sphere->center();
  if (const auto* capsule = dynamic_cast<const CapsuleCollider*>(&c)) return capsule->center();
  return kZero;
}

// World pose of a collider's shape: the object's pose moved by the scaled centre.
btTransform ColliderWorldPose(const Collider& c) {
  const Transform& t = c.transform();
  const Quaternion q = t.rotation();
  const Vector3 p = t.position() + q * (ColliderCenter(c) * t.lossyScale());
  return ToBt(p, q);
}

float ShapeVolume(const btCollisionShape& shape) {
  btVector3 lo;
  btVector3 hi;
  btTransform id;
  id.setIdentity();
  shape.getAabb(id, lo, hi);
  const btVector3 d = hi - lo;
  return std::max(1e-6f, d.x() * d.y() * d.z());
}

}  // namespace

bool PairAllowed(const std::array<std::uint32_t, 32>& matrix, const PhysObject& a, const PhysObject& b) {
  if (!a.detect || !b.detect || a.noShape || b.noShape) return false;
  if (a.body != nullptr && a.body == b.body) return false;
  if ((matrix[static_cast<std::size_t>(a.layer)] & (1U << static_cast<unsigned>(b.layer))) == 0) return false;
  if (a.kind == ObjKind::Trigger || b.kind == ObjKind::Trigger) return a.onBody || b.onBody;
  return a.dynamic || b.dynamic;
}

void BodyRec::OnWatchedChange(Transform& /*changed*/) { impl->QueueWake(*this); }

PhysicsImpl* FindImpl(World& world) {
  PhysicsWorld* pw = world.FindSystem<PhysicsWorld>();
  return pw != nullptr ? &pw->impl() : nullptr;
}

PhysicsImpl::PhysicsImpl(World& world) : world_(world) {
  matrix.fill(~0U);
  config_ = std::make_unique<btDefaultCollisionConfiguration>();
  dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
  broadphase_ = std::make_unique<btDbvtBroadphase>();
  solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
  dynamics_ = std::make_unique<SteppedWorld>(*this, dispatcher_.get(), broadphase_.get(), solver_.get(),
                                             config_.get());
  dynamics_->setGravity(ToBt(gravity));
  // Static objects are moved rarely and we refresh their bounds ourselves.
  dynamics_->setForceUpdateAllAabbs(false);
  filter_ = std::make_unique<PairFilter>(matrix);
  dynamics_->getPairCache()->setOverlapFilterCallback(filter_.get());
  restDispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
  restBroadphase_ = std::make_unique<btDbvtBroadphase>();
  rest_ = std::make_unique<btCollisionWorld>(restDispatcher_.get(), restBroadphase_.get(), config_.get());
  rest_->setForceUpdateAllAabbs(false);
  noPairs_ = std::make_unique<NoPairs>();
  rest_->getPairCache()->setOverlapFilterCallback(noPairs_.get());
}

PhysicsImpl::~PhysicsImpl() {
  // Normally empty by now: objects leave the simulation before the world drops its systems.
  for (ColliderRec* rec : ownObjects_) {
    if (rec == nullptr) continue;
    if (rec->own) dynamics_->removeCollisionObject(rec->own.get());
    rec->collider->rec_ = nullptr;
  }
  for (auto& [transform, watch] : staticWatches_) {
    if (transform->watcher() == watch.get()) const_cast<Transform*>(transform)->SetWatcher(nullptr);
  }
  for (const auto& b : bodies_) {
    Extract(*b);
    b->rigidbody->rec_ = nullptr;
  }
  for (auto& [collider, rec] : colliders_) const_cast<Collider*>(collider)->rec_ = nullptr;
  dynamics_.reset();
  rest_.reset();
}

// ---- Poses ----

btTransform PhysicsImpl::BodyPoseFromObject(const Transform& t, const Vector3& com) {
  const Quaternion q = t.rotation();
  return ToBt(t.position() + q * com, q);
}

void PhysicsImpl::ObjectPoseFromBody(const btTransform& pose, const Vector3& com, Vector3& p, Quaternion& q) {
  q = FromBt(pose.getRotation());
  p = FromBt(pose.getOrigin()) - q * com;
}

ColliderRec* PhysicsImpl::ChildCollider(const btCollisionObject* obj, int childIndex) const {
  const auto* po = static_cast<const PhysObject*>(obj->getUserPointer());
  if (po == nullptr || po->colliders.empty()) return nullptr;
  if (childIndex >= 0 && static_cast<std::size_t>(childIndex) < po->colliders.size() &&
      po->colliders[static_cast<std::size_t>(childIndex)] != nullptr) {
    return po->colliders[static_cast<std::size_t>(childIndex)];
  }
  for (ColliderRec* c : po->colliders) {
    if (c != nullptr) return c;
  }
  return nullptr;
}

// ---- Registration ----

void PhysicsImpl::AddBody(Rigidbody& rb) {
  auto rec = std::make_unique<BodyRec>();
  rec->impl = this;
  rec->rigidbody = &rb;
  rec->obj.kind = ObjKind::Body;
  rec->obj.id = nextId_++;
  rec->obj.body = rec.get();
  rec->obj.onBody = true;
  rec->placeholder = std::make_unique<btSphereShape>(0.1f);
  btVector3 inertia(0, 0, 0);
  rec->placeholder->calculateLocalInertia(rb.mass_, inertia);
  btRigidBody::btRigidBodyConstructionInfo info(rb.mass_, nullptr, rec->placeholder.get(), inertia);
  info.m_friction = kFriction;
  rec->body = std::make_unique<btRigidBody>(info);
  rec->body->setUserPointer(&rec->obj);
  rec->body->setFlags(rec->body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  rec->body->setSleepingThresholds(kSleepLinear, kSleepAngular);
  const btTransform pose = BodyPoseFromObject(rb.transform(), kZero);
  rec->body->setWorldTransform(pose);
  rec->body->setInterpolationWorldTransform(pose);
  rec->prevPose = rec->currPose = pose;
  rb.rec_ = rec.get();
  MarkForFlush(*rec);
  rec->bodyIndex = bodies_.size();
  bodies_.push_back(std::move(rec));
  // Colliders below may have been static until now.
  std::vector<Collider*> below;
  CollidersBelow(rb.gameObject(), below);
  for (Collider* c : below) {
    if (c->rec_ != nullptr) dirtyColliders_.emplace_back(c);
  }
  dirty_ = true;
}

void PhysicsImpl::RemoveBody(Rigidbody& rb) {
  BodyRec* rec = rb.rec_;
  if (rec == nullptr) return;
  Extract(*rec);
  DropFromInertLists(*rec);
  if (rec->wakeQueued) std::erase(wakeQueue_, rec);
  if (rec->flushListed) std::erase(dirtyBodies_, rec);
  if (rec->interpListed) std::erase(interpolating_, rec);
  for (ColliderRec* c : rec->obj.colliders) {
    if (c == nullptr) continue;
    c->owner = nullptr;
    c->childIndex = -1;
    dirtyColliders_.emplace_back(c->collider);
  }
  const std::vector<ColliderRec*> riders = rec->triggers;
  for (ColliderRec* t : riders) {
    Detach(*t);
    dirtyColliders_.emplace_back(t->collider);
  }
  rb.rec_ = nullptr;
  // The compound may still list shapes of colliders removed in this frame: keep them until flushed.
  const std::size_t index = rec->bodyIndex;
  if (index != bodies_.size() - 1) {
    std::swap(bodies_[index], bodies_.back());
    bodies_[index]->bodyIndex = index;
  }
  bodies_.pop_back();
  dirty_ = true;
}

void PhysicsImpl::AddCollider(Collider& c) {
  if (c.rec_ != nullptr) return;
  auto rec = std::make_unique<ColliderRec>();
  rec->impl = this;
  rec->collider = &c;
  c.rec_ = rec.get();
  colliders_.emplace(&c, std::move(rec));
  dirtyColliders_.emplace_back(&c);
  dirty_ = true;
}

void PhysicsImpl::RemoveCollider(Collider& c) {
  ColliderRec* rec = c.rec_;
  if (rec == nullptr) return;
  Detach(*rec);
  if (rec->shape) retired_.push_back(std::move(rec->shape));
  if (rec->mesh) retiredMeshes_.push_back(std::move(rec->mesh));
  c.rec_ = nullptr;
  colliders_.erase(&c);
  dirty_ = true;
}

void PhysicsImpl::ColliderChanged(Collider& c) {
  if (c.rec_ == nullptr) return;
  c.rec_->shapeDirty = true;
  dirtyColliders_.emplace_back(&c);
  dirty_ = true;
}

void PhysicsImpl::BodyChanged(BodyRec& rec) {
  rec.shapeDirty = true;
  MarkForFlush(rec);
}

void PhysicsImpl::Teleport(BodyRec& rec) {
  Unpark(rec);
  const Transform& t = rec.rigidbody->transform();
  const btTransform pose = BodyPoseFromObject(t, rec.com);
  rec.body->setWorldTransform(pose);
  rec.body->setInterpolationWorldTransform(pose);
  rec.prevPose = rec.currPose = pose;
  rec.seenVersion = t.poseVersion();
  rec.hasMovePosition = rec.hasMoveRotation = false;
  if (rec.inert) {
    MoveInParking(rec);
  } else if (rec.obj.inWorld) {
    dynamics_->updateSingleAabb(rec.body.get());
    rec.leafHoldsPose = true;
  }
  rec.clearance = 0.0f;  // a jump: the probe looks again
  rec.body->activate(true);
}

void PhysicsImpl::MatrixChanged() {
  for (const auto& b : bodies_) {
    b->filterDirty = true;
    MarkForFlush(*b);
  }
  ownFilterDirty_ = true;
  dirty_ = true;
}

// ---- Structure ----

void PhysicsImpl::Detach(ColliderRec& rec) {
  if (rec.owner != nullptr && rec.owner->kind == ObjKind::Body) {
    BodyRec* body = rec.owner->body;
    for (ColliderRec*& c : body->obj.colliders) {
      if (c == &rec) c = nullptr;
    }
    body->shapeDirty = true;
    MarkForFlush(*body);
  }
  rec.owner = nullptr;
  rec.childIndex = -1;
  if (rec.own) {
    if (rec.ownRec->inWorld) dynamics_->removeCollisionObject(rec.own.get());
    if (BodyRec* body = rec.ownRec->body) {
      std::erase(body->triggers, &rec);
      std::erase(riders_, &rec);
    } else {
      UnwatchStatic(rec);
    }
    ownObjects_[rec.ownIndex] = nullptr;
    // Holes keep the order (and so Bullet's order of re-insertion) without a shift per removal.
    if (++ownHoles_ > 64 && ownHoles_ * 2 > ownObjects_.size()) {
      std::erase(ownObjects_, nullptr);
      for (std::size_t i = 0; i < ownObjects_.size(); ++i) ownObjects_[i]->ownIndex = i;
      ownHoles_ = 0;
    }
    rec.own.reset();
    rec.ownRec.reset();
  }
}

std::shared_ptr<MeshShapeData> PhysicsImpl::MeshData(const MeshPtr& mesh) {
  if (auto it = meshCache_.find(mesh.get()); it != meshCache_.end()) {
    if (auto data = it->second.lock()) return data;
  }
  const std::size_t triangles = mesh->indices.size() / 3;
  if (triangles == 0 || mesh->indices.size() % 3 != 0) {
    Log::Error("Mesh '{}' has no whole triangles; its collider takes no part", mesh->name);
    return nullptr;
  }
  for (const std::uint32_t i : mesh->indices) {
    if (i >= mesh->vertices.size()) {
      Log::Error("Mesh '{}' has a vertex index out of range; its collider takes no part", mesh->name);
      return nullptr;
    }
  }
  auto data = std::make_shared<MeshShapeData>();
  data->source = mesh;
  data->vertices.reserve(mesh->vertices.size());
  for (const Vector3& v : mesh->vertices) data->vertices.push_back(ToBt(v));
  data->indices.assign(mesh->indices.begin(), mesh->indices.end());
  btIndexedMesh part;
  part.m_numTriangles = static_cast<int>(triangles);
  part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(data->indices.data());
  part.m_triangleIndexStride = 3 * sizeof(int);
  part.m_numVertices = static_cast<int>(data->vertices.size());
  part.m_vertexBase = reinterpret_cast<const unsigned char*>(data->vertices.data());
  part.m_vertexStride = sizeof(btVector3);
  part.m_indexType = PHY_INTEGER;
  part.m_vertexType = PHY_FLOAT;
  data->arrays = std::make_unique<btTriangleIndexVertexArray>();
  data->arrays->addIndexedMesh(part, PHY_INTEGER);
  data->bvh = std::make_unique<btBvhTriangleMeshShape>(data->arrays.get(), true, true);
  // Entries of freed meshes are swept now and then, so that a city of meshes loads in linear time.
  if (meshCache_.size() >= 2 * meshCacheSwept_ + 16) {
    std::erase_if(meshCache_, [](const auto& entry) { return entry.second.expired(); });
    meshCacheSwept_ = meshCache_.size();
  }
  meshCache_[mesh.get()] = data;
  return data;
}

void PhysicsImpl::RebuildShape(ColliderRec& rec, bool forDynamicBody) {
  const Collider& c = *rec.collider;
  const Vector3 scale = c.transform().lossyScale();
  const Vector3 s = glm::abs(scale);
  if (rec.shape) retired_.push_back(std::move(rec.shape));
  if (rec.mesh) retiredMeshes_.push_back(std::move(rec.mesh));
  rec.builtScale = scale;
  rec.builtConvex = false;
  rec.shapeDirty = false;
  if (const auto* box = dynamic_cast<const BoxCollider*>(&c)) {
    rec.shape = std::make_unique<btBoxShape>(ToBt(glm::max(box->size() * s * 0.5f, Vector3(1e-3f))));
  } else if (const auto* sphere = dynamic_cast<const SphereCollider*>(&c)) {
    rec.shape =
        std::make_unique<btSphereShape>(std::max(1e-3f, sphere->radius() * std::max({s.x, s.y, s.z})));
  } else if (const auto* cap = dynamic_cast<const CapsuleCollider*>(&c)) {
    const int axis = std::clamp(cap->direction(), 0, 2);
    const float along = s[axis];
    const float across = std::max(s[(axis + 1) % 3], s[(axis + 2) % 3]);
    const float r = std::max(1e-3f, cap->radius() * across);
    const float cyl = std::max(0.0f, cap->height() * along - 2.0f * r);
    if (axis == 0) {
      rec.shape = std::make_unique<btCapsuleShapeX>(r, cyl);
    } else if (axis == 2) {
      rec.shape = std::make_unique<btCapsuleShapeZ>(r, cyl);
    } else {
      rec.shape = std::make_unique<btCapsuleShape>(r, cyl);
    }
  } else if (const auto* mc = dynamic_cast<const MeshCollider*>(&c)) {
    const MeshPtr& mesh = mc->sharedMesh();
    if (!mesh) return;  // no mesh: the collider takes no part
    rec.mesh = MeshData(mesh);
    if (!rec.mesh) return;
    if (mc->convex() || forDynamicBody) {
      auto hull = std::make_unique<btConvexHullShape>(
          &rec.mesh->vertices[0].x(), static_cast<int>(rec.mesh->vertices.size()), sizeof(btVector3));
      hull->setLocalScaling(ToBt(s));
      hull->setMargin(0.01f);
      hull->optimizeConvexHull();
      rec.shape = std::move(hull);
      rec.builtConvex = true;
    } else {
      rec.shape = std::make_unique<btScaledBvhTriangleMeshShape>(rec.mesh->bvh.get(), ToBt(scale));
    }
  }
}

void PhysicsImpl::MakeOwnObject(ColliderRec& rec, Rigidbody* body) {
  if (!rec.shape) return;
  const Collider& c = *rec.collider;
  rec.ownRec = std::make_unique<PhysObject>();
  PhysObject& po = *rec.ownRec;
  po.kind = c.isTrigger() ? ObjKind::Trigger : ObjKind::Static;
  po.id = nextId_++;
  po.colliders = {&rec};
  rec.own = std::make_unique<btCollisionObject>();
  btCollisionObject& obj = *rec.own;
  obj.setCollisionShape(rec.shape.get());
  obj.setUserPointer(&po);
  obj.setFriction(kFriction);
  int flags = obj.getCollisionFlags();
  if (po.kind == ObjKind::Trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  if (body != nullptr && body->rec_ != nullptr) {
    BodyRec& b = *body->rec_;
    po.body = &b;
    po.onBody = true;
    b.triggers.push_back(&rec);
    flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    const btTransform bodyPose = BodyPoseFromObject(body->transform(), b.com);
    rec.bodyLocal = bodyPose.inverse() * ColliderWorldPose(c);
    obj.setWorldTransform(b.body->getWorldTransform() * rec.bodyLocal);
  } else {
    flags |= btCollisionObject::CF_STATIC_OBJECT;
    obj.setWorldTransform(ColliderWorldPose(c));
  }
  obj.setCollisionFlags(flags);
  rec.seenVersion = c.transform().poseVersion();
  rec.owner = &po;
  rec.ownIndex = ownObjects_.size();
  ownObjects_.push_back(&rec);
  if (po.body != nullptr) {
    riders_.push_back(&rec);
  } else {
    WatchStatic(rec);
  }
  InsertOwn(rec);
}

void PhysicsImpl::InsertOwn(ColliderRec& rec) {
  PhysObject& po = *rec.ownRec;
  const GameObject& go = rec.collider->gameObject();
  po.layer = LayerOf(go);
  if (po.body != nullptr) po.detect = po.body->rigidbody->detectCollisions_;
  const auto group = static_cast<int>(1U << static_cast<unsigned>(po.layer));
  const auto mask = static_cast<int>(matrix[static_cast<std::size_t>(po.layer)]);
  dynamics_->addCollisionObject(rec.own.get(), group, mask);
  // The tags Bullet's island passes give an object that never moves; ours skip such objects.
  rec.own->setIslandTag(-1);
  rec.own->setCompanionId(-2);
  rec.own->setHitFraction(1.0f);
  po.inWorld = true;
  // Static objects never wake anything; riding triggers follow their body's state each step.
  rec.own->forceActivationState(po.body == nullptr ? ISLAND_SLEEPING : ACTIVE_TAG);
}

void PhysicsImpl::RefilterOwn(ColliderRec& rec) {
  if (!rec.own) return;
  if (rec.ownRec->inWorld) dynamics_->removeCollisionObject(rec.own.get());
  rec.ownRec->inWorld = false;
  InsertOwn(rec);
}

void PhysicsImpl::Rehome(ColliderRec& rec) {
  Detach(rec);
  Collider& c = *rec.collider;
  if (!c.isActiveAndEnabled()) return;
  Rigidbody* body = BodyAbove(c.gameObject());
  if (body != nullptr && body->rec_ == nullptr) body = nullptr;
  if (!c.isTrigger() && body != nullptr) {
    body->rec_->shapeDirty = true;  // the body's rebuild adopts it
    MarkForFlush(*body->rec_);
    return;
  }
  RebuildShape(rec, false);
  MakeOwnObject(rec, body);
}

void PhysicsImpl::Extract(BodyRec& rec) {
  if (!rec.obj.inWorld) return;
  if (rec.inert) {
    LeaveParking(rec);
    return;
  }
  if (rec.parked) {
    LeaveRest(rec);
  } else {
    dynamics_->removeRigidBody(rec.body.get());
    RemoveLive(rec);
  }
  rec.obj.inWorld = false;
}

void PhysicsImpl::Insert(BodyRec& rec) {
  const Rigidbody& rb = *rec.rigidbody;
  rec.obj.layer = LayerOf(rb.gameObject());
  rec.obj.detect = rb.detectCollisions_;
  rec.obj.dynamic = !rb.isKinematic_;
  rec.filterDirty = false;
  if (IsInert(rec)) {
    // It pairs with nothing and nothing moves it but its object: no Bullet world needs it.
    rec.probeValid = false;
    ParkInert(rec);
    return;
  }
  const auto group = static_cast<int>(1U << static_cast<unsigned>(rec.obj.layer));
  const auto mask = static_cast<int>(matrix[static_cast<std::size_t>(rec.obj.layer)]);
  dynamics_->addRigidBody(rec.body.get(), group, mask);
  rec.obj.inWorld = true;
  rec.probeValid = false;
  rec.leafHoldsPose = false;
  AddLive(rec);
  // Riders share the body's detection setting; their pairs are filtered afresh too.
  for (ColliderRec* t : rec.triggers) RefilterOwn(*t);
}

void PhysicsImpl::ApplyMassProps(BodyRec& rec) {
  const Rigidbody& rb = *rec.rigidbody;
  btRigidBody& body = *rec.body;
  btCollisionShape* shape = body.getCollisionShape();
  const bool wasKinematic = body.isKinematicObject();
  if (rb.isKinematic_) {
    body.setMassProps(0.0f, btVector3(0, 0, 0));
    body.setCollisionFlags((body.getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                           btCollisionObject::CF_KINEMATIC_OBJECT);
    // Kinematic bodies may sleep while they stand still; every move wakes them.
    body.forceActivationState(ACTIVE_TAG);
    body.setInterpolationWorldTransform(body.getWorldTransform());
    body.setLinearVelocity(btVector3(0, 0, 0));
    body.setAngularVelocity(btVector3(0, 0, 0));
  } else {
    const float mass = std::max(1e-4f, rb.mass_);
    btVector3 inertia(0, 0, 0);
    shape->calculateLocalInertia(mass, inertia);
    body.setCollisionFlags(body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
    body.setMassProps(mass, inertia);
    if (wasKinematic || body.getActivationState() == DISABLE_DEACTIVATION) {
      body.forceActivationState(ACTIVE_TAG);
      body.activate(true);
    }
  }
  body.updateInertiaTensor();
  rec.appliedGravity = -1;  // the stored gravity force scales with the mass
  ApplyConstraints(rec);
}

void PhysicsImpl::ApplyConstraints(BodyRec& rec) {
  const RigidbodyConstraints c = rec.rigidbody->constraints_;
  const auto free = [&](RigidbodyConstraints f) { return HasAll(c, f) ? 0.0f : 1.0f; };
  const btVector3 lin(free(RigidbodyConstraints::FreezePositionX),
                      free(RigidbodyConstraints::FreezePositionY),
                      free(RigidbodyConstraints::FreezePositionZ));
  const btVector3 ang(free(RigidbodyConstraints::FreezeRotationX),
                      free(RigidbodyConstraints::FreezeRotationY),
                      free(RigidbodyConstraints::FreezeRotationZ));
  btRigidBody& body = *rec.body;
  body.setLinearFactor(lin);
  body.setAngularFactor(ang);
  // A frozen axis also stops what was moving along it.
  body.setLinearVelocity(body.getLinearVelocity() * lin);
  body.setAngularVelocity(body.getAngularVelocity() * ang);
}

void PhysicsImpl::CollidersBelow(const GameObject& root, std::vector<Collider*>& out) {
  root.VisitHierarchy(false, [&](const GameObject& go) {
    go.ForEachComponent([&](Component& c) {
      if (Collider* collider = As<Collider>(c, colliderKinds_)) out.push_back(collider);
    });
    return true;
  });
}

Rigidbody* PhysicsImpl::BodyAbove(const GameObject& go) {
  for (const Transform* t = &go.transform(); t != nullptr; t = t->parent()) {
    Rigidbody* found = nullptr;
    t->gameObject().ForEachComponent([&](Component& c) {
      if (found == nullptr) found = As<Rigidbody>(c, bodyKinds_);
    });
    if (found != nullptr) return found;
  }
  return nullptr;
}

void PhysicsImpl::RebuildBody(BodyRec& rec) {
  Rigidbody& rb = *rec.rigidbody;
  const bool dynamic = !rb.isKinematic_;
  // Keep the simulated pose unless the game moved the object since we last wrote it.
  Vector3 keepPos{0.0f};
  Quaternion keepRot = kIdentity;
  const bool keepPose = rec.obj.inWorld && rb.transform().poseVersion() == rec.seenVersion;
  if (keepPose) ObjectPoseFromBody(rec.body->getWorldTransform(), rec.com, keepPos, keepRot);
  Extract(rec);

  std::vector<ColliderRec*> kids;
  std::vector<Collider*> below = std::move(collidersBelow_);
  below.clear();
  CollidersBelow(rb.gameObject(), below);
  for (Collider* c : below) {
    if (c->rec_ == nullptr || c->isTrigger() || !c->isActiveAndEnabled()) continue;
    if (BodyAbove(c->gameObject()) != &rb) continue;
    ColliderRec& k = *c->rec_;
    if (k.own) Detach(k);
    // Bullet cannot collide a moving triangle mesh with the road: dynamic bodies use its hull.
    const auto* mesh = dynamic_cast<const MeshCollider*>(c);
    const bool wrongKind = mesh != nullptr && (mesh->convex() || dynamic) != k.builtConvex;
    if (k.shapeDirty || !k.shape || k.builtScale != c->transform().lossyScale() || wrongKind) {
      RebuildShape(k, dynamic);
    }
    if (k.shape) kids.push_back(&k);
  }
  collidersBelow_ = std::move(below);

  // Child poses in the body object's frame, and the centre of mass.
  const Transform& bt = rb.transform();
  const Quaternion invRot = Inverse(bt.rotation());
  const Vector3 origin = bt.position();
  std::vector<btTransform> local;
  local.reserve(kids.size());
  Vector3 weighted{0.0f};
  float volume = 0.0f;
  for (ColliderRec* k : kids) {
    const btTransform world = ColliderWorldPose(*k->collider);
    const Vector3 p = invRot * (FromBt(world.getOrigin()) - origin);
    const Quaternion q = invRot * FromBt(world.getRotation());
    local.push_back(ToBt(p, q));
    const float v = ShapeVolume(*k->shape);
    weighted += p * v;
    volume += v;
  }
  if (rb.centerOfMassSet_) {
    rec.com = rb.centerOfMass_;
  } else {
    rec.com = volume > 0.0f ? weighted / volume : kZero;
  }

  auto compound = std::make_unique<btCompoundShape>(true, static_cast<int>(kids.size()));
  for (std::size_t i = 0; i < kids.size(); ++i) {
    btTransform t = local[i];
    t.setOrigin(t.getOrigin() - ToBt(rec.com));
    compound->addChildShape(t, kids[i]->shape.get());
    kids[i]->owner = &rec.obj;
    kids[i]->childIndex = static_cast<int>(i);
  }
  rec.obj.colliders = kids;
  rec.obj.noShape = kids.empty();
  rec.body->setCollisionShape(kids.empty() ? static_cast<btCollisionShape*>(rec.placeholder.get())
                                           : static_cast<btCollisionShape*>(compound.get()));
  rec.compound = std::move(compound);
  ApplyMassProps(rec);

  // Fast dynamic bodies sweep so that they cannot pass through thin roads.
  if (dynamic && !kids.empty()) {
    btVector3 lo;
    btVector3 hi;
    btTransform id;
    id.setIdentity();
    rec.compound->getAabb(id, lo, hi);
    const btVector3 d = hi - lo;
    const float smallest = std::max(0.02f, std::min({d.x(), d.y(), d.z()}));
    rec.body->setCcdMotionThreshold(smallest * 0.5f);
    rec.body->setCcdSweptSphereRadius(smallest * 0.2f);
  } else {
    rec.body->setCcdMotionThreshold(0.0f);
  }

  const btTransform pose =
      keepPose ? ToBt(keepPos + keepRot * rec.com, keepRot) : BodyPoseFromObject(bt, rec.com);
  rec.body->setWorldTransform(pose);
  rec.body->setInterpolationWorldTransform(pose);
  rec.prevPose = rec.currPose = pose;
  rec.seenVersion = bt.poseVersion();
  for (ColliderRec* t : rec.triggers) {
    t->bodyLocal = pose.inverse() * ColliderWorldPose(*t->collider);
  }
  btVector3 centre;
  btScalar radius = 0;
  rec.body->getCollisionShape()->getBoundingSphere(centre, radius);
  rec.reach = centre.length() + radius;
  rec.shapeDirty = false;
  Insert(rec);
}

void PhysicsImpl::Flush() {
  if (!dirty_) return;
  dirty_ = false;
  // Re-homing may mark bodies for rebuilding; rebuilding never marks colliders.
  std::vector<Ref<Collider>> pending;
  pending.swap(dirtyColliders_);
  for (const Ref<Collider>& r : pending) {
    Collider* c = r.Get();
    if (c != nullptr && c->rec_ != nullptr) Rehome(*c->rec_);
  }
  while (!dirtyBodies_.empty()) {
    std::vector<BodyRec*> bodies;
    bodies.swap(dirtyBodies_);
    for (BodyRec* b : bodies) {
      b->flushListed = false;
      if (b->shapeDirty) {
        RebuildBody(*b);
      } else if (b->filterDirty) {
        Extract(*b);
        Insert(*b);
      }
    }
  }
  if (ownFilterDirty_) {
    ownFilterDirty_ = false;
    for (ColliderRec* r : ownObjects_) {
      if (r != nullptr) RefilterOwn(*r);
    }
  }
  retired_.clear();
  retiredMeshes_.clear();
}

// ---- Stepping ----

void PhysicsImpl::ApplyMotionSettings(BodyRec& rec, float dt) {
  const Rigidbody& rb = *rec.rigidbody;
  btRigidBody& body = *rec.body;
  if (rb.drag != rec.appliedDrag || rb.angularDrag != rec.appliedAngularDrag || dt != rec.appliedDt) {
    rec.appliedDrag = rb.drag;
    rec.appliedAngularDrag = rb.angularDrag;
    rec.appliedDt = dt;
    // Bullet damps by (1 - d)^dt; pick d so that one step scales velocity by 1 / (1 + drag x dt).
    const auto damping = [dt](float drag) {
      if (drag <= 0.0f) return 0.0f;
      return 1.0f - std::pow(1.0f + drag * dt, -1.0f / dt);
    };
    body.setDamping(damping(rb.drag), damping(rb.angularDrag));
  }
  const int g = rb.useGravity ? 1 : 0;
  if (g != rec.appliedGravity) {
    rec.appliedGravity = g;
    body.setGravity(rb.useGravity ? ToBt(gravity) : btVector3(0, 0, 0));
  }
}

void PhysicsImpl::CapturePreStep(BodyRec& rec, float dt) {
  const btRigidBody& body = *rec.body;
  if (rec.rigidbody->isKinematic_) {
    btTransformUtil::calculateVelocity(body.getInterpolationWorldTransform(), body.getWorldTransform(), dt,
                                       rec.preLinear, rec.preAngular);
  } else {
    rec.preLinear = body.getLinearVelocity();
    rec.preAngular = body.getAngularVelocity();
  }
  rec.preCom = body.getWorldTransform().getOrigin();
}

void PhysicsImpl::Reinsert(BodyRec& rec) {
  dynamics_->removeRigidBody(rec.body.get());
  rec.obj.inWorld = false;
  Insert(rec);
}

btTransform PhysicsImpl::TakePendingPose(BodyRec& rec, const Transform& t, bool byHand) {
  btTransform target = byHand ? BodyPoseFromObject(t, rec.com) : rec.body->getWorldTransform();
  if (rec.hasMovePosition || rec.hasMoveRotation) {
    Vector3 p;
    Quaternion q;
    ObjectPoseFromBody(target, rec.com, p, q);
    if (rec.hasMovePosition) p = rec.movePosition;
    if (rec.hasMoveRotation) q = rec.moveRotation;
    target = ToBt(p + q * rec.com, q);
  }
  rec.hasMovePosition = rec.hasMoveRotation = false;
  return target;
}

void PhysicsImpl::SyncIn(float dt) {
  int iterations = 0;
  for (BodyRec* bp : live_) {
    BodyRec& rec = *bp;
    Rigidbody& rb = *rec.rigidbody;
    btRigidBody& body = *rec.body;
    const Transform& t = rb.transform();
    if (LayerOf(rb.gameObject()) != rec.obj.layer) Reinsert(rec);
    const bool moved = t.poseVersion() != rec.seenVersion;
    const bool move = rec.hasMovePosition || rec.hasMoveRotation;
    if (moved || move) {
      const btTransform target = TakePendingPose(rec, t, moved);
      if (move) rec.movedByMove = true;
      if (rb.isKinematic_ && parkedCount_ > 0)
        rec.drift += Travel(body.getWorldTransform(), target, rec.reach);
      body.setWorldTransform(target);
      body.activate(true);
      if (!rb.isKinematic_) {
        // A dynamic body placed by hand keeps its velocity but blends from nowhere.
        body.setInterpolationWorldTransform(target);
        rec.prevPose = rec.currPose = target;
      }
      dynamics_->updateSingleAabb(&body);
      rec.leafHoldsPose = true;
      rec.seenVersion = t.poseVersion();
    }
    ApplyMotionSettings(rec, dt);
    if (rb.isKinematic_) {
      btTransformUtil::calculateVelocity(body.getInterpolationWorldTransform(), body.getWorldTransform(), dt,
                                         rec.preLinear, rec.preAngular);
    } else {
      rec.preLinear = body.getLinearVelocity();
      rec.preAngular = body.getAngularVelocity();
      if (body.isActive()) iterations = std::max(iterations, rb.solverIterations);
    }
    rec.preCom = body.getWorldTransform().getOrigin();
  }
  if (iterations > 0) dynamics_->getSolverInfo().m_numIterations = std::max(1, iterations);
}

void StaticWatch::OnWatchedChange(Transform& /*changed*/) { impl->StaticMoved(*this); }

void PhysicsImpl::StaticMoved(StaticWatch& watch) {
  if (watch.queued) return;
  watch.queued = true;
  movedStatics_.push_back(&watch);
}

void PhysicsImpl::ArmWatch(StaticWatch& watch) {
  if (watch.queued) return;  // re-armed once the step has read it
  Transform& t = *watch.transform;
  if (t.watcher() == nullptr || t.watcher() == &watch) {
    t.SetWatcher(&watch);
    return;
  }
  // Another watcher holds the transform: these colliders are read every step instead.
  for (ColliderRec* rec : watch.colliders) {
    if (rec->polled) continue;
    rec->polled = true;
    polledStatics_.push_back(rec);
  }
}

void PhysicsImpl::WatchStatic(ColliderRec& rec) {
  Transform& t = rec.collider->transform();
  std::unique_ptr<StaticWatch>& slot = staticWatches_[&t];
  if (!slot) {
    slot = std::make_unique<StaticWatch>();
    slot->impl = this;
    slot->transform = &t;
  }
  slot->colliders.push_back(&rec);
  rec.watch = slot.get();
  ArmWatch(*slot);
}

void PhysicsImpl::UnwatchStatic(ColliderRec& rec) {
  if (rec.polled) std::erase(polledStatics_, &rec);
  rec.polled = false;
  StaticWatch* watch = std::exchange(rec.watch, nullptr);
  if (watch == nullptr) return;
  std::erase(watch->colliders, &rec);
  if (!watch->colliders.empty()) return;
  Transform* t = watch->transform;
  if (t->watcher() == watch) t->SetWatcher(nullptr);
  const auto it = staticWatches_.find(t);
  watch->transform = nullptr;
  if (watch->queued) retiredWatches_.push_back(std::move(it->second));  // the queue still names it
  staticWatches_.erase(it);
}

void PhysicsImpl::SyncRider(ColliderRec& rec) {
  if (LayerOf(rec.collider->gameObject()) != rec.ownRec->layer) RefilterOwn(rec);
  const BodyRec& body = *rec.ownRec->body;
  rec.own->setWorldTransform(body.body->getWorldTransform() * rec.bodyLocal);
  rec.own->forceActivationState(body.body->isActive() ? ACTIVE_TAG : ISLAND_SLEEPING);
  dynamics_->updateSingleAabb(rec.own.get());
}

void PhysicsImpl::SyncStatic(ColliderRec& rec) {
  const Collider& c = *rec.collider;
  if (LayerOf(c.gameObject()) != rec.ownRec->layer) RefilterOwn(rec);
  const Transform& t = c.transform();
  if (t.poseVersion() == rec.seenVersion) return;
  rec.seenVersion = t.poseVersion();
  if (t.lossyScale() != rec.builtScale) {
    ColliderChanged(*rec.collider);  // new size from the next step on
  }
  rec.own->setWorldTransform(ColliderWorldPose(c));
  dynamics_->updateSingleAabb(rec.own.get());
}

void PhysicsImpl::SyncStatics() {
  staticWork_.clear();
  for (const StaticWatch* watch : movedStatics_) {
    staticWork_.insert(staticWork_.end(), watch->colliders.begin(), watch->colliders.end());
  }
  staticWork_.insert(staticWork_.end(), polledStatics_.begin(), polledStatics_.end());
  // In creation order, riders and statics interleaved, as Bullet saw them updated before.
  const auto byId = [](const ColliderRec* a, const ColliderRec* b) { return a->ownRec->id < b->ownRec->id; };
  std::sort(staticWork_.begin(), staticWork_.end(), byId);
  staticWork_.erase(std::unique(staticWork_.begin(), staticWork_.end()), staticWork_.end());
  std::size_t rider = 0;
  for (ColliderRec* rec : staticWork_) {
    while (rider < riders_.size() && byId(riders_[rider], rec)) SyncRider(*riders_[rider++]);
    SyncStatic(*rec);
  }
  while (rider < riders_.size()) SyncRider(*riders_[rider++]);
  const std::vector<StaticWatch*> moved = std::move(movedStatics_);
  movedStatics_.clear();
  for (StaticWatch* watch : moved) {
    watch->queued = false;
    if (watch->transform != nullptr) ArmWatch(*watch);
  }
  retiredWatches_.clear();
}

void PhysicsImpl::SaveKinematicStates(float dt) {
  for (BodyRec* rec : live_) {
    btRigidBody& body = *rec->body;
    if (body.getActivationState() != ISLAND_SLEEPING && body.isKinematicObject()) body.saveKinematicState(dt);
  }
}

void PhysicsImpl::NumberIslandBodies(btSimulationIslandManager& islands) {
  // In the world's order, as Bullet numbers them: the islands and so the solver's order follow.
  islandBodies_.clear();
  for (BodyRec* rec : live_) {
    btRigidBody& body = *rec->body;
    body.setCompanionId(-1);
    body.setHitFraction(1.0f);
    if (!body.isStaticOrKinematicObject()) islandBodies_.push_back(&body);
  }
  std::sort(islandBodies_.begin(), islandBodies_.end(), [](const btRigidBody* a, const btRigidBody* b) {
    return a->getWorldArrayIndex() < b->getWorldArrayIndex();
  });
  for (std::size_t i = 0; i < islandBodies_.size(); ++i) islandBodies_[i]->setIslandTag(static_cast<int>(i));
  islands.initUnionFind(static_cast<int>(islandBodies_.size()));
  islands.findUnions(dispatcher_.get(), dynamics_.get());
}

void PhysicsImpl::StoreIslands(btSimulationIslandManager& islands) {
  btUnionFind& unions = islands.getUnionFind();
  for (std::size_t i = 0; i < islandBodies_.size(); ++i) {
    btRigidBody& body = *islandBodies_[i];
    const int index = static_cast<int>(i);
    body.setIslandTag(unions.find(index));
    unions.getElement(index).m_sz = body.getWorldArrayIndex();
  }
  for (BodyRec* rec : live_) {
    btRigidBody& body = *rec->body;
    if (!body.isStaticOrKinematicObject()) continue;
    body.setIslandTag(-1);
    body.setCompanionId(-2);
  }
}

void PhysicsImpl::UpdateActiveAabbs() {
  // Static objects stay asleep: only bodies and the triggers riding them can be active.
  activeWork_.clear();
  for (BodyRec* rec : live_) {
    if (rec->body->isActive()) activeWork_.push_back(rec->body.get());
  }
  for (ColliderRec* rec : riders_) {
    if (rec->own->isActive()) activeWork_.push_back(rec->own.get());
  }
  // In the world's own order, which decides how the broadphase tree is reshaped.
  std::sort(activeWork_.begin(), activeWork_.end(),
            [](const btCollisionObject* a, const btCollisionObject* b) {
              return a->getWorldArrayIndex() < b->getWorldArrayIndex();
            });
  for (btCollisionObject* o : activeWork_) dynamics_->updateSingleAabb(o);
}

void PhysicsImpl::SyncOut() {
  candidates_.clear();
  for (BodyRec* bp : live_) {
    BodyRec& rec = *bp;
    Rigidbody& rb = *rec.rigidbody;
    btRigidBody& body = *rec.body;
    const bool active = body.isActive();
    bool write = true;
    if (rb.isKinematic_) {
      write = rec.movedByMove;
      rec.movedByMove = false;
      if (active) rec.leafHoldsPose = true;  // Bullet has just boxed it where it stands
    } else if (!active && !rec.wasActive) {
      write = false;
    } else {
      rec.wasActive = active;
      rec.prevPose = rec.currPose;
      rec.currPose = body.getWorldTransform();
      if (!active) rec.prevPose = rec.currPose;
      rec.interpolating = rb.interpolation == RigidbodyInterpolation::Interpolate;
      if (rec.interpolating && !rec.interpListed) {
        rec.interpListed = true;
        interpolating_.push_back(&rec);
      }
    }
    if (write) {
      Vector3 p;
      Quaternion q;
      ObjectPoseFromBody(body.getWorldTransform(), rec.com, p, q);
      Transform& t = rb.transform();
      t.SetPositionAndRotation(p, q);
      rec.seenVersion = t.poseVersion();
    }
    if (!active && MayRest(rec)) candidates_.push_back(&rec);
  }
}

void PhysicsImpl::Step(float dt) {
  if (dt <= 0.0f) return;
  lastDt_ = dt;
  ++stepCount_;
  Flush();
  WakeQueued();
  StepInert(dt);
  SyncIn(dt);
  SyncStatics();
  Flush();  // a static collider that changed scale
  StepWheels(dt);
  dynamics_->stepSimulation(dt, 0, dt);
  SyncOut();
  CollectEvents();
  ParkResting();
  DispatchEvents();
}

void PhysicsImpl::Interpolate(float fraction) {
  std::size_t kept = 0;
  for (BodyRec* bp : interpolating_) {
    BodyRec& rec = *bp;
    if (rec.interpolating && rec.obj.inWorld) {
      Rigidbody& rb = *rec.rigidbody;
      Transform& t = rb.transform();
      if (rb.isKinematic_ || rb.interpolation != RigidbodyInterpolation::Interpolate) {
        rec.interpolating = false;
      } else if (t.poseVersion() == rec.seenVersion) {
        // (Otherwise the game placed the object since the step: that pose wins, the next step takes
        // it over.)
        const btVector3 p = rec.prevPose.getOrigin().lerp(rec.currPose.getOrigin(), fraction);
        const btQuaternion q = rec.prevPose.getRotation().slerp(rec.currPose.getRotation(), fraction);
        Vector3 op;
        Quaternion oq;
        ObjectPoseFromBody(btTransform(q, p), rec.com, op, oq);
        t.SetPositionAndRotation(op, oq);
        rec.seenVersion = t.poseVersion();
        // At rest: the pose stays until the next step moves it.
        if (rec.prevPose == rec.currPose) rec.interpolating = false;
      }
    }
    if (rec.interpolating) {
      interpolating_[kept++] = &rec;
    } else {
      rec.interpListed = false;
    }
  }
  interpolating_.resize(kept);
}

int PhysicsImpl::awakeBodyCount() const {
  int n = 0;
  for (const BodyRec* b : live_) {
    if (!b->rigidbody->isKinematic_ && b->body->isActive()) ++n;
  }
  return n;
}

// ---- Rest ----

void PhysicsImpl::AddLive(BodyRec& rec) {
  if (rec.liveIndex >= 0) return;
  rec.liveIndex = static_cast<int>(live_.size());
  live_.push_back(&rec);
}

void PhysicsImpl::RemoveLive(BodyRec& rec) {
  if (rec.liveIndex < 0) return;
  const auto i = static_cast<std::size_t>(rec.liveIndex);
  live_[i] = live_.back();
  live_[i]->liveIndex = rec.liveIndex;
  live_.pop_back();
  rec.liveIndex = -1;
}

bool PhysicsImpl::MayRest(const BodyRec& rec) const {
  if (rec.noParkBefore > stepCount_ || rec.shapeDirty || rec.filterDirty || rec.interpolating) return false;
  if (!rec.triggers.empty() || rec.wheelCount > 0) return false;
  if (rec.hasMovePosition || rec.hasMoveRotation || rec.movedByMove) return false;
  const btRigidBody& body = *rec.body;
  if (body.getActivationState() != ISLAND_SLEEPING) return false;
  const Rigidbody& rb = *rec.rigidbody;
  // A dynamic body asleep for a whole step has had its velocity cleared by Bullet (or by Sleep).
  if (!rb.isKinematic_ &&
      (rec.wasActive || !body.getLinearVelocity().isZero() || !body.getAngularVelocity().isZero())) {
    return false;
  }
  // The watch must be ours to take: a second body on the object would miss its moves.
  const Transform& t = rb.transform();
  return t.poseVersion() == rec.seenVersion && t.watcher() == nullptr &&
         LayerOf(rb.gameObject()) == rec.obj.layer;
}

// Parks this step's sleeping bodies unless a pair ties them to something that is not at rest:
// Bullet's islands would wake them with it, or its contacts would need them. Bodies paired only
// with each other (and with static objects) park together.
void PhysicsImpl::ParkResting() {
  std::size_t n = 0;
  for (BodyRec* rec : candidates_) {
    if (rec->contactStep == stepCount_) continue;  // contacts Bullet keeps: it wakes with them
    rec->candidate = static_cast<int>(n);
    candidates_[n++] = rec;
  }
  candidates_.resize(n);
  if (candidates_.empty()) return;
  candidateRoots_.resize(n);
  candidateBlocked_.assign(n, false);
  for (std::size_t i = 0; i < n; ++i) candidateRoots_[i] = static_cast<int>(i);
  const auto root = [&](int i) {
    while (candidateRoots_[static_cast<std::size_t>(i)] != i) {
      auto& up = candidateRoots_[static_cast<std::size_t>(i)];
      up = candidateRoots_[static_cast<std::size_t>(up)];
      i = up;
    }
    return i;
  };
  // Whether the other side of a pair leaves a candidate free to rest (-1), holds it (-2), or is a
  // candidate itself (its index).
  const auto side = [](const PhysObject* o) {
    if (o == nullptr) return -1;
    if (o->kind == ObjKind::Body) return o->body->candidate >= 0 ? o->body->candidate : -2;
    return o->body != nullptr ? -2 : -1;  // a trigger riding a body, or a static object
  };
  const btBroadphasePairArray& pairs = dynamics_->getPairCache()->getOverlappingPairArray();
  for (int i = 0; i < pairs.size(); ++i) {
    const PhysObject* a = ObjectOf(static_cast<const btCollisionObject*>(pairs[i].m_pProxy0->m_clientObject));
    const PhysObject* b = ObjectOf(static_cast<const btCollisionObject*>(pairs[i].m_pProxy1->m_clientObject));
    const int sa = side(a);
    const int sb = side(b);
    if (sa >= 0 && sb >= 0) {
      const int ra = root(sa);
      const int rb = root(sb);
      if (ra == rb) continue;
      candidateRoots_[static_cast<std::size_t>(ra)] = rb;
      if (candidateBlocked_[static_cast<std::size_t>(ra)])
        candidateBlocked_[static_cast<std::size_t>(rb)] = true;
    } else if (sa >= 0 && sb == -2) {
      candidateBlocked_[static_cast<std::size_t>(root(sa))] = true;
    } else if (sb >= 0 && sa == -2) {
      candidateBlocked_[static_cast<std::size_t>(root(sb))] = true;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    BodyRec& rec = *candidates_[i];
    rec.candidate = -1;
    if (candidateBlocked_[static_cast<std::size_t>(root(static_cast<int>(i)))]) {
      rec.noParkBefore = stepCount_ + kParkHoldSteps;
    } else {
      Park(rec);
    }
  }
  candidates_.clear();
}

void PhysicsImpl::Park(BodyRec& rec) {
  btRigidBody& body = *rec.body;
  const auto* proxy = static_cast<const btDbvtProxy*>(body.getBroadphaseHandle());
  rec.parkAabbMin = proxy->m_aabbMin;
  rec.parkAabbMax = proxy->m_aabbMax;
  // Back in the dynamics world its leaf is this box, fattened at most by the tree's margin; until
  // then it stands for the leaf it had.
  const btVector3 grow(gDbvtMargin + kReachSlack, gDbvtMargin + kReachSlack, gDbvtMargin + kReachSlack);
  rec.reachMin = rec.parkAabbMin - grow;
  rec.reachMax = rec.parkAabbMax + grow;
  rec.reachMin.setMin(proxy->leaf->volume.Mins());
  rec.reachMax.setMax(proxy->leaf->volume.Maxs());
  RemoveLive(rec);
  dynamics_->removeRigidBody(&body);
  const auto group = static_cast<int>(1U << static_cast<unsigned>(rec.obj.layer));
  const auto mask = static_cast<int>(matrix[static_cast<std::size_t>(rec.obj.layer)]);
  rest_->addCollisionObject(&body, group, mask);
  if (parkedCount_ == 0) {
    restMin_ = rec.reachMin;
    restMax_ = rec.reachMax;
    for (BodyRec* s : live_) s->probeValid = false;  // drift goes uncounted while nothing rests
  } else {
    restMin_.setMin(rec.reachMin);
    restMax_.setMax(rec.reachMax);
  }
  rec.parked = true;
  ++parkedCount_;
  rec.rigidbody->transform().SetWatcher(&rec);
  // Sources whose probe box it lands in now know of it.
  for (BodyRec* s : live_) {
    if (s->probeValid && Overlaps(s->probeMin, s->probeMax, rec.reachMin, rec.reachMax) &&
        PairAllowed(matrix, s->obj, rec.obj)) {
      s->near.push_back(&rec);
      s->clearance = 0.0f;
    }
  }
}

void PhysicsImpl::LeaveRest(BodyRec& rec) {
  Transform& t = rec.rigidbody->transform();
  if (t.watcher() == &rec) t.SetWatcher(nullptr);
  rest_->removeCollisionObject(rec.body.get());
  rec.parked = false;
  --parkedCount_;
  for (BodyRec* s : live_) {
    if (s->probeValid) std::erase(s->near, &rec);
  }
}

void PhysicsImpl::Unpark(BodyRec& rec) {
  if (rec.inert) {
    // Woken, or given a move for the next step: it stays parked and takes it there.
    MarkInertAwake(rec, false);
    QueueInertMove(rec);
    return;
  }
  if (!rec.parked) return;
  btRigidBody& body = *rec.body;
  LeaveRest(rec);
  const auto group = static_cast<int>(1U << static_cast<unsigned>(rec.obj.layer));
  const auto mask = static_cast<int>(matrix[static_cast<std::size_t>(rec.obj.layer)]);
  dynamics_->addRigidBody(&body, group, mask);
  // The box it had, so that it pairs as it would have had it never left.
  broadphase_->setAabb(body.getBroadphaseHandle(), rec.parkAabbMin, rec.parkAabbMax, dispatcher_.get());
  AddLive(rec);
  rec.probeValid = false;
  rec.leafHoldsPose = false;
  rec.wheelCount = rec.groundedWheels = 0;
  rec.noParkBefore = stepCount_ + kParkHoldSteps;
  // What the step's sync would have given a body at rest.
  ApplyMotionSettings(rec, lastDt_);
  CapturePreStep(rec, lastDt_);
}

void PhysicsImpl::QueueWake(BodyRec& rec) {
  if (rec.inert) {
    QueueInertMove(rec);
    return;
  }
  if (!rec.parked || rec.wakeQueued) return;
  rec.wakeQueued = true;
  wakeQueue_.push_back(&rec);
}

void PhysicsImpl::WakeQueued() {
  if (wakeQueue_.empty()) return;
  std::vector<BodyRec*> queue;
  queue.swap(wakeQueue_);
  for (BodyRec* rec : queue) {
    rec->wakeQueued = false;
    Unpark(*rec);
  }
}

void PhysicsImpl::ProbeParked() {
  if (parkedCount_ == 0) return;
  const bool continuous = dynamics_->getDispatchInfo().m_useContinuous;
  btVector3 lo;
  btVector3 hi;
  // Bodies that come back join the list and probe in turn: a chain of pairs wakes as one island.
  // (Bullet's swept tests run only for convex bodies; ours are compounds, so the boxes are all.)
  for (std::size_t i = 0; i < live_.size() && parkedCount_ > 0; ++i) {
    BodyRec& s = *live_[i];
    if (s.obj.noShape || !s.obj.detect) continue;
    // A kinematic body (only ever moved by hand) or a sleeping one that has not gone far enough to
    // reach anything new; the slack covers the contact threshold and the tree's fattening.
    const float slack = gContactBreakingThreshold + 2.0f * gDbvtMargin + kReachSlack;
    if (s.probeValid && s.drift + slack < s.clearance && s.triggers.empty() &&
        (!s.obj.dynamic || !s.body->isActive())) {
      continue;
    }
    const btRigidBody& body = *s.body;
    const bool active = body.isActive();
    if (!active && !s.obj.dynamic) continue;  // a resting kinematic body wakes nothing
    StepBox(body, continuous, s.leafHoldsPose && !s.obj.dynamic, lo, hi);
    ProbeFrom(&s, s.obj, lo, hi);
    if (!active) continue;
    for (ColliderRec* t : s.triggers) {
      if (!t->own || !t->ownRec->inWorld) continue;
      StepBox(*t->own, continuous, false, lo, hi);
      ProbeFrom(nullptr, *t->ownRec, lo, hi);
    }
  }
}

void PhysicsImpl::ProbeFrom(BodyRec* cache, const PhysObject& source, const btVector3& lo,
                            const btVector3& hi) {
  probeHits_.clear();
  if (cache != nullptr && cache->probeValid && Contains(cache->probeMin, cache->probeMax, lo, hi)) {
    for (BodyRec* p : cache->near) {
      if (Overlaps(lo, hi, p->reachMin, p->reachMax)) probeHits_.push_back(p);
    }
  } else {
    const btVector3 reach(kProbeReach, kProbeReach, kProbeReach);
    const btVector3 qlo = cache != nullptr ? lo - reach : lo;
    const btVector3 qhi = cache != nullptr ? hi + reach : hi;
    std::vector<BodyRec*>& found = cache != nullptr ? cache->near : restFound_;
    found.clear();
    RestLeaves leaves(found);
    const btDbvtVolume volume = btDbvtVolume::FromMM(qlo, qhi);
    for (const btDbvt& tree : restBroadphase_->m_sets)
      tree.collideTVNoStackAlloc(tree.m_root, volume, restStack_, leaves);
    std::erase_if(found, [&](const BodyRec* p) { return !PairAllowed(matrix, source, p->obj); });
    for (BodyRec* p : found) {
      if (Overlaps(lo, hi, p->reachMin, p->reachMax)) probeHits_.push_back(p);
    }
    if (cache != nullptr) {
      cache->probeMin = qlo;
      cache->probeMax = qhi;
    }
  }
  if (cache != nullptr) {
    cache->probeValid = true;
    cache->drift = 0.0f;
    cache->clearance = Room(cache->probeMin, cache->probeMax, lo, hi);
    for (const BodyRec* p : cache->near) {
      cache->clearance = std::min(cache->clearance, Gap(lo, hi, p->reachMin, p->reachMax));
    }
  }
  if (probeHits_.empty()) return;
  const std::vector<BodyRec*> hits = probeHits_;
  for (BodyRec* p : hits) Unpark(*p);  // which also drops them from every source's `near`
}

bool PhysicsImpl::RestMayHit(const btVector3& from, const btVector3& to, float radius) const {
  if (parkedCount_ == 0) return false;
  // The segment against the box around every parked body.
  const btVector3 grow(radius, radius, radius);
  return SegmentMeetsBox(from, to, restMin_ - grow, restMax_ + grow);
}

}  // namespace detail

// ---- PhysicsWorld ----

PhysicsWorld::PhysicsWorld(World& world) : impl_(std::make_unique<detail::PhysicsImpl>(world)) {}
PhysicsWorld::~PhysicsWorld() = default;

Vector3 PhysicsWorld::gravity() const { return impl_->gravity; }

void PhysicsWorld::SetGravity(const Vector3& g) {
  impl_->gravity = g;
  impl_->bullet().setGravity(detail::ToBt(g));
  impl_->GravityChanged();
}

void PhysicsWorld::IgnoreLayerCollision(int layerA, int layerB, bool ignore) {
  if (layerA < 0 || layerA > 31 || layerB < 0 || layerB > 31) {
    Log::Error("IgnoreLayerCollision: layers {} and {} must lie in 0..31", layerA, layerB);
    return;
  }
  const auto a = static_cast<std::size_t>(layerA);
  const auto b = static_cast<std::size_t>(layerB);
  const std::uint32_t bitA = 1U << a;
  const std::uint32_t bitB = 1U << b;
  auto& m = impl_->matrix;
  if (ignore) {
    m[a] &= ~bitB;
    m[b] &= ~bitA;
  } else {
    m[a] |= bitB;
    m[b] |= bitA;
  }
  impl_->MatrixChanged();
}

bool PhysicsWorld::GetIgnoreLayerCollision(int layerA, int layerB) const {
  if (layerA < 0 || layerA > 31 || layerB < 0 || layerB > 31) return false;
  return (impl_->matrix[static_cast<std::size_t>(layerA)] & (1U << static_cast<unsigned>(layerB))) == 0;
}

std::uint32_t PhysicsWorld::GetLayerCollisionMask(int layer) const {
  if (layer < 0 || layer > 31) return 0;
  return impl_->matrix[static_cast<std::size_t>(layer)];
}

int PhysicsWorld::bodyCount() const { return impl_->bodyCount(); }
int PhysicsWorld::awakeBodyCount() const { return impl_->awakeBodyCount(); }
int PhysicsWorld::restingBodyCount() const { return impl_->restingBodyCount(); }

void PhysicsWorld::OnFixedStep(float dt) { impl_->Step(dt); }

void PhysicsWorld::OnAfterUpdate(float /*dt*/) { impl_->Interpolate(impl_->world().time.fixedInterpolation); }

}  // namespace fw
