// Map surfaces as static mesh colliders.
#include "world/map_surfaces.hpp"

#include <memory>

#include "platform/game_object.hpp"
#include "platform/physics.hpp"

namespace fw {

GameObject& BuildMapSurfaces(World& world, const MapDocument& map, Transform* parent) {
  GameObject& root = world.CreateObject("Map Surfaces", parent != nullptr ? &parent->gameObject() : nullptr);
  for (const MapSurface& surface : map.surfaces) {
    GameObject& go = world.CreateObject(surface.name, &root);
    const int layer = world.layers.NameToLayer(surface.layer);
    go.SetLayer(layer < 0 ? 0 : layer);
    // Shaped before it joins the simulation, so that it is built once.
    go.SetActive(false);
    go.AddComponent<MeshCollider>().SetSharedMesh(std::make_shared<const Mesh>(surface.ToMesh()));
    go.SetActive(true);
  }
  return root;
}

}  // namespace fw
