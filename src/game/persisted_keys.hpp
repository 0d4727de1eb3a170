// Every key the game keeps in the persistent store, with its type and the default a read passes.
#pragma once

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "platform/store.hpp"

namespace fw::keys {

struct IntKey {
  std::string_view name;
  int defaultValue = 0;
};
struct FloatKey {
  std::string_view name;
  float defaultValue = 0.0f;
};

// [Units: km] Distance driven over every run. A fresh install starts at 0.1, not 0.
inline constexpr FloatKey DriftCount{"DriftCount", 0.1f};
// Rewarded videos watched to the end, for fuel or for a car; counts towards unlocking cars.
inline constexpr IntKey TotalWatchedVideos{"TotalWatchedVideos", 0};
// Index of the chosen car in the player car templates.
inline constexpr IntKey PlayerNo{"PlayerNo", 0};
// Sound switch: non-zero plays at full volume. Nothing writes it.
inline constexpr IntKey AudioVolume{"AudioVolume", 1};
// Rate-prompt counter: completed refuels since the prompt was dismissed; 10 shows the prompt,
// 15 means the player went to the store page and is never asked again.
inline constexpr IntKey GameWon{"Game Won", 0};
// The pending rewarded video is for a car unlock (tested first) / for extra fuel. At most one is 1.
inline constexpr IntKey AdForCar{"AdForCar", 0};
inline constexpr IntKey AdForFuel{"AdForFuel", 0};
// 1 asks for non-personalised ads, 0 personalised.
inline constexpr IntKey Npa{"npa", 0};
// The consent screen shows itself only while this is 0.
inline constexpr IntKey PolicyCheck{"PolicyCheck", 0};
// The player has answered the consent screen.
inline constexpr IntKey YesPrivacy{"yesprivacy", 0};
// The car controller's own on-screen control choice; the game never reads or writes it.
inline constexpr IntKey ControlsType{"ControlsType", 0};

// Rotation index of the promoted game last chosen for a menu screen (screen number minus 1).
inline constexpr std::string_view kAdSlotPrefix = "IAS_ADSlot_";
inline constexpr int kAdSlotDefault = 0;
[[nodiscard]] inline std::string AdSlotKey(int screenIndex) {
  return std::string(kAdSlotPrefix) + std::to_string(screenIndex);
}

[[nodiscard]] inline int Read(const KeyValueStore& store, IntKey key) {
  return store.GetInt(key.name, key.defaultValue);
}
[[nodiscard]] inline float Read(const KeyValueStore& store, FloatKey key) {
  return store.GetFloat(key.name, key.defaultValue);
}
inline void Write(KeyValueStore& store, IntKey key, int value) { store.SetInt(key.name, value); }
inline void Write(KeyValueStore& store, FloatKey key, float value) { store.SetFloat(key.name, value); }
// Read with the default, add, write back; returns the new value.
// Int counters stop at the ends of the int range instead of wrapping.
inline int Add(KeyValueStore& store, IntKey key, int amount) {
  const long long sum = static_cast<long long>(Read(store, key)) + amount;
  const int value = static_cast<int>(
      std::clamp<long long>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  Write(store, key, value);
  return value;
}
inline float Add(KeyValueStore& store, FloatKey key, float amount) {
  const float value = Read(store, key) + amount;
  Write(store, key, value);
  return value;
}

}  // namespace fw::keys
