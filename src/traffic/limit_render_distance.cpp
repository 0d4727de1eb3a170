// LimitRenderDistance: builds the camera's 32-entry table of per-layer cull distances.
#include "traffic/limit_render_distance.hpp"

#include <array>

#include "platform/camera.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/world.hpp"

namespace fw {

// Turns the authored list of layer names and distances into one table and hands it to the camera
// in a single assignment at creation. The table starts at zero, so a layer without an entry keeps
// the camera's far clip distance. Without a camera it logs an error and leaves before reading any
// entry.
void LimitRenderDistance::Awake() {
  SelfCamera = gameObject().GetComponent<Camera>();
  Camera* camera = SelfCamera.Get();
  if (camera == nullptr) {
    Log::Error("LimitRenderDistance was not attached to a camera! (object '{}')", gameObject().name);
    return;
  }
  std::array<float, 32> distances{};  // 0: the camera's far clip distance
  for (std::size_t i = 0; i < RenderLimitData.size(); ++i) {
    const LayerRenderLimitData& entry = RenderLimitData[i];
    const int layer = world().layers.NameToLayer(entry.LayerName);
    if (layer < 0) {
      Log::Error("LimitRenderDistance on '{}': entry {} names no layer (\"{}\"); it is skipped",
                 gameObject().name, i, entry.LayerName);
      continue;
    }
    // The layer number is used directly as the slot, so it has to lie between 0 and 31.
    distances[static_cast<std::size_t>(layer)] = entry.RenderDistance;
  }
  camera->layerCullDistances = distances;
}

}  // namespace fw
