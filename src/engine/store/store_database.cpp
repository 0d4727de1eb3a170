// SQLite file of the key-value store: one WITHOUT ROWID table, WAL journal, prepared statements.
#include "engine/store/store_database.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <limits>
#include <system_error>

#include "platform/log.hpp"

namespace fw::store {

namespace fs = std::filesystem;

namespace {

// "Frwy": marks the file as ours, so that a foreign database is never mistaken for a store.
constexpr std::int64_t kApplicationId = 0x46727779;
constexpr int kSchemaVersion = 1;
// Another connection writing (a second copy of the game) is waited for this long at most.
constexpr int kBusyTimeoutMs = 100;

// Keys and texts are blobs so that every byte sequence round-trips, NUL and invalid UTF-8 included.
constexpr const char* kCreate =
    "CREATE TABLE kv(key BLOB PRIMARY KEY NOT NULL, kind INTEGER NOT NULL CHECK(kind BETWEEN 1 AND 3), "
    "value) "
    "WITHOUT ROWID";

bool IsUnreadableCode(int rc) { return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT || rc == SQLITE_FORMAT; }

std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Renames the file and its journals to "<name>.broken-<time>[-n]" (so the set still opens together
// for a later look) and drops the shared-memory index, which SQLite rebuilds. Returns the new name.
fs::path MoveAside(const fs::path& path, std::string& error) {
  std::error_code ec;
  const std::string stem = path.string() + ".broken-" + Timestamp();
  fs::path target = stem;
  for (int n = 2; fs::exists(target, ec); ++n) target = stem + "-" + std::to_string(n);
  fs::rename(path, target, ec);
  if (ec) {
    error = ec.message();
    return {};
  }
  for (const char* suffix : {"-wal", "-journal"}) {
    const fs::path journal = path.string() + suffix;
    if (fs::exists(journal, ec)) fs::rename(journal, target.string() + suffix, ec);
  }
  fs::remove(path.string() + "-shm", ec);
  return target;
}

// A non-empty file must begin with SQLite's magic text. Checked before SQLite opens it, because
// closing such a file makes SQLite delete a journal lying next to it, and we keep those.
bool LooksLikeSqlite(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;  // missing: SQLite creates it
  constexpr std::string_view kMagic("SQLite format 3\0", 16);
  char head[16] = {};
  in.read(head, sizeof head);
  const auto got = static_cast<std::size_t>(in.gcount());
  return got == 0 || std::string_view(head, got) == kMagic;
}

std::string_view ColumnBytes(sqlite3_stmt* statement, int column) {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
  const int size = sqlite3_column_bytes(statement, column);
  return data == nullptr ? std::string_view{} : std::string_view(data, static_cast<std::size_t>(size));
}

int BindBytes(sqlite3_stmt* statement, int index, std::string_view bytes) {
  // A zero-length blob must not become NULL, so never pass a null pointer.
  return sqlite3_bind_blob(statement, index, bytes.empty() ? "" : bytes.data(),
                           static_cast<int>(bytes.size()), SQLITE_STATIC);
}

int Bind(sqlite3_stmt* s, const Change& c) {
  int rc = BindBytes(s, 1, c.key);
  if (rc != SQLITE_OK || c.kind == ValueKind::None) return rc;
  rc = sqlite3_bind_int(s, 2, static_cast<int>(c.kind));
  if (rc != SQLITE_OK) return rc;
  switch (c.kind) {
    case ValueKind::Int:
      return sqlite3_bind_int64(s, 3, c.intValue);
    case ValueKind::Float:
      return sqlite3_bind_double(s, 3, c.floatValue);
    case ValueKind::String:
      return BindBytes(s, 3, c.text);
    case ValueKind::None:
      break;
  }
  return rc;
}

}  // namespace

Database::~Database() { Close(); }

void Database::Close() {
  for (Statement* s : {&select_, &upsert_, &erase_, &clear_, &begin_, &commit_, &rollback_}) s->reset();
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
}

std::string Database::LastError() const {
  return db_ == nullptr ? std::string("out of memory") : std::string(sqlite3_errmsg(db_));
}

Database::Attempt Database::Failed(int rc, std::string_view doing) const {
  const Outcome outcome = IsUnreadableCode(rc & 0xff) ? Outcome::Unreadable : Outcome::Unavailable;
  return {outcome, std::string(doing) + ": " + LastError()};
}

int Database::Run(sqlite3_stmt* statement) {
  int rc = sqlite3_step(statement);
  while (rc == SQLITE_ROW) rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return rc;
}

Database::Attempt Database::Prepare(std::string_view sql, Statement& out) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &raw, nullptr);
  out = Statement(raw, &sqlite3_finalize);
  if (rc == SQLITE_OK) return {};
  // A file of ours whose table is missing pieces is as unusable as a damaged one.
  if ((rc & 0xff) == SQLITE_ERROR)
    return {Outcome::Unreadable, "it does not have the store's layout: " + LastError()};
  return Failed(rc, "preparing");
}

