// Map files: JSON parsing with a message that names the place, and the fixed-precision writer.
#include "world/map_format.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "fmt/format.h"
#include "platform/files.hpp"

namespace fw {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Thrown inside the parser only; the public functions turn it into an error line.
struct MapError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An empty place stands for the document root, and the message then goes out without a prefix.
// Since this never returns, callers can use a checked value straight after the test.
[[noreturn]] void Fail(const std::string& place, const std::string& what) {
  throw MapError(place.empty() ? what : place + ": " + what);
}

// The pointer leads into the parsed tree and holds only as long as that tree does. A key whose
// value is null is still found; just an absent key gives nullptr.
const Json* Find(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const Json& Require(const Json& object, const char* key, const std::string& place) {
  const Json* v = Find(object, key);
  if (v == nullptr) Fail(place, fmt::format("\"{}\" is missing", key));
  return *v;
}

void RequireObject(const Json& v, const std::string& place) {
  if (!v.is_object()) Fail(place, "must be an object");
}

const Json& RequireArray(const Json& object, const char* key, const std::string& place) {
  const Json& v = Require(object, key, place);
  if (!v.is_array()) Fail(place, fmt::format("\"{}\" must be an array", key));
  return v;
}

// An optional array: absent reads as empty.
const Json& OptionalArray(const Json& object, const char* key, const std::string& place) {
  // Static, so that the reference returned for an absent key stays valid after the call.
  static const Json kEmpty = Json::array();
  const Json* v = Find(object, key);
  if (v == nullptr) return kEmpty;
  if (!v->is_array()) Fail(place, fmt::format("\"{}\" must be an array", key));
  return *v;
}

// Whole numbers are accepted as well. The range is tested on the double, before narrowing, and the
// same bound covers sizes, yaw, facings and lengths, not just positions.
float ToFloat(const Json& v, const std::string& place, const char* key) {
  if (!v.is_number()) Fail(place, fmt::format("\"{}\" must be a number", key));
  const double d = v.get<double>();
  if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(kMaxMapCoordinate)) {
    Fail(place, fmt::format("\"{}\" is out of range", key));
  }
  return static_cast<float>(d);
}

float ReadFloat(const Json& object, const char* key, const std::string& place) {
  return ToFloat(Require(object, key, place), place, key);
}

// The fallback covers an absent key only. A value that is present with the wrong type, null
// included, is an error; the other readers with a fallback behave the same way.
float ReadFloatOr(const Json& object, const char* key, const std::string& place, float fallback) {
  const Json* v = Find(object, key);
  return v == nullptr ? fallback : ToFloat(*v, place, key);
}

// A number written as 2.0 is a floating-point value to the JSON library and is refused. Signed and
// unsigned values are tested apart, each in its own 64-bit type, so that 3000000000 is reported as
// out of range and does not wrap to a negative int.
int ToInt(const Json& v, const std::string& place, const char* key) {
  if (!v.is_number_integer()) Fail(place, fmt::format("\"{}\" must be an integer", key));
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
      Fail(place, fmt::format("\"{}\" is out of range", key));
    }
    return static_cast<int>(u);
  }
  const auto i = v.get<std::int64_t>();
  if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) {
    Fail(place, fmt::format("\"{}\" is out of range", key));
  }
  return static_cast<int>(i);
}

int ReadInt(const Json& object, const char* key, const std::string& place) {
  return ToInt(Require(object, key, place), place, key);
}

int ReadIntOr(const Json& object, const char* key, const std::string& place, int fallback) {
  const Json* v = Find(object, key);
  return v == nullptr ? fallback : ToInt(*v, place, key);
}

bool ReadBoolOr(const Json& object, const char* key, const std::string& place, bool fallback) {
  const Json* v = Find(object, key);
  if (v == nullptr) return fallback;
  if (!v->is_boolean()) Fail(place, fmt::format("\"{}\" must be true or false", key));
  return v->get<bool>();
}

std::string ReadStringOr(const Json& object, const char* key, const std::string& place,
                         std::string fallback) {
  const Json* v = Find(object, key);
  if (v == nullptr) return fallback;
  if (!v->is_string()) Fail(place, fmt::format("\"{}\" must be a string", key));
  return v->get<std::string>();
}

