// `ferrowyn traffic`: the headless traffic demo. Loads a city, spawns traffic around a point that
// drives a loop of the city, runs the game's frame and prints what the traffic does every second.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/cli_support.hpp"
#include "app/commands.hpp"
#include "app/near_lanes.hpp"
#include "app/traffic_ram_demo.hpp"
#include "platform/application.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/world.hpp"
#include "traffic/lane_bezier_handler.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "traffic/traffic_query.hpp"
#include "world/city_tour.hpp"
#include "world/map_default.hpp"
#include "world/traffic_scene.hpp"

namespace fw::app {

namespace {

using Clock = std::chrono::steady_clock;

struct TrafficDemoOptions {
  std::string map = std::string(kDefaultMapName);
  int vehicles = 50;
  float seconds = 120.0f;
  std::uint64_t seed = 1;
  int tier = -1;  // the device's own unless given
  float speed = 12.0f;
  std::string actionWhenHit = "stay";
  int ram = 0;
  bool verbose = false;
};

[[noreturn]] void Fail(const std::string& message) {
  fmt::print(stderr, "ferrowyn traffic: {}\n", message);
  throw CLI::RuntimeError(1);
}

// Wall-clock time of the traffic manager's hooks: one probe runs just before the manager in every
// hook pass (it is created just before it), the other just after it.
struct HookTimes {
  Clock::time_point frameStart;
  Clock::time_point fixedStart;
  double frameMicros = 0.0;  // this frame
  double fixedMicros = 0.0;  // this frame, all physics steps together
  int fixedSteps = 0;
};

class ProbeBefore : public Behaviour {
 public:
  explicit ProbeBefore(HookTimes& times) : times_(times) {}
  void Update() override { times_.frameStart = Clock::now(); }
  void FixedUpdate() override { times_.fixedStart = Clock::now(); }

 private:
  HookTimes& times_;
};

class ProbeAfter : public Behaviour {
 public:
  explicit ProbeAfter(HookTimes& times) : times_(times) {}
  void Update() override { times_.frameMicros = Micros(times_.frameStart); }
  void FixedUpdate() override {
    times_.fixedMicros += Micros(times_.fixedStart);
    ++times_.fixedSteps;
  }

 private:
  static double Micros(Clock::time_point since) {
    return std::chrono::duration<double, std::micro>(Clock::now() - since).count();
  }
  HookTimes& times_;
};

struct Snapshot {
  int waiting = 0;  // standing at a lane's end
  double speedSum = 0.0;
  int records = 0;
};

// What the demo reads of the traffic after every frame, in one walk over the lane records: the
// vehicles waiting at lane ends, the speeds, and how long each vehicle has stood still away from
// the player, with the longest such stand. A vehicle held up by the player, or standing near them,
// is excused: the player may park where they like. At city scale nearly every vehicle is far and
// many stand, so a vehicle's position is worked out only when it stands and the player does not
// hold it, and each lane's curve is looked up once.
class TrafficWatch {
 public:
  static constexpr float kNearPlayer = 30.0f;  // [Units: m]

  Snapshot Update(const TrafficLaneManager& m, const MapDocument& map, float dt) {
    players_.clear();
    for (const Ref<Transform>& t : m.TrafficMonitoredTransforms) {
      if (const Transform* p = t.Get()) players_.push_back(p->position());
    }
    const TrafficQuery traffic(m);
    near_.Mark(traffic, players_);
    Snapshot s;
    Curve curve;
    traffic.ForEachLaneRecord([&](const TrafficLaneRecord& v) {
      s.speedSum += v.laneSpeed;
      ++s.records;
      if (v.progress >= 1.0f && v.laneSpeed <= 0.0f) ++s.waiting;
      const auto id = static_cast<std::size_t>(v.id);
      if (id >= standing_.size()) standing_.resize(id + 1, 0.0f);
      float& t = standing_[id];
      const bool excused = v.laneSpeed > 0.0f || v.lastBlockage == TrafficLaneManager::BlockageType::Player ||
                           (near_.MayBeNear(v.road, v.lane, v.progress) &&
                            NearPlayer(curve.On(traffic, v.road, v.lane).PositionAt(v.progress)));
      t = excused ? 0.0f : t + dt;
      if (t > longest) {
        longest = t;
        where = map.networks.front().roads[static_cast<std::size_t>(v.road)].name;
      }
    });
    return s;
  }

