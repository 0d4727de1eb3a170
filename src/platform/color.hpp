// Colours with float channels on the 0-to-1 scale, as materials, particles and widgets use them.
#pragma once

#include <cmath>

#include "platform/math.hpp"

namespace fw {

struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;

  constexpr Color() = default;
  constexpr Color(float red, float green, float blue, float alpha = 1.0f)
      : r(red), g(green), b(blue), a(alpha) {}

  friend constexpr bool operator==(const Color& x, const Color& y) = default;
};

inline constexpr Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color kBlack{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color kGrey{0.5f, 0.5f, 0.5f, 1.0f};
inline constexpr Color kRed{1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color kClear{0.0f, 0.0f, 0.0f, 0.0f};

// Channel-wise blend; t is clamped to 0..1.
inline Color Lerp(const Color& a, const Color& b, float t) {
  const float k = Clamp01(t);
  return {a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k, a.a + (b.a - a.a) * k};
}

// True when every channel differs by less than 1e-5.
inline bool ApproxEqual(const Color& x, const Color& y) {
  return std::fabs(x.r - y.r) < 1e-5f && std::fabs(x.g - y.g) < 1e-5f && std::fabs(x.b - y.b) < 1e-5f &&
         std::fabs(x.a - y.a) < 1e-5f;
}

}  // namespace fw
