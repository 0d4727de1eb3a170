// Cross-promotion fixture implementation.
#include "crosspromo/promo_fixture.hpp"

#include <fstream>
#include <nlohmann/json.hpp>

#include "crosspromo/jar_loader.hpp"
#include "platform/files.hpp"
#include "platform/game_object.hpp"
#include "platform/web_request.hpp"

namespace fw::test {

// Builds a small catalogue on disk and puts a manager in front of it. Entries made by Game become
// JSON in CatalogueJson, WriteCatalogue stores that text and matching pictures in the catalogue
// folder, and a loopback server serves the same folder. A test usually writes the catalogue, calls
// AddManager and then steps with StepUntilReady or Settle.
CatalogueEntrySpec Game(const std::string& slotid, const std::string& package, const std::string& stamp) {
  return {slotid, "market://details?id=" + package,
          "../img/" + package + ".png" + (stamp.empty() ? "" : "?" + stamp)};
}

std::string CatalogueJson(const std::vector<CatalogueEntrySpec>& entries) {
  nlohmann::json slots = nlohmann::json::array();
  for (const CatalogueEntrySpec& e : entries)
    slots.push_back({{"slotid", e.slotid}, {"adurl", e.adurl}, {"imgurl", e.imgurl}});
  return nlohmann::json{{"slots", slots}}.dump(1);
}

PromoTest::PromoTest() {
  // The reset comes first because it also drops any bridge already set; after SetBridge it would
  // remove the fake.
  JarLoader::ResetForTests();
  JarLoader::SetBridge(bridge);
  server = std::make_unique<LoopbackServer>(catalogueDir.path());
}

PromoTest::~PromoTest() { JarLoader::ResetForTests(); }

void PromoTest::WriteCatalogueText(const std::string& json) {
  std::filesystem::create_directories(catalogueDir.path() / "ad");
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // request can read it.
  std::ofstream(catalogueDir.path() / "ad" / "1.json", std::ios::binary) << json;
}

void PromoTest::WritePicture(const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(catalogueDir.path() / "img");
  std::ofstream(catalogueDir.path() / "img" / name, std::ios::binary) << bytes;
}

void PromoTest::WriteCatalogue(const std::vector<CatalogueEntrySpec>& entries) {
  WriteCatalogueText(CatalogueJson(entries));
  std::uint8_t shade = 10;
  for (const CatalogueEntrySpec& e : entries) {
    const std::string package = e.adurl.substr(e.adurl.find('=') + 1);
    // The name leaves out the "?stamp" of imgurl, which is a query and not part of the file.
    // Entries for the same package overwrite one picture.
    WritePicture(package + ".png", SolidPng(8, 4, shade, 100, 200));
    // Gives neighbouring pictures different colours: 10, 30, 50 and so on, wrapping from 250 to
    // 14.
    shade = static_cast<std::uint8_t>(shade + 20);
  }
}

IAS_Manager& PromoTest::AddManager(const std::string& url) {
  auto& m = world().CreateObject("IAS_Manager").AddComponent<IAS_Manager>();
  // The addresses are set before the first step, when the manager starts reading them.
  m.IAS_AdURL = url.empty() ? CatalogueUrl() : url;
  m.IAS_AdURL_Backscreen = m.IAS_AdURL;
  return m;
}

bool PromoTest::StepUntilReady(IAS_Manager& m, int maxFrames) {
  return StepUntil(
      tw, [&] { return m.Main_IASReady() && m.Backscreen_IASReady(); }, maxFrames);
}

void PromoTest::Settle(int frames) {
  WebClient& client = world().GetSystem<WebClient>();
  for (int i = 0; i < frames; ++i) {
    // Gives pending requests a chance to progress before each frame; otherwise the frames could
    // run out before an answer arrives.
    client.WaitForActivity(50);
    tw.Step();
  }
}

int PromoTest::ExactLines(std::string_view text) const {
  int n = 0;
  // The comparison binds before the conditional, so a line that merely contains the text adds 0.
  for (const LogLine& l : tw.log.Lines()) n += l.text == text ? 1 : 0;
  return n;
}

std::vector<std::string> PromoTest::CacheFiles() const {
  std::vector<std::string> names;
  const auto listing = FileFolder(tw.dataDir.path()).List();
  for (const FileEntry& f : listing.value) names.push_back(f.name);
  return names;
}

}  // namespace fw::test
