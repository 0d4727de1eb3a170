// The traffic demo's rams and their summary.
#include "app/traffic_ram_demo.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "platform/game_object.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "world/city_tour.hpp"
#include "world/traffic_incidents.hpp"
#include "world/traffic_rammer.hpp"
#include "world/world_edge.hpp"

namespace fw::app {

namespace {
constexpr float kFirstRam = 5.0f;      // [Units: s] into the run
constexpr float kLastRamLead = 30.0f;  // [Units: s] left after the last ram to come back
constexpr float kMinInterval = 3.0f;   // [Units: s]
constexpr float kMaxWait = 30.0f;      // [Units: s] the driving point waits for a rammed vehicle

// Holds the driving point while a vehicle it rammed less than kMaxWait ago is off its lane, as a
// player who has just rammed a car stops to see what it does.
class WaitForRammed : public Behaviour {
 public:
  Ref<TrafficRammer> rammer;
  Ref<CityTourDriver> driver;
  float cruise = 0.0f;

  void Update() override {
    TrafficRammer* r = rammer.Get();
    CityTourDriver* d = driver.Get();
    const TrafficLaneManager* manager = TrafficLaneManager::Instance;
    if (r == nullptr || d == nullptr || manager == nullptr) return;
    bool wait = false;
    for (const TrafficRammer::Ram& ram : r->rammed) {
      const bool off = !manager->CarObjects[static_cast<std::size_t>(ram.vehicleId)].IsOnRoad;
      wait = wait || (off && Time().time - ram.at < kMaxWait);
    }
    d->speed = wait ? 0.0f : cruise;
  }
};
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
  // Vehicles off their lanes are physical bodies: keep them on the land.
  if (action != ActionWhenHit::NothingIgnoreCollisions) BuildWorldEdge(world, map);
  demo.monitor = &world.CreateObject("Traffic Incidents").AddComponent<TrafficIncidentMonitor>();
  if (rams <= 0) return demo;
  auto& rammer = world.CreateObject("Rammer").AddComponent<TrafficRammer>();
  rammer.around = &anchor;
  rammer.rams = rams;
  rammer.firstAt = kFirstRam;
  rammer.interval = std::max(kMinInterval, (seconds - kFirstRam - kLastRamLead) / static_cast<float>(rams));
  demo.rammer = &rammer;
  if (auto* driver = anchor.gameObject().GetComponentInParent<CityTourDriver>()) {
    auto& wait = world.CreateObject("Wait For Rammed").AddComponent<WaitForRammed>();
    wait.rammer = &rammer;
    wait.driver = driver;
    wait.cruise = driver->speed;
  }
  return demo;
}

void PrintRamSummary(const RamDemo& demo) {
  if (demo.monitor == nullptr) return;
  const TrafficIncidents& t = demo.monitor->incidents();
  fmt::print("  hits {} ({} with sparks); vehicles burning {}, exploded {}\n", t.hits, t.sparks, t.burning,
             t.exploded);
  fmt::print(
      "  off their lanes {} times, {} still off; back by driving {}, put back after giving up {}, by the far "
      "reset {}\n",
      t.knockedOff, t.offNow, t.rejoinedByDriving, t.gaveUp, t.farResets);
  if (demo.rammer == nullptr) return;
  const TrafficRammer& r = *demo.rammer;
  int knocked = 0;
  int drove = 0;
  int reset = 0;
  int gaveUp = 0;
  for (const TrafficRammer::Ram& ram : r.rammed) {
    const TrafficExcursion* off = demo.monitor->ExcursionSince(ram.vehicleId, ram.at);
    if (off == nullptr) continue;
    ++knocked;
    drove += off->how == TrafficReturn::Drove ? 1 : 0;
    reset += off->how == TrafficReturn::FarReset ? 1 : 0;
    gaveUp += off->how == TrafficReturn::GaveUp ? 1 : 0;
  }
  fmt::print(
      "  rammed {} of {} in {} attempts, {} knocked off their lanes: {} found their way back by driving "
      "({:.0f}%), {} were put back after giving up, {} returned by the far reset, {} still off\n",
      r.rammed.size(), r.rams, r.attempts, knocked, drove, knocked > 0 ? 100.0 * drove / knocked : 0.0,
      gaveUp, reset, knocked - drove - gaveUp - reset);
}

}  // namespace fw::app
