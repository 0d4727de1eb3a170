// Key-value store: typed values across restarts, flush timing, odd keys, and bad or failing disks.
#include "platform/store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <limits>

#include "support/file_size_limit.hpp"
#include "support/test_world.hpp"

namespace fw {
namespace {

namespace fs = std::filesystem;
using test::WorldTest;

// What another run of the game would read right now: a second world on the same data folder.
template <class Fn>
auto ReadBack(const fs::path& dataDir, Fn&& read) {
  // Sees only what has been committed to disk, nothing that the first world still holds in memory.
  // The store lives only as long as this call, so the callback must return a plain value and not a
  // reference into it.
  World other;
  other.application.SetPersistentDataPath(dataDir);
  return read(other.GetSystem<KeyValueStore>());
}

fs::path StoreFolder(const fs::path& dataDir) { return dataDir / "store"; }

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Spit(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // when the function returns.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<fs::path> BrokenFiles(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().starts_with("store.db.broken-")) out.push_back(e.path());
  }
  // Directory order is unspecified; sorting makes broken[0] the same file each time, with the
  // database ahead of its journal.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(WorldTest, ValuesKeepTheirTypeAndSurviveARestart) {
  {
    auto& store = world().GetSystem<KeyValueStore>();
    EXPECT_FLOAT_EQ(store.GetFloat("DriftCount", 0.1f), 0.1f);  // a fresh install reads the default
    EXPECT_EQ(store.GetInt("PlayerNo"), 0);
    store.SetFloat("DriftCount", 12.5f);
    store.SetInt("PlayerNo", 3);
    store.SetString("Name", "Ferro");
    // Writing a key again with another type replaces the old value. After the restart only the
    // text may be left.
    store.SetInt("Retyped", 7);
    store.SetString("Retyped", "now text");
    // An empty string is a value of its own and must not read as a missing key.
    store.SetString("Empty", "");
    // Visible at once, before any flush.
    EXPECT_FLOAT_EQ(store.GetFloat("DriftCount", 0.1f), 12.5f);
    EXPECT_EQ(store.GetInt("PlayerNo"), 3);
  }
  // There was no Save, so these values reach the disk only because closing the world flushes the
  // store. The block above ends first since its reference would dangle after the restart.
  tw.Restart();
  auto& store = world().GetSystem<KeyValueStore>();
  EXPECT_FLOAT_EQ(store.GetFloat("DriftCount", 0.1f), 12.5f);
  EXPECT_EQ(store.GetInt("PlayerNo"), 3);
  EXPECT_EQ(store.GetString("Name"), "Ferro");
  EXPECT_EQ(store.GetString("Retyped"), "now text");
  EXPECT_TRUE(store.HasKey("Empty"));
  EXPECT_EQ(store.GetString("Empty", "default"), "");
  // Another type than the one written reads as the default.
  EXPECT_EQ(store.GetInt("DriftCount", -1), -1);
  EXPECT_FLOAT_EQ(store.GetFloat("PlayerNo", -1.0f), -1.0f);
  EXPECT_EQ(store.GetString("PlayerNo", "none"), "none");
  EXPECT_EQ(store.GetInt("Retyped", -1), -1);
  EXPECT_FALSE(store.HasKey("Missing"));
  EXPECT_EQ(tw.log.Count(LogLevel::Error), 0);
}

TEST_F(WorldTest, ExtremeValuesRoundTripExactly) {
  const float floats[] = {0.1f,
                          -0.0f,
                          std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  const int ints[] = {std::numeric_limits<int>::min(), -1, 0, std::numeric_limits<int>::max()};
  // The length of 11 is given because the text holds a zero byte; without it the string would end
  // after "zero".
  const std::string text = std::string("zero\0byte, ", 11) + "\xff\xfe not UTF-8, \xF0\x9F\x9A\x97";
  {
    auto& store = world().GetSystem<KeyValueStore>();
    for (std::size_t i = 0; i < std::size(floats); ++i) store.SetFloat(fmt::format("f{}", i), floats[i]);
    for (std::size_t i = 0; i < std::size(ints); ++i) store.SetInt(fmt::format("i{}", i), ints[i]);
    // Kept out of the table above because NaN needs its own check: it compares unequal even to
    // itself.
    store.SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    store.SetString("text", text);
  }
  tw.Restart();
  auto& store = world().GetSystem<KeyValueStore>();
  for (std::size_t i = 0; i < std::size(floats); ++i) {
    // Compares bits, since -0.0f and 0.0f are equal as numbers and a lost sign would go unnoticed.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(store.GetFloat(fmt::format("f{}", i))),
              std::bit_cast<std::uint32_t>(floats[i]))
        << floats[i];
  }
  for (std::size_t i = 0; i < std::size(ints); ++i) EXPECT_EQ(store.GetInt(fmt::format("i{}", i)), ints[i]);
  // The default is a normal number, so a NaN that was not stored fails here.
  EXPECT_TRUE(std::isnan(store.GetFloat("nan", 1.0f)));
  EXPECT_EQ(store.GetString("text"), text);
}

TEST_F(WorldTest, KeysAreExactCaseSensitiveByteStrings) {
  // Near twins that differ by case, a trailing space or bytes after a zero byte, along with SQL
  // and format characters that must be taken as plain text.
  const std::vector<std::string> keys = {
      "Game Won",
      "game won",
      "Game Won ",
      "",
      "'; DROP TABLE kv; --",
      "\" OR 1=1 --",
      "?1",
      "%s%n",
      "tab\tnew\nline",
      "\xC3\xBCnic\xC3\xB8"  // NOLINT(bugprone-suspicious-missing-comma): split so "de" is not hex
      "de \xF0\x9F\x9A\x97",
      std::string("nul\0byte", 8),
      "nul",
      std::string(2000, 'k'),
      "IAS_ADSlot_0",
  };
  {
    auto& store = world().GetSystem<KeyValueStore>();
    // Each key gets its own number, from 100 upwards, so if two keys were merged one of them would
    // read back the other's value.
    for (std::size_t i = 0; i < keys.size(); ++i) store.SetInt(keys[i], static_cast<int>(i) + 100);
  }
  tw.Restart();
  auto& store = world().GetSystem<KeyValueStore>();
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(store.GetInt(keys[i], -1), static_cast<int>(i) + 100) << i;
  EXPECT_FALSE(store.HasKey("GAME WON"));
  EXPECT_FALSE(store.HasKey(std::string("nul\0", 4)));
}

TEST_F(WorldTest, DeletionsReachTheDisk) {
  {
    auto& store = world().GetSystem<KeyValueStore>();
    for (const char* k : {"a", "b", "c"}) store.SetInt(k, 1);
    // Puts the keys on disk first. Otherwise the deletion below could be settled in memory and
    // would not show that a stored row is removed.
    ASSERT_TRUE(store.Save());
    store.DeleteKey("a");
    store.DeleteKey("never there");
    EXPECT_FALSE(store.HasKey("a"));
    EXPECT_EQ(store.GetInt("a", -1), -1);
  }
  tw.Restart();
  {
    auto& store = world().GetSystem<KeyValueStore>();
    EXPECT_FALSE(store.HasKey("a"));
    EXPECT_TRUE(store.HasKey("b"));
    store.DeleteAll();
    // Written after DeleteAll with no save between them, so the flush has to keep their order: the
    // old keys go and "d" stays.
    store.SetInt("d", 4);
    EXPECT_FALSE(store.HasKey("b"));
  }
  tw.Restart();
  auto& store = world().GetSystem<KeyValueStore>();
  EXPECT_FALSE(store.HasKey("b"));
  EXPECT_FALSE(store.HasKey("c"));
  EXPECT_EQ(store.GetInt("d"), 4);
}

TEST_F(WorldTest, WritesReachTheDiskOncePerSecondOfRealTimeEvenWhileGameTimeStands) {
  world().time.timeScale = 0.0f;
  auto& store = world().GetSystem<KeyValueStore>();
  auto stored = [&] {
    // The default of -1 stands for "not on disk", since the counter itself starts at 1.
    return ReadBack(tw.dataDir.path(), [](KeyValueStore& s) { return s.GetInt("Counter", -1); });
  };

  // One write every frame for three seconds.
  int written = 0;
  // Sets the value before stepping, so a flush at the end of a frame includes the value of that
  // frame.
  auto run = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      store.SetInt("Counter", ++written);
      tw.Step();
    }
  };
  // Sixty steps make one second. After 59 nothing is stored, and the 60th writes 60.
  run(59);
  EXPECT_EQ(stored(), -1);
  run(1);
  EXPECT_EQ(stored(), 60);
  run(59);
  EXPECT_EQ(stored(), 60);
  // The frames so far are 60 + 59 = 119, so 61 more reach 180. That passes the flushes at 120 and
  // 180, which with the first one makes three.
  run(61);
  EXPECT_EQ(stored(), 180);
  EXPECT_EQ(store.savedFlushes(), 3);
  // Nothing changed, nothing written.
  tw.StepSeconds(3.0f);
  EXPECT_EQ(store.savedFlushes(), 3);
}

