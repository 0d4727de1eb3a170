// Web requests on the libcurl multi interface: started at once, advanced once per frame, never
// waited for inside a frame.
#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "platform/image_io.hpp"
#include "platform/log.hpp"
#include "platform/web_request.hpp"

namespace fw {

namespace {

// [Units: bytes] What one poll takes in from all transfers together: enough for a banner in a frame
// or two, little enough that copying it never costs a frame.
constexpr std::size_t kPollByteBudget = std::size_t{512} << 10;
// [Units: bytes] Size of a piece of a body whose length was not announced.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

// libcurl's global setup must come before its other calls; the flag makes it run once, however
// many clients are created.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long Milliseconds(double seconds) {
  // curl reads a timeout of 0 as "use the default" or "no limit", so zero, negative and NaN become
  // the shortest real one, 1 ms. Rounding up does the same for tiny values: 0.0004 s gives 1, 2.5
  // s gives 2500. The cap is one day, which fits a 32-bit long.
  if (!(seconds > 0.0)) return 1;
  return static_cast<long>(std::min(std::ceil(seconds * 1000.0), 86'400'000.0));
}

// The host part of a file:// address: only none or "localhost" names this machine.
bool IsLocalFileUrl(std::string_view url) {
  constexpr std::string_view kPrefix = "file://";
  if (url.size() < kPrefix.size()) return false;
  const std::string_view rest = url.substr(kPrefix.size());
  const std::size_t slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  if (slash == std::string_view::npos) return false;
  return host.empty() || host == "localhost";
}

}  // namespace

// ---- Helpers on addresses ----

std::string UrlScheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // Digits, "+", "-" and "." may appear in a scheme but not start it.
    if (!alpha && (i == 0 || !other)) return {};
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return scheme;
}

std::string FileUrl(std::string_view absolutePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : absolutePath) {
    // Without the cast a byte above 127 could be negative and index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4U];
      out += kHex[c & 15U];
    }
  }
  return out;
}

namespace {

// Removes "." and ".." segments of a path that starts with "/".
std::string RemoveDotSegments(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 1;
  bool trailingSlash = false;
  // The test includes path.size() so that a trailing slash yields one last empty segment:
  // "/a/b/../c/" collects a, c and an empty part, and comes out as "/a/c/".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    const bool last = end == path.size();
    if (part == "..") {
      // A ".." above the root is dropped, so "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
      // A path ending in a dot segment names a directory and keeps its slash: "/a/b/.." gives
      // "/a/".
      trailingSlash = last;
    } else if (part == ".") {
      trailingSlash = last;
    } else {
      parts.push_back(part);
      trailingSlash = false;
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string_view p : parts) {
    out += '/';
    out += p;
  }
  if (out.empty() || trailingSlash) out += '/';
  return out;
}

}  // namespace

std::string ResolveUrl(std::string_view base, std::string_view reference) {
  if (!UrlScheme(reference).empty()) return std::string(reference);
  const std::string scheme = UrlScheme(base);
  if (scheme.empty()) return std::string(reference);
  std::string_view rest = base.substr(scheme.size() + 1);
  std::string authority;
  if (rest.starts_with("//")) {
    const std::size_t end = rest.find_first_of("/?#", 2);
    // The authority keeps its leading "//", so the prefix can be put together without knowing
    // whether there was one.
    authority = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  }
  std::string_view basePath = rest.substr(0, rest.find_first_of("?#"));
  if (basePath.empty()) basePath = "/";
  const std::string prefix = scheme + ":" + authority;

  if (reference.starts_with("//")) return scheme + ":" + std::string(reference);
  // An empty reference means the base itself, without its query or fragment.
  if (reference.empty()) return prefix + std::string(basePath);
  const std::size_t queryAt = reference.find_first_of("?#");
  const std::string_view refPath = reference.substr(0, queryAt);
  const std::string_view refQuery =
      queryAt == std::string_view::npos ? std::string_view{} : reference.substr(queryAt);
  if (refPath.empty()) return prefix + std::string(basePath) + std::string(refQuery);
  if (refPath.starts_with('/')) return prefix + RemoveDotSegments(refPath) + std::string(refQuery);
  // The last segment of the base path is replaced, not extended: "/a/b" contributes only "/a/".
  const std::string merged = std::string(basePath.substr(0, basePath.rfind('/') + 1)) + std::string(refPath);
  return prefix + RemoveDotSegments(merged) + std::string(refQuery);
}

