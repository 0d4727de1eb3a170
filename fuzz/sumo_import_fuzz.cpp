// Fuzz target: any bytes as a SUMO road network through the reader and the import. A network the
// import accepts becomes a map that passes every check, and its file loads again.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/log.hpp"
#include "world/map_format.hpp"
#include "world/sumo_import.hpp"
#include "world/sumo_network.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fw::Log::SetConsoleEnabled(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const fw::SumoParseResult parsed = fw::ParseSumoNetwork(text);
  FUZZ_CHECK(parsed.ok() != !parsed.error.empty());
  if (!parsed.ok()) return 0;
  const fw::SumoImportResult imported = fw::ImportSumoNetwork(*parsed.network, "fuzz");
  FUZZ_CHECK(imported.ok() != !imported.error.empty());
  if (!imported.ok()) return 0;
  FUZZ_CHECK(fw::ValidateMap(*imported.map).empty());
  const fw::MapLoadResult reloaded = fw::LoadMapFromBytes(fw::WriteMapToString(*imported.map));
  FUZZ_CHECK(reloaded.ok());
  return 0;
}
