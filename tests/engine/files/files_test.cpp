// Files in a folder: round trips, atomic replacement, times and listings, and names that must not
// leave the folder.
#include "platform/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/application.hpp"
#include "support/file_size_limit.hpp"
#include "support/test_world.hpp"

namespace fw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The iterator-range constructor copies each char into one byte and keeps embedded NULs, so the
// result compares directly with what ReadAllBytes returns.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Keeps the order of the entries, so comparing its result with a literal list also checks the
// order in which List returned them.
std::vector<std::string> Names(const std::vector<FileEntry>& entries) {
  std::vector<std::string> out;
  for (const FileEntry& e : entries) out.push_back(e.name);
  return out;
}

// Lists files, folders and links at any depth, hidden ones included, so a leftover temporary shows
// up whatever its name. Directory iteration has no specified order, hence the sort. Links to
// folders are listed but not entered.
std::vector<std::string> EverythingIn(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    out.push_back(fs::relative(e.path(), folder).string());
  std::sort(out.begin(), out.end());
  return out;
}

class FilesTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Must stay below dir: members are initialised in declaration order, and this one takes its path
  // from dir.
  FileFolder folder{dir.path()};
};

TEST_F(FilesTest, WriteReadReplaceAndDelete) {
  // The length is explicit because the text holds a NUL after "PNG"; without the 12 the string
  // would end after three characters and the binary round trip would go untested.
  const std::string binary("PNG\0\x01\xff image", 12);
  ASSERT_TRUE(folder.WriteAllBytes("racer_12.png", binary).ok());
  EXPECT_TRUE(folder.Exists("racer_12.png"));
  EXPECT_EQ(folder.ReadAllBytes("racer_12.png").value, Bytes(binary));

  // 5 bytes over the earlier 12: an overwrite in place without truncation would leave the old tail
  // and fail the equality below.
  ASSERT_TRUE(folder.WriteAllBytes("racer_12.png", "short").ok());
  EXPECT_EQ(folder.ReadAllBytes("racer_12.png").value, Bytes("short"));
  ASSERT_TRUE(folder.WriteAllBytes("empty", "").ok());
  // An empty file reads as success with no bytes, which ok() tells apart from the missing file
  // further down.
  const auto empty = folder.ReadAllBytes("empty");
  EXPECT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value.empty());
  EXPECT_EQ(EverythingIn(dir.path()), (std::vector<std::string>{"empty", "racer_12.png"}))
      << "no temporary left";

  ASSERT_TRUE(folder.Delete("racer_12.png").ok());
  EXPECT_FALSE(folder.Exists("racer_12.png"));
  EXPECT_TRUE(folder.Delete("racer_12.png").ok()) << "deleting what is gone is fine";
  const auto missing = folder.ReadAllBytes("racer_12.png");
  EXPECT_FALSE(missing.ok());
  // The error must carry both the full path and the system's reason, so that a log line alone
  // shows which file failed and why.
  EXPECT_NE(missing.error.find((dir.path() / "racer_12.png").string()), std::string::npos) << missing.error;
  EXPECT_NE(missing.error.find("No such file"), std::string::npos) << missing.error;
}

