// Maps for the world tests: a tiny hand-made network small enough to reason about, the default
// city generated once per test program, and graph helpers over lane joints.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "world/map_document.hpp"

namespace fw::test {

// Three roads: road 0 (street) runs (0,0,0) -> (50,0,0) and joins road 2 lane 0, a quadratic turn
// on intersection road 2 leading into road 1, a straight dead end northwards. Road 2 lane 1 has no
// curve and nothing leads to it. Authored and quantized; the spawn point and one of everything
// else sit on the street.
[[nodiscard]] MapDocument TinyMap();

// The default city (seed 1, 6 x 6 blocks), generated on first use.
[[nodiscard]] const MapDocument& DefaultCity();

using LaneKey = std::pair<int, int>;  // road, lane

// Lanes reachable from `from` by following joints (including `from`), skipping lanes in `closed`.
[[nodiscard]] std::set<LaneKey> Reachable(const MapNetwork& network, LaneKey from,
                                          const std::set<int>& closedRoads = {});
[[nodiscard]] std::vector<LaneKey> AllLanes(const MapNetwork& network);

}  // namespace fw::test
