// Map files: the versioned JSON form of a MapDocument, its loader (which checks every invariant of
// the road network and names the place of the first problem) and its writer.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "world/map_document.hpp"

namespace fw {

inline constexpr std::string_view kMapFormatName = "ferrowyn-map";
inline constexpr int kMapFormatVersion = 1;
// What a map file may hold; anything beyond is refused while parsing, before it can take memory.
// The largest city the generator makes (64 x 64 blocks: 107 MiB, 11.9 million values, 1.2 million
// arrays and objects, 1.1 million keys, nesting 11 deep) stays well within them. Within them a load
// takes at most about 40 times the file's size in memory, and never more than about 1.5 GB
// (bench/map_load_bench measures both).
// Larger files are refused before parsing.
inline constexpr std::size_t kMaxMapFileBytes = std::size_t{256} << 20U;
// Numbers, strings, booleans, nulls, arrays and objects, at any depth.
inline constexpr std::size_t kMaxMapValues = std::size_t{16} << 20U;
// Arrays and objects together (each costs far more memory than a number).
inline constexpr std::size_t kMaxMapContainers = std::size_t{2} << 20U;
// Keys of all objects together.
inline constexpr std::size_t kMaxMapKeys = std::size_t{2} << 20U;
inline constexpr std::size_t kMaxMapDepth = 32;
// No key may appear twice in one object: JSON readers disagree on which one counts.

// The limits a parse applies; tests and tools may tighten them.
struct MapLimits {
  std::size_t values = kMaxMapValues;
  std::size_t containers = kMaxMapContainers;
  std::size_t keys = kMaxMapKeys;
  std::size_t depth = kMaxMapDepth;
};
// Coordinates beyond this are refused. [Units: m]
inline constexpr float kMaxMapCoordinate = 1.0e6f;

// A loaded map, or one line saying what is wrong and where ("map 0, road 12, lane 1: joined lane
// (road 40, lane 0) does not exist").
struct MapLoadResult {
  std::optional<MapDocument> map;
  std::string error;
  [[nodiscard]] bool ok() const { return map.has_value(); }
};

// Reads the document's structure without checking the network's invariants. Never throws and
// never crashes, whatever the bytes.
[[nodiscard]] MapLoadResult ParseMap(std::string_view bytes, const MapLimits& limits = {});
// Every invariant the traffic relies on: counts equal list sizes, a lane's roadId is its road's
// index, every joined lane exists and starts within 5 cm of where the lane before it ends, every
// lane vehicles can reach has an authored curve of non-zero length (at most kMaxMapCoordinate)
// whose stored facings and length match it; plus surfaces, boxes and volumes that make sense.
// Returns the first problem, or an empty string.
[[nodiscard]] std::string ValidateMap(const MapDocument& map);
// ParseMap, then ValidateMap. Ready to be fed arbitrary bytes.
[[nodiscard]] MapLoadResult LoadMapFromBytes(std::string_view bytes, const MapLimits& limits = {});
// Reads the file and loads it; errors start with the path.
[[nodiscard]] MapLoadResult LoadMapFile(const std::filesystem::path& path);
// Reads the file and parses it without validating (for tools that repair maps).
[[nodiscard]] MapLoadResult ParseMapFile(const std::filesystem::path& path);

// The file text: numbers are written with fixed precision (positions to the millimetre, facings
// to 1e-6, lengths to 0.1 mm), small arrays on one line.
[[nodiscard]] std::string WriteMapToString(const MapDocument& map);
// Writes the file with WriteFileAtomically (links and devices such as /dev/stdout are written
// through, never replaced). Returns an empty string on success, else the reason.
[[nodiscard]] std::string WriteMapFile(const std::filesystem::path& path, const MapDocument& map);
// Rounds every number as the writer does, so that a quantized map survives a round trip exactly.
void QuantizeMap(MapDocument& map);

}  // namespace fw
