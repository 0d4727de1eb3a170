// The traffic demo's rams and their summary.
#include "app/traffic_ram_demo.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "platform/game_object.hpp"
#include "world/road_navigation.hpp"
#include "world/traffic_incidents.hpp"
#include "world/traffic_rammer.hpp"

namespace fw::app {

namespace {
constexpr float kFirstRam = 5.0f;      // [Units: s] into the run
constexpr float kLastRamLead = 30.0f;  // [Units: s] left after the last ram to come back
constexpr float kMinInterval = 3.0f;   // [Units: s]
}  // namespace

std::optional<ActionWhenHit> ParseActionWhenHit(std::string_view name) {
  if (name == "stay") return ActionWhenHit::NothingIgnoreCollisions;
  if (name == "physical") return ActionWhenHit::StopBecomePhysical;
  if (name == "rejoin") return ActionWhenHit::SmartAIDynamicallyRejoin;
  return std::nullopt;
}

const char* ActionWhenHitName(ActionWhenHit action) {
  switch (action) {
    case ActionWhenHit::NothingIgnoreCollisions:
      return "stay";
    case ActionWhenHit::StopBecomePhysical:
      return "physical";
    case ActionWhenHit::SmartAIDynamicallyRejoin:
      return "rejoin";
  }
  return "?";
}

RamDemo SetUpRamDemo(World& world, const MapDocument& map, ActionWhenHit action, int rams, float seconds,
                     Transform& anchor) {
  RamDemo demo;
  if (action == ActionWhenHit::SmartAIDynamicallyRejoin) BuildRoadNavigation(world, map);
  demo.monitor = &world.CreateObject("Traffic Incidents").AddComponent<TrafficIncidentMonitor>();
  if (rams <= 0) return demo;
  auto& rammer = world.CreateObject("Rammer").AddComponent<TrafficRammer>();
  rammer.around = &anchor;
  rammer.rams = rams;
  rammer.firstAt = kFirstRam;
  rammer.interval = std::max(kMinInterval, (seconds - kFirstRam - kLastRamLead) / static_cast<float>(rams));
  demo.rammer = &rammer;
  return demo;
}

void PrintRamSummary(const RamDemo& demo) {
  if (demo.monitor == nullptr) return;
  const TrafficIncidents& t = demo.monitor->incidents();
  fmt::print("  hits {} ({} with sparks); vehicles burning {}, exploded {}\n", t.hits, t.sparks, t.burning,
             t.exploded);
  fmt::print("  off their lanes {} times, {} still off; back by driving {}, by the far reset {}\n",
             t.knockedOff, t.offNow, t.rejoinedByDriving, t.farResets);
  if (demo.rammer == nullptr) return;
  const TrafficRammer& r = *demo.rammer;
  int knocked = 0;
  int drove = 0;
  int reset = 0;
  for (const int id : r.rammed) {
    if (!demo.monitor->WasKnockedOff(id)) continue;
    ++knocked;
    const TrafficReturn first = demo.monitor->FirstReturn(id);
    drove += first == TrafficReturn::Drove ? 1 : 0;
    reset += first == TrafficReturn::FarReset ? 1 : 0;
  }
  fmt::print(
      "  rammed {} of {} in {} attempts, {} knocked off their lanes: {} found their way back by driving "
      "({:.0f}%), {} returned by the far reset, {} still off\n",
      r.rammed.size(), r.rams, r.attempts, knocked, drove, knocked > 0 ? 100.0 * drove / knocked : 0.0, reset,
      knocked - drove - reset);
}

}  // namespace fw::app
