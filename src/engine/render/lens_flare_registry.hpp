// LensFlareRegistry: the enabled lens flares, for the renderer to draw.
#pragma once

#include <vector>

#include "platform/world.hpp"

namespace fw {

class LensFlare;

class LensFlareRegistry final : public WorldSystem {
 public:
  explicit LensFlareRegistry(World& /*world*/) {}
  void Add(LensFlare& flare);
  void Remove(LensFlare& flare);
  [[nodiscard]] const std::vector<LensFlare*>& flares() const { return flares_; }

 private:
  std::vector<LensFlare*> flares_;
};

}  // namespace fw