TEST(StoreFlush, PauseFocusLossQuitAndSaveFlushAtOnce) {
  const std::pair<const char*, std::function<void(World&)>> triggers[] = {
      {"pause", [](World& w) { w.application.paused = true; }},
      {"focus loss", [](World& w) { w.application.focused = false; }},
      {"quit", [](World& w) { w.application.Quit(); }},
      {"Save", [](World& w) { EXPECT_TRUE(w.GetSystem<KeyValueStore>().Save()); }},
  };
  // Each trigger gets a world of its own, so one flush cannot hide the lack of another.
  for (const auto& [name, trigger] : triggers) {
    test::TestWorld tw;
    auto& store = tw.world().GetSystem<KeyValueStore>();
    store.SetFloat("DriftCount", 42.0f);
    // A single frame is far short of the one-second interval, so whatever is found on disk later
    // was put there by the trigger.
    tw.Step();
    trigger(tw.world());
    // Save writes before it returns. The other three only change a state that the store notices
    // during the next step, so the disk must still give the default here.
    if (std::string_view(name) != "Save") {
      EXPECT_FLOAT_EQ(
          ReadBack(tw.dataDir.path(), [](KeyValueStore& s) { return s.GetFloat("DriftCount", 0.1f); }), 0.1f)
          << name << ": the change of state is seen at the end of the frame";
      tw.Step();
    }
    EXPECT_FLOAT_EQ(
        ReadBack(tw.dataDir.path(), [](KeyValueStore& s) { return s.GetFloat("DriftCount", 0.1f); }), 42.0f)
        << name;
  }
}

