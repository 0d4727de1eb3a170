// Ray casts and sphere casts against the simulated colliders, filtered by layer mask.
#include <algorithm>
#include <cmath>

#include "engine/physics/physics_impl.hpp"

namespace fw::detail {

// Runs before the narrow phase, so it works from the object's record alone. It may let through a
// body that holds both wanted and unwanted colliders, and the result callbacks check the layer
// again once the hit collider is known.
bool QueryFilter::AcceptsObject(const btCollisionObject* obj) const {
  const auto* po = static_cast<const PhysObject*>(obj->getUserPointer());
  if (po == nullptr || po->noShape) return false;
  if (exclude != nullptr && po->body == exclude) return false;
  if (po->kind == ObjKind::Trigger && !hitTriggers) return false;
  if (solidOnly && !po->detect) return false;
  // Objects other than bodies are judged by their front collider, the same one Resolve returns for
  // them, so both stages agree.
  if (po->kind != ObjKind::Body) {
    const ColliderRec* c = po->colliders.empty() ? nullptr : po->colliders.front();
    return c != nullptr && AcceptsLayer(*c);
  }
  // A hit on a body counts only on a collider of the mask, so a body with none is not worth the
  // narrow phase (a vehicle's compound, under the road ray cast from above it).
  return std::any_of(po->colliders.begin(), po->colliders.end(),
                     [this](const ColliderRec* c) { return c != nullptr && AcceptsLayer(*c); });
}

// The mask holds one bit per layer: layer 3 tests bit value 8, so mask 8 accepts it and mask 7
// does not. Clamping keeps the shift within 32 bits, which means layer 40 is tested as 31 and
// layer -1 as 0.
bool QueryFilter::AcceptsLayer(const ColliderRec& c) const {
  const int layer = std::clamp(c.collider->gameObject().layer(), 0, 31);
  return (mask & (1U << static_cast<unsigned>(layer))) != 0;
}

// Maps a Bullet hit back to the collider it belongs to, or nullptr when none can be named, which
// the callbacks treat as no hit.
ColliderRec* QueryFilter::Resolve(const btCollisionObject* obj,
                                  const btCollisionWorld::LocalShapeInfo* info) {
  const auto* po = static_cast<const PhysObject*>(obj->getUserPointer());
  if (po == nullptr || po->colliders.empty()) return nullptr;
  if (po->kind != ObjKind::Body) return po->colliders.front();
  // For a child of a compound, Bullet passes shape part -1 and puts the child index in the
  // triangle index. The colliders list must therefore keep the order of the compound's children:
  // index 2 gives colliders[2]. An index past the end gives nullptr.
  if (info != nullptr && info->m_shapePart == -1) {
    const auto i = static_cast<std::size_t>(info->m_triangleIndex);
    return i < po->colliders.size() ? po->colliders[i] : nullptr;
  }
  // A triangle of a mesh child of the compound: Bullet reports the triangle, not the child.
  for (ColliderRec* c : po->colliders) {
    if (c != nullptr && c->shape && c->shape->getShapeType() == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE)
      return c;
  }
  return nullptr;
}

namespace {

class RayCallback final : public btCollisionWorld::RayResultCallback {
 public:
  RayCallback(const QueryFilter& f, const btVector3& from, const btVector3& to)
      : filter_(f), from_(from), to_(to) {}
  // Replaces Bullet's own group and mask test, as the base version is not called. It is asked in
  // the broad phase of a world query, but not by rayTestSingle, so that path has to call
  // AcceptsObject itself.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return filter_.AcceptsObject(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    ColliderRec* c = QueryFilter::Resolve(r.m_collisionObject, r.m_localShapeInfo);
    // Returning the fraction unchanged leaves the ray at its current length. A collider outside
    // the mask thus cannot hide one behind it.
    if (c == nullptr || !filter_.AcceptsLayer(*c)) return m_closestHitFraction;
    // One callback serves several tests in a row, so a later test may offer a farther hit. On
    // equal fractions the earlier hit stays.
    if (r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    // Bullet may hand over the normal in the object's own axes. Only the rotation is applied,
    // since a normal has no position.
    normal = normalInWorldSpace ? r.m_hitNormalLocal
                                : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    collider = c;
    return m_closestHitFraction;
  }
  // Valid as a hit point once collider is set. With from at x = 0, to at x = 10 and a fraction of
  // 0.25, it gives x = 2.5.
  btVector3 Point() const { return from_.lerp(to_, m_closestHitFraction); }

  btVector3 normal{0, 0, 0};
  ColliderRec* collider = nullptr;

