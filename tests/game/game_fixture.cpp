// The game scene fixture.
#include "game_fixture.hpp"

#include "platform/audio_system.hpp"
#include "platform/game_object.hpp"
#include "platform/store.hpp"
#include "platform/ui.hpp"
#include "world/map_default.hpp"

namespace fw::test {

// Builds the game scene in a test world and works it as a player would: Tap and PressBack queue
// pointer or key input, then step one frame so the game reacts. StartPlaying is made of those same
// taps. The city is generated on first use and shared as const, so a test that wants a different
// map edits a copy.
const std::shared_ptr<const MapDocument>& DefaultCityMap() {
  static const std::shared_ptr<const MapDocument> city = [] {
    MapLoadResult loaded = LoadDefaultMap();
    return std::make_shared<const MapDocument>(std::move(*loaded.map));
  }();
  return city;
}

void GameTest::BuildScene(GameSceneSettings settings) {
  if (!settings.map && settings.mapFile.empty()) settings.map = DefaultCityMap();
  // The consent screen was answered in an earlier run unless the test says otherwise.
  if (consentAnswered && !store().HasKey("PolicyCheck")) store().SetInt("PolicyCheck", 1);
  scene = BuildGameScene(world(), settings);
  tw.Step();
}

void GameTest::Restart(GameSceneSettings settings) {
  // The handles into the old world are let go before that world is replaced.
  scene = {};
  tw.Restart();
  BuildScene(std::move(settings));
}

void GameTest::ProvideAds() {
  ads = std::make_shared<FakeAdsSdk>();
  ads->rewarded.loaded = true;
  world().GetSystem<AdsSdkService>().Provide(ads);
}

KeyValueStore& GameTest::store() { return world().GetSystem<KeyValueStore>(); }

bool GameTest::Tap(std::string_view name) {
  Button* button = nullptr;
  for (GameObject* root : world().RootObjects()) {
    if (root->isTemplate() || !root->activeInHierarchy()) continue;
    // Inactive branches are skipped, so a name used on two panels, such as PromoBanner, finds the
    // one on show. If several still match, the last one visited wins.
    root->VisitHierarchy(false, [&](const GameObject& go) {
      if (go.name == name) {
        if (Button* b = go.GetComponent<Button>(); b != nullptr && b->IsInteractable()) button = b;
      }
      return true;
    });
  }
  if (button == nullptr) return false;
  const Vector2 at = button->gameObject().GetComponent<RectTransform>()->screenRect().center();
  // Asked before the press, because the press may hide the button or switch the screen. The press
  // is queued even when something covers the button, so a false result can still have had an
  // effect.
  const bool reaches = world().GetSystem<UISystem>().ButtonAt(at) == button;
  world().input.QueuePointerDown(at);
  world().input.QueuePointerUp(at);
  tw.Step();
  return reaches;
}

void GameTest::PressBack() {
  world().input.QueueKeyTap(KeyCode::Escape);
  tw.Step();
}

void GameTest::StartPlaying() {
  ASSERT_TRUE(Tap("Play"));
  tw.StepSeconds(2.1f);
  ASSERT_EQ(handler().ShownScreen(), "playing");
}

int GameTest::PlayerCarCount() {
  int n = 0;
  for (const GameObject* go : world().FindGameObjectsWithTag("Player")) {
    // Only root objects count, so a tagged part inside a car does not count as a second car.
    if (go->transform().parent() == nullptr) ++n;
  }
  return n;
}

float GameTest::Listener() { return world().GetSystem<AudioSystem>().listenerVolume(); }

}  // namespace fw::test
