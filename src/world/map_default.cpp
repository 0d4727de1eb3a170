// The default map's location and its fallback.
#include "world/map_default.hpp"

#include <system_error>

#include "platform/log.hpp"
#include "world/city_generator.hpp"

namespace fw {

// Locates the default map from the running executable, so the working directory matters only when
// the /proc link cannot be read; LoadDefaultMap loads that file or generates the city.
std::filesystem::path DefaultMapPath() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path folder = ec ? std::filesystem::current_path(ec) : exe.parent_path();
  return folder / "data" / kDefaultMapFile;
}

std::filesystem::path ResolveMapPath(std::string_view nameOrPath) {
  if (nameOrPath == kDefaultMapName) return DefaultMapPath();
  return std::filesystem::path(nameOrPath);
}

MapLoadResult LoadDefaultMap() {
  const std::filesystem::path path = DefaultMapPath();
  std::error_code ec;
  // The error_code overload does not throw; a failed query gives false and so leads to generation
  // too.
  if (std::filesystem::exists(path, ec)) return LoadMapFile(path);
  Log::Info("No default map at {}: generating the default city", path.string());
  MapLoadResult result;
  result.map = GenerateCity(CityOptions{});
  return result;
}

}  // namespace fw
