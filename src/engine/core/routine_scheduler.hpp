// Resumes the world's routines at their waits and ends them with their owner.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "platform/component.hpp"
#include "platform/routine.hpp"

namespace fw {

class World;

class RoutineScheduler {
 public:
  explicit RoutineScheduler(World& world) : world_(world) {}
  ~RoutineScheduler();
  RoutineScheduler(const RoutineScheduler&) = delete;
  RoutineScheduler& operator=(const RoutineScheduler&) = delete;

  // Runs the routine at once up to its first wait. A null handle when the owner is inactive.
  RoutineHandle Start(Component& owner, Routine routine);
  void Stop(RoutineHandle handle);
  void StopAllOf(const Component& owner);
  [[nodiscard]] bool IsRunning(RoutineHandle handle) const { return live_.contains(handle.id); }
  [[nodiscard]] std::size_t count() const { return live_.size(); }

  // Frame phase: routines waiting for seconds, a frame, a waitable or another routine.
  void ResumeFramePhase();
  // End of frame phase.
  void ResumeEndOfFrame();

  [[nodiscard]] double Now() const;
  [[nodiscard]] double NowUnscaled() const;
  [[nodiscard]] std::int64_t Frame() const;

 private:
  struct Entry {
    std::uint64_t id = 0;
    Routine::Handle handle;
    Ref<Component> owner;
    bool done = false;
  };
  [[nodiscard]] bool IsReady(const Routine::promise_type& p, bool endOfFrame) const;
  void Resume(std::size_t index);
  void ResumePhase(bool endOfFrame);
  void Finish(Entry& e);
  void Compact();

  World& world_;
  std::vector<Entry> entries_;
  std::unordered_set<std::uint64_t> live_;
  std::uint64_t nextId_ = 1;
  std::uint64_t running_ = 0;
  bool dirty_ = false;
};

}  // namespace fw
