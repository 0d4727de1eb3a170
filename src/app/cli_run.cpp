// `ferrowyn run`: steps the world headless for a number of frames (the window comes later).
#include <fmt/format.h>

#include <memory>

#include "app/cli_support.hpp"
#include "app/commands.hpp"
#include "platform/log.hpp"
#include "platform/time.hpp"
#include "platform/world.hpp"

namespace fw::app {

namespace {
struct RunOptions {
  bool headless = false;
  int frames = 600;
  float dt = 1.0f / 60.0f;
  std::uint64_t seed = 1;
};

int RunHeadless(const RunOptions& o) {
  World world;
  world.random.Seed(o.seed);
  world.StepFrames(o.frames, o.dt);
  fmt::print("frames: {}\nsimulated seconds: {:.3f}\n", world.time.frameCount, world.time.time);
  return 0;
}
}  // namespace

void AddRunCommand(CLI::App& app) {
  auto options = std::make_shared<RunOptions>();
  CLI::App* run = app.add_subcommand("run", "Run the game");
  run->add_flag("--headless", options->headless, "Run without a window, stepping a fixed number of frames");
  run->add_option("--frames", options->frames, "Frames to step in a headless run")
      ->check(Within(0, 10'000'000));
  // Longer frames would be cut to the world's longest step without a word.
  run->add_option("--dt", options->dt, "Seconds per frame in a headless run")
      ->check(Within(0.0001, static_cast<double>(TimeState{}.maximumDeltaTime)));
  run->add_option("--seed", options->seed, "Seed of the random source");
  run->callback([options] {
    if (!options->headless) Log::Info("No window yet: running headless");
    const int rc = RunHeadless(*options);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}

}  // namespace fw::app