TEST_F(FilesTest, NestedNamesCreateTheirFoldersAndListingsStayFlat) {
  ASSERT_TRUE(folder.WriteAllBytes("b.png", "b").ok());
  ASSERT_TRUE(folder.WriteAllBytes("banners/a.png", "a").ok());
  ASSERT_TRUE(folder.WriteAllBytes("a.png", "a").ok());
  // The target is a regular file inside the folder, so only being a link can keep link.png out of
  // the listing.
  fs::create_symlink(dir.path() / "b.png", dir.path() / "link.png");

  const auto top = folder.List();
  ASSERT_TRUE(top.ok()) << top.error;
  // b.png was written before a.png, so this order shows sorting by name, not by creation.
  EXPECT_EQ(Names(top.value), (std::vector<std::string>{"a.png", "b.png"}))
      << "folders and links are left out";
  EXPECT_EQ(top.value[0].size, 1u);
  EXPECT_EQ(Names(folder.List("banners").value), std::vector<std::string>{"a.png"});
  // A subfolder that does not exist lists as empty and ok, so callers can list before anything was
  // written.
  EXPECT_TRUE(folder.List("not yet").ok());
  EXPECT_TRUE(folder.List("not yet").value.empty());
  EXPECT_TRUE(FileFolder(dir.path() / "nowhere").List().value.empty());

  EXPECT_FALSE(folder.Exists("banners")) << "a folder is not a file";
  EXPECT_FALSE(folder.Delete("banners").ok());
  EXPECT_FALSE(folder.WriteAllBytes("banners", "x").ok()) << "a file never replaces a folder";
  EXPECT_TRUE(fs::is_directory(dir.path() / "banners"));
}

TEST_F(FilesTest, LastWriteTimesAreSetAndListedExactly) {
  ASSERT_TRUE(folder.WriteAllBytes("old.png", "o").ok());
  ASSERT_TRUE(folder.WriteAllBytes("new.png", "n").ok());
  const auto before = std::chrono::system_clock::now();
  // The odd nanoseconds make a time rounded to seconds or microseconds miss the exact comparisons
  // below.
  const FileTime monthAgo = before - std::chrono::hours(24 * 30) - 123456789ns;
  ASSERT_TRUE(folder.SetLastWriteTime("old.png", monthAgo).ok());
  // A negative time with a fraction: -1.5 s has to be stored as -2 s plus 500000000 ns, because
  // the nanosecond field of a timespec cannot be negative. Plain division and remainder would give
  // -1 s and -500000000 ns.
  const FileTime epochBefore = FileTime{} - 1500ms;  // before 1970 too
  ASSERT_TRUE(folder.WriteAllBytes("ancient.png", "a").ok());
  ASSERT_TRUE(folder.SetLastWriteTime("ancient.png", epochBefore).ok());

  EXPECT_EQ(folder.GetLastWriteTime("old.png").value, monthAgo);
  const auto listed = folder.List().value;
  ASSERT_EQ(Names(listed), (std::vector<std::string>{"ancient.png", "new.png", "old.png"}));
  EXPECT_EQ(listed[0].lastWriteTime, epochBefore);
  // This file's time was never set, so it is the time of its write, shortly before the clock was
  // read; the 5 s also allow for coarse file system timestamps.
  EXPECT_GE(listed[1].lastWriteTime, before - 5s);
  EXPECT_EQ(listed[2].lastWriteTime, monthAgo);
  EXPECT_EQ(folder.ReadAllBytes("old.png").value, Bytes("o")) << "setting the time leaves the content";
  EXPECT_FALSE(folder.SetLastWriteTime("missing.png", monthAgo).ok());
}