// ---- A writer killed mid-flight ----

constexpr int kMirrorKeys = 40;
constexpr std::int32_t kFramesPerFlush = 4;  // frames of 0.25 s, a flush per second

// Sent through the pipe as raw bytes between two copies of the same program. It is small enough
// for a pipe write to be atomic, so the reader never gets part of a record.
struct Progress {
  std::int32_t written = 0;  // counter of the frame about to run
  std::int32_t flushed = 0;  // counter of the last completed flush
};

// Flushes of 1 KiB to 64 KiB, so that commits span from one page to many.
std::string Padding(std::int32_t counter) {
  // The size goes up with each flush and starts over after four: 1000, 4000, 16000, 64000. For
  // counter 8, 8 / 4 = 2 gives a shift of 4, so 16000 bytes of the letter 'i'. The letter changes
  // with each frame, which shows padding that came from another frame.
  return std::string(std::size_t{1000} << (2 * ((counter / kFramesPerFlush) % 4)),
                     static_cast<char>('a' + counter % 26));
}

// SQLite's own file layer with one addition: the process kills itself just before its n-th write,
// sync or truncation, so that a kill can be placed at every step of a flush. Child process only.
namespace killswitch {

// SQLite only knows the sqlite3_file at the start, so base must stay the first member for the
// casts to hold. The real file object lies in memory directly behind this struct.
struct File {
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_vfs* realVfs = nullptr;
// One table shared by all files opened here. A version of 0 means that it has not been filled yet.
sqlite3_io_methods methods{};
long operationsLeft = 0;

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
void Count() {
  // SIGKILL cannot be caught, so no destructor runs and no buffer is flushed. The kill comes
  // before the counted operation is passed on: with 1 the process dies without having written
  // anything.
  if (--operationsLeft == 0) ::raise(SIGKILL);
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  auto* file = reinterpret_cast<File*>(f);
  // Points just past this struct. The room for it comes from the larger szOsFile set in Arm.
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  const int rc = realVfs->xOpen(realVfs, name, file->real, flags, outFlags);
  // SQLite calls xClose whenever pMethods is set, even after a failed open, so a null from the
  // real layer has to be passed on as null.
  file->base.pMethods = file->real->pMethods == nullptr ? nullptr : &methods;
  if (file->real->pMethods != nullptr && methods.iVersion == 0) {
    const sqlite3_io_methods& r = *file->real->pMethods;
    // The version tells SQLite which of the later methods it may call. Copying it keeps SQLite
    // from calling shared-memory or mapping methods that the real layer does not have.
    methods.iVersion = r.iVersion;
    methods.xClose = [](sqlite3_file* x) { return Real(x)->pMethods->xClose(Real(x)); };
    methods.xRead = [](sqlite3_file* x, void* b, int n, sqlite3_int64 o) {
      return Real(x)->pMethods->xRead(Real(x), b, n, o);
    };
    // Only writes, truncations and syncs are counted, as these are the steps that change what a
    // later run finds on disk. Reads, locks and the rest are passed straight through, so they do
    // not use up kill points.
    methods.xWrite = [](sqlite3_file* x, const void* b, int n, sqlite3_int64 o) {
      Count();
      return Real(x)->pMethods->xWrite(Real(x), b, n, o);
    };
    methods.xTruncate = [](sqlite3_file* x, sqlite3_int64 size) {
      Count();
      return Real(x)->pMethods->xTruncate(Real(x), size);
    };
    methods.xSync = [](sqlite3_file* x, int flags) {
      Count();
      return Real(x)->pMethods->xSync(Real(x), flags);
    };
    methods.xFileSize = [](sqlite3_file* x, sqlite3_int64* size) {
      return Real(x)->pMethods->xFileSize(Real(x), size);
    };
    methods.xLock = [](sqlite3_file* x, int l) { return Real(x)->pMethods->xLock(Real(x), l); };
    methods.xUnlock = [](sqlite3_file* x, int l) { return Real(x)->pMethods->xUnlock(Real(x), l); };
    methods.xCheckReservedLock = [](sqlite3_file* x, int* out) {
      return Real(x)->pMethods->xCheckReservedLock(Real(x), out);
    };
    methods.xFileControl = [](sqlite3_file* x, int op, void* arg) {
      return Real(x)->pMethods->xFileControl(Real(x), op, arg);
    };
    methods.xSectorSize = [](sqlite3_file* x) { return Real(x)->pMethods->xSectorSize(Real(x)); };
    methods.xDeviceCharacteristics = [](sqlite3_file* x) {
      return Real(x)->pMethods->xDeviceCharacteristics(Real(x));
    };
    // The write-ahead log's shared index is changed directly in mapped memory, with no write call,
    // so there is nothing to count in these four methods.
    methods.xShmMap = [](sqlite3_file* x, int page, int size, int extend, void volatile** out) {
      return Real(x)->pMethods->xShmMap(Real(x), page, size, extend, out);
    };
    methods.xShmLock = [](sqlite3_file* x, int offset, int n, int flags) {
      return Real(x)->pMethods->xShmLock(Real(x), offset, n, flags);
    };
    methods.xShmBarrier = [](sqlite3_file* x) { Real(x)->pMethods->xShmBarrier(Real(x)); };
    methods.xShmUnmap = [](sqlite3_file* x, int del) { return Real(x)->pMethods->xShmUnmap(Real(x), del); };
    methods.xFetch = [](sqlite3_file* x, sqlite3_int64 o, int n, void** out) {
      return Real(x)->pMethods->xFetch(Real(x), o, n, out);
    };
    methods.xUnfetch = [](sqlite3_file* x, sqlite3_int64 o, void* p) {
      return Real(x)->pMethods->xUnfetch(Real(x), o, p);
    };
  }
  return rc;
}

void Arm(long operations) {
  // Static because SQLite keeps the pointer after registration instead of making a copy.
  static sqlite3_vfs vfs;
  // Takes the current default layer, so this may be called only once in a process: a second call
  // would find the layer below and make it forward to itself.
  realVfs = sqlite3_vfs_find(nullptr);
  vfs = *realVfs;
  vfs.zName = "killswitch";
  // SQLite allocates this many bytes for each file, which must hold our struct and the real
  // layer's own object behind it.
  vfs.szOsFile = static_cast<int>(sizeof(File)) + realVfs->szOsFile;
  vfs.xOpen = &Open;
  operationsLeft = operations;
  // The 1 makes this the default layer, so the store uses it without being told. It has to happen
  // before the store opens its database.
  sqlite3_vfs_register(&vfs, 1);
}

}  // namespace killswitch

// Runs in a child process: sets every key to a counter each frame, flushes once per second of its
// clock, and reports through the pipe just before each frame runs. Never returns.
[[noreturn]] void RunWriter(const fs::path& dataDir, int reportFd) {
  World world;
  world.application.SetPersistentDataPath(dataDir);
  auto& store = world.GetSystem<KeyValueStore>();
  Progress progress;
  // Carries on from the counter on disk, so the numbers keep rising from one killed writer to the
  // next. What was just read is by definition flushed.
  progress.written = progress.flushed = store.GetInt("Counter", 0);
  for (;;) {
    const std::int64_t flushes = store.savedFlushes();
    ++progress.written;
    store.SetInt("Counter", progress.written);
    // All keys carry the same number in each frame, so a flush that was only partly applied shows
    // up as keys that disagree.
    for (int k = 0; k < kMirrorKeys; ++k) store.SetInt(fmt::format("Mirror {}", k), progress.written);
    store.SetString("Padding", Padding(progress.written));
    // Reported before the step, so if the kill comes during the flush the parent knows which frame
    // was running. A failed write ends the process with code 3, which the parent tells apart from
    // the expected kill.
    if (::write(reportFd, &progress, sizeof progress) != sizeof progress) std::_Exit(3);
    world.Step(0.25f);
    // The count of flushes went up during this step, so the values of this frame are on disk. The
    // parent learns of it with the next report.
    if (store.savedFlushes() != flushes) progress.flushed = progress.written;
  }
}

// One writer's life: started on the data folder, killed by `killer` (which reads its reports and
// returns the last one), then the store reopened and checked. Returns the counter found.
std::int32_t KillWriterAndCheck(const fs::path& dataDir, std::int32_t before, long killAtOperation,
                                const std::function<void(pid_t, int, Progress&)>& killer) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // Only the child gets the killing file layer; the parent keeps the normal one to read the
    // store back.
    if (killAtOperation > 0) killswitch::Arm(killAtOperation);
    RunWriter(dataDir, fds[1]);
  }
  ::close(fds[1]);
  // Stands if the writer dies before its first report: the store must then still hold the counter
  // it started with.
  Progress last{before, before};
  killer(child, fds[0], last);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Reads what the writer sent between the killer's last read and its death, since the check needs
  // the newest report. The loop ends because the child is dead and the parent has closed its own
  // write end.
  while (::read(fds[0], &last, sizeof last) == static_cast<ssize_t>(sizeof last)) {
  }
  ::close(fds[0]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

  return ReadBack(dataDir, [&](KeyValueStore& store) {
    // Example: a kill in frame 12 leaves a last report of written 12 and flushed 8. The disk may
    // hold 8, or 12 if the commit was through before the kill, but nothing else.
    const std::int32_t counter = store.GetInt("Counter", 0);
    // The last completed flush is on disk; the one under way when the kill came may be too.
    EXPECT_TRUE(counter == last.flushed || counter == last.flushed + kFramesPerFlush)
        << "read " << counter << " after a flush of " << last.flushed;
    // All keys of a flush land together or not at all.
    for (int k = 0; k < kMirrorKeys; ++k) EXPECT_EQ(store.GetInt(fmt::format("Mirror {}", k), 0), counter);
    // At counter 0 no flush has ever landed, so there is no padding to compare.
    if (counter > 0) {
      EXPECT_EQ(store.GetString("Padding"), Padding(counter));
    }
    return counter;
  });
}

