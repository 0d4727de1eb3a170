// Web requests over real curl: file:// and a loopback server that misbehaves on purpose.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/component.hpp"
#include "platform/files.hpp"
#include "platform/game_object.hpp"
#include "platform/web_request.hpp"
#include "support/loopback_server.hpp"
#include "support/test_world.hpp"

namespace fw {
namespace {

using test::LoopbackServer;
using test::StepUntil;

class WebClientTest : public test::WorldTest {
 protected:
  // Keeps its own handle in r while stepping, because the client drops requests that nobody holds.
  // A request that does not finish in time fails the test through EXPECT, but the function still
  // returns it, so the caller's checks run on an unfinished request.
  WebRequestPtr Fetch(const std::string& url, const WebRequestOptions& options = {}) {
    WebRequestPtr r = WebGet(world(), url, options);
    EXPECT_TRUE(StepUntil(tw, [&] { return r->isDone(); })) << url;
    return r;
  }
  void WriteFile(const std::string& name, const std::string& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before a request reads it. Binary mode keeps line endings as given.
    std::ofstream(tw.dataDir.path() / name, std::ios::binary) << bytes;
  }
};

TEST_F(WebClientTest, FetchesFilesAndLoopbackAnswers) {
  WriteFile("note.txt", "hello");
  const std::string fileUrl = FileUrl((tw.dataDir.path() / "note.txt").string());
  const WebRequestPtr file = Fetch(fileUrl);
  EXPECT_EQ(file->error(), "");
  EXPECT_EQ(file->text(), "hello");
  // The stamp part of a cached banner's address does not change which file is read.
  EXPECT_EQ(Fetch(fileUrl + "?12")->text(), "hello");
  EXPECT_NE(Fetch(FileUrl((tw.dataDir.path() / "missing.txt").string()))->error(), "");

  LoopbackServer server;
  server.Route("/hello", "hi there", "text/plain");
  const WebRequestPtr http = Fetch(server.Url("/hello"));
  EXPECT_EQ(http->error(), "");
  EXPECT_EQ(http->text(), "hi there");
  EXPECT_EQ(http->responseCode(), 200);
  // Redirects within http are followed.
  EXPECT_EQ(Fetch(server.Url("/to/hello"))->text(), "hi there");
}

TEST_F(WebClientTest, FailuresNameTheirCause) {
  LoopbackServer server;
  test::SilentPort silent;
  WebRequestOptions quick;
  // The silent port gives no answer, so its case can end only by running out of time; a short
  // limit keeps the test quick.
  quick.totalTimeoutSeconds = 0.2;
  WebRequestOptions small;
  small.maxBodyBytes = std::size_t{256} * 1024;
  struct Case {
    std::string url;
    WebRequestOptions options;
    // Only the start of the message is compared, so details may follow it.
    std::string errorStart;
  };
  const Case cases[] = {
      {server.Url("/status/500"), {}, "HTTP status 500"},
      {server.Url("/status/404"), {}, "HTTP status 404"},
      {server.Url("/cut"), {}, "cut short"},
      {server.Url("/huge"), small, "too large"},
      {server.Url("/endless"), small, "too large"},
      {silent.Url("/never"), quick, "timed out"},
      {server.Url("/to-file"), {}, "refused redirect to file:///etc/hostname"},
      {"ftp://127.0.0.1/x", {}, "refused scheme \"ftp\""},
      {"file://example.com/etc/hostname", {}, "refused scheme \"file\""},
      {"not an address", {}, "refused scheme \"\""},
  };
  for (const Case& c : cases) {
    const WebRequestPtr r = Fetch(c.url, c.options);
    EXPECT_TRUE(r->error().starts_with(c.errorStart)) << c.url << " gave: " << r->error();
    // Whatever arrived before the failure, as with /cut or a body over the 256 KiB cap, must not
    // be handed out as if it were the answer.
    EXPECT_TRUE(r->bytes().empty()) << c.url;
    EXPECT_EQ(r->Texture(), nullptr);
  }
  // The streaming answer stopped soon after the cap, not at the server's gigabyte.
  EXPECT_LT(server.streamedBytes(), std::size_t{64} << 20);
}

TEST_F(WebClientTest, PicturesDecodeWithinTheirSizeLimit) {
  LoopbackServer server;
  server.Route("/ok.png", test::SolidPng(4, 2, 255, 0, 0), "image/png");
  server.Route("/garbage.png", "this is not a picture", "image/png");
  server.Route("/vast.png", test::PngHeaderClaiming(50000, 50000), "image/png");
  // The request's handle is gone after this statement; the texture pointer keeps the picture alive
  // by itself.
  const TexturePtr ok = Fetch(server.Url("/ok.png"))->Texture();
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->width, 4);
  EXPECT_EQ(ok->GetPixel(0, 0), (Color{1.0f, 0.0f, 0.0f, 1.0f}));

