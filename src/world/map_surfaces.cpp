// Map surfaces as static mesh colliders.
#include "world/map_surfaces.hpp"

#include <memory>
#include <string>

#include "platform/log.hpp"
#include "platform/physics.hpp"

namespace fw {

// Turns a map's surfaces into collider objects, giving a layer name the world does not know a
// number at its first use, so that later surfaces with that name share the layer.
int MapLayer(World& world, std::string_view name) {
  if (const int layer = world.layers.NameToLayer(name); layer >= 0) return layer;
  constexpr int kFirstUserLayer = 8;
  for (int layer = kFirstUserLayer; layer < 32; ++layer) {
    // Layers 8 to 31 are searched, so at most 24 names can be added; a layer counts as free while
    // its name is empty.
    if (world.layers.LayerToName(layer).empty()) {
      world.layers.Define(layer, std::string(name));
      return layer;
    }
  }
  Log::Error("No free layer left for \"{}\"; its surfaces go on the default layer", name);
  return 0;
}

GameObject& BuildMapSurfaces(World& world, const MapDocument& map, Transform* parent) {
  GameObject& root = world.CreateObject("Map Surfaces", parent != nullptr ? &parent->gameObject() : nullptr);
  for (const MapSurface& surface : map.surfaces) {
    GameObject& go = world.CreateObject(surface.name, &root);
    go.SetLayer(MapLayer(world, surface.layer));
    auto mesh = std::make_shared<Mesh>(surface.ToMesh());
    go.AddComponent<MeshCollider>().SetSharedMesh(std::move(mesh));
  }
  return root;
}

}  // namespace fw
