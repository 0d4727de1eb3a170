// LimitRenderDistance: gives chosen render layers of its camera their own, shorter drawing distance.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/component.hpp"
#include "platform/ref.hpp"

namespace fw {

class Camera;

// One authored limit: objects of the layer named `LayerName` are not drawn beyond `RenderDistance`.
struct LayerRenderLimitData {
  std::string LayerName;
  float RenderDistance = 200.0f;  // [Units: m] 0 = the camera's far clip distance
};

// On a camera object. The limits are applied once, when the component is created: pass them to the
// constructor (AddComponent<LimitRenderDistance>(limits)) or add the component inside a template
// recipe and fill RenderLimitData there. Later changes to RenderLimitData have no effect.
class LimitRenderDistance : public Behaviour {
 public:
  LimitRenderDistance() = default;
  explicit LimitRenderDistance(std::vector<LayerRenderLimitData> limits)
      : RenderLimitData(std::move(limits)) {}

  // In order; a later entry for a layer overrides an earlier one. An entry naming no layer is
  // reported and skipped.
  std::vector<LayerRenderLimitData> RenderLimitData;

  void Awake() override;

 private:
  Ref<Camera> SelfCamera;
};

}  // namespace fw
