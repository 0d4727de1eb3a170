// Re-running the program with glibc's malloc opted in to transparent huge pages.
#include "app/huge_pages.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace fw::app {
namespace {

constexpr const char* kTunable = "glibc.malloc.hugetlb";

bool SanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

bool HugePagesAreOptIn() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(in, modes);
  return modes.find("[madvise]") != std::string::npos;
}

}  // namespace

std::optional<std::string> TunablesAskingForHugePages(const char* current) {
  const std::string before = current != nullptr ? current : "";
  if (before.find(kTunable) != std::string::npos) return std::nullopt;
  return (before.empty() ? "" : before + ":") + kTunable + "=1";
}

void UseHugePagesForTheHeap(char** argv) {
#ifdef __GLIBC__
  if (SanitizerBuild() || argv == nullptr || argv[0] == nullptr) return;
  const char* optOut = std::getenv("FERROWYN_HUGE_PAGES");
  if (optOut != nullptr && std::string(optOut) == "0") return;
  const char* old = std::getenv("GLIBC_TUNABLES");
  const std::string before = old != nullptr ? old : "";
  const std::optional<std::string> asked = TunablesAskingForHugePages(old);
  if (!asked || !HugePagesAreOptIn()) return;
  if (setenv("GLIBC_TUNABLES", asked->c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Still here: the new run did not start, so go on as we are, with the environment as it was.
  if (old != nullptr) {
    (void)setenv("GLIBC_TUNABLES", before.c_str(), 1);
  } else {
    (void)unsetenv("GLIBC_TUNABLES");
  }
#else
  (void)argv;
#endif
}

}  // namespace fw::app
