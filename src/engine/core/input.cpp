// Applies the queued input events at the start of a frame.
#include "platform/input.hpp"

namespace fw {

void InputState::BeginFrame() {
  down_.reset();
  up_.reset();
  pointerDown_ = false;
  pointerUp_ = false;
  std::vector<Event> later;
  for (const Event& e : queue_) {
    switch (e.kind) {
      case Kind::KeyDown:
        if (!held_.test(Index(e.key))) down_.set(Index(e.key));
        held_.set(Index(e.key));
        break;
      case Kind::KeyUp:
        if (held_.test(Index(e.key))) up_.set(Index(e.key));
        held_.reset(Index(e.key));
        break;
      case Kind::DeferredKeyUp:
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
    }
  }
  queue_ = std::move(later);
}

}  // namespace fw
