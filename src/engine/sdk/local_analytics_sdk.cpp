// LocalAnalyticsSdk: the dependency check on worker threads and a background JSON-lines writer
// with a size cap and rotation.
#include "engine/sdk/local_analytics_sdk.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/log.hpp"

namespace fw {

namespace {

// Records analytics events as JSON lines without making the caller wait for the disk. LogEvent
// checks names, builds a line and puts it in a bounded queue; one writer thread takes the whole
// queue as a batch and appends it to the current file, rotating that file when the next line would
// not fit. Dependency checks run on threads of their own and call back from there. The queue and
// the writer's flags are shared under one mutex, the list of check threads under another. Shutdown
// joins the checks before it stops the writer.
constexpr const char* kEventsFile = "events.jsonl";
constexpr std::size_t kMaxNameLength = 40;

// Accepts "level_up" but refuses "2nd", "_x" and the empty name. The casts to unsigned char matter
// because isalpha and isalnum are undefined for negative char values, which UTF-8 bytes can be.
bool IsValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  if (std::isalpha(static_cast<unsigned char>(name.front())) == 0) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; });
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Counts through the enumerators from 0, so DependencyStatus must stay without gaps and keep
// UnavailableOther as its last value.
std::optional<DependencyStatus> StatusByName(std::string_view name) {
  for (int i = 0; i <= static_cast<int>(DependencyStatus::UnavailableOther); ++i) {
    const auto s = static_cast<DependencyStatus>(i);
    if (DependencyStatusName(s) == name) return s;
  }
  return std::nullopt;
}

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

LocalAnalyticsSettings LocalAnalyticsSettings::FromEnvironment(LocalAnalyticsSettings base) {
  if (const char* status = std::getenv("FERROWYN_ANALYTICS_STATUS"); status != nullptr && *status != '\0') {
    if (const auto s = StatusByName(status)) {
      base.forcedStatus = *s;
    } else {
      Log::Error("FERROWYN_ANALYTICS_STATUS names no dependency status: \"{}\"", status);
    }
  }
  return base;
}

struct LocalAnalyticsSdk::Impl {
  explicit Impl(LocalAnalyticsSettings s) : settings(std::move(s)) {
    settings.maxFileBytes = std::max<std::uint64_t>(settings.maxFileBytes, 1024);
    settings.keepRotatedFiles = std::max(0, settings.keepRotatedFiles);
    settings.maxQueuedEvents = std::max<std::size_t>(settings.maxQueuedEvents, 1);
    std::error_code ec;
    // Looked up before the writer thread starts, since that thread creates the file and a first
    // run would then look like a later one.
    hadEvents = std::filesystem::exists(settings.folder / kEventsFile, ec);
    session = fmt::format("{}-{}", NowMs(), static_cast<long>(::getpid()));
    app = std::make_shared<const AnalyticsApp>(AnalyticsApp{"[DEFAULT]"});
    // Started last, because the loop uses the settings and members prepared above.
    writer = std::thread([this] { WriterLoop(); });
  }