  for (const char* path : {"/garbage.png", "/vast.png"}) {
    const WebRequestPtr r = Fetch(server.Url(path));
    // The transfer itself succeeded, so error() stays empty; only textureError() tells that the
    // body could not become a picture.
    EXPECT_EQ(r->error(), "") << path;
    EXPECT_EQ(r->Texture(), nullptr) << path;
    EXPECT_NE(r->textureError(), "") << path;
  }
  WebRequestOptions tiny;
  // The picture is 4 x 2: its height fits within 3 but its width does not, and one side over the
  // limit is enough to refuse it.
  tiny.maxImageSide = 3;
  EXPECT_EQ(Fetch(server.Url("/ok.png"), tiny)->Texture(), nullptr);
}

// A routine that waits for one request and records the frame it resumed in.
class Fetcher final : public Behaviour {
 public:
  std::string url;
  // -1 means not resumed yet; the test steps until this is 0 or more.
  std::int64_t resumedFrame = -1;
  std::string error;
  Routine Run() {
    // The handle lives in the suspended routine, which keeps the request from being dropped while
    // it waits.
    const WebRequestPtr r = WebGet(world(), url);
    co_await *r;
    resumedFrame = Time().frameCount;
    error = r->error();
  }
  void Start() override { StartRoutine(Run()); }
};

TEST_F(WebClientTest, RoutinesResumeInTheFrameTheirRequestFinishes) {
  WriteFile("a.txt", "a");
  auto& fetcher = world().CreateObject("fetcher").AddComponent<Fetcher>();
  // Setting the address after AddComponent works because Start, which launches the routine, runs
  // only in a later step.
  fetcher.url = FileUrl((tw.dataDir.path() / "a.txt").string());
  WebClient& client = world().GetSystem<WebClient>();
  ASSERT_TRUE(StepUntil(tw, [&] { return fetcher.resumedFrame >= 0; }));
  EXPECT_EQ(fetcher.error, "");
  // The finished request has already left the client's list by the end of the frame that resumed
  // the routine.
  EXPECT_EQ(client.activeCount(), 0U);
  EXPECT_EQ(fetcher.resumedFrame, world().time.frameCount);
}

TEST_F(WebClientTest, RequestsNobodyHoldsAreDropped) {
  test::SilentPort silent;
  WebClient& client = world().GetSystem<WebClient>();
  WebRequestPtr kept = client.Get(silent.Url("/kept"));
  client.Get(silent.Url("/dropped"));
  // The second handle was thrown away at once, yet its request still counts: the client lets go of
  // unheld requests only when the world steps.
  EXPECT_EQ(client.activeCount(), 2U);
  tw.Step();
  EXPECT_EQ(client.activeCount(), 1U);
  kept.reset();
  tw.Step();
  EXPECT_EQ(client.activeCount(), 0U);
}

TEST(WebAddresses, RelativeAddressesResolveAgainstTheirBase) {
  struct Case {
    const char* base;
    const char* reference;
    const char* expected;
  };
  // A relative reference replaces the last part of the base path. For "../img/a.png", 1.json goes
  // first, leaving /ad/, then ".." removes ad, which gives /img/a.png. Surplus ".." parts stop at
  // the root, as in the third case.
  const Case cases[] = {
      {"http://h:8/ad/1.json", "img/a.png?3", "http://h:8/ad/img/a.png?3"},
      {"http://h:8/ad/1.json", "../img/a.png", "http://h:8/img/a.png"},
      {"http://h:8/ad/1.json", "/x/../../a.png", "http://h:8/a.png"},
      {"http://h:8/ad/1.json", "//cdn.example/a.png", "http://cdn.example/a.png"},
      {"http://h:8/ad/1.json", "https://o.example/a.png?9", "https://o.example/a.png?9"},
      {"file:///opt/game/data/promo/ad/1.json", "../img/racer.png?12",
       "file:///opt/game/data/promo/img/racer.png?12"},
      {"file:///a/1.json", "file:///etc/x", "file:///etc/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveUrl(c.base, c.reference), c.expected) << c.reference;
  EXPECT_EQ(UrlScheme("HTTPS://x"), "https");
  EXPECT_EQ(UrlScheme("/just/a/path"), "");
  // A raw "?" would start a query, which is not part of the file's name, so "?" and "#" must be
  // escaped along with the space, while the slashes stay.
  EXPECT_EQ(FileUrl("/tmp/a b/#1?.png"), "file:///tmp/a%20b/%231%3F.png");
}

}  // namespace
}  // namespace fw
