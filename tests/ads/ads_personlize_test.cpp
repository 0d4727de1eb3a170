// The consent screen: shown on the first run only, the pending choice, and Continue.
#include "ads/ads_personlize.hpp"

#include <gtest/gtest.h>

#include "ads/admob_manager.hpp"
#include "platform/game_object.hpp"
#include "platform/store.hpp"
#include "support/fake_ads_sdk.hpp"
#include "support/test_world.hpp"

namespace fw {
namespace {

// Plays through the consent screen by calling its button methods, then reads the store, the active
// flags of its objects and the banners of a fake SDK. Build creates the manager and the panel and
// steps one frame, so both have started before a test body begins. Restart does the same in a new
// run that keeps the stored values, so a test sets up an earlier run by writing to the store and
// then restarting.
class AdsPersonlizeTest : public test::WorldTest {
 protected:
  AdsPersonlizeTest() { Build(); }

  // The manager and a consent panel with its bars, texts and settings area.
  void Build() {
    sdk = std::make_shared<test::FakeAdsSdk>();
    world().GetSystem<AdsSdkService>().Provide(sdk);
    AdmobManager& m = world().CreateObject("AdmobManager").AddComponent<AdmobManager>();
    m.ANDROID_BannerId = "our-banner";
    m.loadBannerInStart = true;
    GameObject& panel = world().CreateObject("AdsPersonlizePanel");
    const auto child = [&](const char* name, bool active, GameObject* parent) {
      GameObject& go = world().CreateObject(name, parent);
      go.SetActive(active);
      return &go;
    };
    GameObject* settings = child("settingBar", false, &panel);
    consent = &panel.AddComponent<AdsPersonlize>();
    consent->settingBar = settings;
    // The four choice objects lie under the closed settings area, so the tests read activeSelf, an
    // object's own flag, which does not depend on its parent. They start out as the personalised
    // choice.
    consent->Personlisedbar = child("Personlisedbar", true, settings);
    consent->Unpersonlisedbar = child("Unpersonlisedbar", false, settings);
    consent->AcceptText = child("AcceptText", true, settings);
    consent->DeclineText = child("DeclineText", false, settings);
    consent->StorePrivacyPolicyLink = "https://ferrowyn.example/privacy";
    tw.Step();
  }
  // Build replaces both `sdk` and `consent`, so a pointer or reference taken before a restart must
  // not be used after it.
  void Restart() {
    tw.Restart();
    Build();
  }
  KeyValueStore& store() { return world().GetSystem<KeyValueStore>(); }
  bool Shown() const { return consent->gameObject().activeSelf(); }

  std::shared_ptr<test::FakeAdsSdk> sdk;
  AdsPersonlize* consent = nullptr;
};

TEST_F(AdsPersonlizeTest, FirstRunShowsThePanelAndContinueStoresTheChoiceAndRequestsTheBanner) {
  EXPECT_TRUE(Shown());
  EXPECT_TRUE(sdk->banners.empty());
  consent->Manage();
  EXPECT_TRUE(consent->settingBar->activeSelf());
  consent->UnPersonalisedadsSet();
  EXPECT_TRUE(consent->Unpersonlisedbar->activeSelf());
  EXPECT_FALSE(consent->Personlisedbar->activeSelf());
  EXPECT_FALSE(consent->AcceptText->activeSelf());
  EXPECT_TRUE(consent->DeclineText->activeSelf());
  EXPECT_FALSE(store().HasKey("npa"));  // nothing stored before Continue

  consent->Continue();
  EXPECT_FALSE(Shown());
  EXPECT_EQ(store().GetInt("npa", -1), 1);
  EXPECT_EQ(store().GetInt("PolicyCheck", -1), 1);
  EXPECT_EQ(store().GetInt("yesprivacy", -1), 1);
  ASSERT_EQ(sdk->banners.size(), 1U);
  // The "1" also proves the order inside Continue: the choice has to be stored before the banner
  // is requested.
  EXPECT_EQ(sdk->banners[0]->loads.at(0).extras().at("npa"), "1");

  // Later runs: no panel, and the banner comes with start-up.
  Restart();
  EXPECT_FALSE(Shown());
  ASSERT_EQ(sdk->banners.size(), 1U);
  EXPECT_EQ(sdk->banners[0]->loads.at(0).extras().at("npa"), "1");
}

TEST_F(AdsPersonlizeTest, ChoicesOnlyChangeThePendingValue) {
  struct Case {
    std::vector<void (AdsPersonlize::*)()> presses;
    int expectedNpa;
  };
  // The last press wins, and pressing nothing counts as personalised, stored as 0.
  const std::vector<Case> cases = {
      {{}, 0},
      {{&AdsPersonlize::UnPersonalisedadsSet, &AdsPersonlize::PersonalisedadsSet}, 0},
      {{&AdsPersonlize::PersonalisedadsSet, &AdsPersonlize::UnPersonalisedadsSet}, 1},
  };
  for (const Case& c : cases) {
    // Without this the PolicyCheck and npa stored by the previous case would carry over into the
    // next.
    store().DeleteAll();
    Restart();
    AdsPersonlize& screen = *consent;
    for (auto press : c.presses) (screen.*press)();
    consent->Continue();
    EXPECT_EQ(store().GetInt("npa", -1), c.expectedNpa) << c.presses.size();
  }
}

TEST_F(AdsPersonlizeTest, AnyStoredPolicyCheckButZeroHidesThePanel) {
  // The 2 and -1 show that the check is for zero, not for 1.
  for (const int value : {1, 2, -1}) {
    store().SetInt("PolicyCheck", value);
    Restart();
    EXPECT_FALSE(Shown()) << value;
  }
  // A stored zero counts the same as no entry.
  store().SetInt("PolicyCheck", 0);
  Restart();
  EXPECT_TRUE(Shown());
}

TEST_F(AdsPersonlizeTest, ManageTogglesTheSettingsAndThePolicyLinkOpens) {
  tw.ExpectError("Refused to open link");
  consent->Manage();
  consent->Manage();
  EXPECT_FALSE(consent->settingBar->activeSelf());
  consent->OnClickPrivacyPolicy();
  EXPECT_EQ(world().application.openedUrls(), std::vector<std::string>{"https://ferrowyn.example/privacy"});
  consent->StorePrivacyPolicyLink = "file:///etc/passwd";
  consent->OnClickPrivacyPolicy();
  // The count stays at one, so the file link was refused and not recorded as opened.
  EXPECT_EQ(world().application.openedUrls().size(), 1U);
}

}  // namespace
}  // namespace fw
