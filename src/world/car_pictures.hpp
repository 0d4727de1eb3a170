// Garage pictures of the player's cars: each car template drawn from the front left with flat
// shading by a small software rasteriser, so that no picture files ship with the game.
#pragma once

#include "platform/color.hpp"
#include "platform/texture.hpp"

namespace fw {

class GameObject;

struct CarPictureOptions {
  int width = 320;            // [Units: px] [Limit: 1..4096]
  int height = 180;           // [Units: px] [Limit: 1..4096]
  Color background = kClear;  // shows where no part of the car is drawn
  int supersampling = 2;      // [Limit: 1..4] samples per pixel along each side
};

// Every MeshRenderer of the object and its children (active or not), seen from the front left and
// a little above, fitted into the picture. A car without meshes gives a picture of the background.
[[nodiscard]] Texture RenderCarPicture(const GameObject& car, const CarPictureOptions& options = {});

}  // namespace fw
