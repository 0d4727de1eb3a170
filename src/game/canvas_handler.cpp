// canvas_handler: creation, the first frame, Home, sound, the every-frame hook with the back key,
// pause, quit, camera, reset and the small helpers the other sources share.
#include "game/canvas_handler.hpp"

#include "crosspromo/ias_manager.hpp"
#include "game/distance_display.hpp"
#include "game/persisted_keys.hpp"
#include "platform/audio_source.hpp"
#include "platform/audio_system.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/store.hpp"
#include "platform/vehicle.hpp"
#include "platform/world.hpp"

namespace fw {

void canvas_handler::Awake() {
  instance = this;
  SetTimeScale(1.0f);
  App().keepScreenAwake = true;
  // A separator set in the scene wins; the environment is asked only when there is none.
  if (decimalSeparator.empty()) decimalSeparator = EnvironmentDecimalSeparator();
}

void canvas_handler::OnDestroy() {
  // Clears the slot only if it still names this object, so a controller that has already taken
  // over in Awake is not wiped out by the late destruction of its predecessor.
  if (instance == this) instance = nullptr;
}

// Home brings the panels and the time scale to a known state first. Source is found after that,
// and until then PlayClick and Beep_sound stay silent. The adverts are requested now so that they
// have time to load.
void canvas_handler::Start() {
  Home();
  Sound();
  if (MainCamera) Source = MainCamera->GetComponent<AudioSource>();
  LoadInterstitial();
  RequestRewardedVideos();
}

void canvas_handler::Home() {
  SetTimeScale(1.0f);
  Show(MainMenuPanel, true);
  Show(VehicleSelectionPanel, false);
  Show(GamePlay, false);
  Show(Pause_Panel, false);
  Sound();
  // Stops the fuel ticks, which would otherwise go on draining the tank behind the menu.
  CancelInvoke("Timer_Start");
  // RespawnTraffic sets this flag, so the call from Start, before any play, has nothing to clear.
  if (DestroyTraffic) DeSpawnAllTrafic();
}

// The stored value acts as a switch: anything but 0 is full volume.
void canvas_handler::Sound() { SetListenerVolume(keys::Read(Store(), keys::AudioVolume) != 0 ? 1.0f : 0.0f); }

void canvas_handler::Update() {
  // The back key acts on one screen at a time: pause resumes, the garage closes, otherwise the
  // quit prompt opens or closes. On the fuel-end, advert and loading screens it does nothing.
  if (Input().GetKeyDown(KeyCode::Escape)) {
    if (Shown(Pause_Panel)) {
      Pause_Resume();
    } else if (Shown(VehicleSelectionPanel)) {
      CloseGarage();
    } else if (!Shown(fuelEndPanel) && !Shown(loading_advert_panel) && !Shown(LoadingPanel)) {
      Quit();
    }
  }
  if (Player) DriftCounter();
  if (Player) RecoverFallenCar();
  // LaterOff raises this flag and fillfuelComplete lowers it, so the refill advances once per
  // frame in between.
  if (Fill_fuel_start) AdvanceRefill();
}

void canvas_handler::Pause_Resume() {
  PlayClick();
  if (Shown(Pause_Panel)) {
    SetTimeScale(1.0f);
    Show(Pause_Panel, false);
    Show(GamePlay, true);
    // Goes through Sound rather than setting full volume, so a player who has switched the sound
    // off stays in silence after a pause.
    Sound();
    RefetchMainBanners();
    return;
  }
  SetTimeScale(0.0f);
  Show(Pause_Panel, true);
  Show(GamePlay, false);
  SetListenerVolume(0.0f);
}

// One method opens and closes the prompt, so the same button or a second press of the back key
// dismisses it. Time stands still while it is shown.
void canvas_handler::Quit() {
  if (Shown(Quit_Panel)) {
    Show(Quit_Panel, false);
    SetTimeScale(1.0f);
    RefetchMainBanners();
  } else {
    Show(Quit_Panel, true);
    SetTimeScale(0.0f);
  }
  PlayClick();
}

void canvas_handler::Quit_Yes() {
  PlayClick();
  App().Quit();
}

void canvas_handler::ChangeCamera() {
  PlayClick();
  if (FollowCamera* camera = Follow()) camera->NextMode();
}

void canvas_handler::ResetCar() {
  PlayClick();
  if (VehicleController* car = PlayerController()) car->ResetVehicle();
}

void canvas_handler::Black_screen_off() { Show(blackScreen, false); }

void canvas_handler::Beep_sound() {
  if (AudioSource* source = Source.Get(); source != nullptr && beep) source->PlayOneShot(beep, 1.0f);
}

// The order of the table is the priority: with both the quit prompt and the pause panel active,
// the result is "quit prompt". A new panel must be placed above the ones it covers.
std::string_view canvas_handler::ShownScreen() const {
  const std::pair<const Ref<GameObject>*, std::string_view> screens[] = {
      {&Quit_Panel, "quit prompt"},
      {&blackScreen, "black cover"},
      {&loading_advert_panel, "advert cover"},
      {&Rate_us_popup_panel, "rate prompt"},
      {&fuelEndPanel, "fuel end"},
      {&VehicleSelectionPanel, "garage"},
      {&Pause_Panel, "pause"},
      {&LoadingPanel, "loading"},
      {&GamePlay, "playing"},
      {&MainMenuPanel, "main menu"},
  };
  for (const auto& [panel, name] : screens) {
    if (Shown(*panel)) return name;
  }
  return "none";
}

// ---- Helpers ----

KeyValueStore& canvas_handler::Store() const { return world().GetSystem<KeyValueStore>(); }

// A panel the scene does not set counts as hidden, and Show ignores it, so callers need no checks
// of their own.
bool canvas_handler::Shown(const Ref<GameObject>& panel) {
  const GameObject* go = panel.Get();
  return go != nullptr && go->activeSelf();
}

void canvas_handler::Show(const Ref<GameObject>& panel, bool on) {
  if (GameObject* go = panel.Get()) go->SetActive(on);
}

void canvas_handler::SetTimeScale(float scale) const { world().time.timeScale = scale; }

void canvas_handler::SetListenerVolume(float volume) const {
  world().GetSystem<AudioSystem>().SetListenerVolume(volume);
}

void canvas_handler::PlayClick(float volume) const {
  if (AudioSource* source = Source.Get(); source != nullptr && btn_click)
    source->PlayOneShot(btn_click, volume);
}

// Null without a car or without the component, so each caller tests the result. It should not be
// kept across a respawn, since CreatePlayer replaces the car.
VehicleController* canvas_handler::PlayerController() const {
  const GameObject* car = Player.Get();
  return car != nullptr ? car->GetComponent<VehicleController>() : nullptr;
}

FollowCamera* canvas_handler::Follow() const {
  const GameObject* camera = MainCamera.Get();
  return camera != nullptr ? camera->GetComponent<FollowCamera>() : nullptr;
}

WallClipGuard* canvas_handler::Guard() const {
  const GameObject* camera = MainCamera.Get();
  return camera != nullptr ? camera->GetComponent<WallClipGuard>() : nullptr;
}

DrivingButtons* canvas_handler::Buttons() const { return gameObject().GetComponent<DrivingButtons>(); }

void canvas_handler::RefetchMainBanners() {
  if (IAS_Manager::Instance != nullptr) IAS_Manager::Instance->ResetMainBanners();
}

}  // namespace fw
