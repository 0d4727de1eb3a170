// LogCapture on the engine's log sinks.
#include "support/log_capture.hpp"

#include <algorithm>

#include "engine/core/log_sinks.hpp"

namespace fw {

// Registers a sink that copies each log line it is handed into a list, and unregisters it on
// destruction. The queries read that list under the mutex the sink writes under, so lines may
// arrive from another thread meanwhile.
LogCapture::LogCapture() {
  sink_ = Log::AddSink([this](LogLevel level, std::string_view text) { Append(level, text); });
}

LogCapture::~LogCapture() { Log::RemoveSink(sink_); }

void LogCapture::Append(LogLevel level, std::string_view text) {
  const std::lock_guard lock(mutex_);
  // The view is copied into an owned string, since its characters need not outlive this call.
  lines_.push_back({level, std::string(text)});
}

std::vector<LogLine> LogCapture::Lines() const {
  const std::lock_guard lock(mutex_);
  return lines_;
}

// Takes no lock here: Count locks the mutex, which one thread must not lock twice.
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
