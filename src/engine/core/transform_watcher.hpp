// The transform watch: how the engine's mirrors of poses (physics, visibility) hear of a change, so
// that still objects stay out of their per-step work. Engine-only: game code reads poses.
#pragma once

#include <cstdint>

#include "platform/transform.hpp"

namespace fw {

// A system that mirrors objects and leaves still ones out of its per-step work. It hears, once, of
// the next change it must read again: a pose change of the watched transform or of an ancestor, or
// a new layer on the transform's object. The watch ends with that call.
class TransformWatcher {
 public:
  virtual void OnWatchedChange(Transform& changed) = 0;

 protected:
  TransformWatcher() = default;
  TransformWatcher(const TransformWatcher&) = default;
  TransformWatcher& operator=(const TransformWatcher&) = default;
  ~TransformWatcher() = default;
};

// A transform's watch for engine code outside the physics and the visibility system (which reach
// it directly) and for tests.
struct TransformWatch {
  // Counts pose changes of the transform or an ancestor; a mirror compares it to spot moves.
  [[nodiscard]] static std::uint64_t PoseVersion(const Transform& t) { return t.poseVersion(); }
  // One watcher at a time; nullptr ends the watch. The watcher ends it before it goes away.
  static void Set(Transform& t, TransformWatcher* watcher) { t.SetWatcher(watcher); }
  [[nodiscard]] static TransformWatcher* Get(const Transform& t) { return t.watcher(); }
  // The second watch, for a system that keeps world bounds.
  static void SetBounds(Transform& t, TransformWatcher* watcher) { t.SetBoundsWatcher(watcher); }
  [[nodiscard]] static TransformWatcher* GetBounds(const Transform& t) { return t.boundsWatcher(); }
};

}  // namespace fw