  float longest = 0.0f;  // [Units: s]
  std::string where;     // the road of the longest stand

 private:
  // The curve of the lane the walk is on, looked up on its first use there.
  struct Curve {
    int road = -1;
    int lane = -1;
    const LaneBezierHandler* handler = nullptr;
    Curve& On(const TrafficQuery& traffic, int r, int l) {
      if (r != road || l != lane) {
        road = r;
        lane = l;
        handler = traffic.LaneCurve(r, l);
      }
      return *this;
    }
    [[nodiscard]] Vector3 PositionAt(float progress) const {
      return handler != nullptr ? handler->GetPosition(progress, false) : Vector3{0.0f};
    }
  };

  [[nodiscard]] bool NearPlayer(const Vector3& p) const {
    return std::any_of(players_.begin(), players_.end(),
                       [&](const Vector3& at) { return SqrMagnitude(at - p) < kNearPlayer * kNearPlayer; });
  }
  std::vector<float> standing_;   // by vehicle
  std::vector<Vector3> players_;  // this frame's monitored points
  NearLanes near_{kNearPlayer};
};

struct Totals {
  double frameMicros = 0.0;
  double frameMicrosMax = 0.0;
  double fixedMicros = 0.0;
  long fixedSteps = 0;
  long rays = 0;
  int raysMax = 0;
  double speed = 0.0;
  long waiting = 0;
  long frames = 0;
  long modes[4] = {0, 0, 0, 0};
};

// Lines on standard error while a set-up runs long (a large city, many vehicles), so that a long
// wait is never silent; quick set-ups print nothing.
class SetUpProgress {
 public:
  void Phase(std::string_view what) {
    if (Seconds(started_) >= kQuiet) fmt::print(stderr, "{}...\n", what);
  }
  // At most every few seconds.
  void Spawning(int spawned, int wanted) {
    if (Seconds(started_) < kQuiet || Seconds(lastLine_) < kEvery) return;
    lastLine_ = Clock::now();
    fmt::print(stderr, "spawned {} of {} vehicles...\n", spawned, wanted);
  }

 private:
  static constexpr double kQuiet = 1.0;  // [Units: s] of wall-clock time
  static constexpr double kEvery = 2.0;  // [Units: s]
  static double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
  }
  Clock::time_point started_ = Clock::now();
  Clock::time_point lastLine_{};
};

// Spawning stops once this many tries in a row have found no room.
constexpr int kFailedSpawnsBeforeGivingUp = 20000;

struct SpawnOutcome {
  long calls = 0;
  bool full = false;  // stopped short: no room left
};

// Spawns until `wanted` vehicles ride or the city has no room left.
SpawnOutcome SpawnTraffic(TrafficLaneManager& manager, int wanted, SetUpProgress& progress) {
  SpawnOutcome outcome;
  int failedInARow = 0;
  while (manager.TotalAIVehicles < wanted) {
    const int before = manager.TotalAIVehicles;
    manager.SpawnRandomTrafficVehicle(-1, -1);
    ++outcome.calls;
    failedInARow = manager.TotalAIVehicles > before ? 0 : failedInARow + 1;
    if (failedInARow >= kFailedSpawnsBeforeGivingUp) {
      outcome.full = true;
      break;
    }
    if (outcome.calls % 256 == 0) progress.Spawning(manager.TotalAIVehicles, wanted);
  }
  return outcome;
}

void Run(const TrafficDemoOptions& o) {
  Log::SetConsoleLevel(o.verbose ? LogLevel::Info : LogLevel::Error);
  SetUpProgress progress;
  if (o.map != kDefaultMapName) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(ResolveMapPath(o.map), ec);
    if (!ec && size > (std::uintmax_t{16} << 20U))
      fmt::print(stderr, "loading {} ({} MB)...\n", o.map, size >> 20U);
  }
  const MapLoadResult loaded =
      o.map == kDefaultMapName ? LoadDefaultMap() : LoadMapFile(ResolveMapPath(o.map));
  if (!loaded.ok()) Fail(loaded.error);
  const MapDocument& map = *loaded.map;
  if (map.networks.empty()) Fail(fmt::format("{} has no road network", o.map));
  const CityTour tour = LongestLaneLoop(map.networks.front());
  if (tour.points.empty()) Fail(fmt::format("{} has no loop of lanes to drive", o.map));

