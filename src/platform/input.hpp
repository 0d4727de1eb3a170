// The input the frame reads: keys (the back key is Escape), one pointer (mouse or touch) and one
// gamepad. A window feeds it from device events; headless runs and tests feed it by script.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "platform/math.hpp"

namespace fw {

enum class KeyCode : std::uint16_t {
  None = 0,
  Escape,  // the phone's back key
  Space,
  Return,
  Tab,
  Backspace,
  LeftShift,
  LeftControl,
  UpArrow,
  DownArrow,
  LeftArrow,
  RightArrow,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Alpha0,
  Alpha1,
  Alpha2,
  Alpha3,
  Alpha4,
  Alpha5,
  Alpha6,
  Alpha7,
  Alpha8,
  Alpha9,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Count
};

enum class GamepadAxis : std::uint8_t { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger, Count };
// Positions, not labels: South is A on most pads, East is B.
enum class GamepadButton : std::uint8_t {
  South,
  East,
  West,
  North,
  Back,
  Start,
  LeftShoulder,
  RightShoulder,
  DPadUp,
  DPadDown,
  DPadLeft,
  DPadRight,
  Count
};

class InputState {
 public:
  // ---- Read by the game, stable for the whole frame ----
  [[nodiscard]] bool GetKey(KeyCode k) const { return held_.test(Index(k)); }
  [[nodiscard]] bool GetKeyDown(KeyCode k) const { return down_.test(Index(k)); }
  [[nodiscard]] bool GetKeyUp(KeyCode k) const { return up_.test(Index(k)); }
  [[nodiscard]] bool anyKeyDown() const { return down_.any(); }
  // [Units: px] Pointer position, origin at the bottom-left of the screen.
  [[nodiscard]] Vector2 pointerPosition() const { return pointer_; }
  [[nodiscard]] bool pointerHeld() const { return pointerHeld_; }
  [[nodiscard]] bool pointerDown() const { return pointerDown_; }
  [[nodiscard]] bool pointerUp() const { return pointerUp_; }
  // [Limit: -1..1 for sticks (right and up positive), 0..1 for triggers] 0 with no gamepad.
  [[nodiscard]] float GetAxis(GamepadAxis a) const { return axes_[AxisIndex(a)]; }
  [[nodiscard]] bool GetButton(GamepadButton b) const { return buttonsHeld_.test(ButtonIndex(b)); }
  [[nodiscard]] bool GetButtonDown(GamepadButton b) const { return buttonsDown_.test(ButtonIndex(b)); }

  // ---- Fed by the window or a script; takes effect at the start of the next frame ----
  void QueueKeyDown(KeyCode k) { queue_.push_back({Kind::KeyDown, k, {}}); }
  void QueueKeyUp(KeyCode k) { queue_.push_back({Kind::KeyUp, k, {}}); }
  // Down at the next frame, up at the one after: a tap.
  void QueueKeyTap(KeyCode k) {
    QueueKeyDown(k);
    queue_.push_back({Kind::DeferredKeyUp, k, {}});
  }
  void QueuePointerMove(Vector2 p) { queue_.push_back({Kind::PointerMove, KeyCode::None, p}); }
  void QueuePointerDown(Vector2 p) { queue_.push_back({Kind::PointerDown, KeyCode::None, p}); }
  void QueuePointerUp(Vector2 p) { queue_.push_back({Kind::PointerUp, KeyCode::None, p}); }
  // Values outside the axis range are clamped; non-finite ones read as 0.
  void QueueAxis(GamepadAxis a, float value) {
    queue_.push_back({Kind::Axis, KeyCode::None, {}, static_cast<std::uint8_t>(a), value});
  }
  void QueueButtonDown(GamepadButton b) {
    queue_.push_back({Kind::ButtonDown, KeyCode::None, {}, static_cast<std::uint8_t>(b), 0.0f});
  }
  void QueueButtonUp(GamepadButton b) {
    queue_.push_back({Kind::ButtonUp, KeyCode::None, {}, static_cast<std::uint8_t>(b), 0.0f});
  }

  // Called by the world at the start of each frame.
  void BeginFrame();

 private:
  enum class Kind : std::uint8_t {
    KeyDown,
    KeyUp,
    DeferredKeyUp,
    PointerMove,
    PointerDown,
    PointerUp,
    Axis,
    ButtonDown,
    ButtonUp
  };
  struct Event {
    Kind kind;
    KeyCode key;
    Vector2 point;
    std::uint8_t pad = 0;  // axis or button
    float value = 0.0f;
  };
  static std::size_t Index(KeyCode k) { return static_cast<std::size_t>(k); }
  static std::size_t AxisIndex(GamepadAxis a) { return static_cast<std::size_t>(a) % kAxes; }
  static std::size_t ButtonIndex(GamepadButton b) { return static_cast<std::size_t>(b) % kButtons; }
  void ApplyAxis(std::uint8_t axis, float value);

  static constexpr std::size_t kKeys = static_cast<std::size_t>(KeyCode::Count);
  static constexpr std::size_t kAxes = static_cast<std::size_t>(GamepadAxis::Count);
  static constexpr std::size_t kButtons = static_cast<std::size_t>(GamepadButton::Count);
  std::array<float, kAxes> axes_{};
  std::bitset<kButtons> buttonsHeld_, buttonsDown_;
  std::bitset<kKeys> held_, down_, up_;
  Vector2 pointer_{0.0f};
  bool pointerHeld_ = false, pointerDown_ = false, pointerUp_ = false;
  std::vector<Event> queue_;
};

}  // namespace fw
