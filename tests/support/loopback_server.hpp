// LoopbackServer: an HTTP server on 127.0.0.1 for tests, serving a folder and routes that misbehave
// on purpose; SilentPort: a port that accepts connections and never answers.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "support/test_world.hpp"

namespace httplib {
class Server;
}

namespace fw::test {

class LoopbackServer {
 public:
  // Serves `root` (may be empty) at "/" plus the misbehaving routes:
  //   /status/<n>     answers with that HTTP status
  //   /cut            announces 1000 bytes, sends 100 and hangs up
  //   /huge           announces 1 GiB and streams zeros for as long as the client reads
  //   /endless        streams zeros without announcing a length
  //   /to-file        redirects to file:///etc/hostname
  //   /to/<path>      redirects to /<path>
  explicit LoopbackServer(const std::filesystem::path& root = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  [[nodiscard]] int port() const { return port_; }
  // "http://127.0.0.1:<port><path>"
  [[nodiscard]] std::string Url(std::string_view path) const;
  // Adds a route answering `body` with `contentType`.
  void Route(const std::string& path, std::string body, std::string contentType = "application/octet-stream");
  // Requests that reached the server for `path` so far.
  [[nodiscard]] int Hits(const std::string& path) const;
  [[nodiscard]] int TotalHits() const;
  // Bytes the streaming routes have sent so far.
  [[nodiscard]] std::size_t streamedBytes() const { return streamed_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, int> hits_;
  std::atomic<std::size_t> streamed_{0};
};

class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  [[nodiscard]] std::string Url(std::string_view path) const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// PNG bytes of a small picture of one colour.
std::string SolidPng(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// The first bytes of a PNG that claims to be `width` x `height` pixels (and holds no pixels).
std::string PngHeaderClaiming(std::uint32_t width, std::uint32_t height);

// Steps the world until `done` holds or `maxFrames` frames have run, waiting up to 50 ms for
// network activity before each frame instead of spinning. Returns whether `done` held.
bool StepUntil(TestWorld& tw, const std::function<bool()>& done, int maxFrames = 400);

}  // namespace fw::test
