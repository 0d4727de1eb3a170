// Application services: data folder resolution and opening links without a shell.
#include "platform/application.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <system_error>

#include "platform/log.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace fw {

namespace {
std::filesystem::path DefaultDataPath() {
  if (const char* dir = std::getenv("FERROWYN_DATA_DIR"); dir != nullptr && *dir != '\0') return dir;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
    return std::filesystem::path(xdg) / "ferrowyn";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".local" / "share" / "ferrowyn";
  }
  return std::filesystem::temp_directory_path() / "ferrowyn";
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
}  // namespace

Application::Application() {
  if (const char* tier = std::getenv("FERROWYN_GRAPHICS_TIER"); tier != nullptr) {
    graphicsTier = std::max(0, std::atoi(tier));  // NOLINT(cert-err34-c): junk reads as 0, the safe tier
  }
}

const std::filesystem::path& Application::persistentDataPath() const {
  if (dataPath_.empty()) dataPath_ = DefaultDataPath();
  std::error_code ec;
  std::filesystem::create_directories(dataPath_, ec);
  return dataPath_;
}

void Application::SetPersistentDataPath(std::filesystem::path path) { dataPath_ = std::move(path); }

bool Application::IsOpenableUrl(std::string_view url) {
  if (url.size() > 2048) return false;
  for (const char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  constexpr std::array<std::string_view, 4> kSchemes{"http://", "https://", "market://", "itms-apps://"};
  for (const std::string_view scheme : kSchemes) {
    if (StartsWith(url, scheme) && url.size() > scheme.size()) return true;
  }
  return false;
}

bool Application::OpenURL(std::string_view url) {
  if (!IsOpenableUrl(url)) {
    Log::Error("Refused to open link \"{}\": only http, https and store links are opened", url);
    return false;
  }
  openedUrls_.emplace_back(url);
  if (!launchUrls) return true;
  std::string arg(url);
  std::array<char*, 3> argv{const_cast<char*>("xdg-open"), arg.data(), nullptr};  // NOLINT
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) {
    Log::Error("Could not start xdg-open for \"{}\"", url);
  }
  // xdg-open returns once the handler runs; reap earlier launches here rather than block on this one.
  launched_.push_back(pid);
  std::erase_if(launched_, [](int p) { return waitpid(p, nullptr, WNOHANG) != 0; });
  return true;
}

}  // namespace fw