// The size is checked before the elements are touched. An error names the key and not the
// component that was wrong.
Vector3 ToVec3(const Json& v, const std::string& place, const char* key) {
  if (!v.is_array() || v.size() != 3) Fail(place, fmt::format("\"{}\" must be an array of 3 numbers", key));
  return {ToFloat(v[0], place, key), ToFloat(v[1], place, key), ToFloat(v[2], place, key)};
}

Vector3 ReadVec3(const Json& object, const char* key, const std::string& place) {
  return ToVec3(Require(object, key, place), place, key);
}

// The four parts are kept as written, without normalising, so the all-zero facing of an unauthored
// curve comes through unchanged.
Quaternion ToQuat(const Json& v, const std::string& place, const char* key) {
  if (!v.is_array() || v.size() != 4) Fail(place, fmt::format("\"{}\" entries must be [x, y, z, w]", key));
  Quaternion q;
  q.x = ToFloat(v[0], place, key);
  q.y = ToFloat(v[1], place, key);
  q.z = ToFloat(v[2], place, key);
  q.w = ToFloat(v[3], place, key);
  return q;
}

// A missing \"controls\" reads as a straight lane, while the ends, the facings and the length have
// to be present: the reader takes the authored values from the file and does not compute them.
MapCurve ReadCurve(const Json& v, const std::string& place) {
  if (!v.is_object()) Fail(place, "\"curve\" must be an object or null");
  MapCurve c;
  c.start = ReadVec3(v, "start", place);
  c.end = ReadVec3(v, "end", place);
  const Json& controls = OptionalArray(v, "controls", place);
  // CachedPoints has room for two controls between the end points, so a third would have no place
  // in the curve.
  if (controls.size() > 2) {
    Fail(place, fmt::format("the curve has {} control points (at most 2)", controls.size()));
  }
  for (const Json& p : controls) c.controls.push_back(ToVec3(p, place, "controls"));
  const Json& facings = RequireArray(v, "facings", place);
  // Must come before the loop, which indexes six entries in both the JSON array and the fixed-size
  // member.
  if (facings.size() != 6) Fail(place, "\"facings\" must hold 6 rotations");
  for (std::size_t k = 0; k < 6; ++k) c.facings[k] = ToQuat(facings[k], place, "facings");
  c.length = ReadFloat(v, "length", place);
  return c;
}

MapLane ReadLane(const Json& v, const std::string& place) {
  RequireObject(v, place);
  MapLane lane;
  lane.roadId = ReadInt(v, "roadId", place);
  // An absent curve and a null one mean the same: the lane has none. LaneJson writes null for this
  // case.
  if (const Json* curve = Find(v, "curve"); curve != nullptr && !curve->is_null()) {
    lane.curve = ReadCurve(*curve, place);
  }
  lane.isIntersection = ReadBoolOr(v, "isIntersection", place, false);
  lane.waitForClearIntersection = ReadBoolOr(v, "waitForClearIntersection", place, false);
  lane.dontWaitForThisLane = ReadBoolOr(v, "dontWaitForThisLane", place, false);
  // Kept as the file states it, even if it differs from the number of joints read below; no
  // comparison is made at this stage.
  lane.jointLaneCount = ReadInt(v, "jointLaneCount", place);
  for (const Json& j : RequireArray(v, "jointLanes", place)) {
    if (!j.is_array() || j.size() != 2) Fail(place, "\"jointLanes\" entries must be [road, lane]");
    lane.jointLanes.push_back({ToInt(j[0], place, "jointLanes"), ToInt(j[1], place, "jointLanes")});
  }
  return lane;
}

// The place text grows on the way down, so an error deep in the file reads like \"map 0, road 3,
// lane 1: ...\". Name, kind and the flags have defaults, while the lane count and the lane list
// are required.
MapRoad ReadRoad(const Json& v, const std::string& place) {
  RequireObject(v, place);
  MapRoad road;
  road.name = ReadStringOr(v, "name", place, "");
  road.kind = ReadStringOr(v, "kind", place, "");
  road.intersectionId = ReadIntOr(v, "intersectionId", place, -1);
  road.closed = ReadBoolOr(v, "closed", place, false);
  road.closable = ReadBoolOr(v, "closable", place, false);
  road.laneCount = ReadInt(v, "laneCount", place);
  const Json& lanes = RequireArray(v, "lanes", place);
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    road.lanes.push_back(ReadLane(lanes[i], fmt::format("{}, lane {}", place, i)));
  }
  return road;
}

