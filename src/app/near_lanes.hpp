// NearLanes: which lanes of the active map may pass within reach of a few points (the player), so
// that a walk over a city's traffic works out positions only on those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/math.hpp"

namespace fw {

class TrafficQuery;

// At city scale a vehicle standing far from the player is the common case, and telling so must not
// need its lane's curve. A lane's straight-line point lies on the line between its ends, so a lane
// whose ends' box, widened by the reach, misses a point's grid cell cannot come near that point.
// [Lifetime: the lanes' ends must not move once the grid is made; it is made again when the number
// of roads changes]
class NearLanes {
 public:
  // [Units: m] [Limit: >= 0]
  explicit NearLanes(float reach);

  // Marks the lanes that may pass within reach of one of `points`; makes the grid on first use.
  void Mark(const TrafficQuery& traffic, const std::vector<Vector3>& points);
  // False only when the straight-line point `progress` along the lane cannot be within reach of a
  // point of the last Mark. True for a lane or progress it cannot rule out (unknown, off 0..1).
  [[nodiscard]] bool MayBeNear(int road, int lane, float progress) const;

 private:
  struct Box {
    float x0, z0, x1, z1;
  };

  void Build(const TrafficQuery& traffic);
  void Cover(const Box& box, std::vector<std::size_t>& counts) const;
  [[nodiscard]] std::size_t Column(float x) const;
  [[nodiscard]] std::size_t Row(float z) const;
  // The cell holding the point; none outside the grid, where no lane comes within reach.
  [[nodiscard]] std::optional<std::size_t> CellOf(float x, float z) const;

  float reach_;
  float cell_ = 0.0f;  // [Units: m]
  Vector2 origin_{0.0f};
  std::size_t columns_ = 0;
  std::size_t rows_ = 0;
  std::vector<std::size_t> firstLane_;  // by road; one more entry than roads
  std::vector<bool> unbounded_;         // by lane: an end that is not a number, never ruled out
  std::vector<std::uint32_t> marks_;    // by lane: the stamp of the last Mark that reached it
  std::uint32_t stamp_ = 0;
  std::vector<std::size_t> cellStart_;  // by cell, into cellLanes_; one more entry than cells
  std::vector<std::size_t> cellLanes_;
};

}  // namespace fw
