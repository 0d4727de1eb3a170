// The key-value store's SQLite file: opening and checking it, moving bad files aside, and writing
// batches of changes in one transaction. Engine-internal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace fw::store {

// The type a key holds. None marks a deleted key whose removal has not reached the disk yet.
enum class ValueKind : std::uint8_t { None = 0, Int = 1, Float = 2, String = 3 };

// A key as found on disk.
struct StoredValue {
  std::string key;
  ValueKind kind = ValueKind::None;
  std::int64_t intValue = 0;
  double floatValue = 0.0;
  std::string text;
};

// One key to write (kind None: delete it). Views stay valid for the duration of Write().
struct Change {
  std::string_view key;
  ValueKind kind = ValueKind::None;
  std::int64_t intValue = 0;
  double floatValue = 0.0;
  std::string_view text;
};

class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens the store at `path`, creating it and its folder when missing, and reads every key into
  // `values`. A file that is not a readable store of ours is renamed aside with a timestamp (its
  // journal files with it), an error is logged, and a fresh store is created in its place.
  // nullptr, with the reason in `error`, when the disk cannot be used at all.
  static std::unique_ptr<Database> Open(const std::filesystem::path& path, std::vector<StoredValue>& values,
                                        std::string& error);

  // Reads every key of the store at `path` without writing anything, for a store that cannot be
  // opened for writing (read-only files or folder, a disk mounted read-only, another copy of the
  // game holding it). False, with the reason in `error`, when nothing could be read.
  static bool ReadSaved(const std::filesystem::path& path, std::vector<StoredValue>& values,
                        std::string& error);

  // Applies `changes` (after removing every key first when `clearAll`) in one transaction: all of
  // them reach the file or none. Returns the reason on failure, "" on success.
  std::string Write(bool clearAll, std::span<const Change> changes);

 private:
  // Unwritable: readable, but SQLite will not write it (a newer file format in its header).
  enum class Outcome : std::uint8_t { Opened, Unreadable, Unwritable, Unavailable };
  // Writes `carried` into a fresh store and hands on what the store then holds as its values.
  static std::unique_ptr<Database> Carry(std::unique_ptr<Database> db,
                                         const std::vector<StoredValue>& carried,
                                         std::vector<StoredValue>& values);
  struct Attempt {
    Outcome outcome = Outcome::Opened;
    std::string reason;
  };
  using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

  Attempt Attach(const std::filesystem::path& path, std::vector<StoredValue>& values);
  Attempt Failed(int rc, std::string_view doing) const;
  Attempt Prepare(std::string_view sql, Statement& out);
  Attempt ReadAll(std::vector<StoredValue>& values);
  int Run(sqlite3_stmt* statement);
  std::string LastError() const;
  void Close();

  sqlite3* db_ = nullptr;
  Statement select_{nullptr, nullptr};
  Statement upsert_{nullptr, nullptr};
  Statement erase_{nullptr, nullptr};
  Statement clear_{nullptr, nullptr};
  Statement begin_{nullptr, nullptr};
  Statement commit_{nullptr, nullptr};
  Statement rollback_{nullptr, nullptr};
};

}  // namespace fw::store
