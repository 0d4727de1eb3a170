// The hit side of the headless traffic demo: what the vehicles do when hit, a scripted rammer, and
// the summary of what became of the vehicles it knocked off their lanes.
#pragma once

#include <optional>
#include <string_view>

#include "platform/world.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "world/map_document.hpp"

namespace fw {
class TrafficIncidentMonitor;
class TrafficRammer;
}  // namespace fw

namespace fw::app {

using ActionWhenHit = TrafficLaneManager::ActionWhenHit;

// "stay", "physical" or "rejoin"; nothing for any other text.
[[nodiscard]] std::optional<ActionWhenHit> ParseActionWhenHit(std::string_view name);
[[nodiscard]] const char* ActionWhenHitName(ActionWhenHit action);

struct RamDemo {
  TrafficRammer* rammer = nullptr;  // none without rams
  TrafficIncidentMonitor* monitor = nullptr;
};

// Readies the run: walls round the land when the vehicles can leave their lanes, `rams` rams spread
// over the first `seconds` less half a minute around `anchor`, and the tally. When the anchor rides
// a CityTourDriver, the drive waits while a vehicle rammed in the last 30 s is off its lane. Call
// once the manager exists; vehicles that drive back by themselves need the scene's navigation mesh.
RamDemo SetUpRamDemo(World& world, const MapDocument& map, ActionWhenHit action, int rams, float seconds,
                     Transform& anchor);

// The summary lines: hits, sparks, fires, explosions, vehicles off their lanes and how they came
// back, and the share of rammed vehicles that found their way back by driving.
void PrintRamSummary(const RamDemo& demo);

}  // namespace fw::app