// ---- WebRequest ----

void WebRequest::Finish(std::string error, std::vector<std::uint8_t> bytes, long responseCode) {
  done_ = true;
  error_ = std::move(error);
  // A body is kept only without an error, so a failed request never exposes part of one.
  bytes_ = error_.empty() ? std::move(bytes) : std::vector<std::uint8_t>{};
  responseCode_ = responseCode;
}

// Decodes on the first call after the request has finished and remembers the outcome, so that call
// bears the cost of decoding and later ones return the same texture or null.
TexturePtr WebRequest::Texture() const {
  if (decoded_) return texture_;
  if (!done_) return nullptr;  // not cached: the body may still come
  // Set before decoding, so an image that fails is not decoded again on each call.
  decoded_ = true;
  if (!error_.empty()) {
    textureError_ = error_;
    return nullptr;
  }
  DecodedImage image = DecodeImage(bytes_, url_, options_.maxImageSide);
  if (!image.ok()) {
    textureError_ = image.error;
    return nullptr;
  }
  texture_ = std::make_shared<const fw::Texture>(std::move(image.texture));
  return texture_;
}

// ---- WebClient ----

struct WebClient::Impl {
  // curl holds raw pointers to a Transfer and to its errorText. The map therefore stores it behind
  // a unique_ptr, whose target stays put when the map rehashes, and it must outlive its easy
  // handle.
  struct Transfer {
    Impl* client = nullptr;
    WebRequestPtr request;
    CURL* easy = nullptr;
    // The body in pieces, so that growing it never copies what came before; joined once at the end.
    std::vector<std::vector<std::uint8_t>> pieces;
    std::size_t size = 0;
    std::size_t cap = 0;
    bool tooLarge = false;
    bool paused = false;
    bool sized = false;
    char errorText[CURL_ERROR_SIZE] = {};
  };

  CURLM* multi = nullptr;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers;
  // Bytes taken in by the current poll; past the budget transfers pause until the next frame.
  std::size_t taken = 0;

