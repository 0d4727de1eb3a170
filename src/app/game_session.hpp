// A game session: the game scene in a world of its own, stepped frame by frame, with a play script
// replayed on the real clock, the autopilot driving the player's car, and a report of the screen,
// distance, traffic and frame cost once per second. Headless and windowed runs share it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/play_script.hpp"
#include "platform/log.hpp"
#include "platform/ref.hpp"
#include "platform/world.hpp"
#include "world/game_scene.hpp"

namespace fw {
class LocalAdsSdk;
}

namespace fw::app {

struct SessionOptions {
  std::string map;  // a map file; empty or "default" for the default city
  std::uint64_t seed = 1;
  float frameSeconds = 1.0f / 60.0f;             // [Units: s] [Limit: > 0]
  std::optional<std::filesystem::path> dataDir;  // the persistent data folder; unset: the usual one
  PlayScript script;
  // Without a script the session taps Play at this time; a script taps what it likes.
  double autoPlaySeconds = 1.0;  // [Units: s]
  bool autopilot = true;
  // The scene to open: "game", or "ad-test" for the ad test panel (its scene button opens "game").
  std::string scene = std::string(kGameSceneName);
  // Runs after every build of the game scene (the window dresses the city for the eye there).
  std::function<void(World&, const GameScene&)> onSceneBuilt;
  // The cross-promotion catalogue; empty for the shipped one.
  std::string catalogue;
  // [Units: ms] Headless frames run faster than real time: each frame lets pending web requests
  // progress for up to this long, so that they finish in game time as they would on a device.
  int networkWaitMs = 0;
};

class GameSession {
 public:
  // Lines the session has to say (steps of the script, game log lines, the report).
  using Printer = std::function<void(std::string_view line)>;

  GameSession(SessionOptions options, Printer print);
  ~GameSession();
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  // Builds the scene. False with the reason when the map cannot be used.
  bool Open(std::string& error);

  // One frame: the script steps now due, the world's frame, the autopilot's upkeep, the report.
  // `frameSeconds` > 0 replaces the session's fixed frame time (a window steps on the real clock).
  void StepFrame(float frameSeconds = 0.0f);
  // True once the player has quit.
  [[nodiscard]] bool quit() const;
  // [Units: s] Real (unscaled) time run so far.
  [[nodiscard]] double elapsed() const { return elapsed_; }
  [[nodiscard]] World& world() { return *world_; }
  // The scene's screen controller (null before Open).
  [[nodiscard]] canvas_handler* handler() const;
  // What the last build of the game scene made.
  [[nodiscard]] const GameScene& scene() const { return scene_; }
  // The summary lines after the last frame.
  void PrintSummary();

 private:
  void RunDueSteps();
  void RunStep(const ScriptStep& step);
  void Tap(std::string_view name);
  // Sends the autopilot to the named scene object (script verb drive).
  void DriveTo(std::string_view name);
  void DriveWithAutopilot();
  void ReportSecond();
  void FlushLog();
  void Say(std::string_view line) const;
  [[nodiscard]] std::string StoredState();
  // What the ad SDK has on screen, for the report ("" when nothing).
  [[nodiscard]] std::string AdsShown() const;

  SessionOptions options_;
  Printer print_;
  // Log lines heard since the last frame (the log may speak from other threads).
  std::mutex logMutex_;
  std::vector<std::pair<LogLevel, std::string>> heard_;
  int logSink_ = -1;
  std::unique_ptr<World> world_;
  GameScene scene_;
  std::shared_ptr<LocalAdsSdk> ads_;
  std::size_t nextStep_ = 0;
  double elapsed_ = 0.0;
  long frames_ = 0;
  bool autopilot_ = true;
  bool autoPlayDone_ = false;
  bool consentAnswered_ = false;
  std::uint64_t drivenCar_ = 0;  // Ref key of the car the autopilot was last put on
  // Frame cost [Units: ms]: this second and the whole run.
  double secondCost_ = 0.0;
  double secondMax_ = 0.0;
  long secondFrames_ = 0;
  double totalCost_ = 0.0;
  double totalMax_ = 0.0;
  int nextReport_ = 1;
};

// Peak resident memory of this process so far. [Units: MB]
[[nodiscard]] double PeakResidentMegabytes();

}  // namespace fw::app