 private:
  // Held by reference, so the filter must outlive the callback.
  const QueryFilter& filter_;
  btVector3 from_;
  btVector3 to_;
};

// Keeps every hit so that colliders the sphere overlaps at the start can be dropped as a whole.
class SweepCallback final : public btCollisionWorld::ConvexResultCallback {
 public:
  explicit SweepCallback(const QueryFilter& f) : filter_(f) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return filter_.AcceptsObject(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    ColliderRec* c = QueryFilter::Resolve(r.m_hitCollisionObject, r.m_localShapeInfo);
    if (c == nullptr || !filter_.AcceptsLayer(*c)) return m_closestHitFraction;
    const btVector3 n = normalInWorldSpace
                            ? r.m_hitNormalLocal
                            : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // Despite its name, m_hitPointLocal is in world space for convex sweeps, so it is stored
    // without a transform, unlike the normal.
    hits.push_back({c, r.m_hitFraction, r.m_hitPointLocal, n});
    // The closest fraction is never lowered here. Lowering it would let Bullet skip farther hits,
    // which SphereCast needs when the nearest collider turns out to overlap the start.
    return m_closestHitFraction;
  }

  struct Hit {
    ColliderRec* collider;
    float fraction;
    btVector3 point;
    btVector3 normal;
  };
  std::vector<Hit> hits;

 private:
  const QueryFilter& filter_;
};

// Stops at the first collider of the filter that the query object reaches into.
class OverlapCallback final : public btCollisionWorld::ContactResultCallback {
 public:
  OverlapCallback(const QueryFilter& f, const btCollisionObject* query) : filter_(f), query_(query) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    // Once something is found, the remaining objects are refused before their narrow phase.
    return !found && filter_.AcceptsObject(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int partA, int indexA,
                           const btCollisionObjectWrapper* b, int partB, int indexB) override {
    // Bullet also reports pairs that are close but apart. A distance of -0.02 is an overlap, while
    // 0 is mere touching and does not count.
    if (found || cp.getDistance() >= 0.0f) return 0;
    // The query object can be on either side of the pair, so the part and index must be taken from
    // the side that is not the query.
    const bool otherIsB = a->getCollisionObject() == query_;
    btCollisionWorld::LocalShapeInfo info{};
    info.m_shapePart = otherIsB ? partB : partA;
    info.m_triangleIndex = otherIsB ? indexB : indexA;
    const ColliderRec* c =
        QueryFilter::Resolve(otherIsB ? b->getCollisionObject() : a->getCollisionObject(), &info);
    found = c != nullptr && filter_.AcceptsLayer(*c);
    return 0;
  }

  bool found = false;

