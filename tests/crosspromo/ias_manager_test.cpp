// The two banner sets over a real loopback server: grouping, re-runs, rotation, identities, resets.
#include "crosspromo/ias_manager.hpp"

#include <gtest/gtest.h>

#include "crosspromo/promo_fixture.hpp"
#include "platform/store.hpp"

namespace fw {
namespace {

using test::Game;

// Builds both banner sets from small catalogues and checks which link and picture each place ends
// up with. The main set holds one entry per screen, so index 0 is screen 1; the backscreen set is
// a shuffled pick of different games up to its limit. Each set fetches the catalogue once, and
// rebuilds through the reset methods or the G key work from what is held. Rotation positions are
// kept in the key-value store.
class MainSetTest : public test::PromoTest {};

TEST_F(MainSetTest, ScreensListedHighestFirstGiveOneBannerPerScreenInScreenOrder) {
  WriteCatalogue({Game("a3a", "com.x.s3a"), Game("a3b", "com.x.s3b"), Game("a2a", "com.x.s2a"),
                  Game("a2b", "com.x.s2b"), Game("a1a", "com.x.s1a"), Game("a1b", "com.x.s1b")});
  IAS_Manager& m = AddManager();
  ASSERT_TRUE(StepUntilReady(m));
  // Read last to first, each screen's second entry is chosen: the one listed first in the document.
  EXPECT_EQ(MainLinks(m),
            (std::vector<std::string>{"market://details?id=com.x.s1a", "market://details?id=com.x.s2a",
                                      "market://details?id=com.x.s3a"}));
  ASSERT_EQ(m.Main_BannerTextures.size(), 3U);
  for (const TexturePtr& t : m.Main_BannerTextures) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 8);
  }
  EXPECT_GT(m.MainLastUpdated(), 0.0f);
  EXPECT_TRUE(m.CacheCleanedThisSession);
}

TEST_F(MainSetTest, AFullyInstalledScreenIsFilledByOneRerun) {
  // The fake answers a query for a name prefix with a comma-separated list that ends in a comma.
  bridge->answers["com.wrenfold."] = "com.wrenfold.one,com.wrenfold.two,";
  WriteCatalogue(
      {Game("a2a", "com.x.free"), Game("a1a", "com.wrenfold.one"), Game("a1b", "com.wrenfold.two")});
  IAS_Manager& m = AddManager();
  ASSERT_TRUE(StepUntilReady(m));
  // The first run skips installed games and finds screen 1 empty; the one re-run lets them in.
  // Read last to first, screen 1 is two, one, and the second entry is chosen.
  EXPECT_EQ(tw.log.Count("All games in slot installed (Main) Screen ID: 1"), 1);
  ASSERT_EQ(m.Main_BannerURLs.size(), 2U);
  EXPECT_EQ(m.Main_BannerURLs[0], "market://details?id=com.wrenfold.one");
  EXPECT_EQ(m.Main_BannerURLs[1], "market://details?id=com.x.free");
}

TEST_F(MainSetTest, AScreenOfOnlyThisGameStopsAfterOneRerunWithoutABanner) {
  // The link of screen 1 names this game itself. Unlike an installed game it stays barred in the
  // re-run, so the screen remains empty.
  WriteCatalogue({Game("a2a", "com.x.free"), Game("a1a", "com.Wrenfold.Gallowmere")});
  IAS_Manager& m = AddManager();
  m.Backscreen_AdLimit = 2;
  ASSERT_TRUE(StepUntilReady(m));
  EXPECT_EQ(tw.log.Count("All games in slot installed (Main) Screen ID: 1"), 1);
  ASSERT_EQ(m.Main_BannerURLs.size(), 2U);
  // An empty link holds the place of screen 1, so that screen 2 stays at index 1.
  EXPECT_EQ(m.Main_BannerURLs[0], "");
  EXPECT_EQ(m.GetAdTexture(1, false), nullptr);
  EXPECT_EQ(m.Main_BannerURLs[1], "market://details?id=com.x.free");
}

