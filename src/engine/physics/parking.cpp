// Parking of inert bodies (kinematic, without collision detection): out of every Bullet world, in a
// grid of world cells that queries still search, moved, woken and put to sleep as a step would.
#include <cmath>
#include <limits>

#include "engine/physics/physics_impl.hpp"
#include "platform/game_object.hpp"

namespace fw::detail {

namespace {

constexpr float kParkingCell = 32.0f;  // [Units: m]
constexpr std::int64_t kHalfRange = std::int64_t{1} << 20;

std::int64_t CellCoord(float v) {
  const float c = std::isfinite(v) ? std::floor(v / kParkingCell) : 0.0f;
  return static_cast<std::int64_t>(
      std::clamp(c, -static_cast<float>(kHalfRange), static_cast<float>(kHalfRange - 1)));
}

std::uint64_t CellKey(std::int64_t x, std::int64_t y, std::int64_t z) {
  return static_cast<std::uint64_t>(x + kHalfRange) | (static_cast<std::uint64_t>(y + kHalfRange) << 21U) |
         (static_cast<std::uint64_t>(z + kHalfRange) << 42U);
}

std::uint64_t CellOf(const btVector3& lo, const btVector3& hi) {
  const btVector3 c = (lo + hi) * 0.5f;
  return CellKey(CellCoord(c.x()), CellCoord(c.y()), CellCoord(c.z()));
}

}  // namespace

bool PhysicsImpl::IsInert(const BodyRec& rec) const {
  const Rigidbody& rb = *rec.rigidbody;
  if (!rb.isKinematic_ || rb.detectCollisions_ || !rec.triggers.empty()) return false;
  // Its moves are heard through the transform watch, which must be free for it.
  const TransformWatcher* watch = rb.transform().watcher();
  return watch == nullptr || watch == &rec;
}

void PhysicsImpl::ParkInert(BodyRec& rec) {
  rec.inert = true;
  rec.obj.inWorld = true;
  ++inertCount_;
  PlaceInParking(rec);
  rec.rigidbody->transform().SetWatcher(&rec);
  if (rec.body->getActivationState() != ISLAND_SLEEPING) MarkInertAwake(rec, false);
}

void PhysicsImpl::LeaveParking(BodyRec& rec) {
  if (!rec.inert) return;
  UnplaceFromParking(rec);
  Transform& t = rec.rigidbody->transform();
  if (t.watcher() == &rec) t.SetWatcher(nullptr);
  // Moves since the last step are read now, as a jump: the step would otherwise see the whole way
  // from where it was parked as this step's motion.
  if (t.poseVersion() != rec.seenVersion) {
    const btTransform pose = BodyPoseFromObject(t, rec.com);
    rec.body->setWorldTransform(pose);
    rec.body->setInterpolationWorldTransform(pose);
    rec.prevPose = rec.currPose = pose;
    rec.seenVersion = t.poseVersion();
  }
  rec.inert = false;
  rec.obj.inWorld = false;
  --inertCount_;
  DropFromInertLists(rec);
}

void PhysicsImpl::PlaceInParking(BodyRec& rec) {
  rec.body->getCollisionShape()->getAabb(rec.body->getWorldTransform(), rec.parkingMin, rec.parkingMax);
  const btVector3 half = (rec.parkingMax - rec.parkingMin) * 0.5f;
  parkingReach_ = std::max({parkingReach_, half.x(), half.y(), half.z()});
  rec.parkingCell = CellOf(rec.parkingMin, rec.parkingMax);
  std::vector<BodyRec*>& bodies = parking_[rec.parkingCell].bodies;
  rec.parkingSlot = static_cast<std::uint32_t>(bodies.size());
  bodies.push_back(&rec);
}

void PhysicsImpl::UnplaceFromParking(BodyRec& rec) {
  const auto it = parking_.find(rec.parkingCell);
  if (it == parking_.end()) return;
  std::vector<BodyRec*>& bodies = it->second.bodies;
  BodyRec* last = bodies.back();
  bodies[rec.parkingSlot] = last;
  last->parkingSlot = rec.parkingSlot;
  bodies.pop_back();
  if (bodies.empty()) parking_.erase(it);
}

void PhysicsImpl::MoveInParking(BodyRec& rec) {
  UnplaceFromParking(rec);
  PlaceInParking(rec);
}

void PhysicsImpl::QueueInertMove(BodyRec& rec) {
  if (rec.inertMoveListed) return;
  rec.inertMoveListed = true;
  rec.inertMovedIndex = inertMoved_.size();
  inertMoved_.push_back(&rec);
}

void PhysicsImpl::MarkInertAwake(BodyRec& rec, bool moved) {
  if (rec.body->getActivationState() == ISLAND_SLEEPING) rec.body->setActivationState(ACTIVE_TAG);
  if (rec.inertAwakeListed) {
    InertAwake& entry = inertAwake_[rec.inertAwakeIndex];
    entry.still = 0.0f;
    entry.moved = entry.moved || moved;
    return;
  }
  rec.inertAwakeListed = true;
  rec.inertAwakeIndex = inertAwake_.size();
  inertAwake_.push_back({&rec, 0.0f, moved});
}

void PhysicsImpl::DropFromInertLists(BodyRec& rec) {
  // Holes, skipped and closed later: the lists are long when many bodies move at once.
  if (rec.inertMoveListed && rec.inertMovedIndex < inertMoved_.size() &&
      inertMoved_[rec.inertMovedIndex] == &rec)
    inertMoved_[rec.inertMovedIndex] = nullptr;
  if (rec.inertAwakeListed && rec.inertAwakeIndex < inertAwake_.size() &&
      inertAwake_[rec.inertAwakeIndex].rec == &rec) {
    inertAwake_[rec.inertAwakeIndex].rec = nullptr;
    ++inertAwakeHoles_;
  }
  rec.inertMoveListed = rec.inertAwakeListed = false;
}

void PhysicsImpl::StepInert(float dt) {
  std::vector<BodyRec*> moved;
  moved.swap(inertMoved_);
  for (BodyRec* bp : moved) {
    if (bp == nullptr) continue;
    BodyRec& rec = *bp;
    rec.inertMoveListed = false;
    if (!rec.inert) continue;
    Rigidbody& rb = *rec.rigidbody;
    btRigidBody& body = *rec.body;
    Transform& t = rb.transform();
    rec.obj.layer = LayerOf(rb.gameObject());
    const bool byHand = t.poseVersion() != rec.seenVersion;
    const bool move = rec.hasMovePosition || rec.hasMoveRotation;
    if (byHand || move) {
      const btTransform target = TakePendingPose(rec, t, byHand);
      btVector3 linear;
      btVector3 angular;
      btTransformUtil::calculateVelocity(body.getWorldTransform(), target, dt, linear, angular);
      body.setWorldTransform(target);
      body.setInterpolationWorldTransform(target);
      body.setLinearVelocity(linear);
      body.setAngularVelocity(angular);
      rec.prevPose = rec.currPose = target;
      if (move) {
        // As the step writes a kinematic body moved through the body back to its object.
        Vector3 p;
        Quaternion q;
        ObjectPoseFromBody(target, rec.com, p, q);
        t.SetPositionAndRotation(p, q);
      }
      rec.seenVersion = t.poseVersion();
      MoveInParking(rec);
      MarkInertAwake(rec, true);
    }
    t.SetWatcher(&rec);
  }
  // Still ones lose the velocity of their last move, and sleep after two still seconds.
  for (InertAwake& entry : inertAwake_) {
    if (entry.rec == nullptr) continue;
    if (entry.moved) {
      entry.moved = false;
      continue;
    }
    btRigidBody& body = *entry.rec->body;
    // Nothing else sets an inert body's velocity: clearing it once after its move is enough.
    if (entry.still == 0.0f) {
      body.setLinearVelocity(btVector3(0, 0, 0));
      body.setAngularVelocity(btVector3(0, 0, 0));
    }
    entry.still += dt;
    if (entry.still > gDeactivationTime) {
      body.setActivationState(ISLAND_SLEEPING);
      entry.rec->inertAwakeListed = false;
      entry.rec = nullptr;
      ++inertAwakeHoles_;
    }
  }
  if (inertAwakeHoles_ * 2 < inertAwake_.size() || inertAwakeHoles_ == 0) return;
  std::size_t kept = 0;
  for (const InertAwake& entry : inertAwake_) {
    if (entry.rec == nullptr) continue;
    entry.rec->inertAwakeIndex = kept;
    inertAwake_[kept++] = entry;
  }
  inertAwake_.resize(kept);
  inertAwakeHoles_ = 0;
}

void PhysicsImpl::ForEachParked(const btVector3& lo, const btVector3& hi,
                                const std::function<void(BodyRec&)>& fn) const {
  if (inertCount_ == 0) return;
  const btVector3 reach(parkingReach_, parkingReach_, parkingReach_);
  const btVector3 a = lo - reach;
  const btVector3 b = hi + reach;
  const std::int64_t x0 = CellCoord(a.x());
  const std::int64_t x1 = CellCoord(b.x());
  const std::int64_t y0 = CellCoord(a.y());
  const std::int64_t y1 = CellCoord(b.y());
  const std::int64_t z0 = CellCoord(a.z());
  const std::int64_t z1 = CellCoord(b.z());
  const double range =
      static_cast<double>(x1 - x0 + 1) * static_cast<double>(y1 - y0 + 1) * static_cast<double>(z1 - z0 + 1);
  const auto visit = [&](const ParkingCell& cell) {
    for (BodyRec* rec : cell.bodies) {
      if (lo.x() <= rec->parkingMax.x() && rec->parkingMin.x() <= hi.x() && lo.y() <= rec->parkingMax.y() &&
          rec->parkingMin.y() <= hi.y() && lo.z() <= rec->parkingMax.z() && rec->parkingMin.z() <= hi.z()) {
        fn(*rec);
      }
    }
  };
  // Look up the cells the box covers, or walk the occupied ones when there are fewer of those.
  if (range <= static_cast<double>(parking_.size())) {
    for (std::int64_t x = x0; x <= x1; ++x) {
      for (std::int64_t y = y0; y <= y1; ++y) {
        for (std::int64_t z = z0; z <= z1; ++z) {
          if (const auto it = parking_.find(CellKey(x, y, z)); it != parking_.end()) visit(it->second);
        }
      }
    }
    return;
  }
  for (const auto& [key, cell] : parking_) visit(cell);
}

}  // namespace fw::detail
