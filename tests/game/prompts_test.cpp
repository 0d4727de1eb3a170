// The rate prompt after refuels and the store links, through the real scene.
#include <gtest/gtest.h>

#include "game/persisted_keys.hpp"
#include "game_fixture.hpp"
#include "platform/game_object.hpp"
#include "platform/store.hpp"

namespace fw {
namespace {

// Checks when the rate prompt appears and which addresses the store buttons open. Refuels calls
// the completion handler directly, so no real refill has to run, and the stored GameWon count
// decides whether the panel shows. Opened reads the list of addresses the application was asked to
// open, which grows across a test.
class Prompts : public test::GameTest {
 protected:
  // What the end of a refill does.
  void Refuels(int n) {
    for (int i = 0; i < n; ++i) handler().fillfuelComplete();
  }
  bool RateShown() { return handler().Rate_us_popup_panel->activeSelf(); }
  const std::vector<std::string>& Opened() { return world().application.openedUrls(); }
};

TEST_F(Prompts, TheRatePromptShowsAtTheEleventhRefuelAndAgainElevenAfterADismissal) {
  Refuels(10);
  EXPECT_FALSE(RateShown());
  EXPECT_EQ(keys::Read(store(), keys::GameWon), 10);
  Refuels(1);
  EXPECT_TRUE(RateShown());
  // The count stops at 10 while the prompt is due, so further refuels do not push it past the
  // value that triggers it.
  Refuels(2);
  EXPECT_EQ(keys::Read(store(), keys::GameWon), 10);
  ASSERT_TRUE(Tap("RateLater"));
  EXPECT_FALSE(RateShown());
  EXPECT_EQ(keys::Read(store(), keys::GameWon), 0);
  Refuels(10);
  EXPECT_FALSE(RateShown());
  Refuels(1);
  EXPECT_TRUE(RateShown());
  ASSERT_TRUE(Tap("RateUs"));
  EXPECT_FALSE(RateShown());
  EXPECT_EQ(keys::Read(store(), keys::GameWon), 15);
  // After rating, the stored 15 lies beyond the trigger and stays put, so thirty more refuels
  // bring no prompt.
  Refuels(30);
  EXPECT_FALSE(RateShown());
  EXPECT_EQ(keys::Read(store(), keys::GameWon), 15);
}

TEST_F(Prompts, ADueRatePromptSurvivesARestart) {
  Refuels(10);
  store().Save();
  Restart();
  // One refuel is enough only if the ten saved before the restart were read back.
  Refuels(1);
  EXPECT_TRUE(RateShown());
}

TEST_F(Prompts, RateUsWhileThePromptIsHiddenStoresFifteenAndOpensTheGamesPage) {
  handler().RateUs();
  EXPECT_EQ(keys::Read(store(), keys::GameWon), 15);
  // The size is asserted before indexing, because reading an element of an empty vector is
  // undefined.
  ASSERT_EQ(Opened().size(), 1U);
  EXPECT_EQ(Opened()[0], "https://play.google.com/store/apps/details?id=com.wrenfold.Ferrowyn");
  ASSERT_TRUE(Tap("MoreGames"));
  ASSERT_EQ(Opened().size(), 2U);
  EXPECT_EQ(Opened()[1], "https://play.google.com/store/apps/developer?id=Wrenfold.");
}

TEST_F(Prompts, TheStoreAddressIsASettingAndOnlyHttpsIsOpened) {
  tw.ExpectError("is not an https address");
  GameSceneSettings settings;
  // The address ends in a slash, yet the opened link has a single slash before "store".
  settings.storeAddress = "https://store.example.org/";
  Restart(settings);
  handler().MoreGames();
  ASSERT_EQ(Opened().size(), 1U);
  EXPECT_EQ(Opened()[0], "https://store.example.org/store/apps/developer?id=Wrenfold.");
  for (const char* address : {"http://store.example.org", "javascript:alert(1)//", "https://", ""}) {
    // The address is changed after the scene was built, so it has to be checked when a link is
    // opened, not just at start-up.
    handler().storeAddress = address;
    handler().RateUs();
  }
  // The one entry is from MoreGames above; the four refused addresses add none and log one error
  // apiece.
  EXPECT_EQ(Opened().size(), 1U);
  EXPECT_EQ(tw.log.Count("is not an https address"), 4);
}

}  // namespace
}  // namespace fw
