// The TopoJSON and JSON readers: arcs decoded from quantised deltas, rings
// joined from arc references, and clear errors for what is malformed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/make-start-data/StartDataError.h"
#include "platform/LittleEndian.h"
#include "tools/make-start-data/sources/JsonValue.h"
#include "tools/make-start-data/sources/PlaceSources.h"
#include "tools/make-start-data/sources/TopoJson.h"

namespace tavra::startdata {
namespace {

// Two unit squares side by side sharing the arc at longitude 1, quantised
// with a scale of one degree: arc 0 the shared edge (south to north), arc 1
// the west square's other three sides, arc 2 the east square's.
std::string TwoSquares(const std::string& westRing = "[0,1]", const std::string& firstArc = "[[1,0],[0,1]]") {
  return R"({"type":"Topology","transform":{"scale":[1,1],"translate":[0,10]},
    "arcs":[)" +
         firstArc + R"(,[[1,1],[-1,0],[0,-1],[1,0]],[[1,0],[1,0],[0,1],[-1,0]]],
    "objects":{"countries":{"type":"GeometryCollection","geometries":[
      {"type":"Polygon","arcs":[)" +
         westRing + R"(],"id":"250","properties":{"name":"West"}},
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

// A ring that touches the antimeridian from one side, with some of its points
// written at 180 W and others at 180 E, stays on its side: no edge across the
// world, no detour round the pole. A ring that truly crosses goes round it.
TEST(TopoJson, RingsOnTheAntimeridianStayOnTheirSide) {
  constexpr std::int32_t kDeg = 10'000'000;
  const auto deg = [](double d) { return static_cast<std::int32_t>(d * kDeg); };
  // A sliver of land west of the antimeridian (world-atlas writes part of it at 180 W).
  const std::vector<GeoPoint> east = {{deg(-180), deg(-16.49)},
                                      {deg(180), deg(-16.54)},
                                      {deg(179.9856), deg(-16.54)},
                                      {deg(179.9856), deg(-16.52)},
                                      {deg(-180), deg(-16.49)}};
  const std::vector<GeoPoint> plain = RoundThePole(east);
  ASSERT_EQ(plain.size(), east.size());
  for (const GeoPoint& p : plain) {
    EXPECT_GT(p.lon, 0) << "the ring leaves its side";
    EXPECT_GT(p.lat, deg(-17)) << "the ring runs to the pole";
  }
  // The same east of it, written partly at 180 E.
  std::vector<GeoPoint> west;
  for (const GeoPoint& p : east) west.push_back({-p.lon, p.lat});
  for (const GeoPoint& p : RoundThePole(west)) EXPECT_LT(p.lon, 0);
  // A ring round the south pole crosses the antimeridian: it goes by the pole.
  const std::vector<GeoPoint> cap = {{deg(-170), deg(-70)}, {deg(0), deg(-70)},    {deg(170), deg(-70)},
                                     {deg(180), deg(-71)},  {deg(-180), deg(-71)}, {deg(-170), deg(-70)}};
  std::int32_t south = 0;
  for (const GeoPoint& p : RoundThePole(cap)) south = std::min(south, p.lat);
  EXPECT_EQ(south, deg(-90));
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

// A catalogue of `pairs` as the message compiler lays it out.
std::vector<std::uint8_t> Catalogue(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::uint8_t> out;
  const auto u32 = [&out](std::uint32_t v) { platform::AppendLE<std::uint32_t>(out, v); };
  const auto n = static_cast<std::uint32_t>(pairs.size());
  u32(0x950412DE), u32(0), u32(n), u32(28), u32(28 + 8 * n), u32(0), u32(0);
  std::uint32_t at = 28 + 16 * n;
  for (int side = 0; side < 2; ++side)
    for (const auto& p : pairs) {
      const std::string& text = side == 0 ? p.first : p.second;
      u32(static_cast<std::uint32_t>(text.size())), u32(at);
      at += static_cast<std::uint32_t>(text.size()) + 1;
    }
  for (int side = 0; side < 2; ++side)
    for (const auto& p : pairs) {
      const std::string& text = side == 0 ? p.first : p.second;
      out.insert(out.end(), text.begin(), text.end());
      out.push_back(0);
    }
  return out;
}

TEST(MessageCatalogue, TranslationsAreFoundAndBrokenTablesRefused) {
  const auto good = Catalogue({{"Germany", "Allemagne"}, {"Russian Federation", "Russie"}});
  const auto names = ParseMessageCatalogue(good, "fr.mo");
  EXPECT_EQ(names.at("Germany"), "Allemagne");
  EXPECT_EQ(names.size(), 2u);
  const auto with = [&good](std::size_t at, std::uint32_t value) {
    auto bytes = good;
    for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
  };
  const auto pastEnd = with(28 + 4, 100000);  // the first original's offset
  const auto manyEntries = with(8, 1'000'000);
  for (const auto& [bytes, message] : {std::pair{std::vector<std::uint8_t>{1, 2, 3}, "not a little-endian"},
                                       std::pair{pastEnd, "a string runs past the file"},
                                       std::pair{manyEntries, "string table of 1000000 entries runs past the file"}}) {
    try {
      ParseMessageCatalogue(bytes, "fr.mo");
      ADD_FAILURE() << "accepted: " << message;
    } catch (const StartDataError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tavra::startdata
