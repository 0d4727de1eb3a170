// The engine log on spdlog: one console logger, verbose lines dropped unless switched on, and
// captures that see every line.
#include "platform/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>

namespace fw {

namespace {
struct LogState {
  std::mutex mutex;
  std::vector<LogCapture*> captures;
  std::atomic<bool> verbose{false};
  std::atomic<bool> console{true};
  std::atomic<LogLevel> consoleLevel{LogLevel::Verbose};
  std::shared_ptr<spdlog::logger> logger;

  LogState() {
    logger =
        std::make_shared<spdlog::logger>("ferrowyn", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    logger->set_pattern("[%l] %v");
    logger->set_level(spdlog::level::trace);
  }
};
LogState& State() {
  static LogState state;
  return state;
}
}  // namespace

namespace Log {
void Write(LogLevel level, std::string_view text) {
  LogState& s = State();
  {
    const std::lock_guard lock(s.mutex);
    for (LogCapture* c : s.captures) c->Append(level, text);
  }
  if (level == LogLevel::Verbose && !s.verbose) return;
  if (!s.console || level < s.consoleLevel.load()) return;
  switch (level) {
    case LogLevel::Verbose:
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
}  // namespace Log

LogCapture::LogCapture() {
  const std::lock_guard lock(State().mutex);
  State().captures.push_back(this);
}

LogCapture::~LogCapture() {
  const std::lock_guard lock(State().mutex);
  auto& v = State().captures;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void LogCapture::Append(LogLevel level, std::string_view text) {
  const std::lock_guard lock(mutex_);
  lines_.push_back({level, std::string(text)});
}

std::vector<LogLine> LogCapture::Lines() const {
  const std::lock_guard lock(mutex_);
  return lines_;
}

bool LogCapture::Contains(std::string_view text) const { return Count(text) > 0; }

int LogCapture::Count(std::string_view text) const {
  const std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const LogLine& l) {
    return l.text.find(text) != std::string::npos;
  }));
}

int LogCapture::Count(LogLevel level) const {
  const std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(lines_.begin(), lines_.end(), [&](const LogLine& l) { return l.level == level; }));
}

void LogCapture::Clear() {
  const std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace fw