std::unique_ptr<Database> Database::Open(const fs::path& path, std::vector<StoredValue>& values,
                                         std::string& error) {
  // Values of a file that reads but cannot be written, carried into the fresh store.
  std::vector<StoredValue> carried;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto db = std::make_unique<Database>();
    values.clear();
    Attempt result = db->Attach(path, values);
    if (result.outcome == Outcome::Opened)
      return attempt > 0 ? Carry(std::move(db), carried, values) : std::move(db);
    db.reset();  // closed before the file is renamed
    if (result.outcome == Outcome::Unwritable && attempt == 0) {
      std::string readError;
      if (!ReadSaved(path, carried, readError)) {
        Log::Error("Key-value store \"{}\" could not be read before it is moved aside: {}", path.string(),
                   readError);
        carried.clear();
      }
    }
    if (result.outcome == Outcome::Unavailable || attempt > 0) {
      error = std::move(result.reason);
      values.clear();
      return nullptr;
    }
    std::string moveError;
    const fs::path moved = MoveAside(path, moveError);
    if (moved.empty()) {
      error = "it is unreadable (" + result.reason + ") and could not be moved aside: " + moveError;
      return nullptr;
    }
    Log::Error("Key-value store \"{}\" is unreadable ({}); moved it to \"{}\" and started a fresh store",
               path.string(), result.reason, moved.string());
  }
  return nullptr;
}

std::unique_ptr<Database> Database::Carry(std::unique_ptr<Database> db,
                                          const std::vector<StoredValue>& carried,
                                          std::vector<StoredValue>& values) {
  if (carried.empty()) return db;
  std::vector<Change> changes;
  changes.reserve(carried.size());
  for (const StoredValue& v : carried) changes.push_back({v.key, v.kind, v.intValue, v.floatValue, v.text});
  if (const std::string error = db->Write(false, changes); !error.empty()) {
    Log::Error("Key-value store could not copy the moved file's values into the fresh store: {}", error);
    return db;
  }
  // Read back rather than hand on what was carried: a damaged file may hold a key twice, and the
  // store holds only the last of them.
  values.clear();
  if (const Attempt a = db->ReadAll(values); a.outcome != Outcome::Opened)
    Log::Error("Key-value store could not read back the values it carried over: {}", a.reason);
  return db;
}

Database::Attempt Database::Attach(const fs::path& path, std::vector<StoredValue>& values) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return {Outcome::Unavailable, "could not create its folder: " + ec.message()};
  if (!LooksLikeSqlite(path)) return {Outcome::Unreadable, "it is not an SQLite database"};
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr); rc != SQLITE_OK)
    return Failed(rc, "opening");
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // SQLite quietly opens a file it may not write for reading only; every save would then fail.
  if (sqlite3_db_readonly(db_, "main") == 1) return {Outcome::Unavailable, "the file is read-only"};

  // Which file is this: ours, a fresh one, or somebody else's?
  Statement query{nullptr, nullptr};
  if (Attempt a = Prepare("PRAGMA application_id", query); a.outcome != Outcome::Opened) return a;
  int rc = sqlite3_step(query.get());
  if (rc != SQLITE_ROW) return Failed(rc, "reading");
  const std::int64_t applicationId = sqlite3_column_int64(query.get(), 0);
  query.reset();
  // Only now, with the header read, does SQLite know whether the file's format lets it write.
  if (sqlite3_db_readonly(db_, "main") == 1)
    return {Outcome::Unwritable, "its header names a format SQLite reads but does not write"};
  if (applicationId != 0 && applicationId != kApplicationId)
    return {Outcome::Unreadable, "it belongs to another program"};
  if (applicationId == 0) {
    if (Attempt a = Prepare("SELECT count(*) FROM sqlite_schema", query); a.outcome != Outcome::Opened)
      return a;
    rc = sqlite3_step(query.get());
    if (rc != SQLITE_ROW) return Failed(rc, "reading");
    if (sqlite3_column_int64(query.get(), 0) != 0)
      return {Outcome::Unreadable, "it holds another program's tables"};
    query.reset();
  }

  // The full check, not quick_check: only it sees keys out of order or stored twice, which the
  // next write would lose. A store is a few dozen keys, so it costs nothing.
  if (Attempt a = Prepare("PRAGMA integrity_check", query); a.outcome != Outcome::Opened) return a;
  rc = sqlite3_step(query.get());
  if (rc != SQLITE_ROW) return Failed(rc, "checking");
  const std::string check = std::string(ColumnBytes(query.get(), 0));
  query.reset();
  if (check != "ok") {
    std::string reason = "damaged: " + check;
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    return {Outcome::Unreadable, std::move(reason)};
  }

  // WAL: a commit appends to the log, so a kill mid-write leaves the last commit intact. NORMAL
  // syncs at checkpoints only: a killed process loses nothing committed, a power cut at worst the
  // last commits, and the file stays consistent either way.
  const std::string setup =
      std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;") +
      (applicationId == 0
           ? "BEGIN; " + std::string(kCreate) + "; PRAGMA application_id=" + std::to_string(kApplicationId) +
                 "; PRAGMA user_version=" + std::to_string(kSchemaVersion) + "; COMMIT;"
           : "");
  if (rc = sqlite3_exec(db_, setup.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) {
    // The file itself may be written (checked above), so the refusal comes from its header.
    if ((rc & 0xff) == SQLITE_READONLY)
      return {Outcome::Unwritable, "SQLite will not write it: " + LastError()};
    return Failed(rc, "setting up");
  }

  const std::pair<std::string_view, Statement*> statements[] = {
      {"SELECT key, kind, value FROM kv", &select_},
      {"INSERT INTO kv(key, kind, value) VALUES(?1, ?2, ?3) "
       "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value",
       &upsert_},
      {"DELETE FROM kv WHERE key = ?1", &erase_},
      {"DELETE FROM kv", &clear_},
      {"BEGIN IMMEDIATE", &begin_},
      {"COMMIT", &commit_},
      {"ROLLBACK", &rollback_},
  };
  for (const auto& [sql, out] : statements) {
    if (Attempt a = Prepare(sql, *out); a.outcome != Outcome::Opened) return a;
  }
  return ReadAll(values);
}

