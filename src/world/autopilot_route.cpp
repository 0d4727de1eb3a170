// The autopilot's route from the city's lane loop.
#include "world/autopilot_route.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/nav.hpp"
#include "platform/physics.hpp"
#include "platform/transform.hpp"
#include "platform/vehicle.hpp"
#include "platform/world.hpp"
#include "traffic/lane_bezier_handler.hpp"
#include "world/city_tour.hpp"

namespace fw {

namespace {

// Turns a map's lanes, or the navigation mesh, into a list of points for an Autopilot to follow.
// There are two uses: endless driving round the longest lane loop, and a one-way trip to a target.
// A trip samples the open lanes into points, finds the samples nearest to the car and to the
// target, searches the lane joints for the shortest chain between them and strings the samples
// together. When the lanes give no route, the trip falls back to the navigation mesh, and failing
// that to a straight line. Lanes are passed between the helpers as indices into the sampled list,
// not as road and lane numbers.
constexpr float kSearchOffRoad = 150.0f;  // [Units: m] how far from the roads a target may lie
// Eight steps give nine points per lane, at t = 0, 0.125 and so on up to 1.
constexpr int kSamplesPerLane = 8;
constexpr float kFar = std::numeric_limits<float>::max();
// As a cosine, 0.3 accepts directions up to about 72 degrees away from the heading.
constexpr float kSameWay = 0.3f;    // a lane goes the car's way when its direction dots above this
constexpr float kNearLane = 12.0f;  // [Units: m] lanes further than this from the car ignore its heading

// Position of a lane in the network: an index into its roads, then into that road's lanes.
struct LaneKey {
  int road = 0;
  int lane = 0;
};

struct Sampled {
  LaneKey key;
  std::vector<Vector3> points;  // kSamplesPerLane + 1, start to end
  // Taken from the curve itself rather than summed over the samples; it is the cost of driving the
  // lane in LaneChain.
  float length = 0.0f;
};

// Every lane that has a curve, on roads that are open, with its sampled points.
std::vector<Sampled> SampleLanes(const MapNetwork& n, std::vector<std::vector<int>>& index) {
  std::vector<Sampled> lanes;
  index.assign(n.roads.size(), {});
  for (std::size_t r = 0; r < n.roads.size(); ++r) {
    // Each lane starts as -1, and stays so if its road is closed or it has no curve. Joints may
    // still point at such lanes, and the searches use the -1 to pass over them.
    index[r].assign(n.roads[r].lanes.size(), -1);
    if (n.roads[r].closed) continue;
    for (std::size_t l = 0; l < n.roads[r].lanes.size(); ++l) {
      const MapLane& lane = n.roads[r].lanes[l];
      if (!lane.curve) continue;
      Sampled s{{static_cast<int>(r), static_cast<int>(l)}, {}, lane.curve->length};
      const std::array<Vector3, 4> cp = lane.curve->CachedPoints();
      for (int k = 0; k <= kSamplesPerLane; ++k) {
        const float t = static_cast<float>(k) / static_cast<float>(kSamplesPerLane);
        s.points.push_back(LaneBezierHandler::PositionOn(cp, lane.curve->controls.size(), t, true));
      }
      index[r][l] = static_cast<int>(lanes.size());
      lanes.push_back(std::move(s));
    }
  }
  return lanes;
}

// The lane sample nearest to `p` (horizontally); with a heading, only lanes going that way count
// while one lies near.
std::pair<int, int> Nearest(const std::vector<Sampled>& lanes, const Vector3& p, const Vector3* heading) {
  std::pair<int, int> best{-1, -1};
  float bestDistance = kFar;
  // The heading filter applies in the first pass only. If it rejects every sample, the second pass
  // takes the nearest one whatever its direction, so the result is {-1, -1} only when there are no
  // lanes to choose from.
  for (int pass = 0; pass < 2 && best.first < 0; ++pass) {
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      const std::vector<Vector3>& pts = lanes[i].points;
      for (std::size_t k = 0; k < pts.size(); ++k) {
        const float d = glm::length(Vector2(pts[k].x - p.x, pts[k].z - p.z));
        if (d >= bestDistance) continue;
        if (heading != nullptr && pass == 0) {
          // The direction at a sample is the step to the next one; the last sample has no next, so
          // it uses the step that led to it.
          const Vector3 along = pts[std::min(k + 1, pts.size() - 1)] - pts[k == pts.size() - 1 ? k - 1 : k];
          if (d > kNearLane || Dot(Normalized(Vector3(along.x, 0.0f, along.z)), *heading) < kSameWay)
            continue;
        }
        bestDistance = d;
        best = {static_cast<int>(i), static_cast<int>(k)};
      }
    }
  }
  return best;
}

// Shortest chain of joined lanes from lane `start` to lane `goal` (indices into `lanes`).
std::vector<int> LaneChain(const MapNetwork& n, const std::vector<Sampled>& lanes,
                           const std::vector<std::vector<int>>& index, int start, int goal) {
  // Dijkstra's search. The cost of a lane is the length driven before entering it, so its own
  // length is not included: with a 30 m start lane and a 40 m lane after it, the goal behind them
  // costs 70. Leaving out the goal's length does not change which chain wins, as every chain ends
  // with that lane.
  std::vector<float> cost(lanes.size(), kFar);
  std::vector<int> from(lanes.size(), -1);
  using Item = std::pair<float, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
  cost[static_cast<std::size_t>(start)] = 0.0f;
  open.emplace(0.0f, start);
  while (!open.empty()) {
    const auto [c, i] = open.top();
    open.pop();
    if (i == goal) break;
    // A lane is queued again whenever a cheaper way to it turns up; the older, dearer entries are
    // dropped here.
    if (c > cost[static_cast<std::size_t>(i)]) continue;
    const LaneKey key = lanes[static_cast<std::size_t>(i)].key;
    const MapLane& lane =
        n.roads[static_cast<std::size_t>(key.road)].lanes[static_cast<std::size_t>(key.lane)];
    for (const MapJoint& j : lane.jointLanes) {
      if (j.road < 0 || static_cast<std::size_t>(j.road) >= index.size()) continue;
      const std::vector<int>& roadIndex = index[static_cast<std::size_t>(j.road)];
      if (j.lane < 0 || static_cast<std::size_t>(j.lane) >= roadIndex.size()) continue;
      const int next = roadIndex[static_cast<std::size_t>(j.lane)];
      if (next < 0) continue;
      const float through = c + lanes[static_cast<std::size_t>(i)].length;
      if (through < cost[static_cast<std::size_t>(next)]) {
        cost[static_cast<std::size_t>(next)] = through;
        from[static_cast<std::size_t>(next)] = i;
        open.emplace(through, next);
      }
    }
  }
  // An unreached goal has no predecessor, and walking back from it would index with -1. When start
  // and goal are the same lane the chain is just that lane.
  if (start != goal && from[static_cast<std::size_t>(goal)] < 0) return {};
  std::vector<int> chain{goal};
  while (chain.back() != start) chain.push_back(from[static_cast<std::size_t>(chain.back())]);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// `to`, then `runOn` metres further along the way the route arrives.
void RunOn(std::vector<Vector3>& route, const Vector3& from, const Vector3& to, float runOn) {
  // A route that already ends within half a metre of `to` gets no second point there, which would
  // make a tiny last leg with an unreliable direction.
  if (route.empty() || Distance(route.back(), to) > 0.5f) route.push_back(to);
  // Direction comes from the point before the last, or from the start if the route has only one.
  // Coming from (0, 0, 0) to (30, 0, 40) with a `runOn` of 25 adds (45, 0, 60). The height is
  // flattened out, so the extra point stays level with `to`, and a purely vertical arrival adds
  // none.
  const Vector3 before = route.size() >= 2 ? route[route.size() - 2] : from;
  Vector3 onward = to - before;
  onward.y = 0.0f;
  if (runOn > 0.0f && SqrMagnitude(onward) > 1e-4f) route.push_back(to + Normalized(onward) * runOn);
}

}  // namespace

std::vector<Vector3> AutopilotRoute(const MapDocument& map) {
  if (map.networks.empty()) return {};
  return LongestLaneLoop(map.networks.front()).points;
}

Autopilot* EngageAutopilot(GameObject& car, const MapDocument& map, float targetSpeed) {
  std::vector<Vector3> route = AutopilotRoute(map);
  if (route.empty()) {
    Log::Info("The map has no loop of lanes: the autopilot stays off");
    return nullptr;
  }
  Autopilot* pilot = car.GetComponent<Autopilot>();
  if (pilot == nullptr) pilot = &car.AddComponent<Autopilot>();
  // The flag marks the route as closed, so the last point leads back to the first;
  // DriveAutopilotTo passes false for its one-way trips.
  pilot->SetRoute(std::move(route), true);
  pilot->targetSpeed = targetSpeed;
  pilot->SetEnabled(true);
  return pilot;
}

std::vector<Vector3> AutopilotRouteTo(World& world, const Vector3& from, const Vector3& to, float runOn) {
  std::vector<Vector3> route;
  NavMeshPath path;
  const NavMesh& nav = world.GetSystem<NavMesh>();
  if (nav.isBuilt()) {
    // Either end may lie off the roads (the car on the verge, the lake): the way runs between the
    // road points nearest to them.
    Vector3 roadStart = from;
    Vector3 roadEnd = to;
    NavMeshHit nearest;
    // An end with no road point in range keeps its own position, and the path is still tried from
    // there.
    if (nav.SamplePosition(from, nearest, kSearchOffRoad)) roadStart = nearest.position;
    if (nav.SamplePosition(to, nearest, kSearchOffRoad)) roadEnd = nearest.position;
    if (nav.CalculatePath(roadStart, roadEnd, path)) {
      // The car's own position is added only when it was moved to reach the road, as the path
      // otherwise starts where the car is.
      if (Distance(from, roadStart) > 0.5f) route.push_back(from);
      route.insert(route.end(), path.corners.begin(), path.corners.end());
    }
  }
  // Without a mesh or a path the route is just the start, which RunOn extends into a straight line
  // to the target.
  if (route.empty()) route.push_back(from);
  RunOn(route, from, to, runOn);
  return route;
}

std::vector<Vector3> LaneRouteTo(const MapDocument& map, const Vector3& from, const Vector3& heading,
                                 const Vector3& to, float runOn, const Bounds* area) {
  if (map.networks.empty()) return {};
  const MapNetwork& n = map.networks.front();
  std::vector<std::vector<int>> index;
  const std::vector<Sampled> lanes = SampleLanes(n, index);
  Vector3 flat{heading.x, 0.0f, heading.z};
  flat = Normalized(flat);
  // A heading with no horizontal part cannot choose between lanes, so the filter is left out then.
  const auto [startLane, startSample] = Nearest(lanes, from, SqrMagnitude(flat) > 0.0f ? &flat : nullptr);
  const auto [goalLane, goalSample] = Nearest(lanes, to, nullptr);
  if (startLane < 0 || goalLane < 0) return {};
  // Staying on the lane the car is on, the goal must lie ahead of it.
  const bool sameLaneAhead = startLane == goalLane && goalSample > startSample;
  std::vector<int> chain;
  if (sameLaneAhead) {
    chain = {startLane};
  } else {
    // The search starts from the lanes joined to the car's lane, not from that lane itself. If the
    // goal is on the same lane but level with or behind the car, LaneChain would return that one
    // lane at once; going through the joints finds the way round and back to it.
    const MapLane& first =
        n.roads[static_cast<std::size_t>(lanes[static_cast<std::size_t>(startLane)].key.road)]
            .lanes[static_cast<std::size_t>(lanes[static_cast<std::size_t>(startLane)].key.lane)];
    for (const MapJoint& j : first.jointLanes) {
      if (j.road < 0 || static_cast<std::size_t>(j.road) >= index.size()) continue;
      const std::vector<int>& roadIndex = index[static_cast<std::size_t>(j.road)];
      if (j.lane < 0 || static_cast<std::size_t>(j.lane) >= roadIndex.size()) continue;
      const int next = roadIndex[static_cast<std::size_t>(j.lane)];
      if (next < 0) continue;
      std::vector<int> rest = LaneChain(n, lanes, index, next, goalLane);
      if (rest.empty()) continue;
      float length = 0.0f;
      for (const int i : rest) length += lanes[static_cast<std::size_t>(i)].length;
      // The best chain so far is measured without its first lane, because `rest` does not contain
      // the car's lane either. On equal lengths the earlier joint is kept.
      float best = kFar;
      if (!chain.empty()) {
        best = 0.0f;
        for (std::size_t k = 1; k < chain.size(); ++k)
          best += lanes[static_cast<std::size_t>(chain[k])].length;
      }
      if (length < best) {
        chain = {startLane};
        chain.insert(chain.end(), rest.begin(), rest.end());
      }
    }
  }
  if (chain.empty()) return {};
  std::vector<Vector3> route{from};
  for (std::size_t c = 0; c < chain.size(); ++c) {
    const std::vector<Vector3>& pts = lanes[static_cast<std::size_t>(chain[c])].points;
    // The first lane begins after the car's nearest sample, so the car is not sent back. Later
    // lanes leave out point 0, as the lane before has just supplied its end. With start sample 6,
    // three lanes and goal sample 3, the points are 7 to 8, 1 to 8 and 1 to 3.
    const std::size_t first = c == 0 ? static_cast<std::size_t>(startSample) + 1 : 1;
    const std::size_t last = c + 1 == chain.size() ? static_cast<std::size_t>(goalSample) : pts.size() - 1;
    for (std::size_t k = first; k <= last && k < pts.size(); ++k) route.push_back(pts[k]);
  }
  Vector3 end = to;
  // An area without extent counts as no area, and the route then heads for `to`.
  if (area != nullptr && SqrMagnitude(area->extents) > 0.0f) {
    const Vector3 off = route.back();
    // Clamping the last road point to the box gives the box's nearest point. The height is then
    // kept from falling below that road point, so the last leg does not dip towards a low-lying
    // area.
    end = glm::clamp(off, area->min(), area->max());
    end.y = std::max(end.y, off.y);
  }
  RunOn(route, from, end, runOn);
  return route;
}

Autopilot& DriveAutopilotTo(GameObject& car, const MapDocument& map, const GameObject& target,
                            float targetSpeed) {
  Autopilot* pilot = car.GetComponent<Autopilot>();
  if (pilot == nullptr) pilot = &car.AddComponent<Autopilot>();
  const Transform& t = car.transform();
  const Vector3 to = target.transform().position();
  const Collider* collider = target.GetComponent<Collider>();
  const Bounds area = collider != nullptr ? collider->bounds() : Bounds{};
  // The lane route takes the car's forward direction into account; an empty result means that the
  // lanes do not lead there.
  std::vector<Vector3> route = LaneRouteTo(map, t.position(), t.forward(), to, 25.0f, &area);
  if (route.empty()) route = AutopilotRouteTo(car.world(), t.position(), to);
  pilot->SetRoute(std::move(route), false);
  pilot->targetSpeed = targetSpeed;
  pilot->SetEnabled(true);
  return *pilot;
}

}  // namespace fw
