// Map files: round trips, every invariant violation named with its place, malformed input.
#include "world/map_format.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "map_fixtures.hpp"
#include "platform/random.hpp"
#include "support/test_world.hpp"
#include "world/lane_authoring.hpp"

namespace fw {
namespace {

using test::TinyMap;

// Checks the map writer, loader and validator against each other, mostly by taking a known good
// map, changing one thing and comparing the outcome. Damage is done at two levels: some tests
// alter the MapDocument and let the writer turn it into text, which exercises the map rules, while
// others edit the text itself, which exercises parsing and its limits. Each load yields either a
// map or an error line, and most cases pin that line's wording, so rewording a message means
// changing the tables here.
TEST(MapFormat, TheDefaultCityRoundTripsThroughTheFileFormat) {
  const MapDocument& city = test::DefaultCity();
  const std::string text = WriteMapToString(city);
  const MapLoadResult loaded = LoadMapFromBytes(text);
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  EXPECT_TRUE(*loaded.map == city);
  EXPECT_EQ(WriteMapToString(*loaded.map), text);
}

TEST(MapFormat, FilesAreWrittenWholeAndReadBack) {
  test::TempDir dir;
  // The test does not create the "maps" folder, so the write has to succeed for a path whose
  // parent is not there yet. An empty string from WriteMapFile means success.
  const auto path = dir.path() / "maps" / "tiny.map.json";
  ASSERT_EQ(WriteMapFile(path, TinyMap()), "");
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
  const MapLoadResult loaded = LoadMapFile(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  EXPECT_TRUE(*loaded.map == TinyMap());

  const MapLoadResult missing = LoadMapFile(dir.path() / "nope.json");
  EXPECT_FALSE(missing.ok());
  // Only part of the message is compared, because the full path depends on the temporary folder.
  EXPECT_NE(missing.error.find("nope.json: cannot read the file"), std::string::npos) << missing.error;
}

TEST(MapFormat, NumbersAreWrittenWithFixedPrecision) {
  MapDocument map = TinyMap();
  // One value for each rounding case: 1/3 is cut to three decimals as 0.333, -0.0001 rounds to
  // zero and must come out as 0.0 without a minus sign, and a whole number keeps one decimal.
  map.spawn.position = {1.0f / 3.0f, -0.0001f, 2.0f};
  const std::string text = WriteMapToString(map);
  EXPECT_NE(text.find("\"position\": [0.333, 0.0, 2.0]"), std::string::npos) << text.substr(0, 300);
}

TEST(MapFormat, NamesThatAreNotUtf8AreWrittenAsReplacementCharacters) {
  // Found by fuzzing the SUMO import: a Latin-1 street name made the writer throw.
  MapDocument map = TinyMap();
  // The byte e9 opens a three-byte UTF-8 sequence, but a space follows, so it becomes one
  // replacement character (ef bf bd). In the next name ff and fe can never occur in UTF-8, and
  // each is replaced separately, which gives two.
  map.networks[0].roads[0].name = "Caf\xe9 Street";
  map.name = "bad \xff\xfe end";
  const MapLoadResult loaded = LoadMapFromBytes(WriteMapToString(map));
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  EXPECT_EQ(loaded.map->networks[0].roads[0].name, "Caf\xef\xbf\xbd Street");
  EXPECT_EQ(loaded.map->name, "bad \xef\xbf\xbd\xef\xbf\xbd end");
}

// One row of the table below: `mutate` breaks a fresh TinyMap, `message` is the whole error
// expected from the loader, and `what` only labels a failure.
struct Violation {
  const char* what;
  std::function<void(MapDocument&)> mutate;
  std::string message;
};

MapNetwork& Net(MapDocument& m) { return m.networks[0]; }
MapLane& LaneOf(MapDocument& m, int road, int lane) {
  return Net(m).roads[static_cast<std::size_t>(road)].lanes[static_cast<std::size_t>(lane)];
}

TEST(MapFormat, EveryInvariantViolationIsRejectedWithItsPlace) {
  const std::vector<Violation> cases = {
      {"road count", [](MapDocument& m) { Net(m).roadCount = 4; },
       "map 0: roadCount is 4 but the map has 3 roads"},
      {"lane count", [](MapDocument& m) { Net(m).roads[2].laneCount = 3; },
       "map 0, road 2: laneCount is 3 but the road has 2 lanes"},
      {"joint count", [](MapDocument& m) { LaneOf(m, 0, 0).jointLaneCount = 2; },
       "map 0, road 0, lane 0: jointLaneCount is 2 but the lane has 1 joined lanes"},
      {"road id", [](MapDocument& m) { LaneOf(m, 1, 0).roadId = 0; },
       "map 0, road 1, lane 0: roadId is 0 but the lane belongs to road 1"},
      {"missing road",
       [](MapDocument& m) {
         LaneOf(m, 0, 0).jointLanes[0] = {40, 0};
       },
       "map 0, road 0, lane 0: joined lane (road 40, lane 0) does not exist"},
      {"missing lane",
       [](MapDocument& m) {
         // Road 2 exists but has just lanes 0 and 1, so this reaches the lane check, where the
         // case before fails on the road.
         LaneOf(m, 0, 0).jointLanes[0] = {2, 5};
       },
       "map 0, road 0, lane 0: joined lane (road 2, lane 5) does not exist"},
      {"negative joint",
       [](MapDocument& m) {
         LaneOf(m, 2, 0).jointLanes[0] = {-1, 0};
       },
       "map 0, road 2, lane 0: joined lane (road -1, lane 0) does not exist"},
      {"joined lane without curve",
       [](MapDocument& m) {
         // This joint is valid in itself, as the lane exists. The error therefore names the
         // target, road 2 lane 1, and not the lane that holds the joint.
         LaneOf(m, 0, 0).jointLanes[0] = {2, 1};
       },
       "map 0, road 2, lane 1: vehicles can reach this lane but it has no curve"},
      {"spawnable lane without curve", [](MapDocument& m) { LaneOf(m, 1, 0).curve.reset(); },
       "map 0, road 1, lane 0: vehicles can reach this lane but it has no curve"},
      {"zero length", [](MapDocument& m) { LaneOf(m, 0, 0).curve->end = LaneOf(m, 0, 0).curve->start; },
       "map 0, road 0, lane 0: the curve is shorter than 1 cm"},
      {"stale length", [](MapDocument& m) { LaneOf(m, 0, 0).curve->length = 12.0f; },
       "map 0, road 0, lane 0: the stored length 12.000 m does not match the curve (50.000 m)"},
      {"stale facing", [](MapDocument& m) { LaneOf(m, 1, 0).curve->facings[3] = Euler(0, 45, 0); },
       "map 0, road 1, lane 0: stored facing 3 does not match the curve"},
      {"unauthored", [](MapDocument& m) { LaneOf(m, 2, 0).curve->facings = MapCurve{}.facings; },
       "map 0, road 2, lane 0: the stored facings are not authored"},
      {"no roads",
       [](MapDocument& m) {
         Net(m).roads.clear();
         // The count is cleared along with the list; otherwise the mismatch between them would be
         // a second fault in the same map.
         Net(m).roadCount = 0;
       },
       "map 0: has no roads"},
      {"road without lanes",
       [](MapDocument& m) {
         Net(m).roads.push_back({"Empty", "street", -1, false, false, 0, {}});
         // The new road's laneCount of 0 matches its empty list and roadCount goes up to 4, so the
         // missing lanes are the only fault left.
         Net(m).roadCount = 4;
       },
       "map 0, road 3: has no lanes"},
      {"no networks", [](MapDocument& m) { m.networks.clear(); }, "the map has no road network"},
      {"surface index", [](MapDocument& m) { m.surfaces[0].indices[5] = 9; },
       "surface 0 (Road): index 9 is past its 4 vertices"},
      {"building size", [](MapDocument& m) { m.buildings[0].size.y = -1.0f; },
       "building 0: the size must be positive"},
      {"gap between joined lanes",
       [](MapDocument& m) {
         // The start moves from z 10 to z 11 while the turn on road 2 still ends at (60, 0, 10),
         // which gives the 1.00 m in the message. The curve is authored again so that its stored
         // length and facings fit the new shape and the gap is what gets reported. The place named
         // is the lane that holds the joint.
         LaneOf(m, 1, 0).curve->start.z += 1.0f;
         AuthorCurve(*LaneOf(m, 1, 0).curve);
       },
       "map 0, road 2, lane 0: joined lane (road 1, lane 0) starts 1.00 m away from where this lane ends"},
      {"lane joined to itself",
       [](MapDocument& m) {
         // The street runs from x 0 to x 50, so its own start lies 50 m from its end. The joint is
         // refused for that gap, not for pointing at itself, and jointLaneCount is raised so the
         // counts still agree.
         LaneOf(m, 0, 0).jointLanes.push_back({0, 0});
         LaneOf(m, 0, 0).jointLaneCount = 2;
       },
       "map 0, road 0, lane 0: joined lane (road 0, lane 0) starts 50.00 m away from where this lane ends"},
  };
  // The untouched map has to load first; otherwise a rejection below could come from the fixture
  // instead of the mutation.
  ASSERT_TRUE(LoadMapFromBytes(WriteMapToString(TinyMap())).ok());
  for (const Violation& v : cases) {
    MapDocument map = TinyMap();
    v.mutate(map);
    // The broken map goes through the writer, which therefore has to write inconsistent maps as
    // they are and leave the refusal to the loader.
    const MapLoadResult loaded = LoadMapFromBytes(WriteMapToString(map));
    EXPECT_FALSE(loaded.ok()) << v.what;
    EXPECT_EQ(loaded.error, v.message) << v.what;
  }
}

TEST(MapFormat, ALaneTooLongToStoreIsRefusedBeforeItIsWritten) {
  MapDocument map = TinyMap();
  MapCurve& curve = *LaneOf(map, 1, 0).curve;
  // Each end is placed at the coordinate limit, but on opposite sides, so the lane is twice that
  // limit long: 2000 km where 1000 km is allowed. With the control points cleared the curve is
  // straight and its length is simply that distance. The move also pulls the lane away from the
  // turn that joins it, so the expected text requires the length to be reported ahead of the gap.
  curve.start = {-kMaxMapCoordinate, 0.0f, 10.0f};
  curve.controls.clear();
  curve.end = {kMaxMapCoordinate, 0.0f, 10.0f};
  AuthorLanes(map);
  EXPECT_EQ(ValidateMap(map), "map 0, road 1, lane 0: the curve is 2000 km long (at most 1000 km)");
}

// Replaces the first match only. When `from` is absent the test fails at once, so a change in the
// writer's layout cannot quietly turn a damaged document back into a good one.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(MapFormat, MalformedDocumentsGiveOneClearLine) {
  const std::string good = WriteMapToString(TinyMap());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "not valid JSON: "},
      {"{\"format\": \"ferrowyn-map\", \"version\": 1, \"networks\": [", "not valid JSON: "},
      {"[]", "the document is not a JSON object"},
      {"{}", "not a map file (\"format\" must be \"ferrowyn-map\")"},
      {Replaced(good, "\"version\": 1", "\"version\": 2"),
       "unsupported map version 2 (this build reads version 1)"},
      {Replaced(good, "\"version\": 1", "\"version\": true"), "\"version\" must be an integer"},
      {Replaced(good, "\"roadCount\": 3", "\"roadCount\": \"3\""), "map 0: \"roadCount\" must be an integer"},
      {Replaced(good, "\"roadCount\": 3", "\"roadCount\": 99999999999"),
       "map 0: \"roadCount\" is out of range"},
      {Replaced(good, "\"start\": [0.0, 0.0, 0.0]", "\"start\": [0.0, 0.0]"),
       "map 0, road 0, lane 0: \"start\" must be an array of 3 numbers"},
      {Replaced(good, "\"start\": [0.0, 0.0, 0.0]", "\"start\": [1e39, 0.0, 0.0]"),
       "map 0, road 0, lane 0: \"start\" is out of range"},
      {Replaced(good, "\"controls\": []", "\"controls\": [[1,0,0],[2,0,0],[3,0,0]]"),
       "map 0, road 0, lane 0: the curve has 3 control points (at most 2)"},
      {Replaced(good, "\"jointLanes\": [[2, 0]]", "\"jointLanes\": [2]"),
       "map 0, road 0, lane 0: \"jointLanes\" entries must be [road, lane]"},
      {Replaced(good, "\"closable\": true", "\"closable\": 1"),
       "map 0, road 0: \"closable\" must be true or false"},
      {Replaced(good, "\"indices\": [0, 1, 2, 0, 2, 3]", "\"indices\": [0, -1, 2]"),
       "surface 0: \"indices\" must not be negative"},
  };
  for (const auto& [text, message] : cases) {
    const MapLoadResult loaded = LoadMapFromBytes(text);
    EXPECT_FALSE(loaded.ok()) << message;
    // Only the start of the error is compared, because what follows "not valid JSON: " is the
    // detail of the particular syntax error.
    EXPECT_EQ(loaded.error.substr(0, message.size()), message) << loaded.error;
  }
}

