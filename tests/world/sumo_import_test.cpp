// Importing SUMO road networks: the test networks come in whole, every curve lane on its shape and
// on a road surface, junctions waiting as traffic does, lanes closed to cars left out, and broken
// or hostile files refused with the place of the fault.
#include "world/sumo_import.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "map_fixtures.hpp"
#include "platform/physics.hpp"
#include "support/test_world.hpp"
#include "traffic/lane_bezier_handler.hpp"
#include "world/map_format.hpp"
#include "world/map_surfaces.hpp"

namespace fw {
namespace {

using test::LaneKey;

// The root comes from FERROWYN_SOURCE_DIR. When the variable is unset the path is relative to the
// working directory, so the tests must then be started from the top of the source tree.
std::filesystem::path DataFile(const std::string& name) {
  const char* root = std::getenv("FERROWYN_SOURCE_DIR");
  return std::filesystem::path(root != nullptr ? root : ".") / "tests" / "data" / "sumo" /
         (name + ".net.xml");
}

// The key is a pair of indices, road first and lane second. Nothing checks the range here, and a
// road of -1 would turn into a huge index, so callers test the result of RoadNamed or RoadAfter
// before they build a key from it.
const MapLane& LaneOf(const MapNetwork& n, LaneKey k) {
  return n.roads[static_cast<std::size_t>(k.first)].lanes[static_cast<std::size_t>(k.second)];
}

// The point comes from the curve's cached points through LaneBezierHandler, the traffic code's own
// evaluation, with t running from 0 at the start of the curve to 1 at its end.
Vector3 PointOn(const MapCurve& c, float t) {
  return LaneBezierHandler::PositionOn(c.CachedPoints(), c.controls.size(), t, true);
}

// Projects p onto each segment and clamps the foot to the segment's ends. For p = (5, 0, 3) and a
// segment from the origin to (10, 0, 0), t is 50 / 100 = 0.5 and the distance is 3. The floor of
// 1e-12 keeps a repeated point from dividing by zero: t is then 0 and the distance to that point
// counts. A line of fewer than two points yields 1e30, which no tolerance accepts.
float DistanceToPolyline(const Vector3& p, const std::vector<Vector3>& line) {
  float best = 1e30f;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const Vector3 ab = line[i] - line[i - 1];
    const float t = std::clamp(Dot(p - line[i - 1], ab) / std::max(Dot(ab, ab), 1e-12f), 0.0f, 1.0f);
    best = std::min(best, Distance(p, line[i - 1] + ab * t));
  }
  return best;
}

// The ordinary road a lane leads to, following joints through a junction; -1 when there is none.
int RoadAfter(const MapNetwork& n, LaneKey k, std::vector<LaneKey>& through) {
  // Only the first joint of each lane is followed, so where a lane forks the walk takes one
  // branch. The bound of 16 steps makes junction lanes joined in a circle end in -1 instead of
  // looping for ever.
  for (int guard = 0; guard < 16; ++guard) {
    const MapLane& lane = LaneOf(n, k);
    if (lane.jointLanes.empty()) return -1;
    k = {lane.jointLanes[0].road, lane.jointLanes[0].lane};
    // A negative intersectionId marks an ordinary road, which ends the walk. Lanes with a junction
    // number are added to `through`; the starting lane is not, so a caller that wants it in the
    // chain puts it there first.
    if (n.roads[static_cast<std::size_t>(k.first)].intersectionId < 0) return k.first;
    through.push_back(k);
  }
  return -1;
}

// Calling rfind with position 0 tests whether the name begins with the prefix. The first match in
// road order wins, which matters where one name begins another: "High Street [a]" also fits "High
// Street [a] lane change", so the plain road has to come earlier in the list. The result is -1
// when nothing matches.
int RoadNamed(const MapNetwork& n, const std::string& prefix) {
  for (std::size_t r = 0; r < n.roads.size(); ++r) {
    if (n.roads[r].name.rfind(prefix, 0) == 0) return static_cast<int>(r);
  }
  return -1;
}

TEST(SumoImport, TheTestNetworksComeInWholeWithEveryCurveLaneOnItsShape) {
  for (const char* name : {"cross", "t_junction", "curve", "roundabout", "two_lane", "grid"}) {
    SCOPED_TRACE(name);
    const SumoImportResult imported = ImportSumoFile(DataFile(name));
    ASSERT_TRUE(imported.ok()) << imported.error;
    const MapDocument& map = *imported.map;
    EXPECT_EQ(ValidateMap(map), "");
    // No lane may end here, because a lane without a way on could not lead back to itself in the
    // check below. A skipped lane would mean that part of the file was left out.
    EXPECT_EQ(imported.report.laneEnds, 0);
    EXPECT_EQ(imported.report.skippedLanes, 0);
    const MapNetwork& net = map.networks.at(0);

    // Every lane leads back to itself: no lane ends, and no part of the network keeps the vehicles
    // that enter it. (Lanes keep their index through the turnarounds, so each lane of a two-lane
    // road is a loop of its own.)
    const std::vector<LaneKey> lanes = test::AllLanes(net);
    for (const LaneKey& k : lanes) {
      for (const MapJoint& j : LaneOf(net, k).jointLanes) {
        EXPECT_LT(Distance(LaneOf(net, k).curve->end, LaneOf(net, {j.road, j.lane}).curve->start), 0.05f)
            << "joined lanes meet end to start";
      }
      // The search starts from the lanes joined to k, not from k itself, so k has to be found by
      // driving on from it. One joint that comes back is enough; the others may lead elsewhere,
      // and once `back` is true the remaining searches are skipped.
      bool back = false;
      for (const MapJoint& j : LaneOf(net, k).jointLanes)
        back = back || test::Reachable(net, {j.road, j.lane}).count(k) != 0;
      ASSERT_TRUE(back) << net.roads[static_cast<std::size_t>(k.first)].name << " lane " << k.second;
    }

    // Every curve lane lies within 0.2 m of a lane shape of the network, as the file holds it.
    const SumoParseResult parsed = ReadSumoNetworkFile(DataFile(name));
    // The file is parsed a second time, apart from the import, so the curves are compared with the
    // shapes as read and not with anything the importer has worked on. The pointers gathered next
    // refer into parsed.network, which must stay alive and unchanged while they are used.
    ASSERT_TRUE(parsed.ok());
    std::vector<const std::vector<Vector3>*> shapes;
    for (const SumoEdge& e : parsed.network->edges) {
      for (const SumoLane& l : e.lanes) shapes.push_back(&l.shape);
    }
    std::set<int> intersections;
    for (const LaneKey& k : lanes) {
      const MapCurve& c = *LaneOf(net, k).curve;
      // Nine samples are taken at t = 0, 1/8 and so on up to 1, so both ends of the curve are
      // checked as well as its middle.
      for (int i = 0; i <= 8; ++i) {
        const Vector3 p = PointOn(c, static_cast<float>(i) / 8.0f);
        float best = 1e30f;
        // The nearest of all shapes counts, not one particular shape, since the imported lane is
        // not matched to a lane of the file here. Starting from 1e30 makes the check fail if there
        // are no shapes at all.
        for (const auto* s : shapes) best = std::min(best, DistanceToPolyline(p, *s));
        ASSERT_LE(best, kSumoShapeTolerance) << net.roads[static_cast<std::size_t>(k.first)].name << " lane "
                                             << k.second << " at " << i << "/8";
      }
      intersections.insert(net.roads[static_cast<std::size_t>(k.first)].intersectionId);
    }
    // Ordinary roads put -1 into the set. Once it is taken out, the size is the number of
    // different junctions that the lanes belong to, which must agree with the report.
    intersections.erase(-1);
    EXPECT_EQ(static_cast<int>(intersections.size()), imported.report.intersections);
  }
}

TEST(SumoImport, TurnsAcrossOncomingTrafficWaitWhereTheyPullInAndOthersGoOn) {
  const SumoImportResult cross = ImportSumoFile(DataFile("cross"));
  ASSERT_TRUE(cross.ok()) << cross.error;
  const MapNetwork& net = cross.map->networks[0];
  const int north = RoadNamed(net, "North Road [N_in]");
  ASSERT_GE(north, 0);
  // Where the approach from the north leads: straight on, right, left and round.
  std::map<std::string, std::vector<LaneKey>> movements;
  // Each joint of the approach's lane 0 is one movement through the junction, and its chain holds
  // the junction lanes driven on the way to the exit road.
  const MapRoad& approach = net.roads[static_cast<std::size_t>(north)];
  const MapLane& last = approach.lanes[0];
  for (const MapJoint& j : last.jointLanes) {
    // RoadAfter adds only the lanes that follow its starting lane, so the first junction lane is
    // put in by hand. Without it, front() would be the wrong lane, or there would be none in a
    // chain of one.
    std::vector<LaneKey> through{{j.road, j.lane}};
    const int after = RoadAfter(net, {j.road, j.lane}, through);
    ASSERT_GE(after, 0);
    // The exit road's name is the key, so two joints leading to the same exit would overwrite each
    // other. The count of 4 below therefore shows four different exits.
    movements[net.roads[static_cast<std::size_t>(after)].name] = through;
    // The approach never waits for the junction to clear: its first lane in is never a waiting one.
    EXPECT_FALSE(LaneOf(net, through.front()).waitForClearIntersection);
  }
  ASSERT_EQ(movements.size(), 4U);
  // The whole chain is searched because the waiting lane can be any one after the first. As the
  // first lane was just shown not to wait, a true result means that the vehicle drives into the
  // junction and waits further on. An exit name that is not in the map makes at() throw, which
  // fails the test.
  auto waits = [&](const std::string& to) {
    const auto& chain = movements.at(to);
    return std::any_of(chain.begin(), chain.end(),
                       [&](const LaneKey& k) { return LaneOf(net, k).waitForClearIntersection; });
  };
  EXPECT_FALSE(waits("South Road [S_out]"));  // straight on
  EXPECT_FALSE(waits("West Road [W_out]"));   // right: never waits
  // The first lane of the right turn also carries dontWaitForThisLane, a separate flag from the
  // waiting one, so both are checked for this movement.
  EXPECT_TRUE(LaneOf(net, movements.at("West Road [W_out]").front()).dontWaitForThisLane);
  EXPECT_TRUE(waits("East Road [E_out]"));   // left, across the traffic from the south
  EXPECT_TRUE(waits("North Road [N_out]"));  // round
  // The lanes of a junction all carry its number; its two roads are the two ways across.
  std::set<int> ids;
  for (const auto& [to, chain] : movements)
    ids.insert(net.roads[static_cast<std::size_t>(chain.front().first)].intersectionId);
  EXPECT_EQ(ids.size(), 1U);

  // At a T junction only the main road's left turn has oncoming traffic to wait for.
  const SumoImportResult t = ImportSumoFile(DataFile("t_junction"));
  ASSERT_TRUE(t.ok()) << t.error;
  const MapNetwork& tn = t.map->networks[0];
  // Tells whether the movement between two named roads has a waiting lane, looking only at the
  // joints of lane 0 of `from`. The road indices are used without a test, so `from` must exist and
  // its joints must lead out of the junction.
  auto chainTo = [&](const std::string& from, const std::string& to) {
    const int road = RoadNamed(tn, from);
    for (const MapJoint& j : tn.roads[static_cast<std::size_t>(road)].lanes[0].jointLanes) {
      std::vector<LaneKey> through{{j.road, j.lane}};
      if (tn.roads[static_cast<std::size_t>(RoadAfter(tn, {j.road, j.lane}, through))].name.rfind(to, 0) ==
          0) {
        return std::any_of(through.begin(), through.end(),
                           [&](const LaneKey& k) { return LaneOf(tn, k).waitForClearIntersection; });
      }
    }
    // A movement that is not found must fail by itself: the false returned here would otherwise
    // satisfy the EXPECT_FALSE checks below. ADD_FAILURE is used because ASSERT macros return void
    // and cannot stand in a lambda that returns bool.
    ADD_FAILURE() << from << " does not lead to " << to;
    return false;
  };
  EXPECT_TRUE(chainTo("Mill Street [E_in]", "Bridge Lane [S_out]"));
  EXPECT_FALSE(chainTo("Bridge Lane [S_in]", "Mill Street [W_out]"));
  EXPECT_FALSE(chainTo("Mill Street [W_in]", "Bridge Lane [S_out]"));
}

class SumoSurfaces : public test::WorldTest {};

TEST_F(SumoSurfaces, RoadRaysFindTheSurfaceUnderEveryLaneAndTheSpawnPoint) {
  for (const char* name : {"roundabout", "cross", "two_lane"}) {
    SCOPED_TRACE(name);
    const SumoImportResult imported = ImportSumoFile(DataFile(name));
    ASSERT_TRUE(imported.ok()) << imported.error;
    const MapDocument& map = *imported.map;
    GameObject& root = BuildMapSurfaces(world(), map);
    // MapLayer gives an index, while the ray takes a mask with one bit for each layer. With only
    // the road bit set, ground or other surfaces cannot make up for a missing road.
    const std::uint32_t roads = 1U << static_cast<unsigned>(MapLayer(world(), kRoadLayerName));
    world().Step(1.0f / 60.0f);
    for (const LaneKey& k : test::AllLanes(map.networks[0])) {
      const MapCurve& c = *LaneOf(map.networks[0], k).curve;
      for (const float t : {0.0f, 0.5f, 1.0f}) {
        const Vector3 p = PointOn(c, t);
        RaycastHit hit;
        // The ray starts 5 m above the lane and is 20 m long, so it reaches 15 m below it. A hit
        // alone could be a surface at another level, which is why the height is then compared to
        // within 5 cm.
        ASSERT_TRUE(Physics::Raycast(world(), p + Vector3(0, 5, 0), kDown, hit, 20.0f, roads))
            << "no road under " << p.x << ", " << p.z;
        EXPECT_NEAR(hit.point.y, p.y, 0.05f);
      }
    }
    RaycastHit hit;
    EXPECT_TRUE(Physics::Raycast(world(), map.spawn.position + Vector3(0, 5, 0), kDown, hit, 20.0f, roads));
    // The surfaces are removed before the next network is built in the same world. Left in place,
    // they could catch rays meant for the next network and hide a gap in its roads.
    world().DestroyImmediate(root);
  }
  // The spawn point is half way along the longest road, facing along it.
  const SumoImportResult road = ImportSumoFile(DataFile("two_lane"));
  ASSERT_TRUE(road.ok());
  EXPECT_NEAR(road.map->spawn.position.x, 2500.0f, 5.0f);
  // The sign of the yaw is dropped, so facing either way along the road passes.
  EXPECT_NEAR(std::fabs(road.map->spawn.yaw), 90.0f, 1.0f);
}

// A network as a text: edges, lanes and connections spelled out.
std::string Net(const std::string& body) { return "<net version=\"1.9\">\n" + body + "</net>\n"; }

TEST(SumoImport, LanesClosedToCarsAreLeftOutAndEveryLaneThatCanGoOnDoes) {
  // a: a pavement and two lanes, of which only a_1 leads on (to b, end to start); b leads across
  // a 10 m gap to c (no lanes through that junction); c leads nowhere.
  const SumoParseResult parsed = ParseSumoNetwork(
      Net("  <edge id=\"a\" from=\"X\" to=\"Y\" name=\"High Street\">\n"
          "    <lane id=\"a_0\" index=\"0\" allow=\"pedestrian\" width=\"2\" shape=\"0,-8 100,-8\"/>\n"
          "    <lane id=\"a_1\" index=\"1\" shape=\"0,-4.8 100,-4.8\"/>\n"
          "    <lane id=\"a_2\" index=\"2\" disallow=\"bicycle\" shape=\"0,-1.6 100,-1.6\"/>\n"
          "  </edge>\n"
          "  <edge id=\"b\" from=\"Y\" to=\"Z\"><lane id=\"b_0\" index=\"0\" shape=\"100,-4.8 "
          "200,-4.8\"/></edge>\n"
          "  <edge id=\"c\" from=\"Z\" to=\"W\"><lane id=\"c_0\" index=\"0\" shape=\"210,-4.8 "
          "300,-4.8\"/></edge>\n"
          "  <edge id=\"walk\" from=\"Y\" to=\"Z\"><lane id=\"walk_0\" index=\"0\" allow=\"pedestrian\" "
          "shape=\"100,-9 200,-9\"/></edge>\n"
          "  <edge id=\":Y_w0\" function=\"walkingarea\"><lane id=\":Y_w0_0\" index=\"0\" shape=\"99,-9 "
          "101,-9\"/></edge>\n"
          "  <connection from=\"a\" to=\"b\" fromLane=\"1\" toLane=\"0\"/>\n"
          "  <connection from=\"a\" to=\"walk\" fromLane=\"0\" toLane=\"0\"/>\n"
          "  <connection from=\"b\" to=\"c\" fromLane=\"0\" toLane=\"0\" dir=\"s\"/>\n"));
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const SumoImportResult imported = ImportSumoNetwork(*parsed.network, "test");
  ASSERT_TRUE(imported.ok()) << imported.error;
  EXPECT_EQ(ValidateMap(*imported.map), "");
  const MapNetwork& net = imported.map->networks[0];
  // Only a, b and c count as edges. The edge `walk` and the walking area have no lane open to
  // cars.
  EXPECT_EQ(imported.report.edges, 3);
  EXPECT_EQ(imported.report.skippedLanes, 3);   // the pavement, the footpath and the walking area
  EXPECT_EQ(imported.report.borrowed, 1);       // a_2 moves over to a_1
  EXPECT_EQ(imported.report.laneEnds, 1);       // c leads nowhere
  EXPECT_EQ(imported.report.intersections, 1);  // the gap between b and c
  const int high = RoadNamed(net, "High Street [a]");
  const int change = RoadNamed(net, "High Street [a] lane change");
  ASSERT_GE(high, 0);
  ASSERT_GE(change, 0);
  const MapRoad& street = net.roads[static_cast<std::size_t>(high)];
  // Lanes are numbered afresh once the pavement is left out: a_1 becomes lane 0 of the road and
  // a_2 becomes lane 1. The checks below use these new indices.
  ASSERT_EQ(street.lanes.size(), 2U);
  // a_2 stops short and moves over, arriving where a_1 ends, and goes on as a_1 does.
  const MapLane& over = net.roads[static_cast<std::size_t>(change)].lanes.at(0);
  EXPECT_EQ(street.lanes[1].jointLanes, (std::vector<MapJoint>{{change, 0}}));
  EXPECT_EQ(over.jointLanes, street.lanes[0].jointLanes);
  EXPECT_LT(Distance(over.curve->end, street.lanes[0].curve->end), 0.01f);
  // The lane is straight, so the distance between its ends is its length. Of the 100 m in the
  // file, 80 m remain, and the last 20 m are given to the lane change.
  EXPECT_NEAR(Distance(street.lanes[1].curve->end, street.lanes[1].curve->start), 80.0f, 0.5f);
  // b reaches c through a lane drawn across the gap.
  const MapLane& b = net.roads[static_cast<std::size_t>(RoadNamed(net, "b"))].lanes[0];
  ASSERT_EQ(b.jointLanes.size(), 1U);
  const MapRoad& bridge = net.roads[static_cast<std::size_t>(b.jointLanes[0].road)];
  EXPECT_GE(bridge.intersectionId, 0);
  EXPECT_LT(Distance(bridge.lanes[0].curve->start, b.curve->end), 0.01f);

  // A network of footpaths is well formed and parses. The demand for at least one edge open to
  // cars belongs to the import, so the refusal comes from the second step.
  const SumoParseResult footways = ParseSumoNetwork(
      Net("  <edge id=\"w\"><lane id=\"w_0\" index=\"0\" allow=\"pedestrian\" shape=\"0,0 9,0\"/></edge>\n"));
  ASSERT_TRUE(footways.ok());
  EXPECT_EQ(ImportSumoNetwork(*footways.network, "paths").error, "the network has no edge that cars may use");
}

TEST(SumoImport, BrokenOrHostileFilesAreRefusedWithThePlaceOfTheFault) {
  const std::string edge =
      "  <edge id=\"a\" from=\"X\" to=\"Y\">\n    <lane id=\"a_0\" index=\"0\" shape=\"0,0 50,0\"/>\n  "
      "</edge>\n";
  SumoLimits tight;
  // Small limits let a file of a few lines go over them: a third lane, or a fourth point in one
  // shape, is already too many.
  tight.maxLanes = 2;
  tight.maxShapePoints = 3;
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"<net><edge></net>", "line 1: "},
      {"<osm version=\"0.6\"/>", "line 1: not a SUMO road network (the document is <osm>, not <net>)"},
      {Net(""), "the network has no edges"},
      {Net("  <edge id=\"a\">\n    <lane id=\"a_0\" index=\"0\"/>\n  </edge>\n"),
       "line 3: lane \"a_0\" has a shape of fewer than two points"},
      {Net("  <edge id=\"a\">\n    <lane id=\"a_0\" index=\"0\" shape=\"0,0 1,x\"/>\n  </edge>\n"),
       "line 3: lane \"a_0\": its shape has a point \"1,x\" that is not x,y or x,y,z in range"},
      {Net("  <edge id=\"a\">\n    <lane id=\"a_0\" index=\"0\" shape=\"0,0 nan,1\"/>\n  </edge>\n"),
       "line 3: lane \"a_0\": its shape has a point \"nan,1\""},
      {Net("  <edge id=\"a\">\n    <lane id=\"a_0\" index=\"0\" shape=\"0,0 1e9,1\"/>\n  </edge>\n"),
       "line 3: lane \"a_0\": its shape has a point \"1e9,1\""},
      {Net("  <edge id=\"a\">\n    <lane id=\"a_0\" index=\"0\" shape=\"0,0 0,0\"/>\n  </edge>\n"),
       "line 3: lane \"a_0\" has a shape of no length"},
      {Net("  <edge id=\"a\">\n    <lane id=\"a_0\" index=\"40\" shape=\"0,0 5,0\"/>\n  </edge>\n"),
       "line 3: lane \"a_0\" needs an index from 0 to 31"},
      {Net("  <edge id=\"a\">\n    <lane id=\"a_0\" index=\"0\" width=\"-3\" shape=\"0,0 5,0\"/>\n  "
           "</edge>\n"),
       "line 3: lane \"a_0\" has a width that is not a number of metres from 0 to 100"},
      {Net(edge + "  <edge id=\"a\"/>\n"), "line 5: a second edge is called \"a\""},
      {Net("  <edge id=\"a\">\n    <lane id=\"a_0\" index=\"0\" shape=\"0,0 5,0\"/>\n"
           "    <lane id=\"a_1\" index=\"0\" shape=\"0,3 5,3\"/>\n  </edge>\n"),
       "line 4: edge \"a\" has two lanes of index 0"},
      {Net(edge + "  <connection from=\"a\" to=\"zz\" fromLane=\"0\" toLane=\"0\"/>\n"),
       "line 5: connection to edge \"zz\", which the network does not have"},
      {Net(edge + "  <connection from=\"a\" to=\"a\" fromLane=\"3\" toLane=\"0\"/>\n"),
       "line 5: connection from lane 3 of edge \"a\", which has no such lane"},
      {Net(edge + "  <connection from=\"a\" to=\"a\" fromLane=\"0\" toLane=\"0\" via=\":x_0_0\"/>\n"),
       "line 5: the connection runs through lane \":x_0_0\", which the network does not have"},
      {Net(edge + "  <connection from=\"a\" to=\"a\" toLane=\"0\"/>\n"),
       "line 5: a connection needs whole numbers fromLane and toLane"},
      {Net("  <edge id=\"" + std::string(500, 'q') + "\"/>\n  <edge id=\"" + std::string(500, 'q') +
           "\"/>\n"),
       "line 3: a second edge is called \"" + std::string(60, 'q') + "...\""},
  };
  for (const auto& c : cases) {
    const SumoParseResult parsed = ParseSumoNetwork(c.text);
    EXPECT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error.substr(0, c.error.size()), c.error) << parsed.error;
  }
  const SumoParseResult many = ParseSumoNetwork(
      Net("  <edge id=\"a\">\n    <lane id=\"a_0\" index=\"0\" shape=\"0,0 5,0\"/>\n    <lane id=\"a_1\" "
          "index=\"1\" "
          "shape=\"0,3 5,3\"/>\n    <lane id=\"a_2\" index=\"2\" shape=\"0,6 5,6\"/>\n  </edge>\n"),
      tight);
  EXPECT_EQ(many.error, "line 5: the network has more than 2 lanes");
  const SumoParseResult pointy = ParseSumoNetwork(
      Net("  <edge id=\"a\">\n    <lane id=\"a_0\" index=\"0\" shape=\"0,0 1,0 2,0 3,0\"/>\n  </edge>\n"),
      tight);
  EXPECT_EQ(pointy.error, "line 3: lane \"a_0\": its shape has more than 3 points");
  // Well formed, but a connection that leaps further than any junction is wide.
  const SumoParseResult leap = ParseSumoNetwork(
      Net("  <edge id=\"a\">\n    <lane id=\"a_0\" index=\"0\" shape=\"0,0 500,0\"/>\n  </edge>\n"
          "  <connection from=\"a\" to=\"a\" fromLane=\"0\" toLane=\"0\"/>\n"));
  // The lane ends at x = 500 and the connection leads back to its own start at x = 0, hence the
  // gap of 500 m. Both ends of the connection exist, so parsing succeeds and the import refuses
  // it, still naming the line the connection stood on.
  ASSERT_TRUE(leap.ok()) << leap.error;
  EXPECT_EQ(ImportSumoNetwork(*leap.network, "leap").error,
            "line 5: the connection from edge \"a\" to edge \"a\" leaves a gap of 500 m with no lane through "
            "the junction, wider than any junction");
  const SumoImportResult missing = ImportSumoFile("/nonexistent/city.net.xml");
  EXPECT_EQ(missing.error.rfind("/nonexistent/city.net.xml: cannot read the file", 0), 0U) << missing.error;
}

