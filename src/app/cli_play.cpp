// `ferrowyn play`: the game. In a window when there is a display: the player plays. Headless (with
// --headless or without a display) it opens at the main menu, presses Play (or replays a script),
// lets the autopilot drive and prints once per simulated second what the game shows.
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "app/city_dressing.hpp"
#include "app/cli_support.hpp"
#include "app/commands.hpp"
#include "app/game_session.hpp"
#include "app/play_script.hpp"
#include "app/window_host.hpp"
#include "engine/render/render_system.hpp"
#include "platform/log.hpp"
#include "traffic/traffic_lane_manager.hpp"

namespace fw::app {

namespace {

struct PlayOptions {
  bool headless = false;
  float seconds = 120.0f;
  std::uint64_t seed = 1;
  std::string script;
  std::string map;
  std::string data;
  bool noAutopilot = false;
  std::string scene = "game";
  bool autopilot = false;  // in a window the player drives unless asked otherwise
  float dt = 0.0f;         // in a window: > 0 steps by this instead of the clock
  bool secondsGiven = false;
  WindowRunOptions window;
  std::string catalogue;
};

[[noreturn]] void Fail(const std::string& message) {
  fmt::print(stderr, "ferrowyn play: {}\n", message);
  throw CLI::RuntimeError(1);
}

PlayScript ReadScript(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(fmt::format("cannot read the script {}", path));
  std::string text;
  text.resize(kMaxScriptBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  ScriptParseResult parsed = ParsePlayScript(text);
  if (!parsed.ok()) Fail(fmt::format("{}: {}", path, parsed.error));
  return std::move(*parsed.script);
}

SessionOptions MakeSession(const PlayOptions& o) {
  SessionOptions session;
  session.map = o.map;
  session.seed = o.seed;
  session.autopilot = !o.noAutopilot;
  if (!o.data.empty()) session.dataDir = o.data;
  session.scene = o.scene;
  if (!o.script.empty()) session.script = ReadScript(o.script);
  session.catalogue = o.catalogue;
  return session;
}

void RunHeadless(const PlayOptions& o) {
  SessionOptions session = MakeSession(o);
  session.networkWaitMs = 20;
  Log::SetConsoleEnabled(false);
  // One report a second is meant to be watched as it comes, also through a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  GameSession game(std::move(session), [](std::string_view line) { fmt::print("{}\n", line); });
  fmt::print("ferrowyn play: {} s headless, seed {}, map {}{}\n", o.seconds, o.seed,
             o.map.empty() ? "default" : o.map, o.script.empty() ? "" : ", script " + o.script);
  std::string error;
  if (!game.Open(error)) Fail(error);
  const double end = o.seconds;
  while (game.elapsed() + 1e-9 < end && !game.quit()) game.StepFrame();
  if (game.quit()) fmt::print("the player quit after {:.2f} s\n", game.elapsed());
  game.PrintSummary();
}

// False when no window could be opened (the reason is logged): the caller plays headless then.
bool RunInWindow(const PlayOptions& o) {
  SessionOptions session = MakeSession(o);
  session.autopilot = o.autopilot;
  // The player presses Play; with the autopilot (or a script) the session does as it does headless.
  if (!o.autopilot && o.script.empty()) session.autoPlaySeconds = 1e12;
  if (o.dt > 0.0f) session.frameSeconds = o.dt;
  session.onSceneBuilt = [](World& world, const GameScene& scene) { DressGameScene(world, scene); };
  Log::SetConsoleEnabled(false);
  // One report a second is meant to be watched as it comes, also through a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  GameSession game(std::move(session), [](std::string_view line) { fmt::print("{}\n", line); });
  std::string error;
  if (!game.Open(error)) Fail(error);
  WindowRunOptions window = o.window;
  window.fixedFrameTime = o.dt;
  if (o.secondsGiven) window.seconds = o.seconds;
  if (!window.screenshot.empty() && !o.secondsGiven) window.quitAfterScreenshot = true;
  // Links (the store, the privacy policy) open in the desktop's browser while a person plays.
  game.world().application.launchUrls = o.script.empty() && !o.autopilot;
  const WindowRunResult r =
      RunWindowed(game.world(), window, [&](float seconds) { game.StepFrame(seconds); });
  game.world().application.launchUrls = false;
  if (!r.opened) return false;
  if (game.quit()) fmt::print("the player quit after {:.2f} s\n", game.elapsed());
  game.PrintSummary();
  fmt::print("window: {} frames, {} GL errors, drawing {:.2f} ms and the rest {:.2f} ms a frame\n", r.frames,
             r.glErrors, r.meanRenderMs, r.meanGameMs);
  return true;
}

}  // namespace

void AddPlayCommand(CLI::App& app) {
  auto o = std::make_shared<PlayOptions>();
  CLI::App* play = app.add_subcommand("play", "Play the game");
  play->add_flag("--headless", o->headless,
                 "Run without a window, printing what the game shows every second");
  play->add_option("--seconds", o->seconds, "Seconds to run (real seconds of the game's clock)")
      ->check(Within(0, 360000))
      ->capture_default_str();
  play->add_option("--seed", o->seed, "Seed of the game's random source")->capture_default_str();
  play->add_option("--script", o->script,
                   "A timeline of taps and keys, one per line: \"12.5 tap Pause\", \"20 key Escape\"");
  play->add_option("--map", o->map, "Map file, or \"default\" for the shipped city");
  play->add_option("--data", o->data, "Folder for the game's saved state (default: the usual data folder)");
  play->add_flag("--no-autopilot", o->noAutopilot, "Do not let the autopilot drive the player's car");
  play->add_option("--catalogue", o->catalogue,
                   "Cross-promotion catalogue address (http(s) or file://; default: the shipped one)");
  play->add_option("--scene", o->scene, "Scene to open: \"game\", or \"ad-test\" for the ad test panel")
      ->check(CLI::IsMember({"game", "ad-test"}))
      ->capture_default_str();
  play->add_flag("--autopilot", o->autopilot,
                 "In a window: let the autopilot drive (it always does headless)");
  play->add_option("--width", o->window.window.width, "Window width in pixels")->check(Within(1, 16384));
  play->add_option("--height", o->window.window.height, "Window height in pixels")->check(Within(1, 16384));
  play->add_flag("--fullscreen", o->window.window.fullscreen, "Start in fullscreen (F11 switches)");
  play->add_flag("!--no-vsync", o->window.window.vsync, "Do not wait for the display's refresh");
  play->add_option(
      "--screenshot", o->window.screenshot,
      "Save a PNG of the window after --screenshot-at seconds (then quit, unless --seconds is given)");
  play->add_option("--screenshot-at", o->window.screenshotAt, "Seconds of play before the screenshot")
      ->check(Within(0, 360000))
      ->capture_default_str();
  play->add_option("--dt", o->dt, "In a window: seconds per frame instead of the clock (repeatable pictures)")
      ->check(Within(0.001, 0.25));
  play->callback([o, play] {
    o->secondsGiven = play->get_option("--seconds")->count() > 0;
    if (!o->headless && Window::DisplayAvailable()) {
      if (RunInWindow(*o)) return;
      fmt::print("No window: running headless\n");
    } else if (!o->headless) {
      fmt::print("No display: running headless\n");
    }
    RunHeadless(*o);
  });
}

}  // namespace fw::app
