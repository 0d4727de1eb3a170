// Collision and trigger enter events: new touching pairs found after a step, sent to both sides.
#include <algorithm>
#include <cmath>

#include "engine/physics/physics_impl.hpp"

namespace fw::detail {

namespace {

// A pair starts touching once a contact is this close; it keeps touching while Bullet keeps any
// contact for it (up to its breaking distance), so resting objects do not flicker in and out.
constexpr float kTouchDistance = 0.01f;
// [Units: s] A pair apart for no longer than this is still the same touch: a body being pushed
// jitters a few centimetres ahead of its pusher and back without a new enter each time.
constexpr float kTouchGrace = 0.1f;

std::uint64_t Key(std::uint32_t a, std::uint32_t b) {
  return (static_cast<std::uint64_t>(std::min(a, b)) << 32U) | std::max(a, b);
}

// One side of a touching pair.
struct Side {
  const btCollisionObject* object = nullptr;
  const PhysObject* rec = nullptr;
  ColliderRec* collider = nullptr;  // at the first contact
};

Rigidbody* BodyOf(const Side& s) { return s.rec->body != nullptr ? s.rec->body->rigidbody : nullptr; }

// The objects that hear about a side's contact: its body's object, and the collider's own object.
std::vector<Ref<GameObject>> Receivers(const Side& s) {
  std::vector<Ref<GameObject>> out;
  if (Rigidbody* rb = BodyOf(s)) out.emplace_back(&rb->gameObject());
  if (s.collider != nullptr) {
    GameObject* go = &s.collider->collider->gameObject();
    if (out.empty() || out.front().Get() != go) out.emplace_back(go);
  }
  return out;
}

btVector3 PointVelocity(const PhysObject& po, const btVector3& point) {
  if (po.kind != ObjKind::Body || po.body == nullptr) return {0, 0, 0};
  const BodyRec& b = *po.body;
  return b.preLinear + b.preAngular.cross(point - b.preCom);
}

}  // namespace

void PhysicsImpl::CollectEvents() {
  scratch_.clear();
  const int manifolds = dispatcher_->getNumManifolds();
  for (int i = 0; i < manifolds; ++i) {
    const btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
    if (m->getNumContacts() == 0) continue;
    const auto* a = static_cast<const PhysObject*>(m->getBody0()->getUserPointer());
    const auto* b = static_cast<const PhysObject*>(m->getBody1()->getUserPointer());
    if (a == nullptr || b == nullptr) continue;
    // Bullet keeps these contacts while both sides sleep: such bodies stay in the step.
    if (a->body != nullptr) a->body->contactStep = stepCount_;
    if (b->body != nullptr) b->body->contactStep = stepCount_;
    scratch_.push_back({Key(a->id, b->id), i});
  }
  std::sort(scratch_.begin(), scratch_.end());

  nextTouching_.clear();
  events_.clear();
  const int grace = static_cast<int>(std::ceil(kTouchGrace / lastDt_ - 1e-3f));
  std::size_t old = 0;
  // Pairs that touched before and have no contact now: kept through the grace period.
  const auto keepMissing = [&](std::uint64_t upTo) {
    for (; old < touching_.size() && touching_[old].key < upTo; ++old) {
      if (touching_[old].missed < grace)
        nextTouching_.push_back({touching_[old].key, touching_[old].missed + 1});
    }
  };
  for (std::size_t begin = 0; begin < scratch_.size();) {
    const std::uint64_t key = scratch_[begin].key;
    std::size_t end = begin + 1;
    while (end < scratch_.size() && scratch_[end].key == key) ++end;
    keepMissing(key);
    const bool was = old < touching_.size() && touching_[old].key == key;
    if (was) {
      ++old;
      nextTouching_.push_back({key, 0});
      begin = end;
      continue;
    }
    // Side A is body 0 of the group's first manifold; later manifolds may list the pair swapped.
    const btPersistentManifold* first = dispatcher_->getManifoldByIndexInternal(scratch_[begin].manifold);
    Side a{first->getBody0(), static_cast<const PhysObject*>(first->getBody0()->getUserPointer()), nullptr};
    Side b{first->getBody1(), static_cast<const PhysObject*>(first->getBody1()->getUserPointer()), nullptr};
    struct Point {
      btVector3 point;
      btVector3 normalOnA;  // from B towards A
      float distance;
      float impulse;
      ColliderRec* ca;
      ColliderRec* cb;
    };
    std::vector<Point> points;
    float closest = BT_LARGE_FLOAT;
    for (std::size_t g = begin; g < end; ++g) {
      const btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(scratch_[g].manifold);
      const bool swapped = m->getBody0() != a.object;
      for (int p = 0; p < m->getNumContacts(); ++p) {
        const btManifoldPoint& pt = m->getContactPoint(p);
        closest = std::min(closest, pt.getDistance());
        // On the surface of a static side (sparks belong on the wall), else half way between.
        const bool staticA = static_cast<const PhysObject*>(m->getBody0()->getUserPointer())->body == nullptr;
        const bool staticB = static_cast<const PhysObject*>(m->getBody1()->getUserPointer())->body == nullptr;
        const btVector3 mid = staticA   ? pt.getPositionWorldOnA()
                              : staticB ? pt.getPositionWorldOnB()
                                        : (pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f;
        ColliderRec* c0 = ChildCollider(m->getBody0(), pt.m_index0);
        ColliderRec* c1 = ChildCollider(m->getBody1(), pt.m_index1);
        const btVector3 n = swapped ? -pt.m_normalWorldOnB : pt.m_normalWorldOnB;
        points.push_back(
            {mid, n, pt.getDistance(), pt.getAppliedImpulse(), swapped ? c1 : c0, swapped ? c0 : c1});
      }
    }
    begin = end;
    if (closest > kTouchDistance) continue;
    nextTouching_.push_back({key, 0});
    std::stable_sort(points.begin(), points.end(),
                     [](const Point& x, const Point& y) { return x.distance < y.distance; });
    a.collider = points.front().ca;
    b.collider = points.front().cb;
    if (a.collider == nullptr || b.collider == nullptr) continue;

    if (a.rec->kind == ObjKind::Trigger || b.rec->kind == ObjKind::Trigger) {
      events_.push_back({true, Receivers(a), {}, b.collider->collider});
      events_.push_back({true, Receivers(b), {}, a.collider->collider});
      continue;
    }
    const btVector3 where = points.front().point;
    const btVector3 rel = PointVelocity(*b.rec, where) - PointVelocity(*a.rec, where);
    btVector3 impulse(0, 0, 0);
    for (const Point& p : points) impulse += p.normalOnA * p.impulse;
    const auto build = [&](const Side& self, const Side& other, float sign) {
      PendingEvent ev;
      ev.receivers = Receivers(self);
      Collision& c = ev.collision;
      c.collider = other.collider->collider;
      c.rigidbody = BodyOf(other);
      c.gameObject =
          BodyOf(other) != nullptr ? &BodyOf(other)->gameObject() : &other.collider->collider->gameObject();
      c.relativeVelocity = FromBt(rel * sign);
      c.impulse = FromBt(impulse * sign);
      for (const Point& p : points) {
        if (p.distance > kTouchDistance && !c.contacts.empty()) continue;
        ContactPoint cp;
        cp.point = FromBt(p.point);
        cp.normal = FromBt(p.normalOnA * sign);
        cp.separation = p.distance;
        ColliderRec* mine = sign > 0 ? p.ca : p.cb;
        ColliderRec* theirs = sign > 0 ? p.cb : p.ca;
        if (mine != nullptr) cp.thisCollider = mine->collider;
        if (theirs != nullptr) cp.otherCollider = theirs->collider;
        c.contacts.push_back(cp);
      }
      return ev;
    };
    events_.push_back(build(a, b, 1.0f));
    events_.push_back(build(b, a, -1.0f));
  }
  keepMissing(~0ULL);
  touching_.swap(nextTouching_);
}

void PhysicsImpl::DispatchEvents() {
  if (events_.empty()) return;
  std::vector<PendingEvent> events;
  events.swap(events_);
  std::vector<Ref<Component>> targets;
  for (const PendingEvent& ev : events) {
    for (const Ref<GameObject>& r : ev.receivers) {
      GameObject* go = r.Get();
      if (go == nullptr) continue;
      targets.clear();
      for (const auto& c : go->components()) targets.emplace_back(c.get());
      for (const Ref<Component>& t : targets) {
        Component* c = t.Get();
        if (c == nullptr || !c->isActiveAndEnabled()) continue;
        if (!ev.trigger) {
          c->OnCollisionEnter(ev.collision);
          continue;
        }
        if (Collider* other = ev.other.Get()) c->OnTriggerEnter(*other);
      }
    }
  }
}

}  // namespace fw::detail
