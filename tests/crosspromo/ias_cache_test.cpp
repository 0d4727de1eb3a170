// The banner image cache: stamps in file names, reuse across runs, cleaning after 30 days, and
// cache files that never leave the data folder whatever the catalogue names.
#include <gtest/gtest.h>

#include <fstream>

#include "crosspromo/ias_catalogue.hpp"
#include "crosspromo/ias_manager.hpp"
#include "crosspromo/promo_fixture.hpp"
#include "platform/files.hpp"
#include "platform/store.hpp"
#include "platform/web_request.hpp"
#include "support/file_size_limit.hpp"

namespace fw {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

// Follows a banner picture from its address to a file on disk and back. The first tests split an
// address into base and stamp and build a file name from the two. The fixture's tests play whole
// runs of the game over one data folder, which outlives Restart, so that a run finds the files of
// the run before. The server's hit counts tell whether a picture came from the network or from
// disk.
TEST(BannerCacheNames, StampsAndFileNamesFollowTheImageAddress) {
  struct Case {
    const char* imageUrl;
    const char* base;
    std::int32_t stamp;
    const char* file;
  };
  // The base ends at the first "?", and the stamp is the number up to a second one: "?7?9" gives
  // 7. Text that is no number, or one too large for 32 bits such as 99999999999, gives 0, the same
  // as no stamp. In the file name the stamp goes before the last dot, so a.b.jpg with -3 becomes
  // a.b_-3.jpg; without a dot it goes at the end.
  const Case cases[] = {
      {"http://h/img/racer.png?12", "http://h/img/racer.png", 12, "racer_12.png"},
      {"http://h/img/racer.png", "http://h/img/racer.png", 0, "racer_0.png"},
      {"http://h/img/racer.png?abc", "http://h/img/racer.png", 0, "racer_0.png"},
      {"http://h/img/racer.png?7?9", "http://h/img/racer.png", 7, "racer_7.png"},
      {"http://h/img/racer.png?99999999999", "http://h/img/racer.png", 0, "racer_0.png"},
      {"http://h/img/a.b.jpg?-3", "http://h/img/a.b.jpg", -3, "a.b_-3.jpg"},
      {"http://h/img/noext?5", "http://h/img/noext", 5, "noext_5"},
  };
  for (const Case& c : cases) {
    const ImageAddress a = SplitImageAddress(c.imageUrl);
    EXPECT_EQ(a.base, c.base);
    EXPECT_EQ(a.stamp, c.stamp) << c.imageUrl;
    EXPECT_EQ(MakeCacheFileName(a.base, a.stamp).name, c.file);
  }
}

TEST(BannerCacheNames, HostileAddressesStayPlainNamesInTheDataFolder) {
  test::TempDir data;
  const FileFolder folder(data.path());
  // The entry with a zero byte passes its length, 16 (10 characters, the zero, then "y.png"),
  // because the string would otherwise end at the zero.
  const std::string hostile[] = {"",
                                 "http://h/..",
                                 "http://h/.",
                                 "http://h/a\\..\\..\\store\\store.db",
                                 "../../store/store.db",
                                 std::string("http://h/x\0y.png", 16),
                                 "http://h/" + std::string(5000, 'a') + ".png",
                                 "http://h/a." + std::string(300, 'p'),
                                 "http://h/.bashrc",
                                 "http://h/%2e%2e%2fetc%2fpasswd",
                                 "C:\\Windows\\win.ini"};
  for (const std::string& base : hostile) {
    const std::string name = MakeCacheFileName(base, 1).name;
    // The length 3 keeps the zero byte in the set of characters searched for.
    EXPECT_EQ(name.find_first_of(std::string("/\\\0", 3)), std::string::npos) << name;
    // Refusing a leading dot rules out "." and ".." as well as hidden files.
    EXPECT_FALSE(name.starts_with('.')) << name;
    // The long bases have to be shortened to fit. The pair below differs only after 300 equal
    // letters, so plain cutting could give both the same file.
    EXPECT_LE(name.size(), kMaxCacheFileName);
    EXPECT_TRUE(folder.Resolve(name).ok()) << name;
  }
  // Long names that share their start stay apart.
  EXPECT_NE(MakeCacheFileName("h/" + std::string(300, 'a') + "1.png", 0).name,
            MakeCacheFileName("h/" + std::string(300, 'a') + "2.png", 0).name);
}

class BannerCacheTest : public test::PromoTest {
 protected:
  // One run of the game: a fresh world on the same data folder with the clock held at `now`.
  IAS_Manager& Run(FileTime now, bool useCaching = true) {
    // Replaces the world, so a manager returned by an earlier Run must not be used after this.
    tw.Restart();
    IAS_Manager& m = AddManager();
    // ServeRacer lists a single game; with a higher limit the backscreen set could not fill and
    // the wait below would fail.
    m.Backscreen_AdLimit = 1;
    m.UseCaching = useCaching;
    // Set before the first step, so that the run judges file ages by the held clock. The lambda
    // outlives this call and therefore copies now.
    m.LocalNow = [now] { return now; };
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has to
    // return a manager.
    EXPECT_TRUE(StepUntilReady(m));
    return m;
  }
  void ServeRacer(const std::string& stamp) {
    // The stamp changes the address in the catalogue but not the picture on the server, so hits on
    // /img/racer.png add up over all stamps.
    WriteCatalogue({{"a1a", "market://details?id=com.x.racer", "../img/racer.png?" + stamp}});
    WritePicture("racer.png", test::SolidPng(6, 3, 200, 10, 10));
  }
  [[nodiscard]] bool HasFile(const std::string& name) const {
    return std::filesystem::exists(tw.dataDir.path() / name);
  }
  [[nodiscard]] std::string FileBytes(const std::string& name) const {
    // A file that cannot be opened gives an empty string, which fails a comparison with real
    // picture bytes.
    std::ifstream in(tw.dataDir.path() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // A year back, so that times from the real clock stand out. A cache file still carrying the real
  // time would seem 335 days too new at t0 + 30 days and would not be cleaned.
  const FileTime t0 = FileTime(std::chrono::system_clock::now()) - hours(24 * 365);
};

TEST_F(BannerCacheTest, ANewStampWritesASecondFileAndTheOldOneGoesThirtyDaysAfterItsLastUse) {
  ServeRacer("12");
  Run(t0);
  EXPECT_TRUE(HasFile("racer_12.png"));
  EXPECT_EQ(server->Hits("/img/racer.png"), 1);
  // Cleaning goes by age, not by who wrote the file. The age is set by hand on the next line
  // because writing the file stamps it with the real clock.
  std::ofstream(tw.dataDir.path() / "stray.txt") << "left by someone";
  ASSERT_TRUE(FileFolder(tw.dataDir.path()).SetLastWriteTime("stray.txt", t0).ok());

  ServeRacer("13");
  Run(t0 + hours(24));
  EXPECT_TRUE(HasFile("racer_13.png"));
  EXPECT_TRUE(HasFile("racer_12.png"));
  // Stamp 13 leads to another file name, so racer_12.png cannot serve it and a second download
  // follows. The old file is not read here and keeps its time of t0.
  EXPECT_EQ(server->Hits("/img/racer.png"), 2);

  // One second before the 30 days are up both stay; the current file is read from disk.
  Run(t0 + hours(24 * 30) - seconds(1));
  EXPECT_TRUE(HasFile("racer_12.png"));
  EXPECT_TRUE(HasFile("stray.txt"));
  EXPECT_EQ(server->Hits("/img/racer.png"), 2);

  // At exactly 30 days a file counts as expired: racer_12.png and stray.txt date from t0 and go,
  // while racer_13.png, first written a day later, stays.
  IAS_Manager& m = Run(t0 + hours(24 * 30));
  EXPECT_FALSE(HasFile("racer_12.png"));
  EXPECT_FALSE(HasFile("stray.txt"));
  EXPECT_TRUE(HasFile("racer_13.png"));
  ASSERT_NE(m.GetAdTexture(1, false), nullptr);
  EXPECT_EQ(m.GetAdTexture(1, false)->width, 6);
  // Every read from disk renewed the file's age.
  EXPECT_EQ(FileFolder(tw.dataDir.path()).GetLastWriteTime("racer_13.png").value, t0 + hours(24 * 30));
  // The key-value store lives in a sub-folder, which cleaning does not visit.
  world().GetSystem<KeyValueStore>().SetInt("x", 1);
  ASSERT_TRUE(world().GetSystem<KeyValueStore>().Save());
  // The store was just saved and has the real time, about t0 + 365 days. At t0 + 400 days it is
  // some 35 days old, so cleaning would remove it if it went into sub-folders.
  Run(t0 + hours(24 * 400));
  EXPECT_TRUE(std::filesystem::exists(tw.dataDir.path() / "store" / "store.db"));
  EXPECT_EQ(world().GetSystem<KeyValueStore>().GetInt("x"), 1);
}

TEST_F(BannerCacheTest, ADataFolderGivenAsARelativePathIsReadFromDiskToo) {
  ServeRacer("4");
  Run(t0);
  tw.Restart();
  world().application.SetPersistentDataPath(
      std::filesystem::relative(tw.dataDir.path(), std::filesystem::current_path()));
  // Set up by hand, because Run would restart the world again after the relative path was set.
  IAS_Manager& m = AddManager();
  m.Backscreen_AdLimit = 1;
  ASSERT_TRUE(StepUntilReady(m));
  // Still the one download of the first run: the second manager found the file through the
  // relative path.
  EXPECT_EQ(server->Hits("/img/racer.png"), 1);
  ASSERT_NE(m.GetAdTexture(1, false), nullptr);
  EXPECT_TRUE(HasFile("racer_4.png"));
}

TEST_F(BannerCacheTest, WithoutCachingTheFileIsIgnoredAndOverwritten) {
  ServeRacer("4");
  Run(t0);
  const std::string served = FileBytes("racer_4.png");
  // A valid picture of another size, so that a read from disk would show as width 2 instead of 6.
  const std::string other = test::SolidPng(2, 2, 0, 0, 0);
  std::ofstream(tw.dataDir.path() / "racer_4.png", std::ios::binary) << other;

  IAS_Manager& m = Run(t0, /*useCaching=*/false);
  EXPECT_EQ(server->Hits("/img/racer.png"), 2);
  EXPECT_EQ(FileBytes("racer_4.png"), served);
  EXPECT_EQ(m.GetAdTexture(1, false)->width, 6);
}

TEST_F(BannerCacheTest, AnUnreadableFileIsReplacedFromTheNetwork) {
  ServeRacer("4");
  // Written before the first run, under the name that stamp 4 leads to. The single hit below is
  // therefore the download that replaces it.
  std::ofstream(tw.dataDir.path() / "racer_4.png", std::ios::binary) << "scribbled over";
  IAS_Manager& m = Run(t0);
  EXPECT_EQ(server->Hits("/img/racer.png"), 1);
  ASSERT_NE(m.GetAdTexture(1, false), nullptr);
  EXPECT_EQ(FileBytes("racer_4.png"), test::SolidPng(6, 3, 200, 10, 10));
}

TEST_F(BannerCacheTest, BrokenPicturesAreNeverKeptAndAreNotFetchedTwiceInARun) {
  // Three ways to fail: gone.png is not put on the server, junk.png is no picture, and vast.png
  // claims a size too large to accept.
  WriteCatalogue({{"a3a", "market://details?id=com.x.gone", "../img/gone.png?1"},
                  {"a2a", "market://details?id=com.x.junk", "../img/junk.png?1"},
                  {"a1a", "market://details?id=com.x.vast", "../img/vast.png?1"}});
  WritePicture("junk.png", "definitely not a picture");
  // 50,000 by 50,000 is 2.5 billion pixels, or 10 GB at four bytes each.
  WritePicture("vast.png", test::PngHeaderClaiming(50000, 50000));
  tw.Restart();
  IAS_Manager& m = AddManager();
  m.Backscreen_AdLimit = 3;
  // Ready means that the set is finished, not that each banner has a picture; the slots of failed
  // pictures hold null.
  ASSERT_TRUE(StepUntilReady(m));
  for (int banner = 1; banner <= 3; ++banner) {
    EXPECT_EQ(m.GetAdTexture(banner, false), nullptr);
    EXPECT_EQ(m.GetAdTexture(banner, true), nullptr);
  }
  EXPECT_TRUE(CacheFiles().empty());
  // Both sets wanted each picture; the failure is remembered for the run.
  EXPECT_EQ(server->Hits("/img/junk.png"), 1);
}

TEST_F(BannerCacheTest, AFullDiskStillShowsThePicture) {
  tw.ExpectError("Could not keep a banner picture on disk");
  // The limit below applies to each file the process writes, so a save of the store may fail along
  // with the picture.
  tw.ExpectError("Key-value store");
  ServeRacer("4");
  tw.Restart();
  IAS_Manager& m = AddManager();
  m.Backscreen_AdLimit = 1;
  {
    // In force until the end of this block, so the checks after it run without the limit.
    const test::FileSizeLimit full(16);
    ASSERT_TRUE(StepUntilReady(m));
  }
  EXPECT_NE(m.GetAdTexture(1, false), nullptr);
  // The failed write must not leave a cut-off file that a later run would take for the picture.
  EXPECT_FALSE(HasFile("racer_4.png"));
  EXPECT_TRUE(tw.log.Contains("Could not keep a banner picture on disk"));
}

TEST_F(BannerCacheTest, HostilePictureNamesAreWrittenAsPlainFilesInTheDataFolder) {
  const std::string png = test::SolidPng(3, 3, 1, 2, 3);
  // The route is a pattern that answers any name under /any/ with the same picture, so the odd
  // names are fetched and do reach the cache.
  server->Route(R"(/any/.*)", png, "image/png");
  const std::string any = server->Url("/any/");
  WriteCatalogue({{"a3a", "market://details?id=com.x.one", any + "..%5C..%5Cstore%5Cstore.db?1"},
                  {"a2a", "market://details?id=com.x.two", any + std::string(400, 'n') + ".png"},
                  {"a1a", "market://details?id=com.x.three", any + ".hidden?2"}});
  tw.Restart();
  // Saved before the manager starts, so that a picture written over store.db would destroy this
  // value.
  world().GetSystem<KeyValueStore>().SetInt("kept", 7);
  ASSERT_TRUE(world().GetSystem<KeyValueStore>().Save());
  IAS_Manager& m = AddManager();
  m.Backscreen_AdLimit = 3;
  ASSERT_TRUE(StepUntilReady(m));
  const std::vector<std::string> files = CacheFiles();
  EXPECT_EQ(files.size(), 3U);
  for (const std::string& f : files) EXPECT_FALSE(f.starts_with('.')) << f;
  // Outside the store's folder each path must have a single part, which shows that no name created
  // a sub-folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tw.dataDir.path())) {
    const auto relative = std::filesystem::relative(entry.path(), tw.dataDir.path());
    if (relative.begin()->string() == "store") continue;
    EXPECT_EQ(std::distance(relative.begin(), relative.end()), 1) << relative;
  }
  // The restart makes the store read its file again, so the 7 below comes from disk and not from
  // memory.
  tw.Restart();
  EXPECT_EQ(world().GetSystem<KeyValueStore>().GetInt("kept"), 7);
}

TEST_F(BannerCacheTest, ACatalogueFromTheNetworkCannotNameLocalFiles) {
  const std::filesystem::path secret = catalogueDir.path() / "secret.png";
  // A real picture, so the null texture below means that the address was refused and not that
  // decoding failed.
  std::ofstream(secret, std::ios::binary) << test::SolidPng(2, 2, 9, 9, 9);
  WriteCatalogue({{"a1a", "market://details?id=com.x.a", FileUrl(secret.string())}});
  tw.Restart();
  IAS_Manager& m = AddManager();
  m.Backscreen_AdLimit = 1;
  ASSERT_TRUE(StepUntilReady(m));
  EXPECT_EQ(m.GetAdTexture(1, false), nullptr);
  EXPECT_TRUE(CacheFiles().empty());
}

}  // namespace
}  // namespace fw
