// Prop templates, their meshes and materials, placement from the map, and the prop layer's limit.
#include "world/props.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "platform/log.hpp"
#include "platform/material.hpp"
#include "platform/mesh_renderer.hpp"
#include "platform/physics.hpp"
#include "platform/transform.hpp"
#include "traffic/limit_render_distance.hpp"
#include "traffic/unfreeze_manager.hpp"
#include "traffic/unfreeze_on_collision.hpp"
#include "world/meshes.hpp"

namespace fw {

namespace {

// Builds the loose street props as inactive templates and stamps copies of them onto the map.
// MakePropTemplates secures the prop layer first, then makes each mesh procedurally and hands it
// to a recipe that adds body, renderer, collider and freezing component in that order. PlaceProps
// copies those templates under one parent and lets its manager collect them. The camera limit goes
// through the same layer lookup, so it finds the layer under the same name.
constexpr int kFirstUserLayer = 8;
constexpr int kRoundSegments = 16;

// A closed truncated cone (a cylinder when both radii match) standing on the origin, axis up.
MeshPtr MakeFrustumMesh(float bottomRadius, float topRadius, float height, std::string name) {
  auto m = std::make_shared<Mesh>();
  m->name = std::move(name);
  const auto n = static_cast<std::uint32_t>(kRoundSegments);
  const Vector3 top{0.0f, height, 0.0f};
  const auto ring = [&](std::uint32_t i, float radius, float y) {
    // The modulo wraps the index, so ring point n lands exactly on point 0 with no rounding gap.
    const float a = 2.0f * kPi * static_cast<float>(i % n) / static_cast<float>(n);
    return Vector3{std::cos(a) * radius, y, std::sin(a) * radius};
  };
  // Side: smooth normals tilted by the slope.
  for (std::uint32_t i = 0; i < n; ++i) {
    const Vector3 radial = Normalized(ring(i, 1.0f, 0.0f));
    // Height weights the outward part and the radius difference the upward part, which is
    // perpendicular to the slope. The cone (0.22 to 0.04 over 0.75) gives 0.75 out and 0.18 up,
    // about (0.97, 0.23) once normalized; equal radii give no tilt.
    const Vector3 normal = Normalized(radial * height + kUp * (bottomRadius - topRadius));
    m->vertices.insert(m->vertices.end(), {ring(i, bottomRadius, 0.0f), ring(i, topRadius, height)});
    m->normals.insert(m->normals.end(), {normal, normal});
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t b0 = 2 * i;
    const std::uint32_t t0 = b0 + 1;
    // Vertices alternate bottom, top, so segment i starts at 2 * i. The last segment, 15, wraps to
    // vertices 0 and 1 and closes the side.
    const std::uint32_t b1 = 2 * ((i + 1) % n);
    const std::uint32_t t1 = b1 + 1;
    m->indices.insert(m->indices.end(), {b0, t0, b1, t0, t1, b1});
  }
  // Caps: a fan each, flat normals.
  const auto cap = [&](float radius, const Vector3& centre, const Vector3& normal, bool facingUp) {
    // Caps get their own vertices instead of reusing the side's, because their flat normals differ
    // from the smooth side normals at the rim. The centre is at c and the rim at c + 1 to c + 16.
    const auto c = static_cast<std::uint32_t>(m->vertices.size());
    m->vertices.push_back(centre);
    m->normals.push_back(normal);
    for (std::uint32_t i = 0; i < n; ++i) {
      m->vertices.push_back(ring(i, radius, centre.y));
      m->normals.push_back(normal);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t a = c + 1 + i;
      const std::uint32_t b = c + 1 + (i + 1) % n;
      // Seen from above, the two caps need opposite index order so that each triangle faces out of
      // the solid.
      if (facingUp) {
        m->indices.insert(m->indices.end(), {c, b, a});
      } else {
        m->indices.insert(m->indices.end(), {c, a, b});
      }
    }
  };
  cap(topRadius, top, kUp, true);
  cap(bottomRadius, kZero, -kUp, false);
  return m;
}

// A box of `size` standing on the origin.
MeshPtr MakeStandingBoxMesh(const Vector3& size, std::string name) {
  auto m = std::make_shared<Mesh>(*MakeBoxMesh(size, std::move(name)));
  // Lifting by half the height puts the base at y = 0: the 0.9 crate then spans 0 to 0.9. The
  // absolute value keeps the lift upward even for a negative size.
  for (Vector3& v : m->vertices) v.y += std::fabs(size.y) * 0.5f;
  return m;
}

struct PropKind {
  const char* name;
  float mass;  // [Units: kg]
  Color color;
};

// Rigidbody first: the freezing component finds its parts when it is added last.
Rigidbody& AddBody(GameObject& root, int layer, const PropKind& kind, const MeshPtr& mesh) {
  root.SetLayer(layer);
  Rigidbody& rb = root.AddComponent<Rigidbody>();
  rb.SetMass(kind.mass);
  rb.angularDrag = 0.2f;
  auto& renderer = root.AddComponent<MeshRenderer>();
  renderer.mesh = mesh;
  renderer.SetMaterial(MakeMaterial(kind.name, kind.color));
  return rb;
}

GameObject& RoundProp(World& world, int layer, const PropKind& kind, MeshPtr mesh) {
  // The mesh is captured by value, so the recipe shares ownership and does not depend on this
  // function's locals. Renderer and collider use the same mesh.
  return world.CreateTemplate(kind.name, [layer, kind, mesh = std::move(mesh)](GameObject& root) {
    AddBody(root, layer, kind, mesh);
    auto& collider = root.AddComponent<MeshCollider>();
    // A frustum is already convex, so a convex shape loses no detail.
    collider.SetConvex(true);
    collider.SetSharedMesh(mesh);
    root.AddComponent<UnfreezeOnCollision>();
  });
}

GameObject& BoxProp(World& world, int layer, const PropKind& kind, const Vector3& size) {
  MeshPtr mesh = MakeStandingBoxMesh(size, kind.name);
  return world.CreateTemplate(kind.name, [layer, kind, size, mesh = std::move(mesh)](GameObject& root) {
    AddBody(root, layer, kind, mesh);
    auto& collider = root.AddComponent<BoxCollider>();
    collider.SetSize(size);
    // Matches the lift in MakeStandingBoxMesh, so the collision box covers the visible one; the
    // crate's centre is at 0.45.
    collider.SetCenter({0.0f, size.y * 0.5f, 0.0f});
    root.AddComponent<UnfreezeOnCollision>();
  });
}

}  // namespace

int DefinePropLayer(World& world) {
  LayerTable& layers = world.layers;
  // An existing layer is reused, which makes repeated calls return the same index.
  if (const int existing = layers.NameToLayer(kPropLayerName); existing >= 0) return existing;
  int layer = layers.LayerToName(kPreferredPropLayer).empty() ? kPreferredPropLayer : -1;
  // Runs only when the preferred layer is taken, and stops at the first unnamed one from 8 to 31.
  // With 12 and 8 named and 9 free, the result is 9.
  for (int l = kFirstUserLayer; layer < 0 && l < 32; ++l) {
    if (layers.LayerToName(l).empty()) layer = l;
  }
  if (layer < 0) {
    Log::Error("No free layer is left for \"{}\"; props stay on the default layer", kPropLayerName);
    return -1;
  }
  layers.Define(layer, std::string(kPropLayerName));
  return layer;
}

GameObject* PropTemplates::ForKind(std::string_view kind) const {
  if (kind == "cone") return cone.Get();
  if (kind == "barrel") return barrel.Get();
  if (kind == "crate") return crate.Get();
  if (kind == "fence") return fence.Get();
  return nullptr;
}

PropTemplates MakePropTemplates(World& world) {
  // A failed definition returns -1, which is clamped to layer 0 so the props are still built.
  const int layer = std::max(0, DefinePropLayer(world));
  PropTemplates t;
  // Traffic cones: orange, light, a little wider at the foot than a real one so they stand.
  t.cone = RoundProp(world, layer, {"Prop Cone", 2.5f, {1.0f, 0.42f, 0.05f}},
                     MakeFrustumMesh(0.22f, 0.04f, 0.75f, "Prop Cone"));
  t.barrel = RoundProp(world, layer, {"Prop Barrel", 15.0f, {0.8f, 0.16f, 0.1f}},
                       MakeFrustumMesh(0.3f, 0.3f, 0.9f, "Prop Barrel"));
  t.crate = BoxProp(world, layer, {"Prop Crate", 20.0f, {0.55f, 0.38f, 0.2f}}, {0.9f, 0.9f, 0.9f});
  // Fence panels run along their z axis.
  t.fence = BoxProp(world, layer, {"Prop Fence", 18.0f, {0.92f, 0.92f, 0.86f}}, {0.08f, 1.0f, 3.6f});
  return t;
}

UnfreezeManager& PlaceProps(World& world, const PropTemplates& templates, const std::vector<MapProp>& props) {
  GameObject& root = world.CreateObject("PhysicalProps");
  auto& manager = root.AddComponent<UnfreezeManager>();
  for (std::size_t i = 0; i < props.size(); ++i) {
    const MapProp& p = props[i];
    const GameObject* original = templates.ForKind(p.kind);
    if (original == nullptr) {
      // The index is the placement's position in the input list, which helps find the bad entry.
      Log::Error("Prop {} has an unknown kind \"{}\"; it is not placed", i, p.kind);
      continue;
    }
    world.Instantiate(*original, p.position, Euler(0.0f, p.yaw, 0.0f), &root.transform());
  }
  // Must follow the loop, since the list is filled from props that already exist.
  manager.PopulateList();
  return manager;
}

LimitRenderDistance* LimitPropRenderDistance(GameObject& cameraObject) {
  // The layer is defined before the limit refers to it by name, so this works even if no templates
  // were made yet.
  if (DefinePropLayer(cameraObject.world()) < 0) return nullptr;
  std::vector<LayerRenderLimitData> limits{{std::string(kPropLayerName), kPropRenderDistance}};
  return &cameraObject.AddComponent<LimitRenderDistance>(std::move(limits));
}

}  // namespace fw
