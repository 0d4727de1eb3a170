// canvas_handler: the fuel timer and its two tanks, the refill on the fuel-end panel, the distance
// counter and the respawn after falling into water.
#include "game/canvas_handler.hpp"
#include "game/distance_display.hpp"
#include "game/persisted_keys.hpp"
#include "platform/game_object.hpp"
#include "platform/image.hpp"
#include "platform/log.hpp"
#include "platform/store.hpp"
#include "platform/text.hpp"
#include "platform/transform.hpp"
#include "platform/vehicle.hpp"
#include "platform/world.hpp"

namespace fw {

namespace {

void SetFill(const Ref<Image>& image, float value) {
  if (Image* i = image.Get()) i->SetFillAmount(value);
}

void AddFill(const Ref<Image>& image, float step) {
  if (Image* i = image.Get()) i->SetFillAmount(i->fillAmount() + step);
}

// A missing image reads as 0, which looks the same as an empty gauge; AdvanceRefill therefore
// tests the image separately.
float FillOf(const Ref<Image>& image) {
  const Image* i = image.Get();
  return i != nullptr ? i->fillAmount() : 0.0f;
}

}  // namespace

// Starts a full main tank with one tick per second. 120 steps of 0.0084 come to 1.008, so the
// gauge is down to about 0.0004 after 119 ticks and is used up with the last one.
void canvas_handler::StartTimer() {
  SetFill(fill_Image, 1.0f);
  SetFill(FillImgIcon, 1.0f);
  count = kTankTicks;
  CancelInvoke("Timer_Start");  // one timer, however often play starts
  InvokeRepeating("Timer_Start", 1.0f, 1.0f, [this] { Timer_Start(); });
}

// One tick of the fuel timer. Both tanks share count, and ExtraFueling decides which gauge it
// belongs to.
void canvas_handler::Timer_Start() {
  if (ExtraFueling) {
    // The tick that finds the extra tank empty only switches over: count is refilled for the main
    // tank, whose gauges RewardedFuel had set to full, and draining starts with the next tick.
    if (count <= 0) {
      ExtraFueling = false;
      SetFill(extraFuelFillImg, 0.0f);
      Show(VideoIconFor2xFuel, true);
      count = kTankTicks;
    } else {
      --count;
      AddFill(extraFuelFillImg, -kFuelStep);
    }
    return;
  }
  if (count > 0) {
    --count;
    AddFill(fill_Image, -kFuelStep);
    AddFill(FillImgIcon, -kFuelStep);
    return;
  }
  if (FollowCamera* camera = Follow()) camera->SetCameraActive(false);
  // The main tank is empty. The timer must stop here, or each further tick would come back to this
  // point and schedule LaterOff again.
  CancelInvoke("Timer_Start");
  if (VehicleController* car = PlayerController()) car->KillEngine();
  // The gauge also drives the refill, so it is set to exactly 0 and the refill runs its full
  // length.
  SetFill(fill_Image, 0.0f);
  SetFill(FillImgIcon, 0.0f);
  SetFill(fill_img_on_panel, 0.0f);
  Invoke("LaterOff", 1.0f, [this] { LaterOff(); });
}

// Hides the confirmation before showing the panel, so that one left active by an earlier refill
// does not appear at once. The flag then lets Update run AdvanceRefill.
void canvas_handler::LaterOff() {
  Show(GamePlay, false);
  FuelEndConfirmation(false);
  Show(fuelEndPanel, true);
  Fill_fuel_start = true;
}

void canvas_handler::AdvanceRefill() {
  // Adds the frame's share of 5 seconds: a frame of 0.02 s adds 0.004, so about 250 such frames
  // fill the tank.
  AddFill(fill_Image, Time().deltaTime / kRefillSeconds);
  const float level = FillOf(fill_Image);
  SetFill(fill_img_on_panel, level);
  // The test is for exactly 1, so it depends on the image stopping at 1 when a step would pass it.
  // Without a gauge the level would stay 0 for good, so the refill then counts as complete at
  // once.
  if (level == 1.0f || !fill_Image) fillfuelComplete();
}

void canvas_handler::fillfuelComplete() {
  SetFill(FillImgIcon, 1.0f);
  FuelEndConfirmation(true);
  if (keys::Read(Store(), keys::GameWon) <= 12) Rate_us_popup();
  // Ends the calls from Update; otherwise the beep would sound again in every frame.
  Fill_fuel_start = false;
  Beep_sound();
}

void canvas_handler::FuelEndConfirmation(bool on) const {
  GameObject* panel = fuelEndPanel.Get();
  // Child index 1 exists only with at least two children.
  if (panel == nullptr || panel->transform().childCount() < 2) return;
  panel->transform().GetChild(1).gameObject().SetActive(on);
}

// Leaves the fuel-end panel and drives on. The gauges are already full from the refill, so only
// count and the timer are set again. Cancelling first keeps a single timer, as two would drain the
// tank twice as fast.
void canvas_handler::OnClickFuelFill() {
  PlayClick();
  if (FollowCamera* camera = Follow()) camera->SetCameraActive(true);
  Show(GamePlay, true);
  Show(fuelEndPanel, false);
  count = kTankTicks;
  CancelInvoke("Timer_Start");
  InvokeRepeating("Timer_Start", 1.0f, 1.0f, [this] { Timer_Start(); });
  if (VehicleController* car = PlayerController()) car->StartEngine();
  RefetchMainBanners();
  show_admob();
}

void canvas_handler::WatchVideoAdForFreeFuel() {
  if (ExtraFueling) return;
  // Both keys are written each time, so exactly one purpose is marked when the reward is handled.
  keys::Write(Store(), keys::AdForFuel, 1);
  keys::Write(Store(), keys::AdForCar, 0);
  ShowRewardedVideo("Fuel");
}

// Grants the extra tank: count now measures that one, and the main gauges are put back to full to
// wait for it.
void canvas_handler::RewardedFuel() {
  SetFill(extraFuelFillImg, 1.0f);
  ExtraFueling = true;
  SetFill(fill_Image, 1.0f);
  SetFill(FillImgIcon, 1.0f);
  count = kTankTicks;
  Show(VideoIconFor2xFuel, false);
  keys::Add(Store(), keys::TotalWatchedVideos, 1);
}

void canvas_handler::DriftCounter() {
  const VehicleController* car = PlayerController();
  // Nothing is driven while the game stands still, though the body keeps its last velocity.
  const bool running = Time().timeScale > 0.0f;
  // Runs once per frame: a speed of 100 adds 0.0001 km. Without a car, or with time stopped, it
  // adds 0.
  TotalDistanceTravelled = car != nullptr && running ? car->CurrentSpeed() / kDistanceDivisor : 0.0f;
  KeyValueStore& store = Store();
  keys::Add(store, keys::DriftCount, TotalDistanceTravelled);
  if (Text* display = distanceCalculatorText.Get())
    display->text = FormatDistance(keys::Read(store, keys::DriftCount), decimalSeparator);
}

// Adds to the same total as the driven distance, so an amount of 10 is enough to meet the garage's
// requirement for car 1.
void canvas_handler::update_cash(int amount) {
  keys::Add(Store(), keys::DriftCount, static_cast<float>(amount));
}

void canvas_handler::DroppedIntoWater() {
  // A second fall while the first respawn runs starts over, so that exactly one car comes back.
  if (!respawn_.IsNull()) StopRoutine(respawn_);
  respawn_ = StartRoutine(RespawningStep());
}

void canvas_handler::RecoverFallenCar() {
  const GameObject* car = Player.Get();
  // The old car keeps falling behind the black cover. Without the respawn_ test each frame would
  // restart the routine, and its wait would never end.
  if (car == nullptr || !respawn_.IsNull()) return;
  const Vector3 at = car->transform().position();
  if (at.y >= killHeight) return;  // written so that a position gone NaN counts as fallen too
  Log::Info("The player's car fell out of the world at ({:.1f}, {:.1f}, {:.1f}): respawning", at.x, at.y,
            at.z);
  DroppedIntoWater();
}

// Covers the screen, waits, swaps the car and keeps the cover for another second while the new car
// and the camera settle.
Routine canvas_handler::RespawningStep() {
  if (FollowCamera* camera = Follow()) camera->SetCameraActive(false);
  Show(blackScreen, true);
  co_await WaitSeconds{1.2f};
  if (FollowCamera* camera = Follow()) camera->SetCameraActive(true);
  CreatePlayer();
  co_await WaitSeconds{1.0f};
  Show(blackScreen, false);
  // Only an empty handle lets RecoverFallenCar act again.
  respawn_ = {};
}

}  // namespace fw
