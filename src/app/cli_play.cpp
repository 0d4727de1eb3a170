// `ferrowyn play`: the game. Headless, it opens at the main menu, presses Play (or replays a
// script), lets the autopilot drive and prints once per simulated second what the game shows.
#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "app/commands.hpp"
#include "app/game_session.hpp"
#include "app/play_script.hpp"
#include "platform/log.hpp"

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

void RunHeadless(const PlayOptions& o) {
  SessionOptions session;
  session.map = o.map;
  session.seed = o.seed;
  session.autopilot = !o.noAutopilot;
  if (!o.data.empty()) session.dataDir = o.data;
  session.scene = o.scene;
  if (!o.script.empty()) session.script = ReadScript(o.script);

  Log::SetConsoleEnabled(false);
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

}  // namespace

void AddPlayCommand(CLI::App& app) {
  auto o = std::make_shared<PlayOptions>();
  CLI::App* play = app.add_subcommand("play", "Play the game");
  play->add_flag("--headless", o->headless,
                 "Run without a window, printing what the game shows every second");
  play->add_option("--seconds", o->seconds, "Seconds to run (real seconds of the game's clock)")
      ->check(CLI::Range(0.0f, 360000.0f))
      ->capture_default_str();
  play->add_option("--seed", o->seed, "Seed of the game's random source")->capture_default_str();
  play->add_option("--script", o->script,
                   "A timeline of taps and keys, one per line: \"12.5 tap Pause\", \"20 key Escape\"");
  play->add_option("--map", o->map, "Map file, or \"default\" for the shipped city");
  play->add_option("--data", o->data, "Folder for the game's saved state (default: the usual data folder)");
  play->add_flag("--no-autopilot", o->noAutopilot, "Do not let the autopilot drive the player's car");
  play->add_option("--scene", o->scene, "Scene to open: \"game\", or \"ad-test\" for the ad test panel")
      ->check(CLI::IsMember({"game", "ad-test"}))
      ->capture_default_str();
  play->callback([o] {
    if (!o->headless) fmt::print("No window yet: running headless\n");
    RunHeadless(*o);
  });
}

}  // namespace fw::app