MapNetwork ReadNetwork(const Json& v, const std::string& place) {
  RequireObject(v, place);
  MapNetwork network;
  network.roadCount = ReadInt(v, "roadCount", place);
  const Json& roads = RequireArray(v, "roads", place);
  for (std::size_t i = 0; i < roads.size(); ++i) {
    network.roads.push_back(ReadRoad(roads[i], fmt::format("{}, road {}", place, i)));
  }
  return network;
}

MapSurface ReadSurface(const Json& v, const std::string& place) {
  RequireObject(v, place);
  MapSurface s;
  s.name = ReadStringOr(v, "name", place, "");
  s.layer = ReadStringOr(v, "layer", place, "Default");
  const Json& vertices = RequireArray(v, "vertices", place);
  // The loop below reads i + 1 and i + 2, which is within the array only when the size is a
  // multiple of three. Nine numbers give three vertices.
  if (vertices.size() % 3 != 0) Fail(place, "\"vertices\" must hold x, y, z triples");
  s.vertices.reserve(vertices.size() / 3);
  for (std::size_t i = 0; i < vertices.size(); i += 3) {
    s.vertices.emplace_back(ToFloat(vertices[i], place, "vertices"),
                            ToFloat(vertices[i + 1], place, "vertices"),
                            ToFloat(vertices[i + 2], place, "vertices"));
  }
  const Json& indices = RequireArray(v, "indices", place);
  s.indices.reserve(indices.size());
  for (const Json& i : indices) {
    const int index = ToInt(i, place, "indices");
    // Tested before the cast, which would turn -1 into 4294967295. Whether an index lies within
    // the vertex list is not looked at here.
    if (index < 0) Fail(place, "\"indices\" must not be negative");
    s.indices.push_back(static_cast<std::uint32_t>(index));
  }
  return s;
}

// The caller supplies the kind for an entry that has none, so buildings and obstacles can share
// this reader. The size is required, although MapBox has a default for it.
MapBox ReadBox(const Json& v, const std::string& place, const char* defaultKind) {
  RequireObject(v, place);
  MapBox b;
  b.kind = ReadStringOr(v, "kind", place, defaultKind);
  b.position = ReadVec3(v, "position", place);
  b.size = ReadVec3(v, "size", place);
  b.yaw = ReadFloatOr(v, "yaw", place, 0.0f);
  return b;
}

MapProp ReadProp(const Json& v, const std::string& place) {
  RequireObject(v, place);
  MapProp p;
  p.kind = ReadStringOr(v, "kind", place, "");
  p.position = ReadVec3(v, "position", place);
  p.yaw = ReadFloatOr(v, "yaw", place, 0.0f);
  return p;
}

MapVolume ReadVolume(const Json& v, const std::string& place, const char* defaultTag) {
  RequireObject(v, place);
  MapVolume m;
  m.name = ReadStringOr(v, "name", place, "");
  m.tag = ReadStringOr(v, "tag", place, defaultTag);
  m.position = ReadVec3(v, "position", place);
  m.size = ReadVec3(v, "size", place);
  m.yaw = ReadFloatOr(v, "yaw", place, 0.0f);
  return m;
}

// Reads one optional top-level list, where an absent key gives an empty vector. The element's noun
// and index form its place in messages, as in \"boost pad 2\".
template <class T, class ReadOne>
std::vector<T> ReadList(const Json& root, const char* key, const char* what, ReadOne readOne) {
  std::vector<T> out;
  const Json& list = OptionalArray(root, key, "");
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    out.push_back(readOne(list[i], fmt::format("{} {}", what, i)));
  return out;
}

