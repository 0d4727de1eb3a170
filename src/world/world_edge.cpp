// The walls at the edge of a map's land.
#include "world/world_edge.hpp"

#include <algorithm>
#include <limits>

#include "platform/game_object.hpp"
#include "platform/physics.hpp"

namespace fw {

// Fences in a map's land and tells how deep is too deep. One function takes the bounds of all
// surface vertices and sets four box colliders just outside them; the other scans the same
// vertices, plus water and spawn point, for the lowest height. Neither changes the map.
GameObject& BuildWorldEdge(World& world, const MapDocument& map, float height, float thickness) {
  GameObject& root = world.CreateObject("World Edge");
  Vector3 lo(std::numeric_limits<float>::max());
  Vector3 hi(std::numeric_limits<float>::lowest());
  for (const MapSurface& s : map.surfaces) {
    for (const Vector3& v : s.vertices) {
      lo = glm::min(lo, v);
      hi = glm::max(hi, v);
    }
  }
  // With no vertices lo is still above hi; going on would compute a size from those extremes.
  if (lo.x > hi.x) return root;
  const int named = world.layers.NameToLayer("Obstacle");
  const int layer = named < 0 ? 0 : named;
  const Vector3 centre = (lo + hi) * 0.5f;
  const Vector3 size = hi - lo;
  const float base = lo.y - 1.0f;  // from below the lowest ground, so that nothing slips under
  // The top ends up `height` above the highest ground: land from 0 to 10 with height 4 gives walls
  // from -1 to 14.
  const float tall = size.y + height + 1.0f;
  const auto wall = [&](const char* name, const Vector3& at, const Vector3& extent) {
    GameObject& go = world.CreateObject(name, &root);
    go.SetLayer(layer);
    go.transform().SetPosition(at);
    go.AddComponent<BoxCollider>().SetSize(extent);
  };
  const float y = base + tall * 0.5f;
  const float half = thickness * 0.5f;
  // West and East run one thickness past each end and so close the corners.
  wall("West", {lo.x - half, y, centre.z}, {thickness, tall, size.z + 2.0f * thickness});
  wall("East", {hi.x + half, y, centre.z}, {thickness, tall, size.z + 2.0f * thickness});
  wall("South", {centre.x, y, lo.z - half}, {size.x, tall, thickness});
  wall("North", {centre.x, y, hi.z + half}, {size.x, tall, thickness});
  return root;
}

float FallOutHeight(const MapDocument& map, float margin) {
  // Starting at the spawn point keeps the result finite for a map without surfaces.
  float lowest = map.spawn.position.y;
  for (const MapSurface& s : map.surfaces) {
    for (const Vector3& v : s.vertices) lowest = std::min(lowest, v.y);
  }
  // A volume's position is its middle, so half its height leads to the bottom.
  for (const MapVolume& w : map.water) lowest = std::min(lowest, w.position.y - w.size.y * 0.5f);
  return lowest - margin;
}

}  // namespace fw
