// NavMesh: the world's navigation mesh and its Detour queries (nearest point, nearest edge, paths).
#include <DetourCommon.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/nav/nav_impl.hpp"

namespace fw {

namespace detail {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kFarWall = 1000.0f;  // [Units: m] how far the edge search may look

// The low 16 bits of the mask become Detour's include flags, so a polygon passes when it shares at
// least one bit with them: -1 gives 0xffff, and 0 lets nothing through.
dtQueryFilter FilterFor(int areaMask) {
  dtQueryFilter filter;
  filter.setIncludeFlags(static_cast<unsigned short>(static_cast<unsigned int>(areaMask) & 0xffffU));
  filter.setExcludeFlags(0);
  return filter;
}

// Callers reset the hit before their first check, so each path that returns false leaves
// infinities and no stale position.
void Miss(NavMeshHit& hit) {
  hit.position = Vector3(kInf);
  hit.normal = kZero;
  hit.distance = kInf;
  hit.mask = 0;
  hit.hit = false;
}

// Keeps the polygon whose nearest point is closest to a centre, straight-line distance.
class NearestPoly final : public dtPolyQuery {
 public:
  NearestPoly(const dtNavMeshQuery& query, const float* center) : query_(query), center_(center) {}
  // Detour may hand over the polygons in several batches, so the best result lives in members and
  // carries from one call to the next.
  void process(const dtMeshTile* /*tile*/, dtPoly** /*polys*/, dtPolyRef* refs, int count) override {
    for (int i = 0; i < count; ++i) {
      float closest[3];
      if (dtStatusFailed(query_.closestPointOnPoly(refs[i], center_, closest, nullptr))) continue;
      const float d = dtVdistSqr(center_, closest);
      // Squared distances order the same way as real ones, which spares a square root; on a tie
      // the polygon seen first stays.
      if (d < bestDistSq) {
        bestDistSq = d;
        best = refs[i];
        dtVcopy(bestPoint, closest);
      }
    }
  }
  // Detour's null reference, still here after the query when no polygon was found.
  dtPolyRef best = 0;
  float bestDistSq = std::numeric_limits<float>::max();
  float bestPoint[3] = {0, 0, 0};

 private:
  const dtNavMeshQuery& query_;
  const float* center_;
};

// Areas 1 to 16 map to bits 0 to 15: area 1 gives 1, area 3 gives 4, area 16 gives 32768. Area 0,
// areas above 16 and an invalid reference give 0.
int AreaBit(const dtNavMesh& mesh, dtPolyRef ref) {
  const dtMeshTile* tile = nullptr;
  const dtPoly* poly = nullptr;
  if (dtStatusFailed(mesh.getTileAndPolyByRef(ref, &tile, &poly))) return 0;
  const unsigned int area = poly->getArea();
  return area > 0 && area <= 16 ? static_cast<int>(1U << (area - 1U)) : 0;
}

}  // namespace

// Polygons are picked by their bounds touching the box, so the point found can lie outside it; a
// caller that needs a limit must check the distance. ref and point are written only on success.
bool NavImpl::Nearest(const Vector3& p, const Vector3& extents, const dtQueryFilter& filter, dtPolyRef& ref,
                      Vector3& point) const {
  if (!ready()) return false;
  const float center[3] = {p.x, p.y, p.z};
  const float half[3] = {extents.x, extents.y, extents.z};
  NearestPoly q(*built.query, center);
  built.query->queryPolygons(center, half, &filter, &q);
  if (q.best == 0) return false;
  ref = q.best;
  point = {q.bestPoint[0], q.bestPoint[1], q.bestPoint[2]};
  return true;
}

}  // namespace detail

NavMesh::NavMesh(World& /*world*/) : impl_(std::make_unique<detail::NavImpl>()) {}
NavMesh::~NavMesh() = default;

// A failed build returns before the assignment, so a mesh already in use keeps answering queries.
bool NavMesh::Build(const std::vector<NavMeshBuildSource>& sources, const NavMeshBuildSettings& settings) {
  detail::BuiltNavMesh built = detail::BuildNavMesh(sources, settings);
  if (!built.query) return false;
  impl_->built = std::move(built);
  return true;
}

// Assigning an empty result frees the mesh and its query and sets the polygon count to 0; the
// scratch buffers stay.
void NavMesh::Clear() { impl_->built = {}; }
bool NavMesh::isBuilt() const { return impl_->ready(); }
int NavMesh::polygonCount() const { return impl_->built.polygons; }
Bounds NavMesh::bounds() const { return impl_->built.bounds; }