// Format and version are checked before the content, so a file of another kind or version is
// reported as such and not by the first key it happens to lack.
MapDocument ReadDocument(const Json& root) {
  if (!root.is_object()) Fail("", "the document is not a JSON object");
  const std::string format = ReadStringOr(root, "format", "", "");
  if (format != kMapFormatName)
    Fail("", fmt::format("not a map file (\"format\" must be \"{}\")", kMapFormatName));
  const int version = ReadInt(root, "version", "");
  if (version != kMapFormatVersion) {
    Fail("",
         fmt::format("unsupported map version {} (this build reads version {})", version, kMapFormatVersion));
  }
  MapDocument map;
  map.name = ReadStringOr(root, "name", "", "");
  const Json& networks = RequireArray(root, "networks", "");
  for (std::size_t i = 0; i < networks.size(); ++i) {
    map.networks.push_back(ReadNetwork(networks[i], fmt::format("map {}", i)));
  }
  map.surfaces = ReadList<MapSurface>(root, "surfaces", "surface", ReadSurface);
  // ReadList passes a value and a place only; the lambda adds the default kind as the third
  // argument.
  map.buildings = ReadList<MapBox>(root, "buildings", "building", [](const Json& v, const std::string& p) {
    return ReadBox(v, p, "building");
  });
  map.obstacles = ReadList<MapBox>(root, "obstacles", "obstacle", [](const Json& v, const std::string& p) {
    return ReadBox(v, p, "obstacle");
  });
  map.props = ReadList<MapProp>(root, "props", "prop", ReadProp);
  map.boostPads =
      ReadList<MapVolume>(root, "boostPads", "boost pad",
                          [](const Json& v, const std::string& p) { return ReadVolume(v, p, "Finish"); });
  map.water = ReadList<MapVolume>(root, "water", "water", [](const Json& v, const std::string& p) {
    return ReadVolume(v, p, "Respawn");
  });
  // Unlike the lists above, the spawn point has no default: a map without one, or without its
  // position, is refused. Only the yaw may be left out.
  const Json& spawn = Require(root, "spawn", "");
  RequireObject(spawn, "spawn");
  map.spawn.position = ReadVec3(spawn, "position", "spawn");
  map.spawn.yaw = ReadFloatOr(spawn, "yaw", "spawn", 0.0f);
  return map;
}

// Reads the bytes as events first, keeping nothing but the open containers, and refuses what
// would take too much memory as a tree (and duplicated keys) before the tree is built.
class ShapeCheck final : public nlohmann::json_sax<Json> {
 public:
  // The limits are copied, so the caller's object need not outlive the check. One instance serves
  // one parse, because the counters and the problem text are not reset.
  explicit ShapeCheck(const MapLimits& limits) : limits_(limits) {}

  // The first problem found, or "" (also when the JSON itself is broken: the tree parser, which
  // stops at the same place, words that message).
  std::string problem;

  // In this and the following callbacks, returning false makes the JSON library stop at once, so
  // reading ends at the first limit passed.
  bool null() override { return Value(); }
  bool boolean(bool /*value*/) override { return Value(); }
  bool number_integer(number_integer_t /*value*/) override { return Value(); }
  bool number_unsigned(number_unsigned_t /*value*/) override { return Value(); }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return Value(); }
  bool string(string_t& /*value*/) override { return Value(); }
  bool binary(binary_t& /*value*/) override { return Value(); }
  bool start_object(std::size_t /*size*/) override { return Open(true); }
  bool start_array(std::size_t /*size*/) override { return Open(false); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& key) override {
    // The count goes up before the test, so exactly the permitted number of keys passes and the
    // next one is refused. It runs over the whole document, not per object.
    if (++keys_ > limits_.keys) return Refuse(fmt::format("the map has more than {} keys", limits_.keys));
    Frame& object = open_.back();
    if (!object.AddKey(key)) {
      return Refuse(
          fmt::format("\"{}\" appears twice in {}", key, open_.size() == 1 ? "the document" : Path()));
    }
    // Remembered for Path, which needs it to name a container that opens as this key's value.
    object.key = key;
    return true;
  }
  // Stops without setting a problem, which is how ParseMap tells broken JSON from a refused shape.
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }

 private:
  struct Frame {
    bool object = false;
    std::size_t items = 0;  // arrays: elements so far
    std::string key;        // objects: the key being read
    // The object's keys so far: a short list while short (most objects hold a handful), a set after.
    std::vector<std::string> few;
    std::unique_ptr<std::unordered_set<std::string>> many;

    // Returns false for a key the object already has. Up to 15 keys are searched in the list;
    // adding the 16th moves them all into the set, and from the 17th on only the set is used.
    bool AddKey(const std::string& k) {
      if (many) return many->insert(k).second;
      if (std::find(few.begin(), few.end(), k) != few.end()) return false;
      few.push_back(k);
      if (few.size() >= 16) {
        // The set has to be filled before the list is cleared, or the earlier keys would be
        // forgotten and their duplicates accepted.
        many = std::make_unique<std::unordered_set<std::string>>(few.begin(), few.end());
        few.clear();
      }
      return true;
    }
  };

  // Returns false so that a callback can record the message and stop the parser in one statement.
  bool Refuse(std::string what) {
    problem = std::move(what);
    return false;
  }

  // Containers come through here too, so they count as values as well as containers. The outermost
  // value has no parent, hence the test for an empty stack.
  bool Value() {
    if (++values_ > limits_.values)
      return Refuse(fmt::format("the map has more than {} values", limits_.values));
    // Counted as an element begins, which makes items - 1 the index of the element being read.
    if (!open_.empty() && !open_.back().object) ++open_.back().items;
    return true;
  }

  bool Open(bool object) {
    // Has to run before the push: it counts the new container as an element of its parent, and
    // after the push the innermost frame would be the new container itself.
    if (!Value()) return false;
    if (++containers_ > limits_.containers)
      return Refuse(fmt::format("the map has more than {} arrays and objects", limits_.containers));
    // Tested before the push, so a depth limit of 3 admits three open containers and refuses a
    // fourth. The message names the container that would have held it.
    if (open_.size() >= limits_.depth)
      return Refuse(fmt::format("{} nests deeper than {} levels", Path(), limits_.depth));
    open_.push_back(Frame{object, 0, {}, {}, {}});
    return true;
  }

  bool Close() {
    // Drops the frame with its key list, so keys are held only for objects that are still open.
    open_.pop_back();
    return true;
  }

  // Where the innermost open container sits, as in "networks[0].roads[3].lanes[1].curve".
  [[nodiscard]] std::string Path() const {
    std::string path;
    // The innermost frame is left out, as its own key or index points to something inside it. With
    // \"networks\", 1 item, \"roads\", 4 items and an open road on the stack, the result is
    // \"networks[0].roads[3]\". Writing i + 1 keeps the comparison from wrapping on an empty
    // stack.
    for (std::size_t i = 0; i + 1 < open_.size(); ++i) {
      const Frame& f = open_[i];
      if (f.object) {
        if (!path.empty()) path += '.';
        path += f.key;
      } else {
        path += fmt::format("[{}]", f.items - 1);
      }
    }
    return path.empty() ? "the document" : path;
  }

  MapLimits limits_;
  // Outermost container first; the callbacks work on the last entry.
  std::vector<Frame> open_;
  // This and the two counters below are totals for the document and do not go down when a
  // container closes.
  std::size_t values_ = 0;
  std::size_t containers_ = 0;
  std::size_t keys_ = 0;
};