// `count` copies of `item` as one array, or as the members of one object with keys "0", "1", ...
std::string Repeated(std::string_view item, std::size_t count, bool keys = false) {
  // Repeated("[]", 2) gives [[],[]], and Repeated("0", 2, true) gives {"0":0,"1":0}. The keys are
  // numbered so that a large object does not trip the check for duplicated keys.
  std::string out(1, keys ? '{' : '[');
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    if (keys) out.append("\"").append(std::to_string(i)).append("\":");
    out += item;
  }
  out += keys ? '}' : ']';
  return out;
}

TEST(MapFormat, DocumentsTooLargeToHoldOrWithDuplicatedKeysAreRefusedWhileParsing) {
  const std::string good = WriteMapToString(TinyMap());
  // Limits the tiny map fits within, so that a few kilobytes show every one of them.
  const MapLimits small{1000, 300, 300, 12};
  // The outer container counts as well. A thousand zeros in an array make 1001 values against a
  // limit of 1000, and 300 empty arrays in one make 301 containers against 300. The object with
  // 301 keys holds only 302 values, so the key limit is the one it breaks.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {Replaced(good, "\"closed\": false", "\"closed\": false, \"closed\": true"),
       "\"closed\" appears twice in networks[0].roads[0]"},
      {Replaced(good, "\"version\": 1,", "\"version\": 1, \"version\": 1,"),
       "\"version\" appears twice in the document"},
      {Replaced(good, "\"end\": [50.0, 0.0, 0.0]", "\"end\": [50.0, 0.0, 0.0], \"end\": [50.0, 0.0, 0.0]"),
       "\"end\" appears twice in networks[0].roads[0].lanes[0].curve"},
      {std::string(13, '[') + std::string(13, ']'),
       "[0][0][0][0][0][0][0][0][0][0][0] nests deeper than 12 levels"},
      {Repeated("0", 1000), "the map has more than 1000 values"},
      {Repeated("[]", 300), "the map has more than 300 arrays and objects"},
      {Repeated("0", 301, true), "the map has more than 300 keys"},
  };
  ASSERT_TRUE(LoadMapFromBytes(good, small).ok()) << LoadMapFromBytes(good, small).error;
  for (const auto& [text, message] : cases) {
    const MapLoadResult loaded = LoadMapFromBytes(text, small);
    EXPECT_FALSE(loaded.ok()) << message;
    EXPECT_NE(loaded.error.find(message), std::string::npos) << loaded.error << " / " << message;
  }
  // Right at the limits the JSON itself is accepted (and then refused only for not being a map).
  EXPECT_EQ(LoadMapFromBytes(Repeated("[]", 299), small).error, "the document is not a JSON object");
  // 999 zeros and the array round them make exactly 1000 values, one fewer than the failing case
  // above.
  EXPECT_EQ(LoadMapFromBytes(Repeated("0", 999), small).error, "the document is not a JSON object");
  // The real limits, where they are cheap to reach.
  EXPECT_EQ(LoadMapFromBytes(Repeated("[]", kMaxMapContainers)).error,
            "the map has more than 2097152 arrays and objects");
  // One level past the default depth, using the loader without explicit limits.
  EXPECT_NE(LoadMapFromBytes(std::string(33, '[') + std::string(33, ']')).error.find("deeper than 32 levels"),
            std::string::npos);
}

