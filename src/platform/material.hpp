// Materials: the colour and optional texture a renderer draws with. Shared by reference, so a change
// shows on every renderer that uses the material.
#pragma once

#include <memory>
#include <string>

#include "platform/color.hpp"
#include "platform/texture.hpp"

namespace fw {

struct Material {
  std::string name;
  Color color = kWhite;
  TexturePtr mainTexture;  // may be null: plain colour
};

using MaterialPtr = std::shared_ptr<Material>;

inline MaterialPtr MakeMaterial(std::string name, const Color& color, TexturePtr texture = nullptr) {
  return std::make_shared<Material>(Material{std::move(name), color, std::move(texture)});
}

}  // namespace fw
