// The persistent key-value store: typed values under text keys that survive restarts of the game.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/world.hpp"

namespace fw {

// One store per world, on the world's persistent data folder:
//   auto& store = world.GetSystem<KeyValueStore>();
//   store.SetFloat("DriftCount", store.GetFloat("DriftCount", 0.1f) + step);
//
// Keys are case-sensitive byte strings; any text is a valid key, spaces and quotes included
// ("Game Won"). Each key holds one int, float or string; writing a key with another type replaces
// its type. Reads and writes work on memory and cost about as much as a hash-map look-up, so a
// write every frame is fine.
//
// Writes reach the disk (SQLite, in "store/store.db" under the data folder) in one transaction at
// most once per second of real (unscaled) time, and at once on Save(), when the application's
// `paused` or `focused` flag changes, when a quit is requested, and when the world ends. A process
// killed at any moment loses at most the writes of the last second and never leaves a store that
// cannot be read.
//
// Failures never stop play: a file that is not one of our stores is moved aside (renamed with a
// timestamp, kept) and a fresh store starts; a folder that cannot be written, or a full disk, is
// reported once in the log and the values stay in memory, saved again as soon as the disk allows;
// a store that can be read but not written (read-only files or folder) gives its saved values and
// this run keeps its changes in memory, said once in the log.
//
// Main thread only. The database is opened on the first call, not at construction.
// [Lifetime: one per world, from its first GetSystem until the world ends, which saves]
class KeyValueStore : public WorldSystem {
 public:
  explicit KeyValueStore(World& world);
  ~KeyValueStore() override;
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  // The value under `key`, or `defaultValue` when the key is absent or holds another type
  // (an int key read with GetFloat gives the default, not a conversion).
  [[nodiscard]] int GetInt(std::string_view key, int defaultValue = 0) const;
  [[nodiscard]] float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
  [[nodiscard]] std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;

  // Visible to every later read at once; saved with the next flush.
  void SetInt(std::string_view key, int value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string_view value);

  // True when the key holds a value of any type.
  [[nodiscard]] bool HasKey(std::string_view key) const;
  void DeleteKey(std::string_view key);
  void DeleteAll();

  // Writes every change to disk now. False when the disk refused; the changes then stay in memory
  // and are tried again with the next flush.
  bool Save();

  // [Units: s] Real time between periodic flushes.
  static constexpr double kFlushIntervalSeconds = 1.0;

  // Where the database lives (under the data folder as it was when the store opened).
  [[nodiscard]] std::filesystem::path databasePath() const;
  // False when the database could not be opened at all, so that this run keeps values in memory only.
  [[nodiscard]] bool persistent() const;
  // Flushes that reached the disk so far.
  [[nodiscard]] std::int64_t savedFlushes() const;

  void OnFrameEnd() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fw