TEST(MapFormat, HostileBytesNeverCrashTheLoader) {
  const std::string good = WriteMapToString(TinyMap());
  // Nesting this deep could exhaust the stack of a parser that recursed without a limit, so a
  // clean refusal matters as much as the result.
  EXPECT_FALSE(LoadMapFromBytes(std::string(200000, '[')).ok());
  EXPECT_FALSE(LoadMapFromBytes(std::string("{\"a\":") + std::string(100000, '{')).ok());
  // 1e400 is too large even for a double, unlike the 1e39 used earlier, which a double can hold
  // and a float cannot.
  EXPECT_FALSE(LoadMapFromBytes(Replaced(good, "[0.0, 0.0, 0.0]", "[1e400, 0.0, 0.0]")).ok());
  // The length is given explicitly because the zero byte would otherwise end the string after two
  // bytes.
  EXPECT_FALSE(LoadMapFromBytes(std::string("\xff\xfe\x00\x01", 4)).ok());

  // Seeded random damage to a valid file: every outcome is a map or an error line.
  RandomSource random(7);
  // JSON punctuation, digits and the letters of true, false and null make damage that often gets
  // past the first characters of the parse. The last two are a control byte and a UTF-8 lead byte
  // with nothing after it.
  const std::string alphabet = "{}[]\",:0123456789-.eE truefalsn\\\x01\xc3";
  int rejected = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string text = good;
    const int edits = random.Range(1, 6);
    // Erasing can empty the text, which would leave no position to draw, hence the second
    // condition. The position is drawn from the current size for each edit and relies on Range
    // leaving out its upper bound.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const auto at = static_cast<std::size_t>(random.Range(0, static_cast<int>(text.size())));
      switch (random.Range(0, 4)) {
        case 0:
          text[at] = alphabet[static_cast<std::size_t>(random.Range(0, static_cast<int>(alphabet.size())))];
          break;
        case 1:
          text.erase(at, static_cast<std::size_t>(random.Range(1, 40)));
          break;
        case 2:
          text.insert(at, 1,
                      alphabet[static_cast<std::size_t>(random.Range(0, static_cast<int>(alphabet.size())))]);
          break;
        default:
          // Copies up to a few dozen characters in front of themselves, which can repeat keys,
          // brackets or digits. substr returns a separate string and stops at the end of the text,
          // so inserting it into its own source is well defined.
          text.insert(at, text.substr(at, static_cast<std::size_t>(random.Range(1, 60))));
          break;
      }
    }
    const MapLoadResult loaded = LoadMapFromBytes(text);
    // Exactly one of the two must hold: a map with an empty error, or no map and an error text.
    EXPECT_NE(loaded.ok(), !loaded.error.empty());
    if (!loaded.ok()) ++rejected;
  }
  // Some edits leave a valid map, for instance by touching only white space, so not all rounds are
  // rejected. The floor of 1000 out of 1500 shows that the damage does reach the loader's checks.
  EXPECT_GT(rejected, 1000);
}

}  // namespace
}  // namespace fw
