// The world model on two small countries: shared borders, coastlines with the
// land on their left whatever way the source rings turn, ids from the
// country table, place nodes and the start-data tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "tools/make-start-data/sources/TopoJson.h"
#include "tools/make-start-data/world/WorldModel.h"
#include "viewer/foundation/tiles/StartDataTables.h"

namespace tavra::startdata {
namespace {

// The west country (Russia's numeric code, so the table's ids) and the east
// one (no ids in the table) share arc 0; `clockwise` turns both rings the
// other way round.
Topology TwoCountries(bool clockwise) {
  const std::string west = clockwise ? "[-2,-1]" : "[0,1]";
  const std::string east = clockwise ? "[-3,0]" : "[-1,2]";
  return ParseTopology(R"({"type":"Topology","transform":{"scale":[1,1],"translate":[0,10]},
    "arcs":[[[1,0],[0,1]],[[1,1],[-1,0],[0,-1],[1,0]],[[1,0],[1,0],[0,1],[-1,0]]],
    "objects":{"countries":{"type":"GeometryCollection","geometries":[
      {"type":"Polygon","arcs":[)" +
                           west + R"(],"id":"643","properties":{"name":"West"}},
      {"type":"Polygon","arcs":[)" +
                           east + R"(],"id":"999","properties":{"name":"East"}}]}}})",
                       "two countries", "countries");
}

std::string Tag(const pbf::PbfTags& tags, const std::string& key) {
  for (const auto& [k, v] : tags)
    if (k == key) return v;
  return "";
}

const viewer::TCountryRow& Russia() {
  std::size_t k = 0;
  EXPECT_TRUE(viewer::SearchCountryByCode("RU", k));
  return viewer::CountryTable()[k];
}

TEST(WorldModel, BordersAreSharedAndCoastlinesKeepTheLandOnTheirLeft) {
  for (const bool clockwise : {false, true}) {
    SCOPED_TRACE(clockwise ? "clockwise rings" : "anticlockwise rings");
    const WorldModel m = BuildWorldModel(TwoCountries(clockwise), {{"643", "RU"}}, {});
    EXPECT_EQ(m.counts.borderWays, 1u);
    EXPECT_EQ(m.counts.coastlineWays, 2u);
    ASSERT_EQ(m.relations.size(), 2u);
    std::map<std::int64_t, GeoPoint> at;
    for (const auto& n : m.nodes) at[n.id] = {static_cast<std::int32_t>(n.lon), static_cast<std::int32_t>(n.lat)};
    EXPECT_EQ(at.size(), 6u + 2u) << "corners shared between ways, plus two country nodes";

    for (const pbf::PbfWay& w : m.ways) {
      if (Tag(w.tags, "natural") != "coastline") {
        EXPECT_EQ(Tag(w.tags, "admin_level"), "2");
        // The border belongs to both countries.
        for (const auto& r : m.relations)
          EXPECT_TRUE(std::any_of(r.members.begin(), r.members.end(), [&](const auto& mb) { return mb.id == w.id; }));
        continue;
      }
      // Each coastline segment has its own square's centre on its left.
      const GeoPoint a = at[w.refs[0]], b = at[w.refs[1]];
      const double centreLon = (a.lon < 10000000 || b.lon < 10000000) ? 5000000 : 15000000;
      const double cross = static_cast<double>(b.lon - a.lon) * (105000000.0 - a.lat) -
                           static_cast<double>(b.lat - a.lat) * (centreLon - a.lon);
      EXPECT_GT(cross, 0) << "coastline way " << w.id;
    }
    for (const pbf::PbfWay& w : m.ways) EXPECT_EQ(w.refs.size(), Tag(w.tags, "natural").empty() ? 2u : 4u);
  }
}

TEST(WorldModel, CountriesTakeTheTableIdsAndOthersDenseOnes) {
  const std::vector<CitySource> cities = {
      {"Capital", "RU", {3000000, 105000000}, 0, true},
      {"Big", "RU", {7000000, 105000000}, 2'000'000, false},
      {"Elsewhere", "XX", {15000000, 105000000}, 3'000'000, false},
  };
  const WorldModel m = BuildWorldModel(TwoCountries(false), {{"643", "RU"}}, cities, {{"RU", "Russie"}});
  const auto& west = *std::find_if(m.relations.begin(), m.relations.end(),
                                   [](const auto& r) { return Tag(r.tags, "name") == "West"; });
  const auto& east = *std::find_if(m.relations.begin(), m.relations.end(),
                                   [](const auto& r) { return Tag(r.tags, "name") == "East"; });
  EXPECT_EQ(west.id, Russia().IdRel);
  EXPECT_EQ(Tag(west.tags, "ISO3166-1"), "RU");
  EXPECT_EQ(Tag(west.tags, "name:fr"), "Russie");
  EXPECT_EQ(west.members.back().id, Russia().IdNode);
  EXPECT_EQ(west.members.back().role, "label");
  EXPECT_EQ(east.id, 1);
  EXPECT_EQ(Tag(east.tags, "ISO3166-1"), "");

  // Ids ascend, and dense ids never meet the table's.
  for (std::size_t i = 1; i < m.nodes.size(); ++i) EXPECT_LT(m.nodes[i - 1].id, m.nodes[i].id);
  for (const auto& n : m.nodes)
    if (Tag(n.tags, "place") == "country") {
      const bool isWest = Tag(n.tags, "name") == "West";
      EXPECT_EQ(n.id == Russia().IdNode, isWest);
      // Inside its own square.
      EXPECT_GT(n.lat, 100000000);
      EXPECT_LT(n.lat, 110000000);
      EXPECT_GT(n.lon, isWest ? 0 : 10000000);
      EXPECT_LT(n.lon, isWest ? 10000000 : 20000000);
    }
  EXPECT_EQ(m.counts.cityNodes, 3u);

  // Populations: cities with one, ascending by node, with their country's relation.
  ASSERT_EQ(m.populations.size(), 2u);
  EXPECT_LT(m.populations[0].IdNode, m.populations[1].IdNode);
  EXPECT_EQ(m.populations[0].IdRel, Russia().IdRel);
  EXPECT_EQ(m.populations[0].Pop, 2'000'000);
  EXPECT_EQ(m.populations[1].IdRel, 0) << "no country with that code";

  // Boxes: ascending, each around its country.
  ASSERT_EQ(m.boxes.size(), 2u);
  EXPECT_EQ(m.boxes[0].ID, east.id);
  EXPECT_EQ(m.boxes[1].ID, west.id);
  EXPECT_EQ(m.boxes[1].MinLo, 0);
  EXPECT_EQ(m.boxes[1].MaxLo, 10000000);
  EXPECT_EQ(m.boxes[1].MinLa, 100000000);
  EXPECT_EQ(m.boxes[1].MaxLa, 110000000);
}

TEST(WorldModel, LongArcsAreSplitIntoWaysThatShareTheirEnds) {
  std::string arc = "[[0,0]";
  for (int i = 0; i < 4000; ++i) arc += ",[1,0]";
  arc += ",[0,1]";
  for (int i = 0; i < 4000; ++i) arc += ",[-1,0]";
  arc += ",[0,-1]]";
  const Topology t = ParseTopology(R"({"type":"Topology","transform":{"scale":[0.001,1],"translate":[0,10]},"arcs":[)" +
                                       arc + R"(],"objects":{"c":{"type":"GeometryCollection","geometries":[
      {"type":"Polygon","arcs":[[0]],"properties":{"name":"Long"}}]}}})",
                                   "long", "c");
  const WorldModel m = BuildWorldModel(t, {}, {});
  ASSERT_EQ(m.ways.size(), 5u);  // 8003 references, 1999 new ones per way
  for (std::size_t i = 0; i < m.ways.size(); ++i) {
    EXPECT_LE(m.ways[i].refs.size(), kMaxWayNodes);
    if (i > 0) {
      EXPECT_EQ(m.ways[i].refs.front(), m.ways[i - 1].refs.back());
    }
  }
  EXPECT_EQ(m.ways.back().refs.back(), m.ways.front().refs.front()) << "the ring closes";
}

TEST(WorldModel, PointInsideAvoidsHolesAndNotches) {
  // A C shape: the bounding box's centre lies in the notch.
  const std::vector<GeoPoint> c = {{0, 0},    {100, 0},   {100, 20}, {20, 20}, {20, 80},
                                   {100, 80}, {100, 100}, {0, 100},  {0, 0}};
  const GeoPoint p = PointInside({c});
  EXPECT_FALSE(p.lon > 20 && p.lat > 20 && p.lat < 80) << p.lon << " " << p.lat;
  // A square with a square hole in its middle.
  const std::vector<GeoPoint> outer = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
  const std::vector<GeoPoint> hole = {{10, 10}, {10, 90}, {90, 90}, {90, 10}, {10, 10}};
  const GeoPoint q = PointInside({outer, hole});
  EXPECT_TRUE(q.lon < 10 || q.lon > 90 || q.lat < 10 || q.lat > 90) << q.lon << " " << q.lat;
}

}  // namespace
}  // namespace tavra::startdata
