// Kill driver: plays `ferrowyn play --headless` again and again on one data folder, each run with
// its own random script, and kills it with SIGKILL at a random moment. After every kill the saved
// state must open as it is, keep every key, lose no more distance than the last second drove, and
// leave no temporary file behind.
//   kill_driver --ferrowyn EXE --work DIR [--kills N] [--seed S] [--max-seconds GAME_SECONDS]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/log_sinks.hpp"
#include "engine/store/store_database.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using fw::store::StoredValue;
using fw::store::ValueKind;

namespace {

struct Options {
  std::string ferrowyn;
  fs::path work;
  int kills = 10;
  std::uint64_t seed = 1;
  int maxSeconds = 40;
};

// [Units: s] The store flushes once per second of the game's unscaled clock, so a kill may lose
// what the last second of play added, never more.
constexpr double kFlushSeconds = 1.0;
// [Units: s] A run that prints nothing for this long has hung.
constexpr int kSilenceLimitMs = 60'000;
// [Units: km] The distance shows two decimals.
constexpr double kShownPrecision = 0.01;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "kill_driver: FAILED: %s\n", why.c_str());
  std::exit(1);
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--ferrowyn") {
      o.ferrowyn = value;
    } else if (flag == "--work") {
      o.work = value;
    } else if (flag == "--kills") {
      o.kills = std::stoi(value);
    } else if (flag == "--seed") {
      o.seed = std::stoull(value);
    } else if (flag == "--max-seconds") {
      o.maxSeconds = std::stoi(value);
    } else {
      Fail("unknown option " + flag);
    }
  }
  if (o.ferrowyn.empty() || o.work.empty() || o.kills < 1 || o.maxSeconds < 2)
    Fail("usage: kill_driver --ferrowyn EXE --work DIR [--kills N] [--seed S] [--max-seconds S]");
  return o;
}

// A random evening of play: answer the consent question, press Play, then every few seconds earn
// distance, visit the garage, pause and resume or go home, ask for free fuel, refuel.
std::string RandomScript(fw::RandomSource& rng, int seconds) {
  std::string s = "0.5 tap Continue\n1 tap Play\n";
  double t = 6.0;
  const auto at = [&](double dt, const std::string& step) {
    t += dt;
    s += std::to_string(t) + " " + step + "\n";
  };
  while (t < seconds) {
    t += rng.Range(1.0f, 5.0f);
    switch (rng.Range(0, 7)) {
      case 0:
        at(0, "cash " + std::to_string(rng.Range(1, 6)));
        break;
      case 1:
        at(0, "tap Garage");
        for (int n = rng.Range(0, 4); n > 0; --n) at(0.3, rng.Range(0, 2) == 0 ? "tap Next" : "tap Previous");
        at(0.3, "tap Select");
        at(0.3, "tap CloseGarage");
        break;
      case 2:
        at(0, "tap Pause");
        at(rng.Range(0.2f, 2.0f), "tap Resume");
        break;
      case 3:
        at(0, "tap Pause");
        at(0.5, "tap Home");
        at(1.0, "tap Play");
        break;
      case 4:
        at(0, "tap FuelVideo");
        at(6.5, "tap Close");
        break;
      case 5:
        at(0, "tap Refuel");
        break;
      default:
        at(0, "key Escape");
        at(0.5, "tap Resume");
        at(0.1, "tap QuitNo");
        break;
    }
  }
  return s;
}

struct Line {
  std::string text;
};

struct Run {
  std::vector<Line> lines;
  bool exited = false;  // ended by itself (not killed)
  int status = 0;
};

