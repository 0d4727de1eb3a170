// Routines: C++20 coroutines that the world resumes after a wait (game seconds, a frame, the end of
// the frame, a waitable such as a web request, or another routine).
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace fw {

class RoutineScheduler;

// Something a routine can wait for; the world polls IsDone() once per frame.
class Waitable {
 public:
  virtual ~Waitable() = default;
  [[nodiscard]] virtual bool IsDone() const = 0;
};

// Waits `seconds` of scaled game time. Stands still while the time scale is 0.
struct WaitSeconds {
  float seconds = 0.0f;  // [Units: s]
};
// Waits `seconds` of real (unscaled) time.
struct WaitSecondsRealtime {
  float seconds = 0.0f;  // [Units: s]
};
// Resumes in the next frame, after Update (also while the time scale is 0).
struct NextFrame {};
// Resumes at the end of the current frame, after rendering.
struct EndOfFrame {};

// Identifies a started routine; awaiting it waits until it has finished.
struct RoutineHandle {
  std::uint64_t id = 0;
  [[nodiscard]] bool IsNull() const { return id == 0; }
  friend bool operator==(RoutineHandle a, RoutineHandle b) { return a.id == b.id; }
};

// A waitable that is done when the predicate says so.
class WaitUntil final : public Waitable {
 public:
  explicit WaitUntil(std::function<bool()> predicate) : predicate_(std::move(predicate)) {}
  [[nodiscard]] bool IsDone() const override { return predicate_(); }

 private:
  std::function<bool()> predicate_;
};

enum class RoutineWait : std::uint8_t {
  None,
  Seconds,
  RealSeconds,
  NextFrame,
  EndOfFrame,
  Waitable,
  Routine
};

// The return type of every routine.
class Routine {
 public:
  struct promise_type {
    RoutineScheduler* scheduler = nullptr;
    RoutineWait wait = RoutineWait::None;
    double until = 0.0;
    std::int64_t frame = 0;
    const Waitable* waitable = nullptr;
    RoutineHandle awaited;
    std::exception_ptr error;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }

    std::suspend_always await_transform(WaitSeconds w);
    std::suspend_always await_transform(WaitSecondsRealtime w);
    std::suspend_always await_transform(NextFrame w);
    std::suspend_always await_transform(EndOfFrame w);
    std::suspend_always await_transform(const Waitable& w);
    std::suspend_always await_transform(RoutineHandle h);
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (handle_) handle_.destroy();
  }

  // Hands the coroutine over to the scheduler.
  Handle Release() { return std::exchange(handle_, {}); }

 private:
  Handle handle_;
};

}  // namespace fw
