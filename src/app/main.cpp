// The ferrowyn executable: version, help and the headless run of the world.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "platform/log.hpp"
#include "platform/world.hpp"

namespace {

int RunHeadless(int frames, float dt, std::uint64_t seed) {
  fw::World world;
  world.random.Seed(seed);
  world.StepFrames(frames, dt);
  fmt::print("frames: {}\nsimulated seconds: {:.3f}\n", world.time.frameCount, world.time.time);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Ferrowyn: an open-world city driving game"};
  app.set_version_flag("--version", std::string("ferrowyn ") + FERROWYN_VERSION);
  app.require_subcommand(0, 1);

  CLI::App* run = app.add_subcommand("run", "Run the game");
  bool headless = false;
  int frames = 600;
  float dt = 1.0f / 60.0f;
  std::uint64_t seed = 1;
  run->add_flag("--headless", headless, "Run without a window, stepping a fixed number of frames");
  run->add_option("--frames", frames, "Frames to step in a headless run")->check(CLI::NonNegativeNumber);
  run->add_option("--dt", dt, "Seconds per frame in a headless run")->check(CLI::PositiveNumber);
  run->add_option("--seed", seed, "Seed of the random source");

  CLI11_PARSE(app, argc, argv);

  if (*run) {
    if (!headless) {
      fw::Log::Info("No window yet: running headless");
    }
    return RunHeadless(frames, dt, seed);
  }
  fmt::print("{}", app.help());
  return 0;
}
