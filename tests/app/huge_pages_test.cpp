#include "app/huge_pages.hpp"

#include <gtest/gtest.h>

namespace fw::app {
namespace {

TEST(HugePages, TheTunableIsAddedOnceAndAUsersOwnChoiceStands) {
  struct Case {
    const char* current;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {nullptr, "glibc.malloc.hugetlb=1"},
      {"", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      // Already asked (our own second run) or refused by the user: leave it.
      {"glibc.malloc.hugetlb=1", std::nullopt},
      {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TunablesAskingForHugePages(c.current), c.expected)
        << (c.current != nullptr ? c.current : "(unset)");
  }
}

}  // namespace
}  // namespace fw::app
