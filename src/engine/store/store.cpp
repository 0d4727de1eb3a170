// Key-value store: the in-memory table that game code reads and writes, and when it is flushed.
#include "platform/store.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <unordered_map>
#include <vector>

#include "engine/core/world_clocks.hpp"
#include "engine/store/store_database.hpp"
#include "platform/log.hpp"

namespace fw {

namespace {

using store::ValueKind;

// Keeps typed values in a hash table that is filled from the database on first use and written
// back in batches. Setters change the table and list the entry as dirty; a flush sends the listed
// entries to the database and unlists them only if the write succeeds. Deleted keys stay in the
// table as entries of kind None until then. Flushes come from Save, from the destructor, and from
// the end of a frame when the application's state changes or the interval has passed. If the
// database cannot be opened for writing, the same table serves the run from memory.
struct Value {
  ValueKind kind = ValueKind::None;
  bool dirty = false;
  int intValue = 0;
  float floatValue = 0.0f;
  std::string text;
};

// Together with equal_to<>, is_transparent lets the table be searched with a string_view, without
// building a std::string for each lookup.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
};

using Table = std::unordered_map<std::string, Value, KeyHash, std::equal_to<>>;
using Entry = Table::value_type;

// The store lives in a folder of its own: the banner cache treats every old file directly in the
// data folder as stale and deletes it, which must never reach the player's progress.
constexpr const char* kFolder = "store";
constexpr const char* kFile = "store.db";

// Stored integers are 64 bits wide; 3000000000 is read as 2147483647 instead of wrapping to a
// negative number.
int ClampToInt(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); }

}  // namespace

struct KeyValueStore::Impl {
  // Unopened is left once, on first use, and neither of the other states is left again in the same
  // run.
  enum class State : std::uint8_t { Unopened, Open, MemoryOnly };

  // The seen flags start from the current state, so the first frame end does not take it for a
  // change.
  explicit Impl(World& w)
      : world(w),
        seenPaused(w.application.paused),
        seenFocused(w.application.focused),
        seenQuit(w.application.quitRequested) {}

  World& world;
  State state = State::Unopened;
  std::unique_ptr<store::Database> database;
  std::filesystem::path path;
  Table table;
  // Entries changed since the last flush; table nodes never move, so the pointers stay valid until
  // the entry is erased, which only a flush or DeleteAll does.
  std::vector<Entry*> dirty;
  // Set when the table was emptied but the disk was not yet. The next flush passes it to the
  // database along with the entries set since.
  bool clearPending = false;
  double lastFlush = 0.0;
  bool seenPaused;
  bool seenFocused;
  bool seenQuit;
  bool failing = false;
  std::int64_t flushes = 0;
  // The entry used last: game code reads and writes one key over and over ("DriftCount" each
  // frame), and a key comparison is much cheaper than hashing it again.
  Entry* recent = nullptr;

  // Has an effect only on the first call. If opening fails it still tries to read the saved
  // values, and the table starts empty only if that fails too.
  void EnsureOpen() {
    if (state != State::Unopened) return;
    path = world.application.persistentDataPath() / kFolder / kFile;
    // Starts the flush interval at the moment of opening.
    lastFlush = WorldClocks::Unscaled(world);
    std::vector<store::StoredValue> stored;
    std::string error;
    database = store::Database::Open(path, stored, error);
    if (database == nullptr) {
      state = State::MemoryOnly;
      // The player's progress is still there to play on with, even where it cannot be saved.
      std::string readError;
      if (!store::Database::ReadSaved(path, stored, readError)) {
        Log::Error("Key-value store could not open \"{}\" ({}); this run keeps its values in memory only",
                   path.string(), error);
        return;
      }
      Log::Error(
          "Key-value store could not open \"{}\" for saving ({}); its saved values are read and this run "
          "keeps its changes in memory only",
          path.string(), error);
    } else {
      state = State::Open;
    }
    table.reserve(stored.size());
    for (store::StoredValue& s : stored) {
      Value v;
      v.kind = s.kind;
      v.intValue = ClampToInt(s.intValue);
      v.floatValue = static_cast<float>(s.floatValue);
      v.text = std::move(s.text);
      table.insert_or_assign(std::move(s.key), std::move(v));
    }
  }

  // Testing the remembered entry before opening is sound, because one exists only after the store
  // was opened. Deleted keys not yet flushed are returned too, so callers must check the kind.
  Entry* Lookup(std::string_view key) {
    if (recent != nullptr && recent->first == key) return recent;
    EnsureOpen();
    const auto it = table.find(key);
    if (it == table.end()) return nullptr;
    recent = &*it;
    return recent;
  }

  const Value* Find(std::string_view key) {
    const Entry* e = Lookup(key);
    return e == nullptr ? nullptr : &e->second;
  }

  // A new entry has kind None, which no setter takes for an equal value, so the first write to a
  // key marks it dirty.
  Entry& Slot(std::string_view key) {
    if (Entry* e = Lookup(key)) return *e;
    recent = &*table.try_emplace(std::string(key)).first;
    return *recent;
  }

  // The flag keeps an entry from being listed twice. Flush erases deleted entries through these
  // pointers, and a second copy would point at freed memory.
  void MarkDirty(Entry& entry) {
    if (entry.second.dirty) return;
    entry.second.dirty = true;
    dirty.push_back(&entry);
  }

  [[nodiscard]] bool HasChanges() const { return !dirty.empty() || clearPending; }

