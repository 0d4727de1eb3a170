// Fuzz target: any bytes as a map file through parsing and every check of the network. A map the
// loader accepts must survive being written and read back unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/log.hpp"
#include "world/map_format.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fw::Log::SetConsoleEnabled(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const fw::MapLoadResult loaded = fw::LoadMapFromBytes(bytes);
  FUZZ_CHECK(loaded.ok() != !loaded.error.empty());
  if (!loaded.ok()) return 0;
  (void)fw::Summarize(*loaded.map);

  // The writer rounds; once rounded, a map reads back as the same document and the same text.
  const std::string written = fw::WriteMapToString(*loaded.map);
  const fw::MapLoadResult reread = fw::ParseMap(written);
  FUZZ_CHECK(reread.ok());
  fw::MapDocument quantized = *loaded.map;
  fw::QuantizeMap(quantized);
  FUZZ_CHECK(*reread.map == quantized);
  FUZZ_CHECK(fw::WriteMapToString(*reread.map) == written);
  return 0;
}
