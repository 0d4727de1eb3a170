// A SUMO road network (.net.xml) as read from the file: edges with their lanes and shapes,
// junctions and connections, each with the line it came from, checked so that every number is
// finite and in range and every reference names something the file has.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/math.hpp"

namespace fw {

// Points are in our frame: SUMO's (x, y, z) is (x east, y north, z up), ours is (x, height, north).
struct SumoLane {
  std::string id;
  int index = 0;
  float width = 3.2f;          // [Units: m]
  std::vector<Vector3> shape;  // at least two points
  bool cars = true;            // passenger cars may use it
  int line = 0;
};

struct SumoEdge {
  std::string id;
  std::string name;  // the street's name, when the network carries one
  std::string from;  // junction ids
  std::string to;
  bool internal = false;        // a lane through a junction
  bool forCars = true;          // false for crossings, walking areas and district connectors
  std::vector<SumoLane> lanes;  // by index
  int line = 0;
};

struct SumoJunction {
  std::string id;
  std::string type;
  std::vector<Vector3> shape;  // the paved area's outline; may be empty
  int line = 0;
};

struct SumoConnection {
  std::size_t from = 0;  // edge indices into SumoNetwork::edges
  std::size_t to = 0;
  int fromLane = 0;  // lane positions in those edges' lane lists
  int toLane = 0;
  std::optional<std::pair<std::size_t, int>> via;  // the internal edge and lane it runs through
  char dir = 's';  // s straight, l/L left, r/R right, t turnaround (others read as straight)
  int line = 0;
};

struct SumoNetwork {
  bool leftHand = false;  // vehicles keep left
  std::vector<SumoEdge> edges;
  std::vector<SumoJunction> junctions;
  std::vector<SumoConnection> connections;
  std::unordered_map<std::string, std::size_t> edgeIndex;
  std::unordered_map<std::string, std::size_t> junctionIndex;
};

struct SumoLimits {
  std::size_t maxFileBytes = std::size_t{256} << 20U;  // [Units: bytes]
  std::size_t maxLanes = 200'000;                      // lanes of all edges together
  std::size_t maxShapePoints = 10'000;                 // in one shape
  int maxLanesPerEdge = 32;
};

// The network, or one line naming the place of the first problem ("line 12: lane "a_0" has a
// shape of one point"). Never throws, whatever the bytes.
struct SumoParseResult {
  std::optional<SumoNetwork> network;
  std::string error;
  [[nodiscard]] bool ok() const { return network.has_value(); }
};

[[nodiscard]] SumoParseResult ParseSumoNetwork(std::string_view text, const SumoLimits& limits = {});
// Errors start with the path.
[[nodiscard]] SumoParseResult ReadSumoNetworkFile(const std::filesystem::path& path,
                                                  const SumoLimits& limits = {});

}  // namespace fw
