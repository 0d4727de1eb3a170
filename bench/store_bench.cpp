// Key-value store costs: a frame of 60 "DriftCount" reads and writes, periodic flushes included.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/store.hpp"
#include "platform/world.hpp"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// A data folder of the benchmark's own, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ferrowyn-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One frame of a world with no objects: the floor under the store's figure.
void BM_EmptyFrame(benchmark::State& state) {
  fw::World world;
  for (auto _ : state) world.Step(kFrame);
}
BENCHMARK(BM_EmptyFrame)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// 60 GetFloat + SetFloat of one key per frame; the world's real clock advances a 60th of a second
// per frame, so the store flushes to SQLite once per simulated second (about 167 times).
void BM_DriftCountFrame(benchmark::State& state) {
  const ScratchFolder folder;
  fw::World world;
  world.application.SetPersistentDataPath(folder.path());
  auto& store = world.GetSystem<fw::KeyValueStore>();
  store.SetFloat("DriftCount", 0.1f);
  store.Save();
  const std::int64_t flushesBefore = store.savedFlushes();
  for (auto _ : state) {
    for (int i = 0; i < 60; ++i) store.SetFloat("DriftCount", store.GetFloat("DriftCount", 0.1f) + 0.001f);
    world.Step(kFrame);
  }
  state.counters["flushes"] = static_cast<double>(store.savedFlushes() - flushesBefore);
  if (!store.persistent()) state.SkipWithError("the store could not open its database");
}
BENCHMARK(BM_DriftCountFrame)->Iterations(10000)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The same with two keys taking turns, so that every access hashes its key.
void BM_TwoKeysFrame(benchmark::State& state) {
  const ScratchFolder folder;
  fw::World world;
  world.application.SetPersistentDataPath(folder.path());
  auto& store = world.GetSystem<fw::KeyValueStore>();
  const std::string_view keys[] = {"DriftCount", "IAS_ADSlot_0"};
  for (auto _ : state) {
    for (int i = 0; i < 60; ++i) {
      const std::string_view key = keys[i & 1];
      store.SetFloat(key, store.GetFloat(key, 0.1f) + 0.001f);
    }
    world.Step(kFrame);
  }
}
BENCHMARK(BM_TwoKeysFrame)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// The flush alone: one changed key written in one transaction.
void BM_FlushOneKey(benchmark::State& state) {
  const ScratchFolder folder;
  fw::World world;
  world.application.SetPersistentDataPath(folder.path());
  auto& store = world.GetSystem<fw::KeyValueStore>();
  float value = 0.0f;
  for (auto _ : state) {
    store.SetFloat("DriftCount", value += 1.0f);
    store.Save();
  }
}
BENCHMARK(BM_FlushOneKey)->Unit(benchmark::kMicrosecond);

}  // namespace