  World world;
  world.random.Seed(o.seed);
  if (o.tier >= 0) world.application.graphicsTier = o.tier;
  constexpr float kFrame = 1.0f / 60.0f;

  progress.Phase(fmt::format("building the city's surfaces and {} roads", map.networks.front().roads.size()));
  HookTimes times;
  TrafficSceneOptions scene;
  scene.actionWhenHit = ParseActionWhenHit(o.actionWhenHit).value_or(ActionWhenHit::NothingIgnoreCollisions);
  // Only vehicles that drive back by themselves need the mesh, and a large city's takes long.
  scene.navigation = scene.actionWhenHit == ActionWhenHit::SmartAIDynamicallyRejoin;
  scene.beforeManager = [&times](World& w) {
    w.CreateObject("Traffic Probe Before").AddComponent<ProbeBefore>(times);
  };
  scene.afterManager = [&times](World& w) {
    w.CreateObject("Traffic Probe After").AddComponent<ProbeAfter>(times);
  };
  TrafficLaneManager& manager = BuildTrafficScene(world, map, scene);
  manager.SetActiveMap(0);

  // The player's car: its traffic anchor is what the traffic is simulated around.
  GameObject& player = world.CreateObject("Player");
  player.tag = "Player";
  player.SetLayer(std::max(0, world.layers.NameToLayer("Player")));
  auto& driver = player.AddComponent<CityTourDriver>();
  driver.tour = tour;
  driver.speed = o.speed;
  player.transform().SetPosition(tour.At(0.0f));
  GameObject& anchor = world.CreateObject("Traffic Anchor", &player);
  manager.AddMonitoredTransform(anchor.transform());
  const RamDemo ram = SetUpRamDemo(world, map, scene.actionWhenHit, o.ram, o.seconds, anchor.transform());

  progress.Phase(fmt::format("spawning {} vehicles", o.vehicles));
  const SpawnOutcome spawned = SpawnTraffic(manager, o.vehicles, progress);
  fmt::print("map {}: {} roads; loop of {:.0f} m driven at {:.0f} m/s; graphics tier {}\n", map.name,
             manager.ActiveMapTrafficData()->RoadCount, tour.length, o.speed, manager.CachedGraphicsTier);
  fmt::print("spawned {} of {} vehicles in {} calls", manager.TotalAIVehicles, o.vehicles, spawned.calls);
  if (spawned.full) {
    fmt::print(": no room left, the last {} tries found no free place on a lane away from the driving point",
               kFailedSpawnsBeforeGivingUp);
  }
  fmt::print("\n");
  fmt::print("vehicles hit: {}; rams: {}\n", ActionWhenHitName(scene.actionWhenHit), o.ram);

  const int frames = std::max(1, static_cast<int>(std::lround(o.seconds / kFrame)));
  Totals total;
  Totals second;
  // The mean speed factor once the traffic has had time to settle (or jam): the last ten minutes.
  constexpr float kLateWindow = 600.0f;
  const int lateFrom = std::max(0, frames - static_cast<int>(std::lround(kLateWindow / kFrame)));
  double lateSpeed = 0.0;
  TrafficWatch stands;
  double observeMicros = 0.0;
  const Clock::time_point started = Clock::now();
  for (int frame = 1; frame <= frames; ++frame) {
    times.frameMicros = 0.0;
    times.fixedMicros = 0.0;
    times.fixedSteps = 0;
    world.Step(kFrame);
    const Clock::time_point observed = Clock::now();
    const Snapshot s = stands.Update(manager, map, kFrame);
    observeMicros += std::chrono::duration<double, std::micro>(Clock::now() - observed).count();
    const TrafficQuery traffic(manager);
    const std::array<int, 4> modes = traffic.CountsPerDetail();
    if (frame > lateFrom) lateSpeed += s.records > 0 ? s.speedSum / s.records : 0.0;
    for (Totals* t : {&total, &second}) {
      t->frameMicros += times.frameMicros;
      t->frameMicrosMax = std::max(t->frameMicrosMax, times.frameMicros);
      t->fixedMicros += times.fixedMicros;
      t->fixedSteps += times.fixedSteps;
      t->rays += traffic.RaycastsThisFrame();
      t->raysMax = std::max(t->raysMax, traffic.RaycastsThisFrame());
      t->speed += s.records > 0 ? s.speedSum / s.records : 0.0;
      t->waiting += s.waiting;
      for (std::size_t mode = 0; mode < modes.size(); ++mode) t->modes[mode] += modes[mode];
      ++t->frames;
    }
    if (frame % 60 != 0 && frame != frames) continue;
    const auto n = static_cast<double>(second.frames);
    fmt::print(
        "{:4.0f} s  modes 0/1/2/3: {:2}/{:2}/{:2}/{:2}  mean speed {:.2f}  waiting at lane ends {:2}  "
        "rays/frame {:4.1f} (budget {:2})  traffic {:5.1f} us/frame\n",
        world.time.time, modes[0], modes[1], modes[2], modes[3], second.speed / n, s.waiting,
        static_cast<double>(second.rays) / n, traffic.RaycastBudget(),
        second.frameMicros / n + second.fixedMicros / n);
    second = Totals{};
  }
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();

