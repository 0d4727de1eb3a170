// Applies the queued input events at the start of a frame.
#include "platform/input.hpp"

#include <cmath>

namespace fw {

// Turns the events queued since the last frame into held state, which lasts, and down or up edges,
// which BeginFrame clears first and so last one frame. Events are applied in arrival order, so a
// key pressed and released within one frame shows both edges and ends up not held. Axis values go
// through ApplyAxis, which limits them to the range of their axis.
void InputState::ApplyAxis(std::uint8_t axis, float value) {
  const auto a = static_cast<GamepadAxis>(axis % kAxes);
  const bool trigger = a == GamepadAxis::LeftTrigger || a == GamepadAxis::RightTrigger;
  // NaN and infinities would get past or distort the limits below, so they count as an axis at
  // rest.
  if (!std::isfinite(value)) value = 0.0f;
  const float low = trigger ? 0.0f : -1.0f;
  axes_[AxisIndex(a)] = value < low ? low : (value > 1.0f ? 1.0f : value);
}

void InputState::BeginFrame() {
  down_.reset();
  up_.reset();
  pointerDown_ = false;
  pointerUp_ = false;
  buttonsDown_.reset();
  std::vector<Event> later;
  for (const Event& e : queue_) {
    switch (e.kind) {
      case Kind::KeyDown:
        // A repeated KeyDown for a held key gives no new edge.
        if (!held_.test(Index(e.key))) down_.set(Index(e.key));
        held_.set(Index(e.key));
        break;
      case Kind::KeyUp:
        if (held_.test(Index(e.key))) up_.set(Index(e.key));
        held_.reset(Index(e.key));
        break;
      case Kind::DeferredKeyUp:
        // Becomes a plain KeyUp in the next frame, so the key stays held throughout this one.
        later.push_back({Kind::KeyUp, e.key, {}});
        break;
      case Kind::PointerMove:
        pointer_ = e.point;
        break;
      case Kind::PointerDown:
        pointer_ = e.point;
        pointerDown_ = !pointerHeld_;
        pointerHeld_ = true;
        break;
      case Kind::PointerUp:
        pointer_ = e.point;
        pointerUp_ = pointerHeld_;
        pointerHeld_ = false;
        break;
      case Kind::Axis:
        ApplyAxis(e.pad, e.value);
        break;
      case Kind::ButtonDown:
        // The modulo keeps any pad number inside the bitset.
        if (!buttonsHeld_.test(e.pad % kButtons)) buttonsDown_.set(e.pad % kButtons);
        buttonsHeld_.set(e.pad % kButtons);
        break;
      case Kind::ButtonUp:
        buttonsHeld_.reset(e.pad % kButtons);
        break;
    }
  }
  queue_ = std::move(later);
}

}  // namespace fw
