// Text: a label on the user interface.
#pragma once

#include <cstdint>
#include <string>

#include "platform/graphic.hpp"

namespace fw {

enum class TextAnchor : std::uint8_t {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

class Text final : public Graphic {
 public:
  std::string text;   // UTF-8
  int fontSize = 14;  // [Units: canvas units] line height
  TextAnchor alignment = TextAnchor::UpperLeft;
};

}  // namespace fw
