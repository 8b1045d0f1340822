// The tile tree of one level over a box: names as the viewer builds them,
// and analytic terrains that come back from the viewer's decoder exactly.
#include "tools/make-relief-tiles/ReliefTileTree.h"

#include <gtest/gtest.h>

#include "support/builder/PbfFixtureSupport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/PosixFile.h"
#include "tools/make-relief-tiles/ReliefTerrain.h"
#include "viewer/layers/relief/TJpegLs16.h"

namespace tavra::relieftiles {
namespace {

namespace fs = std::filesystem;

ReliefLevel Level(std::string_view name) {
  const auto level = FindReliefLevel(name);
  EXPECT_TRUE(level.has_value()) << name;
  return level.value_or(ReliefLevel{});
}

TEST(ReliefTileTree, NamesFollowTheViewersFoldersForBothLayouts) {
  struct Case {
    const char* level;
    TreeLayout layout;
    std::int32_t column, row;
    const char* tile;
    const char* coast;
  };
  const Case cases[] = {
      {"B3_100", TreeLayout::Server, 35, 209, "public/FullTILEDATA/LoLa3s/209/35_209.binjls",
       "public/FullTILEDATA/coast/LoLa/s3/N209/N209E035.bin"},
      {"B3_100", TreeLayout::Cache, -7, -1, "TileData/LoLa3s/-1/-7_-1.binjls",
       "TileData/coast/LoLa/S3/S001/S001W007.bin"},
      {"B1_25", TreeLayout::Cache, 106, 629, "TileData/LoLa1s/629/106_629.jls",
       "TileData/coast/LoLa/S1/N629/N629E106.bin"},
      {"B144_3200", TreeLayout::Server, 0, 0, "public/FullTILEDATA/LoLa144s/0/0_0.binjls",
       "public/FullTILEDATA/coast/LoLa/s144/N000/N000E000.bin"},
  };
  for (const Case& c : cases) {
    const ReliefLevel level = Level(c.level);
    EXPECT_EQ(TilePath(level, c.layout, {Family::LoLa, c.column, c.row}).generic_string(), c.tile);
    EXPECT_EQ(CoastPath(level, c.layout, {Family::LoLa, c.column, c.row}).generic_string(), c.coast);
  }
  // Polar tiles: the metres' suffix, ".jls" at 50 m and 25 m, "m" coast folders in both layouts.
  EXPECT_EQ(TilePath(Level("B6_100"), TreeLayout::Server, {Family::PolarN, -3, 2}).generic_string(),
            "public/FullTILEDATA/PolarN100M/2/-3_2.binjls");
  EXPECT_EQ(CoastPath(Level("B6_100"), TreeLayout::Cache, {Family::PolarS, -3, 2}).generic_string(),
            "TileData/coast/PolarS/m100/N002/N002W003.bin");
  EXPECT_EQ(TilePath(Level("B1_50"), TreeLayout::Cache, {Family::PolarS, 0, -1}).generic_string(),
            "TileData/PolarS50M/-1/0_-1.jls");
  EXPECT_EQ(CoastPath(Level("B432_6400"), TreeLayout::Server, {Family::PolarN, 0, 0}).generic_string(),
            "public/FullTILEDATA/coast/PolarN/m6400/N000/N000E000.bin");
  EXPECT_FALSE(FindReliefLevel("B2_100"));
  EXPECT_EQ(LeadingBlocksOf(Level("B3_100"), Family::LoLa), 2);
  EXPECT_EQ(LeadingBlocksOf(Level("B3_100"), Family::PolarN), 2);
  EXPECT_EQ(LeadingBlocksOf(Level("B6_100"), Family::LoLa), 1);
  EXPECT_EQ(LeadingBlocksOf(Level("B24_200"), Family::PolarS), 1);
}

TEST(ReliefTileTree, EveryLevelOfTheViewersTableIsNamedOnceAndFoundByItsName) {
  std::set<std::string> names;
  for (int k = 0; k < viewer::kReliefLevelCount; ++k) {
    const auto base = static_cast<viewer::EnumBases>(k);
    std::string name = "B";
    name += std::to_string(viewer::LevelScale(base, Family::LoLa) / kUnitsPerArcSecond);
    name += '_';
    name += std::to_string(viewer::LevelScale(base, Family::PolarN));
    const ReliefLevel level = Level(name);
    EXPECT_EQ(level.base, base) << name;
    EXPECT_EQ(level.name, name);
    EXPECT_EQ(SuffixOf(level, Family::PolarS), viewer::LevelRep(base, Family::PolarS)) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(viewer::kReliefLevelCount));
  EXPECT_EQ(ReliefLevelNames().substr(0, 22), "B432_6400, B432_3200, ");
  EXPECT_EQ(Level("B1_25").arcSeconds, 1);
  EXPECT_EQ(Level("B1_25").polarMetres, 25);
}

TEST(ReliefTileTree, TheBoxSelectsTheTilesItTouchesWithinSixtyDegrees) {
  // 3" tiles are 750" = 0.208333 degree.
  const TileRange monaco = LoLaTilesOfBox(Level("B3_100"), ParseGeoBox("7.349,43.71,7.491,43.77"));
  EXPECT_EQ(monaco.firstColumn, 35);
  EXPECT_EQ(monaco.lastColumn, 35);
  EXPECT_EQ(monaco.firstRow, 209);
  EXPECT_EQ(monaco.lastRow, 210);
  // An edge on a tile border takes no tile beyond it; polar latitudes are cut off.
  const TileRange edge = LoLaTilesOfBox(Level("B144_3200"), ParseGeoBox("-10,50,10,80"));
  EXPECT_EQ(edge.firstColumn, -1);
  EXPECT_EQ(edge.lastColumn, 0);
  EXPECT_EQ(edge.firstRow, 5);
  EXPECT_EQ(edge.lastRow, 5);
  EXPECT_EQ(LoLaTilesOfBox(Level("B144_3200"), ParseGeoBox("0,61,1,62")).Count(), 0);
  // The whole globe at the coarsest level: the base set's 24 + 24 polar tiles.
  const auto globe = TilesOfBox(Level("B432_6400"), ParseGeoBox("-180,-90,180,90"));
  std::map<Family, int> counts;
  for (const TileKey& tile : globe) ++counts[tile.family];
  EXPECT_EQ(counts[Family::LoLa], 48);  // the four rows between 60 degrees south and north
  EXPECT_EQ(counts[Family::PolarS], 24);
  EXPECT_EQ(counts[Family::PolarN], 24);
  // A box wholly south of 60 degrees north has no north polar tile.
  EXPECT_TRUE(PolarTilesOfBox(Level("B6_100"), ParseGeoBox("0,50,10,59"), Family::PolarN).empty());
  for (const char* bad : {"1,2,3", "1,2,3,x", "3,2,1,4", "0,0,181,1", ""})
    EXPECT_THROW(ParseGeoBox(bad), TavraError) << bad;
  for (const char* bad :
       {"plane:1,2", "cone:1,2,3", "hill:1,2,3", "plane:1,,3", "plane", "base:", "base:/nonexistent-root"})
    EXPECT_THROW(ParseTerrain(bad), TavraError) << bad;
}

// The base set's invented detail keeps the same octaves for a spacing at
// every latitude: the 72" level and the coarser ones hold the base set's
// heights alone up to 60 degrees and beyond, a finer level gets its detail
// there as at the equator, and the sea none.
TEST(ReliefTileTree, TheBaseSetsDetailHangsOnTheSpacingNotTheLatitude) {
  for (const double lat : {0.0, 30.0, 45.0, 55.0, 59.9, 60.0, 75.0, 89.0}) {
    SCOPED_TRACE(lat);
    for (const double lon : {-170.3, 7.4, 100.25}) {
      EXPECT_EQ(GeographicTerrainDetail(800, lon, lat, 72), 0.0) << lon;
      EXPECT_EQ(GeographicTerrainDetail(800, lon, lat, 144), 0.0) << lon;
      EXPECT_EQ(GeographicTerrainDetail(-20, lon, lat, 3), 0.0) << lon;
    }
    double spread = 0;
    for (int k = 0; k < 50; ++k) spread = std::max(spread, std::fabs(GeographicTerrainDetail(800, k * 0.37, lat, 6)));
    EXPECT_GT(spread, 10.0);
  }
}

// The heights a terrain gives at a tile's samples, computed here from the
// sample positions: (column x 250 - 3 + c, (row + 1) x 250 + 3 - r) samples,
// in degrees on geographic tiles, in metres on the plane on polar ones.
using Analytic = std::function<double(double east, double north)>;

void ExpectTilesEqualTerrain(const fs::path& out, const ReliefLevel& level, const GeoBox& box, Family family,
                             const Analytic& terrain) {
  std::vector<TileKey> tiles;
  for (const TileKey& tile : TilesOfBox(level, box))
    if (tile.family == family) tiles.push_back(tile);
  ASSERT_FALSE(tiles.empty());
  // Arc-seconds then degrees, or metres.
  const double step = family == Family::LoLa ? level.arcSeconds : level.polarMetres;
  const double unit = family == Family::LoLa ? 3600.0 : 1.0;
  for (const TileKey& tile : tiles) {
    const fs::path file = out / TilePath(level, TreeLayout::Server, tile);
    std::vector<std::int16_t> grid(kGridSide * kGridSide, -1);
    viewer::TJpegLs16 decoder;
    if (IsFinest(level, family)) {
      ASSERT_TRUE(decoder.SpeedDecode(file, grid)) << file;
    } else {
      const std::vector<std::uint8_t> content = platform::ReadRegularFile(file);
      std::size_t offset = viewer::BinJlsElevationOffset(content, LeadingBlocksOf(level, family), file.string());
      decoder.SpeedDecodeStreamNew(content, offset, grid);
      EXPECT_EQ(offset, content.size());
    }
    int wrong = 0;
    for (int r = 0; r < kGridSide; ++r)
      for (int c = 0; c < kGridSide; ++c) {
        const double east = (tile.column * 250.0 - 3 + c) * step / unit;
        const double north = ((tile.row + 1) * 250.0 + 3 - r) * step / unit;
        const auto expected = static_cast<std::int16_t>(std::nearbyint(terrain(east, north)));
        wrong += grid[static_cast<std::size_t>(r * kGridSide + c)] != expected;
      }
    EXPECT_EQ(wrong, 0) << file;
  }
}

TEST(ReliefTileTree, PlanesAndConesComeBackFromTheViewersDecoderExactly) {
  const fs::path out = builder::test::FreshFolder("terrain");
  struct Case {
    const char* level;
    const char* box;
    const char* terrain;
    Analytic heights;
    Family family = Family::LoLa;
  };
  const Case cases[] = {
      // A steep plane over 3" tiles (two leading blocks), a gentle one over 72" tiles.
      {"B3_100", "7.3,43.6,7.6,43.8", "plane:-2000,300,40",
       [](double lon, double lat) { return -2000 + 300 * lon + 40 * lat; }},
      {"B72_1600", "-6,-3,4,3", "plane:100,-20,15", [](double lon, double lat) { return 100 - 20 * lon + 15 * lat; }},
      // A cone on the finest tiles (single .jls files) and one with a floor on 6" tiles.
      {"B1_25", "7.40,43.70,7.47,43.76", "cone:7.43,43.73,2500,40000",
       [](double lon, double lat) { return std::max(-6500.0, 2500 - 40000 * std::hypot(lon - 7.43, lat - 43.73)); }},
      {"B6_200", "-0.5,-0.5,0.5,0.5", "cone:0,0,3000,5000,-100",
       [](double lon, double lat) { return std::max(-100.0, 3000 - 5000 * std::hypot(lon, lat)); }},
      // Planes on the polar plane (units of 100 km): 100 m tiles near the north pole (two leading
      // blocks), the finest 25 m ones as single files, 3200 m tiles round the south pole.
      {"B6_100", "10,80,12,80.5", "plane:500,30,-20",
       [](double x, double y) { return 500 + 30 * (x / 1e5) - 20 * (y / 1e5); }, Family::PolarN},
      {"B1_25", "10,80,10.05,80.02", "plane:500,30,-20",
       [](double x, double y) { return 500 + 30 * (x / 1e5) - 20 * (y / 1e5); }, Family::PolarN},
      {"B144_3200", "-180,-90,180,-75", "plane:1000,40,60",
       [](double x, double y) { return 1000 + 40 * (x / 1e5) + 60 * (y / 1e5); }, Family::PolarS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.level) + " " + c.box);
    const ReliefLevel level = Level(c.level);
    const GeoBox box = ParseGeoBox(c.box);
    const TreeResult result =
        WriteTiles(out, TreeLayout::Server, level, box, ParseTerrain(c.terrain), CoastMode::WholeLand);
    const std::vector<TileKey> tiles = TilesOfBox(level, box);
    EXPECT_EQ(result.tiles, static_cast<std::int64_t>(tiles.size()));
    // Without a coast every tile is wholly land: its coast file is its outline.
    if (!IsFinest(level, c.family)) {
      EXPECT_EQ(result.coastFiles, result.tiles);
      const auto coast = viewer::ReadCoastFile(out / CoastPath(level, TreeLayout::Server, tiles.front()));
      ASSERT_EQ(coast.size(), 1u);
      EXPECT_EQ(coast[0].size(), c.family == Family::LoLa ? 5u : 41u);
    }
    ExpectTilesEqualTerrain(out, level, box, c.family, c.heights);
  }
}

TEST(ReliefTileTree, ATerrainOutsideTheCodedRangeIsRefused) {
  const fs::path out = builder::test::FreshFolder("range");
  EXPECT_THROW(WriteTiles(out, TreeLayout::Server, Level("B6_200"), ParseGeoBox("0,0,0.1,0.1"),
                          ParseTerrain("plane:12000,0,0"), CoastMode::WholeLand),
               TavraError);
}

}  // namespace
}  // namespace tavra::relieftiles
