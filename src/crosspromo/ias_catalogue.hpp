// The passes over the cross-promotion catalogue: reading entries, grouping and choosing the main
// set's banner per screen, accepting the back-screen entries, and splitting image addresses.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"

namespace fw {

// One screen of the main set: its number and one slot character per eligible entry.
struct IAS_Grouping {
  std::int32_t ScreenID = 0;
  std::vector<std::string> SlotIDs;
};

// One element of "slots", with the screen number read from its "slotid".
struct CatalogueEntry {
  std::string slotid;
  std::string adurl;
  std::string imgurl;
  int screen = 0;  // [Limit: 1..9]
  char slot = 0;   // the last character of "slotid"
};

// Reads "slotid", "adurl" and "imgurl" (strings, all required) and the screen number (the
// second-to-last character of "slotid", a digit 1 to 9). Nothing, and the reason in `error`, when
// the entry breaks these rules.
[[nodiscard]] std::optional<CatalogueEntry> ReadCatalogueEntry(const JsonValue& entry, std::string* error);

// Whether `link` holds any of the package ids (empty ids match nothing).
[[nodiscard]] bool ContainsAnyPackage(std::string_view link, const std::vector<std::string>& packages);

struct MainSetRules {
  std::string_view bundleId;
  const std::vector<std::string>* installed = nullptr;
  // One element per screen: true when that screen skips the installed check. Empty: none skips.
  const std::vector<bool>* skipInstalledCheck = nullptr;
};

struct MainGroupingResult {
  std::vector<IAS_Grouping> groupings;
  std::string error;  // empty when the catalogue could be grouped
};

// Groups the eligible entries of `slots` (in reading order) by screen. The screens must come as
// 1, 2, 3, ... with each screen's entries together; a gap, a screen that comes back or a broken
// entry is an error.
[[nodiscard]] MainGroupingResult GroupMainEntries(const JsonValue& slots, const MainSetRules& rules);

// The rotation index stored for a screen index (screen number minus 1), and its write-back.
struct RotationStore {
  std::function<int(int screenIndex)> read;
  std::function<void(int screenIndex, int value)> write;
  std::array<bool, 5> storeBack{};  // screens 1 to 5: whether the chosen index is written back
};

struct MainSelection {
  // One element per grouping (index 0 = screen 1); "" for a screen left without an eligible entry.
  std::vector<std::string> urls;
  std::vector<std::string> imageUrls;
  std::string error;
};

// Chooses one entry per screen: the one after the stored rotation index, wrapping to the first.
[[nodiscard]] MainSelection SelectMainBanners(const JsonValue& slots, const MainSetRules& rules,
                                              const std::vector<IAS_Grouping>& groupings,
                                              const RotationStore& rotation);

// The identity of a back-screen link: the text between its first "=" and the next "=" (or the
// end); nothing when the link has no "=".
[[nodiscard]] std::optional<std::string_view> LinkIdentity(std::string_view link);

// Appends the entries of `slots` (document order) that are neither installed (unless
// `skipInstalledCheck`) nor share an identity with a link already in `urls`. Logs each entry's
// screen number. Returns an error when an entry is broken or an accepted link has no "=".
[[nodiscard]] std::string AcceptBackscreenEntries(const JsonValue& slots,
                                                  const std::vector<std::string>& installed,
                                                  bool skipInstalledCheck, std::vector<std::string>& urls,
                                                  std::vector<std::string>& imageUrls);

// An image address split at its "?": the base address before the first one and the decimal 32-bit
// stamp between the first and the second (0 when missing or not a number).
struct ImageAddress {
  std::string base;
  std::int32_t stamp = 0;
};
[[nodiscard]] ImageAddress SplitImageAddress(std::string_view imageUrl);

// The cache file of a base address and stamp: "<stem>_<stamp><extension>" from the last path part
// of the address ("racer.png", 12 -> "racer_12.png"). Characters other than letters, digits, "-",
// "_" and "." become "_", a leading "." becomes "_", and over-long parts are cut (with a hash of
// the whole part, so that long names stay apart): the name never holds a path separator or a NUL,
// never starts with ".", and is at most kMaxCacheFileName bytes.
struct CacheFileName {
  std::string stem;       // the name without extension
  std::string extension;  // with its ".", or ""
  std::string name;
};
inline constexpr std::size_t kMaxCacheFileName = 160;
[[nodiscard]] CacheFileName MakeCacheFileName(std::string_view baseAddress, std::int32_t stamp);

}  // namespace fw
