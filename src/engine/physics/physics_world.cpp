// The physics world: Bullet set-up, keeping Bullet in step with bodies and colliders, the fixed step.
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include <algorithm>
#include <cmath>

#include "engine/physics/physics_impl.hpp"
#include "platform/log.hpp"
#include "platform/transform.hpp"

namespace fw {

namespace detail {

namespace {

constexpr float kFriction = 0.775f;  // combined by product: 0.6 between two default surfaces
constexpr float kSleepLinear = 0.1f;
constexpr float kSleepAngular = 0.1f;

// Pairs the simulation considers: the layer matrix, collision detection, and at least one side that
// moves (a dynamic body for solid contacts, any body for trigger entries).
class PairFilter final : public btOverlapFilterCallback {
 public:
  explicit PairFilter(const std::array<std::uint32_t, 32>& matrix) : matrix_(matrix) {}
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    const auto* a = static_cast<const PhysObject*>(o0->getUserPointer());
    const auto* b = static_cast<const PhysObject*>(o1->getUserPointer());
    if (a == nullptr || b == nullptr) return false;
    if (!a->detect || !b->detect || a->noShape || b->noShape) return false;
    if (a->body != nullptr && a->body == b->body) return false;
    if ((matrix_[static_cast<std::size_t>(a->layer)] & (1U << static_cast<unsigned>(b->layer))) == 0)
      return false;
    if (a->kind == ObjKind::Trigger || b->kind == ObjKind::Trigger) return a->onBody || b->onBody;
    return a->dynamic || b->dynamic;
  }

 private:
  const std::array<std::uint32_t, 32>& matrix_;
};

int LayerOf(const GameObject& go) { return std::clamp(go.layer(), 0, 31); }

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
  dynamics_ = std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
                                                        config_.get());
  dynamics_->setGravity(ToBt(gravity));
  // Static objects are moved rarely and we refresh their bounds ourselves.
  dynamics_->setForceUpdateAllAabbs(false);
  filter_ = std::make_unique<PairFilter>(matrix);
  dynamics_->getPairCache()->setOverlapFilterCallback(filter_.get());
}

PhysicsImpl::~PhysicsImpl() {
  // Normally empty by now: objects leave the simulation before the world drops its systems.
  for (ColliderRec* rec : ownObjects_) {
    if (rec->own) dynamics_->removeCollisionObject(rec->own.get());
    rec->collider->rec_ = nullptr;
  }
  for (const auto& b : bodies_) {
    Extract(*b);
    b->rigidbody->rec_ = nullptr;
  }
  for (auto& [collider, rec] : colliders_) const_cast<Collider*>(collider)->rec_ = nullptr;
  dynamics_.reset();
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
  bodies_.push_back(std::move(rec));
  // Colliders below may have been static until now.
  for (Collider* c : rb.gameObject().GetComponentsInChildren<Collider>()) {
    if (c->rec_ != nullptr) dirtyColliders_.emplace_back(c);
  }
  dirty_ = true;
}

void PhysicsImpl::RemoveBody(Rigidbody& rb) {
  BodyRec* rec = rb.rec_;
  if (rec == nullptr) return;
  Extract(*rec);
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
  const auto it = std::find_if(bodies_.begin(), bodies_.end(), [&](const auto& b) { return b.get() == rec; });
  if (it != bodies_.end()) {
    // The compound may still list shapes of colliders removed in this frame: keep them until flushed.
    if (*it != bodies_.back()) std::swap(*it, bodies_.back());
    bodies_.pop_back();
  }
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
  dirty_ = true;
}

void PhysicsImpl::Teleport(BodyRec& rec) {
  const Transform& t = rec.rigidbody->transform();
  const btTransform pose = BodyPoseFromObject(t, rec.com);
  rec.body->setWorldTransform(pose);
  rec.body->setInterpolationWorldTransform(pose);
  rec.prevPose = rec.currPose = pose;
  rec.seenVersion = t.poseVersion();
  rec.hasMovePosition = rec.hasMoveRotation = false;
  if (rec.obj.inWorld) dynamics_->updateSingleAabb(rec.body.get());
  rec.body->activate(true);
}