  // curl calls this for each block of the body. Returning n accepts the block; another count,
  // apart from the pause code, aborts the transfer.
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* t = static_cast<Transfer*>(context);
    const std::size_t n = size * count;
    // size never exceeds cap, so the subtraction cannot wrap, whereas adding n to size might.
    if (n > t->cap - t->size) {
      t->tooLarge = true;
      return 0;  // ends the transfer with a write error
    }
    // The budget is checked before a block is taken, not against its length, so a poll can
    // overshoot by at most one block.
    if (t->client->taken >= kPollByteBudget) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // curl keeps this piece and hands it over again on resume
    }
    if (!t->sized) {
      // Room for an announced length at once (it is within the cap): one piece, no joining.
      t->sized = true;
      curl_off_t length = -1;
      // The announced length only decides how much to reserve. If it is unknown or wrong, the
      // pieces below still take the body, and the cap check above still holds.
      if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
          static_cast<std::uint64_t>(length) <= t->cap) {
        t->pieces.emplace_back().reserve(static_cast<std::size_t>(length));
      }
    }
    // A new piece starts when the block does not fit in the last one, so the insert below never
    // reallocates. A block larger than kPieceBytes gets a piece of its own size.
    if (t->pieces.empty() || t->pieces.back().capacity() - t->pieces.back().size() < n) {
      t->pieces.emplace_back().reserve(std::max(kPieceBytes, n));
    }
    t->pieces.back().insert(t->pieces.back().end(), data, data + n);
    t->size += n;
    t->client->taken += n;
    return n;
  }

  // An empty result means success; Complete decides by it whether to keep the body. It queries the
  // easy handle, so it must run before the handle is cleaned up.
  static std::string ErrorFor(const Transfer& t, CURLcode code, long status) {
    // The error buffer holds details of this transfer; the general text for the code serves when
    // curl left it empty.
    std::string reason = t.errorText[0] != '\0' ? std::string(t.errorText) : curl_easy_strerror(code);
    switch (code) {
      case CURLE_OK:
        return status >= 400 ? "HTTP status " + std::to_string(status) : std::string{};
      case CURLE_HTTP_RETURNED_ERROR:
        return "HTTP status " + std::to_string(status);
      case CURLE_OPERATION_TIMEDOUT:
        return "timed out: " + reason;
      case CURLE_FILESIZE_EXCEEDED:
        return "too large: more than " + std::to_string(t.cap) + " bytes";
      case CURLE_WRITE_ERROR:
        // The write error covers each abort by OnBody, so the flag tells an oversized body from
        // other causes.
        return t.tooLarge ? "too large: more than " + std::to_string(t.cap) + " bytes" : reason;
      case CURLE_PARTIAL_FILE:
      case CURLE_RECV_ERROR:
      case CURLE_GOT_NOTHING:
        return "cut short: " + reason;
      case CURLE_UNSUPPORTED_PROTOCOL: {
        long redirects = 0;
        curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &redirects);
        // Get lets only allowed schemes start, so with a redirect behind it the refused scheme
        // came from the server, and the message names the target.
        if (redirects > 0) {
          char* target = nullptr;
          curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &target);
          return "refused redirect to " + std::string(target != nullptr ? target : "another scheme");
        }
        return "refused scheme: " + reason;
      }
      case CURLE_TOO_MANY_REDIRECTS:
        return "too many redirects";
      default:
        return reason;
    }
  }

  static std::vector<std::uint8_t> Join(Transfer& t) {
    // With an announced length the body is usually one piece, which is moved out without a copy.
    // No pieces at all give an empty body.
    if (t.pieces.size() == 1) return std::move(t.pieces.front());
    std::vector<std::uint8_t> body;
    body.reserve(t.size);
    for (const std::vector<std::uint8_t>& piece : t.pieces)
      body.insert(body.end(), piece.begin(), piece.end());
    return body;
  }

  // The transfer leaves the map first but stays alive in t until the end, because curl may use its
  // buffers until cleanup. Status and error are read while the handle still exists, and the handle
  // leaves the multi before it is freed.
  void Complete(CURL* easy, CURLcode code) {
    auto it = transfers.find(easy);
    if (it == transfers.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    transfers.erase(it);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    std::string error = ErrorFor(*t, code, status);
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    std::vector<std::uint8_t> body;
    if (error.empty()) body = Join(*t);
    t->request->Finish(std::move(error), std::move(body), status);
  }

  // Transfers nobody waits for any more are dropped instead of finished.
  void DropAbandoned() {
    for (auto it = transfers.begin(); it != transfers.end();) {
      // A count of 1 means that only the transfer itself still holds the request, so no caller can
      // see the result.
      if (it->second->request.use_count() > 1) {
        ++it;
        continue;
      }
      curl_multi_remove_handle(multi, it->first);
      curl_easy_cleanup(it->first);
      it = transfers.erase(it);
    }
  }

  void Poll() {
    if (transfers.empty()) return;
    DropAbandoned();
    // Must be reset before the resume loop: curl_easy_pause may call OnBody at once with the block
    // it kept, and an old count would pause it again.
    taken = 0;
    for (auto& [easy, t] : transfers) {
      if (!t->paused) continue;
      // Cleared before the call, since OnBody can set it again from inside curl_easy_pause.
      t->paused = false;
      curl_easy_pause(easy, CURLPAUSE_CONT);
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      // Complete removes the handle, which invalidates msg; handle and result are passed by value,
      // and msg is not used afterwards.
      if (msg->msg == CURLMSG_DONE) Complete(msg->easy_handle, msg->data.result);
    }
  }
};