  // The checks go first: they hold a plain pointer to this object and their callbacks may still
  // log events. The flag is set under the mutex so that the writer cannot miss it between testing
  // its condition and going to sleep.
  ~Impl() {
    JoinChecks();
    {
      const std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    writer.join();
  }

  // Takes the threads out under the lock but joins them without it, so a callback that starts
  // another check can get the lock instead of deadlocking against this join.
  void JoinChecks() {
    std::vector<std::thread> running;
    {
      const std::lock_guard lock(checksMutex);
      running.swap(checks);
    }
    for (std::thread& t : running) t.join();
  }

  // Creates the folder if needed and then tests it for write access. A forced status returns
  // before the disk is touched.
  DependencyStatus Check() const {
    if (settings.forcedStatus) return *settings.forcedStatus;
    std::error_code ec;
    std::filesystem::create_directories(settings.folder, ec);
    if (ec) return DependencyStatus::UnavailablePermission;
    return ::access(settings.folder.c_str(), W_OK) == 0 ? DependencyStatus::Available
                                                        : DependencyStatus::UnavailablePermission;
  }

  // A full queue refuses the new event and keeps the older ones. The error is logged once, and can
  // be logged again after the writer has taken a batch.
  void Enqueue(std::string line) {
    {
      const std::lock_guard lock(mutex);
      if (queue.size() >= settings.maxQueuedEvents) {
        ++dropped;
        if (!queueFullReported) {
          queueFullReported = true;
          Log::Error("Analytics: too many events waiting to be written; dropping events");
        }
        return;
      }
      queue.push_back(std::move(line));
    }
    wake.notify_all();
  }

  void WriterLoop() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopping || !queue.empty(); });
      // Stopping alone does not end the loop; events still queued are written first.
      if (queue.empty() && stopping) return;
      std::deque<std::string> batch;
      batch.swap(queue);
      queueFullReported = false;
      // Set before the lock is released: the queue is already empty while the batch is being
      // written, and without this flag Flush would return too early. Writing without the lock
      // keeps callers of LogEvent from waiting on the disk.
      writing = true;
      lock.unlock();
      WriteBatch(batch);
      lock.lock();
      writing = false;
      idle.notify_all();
    }
  }

  // Stops at the first line that fails and counts the rest as dropped: if the fourth of 10 lines
  // fails, 3 are written and 7 dropped. A batch written in full arms the error message again.
  void WriteBatch(const std::deque<std::string>& batch) {
    std::string error;
    std::size_t written = 0;
    for (const std::string& line : batch) {
      if (!AppendLine(line, error)) break;
      ++written;
    }
    if (written == batch.size()) {
      writeFailureReported = false;
      return;
    }
    dropped += batch.size() - written;
    if (!writeFailureReported) {
      writeFailureReported = true;
      Log::Error("Analytics: could not write events to \"{}\" ({}); dropping events until it can",
                 (settings.folder / kEventsFile).string(), error);
    }
  }

  bool AppendLine(const std::string& line, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(settings.folder, ec);
    const std::filesystem::path path = settings.folder / kEventsFile;
    std::uint64_t before = FileSize(path);
    // With a limit of 1024, a file of 1000 bytes and a line of 30 give 1031 with the newline, so
    // the file is rotated first. An empty or missing file is not rotated, so a line longer than
    // the limit still gets written.
    if (before > 0 && before + line.size() + 1 > settings.maxFileBytes) {
      Rotate();
      // Measured again because the rotation may have failed and left the file in place; this size
      // is also where a failed append is cut back to.
      before = FileSize(path);
    }
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (f == nullptr) {
      error = ErrnoText();
      return false;
    }
    const bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size() &&
                    std::fputc('\n', f) != EOF && std::fflush(f) == 0;
    // Read before fclose, which may change errno.
    if (!ok) error = ErrnoText();
    std::fclose(f);
    // A line cut short by a full disk would spoil the file for readers: take it back out.
    if (!ok) std::filesystem::resize_file(path, before, ec);
    return ok;
  }

  // A file that is missing or cannot be measured counts as 0 bytes.
  static std::uint64_t FileSize(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
  }

  void Rotate() {
    std::error_code ec;
    const auto rotated = [&](int n) { return settings.folder / fmt::format("events.{}.jsonl", n); };
    if (settings.keepRotatedFiles == 0) {
      std::filesystem::remove(settings.folder / kEventsFile, ec);
      return;
    }
    std::filesystem::remove(rotated(settings.keepRotatedFiles), ec);
    // Runs from the oldest down so that no file is renamed over one not yet moved. With 2 kept,
    // events.2 is deleted, events.1 becomes events.2, and the current file then becomes events.1.
    for (int n = settings.keepRotatedFiles - 1; n >= 1; --n) {
      if (std::filesystem::exists(rotated(n), ec)) std::filesystem::rename(rotated(n), rotated(n + 1), ec);
    }
    std::filesystem::rename(settings.folder / kEventsFile, rotated(1), ec);
  }

  LocalAnalyticsSettings settings;
  std::string session;
  bool hadEvents = false;
  std::shared_ptr<const AnalyticsApp> app;
  // Atomic because check callbacks run on worker threads and may log events or switch collection
  // while other threads do the same.
  std::atomic<bool> collecting{false};
  std::atomic<bool> sessionStarted{false};
  // Raised both by threads that find the queue full and by the writer when the disk refuses.
  std::atomic<std::uint64_t> dropped{0};

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<std::string> queue;
  bool stopping = false;
  bool writing = false;
  bool queueFullReported = false;
  bool writeFailureReported = false;  // writer thread only
  std::thread writer;

  std::mutex checksMutex;
  std::vector<std::thread> checks;
};

