// The seeded city generator behind the default map: a street grid with avenues, curved corners and
// a curved avenue, real intersections, a dead end, a hill, a lake, buildings, props and boost pads.
#pragma once

#include <cstdint>
#include <string>

#include "world/map_document.hpp"

namespace fw {

inline constexpr std::uint64_t kDefaultCitySeed = 1;
inline constexpr int kDefaultCityBlocks = 6;
inline constexpr int kMinCityBlocks = 3;
inline constexpr int kMaxCityBlocks = 64;

struct CityOptions {
  std::uint64_t seed = kDefaultCitySeed;
  int blocksX = kDefaultCityBlocks;  // [Limit: kMinCityBlocks..kMaxCityBlocks] blocks west to east
  int blocksZ = kDefaultCityBlocks;  // [Limit: kMinCityBlocks..kMaxCityBlocks] blocks south to north
};

// Empty when the options can be generated, else the reason.
[[nodiscard]] std::string CheckCityOptions(const CityOptions& options);

// The whole city with one road network (map 0), its lanes authored and every number rounded as the
// map writer rounds it; the same options give the same map on every machine. Options outside
// their limits are clamped.
[[nodiscard]] MapDocument GenerateCity(const CityOptions& options);

}  // namespace fw
