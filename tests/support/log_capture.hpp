// LogCapture: records every log line written while it lives (verbose ones included).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.hpp"

namespace fw {

struct LogLine {
  LogLevel level = LogLevel::Info;
  std::string text;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] std::vector<LogLine> Lines() const;
  [[nodiscard]] bool Contains(std::string_view text) const;
  // Lines holding `text` anywhere.
  [[nodiscard]] int Count(std::string_view text) const;
  [[nodiscard]] int Count(LogLevel level) const;
  void Clear();

 private:
  void Append(LogLevel level, std::string_view text);

  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
  int sink_ = 0;
};

}  // namespace fw
