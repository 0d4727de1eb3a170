// Helpers the subcommands share: number checks with readable ranges, and writing a tool's output.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <span>
#include <string>

namespace fw::app {

// Accepts finite numbers from `min` to `max` and refuses the rest (nan, inf, 1e30) with a message
// that gives the range as people write it ("must be a number from 0.1 to 36000 (got nan)").
[[nodiscard]] CLI::Validator Within(double min, double max);

// Writes a tool's output: "-" is standard output; any other name goes through WriteFileAtomically
// (a link or device such as /dev/stdout is written through, never replaced). Returns the reason of
// a failure, or "".
[[nodiscard]] std::string WriteOutput(const std::string& output, std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string WriteOutput(const std::string& output, std::string_view text);

// Where a tool's status line goes: standard error when the output itself is standard output (by
// name or by being the same file), so that the output stays clean; else standard output.
[[nodiscard]] std::FILE* StatusStream(const std::string& output);

}  // namespace fw::app
