// The city as a player sees it: drawn meshes for a map's road surfaces and their lane markings,
// the ground, buildings, trees and barriers, water and boost pads, merged into a few meshes per
// patch of the city so that the whole town costs few draw calls. Only what the window draws;
// nothing here collides or takes part in the game.
#pragma once

#include "world/map_document.hpp"

namespace fw {

class GameObject;
class World;

struct CityDressingStats {
  int meshes = 0;
  int triangles = 0;
  int markingSegments = 0;
};

// Adds the object "City Visuals" with the drawn city under it.
GameObject& DressCity(World& world, const MapDocument& map, CityDressingStats* stats = nullptr);

struct GameScene;

// The game scene as the window shows it: the dressed city in place of the plain boxes and
// surfaces the scene draws with (those stay, hidden, for whatever reads them).
void DressGameScene(World& world, const GameScene& scene);

}  // namespace fw
