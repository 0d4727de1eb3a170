// The street scene: the default city dressed for the window, its traffic, and a driving point that
// tours the city with a chase camera behind it. What `ferrowyn run` shows and the renderer's
// benchmark draws.
#pragma once

#include <cstdint>

namespace fw {

class GameObject;
class World;

struct StreetSceneOptions {
  int vehicles = 50;
  bool dressed = true;     // the drawn city; headless runs leave it out
  float speed = 11.0f;     // [Units: m/s] of the driving point
  int rams = 0;            // a heavy body rams this many cars near the camera (sparks, smoke, fire)
  float seconds = 120.0f;  // [Units: s] the rams are spread over this
};

// The driving point, or nullptr (with an error line) when the default city cannot be loaded.
GameObject* BuildStreetScene(World& world, const StreetSceneOptions& options);

}  // namespace fw
