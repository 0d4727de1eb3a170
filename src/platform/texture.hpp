// Images the game shows: pixel rectangles, RGBA textures and sprites cut from them (shared assets).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/color.hpp"
#include "platform/math.hpp"

namespace fw {

// An axis-aligned rectangle. [Units: px] On screen the origin is the bottom-left corner.
struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  [[nodiscard]] Vector2 min() const { return {x, y}; }
  [[nodiscard]] Vector2 max() const { return {x + width, y + height}; }
  [[nodiscard]] Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  [[nodiscard]] Vector2 size() const { return {width, height}; }
  // Edges included, so that neighbouring buttons share their border pixel row.
  [[nodiscard]] bool Contains(Vector2 p) const {
    return p.x >= x && p.y >= y && p.x <= x + width && p.y <= y + height;
  }
  static Rect FromMinMax(Vector2 lo, Vector2 hi) { return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y}; }
  friend bool operator==(const Rect& a, const Rect& b) = default;
};

// 8-bit RGBA pixels, rows from the top of the image down (as decoded files store them).
struct Texture {
  std::string name;
  int width = 0;                     // [Limit: >= 0]
  int height = 0;                    // [Limit: >= 0]
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

  [[nodiscard]] bool valid() const {
    return width > 0 && height > 0 && pixels.size() == static_cast<std::size_t>(width) * height * 4U;
  }
  // The pixel at column x, row y (0 = top); clear black outside the image.
  [[nodiscard]] Color GetPixel(int x, int y) const {
    if (!valid() || x < 0 || y < 0 || x >= width || y >= height) return kClear;
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4U;
    return {pixels[i] / 255.0f, pixels[i + 1] / 255.0f, pixels[i + 2] / 255.0f, pixels[i + 3] / 255.0f};
  }
  // A texture of one colour. Sizes below 0 count as 0.
  static std::shared_ptr<Texture> Filled(std::string name, int width, int height, const Color& color) {
    auto t = std::make_shared<Texture>();
    t->name = std::move(name);
    t->width = std::max(0, width);
    t->height = std::max(0, height);
    const auto channel = [](float v) { return static_cast<std::uint8_t>(std::lround(Clamp01(v) * 255.0f)); };
    const std::uint8_t rgba[4] = {channel(color.r), channel(color.g), channel(color.b), channel(color.a)};
    t->pixels.resize(static_cast<std::size_t>(t->width) * t->height * 4U);
    for (std::size_t i = 0; i < t->pixels.size(); ++i) t->pixels[i] = rgba[i % 4U];
    return t;
  }
};

using TexturePtr = std::shared_ptr<const Texture>;

// A picture cut from a texture, as UI images show it.
struct Sprite {
  std::string name;
  TexturePtr texture;
  Rect rect;                  // [Units: px] the part of the texture shown
  Vector2 pivot{0.5f, 0.5f};  // normalised, within rect

  // A sprite showing the whole texture (an empty rectangle for no texture).
  static std::shared_ptr<const Sprite> FromTexture(TexturePtr texture, std::string name = {}) {
    auto s = std::make_shared<Sprite>();
    s->name = std::move(name);
    if (s->name.empty() && texture) s->name = texture->name;
    if (texture)
      s->rect = {0.0f, 0.0f, static_cast<float>(texture->width), static_cast<float>(texture->height)};
    s->texture = std::move(texture);
    return s;
  }
};

using SpritePtr = std::shared_ptr<const Sprite>;

}  // namespace fw
