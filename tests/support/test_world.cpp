// TestWorld implementation.
#include "support/test_world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace fw::test {

// Gives a test a world of its own over a unique temporary folder, stepped by a fixed frame time.
// Make builds the world from the stored seed and folder, so a restart keeps the saved files but
// begins the random sequence again.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ferrowyn-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TestWorld::TestWorld(std::uint64_t seedValue, float frame) : frameSeconds(frame), seed(seedValue) {
  Log::SetConsoleEnabled(std::getenv("FERROWYN_TEST_LOG") != nullptr);
  Make();
}

TestWorld::~TestWorld() {
  // The world goes first, so that errors logged during its teardown are checked too.
  world_.reset();
  FailOnUnexpectedErrors();
}

void TestWorld::ExpectError(std::string text) { expectedErrors_.push_back(std::move(text)); }

void TestWorld::FailOnUnexpectedErrors() const {
  for (const LogLine& line : log.Lines()) {
    if (line.level != LogLevel::Error) continue;
    const bool expected =
        std::any_of(expectedErrors_.begin(), expectedErrors_.end(),
                    [&](const std::string& e) { return line.text.find(e) != std::string::npos; });
    if (!expected) ADD_FAILURE() << "unexpected error line (declare it with ExpectError): " << line.text;
  }
}

void TestWorld::Make() {
  // Without this the new world would be built while the old one still existed.
  world_.reset();
  world_ = std::make_unique<World>();
  world_->random.Seed(seed);
  world_->application.SetPersistentDataPath(dataDir.path());
  world_->application.launchUrls = false;
}

void TestWorld::Restart() { Make(); }

void TestWorld::Step(int frames) { world_->StepFrames(frames, frameSeconds); }

void TestWorld::StepSeconds(float seconds) {
  // Rounds to the nearest frame: at 1/60 s, 0.1 s gives 6 frames, and 0.001 s gives 0, raised to
  // 1.
  const int frames = std::max(1, static_cast<int>(std::lround(seconds / frameSeconds)));
  Step(frames);
}

}  // namespace fw::test
