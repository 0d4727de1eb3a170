// IAS_Manager's banner image cache: memory, then a file in the data folder named with the image's
// stamp, then the network; files unused for 30 days are cleaned once per run.
#include <filesystem>
#include <system_error>

#include "crosspromo/ias_manager.hpp"
#include "platform/application.hpp"
#include "platform/log.hpp"
#include "platform/web_request.hpp"

namespace fw {

namespace {

struct Wording {
  std::string_view notInMemory;
  std::string_view network;
  std::string_view error;
  std::string_view touchFailure;
};

constexpr Wording kMainWording{"Re-downloading (main) ",
                               "Re-downloading (main) banner from URL: ", "IAS Image (Main) Error: ",
                               "IAS Image (Main) File IO Exception with set last write time: "};
constexpr Wording kBackscreenWording{"Re-downloading (backscreen) ",
                                     "Re-downloading banner from URL: ", "IAS Image (Backscreen) Error: ",
                                     "IAS Image (Backscreen) File IO Exception with set last write time: "};

WebRequestOptions ImageOptions() {
  WebRequestOptions o;
  o.maxBodyBytes = IAS_Manager::kMaxImageBytes;
  o.maxImageSide = IAS_Manager::kMaxBannerSide;
  return o;
}

// A request that failed before it started.
WebRequestPtr Refused(const std::string& url, std::string why) {
  auto r = std::make_shared<WebRequest>(url, ImageOptions());
  r->Finish(std::move(why), {}, 0);
  return r;
}

}  // namespace

bool IAS_Manager::NeedToDownload(const std::string& URL, std::int32_t TimeStamp) const {
  const auto it = CachedURLs.find(URL);
  if (it != CachedURLs.end() && it->second == TimeStamp) {
    DebugLog("Don't need to re-download " + URL +
             " because we have it stored in a list and the timestamp is up to date!");
    return false;
  }
  if (it != CachedURLs.end()) {
    DebugLog("We need to re-download " + URL + " because it's out of date!");
    return true;
  }
  DebugLog("We need to download " + URL + " because we haven't cached it yet!");
  return true;
}

void IAS_Manager::SetCachedTexture(const std::string& URL, std::int32_t TimeStamp, TexturePtr DLTexture) {
  CachedTextures[URL] = std::move(DLTexture);
  CachedURLs[URL] = TimeStamp;
}

std::shared_ptr<IAS_Manager::ImageLoad> IAS_Manager::StartImageLoad(const std::string& imageUrl,
                                                                    BannerSet set, RoutineHandle& handle) {
  // Relative addresses are taken from the catalogue's own, so that a catalogue folder works the
  // same from disk and from a server.
  std::string address = ResolveUrl(CatalogueUrl(set), imageUrl);
  if (const auto it = loading_.find(address); it != loading_.end()) {
    handle = it->second.first;
    return it->second.second;
  }
  auto load = std::make_shared<ImageLoad>();
  loading_[address] = {RoutineHandle{}, load};
  const RoutineHandle started = StartRoutine(LoadBannerImage(address, set, load));
  if (load->done) return load;
  handle = started;
  loading_[address].first = started;
  return load;
}

Routine IAS_Manager::LoadBannerImage(std::string imageUrl, BannerSet set, std::shared_ptr<ImageLoad> out) {
  const Wording& say = set == BannerSet::Main ? kMainWording : kBackscreenWording;
  const FileFolder folder = FileFolder::PersistentData(App());
  const std::string scheme = UrlScheme(imageUrl);
  // Only a catalogue read from disk may name pictures on disk: one from the network may not make
  // the game read local files.
  const bool allowed =
      scheme == "http" || scheme == "https" || (scheme == "file" && UrlScheme(CatalogueUrl(set)) == "file");
  bool fileUnreadable = false;
  for (;;) {
    const ImageAddress parts = SplitImageAddress(imageUrl);
    if (!NeedToDownload(parts.base, parts.stamp)) {
      out->image = CachedTextures[parts.base];
      break;
    }
    DebugLog(std::string(say.notInMemory) + parts.base);
    const CacheFileName file = MakeCacheFileName(parts.base, parts.stamp);
    const FileResult<std::filesystem::path> local = folder.Resolve(file.name);
    const bool exists = local.ok() && folder.Exists(file.name);
    DebugLog("Filename: " + file.stem);
    DebugLog("Filetype: " + file.extension);
    DebugLog("FullFilename: " + file.name);
    DebugLog("LocalName: " + (local.ok() ? local.value.string() : local.error));

    const bool fromFile = exists && UseCaching && !fileUnreadable;
    WebRequestPtr request;
    if (fromFile) {
      // A data folder given as a relative path still needs an absolute file:// address.
      std::error_code ec;
      const std::filesystem::path absolute = std::filesystem::absolute(local.value, ec);
      request = WebGet(world(), FileUrl((ec ? local.value : absolute).string()), ImageOptions());
    } else {
      DebugLog(std::string(say.network) + imageUrl);
      request = allowed ? WebGet(world(), imageUrl, ImageOptions())
                        : Refused(imageUrl, "refused scheme \"" + scheme + "\" for a banner picture");
    }
    co_await *request;

    const TexturePtr image = request->Texture();
    if (!image) {
      DebugLog(std::string(say.error) +
               (request->error().empty() ? request->textureError() : request->error()));
      if (fromFile) {
        const FileStatus removed = folder.Delete(file.name);
        if (!removed.ok()) Log::Error("Could not remove an unreadable banner file: {}", removed.error);
        fileUnreadable = true;  // the network next, even if the file could not be removed
        continue;
      }
      // Not kept on disk: a broken answer would otherwise be reused on every later run.
      SetCachedTexture(parts.base, parts.stamp, nullptr);
      out->image = nullptr;
      break;
    }
    if (!fromFile && local.ok()) {
      // A cache file damaged by a power cut reads as broken and is fetched again.
      const FileStatus written = folder.WriteAllBytes(file.name, request->bytes(), FileDurability::Cache);
      if (written.ok()) {
        (void)folder.SetLastWriteTime(file.name, LocalNow());
      } else {
        // The picture is shown all the same; it is fetched again next run.
        Log::Error("Could not keep a banner picture on disk: {}", written.error);
      }
    } else if (exists) {
      const FileStatus touched = folder.SetLastWriteTime(file.name, LocalNow());
      if (!touched.ok()) DebugLog(std::string(say.touchFailure) + touched.error);
    }
    SetCachedTexture(parts.base, parts.stamp, image);
    out->image = image;
    break;
  }
  out->done = true;
  loading_.erase(imageUrl);
}

void IAS_Manager::CleanOldCacheData() {
  CacheCleanedThisSession = true;
  const std::filesystem::path& root = App().persistentDataPath();
  if (root.empty()) return;
  const FileFolder folder(root);
  const FileTime now = LocalNow();
  const FileResult<std::vector<FileEntry>> files = folder.List();
  if (!files.ok()) {
    Log::Error("Could not list the banner cache: {}", files.error);
    return;
  }
  for (const FileEntry& f : files.value) {
    if (now < f.lastWriteTime + kCacheMaxAge) continue;
    const FileStatus removed = folder.Delete(f.name);
    if (!removed.ok()) Log::Error("Could not remove an old banner file: {}", removed.error);
  }
}

}  // namespace fw
