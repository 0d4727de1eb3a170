// canvas_handler: the game scene's one screen controller. Menus, the player's car, traffic start and
// stop, pause and quit, the fuel timer, the distance driven, respawn, the garage and the prompts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_clip.hpp"
#include "platform/component.hpp"
#include "platform/ref.hpp"
#include "platform/routine.hpp"
#include "platform/texture.hpp"

namespace fw {

class AudioSource;
class DrivingButtons;
class FollowCamera;
class GameObject;
class Image;
class KeyValueStore;
class Text;
class Transform;
class VehicleController;
class WallClipGuard;

// Sources by concern: canvas_handler.cpp (creation, menus, pause, quit, sound, camera),
// canvas_handler_play.cpp (play start, the player's car, traffic), canvas_handler_adverts.cpp
// (interstitials and rewarded videos), canvas_handler_fuel.cpp, canvas_handler_garage.cpp,
// canvas_handler_prompts.cpp, canvas_handler_sirens.cpp.
class canvas_handler : public Behaviour {  // NOLINT(readability-identifier-naming)
 public:
  // The live controller of the loaded game scene; cleared when it is destroyed.
  static inline canvas_handler* instance = nullptr;  // NOLINT(readability-identifier-naming)

  // Vehicles the play start fills the map with.
  static constexpr int kTrafficVehicles = 50;
  // Spawn calls the play start makes at most, so that a map with no room cannot hang the game.
  static constexpr int kMaxTrafficSpawnAttempts = 2000;
  // Fuel timer ticks in a full tank; gauge step per tick.
  static constexpr int kTankTicks = 120;
  static constexpr float kFuelStep = 0.0084f;
  // [Units: s] A full refill on the fuel-end panel.
  static constexpr float kRefillSeconds = 5.0f;
  // The distance counter adds the car's speed divided by this every rendered frame.
  static constexpr float kDistanceDivisor = 1000000.0f;
  // Store page ids of this game and of its maker.
  static constexpr std::string_view kPackageId = "com.wrenfold.Ferrowyn";
  static constexpr std::string_view kDeveloperId = "Wrenfold.";
  // Follows the distance on the garage's lock text ("Drive 30 km to unlock").
  static constexpr std::string_view kLockSuffix = " km to unlock";

  // ---- Set by the scene (authored) ----
  std::vector<Ref<GameObject>> Player_to_creat;  // player car templates, by vehicle number
  Ref<Transform> position_to_creat;              // spawn point (only its position counts)
  Ref<GameObject> MainMenuPanel;
  Ref<GameObject> LoadingPanel;
  Ref<GameObject> GamePlay;  // the in-game HUD
  Ref<GameObject> Pause_Panel;
  Ref<GameObject> Quit_Panel;
  Ref<GameObject> VehicleSelectionPanel;  // the garage
  Ref<GameObject> fuelEndPanel;           // child 1 is the refuel confirmation
  Ref<GameObject> loading_advert_panel;
  Ref<GameObject> blackScreen;
  Ref<GameObject> Rate_us_popup_panel;
  Ref<GameObject> TransformForTraffic;  // the traffic anchor, monitored by the traffic manager
  Ref<GameObject> MainCamera;           // audio source, FollowCamera and WallClipGuard
  Ref<GameObject> SirenOffPng;          // shown while the sirens are on
  Ref<GameObject> ContactPaticles;      // template the boost pads create on contact
  AudioClipPtr btn_click;
  AudioClipPtr beep;
  Ref<Text> distanceCalculatorText;
  Ref<Image> fill_Image;
  Ref<Image> FillImgIcon;
  Ref<Image> fill_img_on_panel;
  Ref<Image> extraFuelFillImg;
  Ref<GameObject> VideoIconFor2xFuel;
  Ref<Text> CarNoText;
  Ref<Text> SpeedStat;
  Ref<Text> EngineStat;
  Ref<Text> SteerStat;
  Ref<Text> PriceTxt;
  Ref<Text> PriceVideosText;
  Ref<Text> TotalVodesWatched;
  Ref<Image> SpeedStatImg;
  Ref<Image> EngineStatImg;
  Ref<Image> SteerStatImg;
  Ref<Image> CarImg;
  Ref<Image> VideosFillImg;
  std::vector<SpritePtr> CarPngs;  // one picture per vehicle number
  Ref<GameObject> LockObj;

  // The store's web address in front of the store paths (https only).
  std::string storeAddress = "https://play.google.com";
  // The distance display's decimal separator; empty: the environment's numeric locale's, read at
  // creation.
  std::string decimalSeparator;
  // Where Play explains why it cannot start (a map without a usable spawn point, no cars).
  Ref<Text> noticeText;
  // A player car below this height fell through the ground or off the land and is brought back
  // the way water brings it back. [Units: m]
  float killHeight = -20.0f;

