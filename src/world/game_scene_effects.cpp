// The game scene's effects part: the reverse pads' hidden signs. The pads and the lake are trigger
// boxes of the scene already; the cars carry their sirens and booster (world/player_cars).
#include <string>

#include "platform/game_object.hpp"
#include "platform/material.hpp"
#include "platform/mesh_renderer.hpp"
#include "platform/transform.hpp"
#include "platform/world.hpp"
#include "world/game_scene.hpp"
#include "world/meshes.hpp"

namespace fw {

namespace {

const Color kSignRed{0.85f, 0.1f, 0.08f, 1.0f};

// A barrier board across the lane beyond the pad, hidden until the pad first pushes a car back.
void HideUnderSign(World& world, GameObject& pad, const MeshPtr& board, const MaterialPtr& look) {
  Transform& t = pad.transform();
  GameObject& sign =
      world.CreateObject("Dead End Sign", t.parent() != nullptr ? &t.parent()->gameObject() : nullptr);
  sign.transform().SetPositionAndRotation(t.position() + t.forward() * 4.0f + kUp * 1.2f, t.rotation());
  auto& renderer = sign.AddComponent<MeshRenderer>();
  renderer.mesh = board;
  renderer.SetMaterial(look);
  renderer.SetEnabled(false);
  t.SetParent(&sign.transform(), true);
}

}  // namespace

void BuildGameEffects(World& world, GameScene& scene, const GameSceneSettings& /*settings*/) {
  const MeshPtr board = MakeBoxMesh({3.2f, 0.6f, 0.15f}, "Dead end sign");
  const MaterialPtr look = MakeMaterial("Dead end sign", kSignRed);
  for (const Ref<GameObject>& ref : scene.boostPads) {
    GameObject* pad = ref.Get();
    if (pad != nullptr && pad->name == "Booster3") HideUnderSign(world, *pad, board, look);
  }
}

}  // namespace fw
