// LoopbackServer and SilentPort implementation on cpp-httplib and a bare socket.
#include "support/loopback_server.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/color.hpp"
#include "platform/image_io.hpp"
#include "platform/texture.hpp"
#include "platform/web_request.hpp"

namespace fw::test {

// Runs an HTTP server on its own thread for tests of a client, and holds helpers that make PNG
// bytes and step a world while requests are under way. The constructor registers the routes, binds
// a port and returns once the loop runs, so Url can be used at once. Handlers run on the server's
// threads, so the hit counts are shared under a mutex and the streamed byte count is atomic.
// SilentPort does without the library: it listens but never accepts.
LoopbackServer::LoopbackServer(const std::filesystem::path& root)
    : server_(std::make_unique<httplib::Server>()) {
  httplib::Server& s = *server_;
  if (!root.empty()) s.set_mount_point("/", root.string());
  // One request per connection, so that stopping never waits for an idle client to leave.
  s.set_keep_alive_max_count(1);
  // Counted before the answer goes out, so that a client that has its answer sees the count.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& /*res*/) {
    const std::lock_guard lock(mutex_);
    ++hits_[req.path];
    // Counting must not answer the request: Unhandled sends it on to the mounted folder or a
    // route.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    // The pattern lets only digits through to stoi.
    res.status = std::stoi(req.matches[1]);
    res.set_content("status page", "text/plain");
  });
  s.Get("/cut", [](const httplib::Request& /*req*/, httplib::Response& res) {
    res.set_content_provider(1000, "application/octet-stream",
                             [](std::size_t offset, std::size_t /*length*/, httplib::DataSink& sink) {
                               // The second call comes at offset 100; returning false there breaks
                               // off the transfer, 900 bytes short of the announced 1000.
                               if (offset > 0) return false;
                               const std::string part(100, 'x');
                               sink.write(part.data(), part.size());
                               return true;
                             });
  });
  // Feeds both streaming routes. A failed write means the client has gone, so it returns false to
  // end the stream, and bytes are counted only after a write succeeds.
  auto zeros = [this](std::size_t /*offset*/, httplib::DataSink& sink) {
    static const std::string chunk(std::size_t{64} * 1024, '\0');
    if (!sink.write(chunk.data(), chunk.size())) return false;
    streamed_ += chunk.size();
    return true;
  };
  s.Get("/huge", [zeros](const httplib::Request& /*req*/, httplib::Response& res) {
    // 1 GiB is 16384 chunks of 64 KiB.
    res.set_content_provider(std::size_t{1} << 30, "application/octet-stream",
                             [zeros](std::size_t offset, std::size_t /*length*/, httplib::DataSink& sink) {
                               return zeros(offset, sink);
                             });
  });
  s.Get("/endless", [zeros](const httplib::Request& /*req*/, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", zeros);
  });
  s.Get("/to-file", [](const httplib::Request& /*req*/, httplib::Response& res) {
    res.set_redirect("file:///etc/hostname");
  });
  s.Get(R"(/to/(.*))", [](const httplib::Request& req, httplib::Response& res) {
    // The captured part lacks its leading slash, so "/to/a/b" redirects to "/a/b".
    res.set_redirect(std::string("/").append(req.matches[1]));
  });
  // Binding happens before the thread starts, so that port_ is fixed when the constructor returns.
  port_ = s.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing until the loop runs, so a quick test must not get there first.
  while (!server_->is_running()) std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() {
  // stop() makes the listening call return; the join must follow before server_ is destroyed,
  // because the thread still uses it.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackServer::Route(const std::string& path, std::string body, std::string contentType) {
  // The handler owns the body and content type, so the caller's strings need not outlive this
  // call.
  server_->Get(path, [body = std::move(body), contentType = std::move(contentType)](
                         const httplib::Request& /*req*/, httplib::Response& res) {
    res.set_content(body, contentType);
  });
}

int LoopbackServer::Hits(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  // Looked up with find, so that asking about a path never requested gives 0 and adds no entry.
  const auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

int LoopbackServer::TotalHits() const {
  const std::lock_guard lock(mutex_);
  int total = 0;
  for (const auto& [path, n] : hits_) total += n;
  return total;
}

SilentPort::SilentPort() {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname below reads back which.
  addr.sin_port = 0;
  // The kernel completes handshakes for the listen queue by itself, so a client connects and then
  // waits for an answer that never comes.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 8) != 0)
    throw std::runtime_error("SilentPort: cannot listen on the loopback");
  socklen_t len = sizeof addr;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

SilentPort::~SilentPort() {
  if (fd_ >= 0) close(fd_);
}

std::string SilentPort::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string SolidPng(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const auto t =
      Texture::Filled("solid", width, height, Color{red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f});
  const std::vector<std::uint8_t> png = EncodePng(*t);
  return {png.begin(), png.end()};
}

std::string PngHeaderClaiming(std::uint32_t width, std::uint32_t height) {
  std::string b = "\x89PNG\r\n\x1a\n";
  // The length is given because the text starts with zero bytes, at which a plain C string would
  // end. The 0x0d is the chunk's data length: 4 + 4 bytes of size and 5 of format.
  b += std::string("\0\0\0\x0dIHDR", 8);
  for (const std::uint32_t v : {width, height}) {
    // PNG stores numbers with the high byte first: 300 goes out as 00 00 01 2c.
    for (int shift = 24; shift >= 0; shift -= 8)
      b += static_cast<char>((v >> static_cast<unsigned>(shift)) & 0xffU);
  }
  // 8 bits per channel, RGBA, three zero method bytes, then four zeros in the place of the
  // checksum.
  b += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
  return b;
}

// The condition is tested before each frame and once more after the last, so one that already
// holds costs no frame. With the default 400 frames the waits add up to at most about 20 s.
bool StepUntil(TestWorld& tw, const std::function<bool()>& done, int maxFrames) {
  WebClient& client = tw.world().GetSystem<WebClient>();
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    client.WaitForActivity(50);
    tw.Step();
  }
  return done();
}

}  // namespace fw::test
