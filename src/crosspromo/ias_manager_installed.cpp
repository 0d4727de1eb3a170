// IAS_Manager's installed-app filter: the maker's packages the plug-in finds on the device.
#include <string>

#include "crosspromo/ias_manager.hpp"
#include "crosspromo/jar_loader.hpp"
#include "platform/log.hpp"

namespace fw {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

std::string_view Trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

void AppendInstalledPackages(std::string_view answer, std::vector<std::string>& installed) {
  std::string_view list = Trimmed(answer);
  if (list.empty()) return;  // blanks only: nothing was listed
  // Only a trailing separator is dropped, so that an answer without one keeps its last id.
  if (list.back() == ',') list.remove_suffix(1);
  std::vector<std::string> ids;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    // An id of blanks would be contained in every link and hide every game.
    const std::string_view id = Trimmed(list.substr(0, comma));
    if (!id.empty()) ids.emplace_back(id);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  if (ids.empty()) {
    Log::Info("Installed package array length was 0");
    return;
  }
  installed.insert(installed.end(), ids.begin(), ids.end());
}

void IAS_Manager::UpdateInstalledPackages() {
  installedApps_.clear();
  const std::string wrenfold = JarLoader::GetPackageList(world(), "com.wrenfold.");
  const std::string orvane = JarLoader::GetPackageList(world(), "com.orvane.");
  if (wrenfold.empty() && orvane.empty()) return;
  if (!wrenfold.empty()) AppendInstalledPackages(wrenfold, installedApps_);
  if (!orvane.empty()) AppendInstalledPackages(orvane, installedApps_);
}

}  // namespace fw
