// The ad test panel scene: a grid of buttons bound to AdmobTestCall and what the ad manager holds.
#include "world/ad_test_scene.hpp"

#include <fmt/format.h>

#include "ads/admob_manager.hpp"
#include "ads/admob_test_call.hpp"
#include "platform/game_object.hpp"
#include "platform/ui.hpp"
#include "platform/world.hpp"
#include "world/ads_widgets.hpp"

namespace fw {

namespace {

// Lays out a hand-operated panel for trying ad calls, with a live read-out of the ad manager under
// the buttons. The builder adds the manager first, then the canvas and the panel, whose single
// AdmobTestCall is the click target shared by the buttons. A click reports nothing back itself:
// AdStatusView polls AdmobManager::instance on each Update and rewrites the status text, so an
// outcome appears once the manager's own state has changed.
constexpr Color kPanelColour{0.10f, 0.12f, 0.16f, 1.0f};
constexpr Color kButtonColour{0.22f, 0.40f, 0.70f, 1.0f};

// What the ad manager holds now, so that a tester sees what each button did.
class AdStatusView final : public Behaviour {
 public:
  Ref<Text> view;
  void Update() override {
    Text* t = view.Get();
    if (t == nullptr) return;
    const AdmobManager* m = AdmobManager::instance;
    if (m == nullptr) {
      t->text = "No ad manager";
      return;
    }
    // The pointer is tested first, so a manager that holds no rewarded video object reads as "not
    // loaded".
    const bool video = m->rewardBasedVideo != nullptr && m->rewardBasedVideo->IsLoaded();
    // The banner entry tells only whether a view object exists, not whether an ad has arrived in
    // it.
    t->text = fmt::format("Interstitial: {}\nRewarded video: {}\nBanner: {}\nnpa: {}",
                          m->IsInterstitialReady() ? "ready" : "not ready", video ? "loaded" : "not loaded",
                          m->bannerView ? "requested" : "none", m->NpaValue);
  }
};

}  // namespace

void BuildAdTestScene(World& world, const std::string& sceneToLoad, const AdsSceneSettings& settings) {
  AddAdManager(world, settings);
  Canvas& canvas = MakeAdsCanvas(world, "AdTestCanvas", 0);
  GameObject& root = canvas.gameObject();
  GameObject& panel = world.CreateObject("AdTestPanel", &root);
  panel.AddComponent<RectTransform>().Stretch();
  panel.AddComponent<Image>().color = kPanelColour;
  AdmobTestCall& calls = panel.AddComponent<AdmobTestCall>();
  calls.sceneToLoad = sceneToLoad;

  MakeLabel(panel, "Title", "Ad test panel", 36, {0.0f, 300.0f}, {800.0f, 60.0f});
  struct Entry {
    const char* name;
    const char* label;
    void (AdmobTestCall::*op)();
  };
  const Entry entries[] = {
      {"LoadInterstitial", "Load interstitial", &AdmobTestCall::LoadInterstitial},
      {"ShowInterstitial", "Show interstitial", &AdmobTestCall::ShowInterstitial},
      {"LoadRewardedBasedVideo", "Load rewarded video", &AdmobTestCall::LoadRewardedBasedVideo},
      {"LoadBanner", "Load banner", &AdmobTestCall::LoadBanner},
      {"ShowBanner", "Show banner", &AdmobTestCall::ShowBanner},
      {"HideBanner", "Hide banner", &AdmobTestCall::HideBanner},
      {"DestroyBanner", "Destroy banner", &AdmobTestCall::DestroyBanner},
      {"ShowRewardedVideo", "Show rewarded video", &AdmobTestCall::ShowRewardedVideo},
      {"SceneLoad", "Load the game", &AdmobTestCall::SceneLoad},
  };
  int i = 0;
  for (const Entry& e : entries) {
    // Fills the grid row by row, three to a row: entry 4, "Show banner", gets column 1 and row 1,
    // so x = 0 and y = 110. A tenth entry would open a row centred on y = -70, which is the top
    // edge of the status text.
    const int column = i % 3;
    const int row = i / 3;
    const float x = -400.0f + 400.0f * static_cast<float>(column);
    const float y = 200.0f - 90.0f * static_cast<float>(row);
    MakeLabelledButton(panel, e.name, e.label, {x, y}, {360.0f, 70.0f}, kButtonColour)
        .onClick.AddListener(calls, e.op);
    ++i;
  }
  Text& status =
      MakeLabel(panel, "Status", "", 22, {0.0f, -180.0f}, {1180.0f, 220.0f}, Color{0.8f, 0.9f, 1.0f, 1.0f});
  status.alignment = TextAnchor::UpperLeft;
  panel.AddComponent<AdStatusView>().view = &status;
}

void RegisterAdTestScene(World& world, std::string sceneToLoad, AdsSceneSettings settings) {
  // The builder owns its copies of the name and settings, since it can run long after this
  // function's arguments are gone.
  world.RegisterScene(kAdTestSceneName,
                      [sceneToLoad = std::move(sceneToLoad), settings = std::move(settings)](World& w) {
                        BuildAdTestScene(w, sceneToLoad, settings);
                      });
}

}  // namespace fw
