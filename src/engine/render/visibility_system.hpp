// VisibilitySystem: the enabled cameras and every renderer in a grid of world cells; sends the
// visibility events each frame, testing only renderers in cells that a view reaches.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/core/transform_watcher.hpp"
#include "platform/mesh.hpp"
#include "platform/ref.hpp"
#include "platform/transform.hpp"
#include "platform/world.hpp"

namespace fw {

class Camera;
class Renderer;
class ViewVolume;

class VisibilitySystem final : public WorldSystem, private TransformWatcher {
 public:
  explicit VisibilitySystem(World& world) : world_(world) {}
  VisibilitySystem(const VisibilitySystem&) = delete;
  VisibilitySystem& operator=(const VisibilitySystem&) = delete;
  ~VisibilitySystem() override;

  // Constant time each: a city's worth of renderers comes and goes with its vehicles.
  void AddRenderer(Renderer& renderer);
  void RemoveRenderer(Renderer& renderer);
  // The renderer's drawn shape changed; its bounds are read again at the next pass.
  void BoundsChanged(Renderer& renderer);
  void AddCamera(Camera& camera);
  void RemoveCamera(Camera& camera);
  [[nodiscard]] const std::vector<Camera*>& cameras() const { return cameras_; }
  [[nodiscard]] std::size_t rendererCount() const { return entries_.size(); }
  // Renderers found visible by the last pass (in no particular order).
  [[nodiscard]] const std::vector<Renderer*>& visibleRenderers() const { return visible_; }
  // Every awake renderer whose bounds (as of the last pass) the view contains, active and enabled.
  void ForEachInView(const ViewVolume& view, const std::function<void(Renderer&)>& fn) const;

  // Works out every renderer's visibility first, then sends the events (in the order the renderers
  // were added), so that handlers that move cameras or switch renderers take effect next frame.
  void OnVisibility() override;

 private:
  // [Units: m] Edge of a grid cell; a renderer sits in the cell of its bounds' centre.
  static constexpr float kCellSize = 64.0f;

  struct Entry {
    Renderer* renderer = nullptr;
    Bounds box;  // world bounds at the last read
    int layer = 0;
    std::uint64_t cell = 0;
    std::uint32_t cellAt = 0;   // index of that cell when last looked up
    std::uint32_t slot = 0;     // index in the cell's members
    std::uint32_t next = 0;     // next entry of the same object, plus one (0: the last)
    std::uint32_t staleAt = 0;  // place in the stale list, plus one (0: not listed)
    std::uint64_t checked = 0;  // pass that last tested it
  };
  struct Cell {
    std::uint64_t key = 0;
    std::vector<std::uint32_t> members;  // entry indices
    Bounds box;                          // holds every member's box (it may be larger)
  };

  void OnWatchedChange(Transform& changed) override;
  void MarkStale(std::uint32_t index);
  void Link(std::uint32_t index);
  void Unlink(std::uint32_t index);
  void Relink(std::uint32_t from, std::uint32_t to);
  void ReadBounds(Entry& entry, std::uint32_t index);
  [[nodiscard]] std::uint32_t CellOf(Entry& entry);
  void Place(std::uint32_t index);
  void Unplace(std::uint32_t index);
  void RefreshStale();
  [[nodiscard]] bool Seen(const Entry& entry, const std::vector<ViewVolume>& views) const;

  World& world_;
  std::vector<Entry> entries_;
  std::vector<Cell> cells_;
  std::unordered_map<std::uint64_t, std::uint32_t> cellIndex_;
  // Entries whose bounds the next pass reads again, in the order they went stale (kGone: removed).
  std::vector<std::uint32_t> stale_;
  std::vector<Renderer*> visible_;  // visible after the last pass
  std::vector<Camera*> cameras_;
  std::uint64_t pass_ = 0;
  std::uint64_t nextOrder_ = 0;
};

}  // namespace fw