// With maxDistance 10 the reach goes 2, 8, 10. A point found at 2.5 with the first box is not
// accepted, since one at 2.2 straight above could have been missed; the second box settles it.
bool NavMesh::SamplePosition(const Vector3& sourcePosition, NavMeshHit& hit, float maxDistance,
                             int areaMask) const {
  detail::Miss(hit);
  // Written as a negation so that NaN is refused along with negative distances.
  if (!impl_->ready() || !(maxDistance >= 0.0f)) return false;
  const dtQueryFilter filter = detail::FilterFor(areaMask);
  // Widen the box until the nearest point found lies inside the sphere that the box holds: nothing
  // nearer can then lie outside it. Keeps wide searches cheap where the mesh is close.
  float reach = std::min(maxDistance, 2.0f);
  for (;;) {
    dtPolyRef ref = 0;
    Vector3 point;
    if (impl_->Nearest(sourcePosition, Vector3(reach), filter, ref, point)) {
      const float d = Distance(point, sourcePosition);
      if (d <= reach || reach >= maxDistance) {
        // Only the widest box can give a point beyond maxDistance, as its corners reach farther
        // than the sphere.
        if (d > maxDistance) return false;
        hit.position = point;
        hit.normal = kUp;
        hit.distance = d;
        hit.mask = detail::AreaBit(*impl_->built.mesh, ref);
        hit.hit = true;
        return true;
      }
    }
    if (reach >= maxDistance) return false;
    reach = std::min(maxDistance, reach * 4.0f);
  }
}

// Works from the source snapped onto the mesh: the distance counts from that point, and the mask
// is that of the polygon it lies on, not of one at the edge.
bool NavMesh::FindClosestEdge(const Vector3& sourcePosition, NavMeshHit& hit, int areaMask) const {
  detail::Miss(hit);
  const dtQueryFilter filter = detail::FilterFor(areaMask);
  dtPolyRef ref = 0;
  Vector3 start;
  if (!impl_->Nearest(sourcePosition, queryExtents, filter, ref, start)) return false;
  const float center[3] = {start.x, start.y, start.z};
  float distance = 0.0f;
  float point[3];
  float normal[3];
  if (dtStatusFailed(impl_->built.query->findDistanceToWall(ref, center, detail::kFarWall, &filter, &distance,
                                                            point, normal))) {
    return false;
  }
  // When no wall is in range the search returns its own radius as the distance, and point and
  // normal then describe no edge.
  if (distance >= detail::kFarWall) return false;
  hit.position = {point[0], point[1], point[2]};
  hit.normal = {normal[0], normal[1], normal[2]};
  hit.distance = distance;
  hit.mask = detail::AreaBit(*impl_->built.mesh, ref);
  hit.hit = true;
  return true;
}

// Finds a corridor of polygons from start to end, then pulls it tight into corners. Both steps
// write to buffers shared by all calls on this mesh, so two calls must not run at once.
bool NavMesh::CalculatePath(const Vector3& sourcePosition, const Vector3& targetPosition, int areaMask,
                            NavMeshPath& path) const {
  path.ClearCorners();
  const dtQueryFilter filter = detail::FilterFor(areaMask);
  dtPolyRef startRef = 0;
  dtPolyRef endRef = 0;
  Vector3 start;
  Vector3 end;
  if (!impl_->Nearest(sourcePosition, queryExtents, filter, startRef, start) ||
      !impl_->Nearest(targetPosition, queryExtents, filter, endRef, end)) {
    return false;
  }
  dtNavMeshQuery& query = *impl_->built.query;
  std::vector<dtPolyRef>& polys = impl_->polys;
  const float s[3] = {start.x, start.y, start.z};
  float e[3] = {end.x, end.y, end.z};
  int count = 0;
  // An unreachable target still succeeds, with a corridor to the polygon where the search came
  // closest. A corridor longer than the buffer is cut at its far end.
  const dtStatus found =
      query.findPath(startRef, endRef, s, e, &filter, polys.data(), &count, static_cast<int>(polys.size()));
  if (dtStatusFailed(found) || count == 0) return false;
  const bool reached = polys[static_cast<std::size_t>(count) - 1] == endRef;
  // Short of the target: end at the reachable polygon's point nearest to it.
  if (!reached) query.closestPointOnPoly(polys[static_cast<std::size_t>(count) - 1], e, e, nullptr);
  std::vector<float>& straight = impl_->straight;
  // Three floats make a corner, so the 3072 floats hold 1024; corner 2 starts at float 6.
  const int maxCorners = static_cast<int>(straight.size() / 3);
  int corners = 0;
  if (dtStatusFailed(query.findStraightPath(s, e, polys.data(), count, straight.data(), nullptr, nullptr,
                                            &corners, maxCorners, 0)) ||
      corners == 0) {
    return false;
  }
  path.corners.reserve(static_cast<std::size_t>(corners));
  for (int i = 0; i < corners; ++i) {
    const auto k = static_cast<std::size_t>(i) * 3;
    path.corners.emplace_back(straight[k], straight[k + 1], straight[k + 2]);
  }
  const bool complete = reached && !dtStatusDetail(found, DT_PARTIAL_RESULT);
  path.status = complete ? NavMeshPathStatus::PathComplete : NavMeshPathStatus::PathPartial;
  return true;
}

}  // namespace fw
