// The game session: scene set-up, script replay, autopilot upkeep and the once-a-second report.
#include "app/game_session.hpp"

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include "app/local_sdks.hpp"
#include "app/promo_report.hpp"
#include "engine/core/log_sinks.hpp"
#include "engine/sdk/local_ads_sdk.hpp"
#include "game/canvas_handler.hpp"
#include "game/persisted_keys.hpp"
#include "platform/game_object.hpp"
#include "platform/store.hpp"
#include "platform/text.hpp"
#include "platform/ui.hpp"
#include "platform/vehicle.hpp"
#include "platform/web_request.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "world/ad_test_scene.hpp"
#include "world/autopilot_route.hpp"
#include "world/map_default.hpp"
#include "world/map_format.hpp"

namespace fw::app {

namespace {

using Clock = std::chrono::steady_clock;

// Taken while the program starts, before main.
const Clock::time_point kProcessStart = Clock::now();

// The shown, interactable button of that name (the topmost panel's first when several share it).
Button* FindShownButton(World& world, std::string_view name) {
  Button* found = nullptr;
  for (GameObject* root : world.RootObjects()) {
    if (root->isTemplate() || !root->activeInHierarchy()) continue;
    root->VisitHierarchy(false, [&](const GameObject& go) {
      if (go.name == name) {
        if (Button* b = go.GetComponent<Button>(); b != nullptr && b->IsInteractable()) found = b;
      }
      return true;  // the last match is drawn on top
    });
  }
  return found;
}

}  // namespace

// Gives 0 when the system call fails; otherwise 204800 kilobytes, for example, becomes 200 MB.
double PeakResidentMegabytes() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

GameSession::GameSession(SessionOptions options, Printer print)
    : options_(std::move(options)), print_(std::move(print)), autopilot_(options_.autopilot) {
  // The sink only queues lines under the lock, and FlushLog prints them later from the session's
  // own calls. It captures this, so it must be removed before the session's members are gone.
  logSink_ = Log::AddSink([this](LogLevel level, std::string_view text) {
    if (level == LogLevel::Verbose) return;
    const std::lock_guard<std::mutex> lock(logMutex_);
    heard_.emplace_back(level, std::string(text));
  });
}

GameSession::~GameSession() {
  // The world goes first, while the sink and the queue it fills still exist for anything logged
  // during teardown.
  world_.reset();
  Log::RemoveSink(logSink_);
}

canvas_handler* GameSession::handler() const { return scene_.handler.Get(); }

// Prepares everything StepFrame relies on and must succeed before it is called. On failure it
// returns false with the reason in error: a map that did not load, or an unknown scene name.
bool GameSession::Open(std::string& error) {
  GameSceneSettings settings;
  settings.catalogueAddress = options_.catalogue;
  if (!options_.map.empty() && options_.map != kDefaultMapName) {
    MapLoadResult loaded = LoadMapFile(ResolveMapPath(options_.map));
    if (!loaded.ok()) {
      error = loaded.error;
      return false;
    }
    // The scene builder below captures settings by value; the shared pointer lets those copies
    // refer to one map document.
    settings.map = std::make_shared<const MapDocument>(std::move(*loaded.map));
  }
  world_ = std::make_unique<World>();
  // Seeded before any scene is built, so that random draws made during set-up follow the seed as
  // well.
  world_->random.Seed(options_.seed);
  world_->application.launchUrls = false;
  if (options_.dataDir) world_->application.SetPersistentDataPath(*options_.dataDir);
  ads_ = ProvideLocalSdks(*world_);
  // Each run of this builder replaces scene_, so the canvas handler is fetched anew through
  // handler() rather than kept between frames.
  world_->RegisterScene(std::string(kGameSceneName), [this, settings](World& w) {
    scene_ = BuildGameScene(w, settings);
    if (options_.onSceneBuilt) options_.onSceneBuilt(w, scene_);
  });
  // Both scenes have to be registered before LoadScene, which looks the requested one up by name.
  RegisterAdTestScene(*world_, std::string(kGameSceneName));
  if (!world_->LoadScene(options_.scene)) {
    error = fmt::format("no scene \"{}\" (there are \"{}\" and \"{}\")", options_.scene, kGameSceneName,
                        kAdTestSceneName);
    return false;
  }
  Say(fmt::format("saved state: {}", StoredState()));
  FlushLog();
  return true;
}

// False until Open has created the world.
bool GameSession::quit() const { return world_ && world_->application.quitRequested; }

// Runs one frame in a fixed order: due steps queue their input first so the world's step can take
// it in, then autopilot upkeep sees whatever car that step left, and log lines and reports come
// last. Only the world's step is timed; script work and the network wait stay out of the frame
// cost.
void GameSession::StepFrame(float frameSeconds) {
  // Zero or a negative length means the frame length from the options.
  const float dt = frameSeconds > 0.0f ? frameSeconds : options_.frameSeconds;
  RunDueSteps();
  if (options_.networkWaitMs > 0) world_->GetSystem<WebClient>().WaitForActivity(options_.networkWaitMs);
  const Clock::time_point start = Clock::now();
  world_->Step(dt);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  ++frames_;
  elapsed_ += dt;
  secondCost_ += ms;
  secondMax_ = std::max(secondMax_, ms);
  ++secondFrames_;
  totalCost_ += ms;
  totalMax_ = std::max(totalMax_, ms);
  DriveWithAutopilot();
  FlushLog();
  if (frames_ == 1 && handler() != nullptr) {
    Say(fmt::format("first frame ({}) {:.0f} ms after start", handler()->ShownScreen(),
                    std::chrono::duration<double, std::milli>(Clock::now() - kProcessStart).count()));
  }
  // The small tolerance keeps rounding in the summed frame times from delaying a report by a
  // frame. At most one report comes out per frame, so after a very long frame the missed ones
  // follow on the next frames.
  if (elapsed_ + 1e-9 >= nextReport_) ReportSecond();
}

void GameSession::RunDueSteps() {
  // Automatic play applies only when there is no script, and waits until a canvas handler exists.
  if (options_.script.steps.empty() && !autoPlayDone_ && handler() != nullptr &&
      elapsed_ + 1e-9 >= options_.autoPlaySeconds) {
    // A first run asks about ads before the menu can be used: answer as most players do.
    if (Button* consent = FindShownButton(*world_, "Continue"); consent != nullptr && !consentAnswered_) {
      // Consent is answered once, and Play is put off by half a second: with autoPlaySeconds at 2,
      // Continue is tapped at about 2.0 s and Play at about 2.5 s. The flag stops a Continue
      // button that stays shown from postponing Play forever.
      consentAnswered_ = true;
      Tap("Continue");
      options_.autoPlaySeconds = elapsed_ + 0.5;
      return;
    }
    // Set before the tap, so Play is tried a single time even if no such button is shown.
    autoPlayDone_ = true;
    Tap("Play");
  }
  // Steps run strictly in list order, several in one frame if they are due. A step listed after a
  // later-timed one waits for it.
  const std::vector<ScriptStep>& steps = options_.script.steps;
  while (nextStep_ < steps.size() && steps[nextStep_].seconds <= elapsed_ + 1e-9) RunStep(steps[nextStep_++]);
}

void GameSession::RunStep(const ScriptStep& step) {
  canvas_handler* h = handler();
  switch (step.verb) {
    case ScriptVerb::Tap:
      Tap(step.target);
      return;
    case ScriptVerb::Key:
      world_->input.QueueKeyTap(step.key);
      Say(fmt::format("{:8.2f} s  key {} ({})", elapsed_, KeyName(step.key), h ? h->ShownScreen() : "none"));
      return;
    case ScriptVerb::KeyDown:
    case ScriptVerb::KeyUp:
      if (step.verb == ScriptVerb::KeyDown) {
        world_->input.QueueKeyDown(step.key);
      } else {
        world_->input.QueueKeyUp(step.key);
      }
      Say(fmt::format("{:8.2f} s  {} {}", elapsed_, VerbName(step.verb), KeyName(step.key)));
      return;
    case ScriptVerb::Cash:
      // Without a handler nothing is added, yet the line still reports the stored distance.
      if (h != nullptr) h->update_cash(step.amount);
      Say(fmt::format("{:8.2f} s  cash {} km: distance driven now {:.2f} km", elapsed_, step.amount,
                      keys::Read(world_->GetSystem<KeyValueStore>(), keys::DriftCount)));
      return;
    case ScriptVerb::Autopilot:
      autopilot_ = step.amount != 0;
      // Forgetting the car makes DriveWithAutopilot treat the current one as new, so switching on
      // engages it after this frame's step.
      drivenCar_ = 0;
      if (h != nullptr && h->Player) {
        // An existing pilot is switched at once. Switching off also gives the car default inputs
        // in place of the last ones it was driven with.
        if (auto* pilot = h->Player->GetComponent<Autopilot>()) pilot->SetEnabled(autopilot_);
        if (auto* car = h->Player->GetComponent<VehicleController>(); car != nullptr && !autopilot_)
          car->SetInputs({});
      }
      Say(fmt::format("{:8.2f} s  autopilot {}", elapsed_, autopilot_ ? "on" : "off"));
      return;
    case ScriptVerb::Drive:
      DriveTo(step.target);
      return;
  }
}

// Sends the current car along a road route to the named object. When the object or the car is
// missing it reports that and leaves the autopilot state as it was.
void GameSession::DriveTo(std::string_view name) {
  canvas_handler* h = handler();
  GameObject* target = world_->Find(name);
  if (h == nullptr || !h->Player || target == nullptr) {
    Say(fmt::format("{:8.2f} s  drive {}: {}", elapsed_, name,
                    target == nullptr ? "no such object" : "no car"));
    return;
  }
  // The session's own upkeep leaves this car to the route until the car is replaced.
  autopilot_ = true;
  // With this key stored, DriveWithAutopilot returns early for this car and does not engage its
  // own pilot over the route. A replacement car has another key and gets the ordinary autopilot.
  drivenCar_ = Ref<GameObject>(*h->Player).Key();
  const Autopilot& pilot = DriveAutopilotTo(*h->Player, *scene_.map, *target);
  float length = 0.0f;
  // Adds up the gaps between neighbouring points: (0,0), (30,0), (30,40) give 30 + 40 = 70 m.
  // Starting at 1 leaves an empty or single-point route at 0.
  for (std::size_t i = 1; i < pilot.route.size(); ++i) length += Distance(pilot.route[i - 1], pilot.route[i]);
  Say(fmt::format("{:8.2f} s  drive to {}: {:.0f} m by road", elapsed_, name, length));
}

// Presses a button the way a player would, by pointer events at its centre, instead of calling its
// action directly. The effect therefore comes with a later world step, not on return.
void GameSession::Tap(std::string_view name) {
  canvas_handler* h = handler();
  const std::string_view screen = h != nullptr ? h->ShownScreen() : "none";
  Button* button = FindShownButton(*world_, name);
  if (button == nullptr) {
    Say(fmt::format("{:8.2f} s  tap {} ({}): no such button shown", elapsed_, name, screen));
    return;
  }
  const auto* rect = button->gameObject().GetComponent<RectTransform>();
  const Vector2 at = rect != nullptr ? rect->screenRect().center() : Vector2(0.0f);
  // Asked before the events are queued, so the answer describes the screen as it is at the moment
  // of the tap.
  const Button* hit = world_->GetSystem<UISystem>().ButtonAt(at);
  world_->input.QueuePointerDown(at);
  world_->input.QueuePointerUp(at);
  // The pointer events are already queued here, so whatever covers the button may receive them;
  // only the report differs.
  if (hit != button) {
    Say(fmt::format("{:8.2f} s  tap {} ({}): covered, the tap does not reach it", elapsed_, name, screen));
    return;
  }
  Say(fmt::format("{:8.2f} s  tap {} ({})", elapsed_, name, screen));
}

void GameSession::DriveWithAutopilot() {
  canvas_handler* h = handler();
  if (!autopilot_ || h == nullptr || !h->Player) return;
  GameObject& car = *h->Player;
  // A car is engaged once; later frames stop here until its key changes, which also leaves a pilot
  // set up by DriveTo alone.
  if (Ref<GameObject>(car).Key() == drivenCar_) return;
  drivenCar_ = Ref<GameObject>(car).Key();
  if (Autopilot* pilot = EngageAutopilot(car, *scene_.map)) pilot->SetEnabled(true);
}

// Reports the second just ended and clears its counters, leaving the totals for PrintSummary.
// Missing parts show as "none", "-" or 0, so it also works in a scene without the game's canvas or
// car.
void GameSession::ReportSecond() {
  canvas_handler* h = handler();
  const TrafficLaneManager* traffic = TrafficLaneManager::Instance;
  const Text* distance = h != nullptr ? h->distanceCalculatorText.Get() : nullptr;
  // For example, 60 frames costing 90 ms together give a mean of 1.50 ms.
  const double mean = secondFrames_ > 0 ? secondCost_ / static_cast<double>(secondFrames_) : 0.0;
  const VehicleController* car =
      h != nullptr && h->Player ? h->Player->GetComponent<VehicleController>() : nullptr;
  Say(fmt::format(
      "{:6.0f} s  screen {:<11}  distance {:>8} km  car {:3.0f} km/h  traffic {:2}  frame {:.2f} ms "
      "(max {:.2f}){}",
      elapsed_, h != nullptr ? h->ShownScreen() : "none", distance != nullptr ? distance->text : "-",
      car != nullptr ? car->CurrentSpeed() : 0.0f, traffic != nullptr ? traffic->TotalAIVehicles : 0, mean,
      secondMax_, AdsShown()));
  secondCost_ = secondMax_ = 0.0;
  secondFrames_ = 0;
  // Advances by one instead of being set from elapsed_, so reports stay tied to whole seconds and
  // do not drift.
  ++nextReport_;
}

std::string GameSession::AdsShown() const {
  if (!ads_) return {};
  std::string shown;
  const auto add = [&](std::string_view what) {
    // The first entry brings the heading and later ones a comma, as in "  ads: banner,
    // interstitial"; with no ads the result is empty and adds nothing to the report line.
    shown += fmt::format("{}{}", shown.empty() ? "  ads: " : ", ", what);
  };
  if (ads_->visibleBanners() > 0) add("banner");
  if (ads_->showingInterstitial()) add("interstitial");
  if (ads_->showingRewarded())
    add(fmt::format("rewarded video ({:.1f} s left)", ads_->rewardedSecondsLeft()));
  return shown;
}

// Reads the store at the time of the call, so the line from Open and the one from PrintSummary
// show the state before and after the run. Needs an existing world.
std::string GameSession::StoredState() {
  const KeyValueStore& store = world_->GetSystem<KeyValueStore>();
  return fmt::format("PlayerNo {}, DriftCount {:.4f}, TotalWatchedVideos {}, Game Won {}",
                     keys::Read(store, keys::PlayerNo), keys::Read(store, keys::DriftCount),
                     keys::Read(store, keys::TotalWatchedVideos), keys::Read(store, keys::GameWon));
}

// Covers the whole run, unlike ReportSecond. Call it only after Open has created the world, since
// the stored state and the promo lines are read from it.
void GameSession::PrintSummary() {
  const double mean = frames_ > 0 ? totalCost_ / static_cast<double>(frames_) : 0.0;
  Say(fmt::format(
      "summary: {} frames, {:.1f} s; frame cost mean {:.3f} ms, max {:.2f} ms; peak memory {:.0f} MB",
      frames_, elapsed_, mean, totalMax_, PeakResidentMegabytes()));
  Say(fmt::format("stored: {}", StoredState()));
  for (const std::string& line : PromoSummary(*world_)) Say(line);
}

void GameSession::FlushLog() {
  std::vector<std::pair<LogLevel, std::string>> lines;
  {
    const std::lock_guard<std::mutex> lock(logMutex_);
    // Swapping keeps the lock short and releases it before printing. A printer that itself logs
    // would otherwise reach the sink while the mutex is held, and deadlock.
    lines.swap(heard_);
  }
  for (const auto& [level, text] : lines)
    Say(fmt::format("          {}: {}", level == LogLevel::Error ? "error" : "log", text));
}

void GameSession::Say(std::string_view line) const {
  // A session given no printer runs silently.
  if (print_) print_(line);
}

}  // namespace fw::app
