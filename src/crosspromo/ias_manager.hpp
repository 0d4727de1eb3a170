// IAS_Manager: downloads the cross-promotion catalogue, builds the main and back-screen banner sets
// from it, caches their images in memory and on disk, and hides games that are already installed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crosspromo/ias_catalogue.hpp"
#include "platform/component.hpp"
#include "platform/files.hpp"
#include "platform/json.hpp"
#include "platform/texture.hpp"

namespace fw {

enum class BannerSet : std::uint8_t { Main, Backscreen };

// The catalogue that ships with the game, read from disk so that it works offline:
// file://<folder of the running executable>/data/promo/ad/1.json.
[[nodiscard]] std::string DefaultCatalogueUrl();

class IAS_Manager final : public Behaviour {
 public:
  static inline IAS_Manager* Instance = nullptr;

  // [Units: bytes] Caps on what one request may bring: the catalogue is a few kilobytes of text,
  // a banner picture a few hundred.
  static constexpr std::size_t kMaxCatalogueBytes = std::size_t{1} << 20;
  static constexpr std::size_t kMaxImageBytes = std::size_t{4} << 20;
  // [Units: pixels] Banner pictures wider or taller than this are refused before decoding.
  static constexpr int kMaxBannerSide = 2048;
  // [Units: s] Cleaning deletes files last written this long ago or longer.
  static constexpr std::chrono::seconds kCacheMaxAge{30LL * 24 * 60 * 60};

  // ---- Settings ----
  std::string BundleID = "com.Wrenfold.Gallowmere";
  std::string IAS_AdURL = DefaultCatalogueUrl();
  std::string IAS_AdURL_Backscreen = IAS_AdURL;
  std::vector<std::int32_t> includedScreenIDs;
  bool isAd1 = false;
  bool isAd2 = false;
  bool isAd3 = false;
  bool isAd4 = false;
  bool isAd5 = false;
  std::int32_t Backscreen_AdLimit = 3;
  bool UseCaching = true;
  // The current local date and time (a setting so that tests can hold the clock).
  std::function<FileTime()> LocalNow = [] { return std::chrono::system_clock::now(); };

  // ---- Run-time state ----
  std::optional<JsonDocument> MainRootNode;
  std::optional<JsonDocument> BackscreenRootNode;
  std::vector<std::string> Main_BannerURLs;
  std::vector<std::string> Main_BannerImageURLs;
  std::vector<TexturePtr> Main_BannerTextures;
  std::vector<std::string> Backscreen_BannerURLs;
  std::vector<std::string> Backscreen_BannerImageURLs;
  std::vector<TexturePtr> Backscreen_BannerTextures;
  std::map<std::string, std::int32_t> CachedURLs;
  std::map<std::string, TexturePtr> CachedTextures;
  bool CacheCleanedThisSession = false;

  [[nodiscard]] bool Main_IASReady() const { return mainReady_; }
  [[nodiscard]] bool Backscreen_IASReady() const { return backscreenReady_; }
  // [Units: s] Engine time at which the set last became ready; 0 before.
  [[nodiscard]] float MainLastUpdated() const { return mainLastUpdated_; }
  [[nodiscard]] float BackscreenLastUpdated() const { return backscreenLastUpdated_; }
  [[nodiscard]] const std::vector<std::string>& InstalledApps() const { return installedApps_; }

  // ---- Hooks ----
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDisable() override;
  void OnDestroy() override;

  // ---- Sets ----
  Routine FetchMainBanners(std::vector<bool> SkipInstalledCheck = {});
  Routine FetchBackscreenBanners(bool SkipInstalledCheck);
  // Rebuilds a set that is ready (advancing the main set's rotation); does nothing while it builds.
  void ResetMainBanners();
  void ResetBackscreenBanners();
  void OnIASComplete();
  // Fire-and-forget request; the answer is ignored.
  void ProcessRequest(std::string URL);
  static void DebugLog(std::string_view Message);

  // Image and link of banner `bannerIndex` (from 1) of a set; nothing for a number outside the set.
  [[nodiscard]] TexturePtr GetAdTexture(int bannerIndex, bool isBackscreen) const;
  [[nodiscard]] std::string GetAdURL(int bannerIndex, bool isBackscreen) const;

  // ---- Image cache ----
  [[nodiscard]] bool NeedToDownload(const std::string& URL, std::int32_t TimeStamp) const;
  void SetCachedTexture(const std::string& URL, std::int32_t TimeStamp, TexturePtr DLTexture);
  void CleanOldCacheData();

  // ---- Installed apps ----
  void UpdateInstalledPackages();

 private:
  struct ImageLoad {
    TexturePtr image;
    bool done = false;
  };
  // Loads one banner picture through the cache: memory, then the file, then the network.
  Routine LoadBannerImage(std::string imageUrl, BannerSet set, std::shared_ptr<ImageLoad> out);
  // The image of `imageUrl` as a routine step: at once from memory, else through LoadBannerImage.
  std::shared_ptr<ImageLoad> StartImageLoad(const std::string& imageUrl, BannerSet set,
                                            RoutineHandle& handle);
  [[nodiscard]] const std::string& CatalogueUrl(BannerSet set) const;
  Routine RunRequest(std::string url);

  // Loads under way, by address, so that both sets asking for one picture share its download.
  std::map<std::string, std::pair<RoutineHandle, std::shared_ptr<ImageLoad>>, std::less<>> loading_;
  bool mainReady_ = false;
  bool backscreenReady_ = false;
  float mainLastUpdated_ = 0.0f;
  float backscreenLastUpdated_ = 0.0f;
  std::vector<std::string> installedApps_;
};

// Rebuilds `InstalledApps` from the plug-in's answers for each prefix (Wrenfold first): trims,
// drops the trailing ",", splits at ",", trims every id and drops empty ones. Logs "Installed
// package array length was 0" for an answer made only of separators.
void AppendInstalledPackages(std::string_view answer, std::vector<std::string>& installed);

}  // namespace fw
