// VisibilitySystem: the enabled cameras and every renderer; sends the visibility events each frame.
#pragma once

#include <vector>

#include "platform/world.hpp"

namespace fw {

class Camera;
class Renderer;

class VisibilitySystem final : public WorldSystem {
 public:
  explicit VisibilitySystem(World& world) : world_(world) {}

  void AddRenderer(Renderer& renderer);
  void RemoveRenderer(Renderer& renderer);
  void AddCamera(Camera& camera);
  void RemoveCamera(Camera& camera);
  [[nodiscard]] const std::vector<Camera*>& cameras() const { return cameras_; }
  // Every awake renderer (entries are null where one was removed during the current pass).
  [[nodiscard]] const std::vector<Renderer*>& renderers() const { return renderers_; }

  // Works out every renderer's visibility first, then sends the events, so that handlers that
  // move cameras or switch renderers take effect in the next frame.
  void OnVisibility() override;

 private:
  World& world_;
  std::vector<Renderer*> renderers_;  // null where one was removed during a pass
  bool holes_ = false;
  std::vector<Camera*> cameras_;
};

}  // namespace fw