TEST_F(MainSetTest, RotationAdvancesOnEveryRebuildOnlyWhenItsSwitchIsOn) {
  WriteCatalogue(
      {Game("a2c", "com.x.c"), Game("a2b", "com.x.b"), Game("a2a", "com.x.a"), Game("a1a", "com.x.one")});
  const std::string links[] = {"market://details?id=com.x.a", "market://details?id=com.x.b",
                               "market://details?id=com.x.c"};
  for (const bool on : {true, false}) {
    // Drops the position stored by the first round, so that both rounds start alike.
    world().GetSystem<KeyValueStore>().DeleteAll();
    IAS_Manager& m = AddManager();
    m.isAd2 = on;
    std::vector<std::string> chosen;
    for (int build = 0; build < 4; ++build) {
      // Adding the manager starts the first build, so only the later ones need a reset.
      if (build > 0) m.ResetMainBanners();
      ASSERT_TRUE(StepUntilReady(m));
      chosen.push_back(m.Main_BannerURLs.at(1));
    }
    if (on) {
      // Read last to first the games are a, b, c at 0, 1, 2. Four builds take positions 1, 2, 0,
      // 1, and the last one is what the store holds, under a key that counts screens from 0.
      EXPECT_EQ(chosen, (std::vector<std::string>{links[1], links[2], links[0], links[1]}));
      EXPECT_EQ(world().GetSystem<KeyValueStore>().GetInt("IAS_ADSlot_1", -1), 1);
    } else {
      // With the switch off each build takes position 1 and nothing is stored.
      EXPECT_EQ(chosen, (std::vector<std::string>{links[1], links[1], links[1], links[1]}));
      EXPECT_FALSE(world().GetSystem<KeyValueStore>().HasKey("IAS_ADSlot_1"));
    }
    // Rebuilds reuse the kept catalogue and pictures: one download per set and picture.
    EXPECT_EQ(server->Hits("/ad/1.json"), on ? 2 : 4);
    // Removed so that the next round has one manager. The server's counts run on, which is why the
    // second round expects 4 catalogue hits.
    world().DestroyImmediate(m.gameObject());
  }
}

TEST_F(MainSetTest, OnlyIncludedScreensLoadTheirPictures) {
  WriteCatalogue({Game("a3a", "com.x.3"), Game("a2a", "com.x.2"), Game("a1a", "com.x.1")});
  IAS_Manager& m = AddManager();
  m.includedScreenIDs = {2};
  // Keeps the backscreen set from loading pictures, which would add to the hits counted below.
  m.Backscreen_AdLimit = 0;
  ASSERT_TRUE(StepUntilReady(m));
  ASSERT_EQ(m.Main_BannerTextures.size(), 3U);
  // A screen that is left out gets a texture 100 wide instead of null; the pictures from the
  // server are 8 wide.
  EXPECT_EQ(m.Main_BannerTextures[0]->width, 100);
  EXPECT_EQ(m.Main_BannerTextures[1]->width, 8);
  EXPECT_EQ(m.Main_BannerTextures[2]->width, 100);
  EXPECT_EQ(server->Hits("/img/com.x.2.png"), 1);
  EXPECT_EQ(server->Hits("/img/com.x.1.png") + server->Hits("/img/com.x.3.png"), 0);
}

TEST_F(MainSetTest, ResetWhileBuildingDoesNothingAndTheGKeyRebuilds) {
  WriteCatalogue({Game("a1b", "com.x.b"), Game("a1a", "com.x.a")});
  IAS_Manager& m = AddManager();
  m.Backscreen_AdLimit = 2;
  m.isAd1 = true;
  tw.Step();
  m.ResetMainBanners();  // still fetching
  ASSERT_TRUE(StepUntilReady(m));
  Settle(5);
  // One fetch for each set. Had the early reset started another build, rotation would have moved
  // on and the link below would be com.x.a.
  EXPECT_EQ(server->Hits("/ad/1.json"), 2);
  EXPECT_EQ(m.Main_BannerURLs.at(0), "market://details?id=com.x.b");

  // With the catalogue and pictures in memory the rebuild is done within the frame.
  const float before = m.MainLastUpdated();
  world().input.QueueKeyTap(KeyCode::G);
  tw.Step();
  EXPECT_TRUE(m.Main_IASReady());
  EXPECT_GT(m.MainLastUpdated(), before);
  // Position 1 was com.x.b, so the next step wraps round to position 0, com.x.a.
  EXPECT_EQ(m.Main_BannerURLs.at(0), "market://details?id=com.x.a");
}

class BackscreenSetTest : public test::PromoTest {};