std::string StripJsonPrefix(std::string message) {
  // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
  if (!message.empty() && message.front() == '[') {
    // Only a leading bracketed tag that ends in \"] \" is removed; a message without one is
    // returned whole.
    const auto close = message.find("] ");
    if (close != std::string::npos) message.erase(0, close + 2);
  }
  return message;
}

// ---- Writing ----

double Round(float v, int decimals) {
  // The work is done in double and halves round away from zero: 1.23456 at 3 decimals becomes
  // 1234.56, then 1235, then 1.235.
  const double scale = std::pow(10.0, decimals);
  // Adding 0.0 turns -0.0 into 0.0 so that the text never reads "-0.0".
  return std::round(static_cast<double>(v) * scale) / scale + 0.0;
}

// Positions are in metres, so this keeps whole millimetres. Sizes and yaw angles use it as well.
// The writer and QuantizeMap share these three constants, which keeps their rounding the same.
constexpr int kPositionDecimals = 3;
constexpr int kFacingDecimals = 6;
constexpr int kLengthDecimals = 4;

// Gives the float that a reader gets back from the written text, since both narrow the same
// rounded double.
float Q(float v, int decimals) { return static_cast<float>(Round(v, decimals)); }
Vector3 Q(const Vector3& v) {
  return {Q(v.x, kPositionDecimals), Q(v.y, kPositionDecimals), Q(v.z, kPositionDecimals)};
}

// Takes the doubles from Round and not the floats from Q: 1.235 as a float, widened again, would
// print as about 1.2350000143.
OrderedJson Vec(const Vector3& v) {
  return OrderedJson::array(
      {Round(v.x, kPositionDecimals), Round(v.y, kPositionDecimals), Round(v.z, kPositionDecimals)});
}

OrderedJson Quat(const Quaternion& q) {
  return OrderedJson::array({Round(q.x, kFacingDecimals), Round(q.y, kFacingDecimals),
                             Round(q.z, kFacingDecimals), Round(q.w, kFacingDecimals)});
}

