// The coast from an OpenStreetMap file: the coastline read with our codec,
// its open ends closed along the box, osmcoastline's land polygons clipped to
// the tiles.
#include "tools/make-relief-tiles/CoastFromOsm.h"
#include "tools/make-relief-tiles/ReliefTerrain.h"

#include <gtest/gtest.h>

#include "support/builder/PbfFixtureSupport.h"
#include "tools/make-start-data/relief/ReliefBaseSet.h"

#include <filesystem>
#include <cmath>
#include <fstream>

#include "UnitCommune/PbfFileEncoder.h"
#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/foundation/projection/PolarStereo.h"
#include "viewer/layers/relief/ReliefTileFiles.h"

namespace tavra::relieftiles {
namespace {

namespace fs = std::filesystem;
using startdata::GeoPoint;

// Node (id, lon, lat in 1e-7 degree) with the default granularity of 100 nanodegrees.
pbf::PbfNode Node(std::int64_t id, std::int64_t lon, std::int64_t lat) {
  return {id, lat, lon, {}};
}

// An extract from 7.0 to 7.2 E, 43.6 to 43.8 N: a coast running west to east
// (land on its left, the north) across the whole box, bulging south to 43.65
// in the middle, and an island round (7.15, 43.63).
fs::path WriteCoastFixture(const fs::path& folder) {
  pbf::PbfBlock block;
  block.dense = {Node(1, 70'000'000, 437'000'000),  Node(2, 70'500'000, 437'000'000),
                 Node(3, 71'000'000, 436'500'000),  Node(4, 71'500'000, 437'000'000),
                 Node(5, 72'000'000, 437'000'000),  Node(10, 71'400'000, 436'200'000),
                 Node(11, 71'600'000, 436'200'000), Node(12, 71'600'000, 436'400'000),
                 Node(13, 71'400'000, 436'400'000), Node(20, 70'100'000, 437'900'000)};
  const pbf::PbfTags coastline{{"natural", "coastline"}};
  // Two ways of the mainland's coast, one of them reversed in storage order
  // but not in direction; the island counter-clockwise.
  block.ways = {{100, {1, 2, 3}, coastline},
                {101, {3, 4, 5}, coastline},
                {102, {10, 11, 12, 13, 10}, coastline},
                {103, {20, 1}, {{"highway", "track"}}}};
  pbf::PbfFile file;
  file.blocks = {block};
  const fs::path path = folder / "coast.osm.pbf";
  std::ofstream(path, std::ios::binary) << pbf::EncodeFile(file);
  return path;
}

TEST(CoastFromOsm, ReadsTheCoastlineAndClosesItsEndsAlongTheBox) {
  const fs::path folder = builder::test::FreshFolder("read");
  const CoastlineInput input = ReadCoastlineInput(WriteCoastFixture(folder));
  ASSERT_EQ(input.ways.size(), 3u);  // the track is no coastline
  // No header box: the extent of every node, the track's too.
  EXPECT_EQ(input.box.west, 70'000'000);
  EXPECT_EQ(input.box.east, 72'000'000);
  EXPECT_EQ(input.box.south, 436'200'000);
  EXPECT_EQ(input.box.north, 437'900'000);
  const auto closing = ClosingWays(input);
  ASSERT_EQ(closing.size(), 1u);
  // From the east end up the east edge, over the north corners, down to the west start.
  const std::vector<GeoPoint> expected{
      {72'000'000, 437'000'000}, {72'000'000, 437'900'000}, {70'000'000, 437'900'000}, {70'000'000, 437'000'000}};
  EXPECT_EQ(closing[0], expected);
}

TEST(CoastFromOsm, RefusesAnInputWithoutCoastline) {
  const fs::path folder = builder::test::FreshFolder("none");
  pbf::PbfBlock block;
  block.dense = {Node(1, 0, 0), Node(2, 10, 10)};
  block.ways = {{7, {1, 2}, {{"highway", "track"}}}};
  pbf::PbfFile file;
  file.blocks = {block};
  std::ofstream(folder / "none.osm.pbf", std::ios::binary) << pbf::EncodeFile(file);
  try {
    LandFromOsmCoastline(folder / "none.osm.pbf");
    FAIL() << "no error";
  } catch (const CoastError& e) {
    EXPECT_NE(std::string(e.what()).find("holds no natural=coastline way"), std::string::npos) << e.what();
  }
  EXPECT_THROW(LandFromOsmCoastline(folder / "missing.osm.pbf"), CoastError);
}

// Land (true) or sea at a point (degrees) of a tile's coast file: inside an
// odd number of its rings.
bool LandAt(const std::vector<viewer::CoastPolyline>& rings, double lon, double lat) {
  const double x = lon * kUnitsPerDegree, y = lat * kUnitsPerDegree;
  bool inside = false;
  for (const viewer::CoastPolyline& ring : rings)
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
      const double x1 = ring[i].lon, y1 = ring[i].lat, x2 = ring[i + 1].lon, y2 = ring[i + 1].lat;
      if ((y1 > y) != (y2 > y) && x < x1 + (y - y1) * (x2 - x1) / (y2 - y1)) inside = !inside;
    }
  return inside;
}

struct PlacePoint {
  const char* name;
  double lon, lat;
  bool land;
};

// The coast files written for a box, tile by tile, checked at the points.
void ExpectLandAndSea(const fs::path& out, TreeLayout layout, const ReliefLevel& level,
                      const std::vector<PlacePoint>& points) {
  const double tileDegrees = kTileSamples * level.arcSeconds / 3600.0;
  for (const PlacePoint& p : points) {
    const auto column = static_cast<std::int32_t>(std::floor(p.lon / tileDegrees));
    const auto row = static_cast<std::int32_t>(std::floor(p.lat / tileDegrees));
    const fs::path file = out / CoastPath(level, layout, {Family::LoLa, column, row});
    const auto rings = fs::exists(file) ? viewer::ReadCoastFile(file) : std::vector<viewer::CoastPolyline>{};
    EXPECT_EQ(LandAt(rings, p.lon, p.lat), p.land) << p.name << " in " << file;
  }
}

// osmcoastline and ogr2ogr, which the set-up installs.
bool HaveCoastTools() {
  return test::RequireOrSkip(fs::exists("/usr/bin/osmcoastline") && fs::exists("/usr/bin/ogr2ogr"),
                             "osmcoastline and ogr2ogr (Debian's osmcoastline and gdal-bin)");
}

TEST(CoastFromOsm, TheWrittenCoastIsLandBehindTheCoastlineAndSeaBeforeIt) {
  if (!HaveCoastTools()) return;
  const fs::path folder = builder::test::FreshFolder("fixture");
  const CoastLand land = LandFromOsmCoastline(WriteCoastFixture(folder));
  EXPECT_TRUE(land.notes.empty()) << land.notes.front();
  const ReliefLevel level = *FindReliefLevel("B3_100");
  const CoastOfTile coast = [&](const TileKey& tile) { return LandOfTile(land, level, tile); };
  const fs::path out = folder / "tree";
  const TreeResult result = WriteTiles(out, TreeLayout::Server, level, ParseGeoBox("7.0,43.6,7.2,43.8"),
                                       ParseTerrain("plane:0,0,0"), CoastMode::FromLand, coast);
  EXPECT_GT(result.coastFiles, 0);
  ExpectLandAndSea(out, TreeLayout::Server, level,
                   {{"north of the coast", 7.05, 43.75, true},
                    {"in the bulge's bay", 7.10, 43.68, true},
                    {"south of the coast", 7.05, 43.66, false},
                    {"on the island", 7.15, 43.63, true},
                    {"beside the island", 7.19, 43.63, false},
                    {"near the box's north-east corner", 7.195, 43.785, true}});
  // The finest tiles are land only: the four 1" tiles south of the island (43.54 to 43.61) are left out,
  // and the one west of the bulge below the coast (6.94 to 7.01 E, 43.61 to 43.68 N).
  const ReliefLevel finest = *FindReliefLevel("B1_25");
  const CoastOfTile finestCoast = [&](const TileKey& tile) { return LandOfTile(land, finest, tile); };
  const TreeResult tiles = WriteTiles(out, TreeLayout::Server, finest, ParseGeoBox("7.0,43.55,7.2,43.8"),
                                      ParseTerrain("plane:0,0,0"), CoastMode::FromLand, finestCoast);
  EXPECT_EQ(tiles.seaTiles, 5);
  EXPECT_EQ(tiles.coastFiles, 0);
  EXPECT_FALSE(fs::exists(out / TilePath(finest, TreeLayout::Server, {Family::LoLa, 101, 627})));
  EXPECT_FALSE(fs::exists(out / TilePath(finest, TreeLayout::Server, {Family::LoLa, 100, 628})));
  EXPECT_TRUE(fs::exists(out / TilePath(finest, TreeLayout::Server, {Family::LoLa, 101, 628})));
  EXPECT_TRUE(fs::exists(out / TilePath(finest, TreeLayout::Server, {Family::LoLa, 101, 629})));
}

TEST(CoastFromOsm, BeyondTheInputsBoxTheBaseSetsCoarseLandIsTaken) {
  if (!HaveCoastTools()) return;
  const fs::path folder = builder::test::FreshFolder("coarse");
  // The base set's coast file of the 432" tile over the fixture: land from 6.9 to 7.3 E, 43.55 to 43.85 N.
  const auto g = [](double degrees) { return static_cast<std::int32_t>(std::lround(degrees * kUnitsPerDegree)); };
  const viewer::CoastPolyline square{
      {g(6.9), g(43.55)}, {g(7.3), g(43.55)}, {g(7.3), g(43.85)}, {g(6.9), g(43.85)}, {g(6.9), g(43.55)}};
  const fs::path coastFile = folder / "root" / startdata::kLoLaBaseCoastFolder / viewer::CoastFileRelative(0, 1);
  fs::create_directories(coastFile.parent_path());
  const auto bytes = viewer::EncodeCoastFile({square});
  std::ofstream(coastFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  CoastLand land = LandFromOsmCoastline(WriteCoastFixture(folder));
  land.coarseCoast = BaseCoastFolder(folder / "root");
  ASSERT_FALSE(land.coarseCoast.empty());
  const ReliefLevel level = *FindReliefLevel("B3_100");
  const CoastOfTile coast = [&](const TileKey& tile) { return LandOfTile(land, level, tile); };
  const fs::path out = folder / "tree";
  WriteTiles(out, TreeLayout::Cache, level, ParseGeoBox("6.95,43.55,7.25,43.8"), ParseTerrain("plane:0,0,0"),
             CoastMode::FromLand, coast);
  ExpectLandAndSea(out, TreeLayout::Cache, level,
                   {{"west of the input's box, coarse land", 6.99, 43.70, true},
                    {"south of the input's box, coarse land", 7.15, 43.61, true},
                    {"east of the input's box, coarse land", 7.25, 43.70, true},
                    {"south of the coarse land", 7.10, 43.545, false},
                    {"in the box, at sea by the input's coast", 7.05, 43.66, false},
                    {"in the box, on the input's land", 7.05, 43.75, true}});
  // Where land lies on both sides of the input's box (its west and east
  // edges north of the coast, its north edge), the box's edge is no coast:
  // no segment of a coast file runs along it there.
  std::int64_t alongTheBox = 0, files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    if (entry.path().extension() != ".bin" || entry.path().string().find("coast") == std::string::npos) continue;
    ++files;
    for (const viewer::CoastPolyline& ring : viewer::ReadCoastFile(entry.path()))
      for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const viewer::CoastPoint& a = ring[i];
        const viewer::CoastPoint& b = ring[i + 1];
        const bool side = (a.lon == g(7.0) || a.lon == g(7.2)) && a.lon == b.lon && std::min(a.lat, b.lat) >= g(43.71);
        const bool north = a.lat == g(43.79) && b.lat == g(43.79);
        alongTheBox += side || north;
      }
  }
  EXPECT_GT(files, 0);
  EXPECT_EQ(alongTheBox, 0) << "segments of coast along the input's box between its land and the coarse land";
}

