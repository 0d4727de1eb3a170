// The local analytics SDK: the dependency check off the main thread, JSON-lines events with
// rotation, and a full disk that drops events with one log line.
#include "engine/sdk/local_analytics_sdk.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/file_size_limit.hpp"
#include "support/test_world.hpp"

namespace fw {
namespace {

// Parsing throws on a line that is not complete JSON, so a half-written event fails the calling
// test. A file that cannot be opened gives an empty list.
std::vector<nlohmann::json> ReadLines(const std::filesystem::path& path) {
  std::vector<nlohmann::json> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

class LocalAnalyticsTest : public ::testing::Test {
 protected:
  // The folder is only named here, not created. Each SDK in a test gets the same one, which lets a
  // second SDK stand for a later run of the game.
  LocalAnalyticsSettings Settings() const {
    LocalAnalyticsSettings s;
    s.folder = dir.path() / "analytics";
    return s;
  }
  test::TempDir dir;
  LogCapture log;
};

TEST_F(LocalAnalyticsTest, DependencyCheckAnswersOnAWorkerThread) {
  struct Case {
    std::optional<DependencyStatus> forced;
    DependencyStatus expected;
  };
  for (const Case& c : {Case{std::nullopt, DependencyStatus::Available},
                        Case{DependencyStatus::UnavailableMissing, DependencyStatus::UnavailableMissing}}) {
    LocalAnalyticsSettings s = Settings();
    s.forcedStatus = c.forced;
    LocalAnalyticsSdk sdk(s);
    std::thread::id caller;
    // Starts at a status that neither case expects, so a callback that never ran is noticed. The
    // empty thread id above serves the same end.
    DependencyStatus got = DependencyStatus::UnavailableOther;
    sdk.CheckAndFixDependenciesAsync([&](DependencyStatus status) {
      caller = std::this_thread::get_id();
      got = status;
    });
    // Waits until the callback has run. It writes to locals of this loop by reference, so they may
    // be read, or go out of scope, only after this.
    sdk.Flush();
    EXPECT_EQ(got, c.expected);
    EXPECT_NE(caller, std::this_thread::get_id());
    EXPECT_NE(caller, std::thread::id());
  }
}

TEST_F(LocalAnalyticsTest, EventsAreJsonLinesOnlyWhileCollecting) {
  LocalAnalyticsSdk sdk(Settings());
  // Dropped and not held back: it is missing from the file even though collection is switched on
  // right after.
  sdk.LogEvent("before_enabled");
  // Switching on collection writes events of its own, first_open and session_start, ahead of the
  // first logged one.
  sdk.SetAnalyticsCollectionEnabled(true);
  sdk.LogEvent("refuel",
               {{"tank", std::int64_t{2}}, {"source", std::string("video\xff")}, {"bad name", 1.0}});
  sdk.LogEvent("9lives");  // refused: must start with a letter
  sdk.SetAnalyticsCollectionEnabled(false);
  sdk.LogEvent("after_disabled");
  sdk.Flush();

  const auto lines = ReadLines(sdk.eventsPath());
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0]["name"], "first_open");
  EXPECT_EQ(lines[1]["name"], "session_start");
  EXPECT_EQ(lines[2]["name"], "refuel");
  EXPECT_EQ(lines[2]["params"]["tank"], 2);
  EXPECT_TRUE(lines[2]["params"].contains("source"));  // invalid UTF-8 is replaced, not fatal
  EXPECT_FALSE(lines[2]["params"].contains("bad name"));
  EXPECT_EQ(lines[2]["session"], lines[0]["session"]);
  // One error for the parameter "bad name" and one for the event "9lives". The events sent while
  // collection was off add none.
  EXPECT_EQ(log.Count(LogLevel::Error), 2);

