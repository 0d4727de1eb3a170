// Catalogue passes and image-address naming; pure functions of the parsed document.
#include "crosspromo/ias_catalogue.hpp"

#include <charconv>
#include <limits>

#include "platform/log.hpp"

namespace fw {

namespace {

// Picks banners from parsed catalogue documents and makes cache file names from image addresses.
// For the main set, GroupMainEntries lists the slots of each screen, and SelectMainBanners then
// walks the entries again, using those counts to advance the stored rotation and choose one entry
// per screen. Both leave entries out through IsSkipped, so they need the same document and rules,
// or positions and counts no longer agree. The back-screen set has no rotation and takes each
// entry that is neither installed nor already accepted. A malformed entry ends a pass with an
// error text, and what was gathered before it stays in the results.
bool IsSkipped(const MainSetRules& rules, const CatalogueEntry& e) {
  if (!rules.bundleId.empty() && e.adurl.find(rules.bundleId) != std::string::npos) return true;
  if (rules.installed == nullptr) return false;
  const auto index = static_cast<std::size_t>(e.screen - 1);
  const std::vector<bool>* skip = rules.skipInstalledCheck;
  // With no flag list, or a screen beyond its end, the installed check stays on.
  const bool checkInstalled = skip == nullptr || index >= skip->size() || !(*skip)[index];
  return checkInstalled && ContainsAnyPackage(e.adurl, *rules.installed);
}

}  // namespace

std::optional<CatalogueEntry> ReadCatalogueEntry(const JsonValue& entry, std::string* error) {
  auto fail = [error](std::string why) -> std::optional<CatalogueEntry> {
    if (error != nullptr) *error = std::move(why);
    return std::nullopt;
  };
  CatalogueEntry e;
  const std::optional<std::string> slotid = entry["slotid"].AsString();
  const std::optional<std::string> adurl = entry["adurl"].AsString();
  const std::optional<std::string> imgurl = entry["imgurl"].AsString();
  if (!slotid || !adurl || !imgurl) return fail("an entry lacks \"slotid\", \"adurl\" or \"imgurl\" as text");
  if (slotid->size() < 2) return fail("slot id \"" + *slotid + "\" is shorter than two characters");
  // The last two characters count, whatever precedes them: "x2b" is screen 2, slot 'b'. Refusing 0
  // here keeps screen - 1 usable as an index everywhere else.
  const char digit = (*slotid)[slotid->size() - 2];
  if (digit < '1' || digit > '9') return fail("slot id \"" + *slotid + "\" names no screen 1 to 9");
  e.slotid = *slotid;
  e.adurl = *adurl;
  e.imgurl = *imgurl;
  e.screen = digit - '0';
  e.slot = slotid->back();
  return e;
}

bool ContainsAnyPackage(std::string_view link, const std::vector<std::string>& packages) {
  for (const std::string& p : packages) {
    if (!p.empty() && link.find(p) != std::string_view::npos) return true;
  }
  return false;
}

MainGroupingResult GroupMainEntries(const JsonValue& slots, const MainSetRules& rules) {
  MainGroupingResult result;
  int previous = 0;
  for (const JsonValue item : slots) {
    std::optional<CatalogueEntry> e = ReadCatalogueEntry(item, &result.error);
    if (!e) return result;
    if (e->screen != previous) {
      // Screens must start at 1 and follow without gaps, each in a single run, so that
      // groupings[screen - 1] is that screen's group. The order 1, 1, 2 passes, while 1, 3 and 1,
      // 2, 1 are refused.
      const int expected = static_cast<int>(result.groupings.size()) + 1;
      if (e->screen != expected) {
        result.error = e->screen < expected ? "screen " + std::to_string(e->screen) +
                                                  " comes back after screen " + std::to_string(previous)
                                            : "screen " + std::to_string(e->screen) +
                                                  " comes before screen " + std::to_string(expected);
        return result;
      }
      result.groupings.push_back({e->screen, {}});
      previous = e->screen;
    }
    // Tested after the group is opened, so a screen whose entries are all skipped keeps its place
    // with an empty list.
    if (IsSkipped(rules, *e)) continue;
    result.groupings[static_cast<std::size_t>(e->screen - 1)].SlotIDs.emplace_back(1, e->slot);
  }
  return result;
}

MainSelection SelectMainBanners(const JsonValue& slots, const MainSetRules& rules,
                                const std::vector<IAS_Grouping>& groupings, const RotationStore& rotation) {
  MainSelection out;
  // A screen left without entries keeps empty texts here, so the indexes still match the
  // groupings.
  out.urls.assign(groupings.size(), {});
  out.imageUrls.assign(groupings.size(), {});
  std::vector<int> chosen(groupings.size(), 0);
  int previous = 0;
  int counter = 0;
  for (const JsonValue item : slots) {
    std::optional<CatalogueEntry> e = ReadCatalogueEntry(item, &out.error);
    if (!e) return out;
    const auto index = static_cast<std::size_t>(e->screen - 1);
    if (index >= groupings.size()) {
      out.error = "screen " + std::to_string(e->screen) + " has no grouping";
      return out;
    }
    if (IsSkipped(rules, *e)) continue;
    // Skipped entries never get this far, so counter is the position among the kept entries of the
    // screen, in the order GroupMainEntries listed them.
    if (e->screen == previous) {
      ++counter;
    } else {
      const int stored = rotation.read ? rotation.read(e->screen - 1) : 0;
      const int count = static_cast<int>(groupings[index].SlotIDs.size());
      // A stored value outside the screen's entries (edited, or left by a longer catalogue) restarts.
      const bool next = stored >= -1 && stored < std::numeric_limits<int>::max() && stored + 1 < count;
      // With three entries a stored 0 gives 1, a stored 2 wraps to 0 and a stored -1 gives 0. The
      // test against the maximum comes before the addition, which would overflow otherwise.
      chosen[index] = next ? stored + 1 : 0;
      // The screen is tested first so that storeBack is not read beyond index 4; the choice for
      // screens 6 to 9 is not written back.
      if (e->screen <= 5 && rotation.storeBack[index] && rotation.write)
        rotation.write(e->screen - 1, chosen[index]);
      counter = 0;
      previous = e->screen;
    }
    if (counter == chosen[index]) {
      out.urls[index] = e->adurl;
      out.imageUrls[index] = e->imgurl;
    }
  }
  return out;
}

// Returns the text between the first and second "=", or up to the end when there is one: "a=b=c"
// and "a=b" both give "b". The view points into link, which must outlive it.
std::optional<std::string_view> LinkIdentity(std::string_view link) {
  const std::size_t first = link.find('=');
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view rest = link.substr(first + 1);
  return rest.substr(0, rest.find('='));
}

// Appends to both lists together, so equal indexes belong to the same entry. Links already in urls
// count as accepted, which lets several documents be fed in one after another, the first
// occurrence winning.
std::string AcceptBackscreenEntries(const JsonValue& slots, const std::vector<std::string>& installed,
                                    bool skipInstalledCheck, std::vector<std::string>& urls,
                                    std::vector<std::string>& imageUrls) {
  for (const JsonValue item : slots) {
    std::string error;
    std::optional<CatalogueEntry> e = ReadCatalogueEntry(item, &error);
    if (!e) return error;
    Log::Info("{}", e->screen);
    if (!skipInstalledCheck && ContainsAnyPackage(e->adurl, installed)) continue;
    bool seen = false;
    for (const std::string& accepted : urls) {
      const std::optional<std::string_view> identity = LinkIdentity(accepted);
      if (!identity) return "back-screen link \"" + accepted + "\" has no \"=\" to take its identity from";
      // An empty identity ("...id=") would match every link.
      if (!identity->empty() && e->adurl.find(*identity) != std::string::npos) {
        seen = true;
        break;
      }
    }
    if (seen) continue;
    urls.push_back(e->adurl);
    imageUrls.push_back(e->imgurl);
  }
  return {};
}

ImageAddress SplitImageAddress(std::string_view imageUrl) {
  ImageAddress a;
  const std::size_t q = imageUrl.find('?');
  a.base = std::string(imageUrl.substr(0, q));
  if (q == std::string_view::npos) return a;
  std::string_view part = imageUrl.substr(q + 1);
  // Only the text up to a second "?" is the stamp: "car.png?7?x" gives 7.
  part = part.substr(0, part.find('?'));
  // Surrounding blanks and a "+" are accepted, as a number parser for stamps typed by hand would.
  while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
  while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
  // std::from_chars takes a minus sign but no plus sign, so the plus is removed first.
  if (part.starts_with('+')) part.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // The number must fill the whole part: "12a" or a value too large for 32 bits leaves the stamp
  // at its initial value.
  if (ec == std::errc() && end == part.data() + part.size() && !part.empty()) a.stamp = value;
  return a;
}

namespace {

constexpr std::size_t kMaxStem = 120;
constexpr std::size_t kMaxExtension = 16;

// Works byte by byte and keeps the length, so a two-byte UTF-8 letter becomes two underscores.
std::string Sanitized(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    out += keep ? c : '_';
  }
  return out;
}

// FNV-1a in 32 bits, written as eight hex digits with leading zeros. The cast to unsigned char
// gives the same result whether char is signed or not, so names stay the same across platforms.
std::string Hash8(std::string_view text) {
  std::uint32_t h = 2166136261U;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619U;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i, h >>= 4U) out[static_cast<std::size_t>(i)] = kHex[h & 15U];
  return out;
}

}  // namespace