 private:
  const QueryFilter& filter_;
  const btCollisionObject* query_;
};

// Normalizes the direction and caps maxDistance in place, so an infinite distance still gives a
// finite end point. Callers must turn fractions into distances with the capped value. The negated
// comparison also refuses NaN.
bool PrepareQuery(const Vector3& direction, float& maxDistance, Vector3& dir) {
  dir = Normalized(direction);
  if (dir == kZero || !(maxDistance > 0.0f)) return false;
  maxDistance = std::min(maxDistance, kMaxQueryDistance);
  return true;
}

void Fill(RaycastHit& hit, ColliderRec& c, const btVector3& point, const btVector3& normal, float distance) {
  hit.point = FromBt(point);
  hit.normal = Normalized(FromBt(normal));
  hit.distance = distance;
  hit.collider = c.collider;
  // A collider without an owner or body still fills the hit, with a null rigidbody.
  const BodyRec* body = c.owner != nullptr ? c.owner->body : nullptr;
  hit.rigidbody = body != nullptr ? body->rigidbody : nullptr;
}

}  // namespace

// Whether the segment from `from` to `to` passes through the box (slab by slab).
bool SegmentMeetsBox(const btVector3& from, const btVector3& to, const btVector3& lo, const btVector3& hi) {
  // The part of the segment inside all slabs so far, as fractions of its length. Starting from 0
  // and 1 rules out boxes behind the start or past the end. For x from 0 to 10 and a slab of 2 to
  // 4, the part is 0.2 to 0.4; if y then gives 0.6 to 0.8, enter exceeds leave and the box is
  // missed.
  float enter = 0.0f;
  float leave = 1.0f;
  for (int axis = 0; axis < 3; ++axis) {
    const float d = to[axis] - from[axis];
    // With almost no movement along this axis the division would blow up, so the start must
    // already lie within the slab. A segment of no length becomes a point-in-box test.
    if (std::fabs(d) < 1e-12f) {
      if (from[axis] < lo[axis] || from[axis] > hi[axis]) return false;
      continue;
    }
    float t0 = (lo[axis] - from[axis]) / d;
    float t1 = (hi[axis] - from[axis]) / d;
    // Moving in the negative direction meets the high face first: from 10 to 0, a slab of 2 to 4
    // gives 0.8 and 0.6.
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
    if (enter > leave) return false;
  }
  return true;
}

// Runs one callback through the dynamics world, the rest world and then the inert parked bodies,
// so the closest hit of all three wins. It does not flush, so callers must do that first. On a
// miss, out is left untouched.
bool PhysicsImpl::RayTest(const Vector3& origin, const Vector3& dir, float length, const QueryFilter& filter,
                          RayResult& out) {
  const btVector3 from = ToBt(origin);
  const btVector3 to = ToBt(origin + dir * length);
  RayCallback cb(filter, from, to);
  dynamics_->rayTest(from, to, cb);
  if (RestMayHit(from, to, 0.0f)) rest_->rayTest(from, to, cb);  // keeps the closer hit
  if (inertCount_ > 0 && !filter.solidOnly) {
    // The bounds of the segment, whichever way it points: from (5, 0, 0) to (1, 2, 0) gives lo (1,
    // 0, 0) and hi (5, 2, 0).
    btVector3 lo = from;
    btVector3 hi = from;
    lo.setMin(to);
    hi.setMax(to);
    // Captured through one pointer, the visitor fits in std::function's own storage: a ray cast
    // allocates nothing.
    struct Ray {
      const QueryFilter& filter;
      const btTransform a;
      const btTransform b;
      RayCallback& cb;
    } const ray{filter, btTransform(btQuaternion::getIdentity(), from),
                btTransform(btQuaternion::getIdentity(), to), cb};
    ForEachParked(lo, hi, [&ray](BodyRec& rec) {
      btRigidBody& body = *rec.body;
      // The bounds of a long diagonal ray cover far more than the ray itself, so each body's
      // parking box is tested against the segment before the costly shape test.
      if (!ray.filter.AcceptsObject(&body) ||
          !SegmentMeetsBox(ray.a.getOrigin(), ray.b.getOrigin(), rec.parkingMin, rec.parkingMax))
        return;
      btCollisionWorld::rayTestSingle(ray.a, ray.b, &body, body.getCollisionShape(), body.getWorldTransform(),
                                      ray.cb);
    });
  }
  if (cb.collider == nullptr) return false;
  out.point = cb.Point();
  // Normalizing a near-zero normal would divide by almost nothing, so straight up stands in for
  // it.
  out.normal = cb.normal.fuzzyZero() ? btVector3(0, 1, 0) : cb.normal.normalized();
  out.fraction = cb.m_closestHitFraction;
  out.object = cb.m_collisionObject;
  out.collider = cb.collider;
  return true;
}

bool PhysicsImpl::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance,
                          std::uint32_t layerMask, bool hitTriggers) {
  Vector3 dir;
  // Bad arguments are turned away before Flush, so they cost no update. Flush must then come
  // before the test for pending changes to be seen.
  if (!PrepareQuery(direction, maxDistance, dir)) return false;
  Flush();
  QueryFilter filter;
  filter.mask = layerMask;
  filter.hitTriggers = hitTriggers;
  RayResult r;
  if (!RayTest(origin, dir, maxDistance, filter, r)) return false;
  Fill(hit, *r.collider, r.point, r.normal, r.fraction * maxDistance);
  return true;
}

// Sweeps the sphere through the same three groups as RayTest, but collects all accepted hits and
// picks the winner afterwards. Colliders that the sphere already overlaps at the start are
// ignored.
bool PhysicsImpl::SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                             float maxDistance, std::uint32_t layerMask, bool hitTriggers) {
  Vector3 dir;
  if (!PrepareQuery(direction, maxDistance, dir) || !(radius > 0.0f)) return false;
  Flush();
  QueryFilter filter;
  filter.mask = layerMask;
  filter.hitTriggers = hitTriggers;
  SweepCallback cb(filter);
  btSphereShape sphere(radius);
  const btTransform from(btQuaternion::getIdentity(), ToBt(origin));
  const btTransform to(btQuaternion::getIdentity(), ToBt(origin + dir * maxDistance));
  dynamics_->convexSweepTest(&sphere, from, to, cb, 0.0f);
  if (RestMayHit(from.getOrigin(), to.getOrigin(), radius))
    rest_->convexSweepTest(&sphere, from, to, cb, 0.0f);
  if (inertCount_ > 0) {
    const btVector3 r(radius, radius, radius);
    btVector3 lo = from.getOrigin();
    btVector3 hi = from.getOrigin();
    lo.setMin(to.getOrigin());
    hi.setMax(to.getOrigin());
    // The path is that of the centre, so the bounds grow by the radius to cover the whole sphere.
    lo -= r;
    hi += r;
    ForEachParked(lo, hi, [&](BodyRec& rec) {
      btRigidBody& body = *rec.body;
      // Growing the parking box by the radius turns the sphere test into a segment test. It is
      // slightly generous at the corners, and objectQuerySingle then decides exactly. That call
      // does not ask needsCollision, hence the filter here.
      if (!filter.AcceptsObject(&body) ||
          !SegmentMeetsBox(from.getOrigin(), to.getOrigin(), rec.parkingMin - r, rec.parkingMax + r))
        return;
      btCollisionWorld::objectQuerySingle(&sphere, from, to, &body, body.getCollisionShape(),
                                          body.getWorldTransform(), cb, 0.0f);
    });
  }
  // A hit at the very start marks its collider as overlapped, and all hits on that collider are
  // dropped. With hits A at 0, A at 0.3 and B at 0.6, the result is B; judging hits singly would
  // return A at 0.3.
  constexpr float kStartOverlap = 1e-6f;
  std::vector<const ColliderRec*> overlapped;
  for (const auto& h : cb.hits) {
    if (h.fraction <= kStartOverlap) overlapped.push_back(h.collider);
  }
  // Points into cb.hits, which must not grow from here on.
  const SweepCallback::Hit* best = nullptr;
  for (const auto& h : cb.hits) {
    if (std::find(overlapped.begin(), overlapped.end(), h.collider) != overlapped.end()) continue;
    if (best == nullptr || h.fraction < best->fraction) best = &h;
  }
  if (best == nullptr) return false;
  // The distance is how far the centre travels, not how far away the contact point is: radius 0.5
  // and a wall 10 ahead give 9.5.
  Fill(hit, *best->collider, best->point, best->normal, best->fraction * maxDistance);
  return true;
}

