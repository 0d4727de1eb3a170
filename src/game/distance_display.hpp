// The distance display's text: kilometres with at least two integer digits and exactly two
// decimals ("00.00"), written with the player's decimal separator.
#pragma once

#include <string>
#include <string_view>

namespace fw {

// "-"? then at least two integer digits, the separator and two decimals: 0.1 -> "00.10",
// 123.456 -> "123.46", -2.5 -> "-02.50". Not-a-number and infinities show "00.00"; magnitudes
// beyond 1e12 km show as 1e12.
[[nodiscard]] std::string FormatDistance(double kilometres, std::string_view separator = ".");

// The decimal separator of a numeric locale name such as "de_DE.UTF-8": the installed locale's
// own when it exists, else the usual one for its language; "." for "C", "POSIX" and empty names.
[[nodiscard]] std::string DecimalSeparatorOf(std::string_view localeName);
// The separator of the environment's numeric locale (LC_ALL, then LC_NUMERIC, then LANG).
[[nodiscard]] std::string EnvironmentDecimalSeparator();

}  // namespace fw