  // Returns false when the store is not open for saving and true when there was nothing to write.
  bool Flush() {
    if (state != State::Open) return false;
    if (!HasChanges()) return true;
    // Moved on before the write, so a failing disk is tried again after the interval and not at
    // the end of each frame.
    lastFlush = WorldClocks::Unscaled(world);
    std::vector<store::Change> changes;
    changes.reserve(dirty.size());
    for (const Entry* e : dirty) {
      const Value& v = e->second;
      changes.push_back({e->first, v.kind, v.intValue, static_cast<double>(v.floatValue), v.text});
    }
    // A failure leaves the dirty list and clearPending as they are; the next flush sends the same
    // entries with whatever values they hold by then. Only the first of a run of failures is
    // logged.
    if (std::string error = database->Write(clearPending, changes); !error.empty()) {
      if (!failing) {
        Log::Error(
            "Key-value store could not save to \"{}\" ({}); play goes on and changes are kept in "
            "memory until the disk takes them",
            path.string(), error);
      }
      failing = true;
      return false;
    }
    if (failing) Log::Info("Key-value store saves to \"{}\" again", path.string());
    failing = false;
    // It may point to one of the entries erased below.
    recent = nullptr;
    for (Entry* e : dirty) {
      e->second.dirty = false;
      if (e->second.kind == ValueKind::None) table.erase(table.find(e->first));
    }
    dirty.clear();
    clearPending = false;
    ++flushes;
    return true;
  }
};

KeyValueStore::KeyValueStore(World& world) : impl_(std::make_unique<Impl>(world)) {}

// Last chance to save; a store that was never used returns at once without opening the database.
KeyValueStore::~KeyValueStore() { impl_->Flush(); }

// Kinds are not converted: a key set with SetFloat gives the default here.
int KeyValueStore::GetInt(std::string_view key, int defaultValue) const {
  const Value* v = impl_->Find(key);
  return v != nullptr && v->kind == ValueKind::Int ? v->intValue : defaultValue;
}

float KeyValueStore::GetFloat(std::string_view key, float defaultValue) const {
  const Value* v = impl_->Find(key);
  return v != nullptr && v->kind == ValueKind::Float ? v->floatValue : defaultValue;
}

std::string KeyValueStore::GetString(std::string_view key, std::string_view defaultValue) const {
  const Value* v = impl_->Find(key);
  return v != nullptr && v->kind == ValueKind::String ? v->text : std::string(defaultValue);
}

bool KeyValueStore::HasKey(std::string_view key) const {
  const Value* v = impl_->Find(key);
  return v != nullptr && v->kind != ValueKind::None;
}

// Setting the same value again leaves the entry clean, so a key set each frame costs a write only
// when it changes. The text is cleared so that a key that was a string does not carry its old text
// to disk.
void KeyValueStore::SetInt(std::string_view key, int value) {
  Entry& e = impl_->Slot(key);
  Value& v = e.second;
  if (v.kind == ValueKind::Int && v.intValue == value) return;
  v.kind = ValueKind::Int;
  v.intValue = value;
  v.text.clear();
  impl_->MarkDirty(e);
}

void KeyValueStore::SetFloat(std::string_view key, float value) {
  Entry& e = impl_->Slot(key);
  Value& v = e.second;
  // Bitwise, so that NaN and -0 are stored as written.
  if (v.kind == ValueKind::Float &&
      std::bit_cast<std::uint32_t>(v.floatValue) == std::bit_cast<std::uint32_t>(value)) {
    return;
  }
  v.kind = ValueKind::Float;
  v.floatValue = value;
  v.text.clear();
  impl_->MarkDirty(e);
}

void KeyValueStore::SetString(std::string_view key, std::string_view value) {
  Entry& e = impl_->Slot(key);
  Value& v = e.second;
  if (v.kind == ValueKind::String && v.text == value) return;
  v.kind = ValueKind::String;
  v.text.assign(value);
  impl_->MarkDirty(e);
}

// Uses Lookup and not Slot, so deleting an unknown key does not create an entry for it.
void KeyValueStore::DeleteKey(std::string_view key) {
  Entry* e = impl_->Lookup(key);
  if (e == nullptr || e->second.kind == ValueKind::None) return;
  // Kept as a tombstone until the flush removes the key from disk as well.
  e->second.kind = ValueKind::None;
  e->second.text.clear();
  impl_->MarkDirty(*e);
}

void KeyValueStore::DeleteAll() {
  // Opened first, or a later first use would load the old values back into the emptied table.
  impl_->EnsureOpen();
  // This pointer and the dirty list refer to table entries, so both are reset before the table is
  // cleared.
  impl_->recent = nullptr;
  impl_->dirty.clear();
  impl_->table.clear();
  impl_->clearPending = true;
}

bool KeyValueStore::Save() {
  // Without this, saving before any other use would report failure merely because the store was
  // unopened.
  impl_->EnsureOpen();
  return impl_->Flush();
}

std::filesystem::path KeyValueStore::databasePath() const {
  impl_->EnsureOpen();
  return impl_->path;
}

bool KeyValueStore::persistent() const {
  impl_->EnsureOpen();
  return impl_->state == Impl::State::Open;
}

std::int64_t KeyValueStore::savedFlushes() const { return impl_->flushes; }

// Pause and focus count in both directions, a quit request only when it first appears. The seen
// flags are updated before the early return, so a change with nothing to save does not cause a
// flush later. An unopened store is not opened here.
void KeyValueStore::OnFrameEnd() {
  Impl& s = *impl_;
  const Application& app = s.world.application;
  const bool changed =
      app.paused != s.seenPaused || app.focused != s.seenFocused || (app.quitRequested && !s.seenQuit);
  s.seenPaused = app.paused;
  s.seenFocused = app.focused;
  s.seenQuit = app.quitRequested;
  if (s.state != Impl::State::Open || !s.HasChanges()) return;
  if (changed || WorldClocks::Unscaled(s.world) - s.lastFlush >= kFlushIntervalSeconds) s.Flush();
}

}  // namespace fw
