// Banner slots: invisible until their set is ready, one refresh per rebuild, taps open the link.
#include "crosspromo/ias_handler.hpp"

#include <gtest/gtest.h>

#include "crosspromo/promo_fixture.hpp"
#include "platform/application.hpp"
#include "platform/button.hpp"
#include "platform/game_object.hpp"
#include "platform/image.hpp"

namespace fw {
namespace {

using test::Game;

// Checks the component that shows one banner of a set on an Image and opens its link when the
// Button is clicked. AddSlot builds the object and connects the click to FncBtnPress; the slot
// takes its texture from the manager in the steps after its set is ready, and again after a
// rebuild. Slots are added before or after that moment, because a late one loads first and then
// refreshes once.
class BannerSlotTest : public test::PromoTest {
 protected:
  IAS_Handler& AddSlot(int bannerID, bool backscreen, const std::string& name = "slot") {
    GameObject& go = world().CreateObject(name);
    // The handler is added after Image and Button, so both are there from its first moment.
    go.AddComponent<Image>();
    auto& button = go.AddComponent<Button>();
    auto& slot = go.AddComponent<IAS_Handler>();
    slot.bannerID = bannerID;
    slot.backscreen_ad = backscreen;
    button.onClick.AddListener(slot, &IAS_Handler::FncBtnPress);
    return slot;
  }
  static Image& ImageOf(IAS_Handler& slot) { return *slot.gameObject().GetComponent<Image>(); }
  static void Tap(IAS_Handler& slot) { slot.gameObject().GetComponent<Button>()->Click(); }
  void WriteThreeScreens() {
    // Read last to first, screen 2 offers com.x.2a and then com.x.2b; screens 1 and 3 have one
    // game each.
    WriteCatalogue(
        {Game("a3a", "com.x.3"), Game("a2b", "com.x.2b"), Game("a2a", "com.x.2a"), Game("a1a", "com.x.1")});
  }
};

TEST_F(BannerSlotTest, StaysTransparentAndOpensNothingUntilItsSetIsReady) {
  WriteThreeScreens();
  IAS_Manager& m = AddManager();
  // Turns on rotation for screen 2. The first build takes its second game, 2b, and the rebuild
  // further down wraps round to 2a.
  m.isAd2 = true;
  IAS_Handler& slot = AddSlot(2, false, "MenuSlot");
  // Checked before the first step: a slot has to be transparent from the moment it is added, or an
  // empty image would show.
  EXPECT_EQ(ImageOf(slot).color.a, 0.0f);
  tw.Step();
  Tap(slot);
  // The click is logged even though there is no link to open yet.
  EXPECT_TRUE(tw.log.Contains("MenuSlot: I am clicked."));
  EXPECT_TRUE(world().application.openedUrls().empty());
  EXPECT_EQ(ImageOf(slot).texture, nullptr);

  ASSERT_TRUE(StepUntilReady(m));
  tw.Step(2);
  EXPECT_TRUE(slot.textureSet);
  EXPECT_EQ(ImageOf(slot).color.a, 1.0f);
  EXPECT_EQ(ImageOf(slot).texture, m.GetAdTexture(2, false));
  Tap(slot);
  ASSERT_EQ(world().application.openedUrls().size(), 1U);
  EXPECT_EQ(world().application.openedUrls()[0], "market://details?id=com.x.2b");

  // After a rebuild the slot shows the screen's next game, and keeps the old one meanwhile.
  const TexturePtr first = ImageOf(slot).texture;
  m.ResetMainBanners();
  tw.Step(3);
  EXPECT_NE(ImageOf(slot).texture, first);
  Tap(slot);
  EXPECT_EQ(world().application.openedUrls().back(), "market://details?id=com.x.2a");
}

TEST_F(BannerSlotTest, ASlotMadeAfterTheSetIsReadyLoadsThenRefreshesOnce) {
  WriteThreeScreens();
  IAS_Manager& m = AddManager();
  ASSERT_TRUE(StepUntilReady(m));
  tw.Step(3);
  IAS_Handler& slot = AddSlot(1, false);
  // Clears the requests of the set-up, so the counts are this slot's own: one for the load, a
  // second for the refresh, and none in the five steps after.
  tw.log.Clear();
  tw.Step();
  EXPECT_EQ(ImageOf(slot).color.a, 1.0f);
  EXPECT_EQ(tw.log.Count("GetAdTexture requested! bannerIndex:1, isBackscreen:False"), 1);
  tw.Step();
  EXPECT_TRUE(slot.textureSet);
  EXPECT_EQ(tw.log.Count("GetAdTexture requested! bannerIndex:1, isBackscreen:False"), 2);
  tw.Step(5);
  EXPECT_EQ(tw.log.Count("GetAdTexture requested! bannerIndex:1, isBackscreen:False"), 2);
}

TEST_F(BannerSlotTest, BackscreenSlotsShowThreeDifferentGames) {
  WriteThreeScreens();
  IAS_Manager& m = AddManager();
  IAS_Handler* slots[] = {&AddSlot(1, true), &AddSlot(2, true), &AddSlot(3, true)};
  ASSERT_TRUE(StepUntilReady(m));
  tw.Step(2);
  for (IAS_Handler* s : slots) {
    ASSERT_NE(ImageOf(*s).texture, nullptr);
    Tap(*s);
  }
  EXPECT_NE(ImageOf(*slots[0]).texture, ImageOf(*slots[1]).texture);
  EXPECT_NE(ImageOf(*slots[1]).texture, ImageOf(*slots[2]).texture);
  std::vector<std::string> opened = world().application.openedUrls();
  // The set is shuffled, and std::unique drops only equal neighbours, so the links are sorted
  // before the different ones are counted.
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(std::unique(opened.begin(), opened.end()) - opened.begin(), 3);
}

TEST_F(BannerSlotTest, SlotNumbersOutsideTheSetShowAndOpenNothing) {
  WriteThreeScreens();
  IAS_Manager& m = AddManager();
  // The main set has screens 1 to 3, so 0, -1 and 4 fall outside it; 4 is also past the end of the
  // backscreen set.
  IAS_Handler* slots[] = {&AddSlot(0, false), &AddSlot(-1, false), &AddSlot(4, false), &AddSlot(4, true)};
  ASSERT_TRUE(StepUntilReady(m));
  tw.Step(2);
  for (IAS_Handler* s : slots) {
    EXPECT_EQ(ImageOf(*s).color.a, 0.0f);
    Tap(*s);
  }
  EXPECT_TRUE(world().application.openedUrls().empty());
}

}  // namespace
}  // namespace fw
