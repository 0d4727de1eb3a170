// LensFlare: a glow drawn over a bright light (siren lamps); brightness 0 shows nothing.
#pragma once

#include "platform/color.hpp"
#include "platform/component.hpp"

namespace fw {

class LensFlare final : public Behaviour {
 public:
  float brightness = 1.0f;  // [Limit: >= 0] 0 draws nothing
  Color color = kWhite;
  float fadeSpeed = 3.0f;  // [Units: 1/s] how fast the glow follows visibility changes when drawn

  void OnEnable() override;
  void OnDisable() override;

 private:
  bool registered_ = false;
  friend class LensFlareRegistry;
};

}  // namespace fw
