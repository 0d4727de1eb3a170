// IAS_Manager: the two banner-set routines, their resets, and the banners handed to the slots.
#include "crosspromo/ias_manager.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/input.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "platform/store.hpp"
#include "platform/time.hpp"
#include "platform/web_request.hpp"

namespace fw {

namespace {

constexpr const char* kRerunNote = "(This is a re-run to include apps already installed)";

WebRequestOptions CatalogueOptions() {
  WebRequestOptions o;
  o.maxBodyBytes = IAS_Manager::kMaxCatalogueBytes;
  return o;
}

// The index counts from 0, so screen 1 is stored under "IAS_ADSlot_0".
std::string RotationKey(int screenIndex) { return "IAS_ADSlot_" + std::to_string(screenIndex); }

const char* SetName(BannerSet set) { return set == BannerSet::Main ? "main" : "back-screen"; }

// The catalogue as fetched and parsed; nothing (and an error line) when it cannot be had.
std::optional<JsonDocument> ParseCatalogue(const WebRequest& request, BannerSet set) {
  if (!request.error().empty()) {
    // Offline or a server that is down is an ordinary state of a phone: the slots just stay empty.
    Log::Info("Cross-promotion catalogue {} unavailable for the {} banners: {}", request.url(), SetName(set),
              request.error());
    return std::nullopt;
  }
  std::string error;
  std::optional<JsonDocument> doc = JsonDocument::Parse(request.text(), &error);
  if (!doc) {
    Log::Error("Cross-promotion catalogue {} is not JSON: {}", request.url(), error);
  }
  return doc;
}

}  // namespace

std::string DefaultCatalogueUrl() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, the working directory stands in for the executable's folder.
  const std::filesystem::path folder = ec ? std::filesystem::current_path(ec) : exe.parent_path();
  return FileUrl((folder / "data" / "promo" / "ad" / "1.json").string());
}

void IAS_Manager::Awake() { Instance = this; }

// Routines end with the object's deactivation; so do the loads they were sharing.
void IAS_Manager::OnDisable() { loading_.clear(); }

void IAS_Manager::OnDestroy() {
  // Clears the pointer only if it is still this object, so a manager that has taken over since
  // stays reachable.
  if (Instance == this) Instance = nullptr;
}

void IAS_Manager::Start() {
  // Comes first because both routines filter their entries against the installed list.
  UpdateInstalledPackages();
  StartRoutine(FetchMainBanners());
  StartRoutine(FetchBackscreenBanners(false));
}

void IAS_Manager::Update() {
  if (Input().GetKeyDown(KeyCode::G)) ResetMainBanners();
}

void IAS_Manager::DebugLog(std::string_view Message) { Log::Verbose(Message); }

// Also the base against which relative picture addresses are resolved, and its scheme decides
// whether pictures may come from disk.
const std::string& IAS_Manager::CatalogueUrl(BannerSet set) const {
  return set == BannerSet::Main ? IAS_AdURL : IAS_AdURL_Backscreen;
}

