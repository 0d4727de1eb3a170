// LocalAnalyticsSdk: an analytics SDK that records events as JSON lines in the data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/analytics_sdk.hpp"

namespace fw {

struct LocalAnalyticsSettings {
  // Where the event files go ("analytics" under the persistent data folder, in the game).
  std::filesystem::path folder;
  // [Units: bytes] [Limit: >= 1024] A file that reaches this size is rotated before the next write.
  std::uint64_t maxFileBytes = 1U << 20U;
  // [Limit: >= 0] Rotated files kept ("events.1.jsonl" the newest); older ones are deleted.
  int keepRotatedFiles = 2;
  // [Limit: >= 1] Events waiting for the writer beyond this are dropped.
  std::size_t maxQueuedEvents = 10000;
  // When set, the dependency check reports this instead of checking.
  std::optional<DependencyStatus> forcedStatus;

  // `base` with FERROWYN_ANALYTICS_STATUS (a status name, e.g. "UnavailableMissing") applied;
  // an unknown name is ignored with an error line.
  static LocalAnalyticsSettings FromEnvironment(LocalAnalyticsSettings base);
};

// The dependency check makes sure the event folder can be written (UnavailablePermission when it
// cannot). Each event becomes one line of "events.jsonl" in the folder:
//   {"time_ms":1718000000000,"session":"…","name":"level_up","params":{"level":3}}
// written by a background thread. When the disk is full or read-only the events are dropped and
// one error line says so; writing resumes by itself once the disk allows.
// Turning collection on for the first time in a run records "session_start" (and "first_open"
// when the folder held no events before).
class LocalAnalyticsSdk final : public AnalyticsSdk {
 public:
  explicit LocalAnalyticsSdk(LocalAnalyticsSettings settings);
  // Waits for a dependency check in progress, then writes what is queued.
  ~LocalAnalyticsSdk() override;
  LocalAnalyticsSdk(const LocalAnalyticsSdk&) = delete;
  LocalAnalyticsSdk& operator=(const LocalAnalyticsSdk&) = delete;

  void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> onComplete) override;
  void SetAnalyticsCollectionEnabled(bool enabled) override;
  [[nodiscard]] bool analyticsCollectionEnabled() const override;
  [[nodiscard]] std::shared_ptr<const AnalyticsApp> DefaultInstance() override;
  void LogEvent(std::string_view name, std::vector<AnalyticsParameter> parameters = {}) override;

  // Blocks until every dependency check has called back and every queued event has been written
  // or dropped (for quitting and tests). Not from inside a dependency check's callback.
  void Flush();
  [[nodiscard]] std::filesystem::path eventsPath() const;
  // Events dropped so far (disk refused, queue full).
  [[nodiscard]] std::uint64_t droppedEvents() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fw