TEST(StoreDurability, WriterKilledFromOutsideLeavesAReadableStoreNoOlderThanOneFlush) {
  LogCapture log;
  test::TempDir dir;
  std::int32_t counter = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // Let a few flushes pass, then kill as a frame of a chosen phase begins (phase 0: the frame
    // that commits).
    counter = KillWriterAndCheck(dir.path(), counter, 0, [&](pid_t child, int reports, Progress& last) {
      for (int frames = 1;; ++frames) {
        // The assertion leaves only this lambda. The checks in KillWriterAndCheck still run
        // afterwards.
        ASSERT_EQ(::read(reports, &last, sizeof last), static_cast<ssize_t>(sizeof last)) << "writer died";
        // The kill comes at the 13th report at the earliest, after three full flushes. The phase
        // then walks through 0, 1, 2, 3 with the rounds, so twelve rounds hit each phase three
        // times.
        if (frames > 3 * kFramesPerFlush && last.written % kFramesPerFlush == round % kFramesPerFlush) break;
      }
      ::kill(child, SIGKILL);
    });
  }
  // Each round completes at least twelve frames before its kill, so the counter passes this bar
  // easily unless progress is lost from round to round.
  EXPECT_GT(counter, 12 * 3);
  EXPECT_EQ(log.Count(LogLevel::Error), 0);
  EXPECT_TRUE(BrokenFiles(StoreFolder(dir.path())).empty());
}