TEST_F(FilesTest, NamesThatWouldLeaveTheFolderAreRefusedAndTouchNothing) {
  test::TempDir outside;
  std::ofstream(outside.path() / "secret") << "keep";
  fs::create_directories(dir.path() / "sub");
  fs::create_directory_symlink(outside.path(), dir.path() / "out");
  fs::create_symlink(outside.path() / "secret", dir.path() / "secret-link");
  // The target does not exist, so a write that followed this link would create "missing" in the
  // outside folder, where the listing after the loop would show it.
  fs::create_symlink(outside.path() / "missing", dir.path() / "dangling");
  fs::create_directory_symlink(dir.path() / "sub", dir.path() / "inner");  // a link that stays inside is fine

  // Names such as "sub/..", "./a", "a//b" and "a/" would not leave the folder, yet they are
  // refused as well: a name has to be in plain form, not merely end up inside. The NUL case needs
  // its explicit length 3, or it would shrink to "a".
  const std::string refused[] = {
      "",
      "/etc/passwd",
      (outside.path() / "secret").string(),
      "..",
      "../secret",
      "sub/../../secret",
      "sub/..",
      "./a",
      "a//b",
      "a/",
      std::string("a\0b", 3),
      "out",
      "out/secret",
      "out/new",
      "secret-link",
      "dangling",
      "inner/../../secret",
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    const FileStatus write = folder.WriteAllBytes(name, "x");
    EXPECT_FALSE(write.ok());
    EXPECT_NE(write.error.find("Refused file name"), std::string::npos) << write.error;
    EXPECT_FALSE(folder.ReadAllBytes(name).ok());
    EXPECT_FALSE(folder.Exists(name));
    EXPECT_FALSE(folder.Delete(name).ok());
    EXPECT_FALSE(folder.SetLastWriteTime(name, FileTime{}).ok());
    EXPECT_FALSE(folder.GetLastWriteTime(name).ok());
    EXPECT_FALSE(folder.Resolve(name).ok());
    if (!name.empty()) {
      EXPECT_FALSE(folder.List(name).ok());
    }
  }
  // Looks at the disk rather than the returned statuses: nothing was added or deleted outside, the
  // content is unchanged, and Delete("out") did not remove the link itself.
  EXPECT_EQ(EverythingIn(outside.path()), std::vector<std::string>{"secret"});
  std::ifstream secret(outside.path() / "secret");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "keep");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "out"));

  ASSERT_TRUE(folder.WriteAllBytes("inner/ok.png", "ok").ok());
  EXPECT_TRUE(fs::exists(dir.path() / "sub" / "ok.png"));
  EXPECT_EQ(folder.Resolve("sub/ok.png").value, dir.path() / "sub" / "ok.png");
}

// Links are judged below the root only: the same kind of link is refused as the name "out" above,
// but accepted as the folder's own path.
TEST(FilesThroughALinkedFolder, TheFolderItselfMayBeALink) {
  test::TempDir real;
  test::TempDir holder;
  fs::create_directory_symlink(real.path(), holder.path() / "data");
  const FileFolder folder(holder.path() / "data");
  ASSERT_TRUE(folder.WriteAllBytes("a.png", "a").ok());
  EXPECT_TRUE(fs::exists(real.path() / "a.png"));
  EXPECT_EQ(Names(folder.List().value), std::vector<std::string>{"a.png"});
}

TEST_F(FilesTest, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryBehind) {
  ASSERT_TRUE(folder.WriteAllBytes("banner.png", "the old picture").ok());
  FileStatus write;
  {
    // The write is 65536 bytes against a limit of 4096, so it has to fail partway. The braces end
    // the limit before the checks, and the status is declared outside them to outlive it.
    const test::FileSizeLimit full(4096);
    write = folder.WriteAllBytes("banner.png", std::string(std::size_t{64} * 1024, 'n'));
  }
  EXPECT_FALSE(write.ok());
  EXPECT_NE(write.error.find("Could not write"), std::string::npos) << write.error;
  EXPECT_EQ(folder.ReadAllBytes("banner.png").value, Bytes("the old picture"));
  EXPECT_EQ(EverythingIn(dir.path()), std::vector<std::string>{"banner.png"});
}

TEST(PersistentDataFolder, IsTheApplicationsDataFolder) {
  test::TempDir dir;
  Application app;
  app.SetPersistentDataPath(dir.path() / "ferrowyn");
  const FileFolder folder = FileFolder::PersistentData(app);
  EXPECT_EQ(folder.path(), dir.path() / "ferrowyn");
  ASSERT_TRUE(folder.WriteAllBytes("a.png", "a").ok());
  EXPECT_TRUE(fs::exists(dir.path() / "ferrowyn" / "a.png"));
}

// ---- Writing a named path, as the tools do ----

