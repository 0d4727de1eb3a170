// The ad test panel scene: a grid of buttons bound to AdmobTestCall and the last ad events.
#include "world/ad_test_scene.hpp"

#include <deque>

#include "ads/admob_test_call.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/ui.hpp"
#include "platform/world.hpp"
#include "world/ads_widgets.hpp"

namespace fw {

namespace {

constexpr Color kPanelColour{0.10f, 0.12f, 0.16f, 1.0f};
constexpr Color kButtonColour{0.22f, 0.40f, 0.70f, 1.0f};

// Shows the ad events of the last moments, so that a tester sees what each button did.
class AdEventLogView final : public Behaviour {
 public:
  Ref<Text> view;
  void Update() override {
    for (const LogLine& line : capture_.Lines()) {
      if (line.text.rfind("Handle", 0) != 0 && line.text.rfind("Reward", 0) != 0) continue;
      recent_.push_back(line.text);
      if (recent_.size() > kLines) recent_.pop_front();
    }
    capture_.Clear();
    if (Text* t = view.Get()) {
      t->text.clear();
      for (const std::string& s : recent_) t->text += s + "\n";
    }
  }

 private:
  static constexpr std::size_t kLines = 8;
  LogCapture capture_;
  std::deque<std::string> recent_;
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
    const float x = -400.0f + 400.0f * static_cast<float>(i % 3);
    const float y = 200.0f - 90.0f * static_cast<float>(i / 3);
    MakeLabelledButton(panel, e.name, e.label, {x, y}, {360.0f, 70.0f}, kButtonColour)
        .onClick.AddListener(calls, e.op);
    ++i;
  }
  Text& events =
      MakeLabel(panel, "Events", "", 18, {0.0f, -180.0f}, {1180.0f, 220.0f}, Color{0.8f, 0.9f, 1.0f, 1.0f});
  events.alignment = TextAnchor::UpperLeft;
  panel.AddComponent<AdEventLogView>().view = &events;
}

void RegisterAdTestScene(World& world, std::string sceneToLoad, AdsSceneSettings settings) {
  world.RegisterScene(kAdTestSceneName,
                      [sceneToLoad = std::move(sceneToLoad), settings = std::move(settings)](World& w) {
                        BuildAdTestScene(w, sceneToLoad, settings);
                      });
}

}  // namespace fw