TEST(CoastFromOsm, PolarTilesTakeTheLandClippedOnTheirPlane) {
  // An island from 10 to 20 degrees east, 80 to 81 north, and one far south that the north plane ignores.
  CoastLand land;
  land.rings = {{{100'000'000, 800'000'000},
                 {200'000'000, 800'000'000},
                 {200'000'000, 810'000'000},
                 {100'000'000, 810'000'000},
                 {100'000'000, 800'000'000}},
                {{100'000'000, -100'000'000},
                 {200'000'000, -100'000'000},
                 {200'000'000, -90'000'000},
                 {100'000'000, -100'000'000}}};
  const ReliefLevel level = *FindReliefLevel("B6_100");
  const double tileMetres = kTileSamples * 100.0;
  const auto tileOf = [&](double lon, double lat) {
    const viewer::TPolarXY p = viewer::PolarStereoForward(lon * M_PI / 180, lat * M_PI / 180);
    return TileKey{Family::PolarN, static_cast<std::int32_t>(std::floor(p.X / tileMetres)),
                   static_cast<std::int32_t>(std::floor(p.Y / tileMetres))};
  };
  const PlacePoint points[] = {{"inside the island", 15.0, 80.5, true},
                               {"near its south-west corner", 10.05, 80.02, true},
                               {"south of it", 15.0, 79.9, false},
                               {"east of it", 20.3, 80.5, false}};
  for (const PlacePoint& p : points) {
    const TileKey tile = tileOf(p.lon, p.lat);
    EXPECT_EQ(LandAt(LandOfTile(land, level, tile), p.lon, p.lat), p.land) << p.name;
  }
  // Every point of the clipped land lies within 2 m of the tile's square, where the viewer looks for the border.
  const TileKey tile = tileOf(10.05, 80.02);
  for (const viewer::CoastPolyline& ring : LandOfTile(land, level, tile))
    for (const viewer::CoastPoint& point : ring) {
      const viewer::TPolarXY p =
          viewer::PolarStereoForward(point.lon / 5.4e6 * M_PI / 180, point.lat / 5.4e6 * M_PI / 180);
      EXPECT_GE(p.X, tile.column * tileMetres - 2);
      EXPECT_LE(p.X, (tile.column + 1) * tileMetres + 2);
      EXPECT_GE(p.Y, tile.row * tileMetres - 2);
      EXPECT_LE(p.Y, (tile.row + 1) * tileMetres + 2);
    }
}