LocalAnalyticsSdk::LocalAnalyticsSdk(LocalAnalyticsSettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}

// Defined here, where Impl is complete, as the unique_ptr needs to destroy it.
LocalAnalyticsSdk::~LocalAnalyticsSdk() = default;

void LocalAnalyticsSdk::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> onComplete) {
  const std::lock_guard lock(impl_->checksMutex);
  // The callback runs on the worker thread, not on the caller's. The plain pointer stays valid
  // because the destructor of Impl joins these threads.
  impl_->checks.emplace_back([impl = impl_.get(), done = std::move(onComplete)] {
    const DependencyStatus status = impl->Check();
    if (done) done(status);
  });
}

void LocalAnalyticsSdk::SetAnalyticsCollectionEnabled(bool enabled) {
  // Switched on before the session events below, which LogEvent would otherwise discard.
  impl_->collecting = enabled;
  // The exchange is skipped when turning collection off, so an early "off" does not use up the
  // session start. Later switches back on log nothing.
  if (!enabled || impl_->sessionStarted.exchange(true)) return;
  if (!impl_->hadEvents) LogEvent("first_open");
  LogEvent("session_start");
}

bool LocalAnalyticsSdk::analyticsCollectionEnabled() const { return impl_->collecting; }

std::shared_ptr<const AnalyticsApp> LocalAnalyticsSdk::DefaultInstance() { return impl_->app; }

// Names are checked before the collection switch, so a bad event name is reported even while
// collection is off. A bad parameter name costs only that parameter, and of two parameters with
// the same name the later one wins.
void LocalAnalyticsSdk::LogEvent(std::string_view name, std::vector<AnalyticsParameter> parameters) {
  if (!IsValidName(name)) {
    Log::Error("Analytics: event name \"{}\" is not 1 to 40 letters, digits or '_' starting with a letter",
               name);
    return;
  }
  if (!impl_->collecting) return;
  nlohmann::json params = nlohmann::json::object();
  for (AnalyticsParameter& p : parameters) {
    if (!IsValidName(p.name)) {
      Log::Error("Analytics: parameter \"{}\" of event \"{}\" has a name that is not allowed; left out",
                 p.name, name);
      continue;
    }
    std::visit([&](auto& v) { params[p.name] = std::move(v); }, p.value);
  }
  const nlohmann::json line = {
      {"time_ms", NowMs()}, {"session", impl_->session}, {"name", std::string(name)}, {"params", params}};
  // The compact dump escapes line breaks inside strings, which keeps an event on one line. Invalid
  // UTF-8 is replaced, where the default handler would throw.
  impl_->Enqueue(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Joins the checks first, since their callbacks may queue events, then waits until the queue is
// empty and no batch is in hand. Called from such a callback, it would have a thread join itself.
void LocalAnalyticsSdk::Flush() {
  impl_->JoinChecks();
  std::unique_lock lock(impl_->mutex);
  impl_->idle.wait(lock, [&] { return impl_->queue.empty() && !impl_->writing; });
}

std::filesystem::path LocalAnalyticsSdk::eventsPath() const { return impl_->settings.folder / kEventsFile; }

std::uint64_t LocalAnalyticsSdk::droppedEvents() const { return impl_->dropped; }

}  // namespace fw
