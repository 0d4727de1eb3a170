// The game scene's advertising part: manager, analytics start-up and the consent panel.
#include "world/game_scene_ads.hpp"

#include <cstdlib>
#include <string_view>

#include "ads/admob_manager.hpp"
#include "ads/ads_personlize.hpp"
#include "ads/testingss.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/ui.hpp"
#include "platform/world.hpp"
#include "world/ads_widgets.hpp"
#include "world/game_scene.hpp"

namespace fw {

namespace {

// Builds the advertising objects of a scene: an ad manager, an object carrying testingss, and a
// consent panel on a canvas of its own. BuildAdConsent gathers the settings from the environment
// and from the scene's own settings, then hands them to AddAdsToScene, which makes the three parts
// in that order. The manager is shared through AdmobManager::instance, so a call that finds one
// reuses it. The panel's buttons are bound straight to its AdsPersonlize component and do not pass
// through the menus' controller.
constexpr int kConsentSortingOrder = 100;  // over the menus, under the ads themselves
constexpr Color kCardColour{0.11f, 0.13f, 0.18f, 1.0f};
constexpr Color kChoiceColour{0.22f, 0.26f, 0.34f, 1.0f};
constexpr Color kHighlightColour{0.30f, 0.80f, 0.45f, 1.0f};
constexpr Color kContinueColour{0.18f, 0.62f, 0.32f, 1.0f};
constexpr Color kQuietColour{0.30f, 0.33f, 0.40f, 1.0f};

}  // namespace

AdmobManager& AddAdManager(World& world, const AdsSceneSettings& s) {
  // A manager that already exists is returned as it is: the ids and the test flag in `s` are then
  // ignored, so changed settings have no effect while that instance lives.
  if (AdmobManager::instance != nullptr) return *AdmobManager::instance;
  GameObject& go = world.CreateObject("AdmobManager");
  AdmobManager& m = go.AddComponent<AdmobManager>();
  m.ANDROID_AppId = s.appId;
  m.ANDROID_BannerId = s.bannerId;
  m.ANDROID_InterstitialId = s.interstitialId;
  m.ANDROID_RewardedId_Fuel = s.rewardedFuelId;
  m.ANDROID_RewardedId_Vehicle = s.rewardedVehicleId;
  m.bannerAdsize = BannerAdSizes::StandardBanner_320x50;
  m.bannerAdPosition = AdPosition::Bottom;
  m.loadBannerInStart = true;
  m.testAds = s.testAds;
  return m;
}

namespace {

AdsPersonlize& AddConsentPanel(World& world, const AdsSceneSettings& s) {
  Canvas& canvas = MakeAdsCanvas(world, "ConsentCanvas", kConsentSortingOrder);
  GameObject& panel = world.CreateObject("AdsPersonlizePanel", &canvas.gameObject());
  panel.AddComponent<RectTransform>().Stretch();
  panel.AddComponent<Image>().color = Color{0.0f, 0.0f, 0.0f, 0.7f};  // dims, and blocks, the menu

  // Children of the panel draw over its dimming image, so the card and its widgets come after it.
  GameObject& card = MakeBox(panel, "Card", {0.0f, 0.0f}, {780.0f, 520.0f}, kCardColour);
  MakeLabel(card, "Title", "Ads in Ferrowyn", 34, {0.0f, 210.0f}, {720.0f, 50.0f});
  MakeLabel(card, "Body",
            "Ferrowyn is free to play because it shows ads. Choose whether those ads may be "
            "picked from your interests. Read how we use data in our privacy policy.",
            20, {0.0f, 130.0f}, {720.0f, 100.0f});

  // Both choices, their bars and their texts hang under this one object, so that a single
  // SetActive folds them away. Manage, PrivacyPolicy and Continue are children of the card and
  // stay visible meanwhile.
  GameObject& settingBar = world.CreateObject("settingBar", &card);
  settingBar.AddComponent<RectTransform>().Place({0.5f, 0.5f}, {0.0f, 10.0f}, {720.0f, 130.0f});
  Button& personalised = MakeLabelledButton(settingBar, "Personalised", "Personalised ads", {-180.0f, 35.0f},
                                            {330.0f, 56.0f}, kChoiceColour);
  Button& unpersonalised = MakeLabelledButton(settingBar, "Unpersonalised", "Non-personalised ads",
                                              {180.0f, 35.0f}, {330.0f, 56.0f}, kChoiceColour);
  // Each bar lies just under its button: the button is centred at 35 and 56 high, so it ends at 7,
  // and the bar, centred at 2 and 6 high, starts at 5.
  GameObject& personalisedBar =
      MakeBox(settingBar, "Personlisedbar", {-180.0f, 2.0f}, {330.0f, 6.0f}, kHighlightColour);
  GameObject& unpersonalisedBar =
      MakeBox(settingBar, "Unpersonlisedbar", {180.0f, 2.0f}, {330.0f, 6.0f}, kHighlightColour);
  Text& accept = MakeLabel(settingBar, "AcceptText", "Ads may be chosen from your interests.", 18,
                           {0.0f, -40.0f}, {700.0f, 40.0f});
  // Shares its rectangle with AcceptText, so the two must not be active together or they would
  // overprint.
  Text& decline = MakeLabel(settingBar, "DeclineText",
                            "Ads will not use your interests. You will see as many ads, less suited to you.",
                            18, {0.0f, -40.0f}, {700.0f, 40.0f});

  Button& manage =
      MakeLabelledButton(card, "Manage", "Manage options", {-170.0f, -120.0f}, {280.0f, 56.0f}, kQuietColour);
  Button& privacy = MakeLabelledButton(card, "PrivacyPolicy", "Privacy policy", {170.0f, -120.0f},
                                       {280.0f, 56.0f}, kQuietColour);
  Button& cont =
      MakeLabelledButton(card, "Continue", "Continue", {0.0f, -205.0f}, {320.0f, 68.0f}, kContinueColour);

  AdsPersonlize& consent = panel.AddComponent<AdsPersonlize>();
  consent.Personlisedbar = &personalisedBar;
  consent.Unpersonlisedbar = &unpersonalisedBar;
  // The fields take the texts' objects, not the Text components, so that a whole object is
  // switched on or off.
  consent.AcceptText = &accept.gameObject();
  consent.DeclineText = &decline.gameObject();
  consent.settingBar = &settingBar;
  consent.StorePrivacyPolicyLink = s.privacyPolicyUrl;

  // The authored start: the settings folded away, personalised ads selected.
  unpersonalisedBar.SetActive(false);
  // Must agree with the bar hidden above: the personalised bar and AcceptText are the pair left
  // active.
  decline.gameObject().SetActive(false);
  settingBar.SetActive(false);

  personalised.onClick.AddListener(consent, &AdsPersonlize::PersonalisedadsSet);
  unpersonalised.onClick.AddListener(consent, &AdsPersonlize::UnPersonalisedadsSet);
  manage.onClick.AddListener(consent, &AdsPersonlize::Manage);
  privacy.onClick.AddListener(consent, &AdsPersonlize::OnClickPrivacyPolicy);
  cont.onClick.AddListener(consent, &AdsPersonlize::Continue);
  return consent;
}

}  // namespace

AdsSceneSettings AdsSceneSettings::FromEnvironment() {
  AdsSceneSettings s;
  // Unset keeps the default. Once set, the exact text "1" turns test ads on and anything else
  // turns them off, so "true" gives false.
  if (const char* test = std::getenv("FERROWYN_TEST_ADS"); test != nullptr)
    s.testAds = std::string_view(test) == "1";
  // An empty value counts as unset, so the default address is not replaced by nothing.
  if (const char* url = std::getenv("FERROWYN_PRIVACY_POLICY_URL"); url != nullptr && *url != '\0') {
    s.privacyPolicyUrl = url;
  }
  return s;
}

AdsSceneParts BuildAdConsent(World& world, GameScene& /*scene*/, const GameSceneSettings& settings) {
  AdsSceneSettings ads = AdsSceneSettings::FromEnvironment();
  // Order of precedence for the address: the scene's settings, then the environment variable, then
  // the built-in default.
  if (!settings.privacyPolicyAddress.empty()) ads.privacyPolicyUrl = settings.privacyPolicyAddress;
  return AddAdsToScene(world, ads);
}

AdsSceneParts AddAdsToScene(World& world, const AdsSceneSettings& settings) {
  AdsSceneParts parts;
  parts.manager = &AddAdManager(world, settings);
  // Unlike the manager, this object and the consent panel are made anew by each call.
  world.CreateObject("testingss").AddComponent<testingss>();
  parts.consent = &AddConsentPanel(world, settings);
  return parts;
}

}  // namespace fw
