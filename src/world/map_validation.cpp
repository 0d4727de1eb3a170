// Map validation: the road network's invariants, checked with a message that names the place.
#include <cmath>
#include <deque>
#include <set>

#include "fmt/format.h"
#include "traffic/lane_bezier_handler.hpp"
#include "world/lane_authoring.hpp"
#include "world/map_format.hpp"

namespace fw {

namespace {

// Shorter reachable lanes would make progress per metre blow up.
constexpr float kMinLaneLength = 0.01f;
// The largest angle allowed between a stored facing and the one recomputed from the curve's
// points.
constexpr float kFacingToleranceDegrees = 0.5f;
// A vehicle leaving a lane jumps to the start of the joined lane; generated maps meet exactly, and
// the file keeps positions to the millimetre.
constexpr float kMaxJointGap = 0.05f;  // [Units: m]

// The numbers are zero-based positions in the document's lists, so "road 0" is the first road.
std::string LanePlace(std::size_t map, std::size_t road, std::size_t lane) {
  return fmt::format("map {}, road {}, lane {}", map, road, lane);
}

// The road is checked before the lane, because the lane's range comes from that road's own list
// and fetching it first could read past the end of the roads.
bool JointExists(const MapNetwork& network, const MapJoint& joint) {
  if (joint.road < 0 || static_cast<std::size_t>(joint.road) >= network.roads.size()) return false;
  const MapRoad& road = network.roads[static_cast<std::size_t>(joint.road)];
  return joint.lane >= 0 && static_cast<std::size_t>(joint.lane) < road.lanes.size();
}

// Passing this check is what lets CheckReachableLanes and CheckJoints use a joint's numbers as
// indices without range tests of their own. It stops at the first fault in document order; an
// empty string means that none was found.
std::string CheckStructure(const MapNetwork& network, std::size_t m) {
  if (network.roadCount != static_cast<int>(network.roads.size())) {
    return fmt::format("map {}: roadCount is {} but the map has {} roads", m, network.roadCount,
                       network.roads.size());
  }
  if (network.roads.empty()) return fmt::format("map {}: has no roads", m);
  for (std::size_t r = 0; r < network.roads.size(); ++r) {
    const MapRoad& road = network.roads[r];
    if (road.laneCount != static_cast<int>(road.lanes.size())) {
      return fmt::format("map {}, road {}: laneCount is {} but the road has {} lanes", m, r, road.laneCount,
                         road.lanes.size());
    }
    if (road.lanes.empty()) return fmt::format("map {}, road {}: has no lanes", m, r);
    for (std::size_t l = 0; l < road.lanes.size(); ++l) {
      const MapLane& lane = road.lanes[l];
      const std::string place = LanePlace(m, r, l);
      // A lane's roadId must equal its road's position in the list, so moving roads about without
      // renumbering their lanes is rejected.
      if (lane.roadId != static_cast<int>(r)) {
        return fmt::format("{}: roadId is {} but the lane belongs to road {}", place, lane.roadId, r);
      }
      if (lane.jointLaneCount != static_cast<int>(lane.jointLanes.size())) {
        return fmt::format("{}: jointLaneCount is {} but the lane has {} joined lanes", place,
                           lane.jointLaneCount, lane.jointLanes.size());
      }
      for (const MapJoint& joint : lane.jointLanes) {
        // Joints are tested on lanes without a curve and on lanes no vehicle reaches as well,
        // since the reachability search follows joints before it looks at curves.
        if (!JointExists(network, joint)) {
          return fmt::format("{}: joined lane (road {}, lane {}) does not exist", place, joint.road,
                             joint.lane);
        }
      }
    }
  }
  return {};
}

// Recomputes the length and the facings from the curve's points and compares them with the stored
// values, so control points that were edited without refreshing those values are reported.
std::string CheckCurve(const MapCurve& curve, const std::string& place) {
  const std::array<Vector3, 4> points = curve.CachedPoints();
  const float length = LaneBezierHandler::LengthOf(points, curve.controls.size(), kLaneLengthAccuracy);
  // Written as a negated comparison so that a NaN length, for which >= is false, is rejected along
  // with the short ones.
  if (!(length >= kMinLaneLength)) return fmt::format("{}: the curve is shorter than 1 cm", place);
  // The stored length must fit the file's number range, or the map could not be read back.
  if (length > kMaxMapCoordinate)
    return fmt::format("{}: the curve is {:.0f} km long (at most {:.0f} km)", place, length / 1000.0f,
                       kMaxMapCoordinate / 1000.0f);
  // Negative lengths are refused here because the comparison below looks only at values above zero
  // and would let them pass.
  if (curve.length < 0.0f) return fmt::format("{}: the stored length is negative", place);
  // 0 means "compute at first use"; a stored value must be what that computation gives.
  if (curve.length > 0.0f && std::fabs(curve.length - length) > 1e-3f + 1e-4f * length) {
    // The tolerance is 1 mm plus a ten-thousandth of the length, which makes 11 mm for a 100 m
    // lane.
    return fmt::format("{}: the stored length {:.3f} m does not match the curve ({:.3f} m)", place,
                       curve.length, length);
  }
  // The six stored facings belong to the curve parameters 0, 0.2, 0.4, 0.6, 0.8 and 1.
  for (std::size_t k = 0; k < 6; ++k) {
    const Quaternion& stored = curve.facings[k];
    // This is the squared length of the quaternion, 1 for a rotation, so the tolerance of 0.001
    // below allows about 0.0005 on the length itself.
    const float norm = Dot(stored, stored);
    // All zeros would fail the next test too; testing for them first gives facings that were never
    // filled in a message of their own.
    if (norm == 0.0f) return fmt::format("{}: the stored facings are not authored", place);
    if (std::fabs(norm - 1.0f) > 1e-3f)
      return fmt::format("{}: stored facing {} is not a rotation", place, k);
    const Quaternion expected = LaneFacingAt(points, curve.controls.size(), static_cast<float>(k) / 5.0f);
    if (Angle(stored, expected) > kFacingToleranceDegrees) {
      return fmt::format("{}: stored facing {} does not match the curve", place, k);
    }
  }
  return {};
}

// Lanes a vehicle can be on: every lane of a road it may be spawned on, and every lane joined to
// one of those, transitively.
std::string CheckReachableLanes(const MapNetwork& network, std::size_t m) {
  // `seen` stops the search from circling in loops of joined lanes and, being ordered by road and
  // then lane, also gives the order of the report.
  std::set<std::pair<int, int>> seen;
  std::deque<std::pair<int, int>> queue;
  for (std::size_t r = 0; r < network.roads.size(); ++r) {
    // Roads with an intersectionId of 0 or more are no starting points; their lanes are checked
    // only when a joint leads to them.
    if (network.roads[r].intersectionId >= 0) continue;
    for (std::size_t l = 0; l < network.roads[r].lanes.size(); ++l) {
      queue.emplace_back(static_cast<int>(r), static_cast<int>(l));
      seen.emplace(static_cast<int>(r), static_cast<int>(l));
    }
  }
  while (!queue.empty()) {
    const auto [r, l] = queue.front();
    queue.pop_front();
    for (const MapJoint& j :
         network.roads[static_cast<std::size_t>(r)].lanes[static_cast<std::size_t>(l)].jointLanes) {
      // A lane is marked when it is queued, not when it is taken out, so one that several lanes
      // lead to enters the queue once.
      if (seen.emplace(j.road, j.lane).second) queue.emplace_back(j.road, j.lane);
    }
  }
  // Report in document order, not in the order the search found them.
  for (const auto& [r, l] : seen) {
    const MapLane& lane = network.roads[static_cast<std::size_t>(r)].lanes[static_cast<std::size_t>(l)];
    const std::string place = LanePlace(m, static_cast<std::size_t>(r), static_cast<std::size_t>(l));
    if (!lane.curve) return fmt::format("{}: vehicles can reach this lane but it has no curve", place);
    if (std::string error = CheckCurve(*lane.curve, place); !error.empty()) return error;
  }
  return {};
}

// Every joined lane must start where the lane before it ends (a lane joined to itself included).
std::string CheckJoints(const MapNetwork& network, std::size_t m) {
  for (std::size_t r = 0; r < network.roads.size(); ++r) {
    for (std::size_t l = 0; l < network.roads[r].lanes.size(); ++l) {
      const MapLane& lane = network.roads[r].lanes[l];
      // CheckReachableLanes has passed by now, so a lane without a curve is one that vehicles
      // cannot reach, and it has no ends to compare.
      if (!lane.curve) continue;
      for (const MapJoint& j : lane.jointLanes) {
        const MapLane& next =
            network.roads[static_cast<std::size_t>(j.road)].lanes[static_cast<std::size_t>(j.lane)];
        if (!next.curve) continue;
        const float gap = Distance(lane.curve->end, next.curve->start);
        if (gap > kMaxJointGap) {
          return fmt::format(
              "{}: joined lane (road {}, lane {}) starts {:.2f} m away from where this lane ends",
              LanePlace(m, r, l), j.road, j.lane, gap);
        }
      }
    }
  }
  return {};
}

// A surface without indices passes: 0 divides by 3 and the loop has nothing to look at.
std::string CheckSurface(const MapSurface& s, std::size_t i) {
  if (s.indices.size() % 3 != 0) {
    return fmt::format("surface {} ({}): {} indices do not make whole triangles", i, s.name,
                       s.indices.size());
  }
  for (const std::uint32_t index : s.indices) {
    // Indices count from 0, so one equal to the number of vertices is already past the end.
    if (index >= s.vertices.size()) {
      return fmt::format("surface {} ({}): index {} is past its {} vertices", i, s.name, index,
                         s.vertices.size());
    }
  }
  if (s.layer.empty()) return fmt::format("surface {} ({}): has no layer", i, s.name);
  return {};
}

// Zero fails, and so does NaN, because comparisons with it are false.
bool PositiveSize(const Vector3& size) { return size.x > 0.0f && size.y > 0.0f && size.z > 0.0f; }

}  // namespace

std::string ValidateMap(const MapDocument& map) {
  if (map.networks.empty()) return "the map has no road network";
  for (std::size_t m = 0; m < map.networks.size(); ++m) {
    // The structure of all networks is checked before any curve, so a wrong count in the last
    // network is reported ahead of a bad curve in the first.
    if (std::string error = CheckStructure(map.networks[m], m); !error.empty()) return error;
  }
  for (std::size_t m = 0; m < map.networks.size(); ++m) {
    if (std::string error = CheckReachableLanes(map.networks[m], m); !error.empty()) return error;
    if (std::string error = CheckJoints(map.networks[m], m); !error.empty()) return error;
  }
  for (std::size_t i = 0; i < map.surfaces.size(); ++i) {
    if (std::string error = CheckSurface(map.surfaces[i], i); !error.empty()) return error;
  }
  for (std::size_t i = 0; i < map.buildings.size(); ++i) {
    if (!PositiveSize(map.buildings[i].size)) return fmt::format("building {}: the size must be positive", i);
  }
  for (std::size_t i = 0; i < map.obstacles.size(); ++i) {
    if (!PositiveSize(map.obstacles[i].size)) return fmt::format("obstacle {}: the size must be positive", i);
  }
  for (std::size_t i = 0; i < map.boostPads.size(); ++i) {
    if (!PositiveSize(map.boostPads[i].size))
      return fmt::format("boost pad {}: the size must be positive", i);
  }
  for (std::size_t i = 0; i < map.water.size(); ++i) {
    if (!PositiveSize(map.water[i].size)) return fmt::format("water {}: the size must be positive", i);
  }
  return {};
}

}  // namespace fw
