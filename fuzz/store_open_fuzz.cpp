// Fuzz target: any bytes as the key-value store's database file. Opening never fails outright: a
// file that is not a good store is moved aside for a fresh one. A file that opens must take a
// write, and open again afterwards with every key it held plus the new one.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/store/store_database.hpp"
#include "fuzz_check.hpp"
#include "platform/log.hpp"

namespace fs = std::filesystem;
using fw::store::Change;
using fw::store::Database;
using fw::store::StoredValue;
using fw::store::ValueKind;

namespace {

fs::path Folder() {
  static const fs::path folder = [] {
    const fs::path shm("/dev/shm");
    std::error_code ec;
    const fs::path base = fs::is_directory(shm, ec) ? shm : fs::temp_directory_path();
    return base / ("ferrowyn-fuzz-store-" + std::to_string(getpid()));
  }();
  return folder;
}

bool Same(const StoredValue& a, const StoredValue& b) {
  if (a.key != b.key || a.kind != b.kind) return false;
  switch (a.kind) {
    case ValueKind::Int:
      return a.intValue == b.intValue;
    case ValueKind::Float:
      return a.floatValue == b.floatValue || (a.floatValue != a.floatValue && b.floatValue != b.floatValue);
    case ValueKind::String:
      return a.text == b.text;
    case ValueKind::None:
      break;
  }
  return true;
}

const StoredValue* Find(const std::vector<StoredValue>& values, std::string_view key) {
  for (const StoredValue& v : values) {
    if (v.key == key) return &v;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fw::Log::SetConsoleEnabled(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path folder = Folder();
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  const fs::path path = folder / "store.db";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  std::vector<StoredValue> before;
  std::string error;
  {
    const std::unique_ptr<Database> db = Database::Open(path, before, error);
    FUZZ_CHECK(db != nullptr);  // a bad file is moved aside, never refused
    const Change change{"fuzz-key", ValueKind::Int, 42, 0.0, {}};
    FUZZ_CHECK(db->Write(false, std::span(&change, 1)).empty());
  }

  std::vector<StoredValue> after;
  const std::unique_ptr<Database> db = Database::Open(path, after, error);
  FUZZ_CHECK(db != nullptr);
  const StoredValue* written = Find(after, "fuzz-key");
  FUZZ_CHECK(written != nullptr && written->kind == ValueKind::Int && written->intValue == 42);
  for (const StoredValue& v : before) {
    if (v.key == "fuzz-key") continue;
    const StoredValue* kept = Find(after, v.key);
    FUZZ_CHECK(kept != nullptr && Same(v, *kept));
  }
  // Only the store and its journals: the first file was moved aside at most once.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    (void)entry;
    ++entries;
  }
  FUZZ_CHECK(entries <= 5);
  return 0;
}