TEST(StoreDurability, WriterKilledAtEveryDiskWriteOfItsFlushesLeavesAReadableStore) {
  LogCapture log;
  test::TempDir dir;
  std::int32_t counter = 0;
  // From the opening writes through several flushes of every size, one kill point apiece.
  for (long operation = 1; operation <= 120; ++operation) {
    SCOPED_TRACE(operation);
    counter = KillWriterAndCheck(dir.path(), counter, operation, [](pid_t, int reports, Progress& last) {
      // The writer kills itself, so there is nothing to do here but read until the pipe closes
      // with its death.
      while (::read(reports, &last, sizeof last) == static_cast<ssize_t>(sizeof last)) {
      }
    });
  }
  EXPECT_GT(counter, 0);
  EXPECT_EQ(log.Count(LogLevel::Error), 0);
  EXPECT_TRUE(BrokenFiles(StoreFolder(dir.path())).empty());
}

// ---- Files that are not our store ----

void WriteForeignDatabase(const fs::path& path) {
  // Makes a sound SQLite file with a foreign table, so a store that only checks whether the file
  // opens would accept it.
  fs::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(
      sqlite3_exec(db, "CREATE TABLE scores(name TEXT, points INTEGER); INSERT INTO scores VALUES('x', 1);",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
}

void WriteDamagedStore(const fs::path& dataDir) {
  {
    World w;
    w.application.SetPersistentDataPath(dataDir);
    auto& store = w.GetSystem<KeyValueStore>();
    // 300 values of 100 bytes are about 30,000 bytes, well above the three pages of 4096 bytes
    // that are needed below.
    for (int i = 0; i < 300; ++i) store.SetString(fmt::format("key {}", i), std::string(100, 'v'));
  }
  const fs::path file = StoreFolder(dataDir) / "store.db";
  std::string bytes = Slurp(file);
  ASSERT_GT(bytes.size(), 3u * 4096u);
  // Overwrites the second and third page but leaves the first with its header, so the file still
  // looks like a database when it is opened and the damage shows only on a closer check.
  for (std::size_t i = 4096; i < std::size_t{3} * 4096; ++i) bytes[i] = static_cast<char>(i * 7);
  Spit(file, bytes);
}

// A store whose table claims another key order than its rows have: SQLite's quick check passes
// it, and writes to it could lose or duplicate keys.
void WriteStoreWithKeysOutOfOrder(const fs::path& dataDir) {
  {
    World w;
    w.application.SetPersistentDataPath(dataDir);
    auto& store = w.GetSystem<KeyValueStore>();
    for (int i = 0; i < 100; ++i) store.SetInt(fmt::format("key {}", i), i);
  }
  // Opened only after the world above has closed its store, so that the edit meets a finished
  // file.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((StoreFolder(dataDir) / "store.db").c_str(), &db), SQLITE_OK);
  // Changes only the text of the table definition. The rows stay in ascending order while the
  // schema now claims a descending one.
  EXPECT_EQ(
      sqlite3_exec(db,
                   "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = replace(sql, 'PRIMARY KEY', "
                   "'PRIMARY KEY DESC') WHERE name = 'kv'; PRAGMA writable_schema=OFF;",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
}

TEST(StoreRecovery, UnreadableFilesAreMovedAsideAndAFreshStoreStarts) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& dataDir)> make;
    // False only for the empty file, which SQLite takes as a new database, so there is nothing to
    // rescue or report.
    bool movedAside;
  };
  const Case cases[] = {
      {"garbage with a stale journal",
       [](const fs::path& d) {
         Spit(StoreFolder(d) / "store.db",
              "This is not a database, just some text that sits where one should be.");
         // The journal has to be moved along with its database. If it stayed, it would lie beside
         // a fresh store that it does not belong to.
         Spit(StoreFolder(d) / "store.db-wal", std::string(5000, '\x42'));
       },
       true},
      {"another program's database",
       [](const fs::path& d) { WriteForeignDatabase(StoreFolder(d) / "store.db"); }, true},
      {"damaged store", [](const fs::path& d) { WriteDamagedStore(d); }, true},
      {"keys out of order", [](const fs::path& d) { WriteStoreWithKeysOutOfOrder(d); }, true},
      {"empty file", [](const fs::path& d) { Spit(StoreFolder(d) / "store.db", ""); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestWorld tw;
    // Set for all cases, also for the empty file, where the count below checks that no error was
    // logged.
    tw.ExpectError("is unreadable");
    c.make(tw.dataDir.path());
    // Read before the store is first used, because opening it moves the file away.
    const std::string original = Slurp(StoreFolder(tw.dataDir.path()) / "store.db");
    // Some cases build worlds of their own to make the file. Clearing the log leaves only what the
    // store under test says.
    tw.log.Clear();

    auto& store = tw.world().GetSystem<KeyValueStore>();
    EXPECT_TRUE(store.persistent());
    // The damaged and the reordered store both held this key. Its absence shows that the new store
    // starts empty.
    EXPECT_FALSE(store.HasKey("key 1"));
    store.SetInt("Game Won", 10);
    const auto broken = BrokenFiles(StoreFolder(tw.dataDir.path()));
    if (!c.movedAside) {
      EXPECT_TRUE(broken.empty());
      EXPECT_EQ(tw.log.Count(LogLevel::Error), 0);
    } else {
      // Two files for the first case, the database and its journal; one for the others.
      ASSERT_EQ(broken.size(), c.name == std::string_view("garbage with a stale journal") ? 2u : 1u);
      EXPECT_EQ(Slurp(broken[0]), original) << "the bad file is kept as it was";
      EXPECT_EQ(tw.log.Count(LogLevel::Error), 1);
      EXPECT_TRUE(tw.log.Contains("is unreadable")) << "the line says what happened";
      EXPECT_TRUE(tw.log.Contains(broken[0].string()));
    }
    tw.Restart();
    EXPECT_EQ(tw.world().GetSystem<KeyValueStore>().GetInt("Game Won"), 10);
  }
}

// A header that names a newer file format: SQLite reads such a file but will not write it, so
// saving there would fail on every run to come.
TEST(StoreRecovery, AFileSqliteWillNotWriteIsMovedAsideAndItsValuesCarriedOver) {
  test::TestWorld tw;
  tw.ExpectError("is unreadable");
  {
    World w;
    w.application.SetPersistentDataPath(tw.dataDir.path());
    auto& store = w.GetSystem<KeyValueStore>();
    store.SetInt("PlayerNo", 2);
    store.SetFloat("DriftCount", 12.5f);
  }
  const fs::path file = StoreFolder(tw.dataDir.path()) / "store.db";
  std::string bytes = Slurp(file);
  // SQLite's file header takes up the first 100 bytes, so the byte changed next is sure to exist.
  ASSERT_GT(bytes.size(), 100u);
  // SQLite knows the values 1 and 2 here and treats a file with a higher one as read-only. The
  // separate version for reading, in the byte after it, is left alone, so the values can still be
  // fetched.
  bytes[18] = 3;  // the format version a reader needs to write
  Spit(file, bytes);

  auto& store = tw.world().GetSystem<KeyValueStore>();
  EXPECT_TRUE(store.persistent());
  // Unlike the files in the test above, this one can be read, so its values must turn up in the
  // fresh store.
  EXPECT_EQ(store.GetInt("PlayerNo"), 2);
  EXPECT_FLOAT_EQ(store.GetFloat("DriftCount"), 12.5f);
  EXPECT_FALSE(BrokenFiles(StoreFolder(tw.dataDir.path())).empty()) << "the file is kept aside as it was";
  store.SetInt("Game Won", 1);
  tw.Restart();
  auto& again = tw.world().GetSystem<KeyValueStore>();
  EXPECT_EQ(again.GetInt("PlayerNo"), 2);
  EXPECT_EQ(again.GetInt("Game Won"), 1);
}

// ---- Disks that refuse ----

TEST_F(WorldTest, UnwritableFolderIsReportedOnceAndPlayGoesOnInMemory) {
  tw.ExpectError("could not open");
  // A plain file in the path makes creating the folder fail for every user, while file modes would
  // not stop root.
  Spit(tw.dataDir.path() / "a file", "not a folder");
  world().application.SetPersistentDataPath(tw.dataDir.path() / "a file" / "data");
  auto& store = world().GetSystem<KeyValueStore>();
  // 200 frames are more than three seconds, so several flushes come due. The one error counted
  // below shows that they do not each complain.
  for (int i = 0; i < 200; ++i) {
    store.SetFloat("DriftCount", store.GetFloat("DriftCount", 0.1f) + 1.0f);
    tw.Step();
  }
  // A pause asks for a flush at once, which must not log a second error either.
  world().application.paused = true;
  tw.Step();
  EXPECT_FALSE(store.persistent());
  EXPECT_FALSE(store.Save());
  // The start value 0.1 plus 200 steps of 1: no change was lost although none could be saved.
  EXPECT_FLOAT_EQ(store.GetFloat("DriftCount"), 200.1f);
  EXPECT_EQ(tw.log.Count(LogLevel::Error), 1);
  EXPECT_TRUE(tw.log.Contains("in memory only"));
}

// What a run of the game on a store it may only read sees, as a line: the saved values, whether
// it saves, and what it said. Run in a child process that the file modes bind (they do not bind
// root, so a root test drops to the "nobody" user there).
std::string RunOnReadOnlyStore(const fs::path& dataDir) {
  // The line travels back through this pipe, because nothing that the child changes in memory is
  // seen by the parent.
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(out[0]);
    // The group goes first, since a process that has given up root may no longer change its group.
    // This cannot be undone, which is one more reason for the child process.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    std::string line;
    {
      LogCapture log;
      World world;
      world.application.SetPersistentDataPath(dataDir);
      auto& store = world.GetSystem<KeyValueStore>();
      line = fmt::format("videos {} drift {} persistent {}", store.GetInt("TotalWatchedVideos"),
                         store.GetFloat("DriftCount"), store.persistent());
      // Set after the first half of the line was made, so "videos" shows the value from disk and
      // "now" the one held in memory.
      store.SetInt("TotalWatchedVideos", 5);
      world.application.paused = true;
      world.Step(1.0f / 60.0f);
      line +=
          fmt::format(" save {} now {} errors {} said {}", store.Save(), store.GetInt("TotalWatchedVideos"),
                      log.Count(LogLevel::Error), log.Count("its saved values are read"));
    }
    const bool written = ::write(out[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(out[1]);
  // Reads until the child closes its end. If the child fails early the line stays empty and does
  // not match what the test expects.
  std::string line;
  char chunk[256];
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
    line.append(chunk, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return line;
}

TEST(StoreReadOnly, ReadOnlyFilesAreReadAndPlayGoesOnInMemorySayingSoOnce) {
  // Both cases matter: in a writable folder SQLite could create files beside the read-only
  // database, in the other it cannot.
  for (const bool folderWritable : {false, true}) {
    test::TempDir dir;
    const fs::path data = dir.path() / "data";
    // Here the helper serves to write: it makes the store, fills it and saves it before the modes
    // are taken away.
    ReadBack(data, [](KeyValueStore& store) {
      store.SetInt("TotalWatchedVideos", 4);
      store.SetFloat("DriftCount", 12.5f);
      return store.Save();
    });
    const auto folders = fs::perms(folderWritable ? 0777 : 0555);
    for (const auto& e : fs::directory_iterator(StoreFolder(data)))
      fs::permissions(e.path(), fs::perms(0444));
    fs::permissions(StoreFolder(data), folders);
    fs::permissions(data, folders);
    // The other user has to be able to pass through the temporary folder to reach the data.
    fs::permissions(dir.path(), fs::perms(0755));
    const std::string seen = RunOnReadOnlyStore(data);
    // The folders become writable again before the check below and before the temporary folder is
    // removed.
    fs::permissions(data, fs::perms(0755));
    fs::permissions(StoreFolder(data), fs::perms(0755));
    // Reads as: both saved values were found, nothing can be saved, the new value 5 lives in
    // memory, and the single error is the line that says so.
    EXPECT_EQ(seen, "videos 4 drift 12.5 persistent false save false now 5 errors 1 said 1")
        << folderWritable;
    // Nothing was changed on disk.
    EXPECT_EQ(ReadBack(data, [](KeyValueStore& store) { return store.GetInt("TotalWatchedVideos"); }), 4);
  }
}

TEST_F(WorldTest, FullDiskIsReportedOnceAndNothingIsLostOnceThereIsRoom) {
  tw.ExpectError("could not save");
  auto& store = world().GetSystem<KeyValueStore>();
  store.SetInt("Before", 1);
  // Saved before the limit is set, so the test also shows that a failed save leaves older values
  // intact.
  ASSERT_TRUE(store.Save());
  {
    // The 256 KiB value below cannot fit under 64 KiB, so saving must fail for as long as this
    // object lives.
    const test::FileSizeLimit full(std::size_t{64} * 1024);
    store.SetString("Big", std::string(std::size_t{256} * 1024, 'b'));
    EXPECT_FALSE(store.Save());
    // Each second brings another flush that fails. The error must still be counted only once, even
    // with the loss of focus after the loop.
    for (int i = 1; i <= 5; ++i) {
      store.SetInt("TotalWatchedVideos", i);
      tw.StepSeconds(1.0f);
    }
    world().application.focused = false;
    tw.Step();
    EXPECT_EQ(tw.log.Count(LogLevel::Error), 1);
    EXPECT_TRUE(tw.log.Contains("could not save"));
    EXPECT_EQ(store.GetInt("TotalWatchedVideos"), 5);
    EXPECT_EQ(store.GetString("Big").size(), 256u * 1024u);
  }
  // The limit ended with the block. The next timed flush has to write everything that is still
  // waiting, without a call to Save.
  tw.StepSeconds(1.0f);
  EXPECT_TRUE(tw.log.Contains("saves to"));
  tw.Restart();
  auto& reopened = world().GetSystem<KeyValueStore>();
  EXPECT_EQ(reopened.GetInt("Before"), 1);
  // The newest of the five values is the one that must arrive, along with the large text that
  // caused the failure.
  EXPECT_EQ(reopened.GetInt("TotalWatchedVideos"), 5);
  EXPECT_EQ(reopened.GetString("Big").size(), 256u * 1024u);
}

}  // namespace
}  // namespace fw