  // ---- Not authored ----
  Ref<GameObject> Player;     // the current player car
  Ref<AudioSource> Source;    // the main camera's audio source, found at the first frame
  int count = 0;              // fuel timer ticks left in the running tank
  bool ExtraFueling = false;  // the extra tank from a video drains; the main tank waits, full
  bool Fill_fuel_start = false;
  float TotalDistanceTravelled = 0.0f;  // [Units: km] added in the last frame
  int PlayerNo = 0;
  int PlayerToSelect = 0;
  float ValueForVideoFillBar = 0.0f;
  bool DestroyTraffic = false;

  // ---- Engine hooks ----
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // ---- Menus, pause, quit, sound, camera (canvas_handler.cpp) ----
  void Home();
  void Sound();
  void Pause_Resume();
  void Quit();
  void Quit_Yes();
  void ChangeCamera();
  void ResetCar();
  // The HUD's siren button: a click, then the current car's sirens on or off
  // (canvas_handler_sirens.cpp).
  void SirenSet();
  void Black_screen_off();
  void Beep_sound();

  // ---- Play start, the player's car, traffic (canvas_handler_play.cpp) ----
  void Play();
  void Play_Admob();
  void CreatePlayer();
  void SelectPlayer();
  void RespawnTraffic();
  void DeSpawnAllTrafic();

  // ---- Adverts (canvas_handler_adverts.cpp) ----
  void show_admob();
  void LoadInterstitial();

  // ---- Fuel, distance, respawn (canvas_handler_fuel.cpp) ----
  void StartTimer();
  void Timer_Start();
  void LaterOff();
  void fillfuelComplete();
  void OnClickFuelFill();
  void WatchVideoAdForFreeFuel();
  void RewardedFuel();
  void DriftCounter();
  void update_cash(int amount);
  void DroppedIntoWater();
  // Respawns the player's car once it is below killHeight (or its position is no longer a number).
  void RecoverFallenCar();

  // ---- Garage (canvas_handler_garage.cpp) ----
  void OpenGarage(int No);
  void CloseGarage();
  void WatchVideoAdForFreeCar();
  void RewardForCar();
  // Shows the next / previous car (wrapping), as the garage's arrows do.
  void NextCar();
  void PreviousCar();

  // ---- Rate and store prompts (canvas_handler_prompts.cpp) ----
  void Rate_us_popup();
  void close_Rate_us_popup();
  void RateUs();
  void MoreGames();

  // ---- For scripts, tests and the host ----
  // The topmost screen shown: "quit prompt", "black cover", "advert cover", "rate prompt",
  // "fuel end", "garage", "pause", "loading", "playing", "main menu" or "none".
  [[nodiscard]] std::string_view ShownScreen() const;
  // Whether the routine that starts play is running (between Play and the HUD).
  [[nodiscard]] bool playStarting() const { return playStarting_; }

 private:
  Routine PlayStep();
  Routine wait_advert_paly();  // NOLINT(readability-identifier-naming)
  Routine wait_advert();       // NOLINT(readability-identifier-naming)
  Routine RespawningStep();
  Routine TopUpTraffic();

  // ---- Helpers ----
  [[nodiscard]] KeyValueStore& Store() const;
  [[nodiscard]] static bool Shown(const Ref<GameObject>& panel);
  static void Show(const Ref<GameObject>& panel, bool on);
  void SetTimeScale(float scale) const;
  void SetListenerVolume(float volume) const;
  void PlayClick(float volume = 1.0f) const;
  void SpawnTrafficUpToTarget();
  // False (with the reason logged and shown) when play cannot start on this map.
  bool ReadyToPlay();
  void Notice(std::string_view text);
  void FuelEndConfirmation(bool on) const;
  void AdvanceRefill();
  void OpenStorePage(std::string_view path, std::string_view id) const;
  [[nodiscard]] int ValidPlayerNo(int stored);

  // The car controller, follow camera, guard and on-screen buttons, looked up at each call.
  [[nodiscard]] VehicleController* PlayerController() const;
  [[nodiscard]] FollowCamera* Follow() const;
  [[nodiscard]] WallClipGuard* Guard() const;
  [[nodiscard]] DrivingButtons* Buttons() const;

  // The one place the main cross-promotion banners are fetched again.
  void RefetchMainBanners();
  // The ad manager's side (canvas_handler_adverts.cpp): no ad manager yet means nothing is ready.
  [[nodiscard]] bool InterstitialReady() const;
  void ShowInterstitial();
  void RequestInterstitial();
  void RequestRewardedVideos();
  void ShowRewardedVideo(std::string_view purpose);

  bool playStarting_ = false;
  bool warnedPlayerNo_ = false;
  RoutineHandle respawn_;
  RoutineHandle topUp_;
};

}  // namespace fw
