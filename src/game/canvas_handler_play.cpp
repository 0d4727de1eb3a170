// canvas_handler: the play start, the player's car and the traffic around it.
#include <fmt/format.h>

#include <algorithm>

#include "game/canvas_handler.hpp"
#include "game/persisted_keys.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/physics.hpp"
#include "platform/store.hpp"
#include "platform/text.hpp"
#include "platform/vehicle.hpp"
#include "platform/world.hpp"
#include "traffic/traffic_lane_manager.hpp"
#include "traffic/unfreeze_manager.hpp"

namespace fw {

namespace {

// [Units: m] How far below the spawn point the ground may lie.
constexpr float kSpawnGroundReach = 50.0f;

}  // namespace

void canvas_handler::Play() {
  if (!ReadyToPlay()) return;
  StartRoutine(PlayStep());
}

// With an interstitial ready, play starts after it, about 3 seconds later. Otherwise play starts
// at once and an interstitial is requested for a later occasion.
void canvas_handler::Play_Admob() {
  if (!ReadyToPlay()) return;
  if (InterstitialReady()) {
    StartRoutine(wait_advert_paly());
    return;
  }
  StartRoutine(PlayStep());
  LoadInterstitial();
}

// Creates the car behind the loading panel and starts the fuel timer only when the HUD appears, so
// that loading uses no fuel. Traffic comes after the car, because its anchor is attached to the
// car.
Routine canvas_handler::PlayStep() {
  playStarting_ = true;
  PlayClick();
  Show(MainMenuPanel, false);
  Show(LoadingPanel, true);
  CreatePlayer();
  co_await WaitSeconds{2.0f};
  Show(LoadingPanel, false);
  Show(GamePlay, true);
  StartTimer();
  RespawnTraffic();
  if (UnfreezeManager::Instance != nullptr) UnfreezeManager::Instance->ShowAllPhysicalObjects();
  // ReadyToPlay refuses each start until this is cleared.
  playStarting_ = false;
}

Routine canvas_handler::wait_advert_paly() {
  Show(loading_advert_panel, true);
  co_await WaitSeconds{2.0f};
  ShowInterstitial();
  co_await WaitSeconds{1.0f};
  Show(loading_advert_panel, false);
  // Play runs as a routine of its own, so this one can go on waiting and fetch the next
  // interstitial while the game loads.
  StartRoutine(PlayStep());
  co_await WaitSeconds{3.0f};
  LoadInterstitial();
}

// Checks what a start needs before any panel changes, so a failed start leaves the player in the
// menu with the reason shown.
bool canvas_handler::ReadyToPlay() {
  if (playStarting_) return false;  // a second tap while the first start runs
  std::string problem;
  // One live template is enough here; CreatePlayer checks the chosen one itself.
  const bool anyCar = std::any_of(Player_to_creat.begin(), Player_to_creat.end(),
                                  [](const Ref<GameObject>& t) { return t.IsAlive(); });
  if (!anyCar) {
    problem = "Cannot play: this scene has no player cars";
  } else if (!position_to_creat) {
    problem = "Cannot play: this map has no spawn point";
  } else {
    const Vector3 spawn = position_to_creat->position();
    // The ray starts 1 m above the spawn point, so ground level with the point is still hit, and
    // the extra metre of length keeps the reach at 50 m below it. For a spawn height of 10 it runs
    // from 11 down to -40. Triggers do not count as ground.
    if (!Physics::Raycast(world(), spawn + Vector3(0.0f, 1.0f, 0.0f), kDown, kSpawnGroundReach + 1.0f,
                          kDefaultRaycastLayers, QueryTriggerInteraction::Ignore)) {
      problem =
          fmt::format("Cannot play: nothing to drive on at this map's spawn point ({:.1f}, {:.1f}, {:.1f})",
                      spawn.x, spawn.y, spawn.z);
    }
  }
  if (problem.empty()) {
    // Removes the message of an earlier failed attempt.
    Notice("");
    return true;
  }
  Log::Error(problem);
  Notice(problem);
  return false;
}

void canvas_handler::Notice(std::string_view text) {
  if (Text* notice = noticeText.Get()) notice->text = std::string(text);
}

// Turns a stored number outside the list into 0 and leaves the stored value as it is. The message
// is logged once per controller, since this runs again with every respawn. With an empty list the
// result is still 0, so the caller must check the index.
int canvas_handler::ValidPlayerNo(int stored) {
  if (stored >= 0 && stored < static_cast<int>(Player_to_creat.size())) return stored;
  if (!warnedPlayerNo_) {
    Log::Info("Stored PlayerNo {} is not one of the {} cars: driving car 0", stored, Player_to_creat.size());
    warnedPlayerNo_ = true;
  }
  return 0;
}

// Replaces the player's car with a new one at the spawn point, for the play start, a respawn and a
// selection in the garage. The old car goes first, so a failure further down leaves no car at all.
void canvas_handler::CreatePlayer() {
  if (GameObject* old = Player.Get()) {
    // The guard stays off until a new car exists and is switched on again below.
    if (WallClipGuard* guard = Guard()) guard->SetGuardActive(false);
    // The traffic anchor hangs under the old car and is reused for the next one, so it is detached
    // before the car is destroyed.
    if (GameObject* anchor = TransformForTraffic.Get()) anchor->transform().SetParent(nullptr);
    world().Destroy(*old);
    Player.Reset();
  }
  PlayerNo = ValidPlayerNo(keys::Read(Store(), keys::PlayerNo));
  const GameObject* original = PlayerNo < static_cast<int>(Player_to_creat.size())
                                   ? Player_to_creat[static_cast<std::size_t>(PlayerNo)].Get()
                                   : nullptr;
  if (original == nullptr || !position_to_creat) {
    Log::Error("Cannot create player car {}: no template or no spawn point", PlayerNo);
    return;
  }
  GameObject* car = world().Instantiate(*original, position_to_creat->position(), kIdentity);
  if (car == nullptr) return;
  Player = car;
  if (DrivingButtons* buttons = Buttons()) buttons->Bind(*car);
  // The buttons and the camera still refer to the old car and have to be pointed at the new one.
  if (FollowCamera* camera = Follow()) camera->SetTarget(car);
  if (WallClipGuard* guard = Guard()) guard->SetGuardActive(true);
  if (GameObject* anchor = TransformForTraffic.Get()) {
    anchor->transform().SetParent(&car->transform(), false);
    // Puts the anchor at the car's own origin, so traffic is managed around the car as it moves.
    anchor->transform().SetLocalPosition(kZero);
    if (TrafficLaneManager* manager = TrafficLaneManager::Instance) {
      // Once, not once per car: the list would otherwise grow with every respawn.
      manager->RemoveMonitoredTransform(anchor->transform());
      manager->AddMonitoredTransform(anchor->transform());
    }
  }
  Show(SirenOffPng, true);
}

void canvas_handler::SelectPlayer() {
  PlayClick(0.7f);
  // Must come before CreatePlayer, which reads the car number from the store and not from
  // PlayerToSelect.
  keys::Write(Store(), keys::PlayerNo, PlayerToSelect);
  CreatePlayer();
  Show(VehicleSelectionPanel, false);
  SetTimeScale(1.0f);
  SetListenerVolume(1.0f);
}

// Attaches the anchor to the car again, since DeSpawnAllTrafic detaches it, and then fills the
// map. A scene without a traffic manager or a road network is still playable, only without
// traffic.
void canvas_handler::RespawnTraffic() {
  GameObject* car = Player.Get();
  GameObject* anchor = TransformForTraffic.Get();
  if (anchor != nullptr && car != nullptr) {
    anchor->transform().SetParent(&car->transform(), false);
    anchor->transform().SetLocalPosition(kZero);
  }
  TrafficLaneManager* manager = TrafficLaneManager::Instance;
  if (manager == nullptr) {
    Log::Error("No traffic manager in this scene: playing without traffic");
    return;
  }
  // Map 0, activated below, exists only if this list has an entry.
  if (manager->TrafficData.empty()) {
    Log::Info("This map has no road network: playing without traffic");
    return;
  }
  manager->SetActiveMap(0);
  if (anchor != nullptr) {
    manager->RemoveMonitoredTransform(anchor->transform());
    manager->AddMonitoredTransform(anchor->transform());
  }
  SpawnTrafficUpToTarget();
  // Tells Home that there is traffic to clear and TopUpTraffic that it is still wanted.
  DestroyTraffic = true;
}

void canvas_handler::SpawnTrafficUpToTarget() {
  TrafficLaneManager* manager = TrafficLaneManager::Instance;
  if (manager == nullptr) return;
  // Home's clearing runs over a few frames and refuses spawns meanwhile: fill up once it is done.
  if (manager->IsClearingTraffic()) {
    // One waiting routine is enough; a second would fill the map twice over.
    if (topUp_.IsNull()) topUp_ = StartRoutine(TopUpTraffic());
    return;
  }
  int attempts = 0;
  // A call may find no room and add nothing, so the total is read again each time and the attempts
  // are limited. With 30 vehicles present, the loop ends after 20 successful spawns or 2000 calls.
  while (manager->TotalAIVehicles < kTrafficVehicles && attempts < kMaxTrafficSpawnAttempts) {
    manager->SpawnRandomTrafficVehicle(-1, -1);
    ++attempts;
  }
  if (manager->TotalAIVehicles < kTrafficVehicles) {
    Log::Info("Only {} of {} traffic vehicles found room on this map", manager->TotalAIVehicles,
              kTrafficVehicles);
  }
}

Routine canvas_handler::TopUpTraffic() {
  // Held as a Ref because the manager may go away between frames; the wait then ends too.
  const Ref<TrafficLaneManager> manager(TrafficLaneManager::Instance);
  while (manager && manager->IsClearingTraffic()) co_await NextFrame{};
  // Cleared before the spawn call, which starts a new wait only if the handle is empty.
  topUp_ = {};
  if (DestroyTraffic) SpawnTrafficUpToTarget();
}

void canvas_handler::DeSpawnAllTrafic() {
  // A waiting top-up is stopped first, or it would fill the map again as soon as this clearing is
  // done.
  if (!topUp_.IsNull()) {
    StopRoutine(topUp_);
    topUp_ = {};
  }
  if (TrafficLaneManager* manager = TrafficLaneManager::Instance) manager->DespawnAllTraffic();
  // Detached from the car, the anchor no longer follows it while no traffic is wanted.
  if (GameObject* anchor = TransformForTraffic.Get()) anchor->transform().SetParent(nullptr);
  DestroyTraffic = false;
}

}  // namespace fw
