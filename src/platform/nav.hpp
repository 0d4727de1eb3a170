// Navigation mesh of the drivable surfaces: built from triangle meshes, queried for points and paths.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/math.hpp"
#include "platform/mesh.hpp"
#include "platform/world.hpp"

namespace fw {

namespace detail {
class NavImpl;
}

// Area masks: bit n stands for area n. [Limit: areas 0..15]
inline constexpr int kAllAreas = -1;

enum class NavMeshPathStatus : std::uint8_t {
  PathComplete,  // reaches the target
  PathPartial,   // ends at the reachable point nearest the target
  PathInvalid,   // no path
};

class NavMeshPath {
 public:
  // From the start point to the end point, turning at each corner. [Units: m] world space
  std::vector<Vector3> corners;
  NavMeshPathStatus status = NavMeshPathStatus::PathInvalid;
  void ClearCorners() {
    corners.clear();
    status = NavMeshPathStatus::PathInvalid;
  }
};

struct NavMeshHit {
  // The point found on the mesh; +infinity in every coordinate when nothing was found.
  Vector3 position{0.0f};
  // FindClosestEdge: the edge's normal along the ground, pointing into the mesh. Otherwise up.
  Vector3 normal{0.0f};
  float distance = 0.0f;  // [Units: m] from the query point
  int mask = 0;           // area bit of the polygon found
  bool hit = false;
};

// One walkable surface to build from. Triangles must wind so that Cross(b - a, c - a) points up
// (as in Mesh); faces pointing down or steeper than the slope limit are not walkable.
struct NavMeshBuildSource {
  MeshPtr mesh;
  Matrix4x4 transform{1.0f};  // local to world
  int area = 0;               // [Limit: 0..15]
};

// Build settings; the defaults suit cars on city roads.
struct NavMeshBuildSettings {
  float agentRadius = 1.0f;           // [Units: m] the mesh keeps this far from its edges
  float agentHeight = 2.0f;           // [Units: m] clearance needed under overpasses
  float agentMaxSlope = 35.0f;        // [Units: deg]
  float agentMaxClimb = 0.3f;         // [Units: m] steps up to this are driven over (not kerbs)
  float cellSize = 0.3f;              // [Units: m] horizontal resolution
  float cellHeight = 0.2f;            // [Units: m] vertical resolution
  int tileSize = 256;                 // [Units: cells] [Limit: 16..1024] the mesh is built in square tiles
  float minRegionArea = 8.0f;         // [Units: m^2] smaller islands are dropped
  float mergeRegionArea = 40.0f;      // [Units: m^2] smaller regions merge into neighbours
  float edgeMaxLength = 30.0f;        // [Units: m] polygon edges are split beyond this
  float edgeMaxError = 1.3f;          // [Units: cells] contour simplification
  float detailSampleDistance = 6.0f;  // [Units: cells] height detail sampling
  float detailSampleMaxError = 1.0f;  // [Units: cell heights]
};

// The world's navigation mesh (one per world: world.GetSystem<NavMesh>()). Queries on an empty mesh
// find nothing.
class NavMesh final : public WorldSystem {
 public:
  explicit NavMesh(World& world);
  ~NavMesh() override;
  NavMesh(const NavMesh&) = delete;
  NavMesh& operator=(const NavMesh&) = delete;

  // Replaces the mesh with one built from the sources. On failure logs why, returns false and keeps
  // the mesh it had.
  bool Build(const std::vector<NavMeshBuildSource>& sources, const NavMeshBuildSettings& settings = {});
  void Clear();
  [[nodiscard]] bool isBuilt() const;
  [[nodiscard]] int polygonCount() const;
  [[nodiscard]] Bounds bounds() const;

  // [Units: m] Half size of the box searched around the points given to CalculatePath and
  // FindClosestEdge for the mesh point they stand for.
  Vector3 queryExtents{3.0f, 5.0f, 3.0f};

  // The mesh point nearest to `sourcePosition` within maxDistance (a sphere).
  bool SamplePosition(const Vector3& sourcePosition, NavMeshHit& hit, float maxDistance,
                      int areaMask = kAllAreas) const;
  // The mesh boundary nearest to the mesh point that `sourcePosition` stands for.
  bool FindClosestEdge(const Vector3& sourcePosition, NavMeshHit& hit, int areaMask = kAllAreas) const;
  // A path between the mesh points the two positions stand for. True for complete and partial paths;
  // the corners start at the source's mesh point.
  bool CalculatePath(const Vector3& sourcePosition, const Vector3& targetPosition, int areaMask,
                     NavMeshPath& path) const;
  bool CalculatePath(const Vector3& sourcePosition, const Vector3& targetPosition, NavMeshPath& path) const {
    return CalculatePath(sourcePosition, targetPosition, kAllAreas, path);
  }

 private:
  std::unique_ptr<detail::NavImpl> impl_;
};

}  // namespace fw
