// Map loading memory: the peak heap a load takes for the worst shapes of file the loader accepts
// (dense numbers, empty objects, arrays and strings, many keys), at a few megabytes and at the
// loader's limits, and for the default city. A run over the stated bound fails.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "world/map_default.hpp"
#include "world/map_format.hpp"

namespace {

// Every allocation carries its size in front, so that the current and peak heap are exact.
std::atomic<std::size_t> gCurrent{0};
std::atomic<std::size_t> gPeak{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);

// The counting operator new has to sit on malloc itself.
// NOLINTBEGIN(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
void* Allocate(std::size_t size) {
  auto* raw = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (raw == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(raw) = size;
  const std::size_t now = gCurrent.fetch_add(size) + size;
  std::size_t peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
  return raw + kHeader;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  auto* raw = static_cast<unsigned char*>(p) - kHeader;
  gCurrent.fetch_sub(*reinterpret_cast<std::size_t*>(raw));
  std::free(raw);
}
// NOLINTEND(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)

// The stated bound: about 40 times the file's size, and never more than about 1.5 GB.
constexpr double kMaxMultiple = 40.0;
constexpr double kMaxBytes = 1.5e9;

// `count` copies of `item` as one array (or, with `keys`, as the members of one object).
std::string Repeated(const std::string& item, std::size_t count, bool keys = false) {
  std::string out(1, keys ? '{' : '[');
  out.reserve(count * (item.size() + 12) + 2);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    if (keys) {
      out += '"';
      out += std::to_string(i);
      out += "\":";
    }
    out += item;
  }
  out += keys ? '}' : ']';
  return out;
}

void Measure(benchmark::State& state, const std::string& bytes) {
  std::size_t peak = 0;
  for (auto _ : state) {
    gPeak = gCurrent.load();
    const std::size_t before = gCurrent.load();
    const fw::MapLoadResult result = fw::LoadMapFromBytes(bytes);
    benchmark::DoNotOptimize(result.error.data());
    // The file's bytes themselves are held while it loads.
    peak = gPeak.load() - before + bytes.size();
  }
  const double size = static_cast<double>(bytes.size());
  state.counters["file_MB"] = size / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_per_file_byte"] = static_cast<double>(peak) / size;
  if (static_cast<double>(peak) > kMaxMultiple * size + 1e6 || static_cast<double>(peak) > kMaxBytes)
    state.SkipWithError("the load took more memory than the loader's stated bound");
}

constexpr std::size_t kFewMegabytes = 4'000'000;

void BM_LoadNumbers(benchmark::State& state) { Measure(state, Repeated("0", kFewMegabytes / 2)); }
void BM_LoadEmptyObjects(benchmark::State& state) { Measure(state, Repeated("{}", kFewMegabytes / 3)); }
void BM_LoadEmptyArrays(benchmark::State& state) { Measure(state, Repeated("[]", kFewMegabytes / 3)); }
void BM_LoadEmptyStrings(benchmark::State& state) { Measure(state, Repeated("\"\"", kFewMegabytes / 3)); }
void BM_LoadManyKeys(benchmark::State& state) { Measure(state, Repeated("0", kFewMegabytes / 10, true)); }
void BM_LoadNumbersAtTheLimit(benchmark::State& state) {
  Measure(state, Repeated("0", fw::kMaxMapValues - 1));
}
void BM_LoadObjectsAtTheLimit(benchmark::State& state) {
  Measure(state, Repeated("{}", fw::kMaxMapContainers - 1));
}
void BM_LoadKeysAtTheLimit(benchmark::State& state) { Measure(state, Repeated("0", fw::kMaxMapKeys, true)); }
void BM_LoadDefaultCity(benchmark::State& state) {
  Measure(state, fw::WriteMapToString(*fw::LoadDefaultMap().map));
}

BENCHMARK(BM_LoadNumbers)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadEmptyObjects)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadEmptyArrays)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadEmptyStrings)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadManyKeys)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadNumbersAtTheLimit)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadObjectsAtTheLimit)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadKeysAtTheLimit)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDefaultCity)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { Release(p); }
void operator delete[](void* p, std::size_t /*size*/) noexcept { Release(p); }
