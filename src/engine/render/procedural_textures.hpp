// Textures painted in code for the city's surfaces: asphalt, grass, pavement, building facades and
// roofs, water, boost-pad chevrons. Each tiles seamlessly and comes out the same on every run.
#pragma once

#include "platform/color.hpp"
#include "platform/texture.hpp"

namespace fw::procedural {

// [Units: px] Side of every square texture here.
inline constexpr int kTextureSize = 128;

TexturePtr Asphalt();
TexturePtr Grass();
TexturePtr Pavement();
TexturePtr Roof();
TexturePtr Water();
// Chevrons pointing along +v, for the boost pads.
TexturePtr Chevrons();

// One bay of a facade: a storey high and a window wide, tinted by `wall`. `style` (any number)
// picks the window's shape and glazing.
TexturePtr Facade(const Color& wall, int style);

}  // namespace fw::procedural