TEST(SumoImport, StreetNamesOfALatin1NetworkSurviveTheImportAndTheMapFile) {
  const test::TempDir dir;
  const auto path = dir.path() / "latin1.net.xml";
  // Binary mode writes the bytes as they are: \xe9 and \xdf are é and ß in ISO-8859-1. The literal
  // is split after \xdf because a hex escape takes in every hex digit that follows, and the next
  // letter is an e. The unnamed stream closes at the end of the statement, so the file is complete
  // before it is read.
  std::ofstream(path, std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<net version=\"1.9\">\n"
         "  <edge id=\"a\" name=\"Caf\xe9 Stra\xdf"
         "e\"><lane id=\"a_0\" index=\"0\" shape=\"0,0 50,0\"/></edge>\n"
         "</net>\n";
  const SumoImportResult imported = ImportSumoFile(path);
  ASSERT_TRUE(imported.ok()) << imported.error;
  ASSERT_EQ(RoadNamed(imported.map->networks.at(0), "Caf\u00e9 Stra\u00dfe [a]"), 0);
  // Writing the map and loading it again shows that the converted name also survives the map
  // format, not just the import.
  const MapLoadResult reloaded = LoadMapFromBytes(WriteMapToString(*imported.map));
  ASSERT_TRUE(reloaded.ok()) << reloaded.error;
  EXPECT_EQ(reloaded.map->networks.at(0).roads.at(0).name, "Caf\u00e9 Stra\u00dfe [a]");
}

TEST(SumoImport, JunctionLanesThatLeadRoundInCirclesEndTheChainInsteadOfTheImport) {
  // Two lanes through junction J that name each other as the way on: a file no netconvert writes.
  const SumoParseResult parsed = ParseSumoNetwork(Net(
      "  <edge id=\"in\" from=\"X\" to=\"J\"><lane id=\"in_0\" index=\"0\" shape=\"0,0 100,0\"/></edge>\n"
      "  <edge id=\"out\" from=\"J\" to=\"X\"><lane id=\"out_0\" index=\"0\" shape=\"110,0 210,0\"/></edge>\n"
      "  <edge id=\":J_0\" function=\"internal\"><lane id=\":J_0_0\" index=\"0\" shape=\"100,0 "
      "105,0\"/></edge>\n"
      "  <edge id=\":J_1\" function=\"internal\"><lane id=\":J_1_0\" index=\"0\" shape=\"105,0 "
      "110,0\"/></edge>\n"
      "  <connection from=\"in\" to=\"out\" fromLane=\"0\" toLane=\"0\" via=\":J_0_0\"/>\n"
      "  <connection from=\":J_0\" to=\"out\" fromLane=\"0\" toLane=\"0\" via=\":J_1_0\"/>\n"
      "  <connection from=\":J_1\" to=\"out\" fromLane=\"0\" toLane=\"0\" via=\":J_0_0\"/>\n"));
  // Each connection names lanes that exist, so the parser accepts the file. The circle shows only
  // when the importer follows the `via` lanes from one to the next.
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const SumoImportResult imported = ImportSumoNetwork(*parsed.network, "loop");
  ASSERT_TRUE(imported.ok()) << imported.error;
  // The chain runs from :J_0_0 to :J_1_0 and then names :J_0_0 again. Each is counted once, so the
  // repeat adds no third lane.
  EXPECT_EQ(imported.report.junctionLanes, 2);
  EXPECT_EQ(imported.report.laneEnds, 1);  // out leads nowhere
}

}  // namespace
}  // namespace fw