// The ordered JSON type keeps keys in the order they are assigned, so the order of these
// statements is the order in the file.
OrderedJson CurveJson(const MapCurve& c) {
  OrderedJson j;
  j["start"] = Vec(c.start);
  OrderedJson controls = OrderedJson::array();
  for (const Vector3& p : c.controls) controls.push_back(Vec(p));
  j["controls"] = controls;
  j["end"] = Vec(c.end);
  OrderedJson facings = OrderedJson::array();
  for (const Quaternion& q : c.facings) facings.push_back(Quat(q));
  j["facings"] = facings;
  j["length"] = Round(c.length, kLengthDecimals);
  return j;
}

OrderedJson LaneJson(const MapLane& lane) {
  OrderedJson j;
  j["roadId"] = lane.roadId;
  // The key is written even without a curve, as null, which ReadLane takes for a lane that has
  // none.
  j["curve"] = lane.curve ? CurveJson(*lane.curve) : OrderedJson(nullptr);
  j["isIntersection"] = lane.isIntersection;
  j["waitForClearIntersection"] = lane.waitForClearIntersection;
  j["dontWaitForThisLane"] = lane.dontWaitForThisLane;
  j["jointLaneCount"] = lane.jointLaneCount;
  OrderedJson joints = OrderedJson::array();
  for (const MapJoint& joint : lane.jointLanes)
    joints.push_back(OrderedJson::array({joint.road, joint.lane}));
  j["jointLanes"] = joints;
  return j;
}

OrderedJson RoadJson(const MapRoad& road) {
  OrderedJson j;
  j["name"] = road.name;
  j["kind"] = road.kind;
  j["intersectionId"] = road.intersectionId;
  j["closed"] = road.closed;
  j["closable"] = road.closable;
  // Written as stored and not taken from the list, so a count that disagrees with the lanes stays
  // visible in the file.
  j["laneCount"] = road.laneCount;
  OrderedJson lanes = OrderedJson::array();
  for (const MapLane& lane : road.lanes) lanes.push_back(LaneJson(lane));
  j["lanes"] = lanes;
  return j;
}

OrderedJson BoxJson(const MapBox& b) {
  OrderedJson j;
  j["kind"] = b.kind;
  j["position"] = Vec(b.position);
  j["size"] = Vec(b.size);
  j["yaw"] = Round(b.yaw, kPositionDecimals);
  return j;
}

OrderedJson VolumeJson(const MapVolume& v) {
  OrderedJson j;
  j["name"] = v.name;
  j["tag"] = v.tag;
  j["position"] = Vec(v.position);
  j["size"] = Vec(v.size);
  j["yaw"] = Round(v.yaw, kPositionDecimals);
  return j;
}

// Builds the complete tree in memory before any text is made. Format and version are assigned
// first and so head the file. Empty lists are written as empty arrays, not left out.
OrderedJson DocumentJson(const MapDocument& map) {
  OrderedJson root;
  root["format"] = kMapFormatName;
  root["version"] = kMapFormatVersion;
  root["name"] = map.name;
  OrderedJson spawn;
  spawn["position"] = Vec(map.spawn.position);
  spawn["yaw"] = Round(map.spawn.yaw, kPositionDecimals);
  root["spawn"] = spawn;
  OrderedJson networks = OrderedJson::array();
  for (const MapNetwork& n : map.networks) {
    OrderedJson net;
    net["roadCount"] = n.roadCount;
    OrderedJson roads = OrderedJson::array();
    for (const MapRoad& r : n.roads) roads.push_back(RoadJson(r));
    net["roads"] = roads;
    networks.push_back(net);
  }
  root["networks"] = networks;
  OrderedJson surfaces = OrderedJson::array();
  for (const MapSurface& s : map.surfaces) {
    OrderedJson j;
    j["name"] = s.name;
    j["layer"] = s.layer;
    OrderedJson vertices = OrderedJson::array();
    // Flattened to x, y, z in a row without nesting, the form in which ReadSurface expects them.
    for (const Vector3& v : s.vertices) {
      vertices.push_back(Round(v.x, kPositionDecimals));
      vertices.push_back(Round(v.y, kPositionDecimals));
      vertices.push_back(Round(v.z, kPositionDecimals));
    }
    j["vertices"] = vertices;
    j["indices"] = s.indices;
    surfaces.push_back(j);
  }
  root["surfaces"] = surfaces;
  auto list = [](const auto& items, auto toJson) {
    OrderedJson out = OrderedJson::array();
    for (const auto& item : items) out.push_back(toJson(item));
    return out;
  };
  root["buildings"] = list(map.buildings, BoxJson);
  root["obstacles"] = list(map.obstacles, BoxJson);
  root["props"] = list(map.props, [](const MapProp& p) {
    OrderedJson j;
    j["kind"] = p.kind;
    j["position"] = Vec(p.position);
    j["yaw"] = Round(p.yaw, kPositionDecimals);
    return j;
  });
  root["boostPads"] = list(map.boostPads, VolumeJson);
  root["water"] = list(map.water, VolumeJson);
  return root;
}

