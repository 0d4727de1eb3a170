// NearLanes: a grid of the lanes' end boxes, made once, and a stamp per lane for each Mark.
#include "app/near_lanes.hpp"

#include <algorithm>
#include <cmath>

#include "traffic/lane_bezier_handler.hpp"
#include "traffic/traffic_query.hpp"

namespace fw {
namespace {

// Narrows a walk over a city's lanes to those near a few points, using a uniform grid over the x-z
// plane. Build widens the box round each lane's two ends by reach_ and files the lane under the
// cells that box touches. Mark then stamps the lanes filed in the points' cells, and MayBeNear
// compares a lane's stamp with the current one. Lanes are numbered in one run across all roads
// through firstLane_. Until the first Mark that table is empty, so MayBeNear rules nothing out.
constexpr float kSlack = 1.0f;               // [Units: m] for rounding along a long lane
constexpr float kCell = 64.0f;               // [Units: m]
// About 4.2 million cells: at 64 m that is 2048 by 2048 cells, a square some 131 km wide.
constexpr std::size_t kMaxCells = 1U << 22;  // a wider city gets larger cells

}  // namespace

NearLanes::NearLanes(float reach) : reach_(std::max(0.0f, reach) + kSlack) {}

void NearLanes::Mark(const TrafficQuery& traffic, const std::vector<Vector3>& points) {
  // firstLane_ holds one entry more than there are roads, so its initial size of 0 never matches
  // and the first call builds, even for a map without roads.
  if (firstLane_.size() != static_cast<std::size_t>(traffic.RoadCount()) + 1) Build(traffic);
  // A new stamp drops the marks of the previous call at once, without clearing marks_.
  ++stamp_;
  for (const Vector3& p : points) {
    const std::optional<std::size_t> cell = CellOf(p.x, p.z);
    if (!cell) continue;
    for (std::size_t i = cellStart_[*cell]; i < cellStart_[*cell + 1]; ++i) marks_[cellLanes_[i]] = stamp_;
  }
}

bool NearLanes::MayBeNear(int road, int lane, float progress) const {
  // Written as a negation so that a progress that is not a number also answers true.
  if (!(progress >= 0.0f && progress <= 1.0f)) return true;
  if (road < 0 || lane < 0 || static_cast<std::size_t>(road) + 1 >= firstLane_.size()) return true;
  const std::size_t i = firstLane_[static_cast<std::size_t>(road)] + static_cast<std::size_t>(lane);
  // Without this check a lane number too high for its road would read the next road's lanes.
  if (i >= firstLane_[static_cast<std::size_t>(road) + 1]) return true;
  return marks_[i] == stamp_ || unbounded_[i];
}

void NearLanes::Build(const TrafficQuery& traffic) {
  const int roads = traffic.RoadCount();
  firstLane_.assign(1, 0);
  unbounded_.clear();
  std::vector<Box> boxes;
  Box all{0.0f, 0.0f, 0.0f, 0.0f};
  for (int r = 0; r < roads; ++r) {
    for (int l = 0; l < traffic.LaneCount(r); ++l) {
      // A lane without a curve has its points at the origin.
      const LaneBezierHandler* curve = traffic.LaneCurve(r, l);
      const Vector3 a = curve != nullptr ? curve->GetPosition(0.0f, false) : Vector3{0.0f};
      const Vector3 b = curve != nullptr ? curve->GetPosition(1.0f, false) : Vector3{0.0f};
      // One infinite or NaN coordinate makes the whole sum non-finite, so a single test covers
      // both ends.
      const bool finite = std::isfinite(a.x + a.y + a.z + b.x + b.y + b.z);
      unbounded_.push_back(!finite);
      const Box box = finite ? Box{std::min(a.x, b.x) - reach_, std::min(a.z, b.z) - reach_,
                                   std::max(a.x, b.x) + reach_, std::max(a.z, b.z) + reach_}
                             : Box{0.0f, 0.0f, 0.0f, 0.0f};
      boxes.push_back(box);
      all = {std::min(all.x0, box.x0), std::min(all.z0, box.z0), std::max(all.x1, box.x1),
             std::max(all.z1, box.z1)};
    }
    firstLane_.push_back(boxes.size());
  }
  marks_.assign(boxes.size(), 0);
  stamp_ = 0;
  origin_ = {all.x0, all.z0};
  cell_ = kCell;
  // The extra one gives the far edge a cell of its own: 640 m at 64 m makes 11 columns.
  const auto across = [&](float size) { return std::floor(static_cast<double>(size) / cell_) + 1.0; };
  while (across(all.x1 - all.x0) * across(all.z1 - all.z0) > static_cast<double>(kMaxCells)) cell_ *= 2.0f;
  columns_ = static_cast<std::size_t>(across(all.x1 - all.x0));
  rows_ = static_cast<std::size_t>(across(all.z1 - all.z0));
  // Each cell's lanes laid end to end: counted, then filled.
  cellStart_.assign(columns_ * rows_ + 1, 0);
  std::vector<std::size_t> counts(columns_ * rows_, 0);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (!unbounded_[i]) Cover(boxes[i], counts);
  }
  // Running totals: counts of 2, 0, 3 give starts of 0, 2, 2, 5.
  for (std::size_t c = 0; c < counts.size(); ++c) cellStart_[c + 1] = cellStart_[c] + counts[c];
  cellLanes_.assign(cellStart_.back(), 0);
  std::vector<std::size_t> next(cellStart_.begin(), cellStart_.end() - 1);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (unbounded_[i]) continue;
    const Box& b = boxes[i];
    for (std::size_t row = Row(b.z0); row <= Row(b.z1); ++row) {
      for (std::size_t column = Column(b.x0); column <= Column(b.x1); ++column) {
        cellLanes_[next[row * columns_ + column]++] = i;
      }
    }
  }
}

void NearLanes::Cover(const Box& b, std::vector<std::size_t>& counts) const {
  for (std::size_t row = Row(b.z0); row <= Row(b.z1); ++row) {
    for (std::size_t column = Column(b.x0); column <= Column(b.x1); ++column)
      ++counts[row * columns_ + column];
  }
}

std::size_t NearLanes::Column(float x) const {
  // Clamped at zero before the cast, as a negative float has no defined value as an unsigned
  // integer.
  return std::min(columns_ - 1, static_cast<std::size_t>(std::max(0.0f, (x - origin_.x) / cell_)));
}

std::size_t NearLanes::Row(float z) const {
  return std::min(rows_ - 1, static_cast<std::size_t>(std::max(0.0f, (z - origin_.y) / cell_)));
}

std::optional<std::size_t> NearLanes::CellOf(float x, float z) const {
  if (columns_ == 0 || !std::isfinite(x) || !std::isfinite(z)) return std::nullopt;
  const float column = (x - origin_.x) / cell_;
  const float row = (z - origin_.y) / cell_;
  // Unlike Column and Row this does not clamp, so a point off the grid marks no lanes instead of
  // those at the edge.
  if (column < 0.0f || row < 0.0f || column >= static_cast<float>(columns_) ||
      row >= static_cast<float>(rows_)) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(row) * columns_ + static_cast<std::size_t>(column);
}

}  // namespace fw
