// Box and wheel meshes with outward winding, normals and texture coordinates.
#include "world/meshes.hpp"

#include <cmath>

namespace fw {

namespace {

// A quad around `centre` spanned by ±u and ±v; its front faces along Cross(u, v).
void AddQuad(Mesh& m, const Vector3& centre, const Vector3& u, const Vector3& v) {
  const auto base = static_cast<std::uint32_t>(m.vertices.size());
  const Vector3 n = Normalized(Cross(u, v));
  m.vertices.insert(m.vertices.end(), {centre - u - v, centre + u - v, centre + u + v, centre - u + v});
  m.normals.insert(m.normals.end(), {n, n, n, n});
  m.uvs.insert(m.uvs.end(), {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}});
  m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

}  // namespace

MeshPtr MakeBoxMesh(const Vector3& size, std::string name) {
  auto m = std::make_shared<Mesh>();
  m->name = std::move(name);
  const Vector3 h = glm::abs(size) * 0.5f;
  const Vector3 x{h.x, 0.0f, 0.0f};
  const Vector3 y{0.0f, h.y, 0.0f};
  const Vector3 z{0.0f, 0.0f, h.z};
  AddQuad(*m, x, y, z);   // +x
  AddQuad(*m, -x, z, y);  // -x
  AddQuad(*m, y, z, x);   // +y
  AddQuad(*m, -y, x, z);  // -y
  AddQuad(*m, z, x, y);   // +z
  AddQuad(*m, -z, y, x);  // -z
  return m;
}

MeshPtr MakeWheelMesh(float radius, float width, int segments, std::string name) {
  auto m = std::make_shared<Mesh>();
  m->name = std::move(name);
  const int n = std::max(3, segments);
  const float r = std::fabs(radius);
  const float half = std::fabs(width) * 0.5f;
  const auto count = static_cast<std::uint32_t>(n);

  // Tread: a ring of vertex pairs (left, right) with radial normals; the seam repeats the first pair
  // so that the texture wraps once around.
  for (int i = 0; i <= n; ++i) {
    const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
    const Vector3 radial{0.0f, std::cos(a), std::sin(a)};
    const float u = static_cast<float>(i) / static_cast<float>(n);
    m->vertices.insert(m->vertices.end(),
                       {Vector3{-half, 0.0f, 0.0f} + radial * r, Vector3{half, 0.0f, 0.0f} + radial * r});
    m->normals.insert(m->normals.end(), {radial, radial});
    m->uvs.insert(m->uvs.end(), {{u, 0.0f}, {u, 1.0f}});
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t l0 = 2 * i, r0 = 2 * i + 1, l1 = 2 * i + 2, r1 = 2 * i + 3;
    m->indices.insert(m->indices.end(), {l0, l1, r1, l0, r1, r0});
  }

  // Caps: a fan around each hub, facing out along the axle.
  for (const float side : {1.0f, -1.0f}) {
    const auto hub = static_cast<std::uint32_t>(m->vertices.size());
    const Vector3 normal{side, 0.0f, 0.0f};
    m->vertices.push_back({side * half, 0.0f, 0.0f});
    m->normals.push_back(normal);
    m->uvs.emplace_back(0.5f, 0.5f);
    for (int i = 0; i < n; ++i) {
      const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
      m->vertices.push_back({side * half, r * std::cos(a), r * std::sin(a)});
      m->normals.push_back(normal);
      m->uvs.emplace_back(0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a));
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t a = hub + 1 + i;
      const std::uint32_t b = hub + 1 + (i + 1) % count;
      if (side > 0.0f) {
        m->indices.insert(m->indices.end(), {hub, a, b});
      } else {
        m->indices.insert(m->indices.end(), {hub, b, a});
      }
    }
  }
  return m;
}

}  // namespace fw
