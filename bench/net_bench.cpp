// Web request costs per frame: one poll of the client while loopback answers stream in as fast as
// the machine delivers them (the worst case for a frame), while a server never answers, and a whole
// frame while the cross-promotion sets build. Target: a poll stays within 2 ms.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <vector>

#include "crosspromo/ias_manager.hpp"
#include "platform/game_object.hpp"
#include "platform/store.hpp"
#include "platform/web_request.hpp"
#include "platform/world.hpp"
#include "support/loopback_server.hpp"
#include "support/test_world.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Polls while `streams` answers of zeros arrive at once, each cut off at the 16 MiB cap and
// started again as soon as it ends.
void BM_PollWhileStreaming(benchmark::State& state) {
  fw::test::LoopbackServer server;
  fw::World world;
  fw::WebClient& client = world.GetSystem<fw::WebClient>();
  std::vector<fw::WebRequestPtr> requests(static_cast<std::size_t>(state.range(0)));
  std::vector<double> polls;
  for (auto _ : state) {
    for (fw::WebRequestPtr& r : requests) {
      if (!r || r->isDone()) r = client.Get(server.Url("/endless"));
    }
    const Clock::time_point start = Clock::now();
    client.Poll();
    polls.push_back(Ms(Clock::now() - start));
  }
  std::sort(polls.begin(), polls.end());
  state.counters["p99_poll_ms"] = polls[polls.size() * 99 / 100];
  state.counters["worst_poll_ms"] = polls.back();
  state.counters["MB_streamed"] = static_cast<double>(server.streamedBytes()) / 1e6;
}
BENCHMARK(BM_PollWhileStreaming)->Arg(1)->Arg(8)->Iterations(3000)->Unit(benchmark::kMicrosecond);

// Polls with requests waiting on a server that accepted them and never answers.
void BM_PollWhileWaiting(benchmark::State& state) {
  fw::test::SilentPort silent;
  fw::World world;
  fw::WebClient& client = world.GetSystem<fw::WebClient>();
  std::vector<fw::WebRequestPtr> requests;
  for (int i = 0; i < 16; ++i) requests.push_back(client.Get(silent.Url("/never")));
  for (auto _ : state) client.Poll();
}
BENCHMARK(BM_PollWhileWaiting)->Iterations(3000)->Unit(benchmark::kMicrosecond);

// Whole frames from the manager's first frame until both banner sets are ready over loopback.
void BM_FramesWhileBannersBuild(benchmark::State& state) {
  fw::test::TempDir catalogue;
  std::filesystem::create_directories(catalogue.path() / "ad");
  std::filesystem::create_directories(catalogue.path() / "img");
  std::string slots;
  for (int screen = 4; screen >= 1; --screen) {
    for (const char slot : {'a', 'b', 'c'}) {
      const std::string name = fmt::format("{}{}", screen, slot);
      slots += fmt::format(
          R"({}{{"slotid":"s{}","adurl":"market://details?id=com.x.g{}","imgurl":"../img/{}.png?1"}})",
          slots.empty() ? "" : ",", name, name, name);
      std::ofstream(catalogue.path() / "img" / fmt::format("{}.png", name), std::ios::binary)
          << fw::test::SolidPng(512, 256, static_cast<std::uint8_t>(screen * 50), 120, 200);
    }
  }
  std::ofstream(catalogue.path() / "ad" / "1.json") << R"({"slots":[)" << slots << "]}";
  fw::test::LoopbackServer server(catalogue.path());
  double worst = 0.0;
  double worstFirst = 0.0;
  long frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fw::test::TempDir data;
    fw::World world;
    world.application.SetPersistentDataPath(data.path());
    // In the game the store is open long before the banners come; opening it is not theirs to pay.
    (void)world.GetSystem<fw::KeyValueStore>().GetInt("IAS_ADSlot_0");
    auto& m = world.CreateObject("m").AddComponent<fw::IAS_Manager>();
    m.IAS_AdURL = m.IAS_AdURL_Backscreen = server.Url("/ad/1.json");
    state.ResumeTiming();
    for (int i = 0; i < 5000 && !(m.Main_IASReady() && m.Backscreen_IASReady()); ++i) {
      const Clock::time_point start = Clock::now();
      world.Step(1.0f / 60.0f);
      // The first frame also opens the key-value store; it is told apart from the rest.
      double& slot = i == 0 ? worstFirst : worst;
      slot = std::max(slot, Ms(Clock::now() - start));
      ++frames;
    }
  }
  state.counters["worst_frame_ms"] = worst;
  state.counters["worst_first_frame_ms"] = worstFirst;
  state.counters["frames_per_build"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FramesWhileBannersBuild)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