WebClient::WebClient(World& /*world*/) : impl_(std::make_unique<Impl>()) {
  GlobalInit();
  // Can be null on failure; Get checks for it and finishes the request with an error.
  impl_->multi = curl_multi_init();
}

// Requests may outlive the client. Finishing them here lets their holders see an error instead of
// waiting for ever. The easy handles leave the multi before it is cleaned up.
WebClient::~WebClient() {
  for (auto& [easy, t] : impl_->transfers) {
    curl_multi_remove_handle(impl_->multi, easy);
    curl_easy_cleanup(easy);
    t->request->Finish("cancelled: the world ended", {}, 0);
  }
  impl_->transfers.clear();
  if (impl_->multi != nullptr) curl_multi_cleanup(impl_->multi);
}

// The result is never null: an address that is refused or cannot start comes back already finished
// with its error. Otherwise the transfer advances only when the client is polled.
WebRequestPtr WebClient::Get(std::string_view url, const WebRequestOptions& options) {
  auto request = std::make_shared<WebRequest>(std::string(url), options);
  const std::string scheme = UrlScheme(url);
  if (scheme != "http" && scheme != "https" && scheme != "file") {
    request->Finish("refused scheme \"" + scheme + "\": only http, https and file addresses are fetched", {},
                    0);
    return request;
  }
  if (scheme == "file" && !IsLocalFileUrl(url)) {
    request->Finish("refused scheme \"file\": only file:/// addresses on this machine are read", {}, 0);
    return request;
  }
  // curl takes a C string and would stop at the NUL, fetching a shorter address than the one
  // checked here.
  if (url.find('\0') != std::string_view::npos) {
    request->Finish("refused address: it holds a NUL character", {}, 0);
    return request;
  }
  CURL* easy = curl_easy_init();
  if (easy == nullptr || impl_->multi == nullptr) {
    if (easy != nullptr) curl_easy_cleanup(easy);
    request->Finish("the web client could not start a request", {}, 0);
    return request;
  }
  auto t = std::make_unique<Impl::Transfer>();
  t->client = impl_.get();
  t->request = request;
  t->easy = easy;
  // At least 1, because curl reads a size limit of 0 as no limit.
  t->cap = std::max<std::size_t>(1, options.maxBodyBytes);
  const std::string target(url);
  // curl copies this string, so target may go out of scope; the write context and the error buffer
  // are not copied and live in t.
  curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
  // A file address may be asked for directly but not reached by a redirect, so a web server cannot
  // steer a request to a local file.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  // The clamp also keeps out negative counts, which curl takes as unlimited.
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(std::clamp(options.maxRedirects, 0, 10)));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(options.connectTimeoutSeconds));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, Milliseconds(options.totalTimeoutSeconds));
  // Keeps curl from using signals for timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // A status of 400 or above ends the transfer as an error, so an error page is not taken for the
  // body.
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  // Stops a transfer early when the announced length is over the cap; OnBody enforces the cap for
  // lengths not announced.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->cap));
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "Ferrowyn");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorText);
  if (curl_multi_add_handle(impl_->multi, easy) != CURLM_OK) {
    // On this path t was never stored, so the handle is freed here, before t is destroyed on
    // return.
    curl_easy_cleanup(easy);
    request->Finish("the web client could not start a request", {}, 0);
    return request;
  }
  impl_->transfers.emplace(easy, std::move(t));
  return request;
}

// Each call starts a new byte budget, so polling by hand in addition to the frame update takes in
// more per frame.
void WebClient::Poll() { impl_->Poll(); }
void WebClient::OnAfterUpdate(float /*dt*/) { impl_->Poll(); }

// Blocks until a transfer has something to do or the time is up, then polls once. It returns at
// once when nothing is running, and a negative time counts as 0.
void WebClient::WaitForActivity(int maxMilliseconds) {
  if (impl_->transfers.empty()) return;
  curl_multi_poll(impl_->multi, nullptr, 0, std::max(0, maxMilliseconds), nullptr);
  impl_->Poll();
}

std::size_t WebClient::activeCount() const { return impl_->transfers.size(); }

}  // namespace fw