std::string Slurp(const fs::path& path) {
  // Reads without FileFolder, so the checks do not depend on the code under test. A file that
  // cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(WriteFileAtomically, NeverWritesThroughAPlantedTemporaryAndKeepsLinksToTheOutput) {
  test::TempDir dir;
  const fs::path victim = dir.path() / "victim";
  std::ofstream(victim) << "precious";
  // Differs from both the 0644 and the 0600 that new files get in the last test, so finding it
  // again afterwards means the mode was carried over.
  fs::permissions(victim, fs::perms(0640));
  // The names earlier versions used for their temporary files, planted as links to the victim.
  fs::create_symlink(victim, dir.path() / "out.png.tmp");
  fs::create_symlink(victim, dir.path() / ".fw-tmp-XXXXXX");

  ASSERT_TRUE(WriteFileAtomically(dir.path() / "out.png", "picture").ok());
  EXPECT_EQ(Slurp(dir.path() / "out.png"), "picture");
  EXPECT_EQ(Slurp(victim), "precious");

  // Written through a link to a file: the file is replaced, keeps its mode, and the link stays.
  fs::create_symlink(victim, dir.path() / "link.json");
  ASSERT_TRUE(WriteFileAtomically(dir.path() / "link.json", "map").ok());
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.json"));
  EXPECT_EQ(Slurp(victim), "map");
  EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0640));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Two planted links, the link to the output, the output and the victim; a sixth name would be a
  // leftover temporary.
  EXPECT_EQ(names,
            (std::vector<std::string>{".fw-tmp-XXXXXX", "link.json", "out.png", "out.png.tmp", "victim"}));
}

TEST(WriteFileAtomically, DevicesAndPipesAreWrittenStraightAndOddTargetsRefused) {
  test::TempDir dir;
  EXPECT_TRUE(WriteFileAtomically("/dev/null", "gone").ok());
  // Renaming a temporary over the path would have turned the device into a regular file.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  const fs::path pipe = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The reader has to be open before the write, since a pipe without one blocks or refuses a
  // writer. O_NONBLOCK lets this open return although no writer exists yet.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  fs::create_symlink(pipe, dir.path() / "to-pipe");
  ASSERT_TRUE(WriteFileAtomically(dir.path() / "to-pipe", "through").ok());
  char got[16] = {};
  // "through" is 7 bytes and waits in the pipe's buffer, so no second thread is needed; the
  // 16-byte array leaves room for surplus bytes to show.
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  EXPECT_EQ(std::string_view(got, 7), "through");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "to-pipe"));

  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  fs::create_directory(dir.path() / "folder");
  for (const char* name : {"dangling", "folder"}) {
    const FileStatus s = WriteFileAtomically(dir.path() / name, "x");
    EXPECT_FALSE(s.ok()) << name;
    EXPECT_NE(s.error.find(name), std::string::npos) << s.error;
  }
  // The dangling link was refused, not followed to create its target.
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

TEST(WriteFileAtomically, NewFilesFollowTheUmaskAndPrivateOnesAreTheUsersAlone) {
  test::TempDir dir;
  // The umask belongs to the whole process, so it is pinned for the two writes and then put back.
  // Shared files get 0666 without 022, which is 0644; a umask of 022 takes nothing from 0600, so
  // that mode comes from FileSharing::Private.
  const mode_t old = ::umask(022);
  // The folder "new" does not exist yet; the write has to create it.
  ASSERT_TRUE(WriteFileAtomically(dir.path() / "new" / "shared.json", "a").ok());
  ASSERT_TRUE(WriteFileAtomically(dir.path() / "private.db", "b", FileSharing::Private).ok());
  ::umask(old);
  EXPECT_EQ(fs::status(dir.path() / "new" / "shared.json").permissions(), fs::perms(0644));
  EXPECT_EQ(fs::status(dir.path() / "private.db").permissions(), fs::perms(0600));
}

}  // namespace
}  // namespace fw
