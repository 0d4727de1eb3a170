// Procedural textures from periodic value noise, so that every one tiles without a seam.
#include "engine/render/procedural_textures.hpp"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

namespace fw::procedural {

namespace {

// Every painter hands Paint a function from pixel to colour, and Paint runs it over the whole
// square and stores the result as 8-bit RGBA. Grain and patches come from Hash, which depends only
// on its arguments; Noise blends hashed lattice values and Fractal layers three such noises.
// Lattice columns and rows wrap round, so cell counts must be positive whole numbers. The painters
// differ mainly in seeds, cell counts and brightness ranges; Chevrons alone uses no noise.
constexpr int kN = kTextureSize;

std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 0x8da6b343U ^ y * 0xd8163841U ^ seed * 0xcb1ab31fU;
  h ^= h >> 13U;
  h *= 0x5bd1e995U;
  h ^= h >> 15U;
  return h;
}

// 24 bits fit a float exactly; the result runs from 0 to 1, both included.
float Unit(std::uint32_t h) { return static_cast<float>(h & 0xffffffU) / static_cast<float>(0xffffff); }

// Value noise with `cells` cells across the texture, wrapping at its edges.
float Noise(float x, float y, int cells, std::uint32_t seed) {
  // Pixel to lattice: with 4 cells, x = 40 gives 1.25, a quarter of the way from column 1 to
  // column 2.
  const float fx = x / static_cast<float>(kN) * static_cast<float>(cells);
  const float fy = y / static_cast<float>(kN) * static_cast<float>(cells);
  const int x0 = static_cast<int>(std::floor(fx));
  const int y0 = static_cast<int>(std::floor(fy));
  const float tx = fx - static_cast<float>(x0);
  const float ty = fy - static_cast<float>(y0);
  const auto at = [&](int i, int j) {
    // The double remainder also maps negatives into range: with 4 cells, column 4 becomes 0 and -1
    // becomes 3.
    const auto wi = static_cast<std::uint32_t>(((i % cells) + cells) % cells);
    const auto wj = static_cast<std::uint32_t>(((j % cells) + cells) % cells);
    return Unit(Hash(wi, wj, seed));
  };
  // Easing flattens the slope at each lattice point, which softens the grid; 0.25 becomes about
  // 0.16.
  const float sx = tx * tx * (3.0f - 2.0f * tx);
  const float sy = ty * ty * (3.0f - 2.0f * ty);
  const float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
  const float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
  return a + (b - a) * sy;
}

// The weights sum to 1, so the result stays within 0 to 1. Doubling a whole cell count keeps it
// whole, so each layer wraps.
float Fractal(float x, float y, int cells, std::uint32_t seed) {
  return 0.55f * Noise(x, y, cells, seed) + 0.3f * Noise(x, y, cells * 2, seed + 1) +
         0.15f * Noise(x, y, cells * 4, seed + 2);
}

TexturePtr Paint(const std::string& name, const std::function<Color(int, int)>& pixel) {
  auto t = std::make_shared<Texture>();
  t->name = name;
  t->width = kN;
  t->height = kN;
  t->pixels.resize(static_cast<std::size_t>(kN) * kN * 4U);
  for (int y = 0; y < kN; ++y) {
    for (int x = 0; x < kN; ++x) {
      const Color c = pixel(x, y);
      std::uint8_t* p = &t->pixels[(static_cast<std::size_t>(y) * kN + static_cast<std::size_t>(x)) * 4U];
      p[0] = static_cast<std::uint8_t>(std::lround(Clamp01(c.r) * 255.0f));
      p[1] = static_cast<std::uint8_t>(std::lround(Clamp01(c.g) * 255.0f));
      p[2] = static_cast<std::uint8_t>(std::lround(Clamp01(c.b) * 255.0f));
      p[3] = static_cast<std::uint8_t>(std::lround(Clamp01(c.a) * 255.0f));
    }
  }
  return t;
}

Color Scale(const Color& c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

}  // namespace

TexturePtr Asphalt() {
  return Paint("Asphalt", [](int x, int y) {
    const auto fx = static_cast<float>(x);
    const auto fy = static_cast<float>(y);
    const float grain = Unit(Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 7U));
    const float patches = Fractal(fx, fy, 4, 11U);
    // Ranges from 0.76 to 1.10, patches counting for more than grain.
    const float k = 0.82f + 0.22f * patches + 0.12f * (grain - 0.5f);
    return Scale({0.24f, 0.24f, 0.25f, 1.0f}, k);
  });
}

