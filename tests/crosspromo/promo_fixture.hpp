// Fixture for the cross-promotion tests: a catalogue folder served on loopback (or read through
// file://), a fake Android plug-in with set answers, and a manager in a stepped world.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crosspromo/ias_manager.hpp"
#include "platform/android_bridge.hpp"
#include "support/loopback_server.hpp"
#include "support/test_world.hpp"

namespace fw::test {

// The plug-in as a test wants it: answers per search prefix, reachable or not.
class FakeAndroidBridge final : public AndroidBridge {
 public:
  std::map<std::string, std::string, std::less<>> answers;
  bool reachable = true;
  int packageCalls = 0;

  int AttachCurrentThread() override { return reachable ? 0 : -1; }
  JavaRef CurrentActivity() override { return reachable ? JavaRef{1} : JavaRef{}; }
  JavaRef FindClass(std::string_view /*name*/) override { return reachable ? JavaRef{2} : JavaRef{}; }
  std::optional<std::string> GetPackageList(JavaRef /*c*/, JavaRef /*a*/, std::string_view search) override {
    ++packageCalls;
    const auto it = answers.find(search);
    return it == answers.end() ? std::string{} : it->second;
  }
  std::optional<int> GetDensity(JavaRef /*c*/, JavaRef /*a*/) override { return 320; }
  void DisplayToast(JavaRef /*c*/, JavaRef /*a*/, std::string_view /*t*/, int /*d*/) override {}
  void ForceEndToast(JavaRef /*c*/) override {}
};

struct CatalogueEntrySpec {
  std::string slotid;
  std::string adurl;
  std::string imgurl;
};

// A store link and a relative picture address for a package: "market://details?id=<pkg>" and
// "../img/<pkg>.png?<stamp>" (no "?" when stamp is empty).
CatalogueEntrySpec Game(const std::string& slotid, const std::string& package,
                        const std::string& stamp = "1");
std::string CatalogueJson(const std::vector<CatalogueEntrySpec>& entries);

class PromoTest : public WorldTest {
 protected:
  PromoTest();
  ~PromoTest() override;

  // Writes ad/1.json and a picture under img/ for every package it names.
  void WriteCatalogue(const std::vector<CatalogueEntrySpec>& entries);
  void WriteCatalogueText(const std::string& json);
  void WritePicture(const std::string& name, const std::string& bytes);
  [[nodiscard]] std::string CatalogueUrl() const { return server->Url("/ad/1.json"); }
  // A manager (before its first frame) reading `url` for both sets; the served catalogue by default.
  IAS_Manager& AddManager(const std::string& url = {});
  // Steps until both sets are ready (or the frames run out); returns whether they are.
  bool StepUntilReady(IAS_Manager& m, int maxFrames = 300);
  // Steps a fixed number of frames, letting requests finish.
  void Settle(int frames = 30);
  // Log lines that are exactly `text`.
  [[nodiscard]] int ExactLines(std::string_view text) const;
  // Picture files directly in the data folder.
  [[nodiscard]] std::vector<std::string> CacheFiles() const;
  // Links of the main set's banners, one per screen.
  [[nodiscard]] static std::vector<std::string> MainLinks(const IAS_Manager& m) { return m.Main_BannerURLs; }

  TempDir catalogueDir;
  std::shared_ptr<FakeAndroidBridge> bridge = std::make_shared<FakeAndroidBridge>();
  std::unique_ptr<LoopbackServer> server;
};

}  // namespace fw::test
