// Lane loops through a network, and the driver that follows one.
#include "world/city_tour.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "platform/time.hpp"
#include "platform/transform.hpp"
#include "traffic/lane_bezier_handler.hpp"

namespace fw {

namespace {

// Turns a lane network into a closed path and moves an object along it. Each joint-picking rule
// gives every lane at most one successor, so walking those successors finds the loops, and the one
// with the greatest summed curve length wins. That loop is sampled into a ring of points with
// running distances, which the position lookup searches. The driver adds up distance per frame and
// asks the ring for the matching point.
struct LaneRef {
  int road = 0;
  int lane = 0;
};

const MapLane& LaneOf(const MapNetwork& n, LaneRef r) {
  return n.roads[static_cast<std::size_t>(r.road)].lanes[static_cast<std::size_t>(r.lane)];
}

// Every lane follows one joint by `rule` (0 first, 1 middle, 2 last): the lanes form a functional
// graph, whose cycles are found in one pass by colouring.
std::vector<std::vector<LaneRef>> LoopsByRule(const MapNetwork& n, int rule) {
  // Marks per lane: 0 not visited, 1 on the current walk, 2 finished in an earlier walk. Meeting a
  // 2 ends the walk without a loop, since whatever cycle lies beyond it has already been recorded.
  std::vector<std::vector<std::uint8_t>> state(n.roads.size());
  for (std::size_t r = 0; r < n.roads.size(); ++r) state[r].assign(n.roads[r].lanes.size(), 0);
  const auto next = [&](LaneRef at, LaneRef& out) {
    const MapLane& lane = LaneOf(n, at);
    // A lane without a curve ends the walk just as a lane without joints does. Every lane of a
    // recorded loop therefore has a curve, which the unchecked dereferences further down rely on.
    if (lane.jointLanes.empty() || !lane.curve) return false;
    const std::size_t count = lane.jointLanes.size();
    // With three joints the rules pick 0, 1 and 2; with two, the middle and last rules both pick
    // 1; with one, all three agree.
    const std::size_t pick = rule == 0 ? 0 : (rule == 1 ? count / 2 : count - 1);
    out = {lane.jointLanes[pick].road, lane.jointLanes[pick].lane};
    return true;
  };
  std::vector<std::vector<LaneRef>> loops;
  for (std::size_t r = 0; r < n.roads.size(); ++r) {
    for (std::size_t l = 0; l < n.roads[r].lanes.size(); ++l) {
      std::vector<LaneRef> path;
      LaneRef at{static_cast<int>(r), static_cast<int>(l)};
      bool moved = true;
      while (moved && state[static_cast<std::size_t>(at.road)][static_cast<std::size_t>(at.lane)] == 0) {
        state[static_cast<std::size_t>(at.road)][static_cast<std::size_t>(at.lane)] = 1;
        path.push_back(at);
        LaneRef to;
        moved = next(at, to);
        if (moved) at = to;
      }
      // Walking into a lane of this very walk closes a loop from that lane on.
      if (moved && state[static_cast<std::size_t>(at.road)][static_cast<std::size_t>(at.lane)] == 1) {
        const auto first = std::find_if(path.begin(), path.end(), [&](const LaneRef& p) {
          return p.road == at.road && p.lane == at.lane;
        });
        // The lanes walked before the loop was entered are dropped: if A, B, C, D leads back to B,
        // the loop is B, C, D.
        loops.emplace_back(first, path.end());
      }
      for (const LaneRef& p : path)
        state[static_cast<std::size_t>(p.road)][static_cast<std::size_t>(p.lane)] = 2;
    }
  }
  return loops;
}

float LoopLength(const MapNetwork& n, const std::vector<LaneRef>& loop) {
  float total = 0.0f;
  for (const LaneRef& r : loop) total += LaneOf(n, r).curve->length;
  return total;
}

}  // namespace

Vector3 CityTour::At(float distance) const {
  if (points.empty()) return kZero;
  if (length <= 0.0f) return points.front();
  const float d = Repeat(distance, length);
  // Finds the last point at or before d. With distances 0, 10, 25 and length 40, d = 30 gives i =
  // 2 and j = 0; the closing segment is 40 - 25 = 15 long, so t = 5 / 15.
  const auto it = std::upper_bound(distances.begin(), distances.end(), d);
  const std::size_t i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, it - distances.begin() - 1));
  const std::size_t j = (i + 1) % points.size();
  const float segment = (j == 0 ? length : distances[j]) - distances[i];
  const float t = segment > 0.0f ? (d - distances[i]) / segment : 0.0f;
  return Lerp(points[i], points[j], t);
}

CityTour LongestLaneLoop(const MapNetwork& network, int samplesPerLane) {
  std::vector<LaneRef> best;
  float bestLength = 0.0f;
  for (int rule = 0; rule < 3; ++rule) {
    for (const std::vector<LaneRef>& loop : LoopsByRule(network, rule)) {
      const float length = LoopLength(network, loop);
      // On a tie the earlier find stays. If no loop has a positive length, the tour keeps no
      // points and its lookup returns kZero.
      if (length > bestLength) {
        bestLength = length;
        best = loop;
      }
    }
  }
  CityTour tour;
  const int samples = std::max(1, samplesPerLane);
  for (const LaneRef& r : best) {
    const MapCurve& curve = *LaneOf(network, r).curve;
    const std::array<Vector3, 4> points = curve.CachedPoints();
    // Stops short of t = 1, because the next lane's first sample takes over there; four samples
    // give 0, 0.25, 0.5 and 0.75.
    for (int s = 0; s < samples; ++s) {
      const float t = static_cast<float>(s) / static_cast<float>(samples);
      tour.points.push_back(LaneBezierHandler::PositionOn(points, curve.controls.size(), t, true));
    }
  }
  for (std::size_t i = 0; i < tour.points.size(); ++i) {
    tour.distances.push_back(tour.length);
    // The modulo adds the segment from the last point back to the first, so the length covers the
    // whole ring. It sums straight chords between samples, not the curve lengths used to choose
    // the loop.
    tour.length += Distance(tour.points[i], tour.points[(i + 1) % tour.points.size()]);
  }
  return tour;
}

void CityTourDriver::Update() {
  // Grows without wrapping here; the lookup folds it into the tour's length.
  travelled += speed * Time().deltaTime;
  transform().SetPosition(tour.At(travelled) + Vector3(0.0f, height, 0.0f));
}

}  // namespace fw