// The flags are taken by value so that they live in the routine's own frame across its waits;
// `rules` below points at them.
Routine IAS_Manager::FetchMainBanners(std::vector<bool> SkipInstalledCheck) {
  DebugLog(std::string("Fetching main banners..") + (SkipInstalledCheck.empty() ? "" : kRerunNote));
  // The parsed catalogue is kept, so re-runs and resets work from it without another request.
  if (!MainRootNode) {
    const WebRequestPtr request = WebGet(world(), IAS_AdURL, CatalogueOptions());
    co_await *request;
    std::optional<JsonDocument> doc = ParseCatalogue(*request, BannerSet::Main);
    if (!doc) co_return;
    // Grouping needs the screens as 1, 2, 3, ..., so the file has to list them from the highest
    // down. The array is reversed before it is stored, which keeps later passes from turning it
    // round again.
    doc->ReverseArray("slots");
    MainRootNode = std::move(doc);
  }
  const JsonValue slots = MainRootNode->Root()["slots"];
  const MainSetRules rules{BundleID, &installedApps_, &SkipInstalledCheck};

  MainGroupingResult grouping = GroupMainEntries(slots, rules);
  if (!grouping.error.empty()) {
    Log::Error("Cross-promotion catalogue {}: {}", IAS_AdURL, grouping.error);
    co_return;
  }
  // A screen left empty gets one re-run that lets its installed games in; a screen that is still
  // empty after it (all its games are this one) stays without a banner instead of re-running again.
  const bool rerun = !SkipInstalledCheck.empty();
  // The first pass records one flag per screen: with three screens and only the second empty, the
  // flags become {false, true, false}, and the re-run lets installed games in on screen 2 alone.
  // If no screen is empty, all flags are false and the selection below filters just as the
  // grouping did.
  bool anyEmpty = false;
  for (const IAS_Grouping& g : grouping.groupings) {
    const bool empty = g.SlotIDs.empty();
    if (!rerun) SkipInstalledCheck.push_back(empty);
    if (empty && !rerun) Log::Info("All games in slot installed (Main) Screen ID: {}", g.ScreenID);
    anyEmpty = anyEmpty || empty;
  }
  // Returns before the selection, so the pass that is thrown away does not advance the stored
  // rotation.
  if (anyEmpty && !rerun) {
    StartRoutine(FetchMainBanners(std::move(SkipInstalledCheck)));
    co_return;
  }

  RotationStore rotation;
  auto& store = world().GetSystem<KeyValueStore>();
  rotation.read = [&store](int index) { return store.GetInt(RotationKey(index), 0); };
  rotation.write = [&store](int index, int value) { store.SetInt(RotationKey(index), value); };
  // A screen whose flag is off still reads its stored index but does not write the new one back.
  rotation.storeBack = {isAd1, isAd2, isAd3, isAd4, isAd5};
  MainSelection selection = SelectMainBanners(slots, rules, grouping.groupings, rotation);
  if (!selection.error.empty()) {
    Log::Error("Cross-promotion catalogue {}: {}", IAS_AdURL, selection.error);
    co_return;
  }
  Main_BannerURLs = std::move(selection.urls);
  Main_BannerImageURLs = std::move(selection.imageUrls);

  for (std::size_t i = 0; i < Main_BannerURLs.size(); ++i) {
    // Every screen gets an element, so that banner n is found at n - 1. This relies on the list
    // being empty when the loop starts, which ResetMainBanners ensures. Screens left out by
    // includedScreenIDs keep this grey placeholder.
    Main_BannerTextures.push_back(Texture::Filled("blank", 100, 100, Color{0.8f, 0.8f, 0.8f, 1.0f}));
    const auto screen = static_cast<std::int32_t>(i + 1);
    const bool included =
        includedScreenIDs.empty() ||
        std::find(includedScreenIDs.begin(), includedScreenIDs.end(), screen) != includedScreenIDs.end();
    if (!included) continue;
    if (Main_BannerImageURLs[i].empty()) {
      Main_BannerTextures[i] = nullptr;  // a screen without an eligible game shows nothing
      continue;
    }
    RoutineHandle handle;
    const std::shared_ptr<ImageLoad> load = StartImageLoad(Main_BannerImageURLs[i], BannerSet::Main, handle);
    // A picture found in memory is done at once and leaves `handle` unset, so there is nothing to
    // wait for. A failed load gives a null image, and the slot stays without a picture.
    if (!load->done) co_await handle;
    Main_BannerTextures[i] = load->image;
  }

  co_await EndOfFrame{};
  // Raised only after all pictures are in place, because the slots start reading the lists once
  // they see it.
  mainReady_ = true;
  mainLastUpdated_ = Time().time;
  OnIASComplete();
}

Routine IAS_Manager::FetchBackscreenBanners(bool SkipInstalledCheck) {
  DebugLog(std::string("Fetching backscreen banners..") + (SkipInstalledCheck ? kRerunNote : ""));
  if (!BackscreenRootNode) {
    const WebRequestPtr request = WebGet(world(), IAS_AdURL_Backscreen, CatalogueOptions());
    co_await *request;
    std::optional<JsonDocument> doc = ParseCatalogue(*request, BannerSet::Backscreen);
    if (!doc) co_return;
    BackscreenRootNode = std::move(doc);
  }
  const JsonValue slots = BackscreenRootNode->Root()["slots"];
  // Entries are appended, so a re-run keeps what the first pass accepted and adds installed games
  // to it; links whose identity is already listed are passed over.
  const std::string error = AcceptBackscreenEntries(slots, installedApps_, SkipInstalledCheck,
                                                    Backscreen_BannerURLs, Backscreen_BannerImageURLs);
  if (!error.empty()) {
    Log::Error("Cross-promotion catalogue {}: {}", IAS_AdURL_Backscreen, error);
    co_return;
  }
  // A negative limit becomes 0 here, since the cast would otherwise turn it into a huge count.
  const auto limit = static_cast<std::size_t>(std::max(0, Backscreen_AdLimit));
  if (Backscreen_BannerURLs.size() < limit) {
    if (!SkipInstalledCheck) {
      DebugLog("Less than " + std::to_string(Backscreen_AdLimit) + " games in slot installed (Backscreen)");
      StartRoutine(FetchBackscreenBanners(true));
      co_return;
    }
    Log::Error("Cross-promotion catalogue {} has {} back-screen games, fewer than the {} needed",
               IAS_AdURL_Backscreen, Backscreen_BannerURLs.size(), limit);
    co_return;
  }

  const auto count = static_cast<int>(Backscreen_BannerURLs.size());
  // Shuffles the whole list, not just the part that is shown, so that the choice of games varies
  // as well as their order: with 5 accepted and a limit of 3, any of the 5 can appear. Links and
  // image addresses are swapped with the same j to stay paired.
  for (int k = 0; k < count; ++k) {
    const int j = Random().Range(k, count);
    std::swap(Backscreen_BannerURLs[static_cast<std::size_t>(k)],
              Backscreen_BannerURLs[static_cast<std::size_t>(j)]);
    std::swap(Backscreen_BannerImageURLs[static_cast<std::size_t>(k)],
              Backscreen_BannerImageURLs[static_cast<std::size_t>(j)]);
  }

  // The size check above guarantees at least `limit` entries. A failed picture is still appended
  // as null, so later banners keep their numbers.
  for (std::size_t i = 0; i < limit; ++i) {
    RoutineHandle handle;
    const std::shared_ptr<ImageLoad> load =
        StartImageLoad(Backscreen_BannerImageURLs[i], BannerSet::Backscreen, handle);
    if (!load->done) co_await handle;
    Backscreen_BannerTextures.push_back(load->image);
    Log::Info("test>>>>>>{}", Backscreen_BannerTextures.size());
  }

  co_await EndOfFrame{};
  backscreenReady_ = true;
  backscreenLastUpdated_ = Time().time;
  OnIASComplete();
}

