// The distance display's "00.00" pattern and the player's decimal separator.
#include "game/distance_display.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "game_fixture.hpp"
#include "platform/text.hpp"

namespace fw {
namespace {

TEST(DistanceDisplay, KilometresShowAtLeastTwoIntegerDigitsAndExactlyTwoDecimals) {
  struct Case {
    double km;
    const char* text;
  };
  // Rounding comes before padding, so 9.996 carries over to 10.00 and -0.001 becomes a zero
  // without its sign. The minus of -2.5 does not count as one of the two digits, not-a-number
  // shows as zero, and 1e300 is cut to 10^12.
  for (const Case& c : {Case{0.1, "00.10"}, Case{0.0, "00.00"}, Case{9.996, "10.00"}, Case{123.456, "123.46"},
                        Case{-2.5, "-02.50"}, Case{-0.001, "00.00"}, Case{5.06, "05.06"},
                        Case{std::nan(""), "00.00"}, Case{1e300, "1000000000000.00"}}) {
    EXPECT_EQ(FormatDistance(c.km), c.text) << c.km;
  }
  EXPECT_EQ(FormatDistance(12.5, ","), "12,50");
}

TEST(DistanceDisplay, TheSeparatorComesFromTheNumericLocale) {
  for (const auto& [name, separator] : std::vector<std::pair<const char*, const char*>>{{"de_DE.UTF-8", ","},
                                                                                        {"fr_FR", ","},
                                                                                        {"en_US.UTF-8", "."},
                                                                                        {"ja_JP.UTF-8", "."},
                                                                                        {"C", "."},
                                                                                        {"POSIX", "."},
                                                                                        {"C.UTF-8", "."},
                                                                                        {"", "."}})
    EXPECT_EQ(DecimalSeparatorOf(name), separator) << name;
}

class DistanceDisplayScene : public test::GameTest {
 protected:
  // Left empty so that no scene is set up before the test has chosen its locale; the test calls
  // Restart itself.
  void SetUp() override {}
  // Runs after a failed test too, so the locale does not leak into later tests of the same
  // process.
  void TearDown() override { unsetenv("LC_ALL"); }
};

TEST_F(DistanceDisplayScene, TheHudShowsTheDistanceWithTheEnvironmentsSeparator) {
  for (const auto& [locale, shown] :
       std::vector<std::pair<const char*, const char*>>{{"de_DE.UTF-8", "00,10"}, {"en_GB.UTF-8", "00.10"}}) {
    // Must come before Restart, so that the new scene finds this locale. LC_ALL outranks the other
    // locale variables, which keeps the machine's own settings out of the result.
    setenv("LC_ALL", locale, 1);
    Restart();
    StartPlaying();
    EXPECT_EQ(handler().distanceCalculatorText->text, shown) << locale;
  }
}

}  // namespace
}  // namespace fw