double Now(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// "  12 s  screen playing ...": the once-a-second report.
bool IsReport(const std::string& text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  return text.compare(i, 10, " s  screen") == 0;
}

// When to kill: at the first line of output (before the store opens), at the line saying what was
// saved (the store has just opened), or after that many once-a-second reports; then a few
// milliseconds later, so that the kill falls anywhere in a frame, a flush included.
struct KillAt {
  enum class Trigger : std::uint8_t { FirstLine, StoreOpened, Reports } trigger = Trigger::Reports;
  int reports = 0;
  int delayMs = 0;
};

KillAt RandomKill(fw::RandomSource& rng, int maxSeconds) {
  KillAt k;
  const int roll = rng.Range(0, 10);
  k.trigger = roll == 0 ? KillAt::Trigger::FirstLine
                        : (roll == 1 ? KillAt::Trigger::StoreOpened : KillAt::Trigger::Reports);
  k.reports = rng.Range(1, maxSeconds + 1);
  k.delayMs = rng.Range(0, 50);
  return k;
}

bool Triggers(const KillAt& k, const std::string& line, int reports) {
  switch (k.trigger) {
    case KillAt::Trigger::FirstLine:
      return true;
    case KillAt::Trigger::StoreOpened:
      return line.starts_with("saved state: ");
    case KillAt::Trigger::Reports:
      return reports >= k.reports;
  }
  return false;
}

// Starts the game and reads its lines until the kill (or its end, when `killAt` is empty).
Run PlayAndKill(const Options& o, const fs::path& script, std::uint64_t seed, std::optional<KillAt> killAt,
                int seconds = 100000) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) Fail("pipe");
  const fs::path data = o.work / "data";
  const std::vector<std::string> args = {
      o.ferrowyn,           "play",   "--headless",  "--seconds", std::to_string(seconds), "--seed",
      std::to_string(seed), "--data", data.string(), "--script",  script.string()};
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    setenv("LC_ALL", "C", 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);

  Run run;
  std::string pending;
  int reports = 0;
  std::optional<Clock::time_point> killTime;
  for (;;) {
    int waitMs = kSilenceLimitMs;
    if (killTime) {
      waitMs = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(*killTime - Clock::now()).count());
      if (waitMs <= 0) break;
    }
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, waitMs) == 0) {
      if (killTime) break;
      ::kill(pid, SIGKILL);
      Fail("the game printed nothing for a minute");
    }
    char buffer[4096];
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) {
      run.exited = true;
      break;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      run.lines.push_back({pending.substr(0, nl)});
      pending.erase(0, nl + 1);
      if (IsReport(run.lines.back().text)) ++reports;
      if (killAt && !killTime && Triggers(*killAt, run.lines.back().text, reports))
        killTime = Clock::now() + std::chrono::milliseconds(killAt->delayMs);
    }
  }
  if (!run.exited) ::kill(pid, SIGKILL);
  close(out[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

std::string Output(const Run& run) {
  std::string all;
  for (const Line& l : run.lines) all += l.text + "\n";
  return all;
}

// The number in "distance   03.10 km" or "distance driven now 3.10 km".
std::optional<double> ShownDistance(const std::string& text) {
  for (const std::string_view lead : {"distance driven now ", "distance "}) {
    const std::size_t at = text.find(lead);
    if (at == std::string::npos) continue;
    const std::size_t from = text.find_first_not_of(' ', at + lead.size());
    if (from == std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double km = std::strtod(text.c_str() + from, &end);
    if (end == text.c_str() + from || std::string_view(end).substr(0, 3) != " km") return std::nullopt;
    return km;
  }
  return std::nullopt;
}

// The distances the game showed, at the game time of their line (its first number), and the game
// time of the last line.
struct Shown {
  std::vector<std::pair<double, double>> distances;
  double lastSeconds = 0.0;
};

Shown ShownDistances(const Run& run) {
  Shown shown;
  for (const Line& l : run.lines) {
    char* end = nullptr;
    const double seconds = std::strtod(l.text.c_str(), &end);
    if (end == l.text.c_str() || !(IsReport(l.text) || l.text.find(" s  cash ") != std::string::npos))
      continue;
    shown.lastSeconds = std::max(shown.lastSeconds, seconds);
    if (const std::optional<double> km = ShownDistance(l.text)) shown.distances.emplace_back(seconds, *km);
  }
  return shown;
}

struct Snapshot {
  std::map<std::string, StoredValue> values;
  [[nodiscard]] double Distance() const {
    const auto it = values.find("DriftCount");
    return it == values.end() ? 0.1 : it->second.floatValue;  // the game's default
  }
};

// What the next run of the game will find, read the way it reads it.
Snapshot OpenStore(const fs::path& data, int kill) {
  const fs::path folder = data / "store";
  std::vector<std::string> errors;
  const int sink = fw::Log::AddSink([&](fw::LogLevel level, std::string_view text) {
    if (level == fw::LogLevel::Error) errors.emplace_back(text);
  });
  std::vector<StoredValue> values;
  std::string error;
  const bool opened = fw::store::Database::Open(folder / "store.db", values, error) != nullptr;
  fw::Log::RemoveSink(sink);
  const std::string where = "after kill " + std::to_string(kill) + ": ";
  if (!opened) Fail(where + "the store does not open: " + error);
  if (!errors.empty()) Fail(where + "opening the store: " + errors.front());
  Snapshot s;
  for (StoredValue& v : values) {
    const std::string key = v.key;
    if (!s.values.emplace(key, std::move(v)).second) Fail(where + "key \"" + key + "\" is stored twice");
  }
  return s;
}

// Every key the game writes, its kind and the values it can hold.
void CheckKeys(const Snapshot& now, const Snapshot& before, const std::string& where) {
  static const std::map<std::string, std::pair<int, int>> kInts = {{"TotalWatchedVideos", {0, 1'000'000}},
                                                                   {"PlayerNo", {0, 5}},
                                                                   {"AudioVolume", {0, 1}},
                                                                   {"Game Won", {0, 1}},
                                                                   {"AdForCar", {0, 1}},
                                                                   {"AdForFuel", {0, 1}},
                                                                   {"npa", {0, 1}},
                                                                   {"PolicyCheck", {0, 1}},
                                                                   {"yesprivacy", {0, 1}},
                                                                   {"ControlsType", {0, 3}}};
  for (const auto& [key, v] : now.values) {
    if (key == "DriftCount") {
      if (v.kind != ValueKind::Float || !std::isfinite(v.floatValue) || v.floatValue < 0.0)
        Fail(where + "DriftCount is garbled");
      continue;
    }
    const auto range = kInts.find(key);
    const bool slot = key.starts_with("IAS_ADSlot_");
    if (range == kInts.end() && !slot) Fail(where + "an unknown key \"" + key + "\"");
    if (v.kind != ValueKind::Int) Fail(where + "\"" + key + "\" is no longer an int");
    const auto [lo, hi] = slot ? std::pair{0, 1'000'000} : range->second;
    if (v.intValue < lo || v.intValue > hi)
      Fail(where + "\"" + key + "\" holds " + std::to_string(v.intValue));
  }
  for (const auto& [key, v] : before.values) {
    const auto it = now.values.find(key);
    if (it == now.values.end()) Fail(where + "the key \"" + key + "\" is lost");
    if (it->second.kind != v.kind) Fail(where + "the key \"" + key + "\" changed its kind");
  }
  const auto count = [](const Snapshot& s, const char* key) {
    const auto it = s.values.find(key);
    return it == s.values.end() ? 0 : it->second.intValue;
  };
  if (count(now, "TotalWatchedVideos") < count(before, "TotalWatchedVideos"))
    Fail(where + "TotalWatchedVideos went down");
}

// Files the game keeps in its data folder; a temporary file left by a write the kill cut short is
// not one of them, unless the run after it cleared it away.
bool KeptFile(const std::string& name) {
  if (name == "store/store.db" || name == "store/store.db-wal" || name == "store/store.db-shm" ||
      name.starts_with("analytics/events.jsonl"))  // rotated to .1 and .2
    return true;
  // The banner cache: "<game>_<stamp>.png" beside the store.
  const std::size_t underscore = name.rfind('_');
  const std::size_t dot = name.rfind('.');
  if (underscore == std::string::npos || dot == std::string::npos || dot < underscore + 2) return false;
  const bool plainName = std::all_of(name.begin(), name.begin() + static_cast<long>(underscore), [](char c) {
    return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c));
  });
  const bool stamp =
      std::all_of(name.begin() + static_cast<long>(underscore) + 1, name.begin() + static_cast<long>(dot),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  return underscore > 0 && plainName && stamp && (name.substr(dot) == ".png" || name.substr(dot) == ".jpg");
}

std::vector<std::string> StrayFiles(const fs::path& data) {
  std::vector<std::string> stray;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(data, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string name = fs::relative(it->path(), data).string();
    if (!KeptFile(name)) stray.push_back(name);
  }
  return stray;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  fw::Log::SetConsoleEnabled(false);
  std::error_code ec;
  fs::remove_all(o.work, ec);
  fs::create_directories(o.work);
  const fs::path data = o.work / "data";
  const Clock::time_point start = Clock::now();
  fw::RandomSource rng(o.seed);

  Snapshot before;
  double worstLag = 0.0;   // [Units: s] game time from the oldest unsaved distance to the kill
  double worstLoss = 0.0;  // [Units: km] shown but not saved
  int startupKills = 0;
  int flushedRuns = 0;
  std::vector<std::string> strayBefore;
  for (int kill = 1; kill <= o.kills; ++kill) {
    const std::string where = "after kill " + std::to_string(kill) + ": ";
    const fs::path script = o.work / "script.txt";
    std::ofstream(script) << RandomScript(rng, o.maxSeconds);
    const KillAt killAt = RandomKill(rng, o.maxSeconds);
    if (killAt.trigger != KillAt::Trigger::Reports) ++startupKills;
    const Run run = PlayAndKill(o, script, o.seed * 1000 + static_cast<std::uint64_t>(kill), killAt);
    if (run.exited) Fail(where + "the game ended by itself:\n" + Output(run));
    for (const Line& l : run.lines) {
      if (l.text.find("error: ") != std::string::npos)
        Fail(where + "the game logged " + l.text + "\n" + Output(run));
    }

    const Snapshot now = OpenStore(data, kill);
    CheckKeys(now, before, where);
    const double saved = now.Distance();
    if (saved + 1e-6 < before.Distance())
      Fail(where + "DriftCount went down from " + std::to_string(before.Distance()) + " to " +
           std::to_string(saved));
    if (saved > before.Distance() + 1e-6) ++flushedRuns;
    const Shown shown = ShownDistances(run);
    for (const auto& [seconds, km] : shown.distances) {
      if (km <= saved + kShownPrecision) continue;
      const double lag = shown.lastSeconds - seconds;
      worstLag = std::max(worstLag, lag);
      worstLoss = std::max(worstLoss, km - saved);
      if (lag >= kFlushSeconds + 1e-3)
        Fail(where + "the game showed " + std::to_string(km) + " km at " + std::to_string(seconds) +
             " s and ran to " + std::to_string(shown.lastSeconds) + " s, but only " + std::to_string(saved) +
             " km were saved");
    }

    // A temporary file may be cut short by a kill, but the next run must not be left with it.
    const std::vector<std::string> stray = StrayFiles(data);
    for (const std::string& name : stray) {
      if (std::find(strayBefore.begin(), strayBefore.end(), name) != strayBefore.end())
        Fail(where + "\"" + name + "\" is still there a run after a kill left it");
    }
    strayBefore = stray;
    before = now;
    const std::string when = killAt.trigger == KillAt::Trigger::FirstLine ? "at start"
                             : killAt.trigger == KillAt::Trigger::StoreOpened
                                 ? "as the store opened"
                                 : "after " + std::to_string(killAt.reports) + " s";
    std::printf("kill %3d %s (+%d ms): %zu lines, game ran to %.0f s, DriftCount %.4f%s\n", kill,
                when.c_str(), killAt.delayMs, run.lines.size(), shown.lastSeconds, saved,
                stray.empty() ? "" : (" (left " + stray.front() + ")").c_str());
    std::fflush(stdout);
  }

  // A last run that ends normally starts from exactly what the last kill left.
  const fs::path quiet = o.work / "script.txt";
  std::ofstream(quiet) << "1 tap Play\n";
  const Run last = PlayAndKill(o, quiet, o.seed, std::nullopt, 3);
  char expected[64];
  std::snprintf(expected, sizeof expected, "DriftCount %.4f", before.Distance());
  if (!last.exited) Fail("the last run did not end");
  const std::string out = Output(last);
  if (out.find(std::string("saved state: ")) == std::string::npos || out.find(expected) == std::string::npos)
    Fail(std::string("the last run did not start from ") + expected + ":\n" + out);
  std::printf(
      "kill_driver: %d kills (%d during start-up, %d after a flush of new distance), %.0f s; worst unsaved "
      "distance %.3f km, shown %.2f s of game before the kill; DriftCount %.4f; no key lost or garbled, no "
      "stray "
      "file\n",
      o.kills, startupKills, flushedRuns, Now(start), worstLoss, worstLag, before.Distance());
  return 0;
}
