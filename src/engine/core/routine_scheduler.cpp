// Routine resumption: waits are checked once per frame phase; frames are freed outside resumption.
#include "engine/core/routine_scheduler.hpp"

#include <algorithm>

#include "engine/core/world_clocks.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/world.hpp"

namespace fw {

// ---- Awaitables: each records what the routine waits for ----

std::suspend_always Routine::promise_type::await_transform(WaitSeconds w) {
  wait = RoutineWait::Seconds;
  // Stored as an absolute time: waiting 2 s when the clock reads 5.0 gives 7.0.
  until = scheduler->Now() + static_cast<double>(w.seconds);
  frame = scheduler->Frame();
  return {};
}
std::suspend_always Routine::promise_type::await_transform(WaitSecondsRealtime w) {
  wait = RoutineWait::RealSeconds;
  until = scheduler->NowUnscaled() + static_cast<double>(w.seconds);
  frame = scheduler->Frame();
  return {};
}
std::suspend_always Routine::promise_type::await_transform(NextFrame /*w*/) {
  wait = RoutineWait::NextFrame;
  frame = scheduler->Frame();
  return {};
}
std::suspend_always Routine::promise_type::await_transform(EndOfFrame /*w*/) {
  wait = RoutineWait::EndOfFrame;
  frame = scheduler->Frame();
  return {};
}
std::suspend_always Routine::promise_type::await_transform(const Waitable& w) {
  wait = RoutineWait::Waitable;
  // Only the address is kept, so the object must live until the wait ends. A temporary inside the
  // co_await expression does.
  waitable = &w;
  frame = scheduler->Frame();
  return {};
}
std::suspend_always Routine::promise_type::await_transform(RoutineHandle h) {
  wait = RoutineWait::Routine;
  awaited = h;
  frame = scheduler->Frame();
  return {};
}

// ---- Scheduler ----

RoutineScheduler::~RoutineScheduler() {
  // Routines still suspended at shutdown are destroyed without being resumed, which runs the
  // destructors of their locals.
  for (Entry& e : entries_) {
    if (e.handle) e.handle.destroy();
  }
}

double RoutineScheduler::Now() const { return WorldClocks::Scaled(world_); }
double RoutineScheduler::NowUnscaled() const { return WorldClocks::Unscaled(world_); }
std::int64_t RoutineScheduler::Frame() const { return world_.time.frameCount; }

RoutineHandle RoutineScheduler::Start(Component& owner, Routine routine) {
  // Takes the coroutine frame over from `routine`, so from here on the scheduler must destroy it,
  // also when the start is refused below.
  Routine::Handle h = routine.Release();
  if (!h) return {};
  if (!owner.gameObject().activeInHierarchy()) {
    Log::Error("Routine couldn't be started because the game object '{}' is inactive",
               owner.gameObject().name);
    h.destroy();
    return {};
  }
  // Must be set before the first Resume, since the awaitables read their clocks through it.
  h.promise().scheduler = this;
  const std::uint64_t id = nextId_++;
  entries_.push_back({id, h, Ref<Component>(owner), false});
  live_.insert(id);
  ++owner.routineCount_;
  // Runs the routine right away up to its first wait. One that never waits is already finished
  // when its handle is returned.
  Resume(entries_.size() - 1);
  return {id};
}

void RoutineScheduler::Finish(Entry& e) {
  if (e.done) return;
  // Only marks the entry. A routine may be stopping itself, and destroying its frame while it runs
  // would be undefined, so Compact does that later.
  e.done = true;
  live_.erase(e.id);
  dirty_ = true;
  // The owner may already be destroyed, in which case there is no count left to lower.
  if (Component* c = e.owner.Get()) c->routineCount_ = std::max(0, c->routineCount_ - 1);
}

void RoutineScheduler::Stop(RoutineHandle handle) {
  for (Entry& e : entries_) {
    if (e.id == handle.id) Finish(e);
  }
}

void RoutineScheduler::StopAllOf(const Component& owner) {
  const Ref<Component> key(const_cast<Component*>(&owner));
  for (Entry& e : entries_) {
    if (!e.done && e.owner == key) Finish(e);
  }
}

bool RoutineScheduler::IsReady(const Routine::promise_type& p, bool endOfFrame) const {
  // The end-of-frame pass resumes only routines waiting for it; the frame pass leaves those alone
  // through the false below.
  if (endOfFrame) return p.wait == RoutineWait::EndOfFrame;
  switch (p.wait) {
    case RoutineWait::Seconds:
      // The frame test makes even a wait of 0 s last until a later frame: begun in frame 10, it is
      // ready in frame 11 at the earliest.
      return Frame() > p.frame && Now() >= p.until;
    case RoutineWait::RealSeconds:
      return Frame() > p.frame && NowUnscaled() >= p.until;
    case RoutineWait::NextFrame:
      return Frame() > p.frame;
    case RoutineWait::Waitable:
      // Without a frame test, this wait and the one for a routine can end in the same frame they
      // began.
      return p.waitable == nullptr || p.waitable->IsDone();
    case RoutineWait::Routine:
      return !IsRunning(p.awaited);
    case RoutineWait::EndOfFrame:
    case RoutineWait::None:
      return false;
  }
  return false;
}

void RoutineScheduler::Resume(std::size_t index) {
  const std::uint64_t id = entries_[index].id;
  // Copied out of the entry because the routine may start others, and the growing list would leave
  // a reference dangling.
  Routine::Handle h = entries_[index].handle;
  // If the routine waits again, its next co_await sets a new reason.
  h.promise().wait = RoutineWait::None;
  // Start can be called from inside a routine, so resumptions nest. Restoring the outer id keeps
  // running_ set until the outermost one returns, which holds Compact off and keeps `index` valid.
  const std::uint64_t outer = running_;
  running_ = id;
  h.resume();
  running_ = outer;
  // Resumption may have started routines and reallocated the list.
  Entry& e = entries_[index];
  if (h.done()) {
    if (h.promise().error) {
      const Component* owner = e.owner.Get();
      const std::string who = owner != nullptr ? owner->gameObject().name : std::string("(destroyed)");
      // Rethrown only to read its message; the exception ends this routine and does not reach the
      // frame loop.
      try {
        std::rethrow_exception(h.promise().error);
      } catch (const std::exception& ex) {
        Log::Error("Routine of '{}' ended by an exception: {}", who, ex.what());
      } catch (...) {
        Log::Error("Routine of '{}' ended by an unknown exception", who);
      }
    }
    Finish(e);
  }
}

void RoutineScheduler::ResumeFramePhase() { ResumePhase(false); }

void RoutineScheduler::ResumeEndOfFrame() { ResumePhase(true); }

void RoutineScheduler::ResumePhase(bool endOfFrame) {
  // Routines started while resuming wait for the next pass.
  const std::size_t n = entries_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Entry& e = entries_[i];
    if (e.done) continue;
    // A routine whose owner has been destroyed is ended without running again, so it cannot touch
    // the dead component.
    if (!e.owner) {
      Finish(e);
      continue;
    }
    // `e` must not be used after this call, since resuming may reallocate the list.
    if (IsReady(e.handle.promise(), endOfFrame)) Resume(i);
  }
  Compact();
}

void RoutineScheduler::Compact() {
  // While a routine runs, its frame is in use and callers further up hold indices into the list,
  // so cleaning waits for a later pass.
  if (!dirty_ || running_ != 0) return;
  dirty_ = false;
  auto end = std::remove_if(entries_.begin(), entries_.end(), [](Entry& e) {
    if (!e.done) return false;
    // Frames are destroyed as their entries are dropped; the remaining entries keep their order,
    // so routines still resume in the order they were started.
    e.handle.destroy();
    e.handle = {};
    return true;
  });
  entries_.erase(end, entries_.end());
}

}  // namespace fw