  // A later run is no first open.
  LocalAnalyticsSdk again(Settings());
  again.SetAnalyticsCollectionEnabled(true);
  again.Flush();
  const auto all = ReadLines(again.eventsPath());
  // The second run appends to the same file: three lines from before and one new session_start.
  ASSERT_EQ(all.size(), 4U);
  EXPECT_EQ(all[3]["name"], "session_start");
}

TEST_F(LocalAnalyticsTest, FilesRotateAtTheSizeCap) {
  LocalAnalyticsSettings s = Settings();
  // Small enough that 200 events fill the file several times over, so the oldest rotated file has
  // to be dropped.
  s.maxFileBytes = 2048;
  s.keepRotatedFiles = 2;
  LocalAnalyticsSdk sdk(s);
  sdk.SetAnalyticsCollectionEnabled(true);
  for (int i = 0; i < 200; ++i) sdk.LogEvent("drive", {{"n", std::int64_t{i}}});
  sdk.Flush();

  const auto folder = s.folder;
  EXPECT_TRUE(std::filesystem::exists(folder / "events.1.jsonl"));
  EXPECT_TRUE(std::filesystem::exists(folder / "events.2.jsonl"));
  EXPECT_FALSE(std::filesystem::exists(folder / "events.3.jsonl"));
  // The cap holds for each file, so a rotation must come before the line that would go past it.
  for (const char* name : {"events.jsonl", "events.1.jsonl", "events.2.jsonl"}) {
    EXPECT_LE(std::filesystem::file_size(folder / name), 2048U) << name;
  }
  // The newest event is last in the current file and every kept line reads back.
  const auto current = ReadLines(folder / "events.jsonl");
  ASSERT_FALSE(current.empty());
  EXPECT_EQ(current.back()["params"]["n"], 199);
  // No event is lost at the border between two files: the last number in the rotated file is one
  // below the first in the current one.
  EXPECT_EQ(ReadLines(folder / "events.1.jsonl").back()["params"]["n"],
            current.front()["params"]["n"].get<int>() - 1);
}

TEST_F(LocalAnalyticsTest, AFullDiskDropsEventsWithOneLogLineAndWritingResumes) {
  LocalAnalyticsSdk sdk(Settings());
  sdk.SetAnalyticsCollectionEnabled(true);
  // Gets the opening events onto the disk first, so that the size taken next is that of a file
  // with only whole lines.
  sdk.Flush();
  const auto before = std::filesystem::file_size(sdk.eventsPath());
  {
    // Ten bytes of room are too few for an event but enough to start one, so the SDK has to cut
    // the file back after a partial write.
    const test::FileSizeLimit full(before + 10);
    for (int i = 0; i < 20; ++i) {
      sdk.LogEvent("crash", {{"n", std::int64_t{i}}});
      // Flushing after each event makes each of the 20 fail by itself, which shows that the error
      // is logged once and not once per failure.
      sdk.Flush();
    }
  }
  EXPECT_EQ(sdk.droppedEvents(), 20U);
  EXPECT_EQ(log.Count(LogLevel::Error), 1);
  EXPECT_EQ(std::filesystem::file_size(sdk.eventsPath()), before);  // no half line left behind

  sdk.LogEvent("recovered");
  sdk.Flush();
  const auto lines = ReadLines(sdk.eventsPath());
  EXPECT_EQ(lines.back()["name"], "recovered");
}

TEST_F(LocalAnalyticsTest, AFolderThatCannotBeMadeFailsTheCheck) {
  std::ofstream(dir.path() / "analytics") << "a file where the folder should be";
  LocalAnalyticsSdk sdk(Settings());
  // Atomic because the worker thread writes it.
  std::atomic<int> status{-1};
  sdk.CheckAndFixDependenciesAsync([&](DependencyStatus s) { status = static_cast<int>(s); });
  sdk.Flush();
  EXPECT_EQ(status, static_cast<int>(DependencyStatus::UnavailablePermission));
  // The folder still cannot be made, but events sent now must not add a second error to the one
  // from the check.
  sdk.SetAnalyticsCollectionEnabled(true);
  sdk.LogEvent("still_playing");
  sdk.Flush();
  EXPECT_EQ(log.Count(LogLevel::Error), 1);
}

}  // namespace
}  // namespace fw
