// Web requests: http, https and file:// downloads that run beside the frame and finish while the
// world steps; a routine waits for one with `co_await *request`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/routine.hpp"
#include "platform/texture.hpp"
#include "platform/world.hpp"

namespace fw {

// [Units: bytes] Body cap when a caller names none.
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{8} << 20;

struct WebRequestOptions {
  // [Units: bytes] [Limit: > 0] A body larger than this fails with "too large" and is dropped; the
  // transfer stops as soon as the cap is passed (or at once when the answer announces its size).
  std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
  // [Units: s] [Limit: > 0] Time to reach the server.
  double connectTimeoutSeconds = 10.0;
  // [Units: s] [Limit: > 0] Time for the whole request, redirects included.
  double totalTimeoutSeconds = 30.0;
  // [Limit: 0..10] Redirects followed; each may lead only to http or https, never to file://.
  int maxRedirects = 3;
  // [Units: pixels] [Limit: 1..16384] Texture() refuses pictures wider or taller than this, read
  // from the header before any pixel is decoded.
  int maxImageSide = 4096;
};

// One request. Created by WebClient::Get; shared between the caller and the client, and cancelled
// when the caller lets go of it before it is done. Main thread only.
class WebRequest final : public Waitable {
 public:
  explicit WebRequest(std::string url, WebRequestOptions options) : url_(std::move(url)), options_(options) {}

  [[nodiscard]] const std::string& url() const { return url_; }
  [[nodiscard]] const WebRequestOptions& options() const { return options_; }
  [[nodiscard]] bool isDone() const { return done_; }
  [[nodiscard]] bool IsDone() const override { return done_; }
  // Empty on success; otherwise names the cause: "timed out ...", "too large ...", "HTTP status
  // 404", "refused scheme ...", "refused redirect to ...", "cut short ...", or curl's own reason.
  [[nodiscard]] const std::string& error() const { return error_; }
  // The body received (empty after a failure).
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  [[nodiscard]] std::string_view text() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }
  // HTTP status of the last answer; 0 for file:// and for failures before an answer.
  [[nodiscard]] long responseCode() const { return responseCode_; }

  // The body decoded as a picture, on first call; nullptr when the request failed or the bytes are
  // not a picture within options().maxImageSide (textureError() then says why). Shared, read-only.
  [[nodiscard]] TexturePtr Texture() const;
  [[nodiscard]] const std::string& textureError() const { return textureError_; }

  // Set by the client when the request ends.
  void Finish(std::string error, std::vector<std::uint8_t> bytes, long responseCode);

 private:
  std::string url_;
  WebRequestOptions options_;
  bool done_ = false;
  std::string error_;
  std::vector<std::uint8_t> bytes_;
  long responseCode_ = 0;
  mutable bool decoded_ = false;
  mutable TexturePtr texture_;
  mutable std::string textureError_;
};

using WebRequestPtr = std::shared_ptr<WebRequest>;

// The world's web client: starts requests at once and advances every transfer once per frame
// without waiting on the network (after Update, so that a routine resumes in the frame its request
// finishes). One poll takes in at most about 512 KiB from all transfers together, so that a fast
// connection never costs a frame; the rest waits in the connection for the next frame. TLS
// certificates and host names are verified.
class WebClient : public WorldSystem {
 public:
  explicit WebClient(World& world);
  ~WebClient() override;
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  // Starts a GET of `url`. Schemes other than http, https and file (and file:// addresses that name
  // a host) are refused: the request comes back already done, with the error.
  WebRequestPtr Get(std::string_view url, const WebRequestOptions& options = {});

  // Advances every transfer without blocking; the world calls it once per frame.
  void Poll();
  void OnAfterUpdate(float dt) override;

  // Blocks until a transfer has something to do or `maxMilliseconds` pass, then polls. For tools
  // and tests that have nothing else to do; never called from a frame.
  void WaitForActivity(int maxMilliseconds);

  // Requests started and not yet done.
  [[nodiscard]] std::size_t activeCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Shortcut: world.GetSystem<WebClient>().Get(url, options).
inline WebRequestPtr WebGet(World& world, std::string_view url, const WebRequestOptions& options = {}) {
  return world.GetSystem<WebClient>().Get(url, options);
}

// The scheme of an address in lower case ("http", "file"), or "" when it has none.
[[nodiscard]] std::string UrlScheme(std::string_view url);
// A file:// address for an absolute local path, with the characters that would change its meaning
// percent-encoded.
[[nodiscard]] std::string FileUrl(std::string_view absolutePath);
// `reference` resolved against `base` as a browser would: absolute addresses stay, "//host/x",
// "/x", "x" and "../x" take what they lack from `base`. The query ("?...") of `reference` is kept.
[[nodiscard]] std::string ResolveUrl(std::string_view base, std::string_view reference);

}  // namespace fw
