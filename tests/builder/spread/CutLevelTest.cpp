// The cut grid's cells and the choice of its level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "support/builder/PbfFixtureSupport.h"
#include "support/builder/SpreadSupport.h"
#include "builder/BuilderError.h"
#include "builder/spread/CutGrid.h"
#include "builder/spread/CutLevel.h"
#include "builder/workfiles/JoinWorkFiles.h"

namespace tavra::builder {
namespace {

using test::Units;

// Latitude of the northern edge of row `row` at `level`, from the inverse Mercator formula.
double RowLatitude(int row, int level) {
  // Row 0 gives y = pi, about 85.05 degrees; at level 3 row 4 gives y = 0, the equator, so rows
  // count from north to south.
  const double y = std::numbers::pi * (1.0 - 2.0 * row / static_cast<double>(1 << level));
  return std::atan(std::sinh(y)) * 180.0 / std::numbers::pi;
}

// Neighbouring cells must hold the same border value exactly, since a gap of one unit would leave
// points in no cell. Only the comparison with the formula allows a unit (1e-7 degree) of rounding.
TEST(CutGrid, CellsTileTheMercatorSquare) {
  for (int level = kMinCutLevel; level <= kMaxCutLevel; ++level) {
    SCOPED_TRACE(level);
    const CutGrid grid(level);
    const std::int32_t n = grid.N();
    EXPECT_EQ(grid.CellBox(0, 0).MinLo, -1'800'000'000);
    EXPECT_EQ(grid.CellBox(n - 1, 0).MaxLo, 1'800'000'000);
    EXPECT_EQ(grid.CellBox(0, 0).MaxLa, 850'511'288);
    EXPECT_EQ(grid.CellBox(0, n - 1).MinLa, -850'511'288);
    for (std::int32_t i = 0; i + 1 < n; ++i) {
      EXPECT_EQ(grid.CellBox(i, 0).MaxLo, grid.CellBox(i + 1, 0).MinLo);
      EXPECT_EQ(grid.CellBox(0, i).MinLa, grid.CellBox(0, i + 1).MaxLa);
      EXPECT_NEAR(grid.CellBox(0, i).MaxLa, RowLatitude(i, level) * 1e7, 1.0);
    }
  }
  // After the leading t comes one letter per level. Column and row 7 are 111 in binary, the same
  // south-eastern quarter three times, hence sss; 0, 0 is the north-western quarter three times.
  EXPECT_EQ(CutGrid(3).Key(0, 0), "tqqq");
  EXPECT_EQ(CutGrid(3).Key(7, 7), "tsss");
  // Levels 2 and 7 lie just outside the accepted range of 3 to 6.
  EXPECT_THROW(CutGrid(2), BuilderError);
  EXPECT_THROW(CutGrid(7), BuilderError);
}

TEST(CutGrid, PointsAndBoxesAtTheEdges) {
  const CutGrid grid(3);
  struct PointCase {
    const char* name;
    double lon, lat;
    std::optional<CellColRow> cell;
  };
  // A level-3 column is 45 degrees wide: longitude 0.5 gives 180.5 / 45 = 4.01, column 4.
  // Longitude 180 would give 8, one past the end, and has to fall back to column 7. Row 3 reaches
  // from the equator to about 40.98 north.
  const PointCase points[] = {
      {"inside", 0.5, 0.5, CellColRow{4, 3}},
      {"longitude 180 is in the last column", 180.0, 10.0, CellColRow{7, 3}},
      {"longitude -180 is in the first column", -180.0, 10.0, CellColRow{0, 3}},
      {"on the bottom edge", 10.0, -85.0511288, CellColRow{4, 7}},
      {"slightly north of the grid", 10.0, 85.0512, std::nullopt},
      {"far north", 10.0, 89.0, std::nullopt},
      {"south of the grid", 10.0, -85.06, std::nullopt},
  };
  for (const PointCase& c : points) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(grid.CellOfPoint(Units(c.lon), Units(c.lat)), c.cell);
  }
  // A point on a border shared by four cells belongs to exactly one of them.
  const auto corner = grid.CellOfPoint(0, 0);
  // An assertion that stops the test, because the next line dereferences the optional.
  ASSERT_TRUE(corner);
  const TBox& box = grid.CellBox(corner->column, corner->row);
  // Both ends are compared inclusively, so whichever of the four cells is chosen passes.
  EXPECT_TRUE(box.MinLo <= 0 && 0 <= box.MaxLo && box.MinLa <= 0 && 0 <= box.MaxLa);

  struct BoxCase {
    const char* name;
    TBox box;
    std::size_t cells;
  };
  // Boxes are closed: one ending exactly at longitude 0 also meets column 4, so it counts 2 cells.
  // One reaching 180 stays in column 7 and does not wrap to column 0. Row 7 starts near latitude
  // -79.2, so the box from -89 to -80 meets that row alone.
  const BoxCase boxes[] = {
      {"inside one cell", {Units(1), Units(1), Units(2), Units(2)}, 1},
      {"crossing a column border", {Units(-1), Units(1), Units(1), Units(2)}, 2},
      {"touching a column border", {Units(-10), Units(1), 0, Units(2)}, 2},
      {"reaching 180", {Units(170), Units(1), Units(180), Units(2)}, 1},
      {"partly south of the grid", {Units(1), Units(-89), Units(2), Units(-80)}, 1},
      {"wholly south of the grid", {Units(1), Units(-89), Units(2), Units(-86)}, 0},
      {"the whole world", {Units(-180), Units(-90), Units(180), Units(90)}, 64},
      {"inverted (no geometry)", kEmptyBox, 0},
  };
  for (const BoxCase& c : boxes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(grid.CellsOverlapping(c.box).size(), c.cells);
  }
}

class CutLevelChoice : public ::testing::Test {
 protected:
  void SetUp() override { work_ = test::FreshFolder("cut-level"); }
  // Longitude comes first in each record. Tests call this several times in one folder and rely on
  // each call replacing the earlier points.
  void Points(const std::vector<TCarLoLa>& points) { test::WriteRecords(WorkFile(work_, kWayPointsFile), points); }
  std::filesystem::path work_;
};

// Counting differs from CellOfPoint: a vertex beyond the northern or southern edge is not dropped
// but counted in the nearest row, so no vertex is lost from the totals.
TEST_F(CutLevelChoice, VerticesCountInTheirCells) {
  // edges[r] is the northern edge of row r; a vertex lying on it belongs to row r, the southern of
  // the two.
  const std::vector<std::int32_t> edges = RowEdges(3);
  Points({{1'800'000'000, Units(10)},  // longitude 180: last column
          {Units(1), edges[4]},        // on the edge of rows 3 and 4: row 4
          {Units(1), Units(89)},       // north of the grid: row 0
          {Units(1), Units(-89)},      // south of the grid: last row
          {Units(1), edges[7]}});      // on the southern edge of row 6: row 7
  const CellVertexCounts counts = CountCellVertices(WorkFile(work_, kWayPointsFile), 3);
  // Counts are stored column by column: column 7, row 3 is index 7 * 8 + 3 = 59.
  const auto at = [&](int column, int row) { return counts.counts[column * 8 + row]; };
  EXPECT_EQ(at(7, 3), 1u);
  EXPECT_EQ(at(4, 4), 1u);
  EXPECT_EQ(at(4, 0), 1u);
  // Two vertices meet here: the one at latitude -89, moved up into the last row, and the one on
  // edges[7].
  EXPECT_EQ(at(4, 7), 2u);
}

// The levels are counted together in slices of the file on every thread: a
// file of several slices gives each level the counts of that level alone,
// every vertex once.
TEST_F(CutLevelChoice, LevelsCountedTogetherMatchEachLevelAlone) {
  std::vector<TCarLoLa> points;
  std::uint64_t state = 12345;
  for (std::size_t i = 0; i < 3 * 65'536 + 17; ++i) {
    // Unsigned overflow wraps by definition, so the fixed seed yields the same points on every
    // run.
    state = state * 6364136223846793005u + 1442695040888963407u;
    // The subtraction is done in 64 bits because the remainder can reach 3,599,999,999, too large
    // for int32; the result fits again.
    const auto lon =
        static_cast<std::int32_t>(static_cast<std::int64_t>((state >> 32) % 3'600'000'000) - 1'800'000'000);
    // Latitudes stay within 85 degrees of the equator, inside the grid, so no vertex depends on
    // being moved into an edge row.
    const auto lat =
        static_cast<std::int32_t>(static_cast<std::int64_t>((state & 0xffffffffu) % 1'700'000'000) - 850'000'000);
    points.push_back({lon, lat});
  }
  Points(points);
  const auto together = CountCellVertices(WorkFile(work_, kWayPointsFile), std::vector<int>{3, 4, 5});
  ASSERT_EQ(together.size(), 3u);
  for (const CellVertexCounts& counts : together) {
    SCOPED_TRACE(counts.level);
    const CellVertexCounts alone = CountCellVertices(WorkFile(work_, kWayPointsFile), counts.level);
    EXPECT_EQ(counts.counts, alone.counts);
    std::uint64_t sum = 0;
    for (const std::uint64_t n : counts.counts) sum += n;
    EXPECT_EQ(sum, points.size());
    // More than a quarter of the cells must be filled, 17 or more of 64 at level 3, so that the
    // equality above does not merely compare zeros.
    EXPECT_GT(std::count_if(counts.counts.begin(), counts.counts.end(), [](std::uint64_t n) { return n > 0; }),
              static_cast<std::ptrdiff_t>(counts.counts.size() / 4));
  }
}

// The share is taken over cells that hold vertices, not over the whole grid: {129} is one heavy of
// one and fails, although 63 cells are empty. Exactly half fails too (2 of 4), and with no
// vertices 0 of 0 is not fewer than half.
TEST_F(CutLevelChoice, FewerThanHalfTheCellsHeavy) {
  // 1 KiB holds 128 vertices.
  struct Case {
    const char* name;
    std::vector<std::size_t> perCell;  // vertices of distinct level-3 cells
    bool passes;
  };
  const Case cases[] = {
      {"one cell at the limit", {128}, true},
      {"one cell above the limit", {129}, false},
      {"two of four heavy", {129, 129, 1, 1}, false},
      {"one of three heavy", {129, 1, 1}, true},
      {"no vertices", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TCarLoLa> points;
    // Steps of 45 degrees from -170 put the groups in columns 0, 1, 2 and 3, all in row 3.
    for (std::size_t cell = 0; cell < c.perCell.size(); ++cell)
      points.insert(points.end(), c.perCell[cell], TCarLoLa{Units(-170 + 45.0 * cell), Units(1)});
    Points(points);
    EXPECT_EQ(ChooseCutLevel(work_, 3, 1), c.passes);
  }
  Points({});
  // Without vertices no level passes, and the choice falls back to the finest.
  EXPECT_EQ(ChooseCutGridLevel(work_, 1), kFinestCutLevel);
  // Vertices spread over three level-4 cells of one level-3 cell: level 3
  // fails (its one cell is heavy), level 4 passes (one of three heavy).
  std::vector<TCarLoLa> split(129, TCarLoLa{Units(1), Units(1)});
  // At level 4 columns are 22.5 degrees wide, so longitudes 1 and 30 part into columns 8 and 9,
  // and latitudes 1 and 30 into rows 7 and 6. The cells hold 129, 100 and 100 vertices; at level 3
  // all 329 share one cell.
  split.insert(split.end(), 100, TCarLoLa{Units(30), Units(1)});
  split.insert(split.end(), 100, TCarLoLa{Units(30), Units(30)});
  Points(split);
  EXPECT_EQ(ChooseCutGridLevel(work_, 1), 4);
  // A missing points file is an error, not the same as a file without vertices.
  EXPECT_THROW(ChooseCutLevel(work_ / "missing", 3, 1), TavraError);
}

TEST_F(CutLevelChoice, TileRolesFollowTheRoleList) {
  std::string text;
  // The CRLF line ends must not remain in the loaded names, as the comparison with "outer" below
  // shows.
  for (int i = 0; i < 12; ++i) text += (i == 3 ? "outer" : i == 7 ? "inner" : "role" + std::to_string(i)) + "\r\n";
  test::WriteFixture(WorkFile(work_, kRoleListFile), text);
  const TileRoleList roles = LoadTileRoleList(work_);
  // Five names are appended to the 12 read, at indexes 12 to 16. Outer and inner get new numbers,
  // 13 and 14, although the list already has them at 3 and 7.
  ASSERT_EQ(roles.StrRoles.size(), 17u);
  EXPECT_EQ(roles.StrRoles[3], "outer");
  EXPECT_EQ(roles.NumRoleWayClipping, 12);
  EXPECT_EQ(roles.NumRoleOuter, 13);
  EXPECT_EQ(roles.NumRoleInner, 14);
  EXPECT_EQ(roles.NumRoleOpenOuter, 15);
  EXPECT_EQ(roles.NumRoleOpenInner, 16);
  EXPECT_EQ(roles.StrRoles[12], "WayClipping");
  EXPECT_EQ(roles.StrRoles[15], "OpenOuter");
  EXPECT_EQ(roles.StrRoles[16], "OpenInner");
  EXPECT_THROW(LoadTileRoleList(work_ / "missing"), TavraError);
}

}  // namespace
}  // namespace tavra::builder
