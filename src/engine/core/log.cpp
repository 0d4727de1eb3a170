// The engine log on spdlog: one console logger, verbose lines dropped unless switched on, and
// sinks that hear every line.
#include "platform/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/core/log_sinks.hpp"

namespace fw {

namespace Log {
namespace {
// Holds the log's shared state: the sinks with their ids, the console switches and the logger.
// Write passes each line to the sinks first and only then applies the switches, so captures also
// get lines the console hides. The mutex guards the sink list and its ids, while the switches are
// atomic and read without it.
struct LogState {
  std::mutex mutex;
  std::vector<std::pair<int, Sink>> sinks;
  int nextSink = 1;
  std::atomic<bool> verbose{false};
  std::atomic<bool> console{true};
  std::atomic<LogLevel> consoleLevel{LogLevel::Verbose};
  std::shared_ptr<spdlog::logger> logger;

  LogState() {
    logger =
        std::make_shared<spdlog::logger>("ferrowyn", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    logger->set_pattern("[%l] %v");
    // Lets everything through here, because Write does the filtering.
    logger->set_level(spdlog::level::trace);
  }
};
LogState& State() {
  // Built on first use, so logging also works from the constructors of other static objects.
  static LogState state;
  return state;
}
}  // namespace

void Write(LogLevel level, std::string_view text) {
  LogState& s = State();
  {
    // Held while the sinks run, so a sink that logged would lock this non-recursive mutex again.
    const std::lock_guard lock(s.mutex);
    for (const auto& [id, sink] : s.sinks) sink(level, text);
  }
  if (level == LogLevel::Verbose && !s.verbose) return;
  if (!s.console || level < s.consoleLevel.load()) return;
  switch (level) {
    case LogLevel::Verbose:
      // The text is passed as an argument, not as the format, so braces in it print as they are.
      s.logger->debug("{}", text);
      break;
    case LogLevel::Info:
      s.logger->info("{}", text);
      break;
    case LogLevel::Error:
      s.logger->error("{}", text);
      break;
  }
}
void SetVerboseEnabled(bool on) { State().verbose = on; }
void SetConsoleEnabled(bool on) { State().console = on; }
void SetConsoleLevel(LogLevel level) { State().consoleLevel = level; }

int AddSink(Sink sink) {
  LogState& s = State();
  const std::lock_guard lock(s.mutex);
  // Ids start at 1 and are not reused after removal, so an old id cannot remove a newer sink.
  const int id = s.nextSink++;
  s.sinks.emplace_back(id, std::move(sink));
  return id;
}

void RemoveSink(int id) {
  LogState& s = State();
  const std::lock_guard lock(s.mutex);
  std::erase_if(s.sinks, [id](const auto& entry) { return entry.first == id; });
}
}  // namespace Log

}  // namespace fw