TEST(CoastFromOsm, AGapInsideTheBoxIsNotedAndADamagedInputIsAClearError) {
  if (!HaveCoastTools()) return;
  const fs::path folder = builder::test::FreshFolder("gap");
  pbf::PbfBlock block;
  block.dense = {Node(1, 70'000'000, 437'000'000), Node(2, 70'500'000, 437'000'000), Node(3, 71'000'000, 436'500'000),
                 Node(4, 71'500'000, 437'000'000), Node(5, 72'000'000, 437'000'000), Node(20, 70'100'000, 437'900'000),
                 Node(21, 71'000'000, 436'000'000)};
  // The coast misses its middle stretch from node 3 to node 4.
  block.ways = {{100, {1, 2, 3}, {{"natural", "coastline"}}},
                {101, {4, 5}, {{"natural", "coastline"}}},
                {103, {20, 21}, {{"highway", "track"}}}};
  pbf::PbfFile file;
  file.blocks = {block};
  std::ofstream(folder / "gap.osm.pbf", std::ios::binary) << pbf::EncodeFile(file);
  const CoastLand land = LandFromOsmCoastline(folder / "gap.osm.pbf");
  ASSERT_FALSE(land.notes.empty());
  EXPECT_NE(land.notes[0].find("2 open end(s)"), std::string::npos) << land.notes[0];

  // The fixture cut short in its middle.
  std::string bytes;
  {
    std::ifstream in(WriteCoastFixture(folder), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::ofstream(folder / "cut.osm.pbf", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  try {
    LandFromOsmCoastline(folder / "cut.osm.pbf");
    FAIL() << "no error";
  } catch (const CoastError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot read the coastline"), std::string::npos) << e.what();
  }
}

TEST(CoastFromOsm, AMissingProgramIsAClearError) {
  const fs::path folder = builder::test::FreshFolder("program");
  CoastTools tools;
  tools.osmcoastline = folder / "no-such-osmcoastline";
  try {
    LandFromOsmCoastline(WriteCoastFixture(folder), tools);
    FAIL() << "no error";
  } catch (const CoastError& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-osmcoastline"), std::string::npos) << e.what();
  }
}

// The main job's run on monaco: the tool itself, once per build tree.
fs::path MonacoCacheTree() {
  const fs::path input = fs::path(test::SharedDir()) / "data" / "monaco.osm.pbf";
  const fs::path tool = test::BuiltProgram("make-relief-tiles");
  return test::SharedTestFolder("make-relief-tiles-monaco-6s", {input, tool}, [&](const fs::path& made) -> std::string {
    const test::ToolRun run = test::RunToolCommand(
        test::ShellQuoted(tool) + " " + test::ShellQuoted(made) +
        " B6_100,B3_100,B1_25 7.349,43.71,7.491,43.77 --layout cache --coast-from " + test::ShellQuoted(input));
    return run.exitCode == 0 ? std::string() : "make-relief-tiles failed: " + run.out;
  });
}

TEST(CoastFromOsmMonaco, OpenSeaAndHarbourAreSeaAndTheTownIsLand) {
  if (!test::RequireInputOrSkip(fs::path(test::SharedDir()) / "data" / "monaco.osm.pbf") || !HaveCoastTools()) return;
  const fs::path tree = MonacoCacheTree();
  // The 6" level is the one a view at zoom 12 shows, the 3" one from zoom 13.
  for (const char* level : {"B6_100", "B3_100"}) {
    SCOPED_TRACE(level);
    ExpectLandAndSea(tree, TreeLayout::Cache, *FindReliefLevel(level),
                     {{"1 km offshore of Monte-Carlo", 7.430, 43.731, false},
                      {"Port Hercule", 7.4245, 43.7350, false},
                      {"open sea to the south-west", 7.40, 43.71, false},
                      {"the Palace", 7.4203, 43.7313, true},
                      {"the Exotic Garden", 7.4135, 43.7312, true},
                      {"La Turbie, inland", 7.42, 43.76, true}});
  }
  // The finest tiles are land only: Monte-Carlo's is there.
  EXPECT_TRUE(
      fs::is_regular_file(tree / TilePath(*FindReliefLevel("B1_25"), TreeLayout::Cache, {Family::LoLa, 106, 629})));
}

// Beyond monaco's box the land is GSHHG's (through Debian's gmt), as the
// main job writes it: known places on the right side of the coast at the
// levels of zooms 8 and 12, among them the Golfe de la Napoule, which the
// straight coasts of the start data's world outlines put on land.
TEST(CoastFromOsmMonaco, BeyondTheBoxGshhgsLandPutsKnownPlacesRight) {
  const fs::path input = fs::path(test::SharedDir()) / "data" / "monaco.osm.pbf";
  if (!test::RequireInputOrSkip(input) || !HaveCoastTools() ||
      !test::RequireOrSkip(fs::exists("/usr/bin/gmt"), "gmt (Debian's gmt and gmt-gshhg-high)"))
    return;
  const fs::path tool = test::BuiltProgram("make-relief-tiles");
  const fs::path tree =
      test::SharedTestFolder("make-relief-tiles-monaco-gshhg", {input, tool}, [&](const fs::path& made) -> std::string {
        const test::ToolRun run =
            test::RunToolCommand(test::ShellQuoted(tool) + " " + test::ShellQuoted(made) +
                                 " B24_800@4,B6_100@0.5 7.349,43.71,7.491,43.77 --layout cache --coast-from " +
                                 test::ShellQuoted(input) + " --gshhg");
        if (run.exitCode != 0) return "make-relief-tiles failed: " + run.out;
        return run.out.find("GSHHG land rings") == std::string::npos ? "no GSHHG land: " + run.out : std::string();
      });
  ExpectLandAndSea(tree, TreeLayout::Cache, *FindReliefLevel("B24_800"),
                   {{"Cap Corse", 9.40, 42.90, true},
                    {"Corsica's west coast inland", 8.90, 42.30, true},
                    {"the sea between Nice and Corsica", 8.20, 43.30, false},
                    {"Genoa, inland", 8.93, 44.45, true},
                    {"the Gulf of Genoa", 8.70, 44.20, false},
                    {"the Golfe de la Napoule", 6.97, 43.52, false},
                    {"Monte-Carlo, the input's land", 7.4203, 43.7313, true}});
  ExpectLandAndSea(tree, TreeLayout::Cache, *FindReliefLevel("B6_100"),
                   {{"the Golfe de la Napoule", 6.97, 43.52, false},
                    {"off Menton and Bordighera", 7.58, 43.78, false},
                    {"Cap d'Antibes", 7.128, 43.555, true},
                    {"Cap Ferrat", 7.332, 43.686, true},
                    {"Port Hercule, the input's sea", 7.4245, 43.7350, false},
                    {"Dolceacqua, inland", 7.62, 43.85, true}});
  // Where land lies on both sides of monaco's box (its north edge, and its
  // meridians north of it, where the tiles' land beyond the box is made of
  // strips), the box's edge is no coast.
  const auto g = [](double degrees) { return static_cast<std::int32_t>(std::lround(degrees * kUnitsPerDegree)); };
  std::int64_t alongTheBox = 0;
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    if (entry.path().extension() != ".bin" || entry.path().string().find("coast") == std::string::npos) continue;
    for (const viewer::CoastPolyline& ring : viewer::ReadCoastFile(entry.path()))
      for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const viewer::CoastPoint& a = ring[i];
        const viewer::CoastPoint& b = ring[i + 1];
        const bool side = (std::abs(a.lon - g(7.349)) <= 1 || std::abs(a.lon - g(7.491)) <= 1) &&
                          std::abs(a.lon - b.lon) <= 1 && std::min(a.lat, b.lat) >= g(43.772);
        const bool north = std::abs(a.lat - g(43.77)) <= 1 && std::abs(b.lat - g(43.77)) <= 1;
        alongTheBox += side || north;
      }
  }
  EXPECT_EQ(alongTheBox, 0) << "segments of coast along monaco's box between its land and GSHHG's";
}

}  // namespace
}  // namespace tavra::relieftiles
