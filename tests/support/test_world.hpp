// TestWorld: a headless world stepped by the test with a fixed frame time, a seeded random source,
// captured log lines and a temporary persistent data folder. An error line the test did not declare
// with ExpectError fails the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/log.hpp"
#include "platform/world.hpp"
#include "support/log_capture.hpp"

namespace fw::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TestWorld {
 public:
  explicit TestWorld(std::uint64_t seed = 1, float frameSeconds = 1.0f / 60.0f);
  ~TestWorld();
  TestWorld(const TestWorld&) = delete;
  TestWorld& operator=(const TestWorld&) = delete;

  [[nodiscard]] World& world() { return *world_; }
  // Runs `frames` frames of the fixed frame time.
  void Step(int frames = 1);
  // Runs as many whole frames as fit in `seconds` (at least one).
  void StepSeconds(float seconds);
  // Drops the world and makes a new one on the same data folder (a restart of the game).
  void Restart();
  // Error lines holding `text` are expected (none, one or many): the test checks them itself.
  // Any other error line, up to the world's teardown, fails the test.
  void ExpectError(std::string text);

  float frameSeconds;
  std::uint64_t seed;
  LogCapture log;
  TempDir dataDir;

 private:
  void Make();
  void FailOnUnexpectedErrors() const;
  std::unique_ptr<World> world_;
  std::vector<std::string> expectedErrors_;
};

// GoogleTest fixture holding one TestWorld.
class WorldTest : public ::testing::Test {
 protected:
  TestWorld tw;
  World& world() { return tw.world(); }
};

}  // namespace fw::test
