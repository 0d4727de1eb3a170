// Application services: data folder resolution and opening links without a shell.
#include "platform/application.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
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

// Schemes are case-insensitive ("HTTPS://" is https).
bool StartsWithScheme(std::string_view url, std::string_view scheme) {
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return true;
}

// Bidirectional controls reorder how a link is shown ("https://example.org/\u202Egpj.exe" reads as
// an image), so links holding them are never opened: U+061C, U+200E-U+200F, U+202A-U+202E and
// U+2066-U+2069 in UTF-8.
bool HasBidiControl(std::string_view url) {
  for (std::size_t i = 0; i + 1 < url.size(); ++i) {
    const auto a = static_cast<unsigned char>(url[i]);
    const auto b = static_cast<unsigned char>(url[i + 1]);
    if (a == 0xD8 && b == 0x9C) return true;
    if (a != 0xE2 || i + 2 >= url.size()) continue;
    const auto c = static_cast<unsigned char>(url[i + 2]);
    if (b == 0x80 && (c == 0x8E || c == 0x8F || (c >= 0xAA && c <= 0xAE))) return true;
    if (b == 0x81 && c >= 0xA6 && c <= 0xA9) return true;
  }
  return false;
}
}  // namespace

Application::Application() {
  if (const char* tier = std::getenv("FERROWYN_GRAPHICS_TIER"); tier != nullptr) {
    // Junk reads as 0, the safe tier; numbers beyond the range (any size) are clamped to it.
    const long long value = std::strtoll(tier, nullptr, 10);
    graphicsTier = static_cast<int>(std::clamp<long long>(value, 0, kMaxGraphicsTier));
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
  if (HasBidiControl(url)) return false;
  for (const std::string_view scheme : kSchemes) {
    if (StartsWithScheme(url, scheme) && url.size() > scheme.size()) return true;
  }
  return false;
}

bool Application::OpenURL(std::string_view url) {
  if (!IsOpenableUrl(url)) {
    Log::Error("Refused to open link \"{}\": only http, https and store links are opened", url);
    return false;
  }
  // Earlier launches are reaped here rather than waited for: xdg-open returns once the handler runs.
  std::erase_if(launched_, [](int pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
  if (!launchUrls) {
    openedUrls_.emplace_back(url);
    return true;
  }
  std::string arg(url);
  std::array<char*, 3> argv{const_cast<char*>("xdg-open"), arg.data(), nullptr};  // NOLINT
  pid_t pid = 0;
  if (const int err = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ); err != 0) {
    Log::Error("Could not open link \"{}\": xdg-open did not start ({})", url, std::strerror(err));
    return false;
  }
  launched_.push_back(pid);
  openedUrls_.emplace_back(url);
  return true;
}

}  // namespace fw