// Uses only the part after the last "/": "img/car.png" with stamp 7 becomes "car_7.png".
CacheFileName MakeCacheFileName(std::string_view baseAddress, std::int32_t stamp) {
  const std::size_t slash = baseAddress.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? baseAddress : baseAddress.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  std::string_view stem = last;
  std::string_view extension;
  if (dot != std::string_view::npos) {
    stem = last.substr(0, dot);
    // A dot at the very end gives no extension, so "car." is stored like "car".
    if (dot + 1 < last.size()) extension = last.substr(dot);
  }
  CacheFileName f;
  f.stem = Sanitized(stem);
  // 111 characters, a dash and 8 digits make exactly 120. The hash covers the uncut stem, so long
  // names with the same beginning still differ.
  if (f.stem.size() > kMaxStem) f.stem = f.stem.substr(0, kMaxStem - 9) + "-" + Hash8(stem);
  if (f.stem.starts_with('.')) f.stem[0] = '_';
  if (!extension.empty()) {
    // Appended rather than concatenated: g++ 12 at -O3 mistakes "." + text for an overlapping copy.
    f.extension.assign(1, '.');
    // The limit includes the dot: up to 15 characters after it are kept, and a longer extension is
    // replaced by its hash.
    f.extension.append(extension.size() - 1 <= kMaxExtension - 1 ? Sanitized(extension.substr(1))
                                                                 : Hash8(extension));
  }
  f.name = f.stem + "_" + std::to_string(stamp) + f.extension;
  return f;
}

}  // namespace fw