// Decides which arrays Print keeps on one line: those holding plain values or tuples of at most
// four plain values. Six facings of four numbers qualify, as do the joints with two each; a list
// of lanes does not, because it holds objects.
bool IsLeafArray(const OrderedJson& j) {
  if (!j.is_array()) return false;
  for (const OrderedJson& e : j) {
    if (e.is_object()) return false;
    if (e.is_array() &&
        !(e.size() <= 4 && std::all_of(e.begin(), e.end(), [](const auto& x) { return x.is_primitive(); }))) {
      return false;
    }
  }
  return true;
}

// Names come from other tools too (an imported street name in Latin-1): bytes that are not UTF-8
// are written as U+FFFD, so that the file is still JSON and loads again.
std::string Dump(const OrderedJson& j) {
  // The -1 asks for compact text, and false leaves non-ASCII characters as UTF-8 instead of
  // escaping them. The library's default handler would throw on invalid UTF-8.
  return j.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// Pretty text where arrays of numbers and small tuples stay on one line.
void Print(const OrderedJson& j, int indent, std::string& out) {
  // The closing bracket goes at this depth and the members one step further in: at indent 1 that
  // is two and four spaces. The opening bracket gets no padding, since it follows its key or the
  // padding its parent has already written.
  const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
  const std::string inner(static_cast<std::size_t>(indent + 1) * 2, ' ');
  if (j.is_object() && !j.empty()) {
    out += "{\n";
    bool first = true;
    for (const auto& [key, value] : j.items()) {
      if (!first) out += ",\n";
      first = false;
      // The key goes through Dump as a JSON string, which gives it quotes and escapes.
      out += inner + Dump(OrderedJson(key)) + ": ";
      Print(value, indent + 1, out);
    }
    out += "\n" + pad + "}";
  } else if (j.is_array() && !j.empty() && !IsLeafArray(j)) {
    out += "[\n";
    for (std::size_t i = 0; i < j.size(); ++i) {
      if (i > 0) out += ",\n";
      out += inner;
      Print(j[i], indent + 1, out);
    }
    out += "\n" + pad + "]";
  } else if (j.is_array() && !j.empty()) {
    // A tuple inside such an array passes IsLeafArray as well, so the recursion comes back to this
    // branch and adds no line break.
    out += "[";
    for (std::size_t i = 0; i < j.size(); ++i) {
      if (i > 0) out += ", ";
      Print(j[i], indent + 1, out);
    }
    out += "]";
  } else {
    // Reached by plain values and by empty containers, which come out as {} or [].
    out += Dump(j);
  }
}

}  // namespace

// Checks in order of cost: the byte count, then the shape as events, then the tree, then the
// document. The map is assigned last, so any exception leaves the result with an error and no map.
// Rules that ValidateMap applies are not tested here.
MapLoadResult ParseMap(std::string_view bytes, const MapLimits& limits) {
  MapLoadResult result;
  if (bytes.size() > kMaxMapFileBytes) {
    result.error = fmt::format("the map is larger than {} MiB", kMaxMapFileBytes >> 20U);
    return result;
  }
  try {
    ShapeCheck shape(limits);
    // A false return with no problem text means the JSON is malformed. That case goes on to the
    // tree parser, which throws the error whose wording is used.
    if (!Json::sax_parse(bytes.begin(), bytes.end(), &shape) && !shape.problem.empty()) {
      result.error = shape.problem;
      return result;
    }
    const Json root = Json::parse(bytes.begin(), bytes.end());
    result.map = ReadDocument(root);
  } catch (const MapError& e) {
    // This handler and the next must stand before the one for std::exception, the base of both
    // types, or their messages would get its general wording.
    result.error = e.what();
  } catch (const Json::parse_error& e) {
    result.error = "not valid JSON: " + StripJsonPrefix(e.what());
  } catch (const std::exception& e) {
    // Takes what is left, such as a failed allocation, or a number like 1e999, which the library
    // reports as out of range and not as a parse error.
    result.error = std::string("cannot read the map: ") + StripJsonPrefix(e.what());
  }
  return result;
}