  const auto n = static_cast<double>(total.frames);
  const int vehicles = std::max(1, manager.TotalAIVehicles);
  // Spawning is not timed: the frames are.
  fmt::print("summary: {} vehicles, {} frames ({:.0f} s simulated in {:.2f} s, {:.1f} frames/s)\n",
             manager.TotalAIVehicles, total.frames, world.time.time, wall, wall > 0.0 ? n / wall : 0.0);
  fmt::print("  mean vehicles per mode 0/1/2/3: {:.1f}/{:.1f}/{:.1f}/{:.1f}\n", total.modes[0] / n,
             total.modes[1] / n, total.modes[2] / n, total.modes[3] / n);
  fmt::print("  mean speed factor {:.2f}, mean vehicles waiting at lane ends {:.1f}\n", total.speed / n,
             static_cast<double>(total.waiting) / n);
  const int lateFrames = frames - lateFrom;
  fmt::print("  mean speed factor over the last {:.0f} s {:.2f}\n", lateFrames * kFrame,
             lateSpeed / lateFrames);
  fmt::print("  longest stand away from the player {:.1f} s{}\n", stands.longest,
             stands.where.empty() ? "" : " (on " + stands.where + ")");
  fmt::print("  road ray casts per frame: mean {:.2f}, max {}\n", static_cast<double>(total.rays) / n,
             total.raysMax);
  fmt::print("  traffic frame step: mean {:.1f} us, max {:.1f} us ({:.0f} ns per vehicle)\n",
             total.frameMicros / n, total.frameMicrosMax, total.frameMicros / n * 1000.0 / vehicles);
  fmt::print("  traffic physics step: mean {:.1f} us over {} steps\n",
             total.fixedSteps > 0 ? total.fixedMicros / static_cast<double>(total.fixedSteps) : 0.0,
             total.fixedSteps);
  fmt::print("  reading the traffic for these figures: mean {:.1f} us per frame\n", observeMicros / n);
  PrintRamSummary(ram);
}

}  // namespace

void AddTrafficCommand(CLI::App& app) {
  auto o = std::make_shared<TrafficDemoOptions>();
  CLI::App* t =
      app.add_subcommand("traffic", "Run the traffic headless around a point driving a loop of the city");
  t->add_option("--map", o->map, "Map file, or \"default\" for the shipped city")->capture_default_str();
  t->add_option("--vehicles", o->vehicles, "Vehicles to spawn")
      ->check(Within(1, 100000))
      ->capture_default_str();
  t->add_option("--seconds", o->seconds, "Simulated seconds")
      ->check(Within(0.1, 36000))
      ->capture_default_str();
  t->add_option("--seed", o->seed, "Seed of the game's random source")->capture_default_str();
  t->add_option("--tier", o->tier, "Graphics tier (0 is the weakest); the device's own by default")
      ->check(Within(0, kMaxGraphicsTier));
  t->add_option("--speed", o->speed, "Speed of the driving point in m/s")
      ->check(Within(0, 60))
      ->capture_default_str();
  t->add_option("--action-when-hit", o->actionWhenHit,
                "What a hit vehicle does: stay on its lane, become a physical body, or drive back (rejoin)")
      ->check(CLI::IsMember({"stay", "physical", "rejoin"}))
      ->capture_default_str();
  t->add_option("--ram", o->ram,
                "Vehicles a scripted heavy body rams during the run; the driving point waits up to 30 s for "
                "each to get back")
      ->check(Within(0, 1000))
      ->capture_default_str();
  t->add_flag("--verbose", o->verbose, "Show the engine's information lines as well as its errors");
  t->callback([o] { Run(*o); });
}

}  // namespace fw::app
