// Importing a SUMO road network as a map: edges become roads, lane shapes chains of fitted curve
// lanes, the lanes through each junction an intersection, connections joined lanes; drivable
// surfaces are meshed from the lane shapes and widths, and the spawn point is put on a long road.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "world/map_document.hpp"
#include "world/sumo_network.hpp"

namespace fw {

struct SumoImportReport {
  int edges = 0;          // ordinary edges imported
  int lanes = 0;          // their lanes that cars may use
  int junctionLanes = 0;  // lanes through junctions imported
  int intersections = 0;  // junctions with lanes through them
  int skippedLanes = 0;   // lanes closed to cars (footways, cycle lanes, rails)
  int borrowed = 0;       // lanes without connections of their own that go on as the lane beside them
  int laneEnds = 0;       // imported lanes that nothing leaves: vehicles stop there
  float worstFit = 0.0f;  // [Units: m] the largest distance of a curve lane from its shape
};

struct SumoImportResult {
  std::optional<MapDocument> map;
  SumoImportReport report;
  std::string error;
  [[nodiscard]] bool ok() const { return map.has_value(); }
};

// [Units: m] Every curve lane lies at most this far from the lane shape it stands for.
inline constexpr float kSumoShapeTolerance = 0.2f;

// The network as a map named `name`, authored and validated; or what stands in the way.
[[nodiscard]] SumoImportResult ImportSumoNetwork(const SumoNetwork& network, const std::string& name);
// Reads, checks and imports the file; errors start with the path.
[[nodiscard]] SumoImportResult ImportSumoFile(const std::filesystem::path& path,
                                              const SumoLimits& limits = {});

}  // namespace fw
