// Meshes (indexed triangles) and axis-aligned bounds, shared by physics, navigation and rendering.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/math.hpp"

namespace fw {

// Axis-aligned box. [Units: m]
struct Bounds {
  Vector3 center{0.0f};
  Vector3 extents{0.0f};  // half the size on each axis

  [[nodiscard]] Vector3 min() const { return center - extents; }
  [[nodiscard]] Vector3 max() const { return center + extents; }
  [[nodiscard]] Vector3 size() const { return extents * 2.0f; }
  static Bounds FromMinMax(const Vector3& lo, const Vector3& hi) {
    return {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
  }
  void Encapsulate(const Vector3& p) { *this = FromMinMax(glm::min(min(), p), glm::max(max(), p)); }
  [[nodiscard]] bool Contains(const Vector3& p) const {
    const Vector3 lo = min();
    const Vector3 hi = max();
    return p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x <= hi.x && p.y <= hi.y && p.z <= hi.z;
  }
  [[nodiscard]] bool Intersects(const Bounds& o) const {
    const Vector3 d = glm::abs(center - o.center);
    const Vector3 e = extents + o.extents;
    return d.x <= e.x && d.y <= e.y && d.z <= e.z;
  }
};

// Triangles in local space. Winding: clockwise seen from the front in the left-handed frame, so
// that a floor whose front faces +y has indices (a, b, c) with Cross(b - a, c - a) pointing up.
struct Mesh {
  std::string name;
  std::vector<Vector3> vertices;
  std::vector<std::uint32_t> indices;  // three per triangle
  std::vector<Vector3> normals;        // empty or one per vertex
  std::vector<Vector2> uvs;            // empty or one per vertex

  [[nodiscard]] std::size_t triangleCount() const { return indices.size() / 3; }
  [[nodiscard]] Bounds bounds() const {
    if (vertices.empty()) return {};
    Vector3 lo = vertices.front();
    Vector3 hi = vertices.front();
    for (const Vector3& v : vertices) {
      lo = glm::min(lo, v);
      hi = glm::max(hi, v);
    }
    return Bounds::FromMinMax(lo, hi);
  }
};

using MeshPtr = std::shared_ptr<const Mesh>;

}  // namespace fw
