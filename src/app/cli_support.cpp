// Number checks and output writing shared by the subcommands.
#include "app/cli_support.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/files.hpp"

namespace fw::app {

namespace {
// As people write numbers: 10000000, 0.1, 0.333333.
std::string Plain(double v) {
  // The fixed form keeps large whole numbers readable: {:.6g} alone would turn 10000000 into
  // 1e+07.
  if (v == std::floor(v) && std::fabs(v) < 1e15) return fmt::format("{:.0f}", v);
  return fmt::format("{:.6g}", v);
}
}  // namespace

CLI::Validator Within(double min, double max) {
  const std::string range = Plain(min) + " to " + Plain(max);
  return CLI::Validator(
      [min, max, range](std::string& text) -> std::string {
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(text.c_str(), &end);
        // strtod stops at the first character it can't use, so "12abc" leaves end short of the
        // text's end. Empty text would pass that comparison and is ruled out separately.
        const bool parsed = !text.empty() && end == text.c_str() + text.size();
        // An empty string tells CLI11 the value is accepted. Overflowing input such as 1e999
        // parses as infinity and is refused here.
        if (parsed && std::isfinite(value) && value >= min && value <= max) return {};
        return fmt::format("must be a number from {} (got {})", range, text);
      },
      "NUMBER in " + range);
}

std::string WriteOutput(const std::string& output, std::span<const std::uint8_t> bytes) {
  if (output != "-") return WriteFileAtomically(output, bytes).error;
  // The loop below bypasses stdio's buffer, so text already printed has to leave first to keep its
  // place.
  std::fflush(stdout);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One write may take only part of the bytes; done marks where the next begins.
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fmt::format("Could not write to standard output: {}", std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::string WriteOutput(const std::string& output, std::string_view text) {
  return WriteOutput(output, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::FILE* StatusStream(const std::string& output) {
  if (output == "-") return stderr;
  struct stat target {};
  struct stat out {};
  // Comparing device and inode catches a name like /dev/stdout, or the file standard output is
  // redirected to. An output that doesn't exist yet fails stat and leaves the status on standard
  // output.
  if (::stat(output.c_str(), &target) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
      target.st_dev == out.st_dev && target.st_ino == out.st_ino) {
    return stderr;
  }
  return stdout;
}

}  // namespace fw::app
