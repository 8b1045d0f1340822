// The tile tree of one level over a box: names as the viewer builds them,
// and analytic terrains that come back from the viewer's decoder exactly.
#include "tools/make-relief-tiles/ReliefTileTree.h"

#include <gtest/gtest.h>

#include "support/builder/PbfFixtureSupport.h"

#include <cmath>
#include <filesystem>
#include <functional>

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
    EXPECT_EQ(LoLaTilePath(level, c.layout, c.column, c.row).generic_string(), c.tile);
    EXPECT_EQ(LoLaCoastPath(level, c.layout, c.column, c.row).generic_string(), c.coast);
  }
  EXPECT_FALSE(FindReliefLevel("B2_100"));
  EXPECT_EQ(LeadingBlocksOf(Level("B3_100")), 2);
  EXPECT_EQ(LeadingBlocksOf(Level("B6_100")), 1);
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
  for (const char* bad : {"1,2,3", "1,2,3,x", "3,2,1,4", "0,0,181,1", ""})
    EXPECT_THROW(ParseGeoBox(bad), TavraError) << bad;
  for (const char* bad : {"plane:1,2", "cone:1,2,3", "hill:1,2,3", "plane:1,,3", "plane"})
    EXPECT_THROW(ParseTerrain(bad), TavraError) << bad;
}

// The heights a terrain gives at a tile's samples, computed here from the
// sample positions: (column x 250 - 3 + c, (row + 1) x 250 + 3 - r) samples.
using Analytic = std::function<double(double lon, double lat)>;

void ExpectTilesEqualTerrain(const fs::path& out, const ReliefLevel& level, const GeoBox& box,
                             const Analytic& terrain) {
  const TileRange range = LoLaTilesOfBox(level, box);
  ASSERT_GT(range.Count(), 0);
  const double step = level.arcSeconds / 3600.0;
  for (std::int32_t row = range.firstRow; row <= range.lastRow; ++row)
    for (std::int32_t column = range.firstColumn; column <= range.lastColumn; ++column) {
      const fs::path file = out / LoLaTilePath(level, TreeLayout::Server, column, row);
      std::vector<std::int16_t> grid(kGridSide * kGridSide, -1);
      viewer::TJpegLs16 decoder;
      if (IsFinestLoLa(level)) {
        ASSERT_TRUE(decoder.SpeedDecode(file, grid)) << file;
      } else {
        const std::vector<std::uint8_t> content = platform::ReadRegularFile(file);
        std::size_t offset = viewer::BinJlsElevationOffset(content, LeadingBlocksOf(level), file.string());
        decoder.SpeedDecodeStreamNew(content, offset, grid);
        EXPECT_EQ(offset, content.size());
      }
      int wrong = 0;
      for (int r = 0; r < kGridSide; ++r)
        for (int c = 0; c < kGridSide; ++c) {
          const double lon = (column * 250.0 - 3 + c) * step, lat = ((row + 1) * 250.0 + 3 - r) * step;
          const auto expected = static_cast<std::int16_t>(std::nearbyint(terrain(lon, lat)));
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const ReliefLevel level = Level(c.level);
    const GeoBox box = ParseGeoBox(c.box);
    const TreeResult result =
        WriteLoLaTiles(out, TreeLayout::Server, level, box, ParseTerrain(c.terrain), CoastMode::WholeLand);
    EXPECT_EQ(result.tiles, LoLaTilesOfBox(level, box).Count());
    // Without a coast every tile is wholly land: its coast file is its outline.
    if (!IsFinestLoLa(level)) {
      EXPECT_EQ(result.coastFiles, result.tiles);
      const TileRange range = LoLaTilesOfBox(level, box);
      const auto coast =
          viewer::ReadCoastFile(out / LoLaCoastPath(level, TreeLayout::Server, range.firstColumn, range.firstRow));
      ASSERT_EQ(coast.size(), 1u);
      EXPECT_EQ(coast[0].size(), 5u);
    }
    ExpectTilesEqualTerrain(out, level, box, c.heights);
  }
}

TEST(ReliefTileTree, ATerrainOutsideTheCodedRangeIsRefused) {
  const fs::path out = builder::test::FreshFolder("range");
  EXPECT_THROW(WriteLoLaTiles(out, TreeLayout::Server, Level("B6_200"), ParseGeoBox("0,0,0.1,0.1"),
                              ParseTerrain("plane:12000,0,0"), CoastMode::WholeLand),
               TavraError);
}

}  // namespace
}  // namespace tavra::relieftiles
