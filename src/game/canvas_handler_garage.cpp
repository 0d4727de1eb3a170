// canvas_handler: the garage, which shows one car at a time with its statistics and whether the
// distance driven or the videos watched have unlocked it yet.
#include <fmt/format.h>

#include "game/canvas_handler.hpp"
#include "game/persisted_keys.hpp"
#include "platform/game_object.hpp"
#include "platform/image.hpp"
#include "platform/log.hpp"
#include "platform/store.hpp"
#include "platform/text.hpp"
#include "platform/world.hpp"

namespace fw {

namespace {

void SetText(const Ref<Text>& text, std::string value) {
  if (Text* t = text.Get()) t->text = std::move(value);
}

void SetFill(const Ref<Image>& image, float value) {
  if (Image* i = image.Get()) i->SetFillAmount(value);
}

}  // namespace

// Freezes the game and fills the panel for one car. It is also the way to refresh the panel: the
// arrows and the video reward call it again.
void canvas_handler::OpenGarage(int No) {
  const int cars = static_cast<int>(Player_to_creat.size());
  if (No < 0 || No >= cars) {
    Log::Error("The garage has no car {} (it has {}): showing car 0", No, cars);
    No = 0;
  }
  PlayClick();
  SetTimeScale(0.0f);
  SetListenerVolume(0.0f);

  // The statistics follow from the car number alone. Car 2 gets 90, 49 and 22, shown as bars of
  // 0.45, 0.49 and about 0.32.
  const int speed = 60 + 15 * No;
  const int engine = 35 + 7 * No;
  const int steer = 10 + 6 * No;
  SetText(CarNoText, std::to_string(No + 1));
  SetText(SpeedStat, std::to_string(speed));
  SetText(EngineStat, std::to_string(engine));
  SetText(SteerStat, std::to_string(steer));
  SetFill(SpeedStatImg, static_cast<float>(speed) / 200.0f);
  SetFill(EngineStatImg, static_cast<float>(engine) / 100.0f);
  SetFill(SteerStatImg, static_cast<float>(steer) / 68.0f);
  // A car without a picture of its own clears the image rather than keeping the previous car's.
  if (Image* picture = CarImg.Get())
    picture->sprite = No < static_cast<int>(CarPngs.size()) ? CarPngs[static_cast<std::size_t>(No)] : nullptr;
  // The arrows step from this number, SelectPlayer stores it and RewardForCar reopens the garage
  // on it.
  PlayerToSelect = No;

  // Each car number costs 10 more, in kilometres or in videos, and either one is enough: car 3
  // opens at 30 km or at 30 videos.
  const int required = 10 * No;
  const float driven = keys::Read(Store(), keys::DriftCount);
  const int watched = keys::Read(Store(), keys::TotalWatchedVideos);
  // Car 0 needs nothing, whatever the stored totals say (and so never divides by its number).
  const bool locked = No > 0 && !(driven >= static_cast<float>(required) || watched >= required);
  Show(LockObj, locked);
  Show(VehicleSelectionPanel, true);
  // Past this point No is at least 1, which the division below needs.
  if (!locked) return;

  SetText(PriceTxt, fmt::format("Drive {}{}", required, kLockSuffix));
  SetText(PriceVideosText, fmt::format("{}0", No));
  SetText(TotalVodesWatched, fmt::format("{}/{}0", watched, No));
  ValueForVideoFillBar = 1.0f / static_cast<float>(No);
  // Videos watched as a share of those required: for car 3 with 12 watched, 1/3 * 12 * 0.1 = 0.4,
  // next to the text "12/30".
  SetFill(VideosFillImg, ValueForVideoFillBar * static_cast<float>(watched) * 0.1f);
}

// Leaves the stored PlayerNo alone, so looking at cars without selecting one does not change the
// car driven.
void canvas_handler::CloseGarage() {
  Show(VehicleSelectionPanel, false);
  SetTimeScale(1.0f);
  SetListenerVolume(1.0f);
}

void canvas_handler::WatchVideoAdForFreeCar() {
  // Marks the purpose before the video is shown and clears the fuel one, the mirror image of
  // WatchVideoAdForFreeFuel.
  keys::Write(Store(), keys::AdForCar, 1);
  keys::Write(Store(), keys::AdForFuel, 0);
  ShowRewardedVideo("Vehicle");
}

// Counts the video first, so that OpenGarage works out the lock with the new total: the tenth
// video opens car 1 at once.
void canvas_handler::RewardForCar() {
  keys::Add(Store(), keys::TotalWatchedVideos, 1);
  OpenGarage(PlayerToSelect);
}

void canvas_handler::NextCar() {
  const int cars = static_cast<int>(Player_to_creat.size());
  // The test for cars keeps the remainder from dividing by zero.
  if (cars > 0) OpenGarage((PlayerToSelect + 1) % cars);
}

void canvas_handler::PreviousCar() {
  const int cars = static_cast<int>(Player_to_creat.size());
  // Adding cars first keeps the value from going negative: with 5 cars, car 0 gives (0 + 5 - 1) %
  // 5 = 4.
  if (cars > 0) OpenGarage((PlayerToSelect + cars - 1) % cars);
}

}  // namespace fw
