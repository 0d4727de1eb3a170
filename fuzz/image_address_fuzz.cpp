// Fuzz target: any image address through the stamp split, the cache file naming and address
// resolution. A cache file name must stay a plain name inside the data folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crosspromo/ias_catalogue.hpp"
#include "platform/files.hpp"
#include "platform/web_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view address(reinterpret_cast<const char*>(data), size);
  const fw::ImageAddress parts = fw::SplitImageAddress(address);
  if (parts.base.size() > address.size() || address.substr(0, parts.base.size()) != parts.base) std::abort();

  const fw::CacheFileName file = fw::MakeCacheFileName(parts.base, parts.stamp);
  const std::string& name = file.name;
  if (name.empty() || name.size() > fw::kMaxCacheFileName || name.front() == '.') std::abort();
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) std::abort();
  if (name != file.stem + "_" + std::to_string(parts.stamp) + file.extension) std::abort();
  static const fw::FileFolder folder("/nonexistent-ferrowyn-data");
  if (!folder.Resolve(name).ok()) std::abort();

  const std::string resolved = fw::ResolveUrl("http://127.0.0.1:8080/ad/1.json", address);
  if (!fw::UrlScheme(address).empty() && resolved != address) std::abort();
  (void)fw::ResolveUrl("file:///opt/ferrowyn/data/promo/ad/1.json", address);
  (void)fw::FileUrl(address);
  return 0;
}
