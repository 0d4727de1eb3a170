// The input the frame reads: keys (the back key is Escape), and one pointer (mouse or touch).
// A window feeds it from device events; headless runs and tests feed it by script.
#pragma once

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

  // Called by the world at the start of each frame.
  void BeginFrame();

 private:
  enum class Kind : std::uint8_t { KeyDown, KeyUp, DeferredKeyUp, PointerMove, PointerDown, PointerUp };
  struct Event {
    Kind kind;
    KeyCode key;
    Vector2 point;
  };
  static std::size_t Index(KeyCode k) { return static_cast<std::size_t>(k); }

  static constexpr std::size_t kKeys = static_cast<std::size_t>(KeyCode::Count);
  std::bitset<kKeys> held_, down_, up_;
  Vector2 pointer_{0.0f};
  bool pointerHeld_ = false, pointerDown_ = false, pointerUp_ = false;
  std::vector<Event> queue_;
};

}  // namespace fw
