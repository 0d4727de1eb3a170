// xoshiro256** seeded through splitmix64: fast, portable and the same on every platform.
#include "platform/random.hpp"

namespace fw {

namespace {
std::uint64_t SplitMix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27U)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31U);
}
std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

void RandomSource::Seed(std::uint64_t seed) {
  for (auto& s : state_) s = SplitMix(seed);
}

std::uint64_t RandomSource::NextU64() {
  const std::uint64_t result = Rotl(state_[1] * 5, 7) * 9;
  const std::uint64_t t = state_[1] << 17U;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = Rotl(state_[3], 45);
  return result;
}

int RandomSource::Range(int min, int maxExclusive) {
  if (maxExclusive <= min) return min;
  const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - min);
  // Lemire's multiply-shift keeps the draw unbiased enough for game ranges and costs one draw.
  const std::uint64_t draw = NextU64() >> 32U;
  const std::uint64_t high = (draw * span) >> 32U;
  return static_cast<int>(static_cast<std::int64_t>(min) + static_cast<std::int64_t>(high));
}

float RandomSource::value() {
  // 24 random bits over 2^24 - 1 so that both ends are reachable.
  const auto bits = static_cast<std::uint32_t>(NextU64() >> 40U);
  return static_cast<float>(bits) / 16777215.0f;
}

float RandomSource::Range(float min, float maxInclusive) { return min + (maxInclusive - min) * value(); }

Vector3 RandomSource::insideUnitSphere() {
  for (;;) {
    const Vector3 p{Range(-1.0f, 1.0f), Range(-1.0f, 1.0f), Range(-1.0f, 1.0f)};
    if (SqrMagnitude(p) <= 1.0f) return p;
  }
}

}  // namespace fw
