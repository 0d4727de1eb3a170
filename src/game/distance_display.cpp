// The distance display's number format and the player's decimal separator.
#include "game/distance_display.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale>

namespace fw {

namespace {

// Keeps the hundredths in FormatDistance at or below 1e14, well inside the 64-bit range.
constexpr double kLargestShown = 1.0e12;

// Languages that write a decimal comma, for locales that are named but not installed.
constexpr std::array<std::string_view, 42> kCommaLanguages = {
    "af", "az", "be", "bg", "bs", "ca", "cs", "da", "de", "el", "es", "et", "eu", "fi",
    "fo", "fr", "gl", "hr", "hu", "hy", "id", "is", "it", "ka", "kk", "ky", "lt", "lv",
    "mk", "mn", "nb", "nl", "nn", "no", "pl", "pt", "ro", "ru", "sk", "sl", "sr", "sv"};

// The std::locale constructor throws for a name the system lacks; the empty result sends
// DecimalSeparatorOf on to its language table.
std::string InstalledSeparator(const std::string& name) {
  try {
    const std::locale locale(name);
    const char point = std::use_facet<std::numpunct<char>>(locale).decimal_point();
    return std::string(1, point);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

std::string FormatDistance(double kilometres, std::string_view separator) {
  // Must precede the clamp, which would let not-a-number through and turn infinity into the limit.
  if (!std::isfinite(kilometres)) kilometres = 0.0;
  kilometres = std::clamp(kilometres, -kLargestShown, kLargestShown);
  // Rounding once, before splitting, carries into the integer part: 9.999 becomes 1000 hundredths
  // and shows "10.00".
  const auto hundredths = static_cast<std::int64_t>(std::llround(std::fabs(kilometres) * 100.0));
  // The sign depends on the rounded value, so -0.004 shows "00.00" without a minus.
  const bool negative = kilometres < 0.0 && hundredths > 0;
  return fmt::format("{}{:02}{}{:02}", negative ? "-" : "", hundredths / 100, separator, hundredths % 100);
}

std::string DecimalSeparatorOf(std::string_view localeName) {
  if (localeName.empty() || localeName == "C" || localeName == "POSIX" || localeName.starts_with("C."))
    return ".";
  if (std::string installed = InstalledSeparator(std::string(localeName)); !installed.empty())
    return installed;
  // Cuts off territory, encoding and modifier: "pt_BR.UTF-8" gives "pt". A name with none of these
  // marks is kept whole.
  const std::string_view language = localeName.substr(0, localeName.find_first_of("_.@"));
  const bool comma =
      std::find(kCommaLanguages.begin(), kCommaLanguages.end(), language) != kCommaLanguages.end();
  return comma ? "," : ".";
}

std::string EnvironmentDecimalSeparator() {
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    // A variable that is set but empty counts as unset, and the search moves on to the next.
    const char* value = std::getenv(variable);  // NOLINT(concurrency-mt-unsafe): read at start-up
    if (value != nullptr && *value != '\0') return DecimalSeparatorOf(value);
  }
  return ".";
}

}  // namespace fw
