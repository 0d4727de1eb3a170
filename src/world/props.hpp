// The city's loose physical props: their templates (cones, barrels, crates, fences), their placement
// under the scene's one UnfreezeManager, and the main camera's short drawing distance for them.
#pragma once

#include <string_view>
#include <vector>

#include "platform/game_object.hpp"
#include "platform/ref.hpp"
#include "platform/world.hpp"
#include "world/map_document.hpp"

namespace fw {

class LimitRenderDistance;
class UnfreezeManager;

inline constexpr std::string_view kPropLayerName = "Props";
// Where the prop layer goes when the scene has not named one yet.
inline constexpr int kPreferredPropLayer = 12;
// [Units: m] The main camera stops drawing props beyond this.
inline constexpr float kPropRenderDistance = 120.0f;

// The layer named "Props", defined on the first free user layer (12 if free) when missing.
// -1 when every layer is taken by another name.
int DefinePropLayer(World& world);

// One inactive template per prop kind, as map files name them.
struct PropTemplates {
  Ref<GameObject> cone;
  Ref<GameObject> barrel;
  Ref<GameObject> crate;
  Ref<GameObject> fence;

  // The template for a map kind ("cone", "barrel", "crate", "fence"), or nullptr.
  [[nodiscard]] GameObject* ForKind(std::string_view kind) const;
};

// Builds the four templates (on the prop layer, which it defines). Every prop stands with its
// origin at the foot, and carries, in this order, a Rigidbody, a MeshRenderer, a collider and an
// UnfreezeOnCollision.
PropTemplates MakePropTemplates(World& world);

// A "PhysicalProps" object carrying the UnfreezeManager, one prop per placement below it (standing
// at the position, turned by the yaw), and the manager's list filled. A placement of an unknown kind
// is reported and skipped. The props start hidden and frozen; ShowAllPhysicalObjects shows them.
UnfreezeManager& PlaceProps(World& world, const PropTemplates& templates, const std::vector<MapProp>& props);

// Gives the main camera's object a LimitRenderDistance that draws the prop layer only up to
// kPropRenderDistance. The object must carry its Camera already. nullptr when the prop layer
// cannot be defined.
LimitRenderDistance* LimitPropRenderDistance(GameObject& cameraObject);

}  // namespace fw