namespace {
// "file:" address of the path, so that SQLite takes options after "?": only the characters an
// address gives a meaning to are escaped.
std::string FileUri(const fs::path& path, std::string_view options) {
  std::string uri = "file:";
  for (const char c : fs::absolute(path).string()) {
    if (c == '%' || c == '?' || c == '#') {
      uri += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      uri += c;
    }
  }
  uri += '?';
  uri += options;
  return uri;
}
}  // namespace

bool Database::ReadSaved(const fs::path& path, std::vector<StoredValue>& values, std::string& error) {
  // A store in WAL mode needs its shared-memory index, which a read-only folder cannot hold; the
  // second try reads the file as it lies, which is what it is while nobody can write it.
  for (const char* options : {"mode=ro", "mode=ro&immutable=1"}) {
    values.clear();
    Database db;
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(FileUri(path, options).c_str(), &db.db_, flags, nullptr);
    if (rc == SQLITE_OK) {
      Statement query{nullptr, nullptr};
      Attempt a = db.Prepare("PRAGMA application_id", query);
      if (a.outcome == Outcome::Opened) {
        rc = sqlite3_step(query.get());
        if (rc != SQLITE_ROW) {
          a = db.Failed(rc, "reading");
        } else if (sqlite3_column_int64(query.get(), 0) != kApplicationId) {
          a = {Outcome::Unreadable, "it is not a store of ours"};
        }
      }
      query.reset();
      if (a.outcome == Outcome::Opened) a = db.Prepare("SELECT key, kind, value FROM kv", db.select_);
      if (a.outcome == Outcome::Opened) a = db.ReadAll(values);
      if (a.outcome == Outcome::Opened) return true;
      error = a.reason;
    } else {
      error = "opening: " + db.LastError();
    }
  }
  values.clear();
  return false;
}

Database::Attempt Database::ReadAll(std::vector<StoredValue>& values) {
  sqlite3_stmt* s = select_.get();
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    StoredValue v;
    v.key = std::string(ColumnBytes(s, 0));
    v.kind = static_cast<ValueKind>(sqlite3_column_int(s, 1));
    switch (v.kind) {
      case ValueKind::Int:
        v.intValue = sqlite3_column_int64(s, 2);
        break;
      case ValueKind::Float:
        // SQLite keeps NaN as NULL.
        v.floatValue = sqlite3_column_type(s, 2) == SQLITE_NULL ? std::numeric_limits<double>::quiet_NaN()
                                                                : sqlite3_column_double(s, 2);
        break;
      case ValueKind::String:
        v.text = std::string(ColumnBytes(s, 2));
        break;
      case ValueKind::None:
        continue;
    }
    values.push_back(std::move(v));
  }
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) return Failed(rc, "reading");
  return {};
}

std::string Database::Write(bool clearAll, std::span<const Change> changes) {
  if (Run(begin_.get()) != SQLITE_DONE) return LastError();
  auto fail = [this] {
    std::string reason = LastError();
    if (sqlite3_get_autocommit(db_) == 0) Run(rollback_.get());
    return reason;
  };
  if (clearAll && Run(clear_.get()) != SQLITE_DONE) return fail();
  for (const Change& c : changes) {
    sqlite3_stmt* s = c.kind == ValueKind::None ? erase_.get() : upsert_.get();
    if (Bind(s, c) != SQLITE_OK || Run(s) != SQLITE_DONE) {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
      return fail();
    }
  }
  if (Run(commit_.get()) != SQLITE_DONE) return fail();
  return {};
}

}  // namespace fw::store