TEST_F(BackscreenSetTest, ThisGameIsLeftOutOfTheMainSetOnly) {
  WriteCatalogue({Game("a1a", "com.Wrenfold.Gallowmere"), Game("a1b", "com.x.b"), Game("a1c", "com.x.c")});
  IAS_Manager& m = AddManager();
  ASSERT_TRUE(StepUntilReady(m));
  // The main set must not advertise the game that is running, while the count below expects it
  // exactly once in the backscreen set.
  for (const std::string& link : m.Main_BannerURLs) EXPECT_EQ(link.find("Gallowmere"), std::string::npos);
  EXPECT_EQ(std::count(m.Backscreen_BannerURLs.begin(), m.Backscreen_BannerURLs.end(),
                       "market://details?id=com.Wrenfold.Gallowmere"),
            1);
  // Each entry's screen number is logged as a bare number.
  EXPECT_EQ(ExactLines("1"), 3);
}

TEST_F(BackscreenSetTest, LinksSharingAnIdentityAreAcceptedOnce) {
  WriteCatalogue({Game("a1a", "com.x.a"), Game("a1b", "com.x.b"), Game("a1c", "com.x.c")});
  std::string json =
      test::CatalogueJson({Game("a1a", "com.x.a"),
                           Game("a1b", "com.x.b"),
                           Game("a1c", "com.x.c"),
                           {"a1d", "https://store.example/app?id=com.x.a", "../img/com.x.a.png"}});
  // Replaces the catalogue text just written. The fourth entry has another address but the same
  // value after "=", com.x.a, so it counts as the same game.
  WriteCatalogueText(json);
  IAS_Manager& m = AddManager();
  ASSERT_TRUE(StepUntilReady(m));
  EXPECT_EQ(m.Backscreen_BannerURLs.size(), 3U);
  // Three different entries, in the order of the seeded shuffle; every slot gets its own picture.
  std::vector<std::string> sorted = m.Backscreen_BannerURLs;
  std::sort(sorted.begin(), sorted.end());
  // After sorting, equal links would be neighbours, so std::unique returning the end proves that
  // all of them differ.
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  ASSERT_EQ(m.Backscreen_BannerTextures.size(), 3U);
  EXPECT_NE(m.Backscreen_BannerTextures[0], m.Backscreen_BannerTextures[1]);
  EXPECT_TRUE(tw.log.Contains("test>>>>>>3"));
}

TEST_F(BackscreenSetTest, TwoFreeAndOneInstalledGameFillTheSetAfterARerun) {
  // The blanks and the trailing comma test how the answer is split: InstalledApps must hold one
  // trimmed name and no empty one.
  bridge->answers["com.orvane."] = " com.orvane.held ,";
  WriteCatalogue({Game("a1a", "com.x.a"), Game("a1b", "com.orvane.held"), Game("a1c", "com.x.c")});
  IAS_Manager& m = AddManager();
  ASSERT_TRUE(StepUntilReady(m));
  EXPECT_EQ(m.InstalledApps(), (std::vector<std::string>{"com.orvane.held"}));
  // The first run finds just two free games for three places, so the re-run takes the installed
  // one too.
  EXPECT_EQ(m.Backscreen_BannerURLs.size(), 3U);
  EXPECT_EQ(ExactLines("2"), 0);
  // Three entries logged on each of the two runs.
  EXPECT_EQ(ExactLines("1"), 6);
}

TEST_F(BackscreenSetTest, AFailedCatalogueLeavesBothSetsNotReadyForTheRun) {
  tw.ExpectError("HTTP status 500");
  IAS_Manager& m = AddManager(server->Url("/status/500"));
  // A fixed wait, because neither set will become ready.
  Settle(20);
  EXPECT_FALSE(m.Main_IASReady());
  EXPECT_FALSE(m.Backscreen_IASReady());
  EXPECT_FALSE(m.CacheCleanedThisSession);
  // After a failed fetch a reset must not ask again: the two hits below are the first attempts of
  // the two sets.
  m.ResetMainBanners();
  m.ResetBackscreenBanners();
  Settle(5);
  EXPECT_EQ(server->Hits("/status/500"), 2);
  EXPECT_TRUE(tw.log.Contains("HTTP status 500"));
}

}  // namespace
}  // namespace fw
