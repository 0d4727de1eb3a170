// Asking the C library to back the heap with transparent huge pages.
#pragma once

#include <optional>
#include <string>

namespace fw::app {

// A city of 50,000 vehicles is about a gigabyte of small blocks, and the traffic walks a scattered
// part of it every frame; on 4 kB pages most of that walk waits on page-table lookups. Where the
// system leaves huge pages opt-in (transparent_hugepage "madvise"), this runs the program once more,
// with the same arguments and pid, with glibc's malloc asked to opt in ("glibc.malloc.hugetlb=1"
// added to GLIBC_TUNABLES). It returns, doing nothing, when the system gives huge pages always or
// never, when GLIBC_TUNABLES already names that tunable (so it runs once), when
// FERROWYN_HUGE_PAGES is "0", in sanitizer builds (their allocator is not glibc's), and when the
// new run cannot start.
void UseHugePagesForTheHeap(char** argv);

// GLIBC_TUNABLES with the huge-page tunable added to what it holds now (null: unset), or nothing
// when it already names that tunable, whatever its value: the user's own choice stands.
std::optional<std::string> TunablesAskingForHugePages(const char* current);

}  // namespace fw::app
