// Fuzz target: any text as a catalogue through every pass of both banner sets. The passes must
// end in a result or an error, and the main set must give one link per screen.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "crosspromo/ias_catalogue.hpp"
#include "platform/json.hpp"
#include "platform/log.hpp"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void MainSet(const fw::JsonValue& slots, const std::vector<std::string>& installed,
             const std::vector<bool>& skip) {
  const fw::MainSetRules rules{"com.wrenfold.Ferrowyn", &installed, &skip};
  const fw::MainGroupingResult grouping = fw::GroupMainEntries(slots, rules);
  if (!grouping.error.empty()) return;
  for (std::size_t i = 0; i < grouping.groupings.size(); ++i) {
    Check(grouping.groupings[i].ScreenID == static_cast<std::int32_t>(i + 1));
  }
  int stored = 0;
  fw::RotationStore rotation;
  rotation.read = [&stored](int) { return stored; };
  rotation.write = [&stored](int, int value) { stored = value; };
  rotation.storeBack = {true, true, true, true, true};
  const fw::MainSelection selection = fw::SelectMainBanners(slots, rules, grouping.groupings, rotation);
  if (!selection.error.empty()) return;
  Check(selection.urls.size() == grouping.groupings.size());
  Check(selection.imageUrls.size() == grouping.groupings.size());
  for (std::size_t i = 0; i < selection.urls.size(); ++i) {
    // A screen without entries has no link; one with entries may still have an empty link, as an
    // entry's "adurl" may be "".
    if (grouping.groupings[i].SlotIDs.empty()) Check(selection.urls[i].empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    fw::Log::SetConsoleEnabled(false);
    return true;
  }();
  (void)quiet;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<fw::JsonDocument> doc = fw::JsonDocument::Parse(text);
  if (!doc) return 0;
  // The installed list is taken from the document's first link, so that some entries match it.
  std::vector<std::string> installed;
  const fw::JsonValue slots = doc->Root()["slots"];
  if (const std::optional<std::string> link = slots.At(0)["adurl"].AsString()) {
    if (const std::optional<std::string_view> id = fw::LinkIdentity(*link)) installed.emplace_back(*id);
  }
  MainSet(slots, installed, {});
  MainSet(slots, installed, std::vector<bool>(9, true));

  for (const bool skip : {false, true}) {
    std::vector<std::string> urls;
    std::vector<std::string> images;
    const std::string error = fw::AcceptBackscreenEntries(slots, installed, skip, urls, images);
    Check(urls.size() == images.size());
    if (!error.empty()) continue;
    // No two accepted links share an identity.
    for (std::size_t i = 0; i < urls.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        const std::optional<std::string_view> id = fw::LinkIdentity(urls[j]);
        Check(id.has_value());
        Check(id->empty() || urls[i].find(*id) == std::string::npos);
      }
    }
  }
  doc->ReverseArray("slots");
  MainSet(doc->Root()["slots"], installed, {});
  return 0;
}
