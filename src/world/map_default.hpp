// Where the default city map lives: generated at build time into data/ beside the executable, and
// generated in memory from the default seed if that file is missing.
#pragma once

#include <filesystem>
#include <string_view>

#include "world/map_format.hpp"

namespace fw {

inline constexpr std::string_view kDefaultMapName = "default";
inline constexpr std::string_view kDefaultMapFile = "default.map.json";

// <folder of the running executable>/data/default.map.json
[[nodiscard]] std::filesystem::path DefaultMapPath();
// "default" names the default map; anything else is a path.
[[nodiscard]] std::filesystem::path ResolveMapPath(std::string_view nameOrPath);
// The shipped default map; when its file is missing the same city is generated in memory (and an
// information line says so). A file that exists but does not load is an error, not a fallback.
[[nodiscard]] MapLoadResult LoadDefaultMap();

}  // namespace fw
