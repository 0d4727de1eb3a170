// The world's seedable random source: the same seed gives the same sequence on every machine.
#pragma once

#include <cstdint>

#include "platform/math.hpp"

namespace fw {

class RandomSource {
 public:
  explicit RandomSource(std::uint64_t seed = 0x5eed) { Seed(seed); }
  void Seed(std::uint64_t seed);

  // Integer in [min, maxExclusive); returns min when the range is empty.
  int Range(int min, int maxExclusive);
  // Float in [min, maxInclusive].
  float Range(float min, float maxInclusive);
  // Float in [0, 1].
  float value();
  // Point inside the unit sphere.
  Vector3 insideUnitSphere();
  std::uint64_t NextU64();

 private:
  std::uint64_t state_[4] = {};
};

}  // namespace fw