void PhysicsImpl::MatrixChanged() {
  for (const auto& b : bodies_) b->filterDirty = true;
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
  }
  rec.owner = nullptr;
  rec.childIndex = -1;
  if (rec.own) {
    if (rec.ownRec->inWorld) dynamics_->removeCollisionObject(rec.own.get());
    if (BodyRec* body = rec.ownRec->body) std::erase(body->triggers, &rec);
    std::erase(ownObjects_, &rec);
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
  std::erase_if(meshCache_, [](const auto& entry) { return entry.second.expired(); });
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
  ownObjects_.push_back(&rec);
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
  Rigidbody* body = c.attachedRigidbody();
  if (body != nullptr && body->rec_ == nullptr) body = nullptr;
  if (!c.isTrigger() && body != nullptr) {
    body->rec_->shapeDirty = true;  // the body's rebuild adopts it
    return;
  }
  RebuildShape(rec, false);
  MakeOwnObject(rec, body);
}

void PhysicsImpl::Extract(BodyRec& rec) {
  if (!rec.obj.inWorld) return;
  dynamics_->removeRigidBody(rec.body.get());
  rec.obj.inWorld = false;
}

void PhysicsImpl::Insert(BodyRec& rec) {
  const Rigidbody& rb = *rec.rigidbody;
  rec.obj.layer = LayerOf(rb.gameObject());
  rec.obj.detect = rb.detectCollisions_;
  rec.obj.dynamic = !rb.isKinematic_;
  const auto group = static_cast<int>(1U << static_cast<unsigned>(rec.obj.layer));
  const auto mask = static_cast<int>(matrix[static_cast<std::size_t>(rec.obj.layer)]);
  dynamics_->addRigidBody(rec.body.get(), group, mask);
  rec.obj.inWorld = true;
  rec.filterDirty = false;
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
  for (Collider* c : rb.gameObject().GetComponentsInChildren<Collider>()) {
    if (c->rec_ == nullptr || c->isTrigger() || !c->isActiveAndEnabled()) continue;
    if (c->attachedRigidbody() != &rb) continue;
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
  for (const auto& b : bodies_) {
    if (b->shapeDirty) {
      RebuildBody(*b);
    } else if (b->filterDirty) {
      Extract(*b);
      Insert(*b);
    }
  }
  if (ownFilterDirty_) {
    ownFilterDirty_ = false;
    for (ColliderRec* r : ownObjects_) RefilterOwn(*r);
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

void PhysicsImpl::SyncIn(float dt) {
  int iterations = 0;
  for (const auto& bp : bodies_) {
    BodyRec& rec = *bp;
    if (!rec.obj.inWorld) continue;
    Rigidbody& rb = *rec.rigidbody;
    btRigidBody& body = *rec.body;
    const Transform& t = rb.transform();
    if (LayerOf(rb.gameObject()) != rec.obj.layer) {
      Extract(rec);
      Insert(rec);
    }
    const bool moved = t.poseVersion() != rec.seenVersion;
    const bool move = rec.hasMovePosition || rec.hasMoveRotation;
    if (moved || move) {
      btTransform target = moved ? BodyPoseFromObject(t, rec.com) : body.getWorldTransform();
      if (move) {
        Vector3 p;
        Quaternion q;
        ObjectPoseFromBody(target, rec.com, p, q);
        if (rec.hasMovePosition) p = rec.movePosition;
        if (rec.hasMoveRotation) q = rec.moveRotation;
        target = ToBt(p + q * rec.com, q);
        rec.movedByMove = true;
      }
      rec.hasMovePosition = rec.hasMoveRotation = false;
      body.setWorldTransform(target);
      body.activate(true);
      if (!rb.isKinematic_) {
        // A dynamic body placed by hand keeps its velocity but blends from nowhere.
        body.setInterpolationWorldTransform(target);
        rec.prevPose = rec.currPose = target;
      }
      dynamics_->updateSingleAabb(&body);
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

void PhysicsImpl::SyncStatics() {
  for (ColliderRec* rec : ownObjects_) {
    PhysObject& po = *rec->ownRec;
    const Collider& c = *rec->collider;
    if (LayerOf(c.gameObject()) != po.layer) RefilterOwn(*rec);
    if (BodyRec* body = po.body) {
      rec->own->setWorldTransform(body->body->getWorldTransform() * rec->bodyLocal);
      rec->own->forceActivationState(body->body->isActive() ? ACTIVE_TAG : ISLAND_SLEEPING);
      dynamics_->updateSingleAabb(rec->own.get());
      continue;
    }
    const Transform& t = c.transform();
    if (t.poseVersion() == rec->seenVersion) continue;
    rec->seenVersion = t.poseVersion();
    if (t.lossyScale() != rec->builtScale) {
      ColliderChanged(*rec->collider);  // new size from the next step on
    }
    rec->own->setWorldTransform(ColliderWorldPose(c));
    dynamics_->updateSingleAabb(rec->own.get());
  }
}

void PhysicsImpl::SyncOut() {
  for (const auto& bp : bodies_) {
    BodyRec& rec = *bp;
    if (!rec.obj.inWorld) continue;
    Rigidbody& rb = *rec.rigidbody;
    btRigidBody& body = *rec.body;
    const bool active = body.isActive();
    if (rb.isKinematic_) {
      if (!rec.movedByMove) continue;
      rec.movedByMove = false;
    } else {
      if (!active && !rec.wasActive) continue;
      rec.wasActive = active;
      rec.prevPose = rec.currPose;
      rec.currPose = body.getWorldTransform();
      if (!active) rec.prevPose = rec.currPose;
      rec.interpolating = rb.interpolation == RigidbodyInterpolation::Interpolate;
    }
    Vector3 p;
    Quaternion q;
    ObjectPoseFromBody(body.getWorldTransform(), rec.com, p, q);
    Transform& t = rb.transform();
    t.SetPositionAndRotation(p, q);
    rec.seenVersion = t.poseVersion();
  }
}

void PhysicsImpl::Step(float dt) {
  if (dt <= 0.0f) return;
  lastDt_ = dt;
  Flush();
  SyncIn(dt);
  SyncStatics();
  Flush();  // a static collider that changed scale
  StepWheels(dt);
  dynamics_->stepSimulation(dt, 0, dt);
  SyncOut();
  CollectEvents();
  DispatchEvents();
}

void PhysicsImpl::Interpolate(float fraction) {
  for (const auto& bp : bodies_) {
    BodyRec& rec = *bp;
    if (!rec.interpolating || !rec.obj.inWorld) continue;
    Rigidbody& rb = *rec.rigidbody;
    Transform& t = rb.transform();
    if (rb.isKinematic_ || rb.interpolation != RigidbodyInterpolation::Interpolate) {
      rec.interpolating = false;
      continue;
    }
    // The game placed the object since the step: that pose wins (the next step takes it over).
    if (t.poseVersion() != rec.seenVersion) continue;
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

int PhysicsImpl::awakeBodyCount() const {
  int n = 0;
  for (const auto& b : bodies_) {
    if (b->obj.inWorld && !b->rigidbody->isKinematic_ && b->body->isActive()) ++n;
  }
  return n;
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

void PhysicsWorld::OnFixedStep(float dt) { impl_->Step(dt); }

void PhysicsWorld::OnAfterUpdate(float /*dt*/) { impl_->Interpolate(impl_->world().time.fixedInterpolation); }

}  // namespace fw