TexturePtr Grass() {
  return Paint("Grass", [](int x, int y) {
    const auto fx = static_cast<float>(x);
    const auto fy = static_cast<float>(y);
    const float n = Fractal(fx, fy, 4, 21U);
    const float blade = Unit(Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 23U));
    const Color lush{0.27f, 0.47f, 0.19f, 1.0f};
    const Color dry{0.42f, 0.5f, 0.24f, 1.0f};
    return Scale(Lerp(lush, dry, n * 0.8f), 0.88f + 0.22f * blade);
  });
}

TexturePtr Pavement() {
  return Paint("Pavement", [](int x, int y) {
    // 32 divides the 128-pixel side, so the one-pixel joints keep their spacing from one tile to
    // the next.
    const bool joint = x % 32 < 1 || y % 32 < 1;
    const float n = Fractal(static_cast<float>(x), static_cast<float>(y), 8, 31U);
    return Scale({0.62f, 0.61f, 0.58f, 1.0f}, joint ? 0.72f : 0.9f + 0.15f * n);
  });
}

TexturePtr Roof() {
  return Paint("Roof", [](int x, int y) {
    const float grain = Unit(Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 41U));
    const float n = Fractal(static_cast<float>(x), static_cast<float>(y), 4, 43U);
    return Scale({0.36f, 0.35f, 0.34f, 1.0f}, 0.85f + 0.15f * n + 0.1f * grain);
  });
}

TexturePtr Water() {
  return Paint("Water", [](int x, int y) {
    const float n = Fractal(static_cast<float>(x), static_cast<float>(y), 4, 51U);
    const float ripple = Fractal(static_cast<float>(x), static_cast<float>(y), 16, 53U);
    const Color deep{0.08f, 0.24f, 0.36f, 0.86f};
    const Color light{0.18f, 0.42f, 0.52f, 0.86f};
    return Lerp(deep, light, n * 0.6f + ripple * 0.4f);
  });
}

TexturePtr Chevrons() {
  return Paint("Chevrons", [](int x, int y) {
    // Two chevrons per tile, pointing to the top of the picture (+v).
    const float u = std::fabs(static_cast<float>(x) / kN - 0.5f);
    // The row is flipped to count upwards and doubled for two repeats. Away from the centre line u
    // grows, so the stripe's v range is met lower down, and the arms trail below the tip.
    const float v = std::fmod(static_cast<float>(kN - 1 - y) / kN * 2.0f + u * 1.2f, 1.0f);
    // Stopping at 0.42 leaves plain background at both side edges, where tiles meet.
    const bool stripe = v > 0.45f && v < 0.8f && u < 0.42f;
    return stripe ? Color{1.0f, 0.78f, 0.1f, 1.0f} : Color{0.12f, 0.12f, 0.14f, 1.0f};
  });
}

TexturePtr Facade(const Color& wall, int style) {
  // Negative styles come out in 0 to 3 too: -1 becomes 3.
  const int s = ((style % 4) + 4) % 4;
  // Window rectangle within the bay, in pixels (rows from the top).
  const int left = s == 1 ? 30 : (s == 3 ? 12 : 22);
  const int right = kN - left;
  const int top = s == 2 ? 18 : 26;
  const int bottom = s == 2 ? kN - 14 : kN - 34;
  const bool mullion = s == 0 || s == 2;
  return Paint("Facade " + std::to_string(s), [=](int x, int y) {
    const float n =
        Fractal(static_cast<float>(x), static_cast<float>(y), 8, 61U + static_cast<std::uint32_t>(s));
    const bool inside = x >= left && x < right && y >= top && y < bottom;
    // The border is 3 pixels wide, 4 at the sill; the tests below peel off wall, border, then
    // mullion, and what is left is glass.
    const bool frame = x >= left - 3 && x < right + 3 && y >= top - 3 && y < bottom + 4;
    if (!frame) return Scale(wall, 0.9f + 0.14f * n);
    if (!inside) return Scale({0.85f, 0.85f, 0.82f, 1.0f}, 0.9f + 0.1f * n);
    // Three pixels wide: 63, 64 and 65.
    if (mullion && std::abs(x - kN / 2) < 2) return Color{0.75f, 0.75f, 0.72f, 1.0f};
    // Glass: the sky's reflection brighter at the top, a warm light behind some panes.
    const float t = static_cast<float>(y - top) / static_cast<float>(bottom - top);
    const Color sky{0.45f, 0.56f, 0.68f, 1.0f};
    const Color dark{0.12f, 0.16f, 0.22f, 1.0f};
    return Lerp(sky, dark, t * 0.9f + 0.1f * n);
  });
}

}  // namespace fw::procedural