bool PhysicsImpl::CheckBox(const Vector3& center, const Vector3& halfExtents, const Quaternion& orientation,
                           std::uint32_t layerMask, bool hitTriggers) {
  // Negative extents count by their size, while a zero extent is refused below. Summing the
  // components lets one isfinite call catch a NaN or infinity in any of them.
  const Vector3 half = glm::abs(halfExtents);
  if (!(half.x > 0.0f && half.y > 0.0f && half.z > 0.0f) || !std::isfinite(half.x + half.y + half.z) ||
      !std::isfinite(center.x + center.y + center.z)) {
    return false;
  }
  Flush();
  QueryFilter filter;
  filter.mask = layerMask;
  filter.hitTriggers = hitTriggers;
  // Objects with detection off do not count here, so no pass over the inert bodies is needed, in
  // line with the condition in RayTest.
  filter.solidOnly = true;
  btBoxShape box(ToBt(half));
  // The probe is never added to a world. It keeps a pointer to the box, so the box must live as
  // long as the probe does.
  btCollisionObject probe;
  probe.setCollisionShape(&box);
  probe.setWorldTransform(ToBt(center, glm::normalize(orientation)));
  OverlapCallback cb(filter, &probe);
  dynamics_->contactTest(&probe, cb);
  // The rest world is searched only when the first search found nothing, as one overlap settles
  // the answer.
  if (!cb.found && parkedCount_ > 0) rest_->contactTest(&probe, cb);
  return cb.found;
}

}  // namespace fw::detail

namespace fw {

Transform* RaycastHit::transform() const {
  // The body takes precedence, so a hit on a collider that sits on another object than its body
  // yields the body's transform.
  if (Rigidbody* rb = rigidbody.Get()) return &rb->transform();
  if (Collider* c = collider.Get()) return &c->transform();
  return nullptr;
}

bool PhysicsWorld::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
                           float maxDistance, std::uint32_t layerMask, QueryTriggerInteraction triggers) {
  // UseGlobal defers to the world's setting, read at each call. Otherwise Collide alone includes
  // triggers.
  const bool hitTriggers = triggers == QueryTriggerInteraction::UseGlobal
                               ? queriesHitTriggers
                               : triggers == QueryTriggerInteraction::Collide;
  return impl_->Raycast(origin, direction, hit, maxDistance, layerMask, hitTriggers);
}

bool PhysicsWorld::SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                              float maxDistance, std::uint32_t layerMask, QueryTriggerInteraction triggers) {
  const bool hitTriggers = triggers == QueryTriggerInteraction::UseGlobal
                               ? queriesHitTriggers
                               : triggers == QueryTriggerInteraction::Collide;
  return impl_->SphereCast(origin, radius, direction, hit, maxDistance, layerMask, hitTriggers);
}

bool PhysicsWorld::CheckBox(const Vector3& center, const Vector3& halfExtents, const Quaternion& orientation,
                            std::uint32_t layerMask, QueryTriggerInteraction triggers) {
  const bool hitTriggers = triggers == QueryTriggerInteraction::UseGlobal
                               ? queriesHitTriggers
                               : triggers == QueryTriggerInteraction::Collide;
  return impl_->CheckBox(center, halfExtents, orientation, layerMask, hitTriggers);
}

}  // namespace fw
