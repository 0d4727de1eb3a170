// Catalogues that are broken, hostile or never arrive: each set stays not ready or fills as far as
// the catalogue allows, and the game keeps running.
#include <gtest/gtest.h>

#include "crosspromo/ias_handler.hpp"
#include "crosspromo/promo_fixture.hpp"
#include "platform/game_object.hpp"

namespace fw {
namespace {

using test::CatalogueJson;
using test::Game;

// Gives the banner manager catalogues it cannot fully use and checks how far each of its two sets
// gets. One test serves a table of bodies, each in a restarted world, and compares both ready
// flags with the expected pair; the other uses addresses whose answers fail. Both call Settle
// rather than wait for readiness, because a set that stays not ready gives nothing to wait for.
class BadCatalogueTest : public test::PromoTest {};

TEST_F(BadCatalogueTest, EachSetIsReadyOnlyWhenItsCatalogueCanFillIt) {
  tw.ExpectError("Cross-promotion catalogue");
  // The brackets balance, so it is the depth that has to stop this body: a parser that calls
  // itself for each level would go 100,000 calls deep.
  const std::string deep = "{\"slots\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  struct Case {
    const char* what;
    std::string body;
    bool mainReady;
    bool backscreenReady;
  };
  // The main set needs screen numbers that neither skip nor come back when read from the last
  // entry; the backscreen set needs two different games. With a3a listed before a1a the screens
  // read 1, 3: main fails at the gap, backscreen has its two. An empty list gives main nothing to
  // fail on but leaves backscreen short.
  const Case cases[] = {
      {"garbage", "{\"slots\": [ this is not json", false, false},
      {"deeply nested", deep, false, false},
      {"a missing key", R"({"slots":[{"slotid":"a1a","adurl":"x=1"}]})", false, false},
      {"a number for text", R"({"slots":[{"slotid":11,"adurl":"x=1","imgurl":"i"}]})", false, false},
      {"a non-digit screen", CatalogueJson({Game("axa", "com.x.a"), Game("a1b", "com.x.b")}), false, false},
      {"screen zero", CatalogueJson({Game("a0a", "com.x.a"), Game("a1b", "com.x.b")}), false, false},
      {"a one-character slot id", CatalogueJson({Game("1", "com.x.a"), Game("a1b", "com.x.b")}), false,
       false},
      // Read last to first: screens 1, 2, 1.
      {"a screen coming back",
       CatalogueJson({Game("a1a", "com.x.a"), Game("a2a", "com.x.b"), Game("a1b", "com.x.c")}), false, true},
      {"a gap in the screens", CatalogueJson({Game("a3a", "com.x.a"), Game("a1a", "com.x.b")}), false, true},
      {"links without \"=\"", R"({"slots":[{"slotid":"a1a","adurl":"market://a","imgurl":"i.png"},
                                            {"slotid":"a1b","adurl":"market://b","imgurl":"j.png"}]})",
       true, false},
      {"no games", R"({"slots":[]})", true, false},
      {"no slots at all", R"({"other":1})", true, false},
      {"slots that are no list", R"({"slots":"many"})", true, false},
      {"entries that are no objects", R"({"slots":[1,2]})", false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = "/c/" + std::to_string(n++) + ".json";
    server->Route(path, c.body, "application/json");
    tw.Restart();
    IAS_Manager& m = AddManager(server->Url(path));
    // Two is what the rows with a filled backscreen set can supply; the row with a gap lists just
    // two games.
    m.Backscreen_AdLimit = 2;
    Settle(15);
    EXPECT_EQ(m.Main_IASReady(), c.mainReady);
    EXPECT_EQ(m.Backscreen_IASReady(), c.backscreenReady);
    // No row expects both sets to be ready, so the cache must stay uncleaned even where one of
    // them is.
    EXPECT_FALSE(m.CacheCleanedThisSession);
    // A set that gives up has to end its routine rather than go on waiting.
    EXPECT_EQ(world().routineCount(), 0U);
    EXPECT_TRUE(tw.log.Contains("Cross-promotion catalogue"));
    tw.log.Clear();
  }
}

TEST_F(BadCatalogueTest, AnswersThatFailLeaveBothSetsNotReady) {
  tw.ExpectError("Cross-promotion catalogue");
  test::SilentPort silent;
  const std::string urls[] = {server->Url("/huge"),       server->Url("/endless"),
                              server->Url("/cut"),        server->Url("/to-file"),
                              server->Url("/status/404"), silent.Url("/ad/1.json"),
                              "ftp://127.0.0.1/ad/1.json"};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    tw.Restart();
    IAS_Manager& m = AddManager(url);
    auto& slot = world().CreateObject("slot").AddComponent<IAS_Handler>();
    slot.bannerID = 1;
    Settle(15);
    EXPECT_FALSE(m.Main_IASReady());
    EXPECT_FALSE(m.Backscreen_IASReady());
    EXPECT_FALSE(slot.textureSet);
    EXPECT_TRUE(CacheFiles().empty());
  }
  // The endless answer was stopped at the catalogue's cap, not read on.
  EXPECT_LT(server->streamedBytes(), std::size_t{32} << 20);
}

}  // namespace
}  // namespace fw