MapLoadResult LoadMapFromBytes(std::string_view bytes, const MapLimits& limits) {
  MapLoadResult result = ParseMap(bytes, limits);
  if (!result.ok()) return result;
  result.error = ValidateMap(*result.map);
  // Drops the parsed map, so a caller cannot pick up one that failed validation beside the error
  // text.
  if (!result.error.empty()) result.map.reset();
  return result;
}

namespace {
// Shared by both file functions, which differ only in the loader passed. Errors from here and from
// the loader carry the path in front.
MapLoadResult ReadFileThen(const std::filesystem::path& path,
                           MapLoadResult (*load)(std::string_view, const MapLimits&)) {
  MapLoadResult result;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    result.error = fmt::format("{}: cannot read the file: {}", path.string(), ec.message());
    return result;
  }
  // Tested on the reported size, before the buffer is allocated, so an oversized file is turned
  // away without being read.
  if (size > kMaxMapFileBytes) {
    result.error = fmt::format("{}: the map is larger than {} MiB", path.string(), kMaxMapFileBytes >> 20U);
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // A read that delivers fewer bytes than asked for fails the stream, so a file that shrank after
  // the size query is an error. An empty file passes here and is then refused as invalid JSON.
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    result.error = fmt::format("{}: cannot read the file", path.string());
    return result;
  }
  // The limits are given explicitly because default arguments do not apply in a call through a
  // function pointer.
  result = load(bytes, MapLimits{});
  if (!result.ok()) result.error = path.string() + ": " + result.error;
  return result;
}
}  // namespace

MapLoadResult LoadMapFile(const std::filesystem::path& path) { return ReadFileThen(path, LoadMapFromBytes); }
// Skips ValidateMap, so the map returned may break rules that LoadMapFile enforces.
MapLoadResult ParseMapFile(const std::filesystem::path& path) { return ReadFileThen(path, ParseMap); }

std::string WriteMapToString(const MapDocument& map) {
  std::string out;
  Print(DocumentJson(map), 0, out);
  out += "\n";
  return out;
}

// The text is complete before the file is touched. What comes back is the error text of the write
// and not the map text.
std::string WriteMapFile(const std::filesystem::path& path, const MapDocument& map) {
  return WriteFileAtomically(path, WriteMapToString(map)).error;
}

// Rounds in place each float that DocumentJson writes, to the same decimals, so the map in memory
// holds the values a reload would give. A float field added to the writer has to be added here
// too. Strings, counts and indices are left alone.
void QuantizeMap(MapDocument& map) {
  map.spawn.position = Q(map.spawn.position);
  map.spawn.yaw = Q(map.spawn.yaw, kPositionDecimals);
  for (MapNetwork& n : map.networks) {
    for (MapRoad& r : n.roads) {
      for (MapLane& lane : r.lanes) {
        if (!lane.curve) continue;
        MapCurve& c = *lane.curve;
        c.start = Q(c.start);
        c.end = Q(c.end);
        for (Vector3& p : c.controls) p = Q(p);
        // Each component is rounded by itself and the rotation is not normalised afterwards, which
        // would bring back digits the file does not hold.
        for (Quaternion& q : c.facings) {
          q.x = Q(q.x, kFacingDecimals);
          q.y = Q(q.y, kFacingDecimals);
          q.z = Q(q.z, kFacingDecimals);
          q.w = Q(q.w, kFacingDecimals);
        }
        c.length = Q(c.length, kLengthDecimals);
      }
    }
  }
  for (MapSurface& s : map.surfaces) {
    for (Vector3& v : s.vertices) v = Q(v);
  }
  // The lists are visited through pointers because a braced list of the vectors would hold copies,
  // and the rounding would be lost with them.
  for (auto* boxes : {&map.buildings, &map.obstacles}) {
    for (MapBox& b : *boxes) {
      b.position = Q(b.position);
      b.size = Q(b.size);
      b.yaw = Q(b.yaw, kPositionDecimals);
    }
  }
  for (MapProp& p : map.props) {
    p.position = Q(p.position);
    p.yaw = Q(p.yaw, kPositionDecimals);
  }
  for (auto* volumes : {&map.boostPads, &map.water}) {
    for (MapVolume& v : *volumes) {
      v.position = Q(v.position);
      v.size = Q(v.size);
      v.yaw = Q(v.yaw, kPositionDecimals);
    }
  }
}

}  // namespace fw