void IAS_Manager::ResetMainBanners() {
  // The flag is down from here until the build ends, so a second call cannot start another build
  // that appends to the same lists. The catalogue and the image cache are kept.
  if (!mainReady_) return;
  mainReady_ = false;
  Main_BannerURLs.clear();
  Main_BannerImageURLs.clear();
  Main_BannerTextures.clear();
  StartRoutine(FetchMainBanners());
}

void IAS_Manager::ResetBackscreenBanners() {
  if (!backscreenReady_) return;
  backscreenReady_ = false;
  Backscreen_BannerURLs.clear();
  Backscreen_BannerImageURLs.clear();
  Backscreen_BannerTextures.clear();
  StartRoutine(FetchBackscreenBanners(false));
}

void IAS_Manager::OnIASComplete() {
  // Refreshed after the build, so the next reset filters against the current list.
  UpdateInstalledPackages();
  // Cleaning waits for both sets, because loading a picture from its file renews that file's write
  // time and so keeps it from being deleted as old.
  if (mainReady_ && backscreenReady_ && !CacheCleanedThisSession) CleanOldCacheData();
}

Routine IAS_Manager::RunRequest(std::string url) {
  const WebRequestPtr request = WebGet(world(), url);
  co_await *request;
}

void IAS_Manager::ProcessRequest(std::string URL) { StartRoutine(RunRequest(std::move(URL))); }

TexturePtr IAS_Manager::GetAdTexture(int bannerIndex, bool isBackscreen) const {
  Log::Info("GetAdTexture requested! bannerIndex:{}, isBackscreen:{}", bannerIndex,
            isBackscreen ? "True" : "False");
  Log::Info("COUNT IS>>>>>>>>>>>>>>{}", Backscreen_BannerTextures.size());
  const std::vector<TexturePtr>& textures = isBackscreen ? Backscreen_BannerTextures : Main_BannerTextures;
  // The lower bound is tested first, so a zero or negative number never reaches the cast.
  if (bannerIndex < 1 || static_cast<std::size_t>(bannerIndex) > textures.size()) return nullptr;
  return textures[static_cast<std::size_t>(bannerIndex - 1)];
}

std::string IAS_Manager::GetAdURL(int bannerIndex, bool isBackscreen) const {
  Log::Info("BannerIndex>>>>>>>>>>>{}", bannerIndex);
  DebugLog(fmt::format("GetAdURL requested! bannerIndex:{}, isBackscreen:{}", bannerIndex,
                       isBackscreen ? "True" : "False"));
  const std::vector<std::string>& urls = isBackscreen ? Backscreen_BannerURLs : Main_BannerURLs;
  // Only the banners that got a picture position exist: the back-screen list keeps more links
  // than its limit shows.
  const std::size_t count =
      std::min(urls.size(), (isBackscreen ? Backscreen_BannerTextures : Main_BannerTextures).size());
  std::string url;
  if (bannerIndex >= 1 && static_cast<std::size_t>(bannerIndex) <= count) {
    url = urls[static_cast<std::size_t>(bannerIndex - 1)];
  }
  DebugLog("GetAdURL return URL: " + url);
  return url;
}

}  // namespace fw
