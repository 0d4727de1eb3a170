// Materials: the colour and optional texture a renderer draws with. Shared by reference, so a change
// shows on every renderer that uses the material.
#pragma once

#include <memory>
#include <string>

#include "platform/color.hpp"
#include "platform/texture.hpp"

namespace fw {

// A colour with alpha below 1 draws see-through, after everything solid.
struct Material {
  std::string name;
  Color color = kWhite;
  TexturePtr mainTexture;  // may be null: plain colour
  // Light the surface gives off whatever the lighting (lamps, glowing pads); black gives none.
  Color emission = kBlack;
  // [Limit: 0..1] 0 is matte; towards 1 the sun's highlight and the sky's reflection sharpen.
  float smoothness = 0.2f;
  // [Units: texture repeats per second] Drifts the texture over the surface (water).
  Vector2 textureScroll{0.0f, 0.0f};
  // Order among solid things, lower first (nearer first within one value). Broad surfaces that
  // everything stands on (the ground) draw best last, so that what covers them is not painted twice.
  int renderQueue = 2000;
};

using MaterialPtr = std::shared_ptr<Material>;

inline MaterialPtr MakeMaterial(std::string name, const Color& color, TexturePtr texture = nullptr) {
  return std::make_shared<Material>(Material{std::move(name), color, std::move(texture)});
}

}  // namespace fw
