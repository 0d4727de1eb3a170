// The engine log: information and error lines, plus a verbose channel that is discarded by default.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace fw {

enum class LogLevel : std::uint8_t { Verbose, Info, Error };

namespace Log {
void Write(LogLevel level, std::string_view text);
inline void Info(std::string_view text) { Write(LogLevel::Info, text); }
inline void Error(std::string_view text) { Write(LogLevel::Error, text); }
inline void Verbose(std::string_view text) { Write(LogLevel::Verbose, text); }
template <class... Args>
void Info(fmt::format_string<Args...> f, Args&&... args) {
  Write(LogLevel::Info, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void Error(fmt::format_string<Args...> f, Args&&... args) {
  Write(LogLevel::Error, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void Verbose(fmt::format_string<Args...> f, Args&&... args) {
  Write(LogLevel::Verbose, fmt::format(f, std::forward<Args>(args)...));
}
// Verbose lines reach the sinks only while this is on (off by default).
void SetVerboseEnabled(bool on);
// Hides console output (captures still see every line); the headless runs and tests use it.
void SetConsoleEnabled(bool on);
// Lines below `level` stay off the console (captures still see them); Verbose by default, so that
// only the verbose switch decides. Tools whose own output is the point show errors only.
void SetConsoleLevel(LogLevel level);
}  // namespace Log

}  // namespace fw
