// The TopoJSON and JSON readers: arcs decoded from quantised deltas, rings
// joined from arc references, and clear errors for what is malformed.
#include <gtest/gtest.h>

#include <string>

#include "tools/make-start-data/StartDataError.h"
#include "tools/make-start-data/sources/JsonValue.h"
#include "tools/make-start-data/sources/TopoJson.h"

namespace tavra::startdata {
namespace {

// Two unit squares side by side sharing the arc at longitude 1, quantised
// with a scale of one degree: arc 0 the shared edge (south to north), arc 1
// the west square's other three sides, arc 2 the east square's.
std::string TwoSquares(const std::string& westRing = "[0,1]", const std::string& firstArc = "[[1,0],[0,1]]") {
  return R"({"type":"Topology","transform":{"scale":[1,1],"translate":[0,10]},
    "arcs":[)" + firstArc + R"(,[[1,1],[-1,0],[0,-1],[1,0]],[[1,0],[1,0],[0,1],[-1,0]]],
    "objects":{"countries":{"type":"GeometryCollection","geometries":[
      {"type":"Polygon","arcs":[)" + westRing + R"(],"id":"250","properties":{"name":"West"}},
      {"type":"MultiPolygon","arcs":[[[-1,2]]],"id":"276","properties":{"name":"East"}},
      {"type":"Point","coordinates":[0,0]}]}}})";
}

TEST(TopoJson, DecodesQuantisedArcsAndJoinsRings) {
  const Topology t = ParseTopology(TwoSquares(), "two squares", "countries");
  ASSERT_EQ(t.arcs.size(), 3u);
  EXPECT_EQ(t.arcs[0], (std::vector<GeoPoint>{{10000000, 100000000}, {10000000, 110000000}}));
  ASSERT_EQ(t.geometries.size(), 2u);  // the point is skipped
  EXPECT_EQ(t.geometries[0].id, "250");
  EXPECT_EQ(t.geometries[1].name, "East");
  const ArcRing& east = t.geometries[1].polygons.at(0).at(0);
  EXPECT_TRUE(east[0].reversed);
  const auto points = RingPoints(t, east);
  EXPECT_EQ(points.size(), 5u);
  EXPECT_EQ(points.front(), points.back());
  EXPECT_EQ(points[1], (GeoPoint{10000000, 100000000}));
}

TEST(TopoJson, MalformedInputsNameWhatIsWrong) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {R"({"type":"FeatureCollection"})", "not a TopoJSON topology"},
      {TwoSquares("[0,7]"), "arc reference 7 beyond the 3 arcs"},
      {TwoSquares("[0,1.5]"), "is not an integer"},
      {TwoSquares("[0,0]"), "do not join"},
      {TwoSquares("[1]"), "does not close"},
      {TwoSquares("[]"), "an empty ring"},
      {TwoSquares("[0,1]", "[[1,0],[0,200]]"), "off the globe"},
      {TwoSquares("[0,1]", "[[1,0]]"), "fewer than two points"},
      {R"({"type":"Topology","arcs":[],"objects":{}})", "has no \"countries\""},
      {R"({"type":"Topology","arcs":[[[0,0],[1,"x"]]],"objects":{}})", "should be a number"},
      {R"({"type":"Topology",)", "at byte"},
      {R"({"type":"Topology"} x)", "text after the end"},
      {std::string(100, '[') + std::string(100, ']'), "nesting deeper"},
      {R"({"type":"Top\ology"})", "unknown escape"},
  };
  for (const Case& c : cases) {
    try {
      ParseTopology(c.text, "case", "countries");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const StartDataError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what() << " for " << c.text;
      EXPECT_EQ(std::string(e.what()).rfind("case", 0), 0u) << e.what();
    }
  }
}

TEST(Json, StringsKeepTheirCharacters) {
  const JsonValue v = ParseJson(R"(["a\"b\\\n", "\u00e9\ud83d\ude00", -1.5e2, true, null])", "strings");
  const auto& items = v.Array("list");
  EXPECT_EQ(items[0].String("s"), "a\"b\\\n");
  EXPECT_EQ(items[1].String("s"), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(items[2].Number("n"), -150);
  EXPECT_EQ(items[3].kind(), JsonValue::Kind::Bool);
  EXPECT_TRUE(items[4].IsNull());
}

}  // namespace
}  // namespace tavra::startdata
