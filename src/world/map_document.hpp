// The in-memory form of a map file: the road networks with their lanes, the road surfaces and the
// static content of a city (buildings, obstacles, props, boost pads, water, the spawn point).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/math.hpp"
#include "platform/mesh.hpp"

namespace fw {

// One lane's curve: start point, up to two control points, end point, and what the lane authoring
// step stored from them. World space, metres.
struct MapCurve {
  Vector3 start{0.0f};
  std::vector<Vector3> controls;  // [Limit: 0..2] none: straight, one: quadratic, two: cubic
  Vector3 end{0.0f};
  // Facing of the lane at progress k / 5 (k = 0..5); all components 0 until authored.
  std::array<Quaternion, 6> facings{kUnauthored, kUnauthored, kUnauthored,
                                    kUnauthored, kUnauthored, kUnauthored};
  // [Units: m] The lane's length as its length query with accuracy 10 gives it; 0: not computed.
  float length = 0.0f;

  static inline const Quaternion kUnauthored{0.0f, 0.0f, 0.0f, 0.0f};

  // The four defining points as the lane curve caches them (zero where a control is missing).
  [[nodiscard]] std::array<Vector3, 4> CachedPoints() const {
    return {start, controls.empty() ? kZero : controls[0], controls.size() < 2 ? kZero : controls[1], end};
  }
  bool operator==(const MapCurve&) const = default;
};

// A joined lane: road and lane index in the same network.
struct MapJoint {
  int road = 0;
  int lane = 0;
  bool operator==(const MapJoint&) const = default;
};

struct MapLane {
  int roadId = 0;                 // must be the index of the road that holds the lane
  std::optional<MapCurve> curve;  // lanes that vehicles can reach must have one
  bool isIntersection = false;
  bool waitForClearIntersection = false;
  bool dontWaitForThisLane = false;
  int jointLaneCount = 0;  // must equal jointLanes.size(); 0 marks a dead end
  std::vector<MapJoint> jointLanes;
  bool operator==(const MapLane&) const = default;
};

// Road kinds the generator writes and the preview colours; any other text is kept as it is.
namespace road_kind {
inline constexpr const char* kStreet = "street";
inline constexpr const char* kAvenue = "avenue";
inline constexpr const char* kCorner = "corner";
inline constexpr const char* kDeadEnd = "dead end";
inline constexpr const char* kIntersection = "intersection";
}  // namespace road_kind

struct MapRoad {
  std::string name;
  std::string kind;
  int intersectionId = -1;  // negative: ordinary road; 0 or more: part of that intersection
  bool closed = false;      // closed when the map is loaded
  bool closable = false;    // scene logic may close it (road works) and the town stays connected
  int laneCount = 0;        // must equal lanes.size()
  std::vector<MapLane> lanes;
  bool operator==(const MapRoad&) const = default;
};

// One road network (the traffic manager's map number is its index).
struct MapNetwork {
  int roadCount = 0;  // must equal roads.size()
  std::vector<MapRoad> roads;
  bool operator==(const MapNetwork&) const = default;
};

// Static triangles on a physics layer ("Road" for the drivable road surface). World space;
// triangles wind so that Cross(b - a, c - a) points out of the front face.
struct MapSurface {
  std::string name;
  std::string layer;
  std::vector<Vector3> vertices;
  std::vector<std::uint32_t> indices;  // three per triangle
  bool operator==(const MapSurface&) const = default;

  [[nodiscard]] Mesh ToMesh() const {
    Mesh m;
    m.name = name;
    m.vertices = vertices;
    m.indices = indices;
    return m;
  }
};

// A static box: a building or an obstacle. `position` is the centre of its base.
struct MapBox {
  std::string kind;  // "building", "tree", "barrier", "wall", ...
  Vector3 position{0.0f};
  Vector3 size{1.0f};  // [Units: m] width (x), height (y), depth (z) before the yaw
  float yaw = 0.0f;    // [Units: degrees] about the up axis
  bool operator==(const MapBox&) const = default;
};

// A physical prop ("cone", "barrel", "crate", "fence") standing on the ground at `position`.
struct MapProp {
  std::string kind;
  Vector3 position{0.0f};
  float yaw = 0.0f;
  bool operator==(const MapProp&) const = default;
};

// A trigger volume: boost pads (tag "Finish", names "Booster1".."Booster4") and water (tag
// "Respawn"). `position` is the centre of the box.
struct MapVolume {
  std::string name;
  std::string tag;
  Vector3 position{0.0f};
  Vector3 size{1.0f};
  float yaw = 0.0f;
  bool operator==(const MapVolume&) const = default;
};

struct MapSpawn {
  Vector3 position{0.0f};
  float yaw = 0.0f;
  bool operator==(const MapSpawn&) const = default;
};

struct MapDocument {
  std::string name;
  std::vector<MapNetwork> networks;
  std::vector<MapSurface> surfaces;
  std::vector<MapBox> buildings;
  std::vector<MapBox> obstacles;
  std::vector<MapProp> props;
  std::vector<MapVolume> boostPads;
  std::vector<MapVolume> water;
  MapSpawn spawn;
  bool operator==(const MapDocument&) const = default;
};

// The figures `ferrowyn map check` prints.
struct MapSummary {
  int networks = 0;
  int roads = 0;
  int intersectionRoads = 0;
  int intersections = 0;  // distinct intersection numbers
  int lanes = 0;
  int deadEnds = 0;
  int closableRoads = 0;
  double totalLaneLength = 0.0;  // [Units: m] sum of the stored lane lengths
  int surfaces = 0;
  int roadTriangles = 0;
  int buildings = 0;
  int obstacles = 0;
  int props = 0;
  int boostPads = 0;
  int water = 0;
};

[[nodiscard]] MapSummary Summarize(const MapDocument& map);

}  // namespace fw
