// The shapefile import into cell files, on shapefiles the tests write with
// shapelib: cells are read back record by record as the map control reads
// them, and every piece must lie in its cell and on its source line.
#include <gtest/gtest.h>

#include <shapefil.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "UnitCommune/ImageSat.h"
#include "platform/Numeric.h"
#include "support/TestFolders.h"
#include "viewer/foundation/tiles/BlockDecoders.h"
#include "viewer/layers/shapes/ShpCells.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;

using Line = std::vector<std::pair<double, double>>;  // longitude, latitude in degrees

// One source shape. Its index in the vector handed to WriteShapefile is the ID that the imported
// records carry, which is how the checks find the source line of a piece. A point is a single part
// with one vertex.
struct Shape {
  std::vector<Line> parts;
  std::vector<std::string> values;  // one per field
};

// Writes base.shp/.shx/.dbf (string fields NAME and CODE) and, when given, base.cpg.
void WriteShapefile(const fs::path& base, int type, const std::vector<Shape>& shapes, const std::string& cpg = {}) {
  // A failed assert here leaves this helper but not the test that called it, so the test then
  // carries on with an incomplete shapefile.
  SHPHandle shp = SHPCreate(base.c_str(), type);
  DBFHandle dbf = DBFCreate((base.string() + ".dbf").c_str());
  ASSERT_NE(shp, nullptr);
  ASSERT_NE(dbf, nullptr);
  ASSERT_GE(DBFAddField(dbf, "NAME", FTString, 40, 0), 0);
  ASSERT_GE(DBFAddField(dbf, "CODE", FTString, 10, 0), 0);
  // Counts table rows in step with the shapes: shapes are appended with index -1, and row s must
  // describe shape s.
  int s = 0;
  for (const Shape& shape : shapes) {
    std::vector<double> x, y;
    std::vector<int> starts;
    for (const Line& part : shape.parts) {
      // shapelib takes the vertices of all parts in one run, with the index where each part
      // begins. Parts of 41, 21 and 10 vertices start at 0, 41 and 62.
      starts.push_back(static_cast<int>(x.size()));
      for (const auto& [lon, lat] : part) {
        x.push_back(lon);
        y.push_back(lat);
      }
    }
    SHPObject* o = SHPCreateObject(type, -1, static_cast<int>(starts.size()), starts.data(), nullptr,
                                   static_cast<int>(x.size()), x.data(), y.data(), nullptr, nullptr);
    ASSERT_GE(SHPWriteObject(shp, -1, o), 0);
    SHPDestroyObject(o);
    for (int f = 0; f < 2; ++f) {
      // A shape with fewer values than fields gets empty strings for the rest, so each row has
      // both fields written.
      const std::string v = f < static_cast<int>(shape.values.size()) ? shape.values[static_cast<std::size_t>(f)] : "";
      DBFWriteStringAttribute(dbf, s, f, v.c_str());
    }
    ++s;
  }
  // Closing writes the headers, including the overall bounds, so both files must be closed before
  // an import opens them.
  SHPClose(shp);
  DBFClose(dbf);
  if (!cpg.empty()) std::ofstream(base.string() + ".cpg") << cpg;
}

// Degrees to the whole global units in which cells store coordinates. Expected positions go
// through this same rounding, so they can be compared exactly with stored ones.
std::int32_t Units(double degrees) {
  return platform::RoundEven32(static_cast<long double>(degrees) * kUnitsPerDegree);
}

// A straight line of n + 1 vertices from a to b.
Line Straight(std::pair<double, double> a, std::pair<double, double> b, int n) {
  // n must be at least 1, since t divides by it. With n = 4 the line has five vertices, at t = 0,
  // 0.25, 0.5, 0.75 and 1.
  Line l;
  for (int i = 0; i <= n; ++i) {
    const double t = static_cast<double>(i) / n;
    l.push_back({a.first + (b.first - a.first) * t, a.second + (b.second - a.second) * t});
  }
  return l;
}

// One piece read back from a cell file, with the column and row of the cell it came from. It owns
// the way, so it can be moved but not copied.
struct Record {
  std::int32_t column, row;
  std::unique_ptr<TStoreWayBase> way;
};

// Every record of every cell of group g, read with LoadSHPFic as the map control reads them.
std::vector<Record> ReadGroup(const TShapeCells& cells, typeBaseSHP g) {
  std::vector<Record> out;
  const TabChainStoreSHP& set = cells.Sets[static_cast<std::size_t>(g)];
  // Entry 0 of Data is not a cell; cells start at 1, so a set holds Data.size() - 1 of them.
  for (std::size_t i = 1; i < set.Data.size(); ++i) {
    const ChainStoreSHP& cell = set.Data[i];
    const fs::path file = cells.Folder / ShpCellFileName(g, cell.C, cell.R);
    std::ifstream in(file, std::ios::binary);
    // A plain expectation, because the fatal asserts of googletest need a function that returns
    // void.
    EXPECT_TRUE(in.good()) << file;
    // The number of records comes from the cell entry, not from the file. Each LoadSHPFic call has
    // to stop exactly at the end of its record, or the next one starts in the wrong place; the
    // end-of-file check after the loop catches both a miscount and leftover bytes.
    for (std::int32_t k = 0; k < cell.Compt; ++k) {
      auto way = std::make_unique<TStoreWayBase>();
      way->LoadSHPFic(in);
      out.push_back({cell.C, cell.R, std::move(way)});
    }
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof()) << file << " holds more than its " << cell.Compt << " records";
  }
  return out;
}

long double DistanceToSegment(TCoordLL p, TCoordLL a, TCoordLL b) {
  // The conversion comes before the subtraction, and the products below stay in long double: the
  // square of a difference of a few degrees is far beyond 32 bits.
  const long double dx = static_cast<long double>(b.XLo) - a.XLo, dy = static_cast<long double>(b.YLa) - a.YLa;
  const long double px = static_cast<long double>(p.XLo) - a.XLo, py = static_cast<long double>(p.YLa) - a.YLa;
  const long double len2 = dx * dx + dy * dy;
  // t is the position of the nearest point along the segment, 0 at a and 1 at b; the clamp makes
  // points past an end measure to that end. A segment of zero length would divide by zero, so it
  // counts as the point a.
  const long double t = len2 == 0 ? 0 : std::clamp((px * dx + py * dy) / len2, 0.0L, 1.0L);
  return std::hypot(px - t * dx, py - t * dy);
}

// The segments of a shape's parts in global units, found by longitude bucket.
class SourceLines {
 public:
  explicit SourceLines(const Shape& shape) {
    for (const Line& part : shape.parts) {
      for (std::size_t j = 1; j < part.size(); ++j) {
        const TCoordLL a{Units(part[j - 1].first), Units(part[j - 1].second)};
        const TCoordLL b{Units(part[j].first), Units(part[j].second)};
        // A step of more than 180 degrees of longitude is a crossing of the antimeridian, not a
        // line across the world. Leaving it out means that a piece wrongly drawn along it finds no
        // source line and fails the distance check.
        if (std::abs(static_cast<std::int64_t>(a.XLo) - b.XLo) > kUnits180Degrees) continue;
        // A segment is entered in every bucket its longitudes touch, so a lookup needs just the
        // buckets around the point. The 64-bit counter matches what Bucket returns.
        for (std::int64_t k = Bucket(std::min(a.XLo, b.XLo)); k <= Bucket(std::max(a.XLo, b.XLo)); ++k)
          buckets_[k].push_back({a, b});
      }
    }
  }
  // Distance to the nearest segment, meant for points close to a line. Segments in buckets further
  // off are not looked at, so a point far from the line may get a larger distance than the true
  // one, or 1e30 if nothing is near; either fails a limit of 1 unit.
  long double Distance(TCoordLL p) const {
    long double best = 1e30L;
    // The margin of 2 units covers the tolerance of 1 unit: a point just over a bucket edge still
    // finds a segment that ends on the other side.
    for (std::int64_t k = Bucket(p.XLo - 2); k <= Bucket(p.XLo + 2); ++k) {
      const auto it = buckets_.find(k);
      if (it == buckets_.end()) continue;
      for (const auto& [a, b] : it->second) best = std::min(best, DistanceToSegment(p, a, b));
    }
    return best;
  }

 private:
  // The shift keeps the dividend positive for the longitudes in use. Division truncates towards
  // zero, so without it -49,999 and 49,999 would share bucket 0, which would be twice as wide as
  // the others.
  static std::int64_t Bucket(std::int64_t lon) { return (lon + kUnits360Degrees) / 50'000; }
  std::map<std::int64_t, std::vector<std::pair<TCoordLL, TCoordLL>>> buckets_;
};

// Checks each record of each group: inside its cell's box and within 1 unit of a source line of its shape.
void ExpectPiecesInCellsAndOnLines(const TShapeCells& cells, const std::vector<Shape>& shapes) {
  // The source lines of a shape are built when its first piece turns up and then reused for its
  // other pieces and groups, as a shape can have thousands of segments.
  std::map<std::int64_t, SourceLines> lines;
  for (std::size_t g = 0; g < 3; ++g) {
    const std::int32_t zd = kShpGroups[g].ZoomDecoup;
    // The grid has 2^zd cells a side: zoom 9 gives columns and rows 0 to 511.
    const std::int32_t last = (1 << zd) - 1;
    for (const Record& r : ReadGroup(cells, static_cast<typeBaseSHP>(g))) {
      ASSERT_GE(r.column, 0);
      ASSERT_LE(r.column, last);
      ASSERT_GE(r.row, 0);
      ASSERT_LE(r.row, last);
      const auto nw = pbf::ImageSat::TileToCoordLL(r.column, r.row, zd);
      const auto se = pbf::ImageSat::TileToCoordLL(r.column + 1, r.row + 1, zd);
      // The outermost cells reach to exactly 180 degrees of longitude and 90 degrees of latitude
      // instead of the tile's own corner, so vertices close to a pole still have a cell that may
      // hold them.
      const std::int32_t west = r.column == 0 ? -kUnits180Degrees : nw.Lon;
      const std::int32_t east = r.column == last ? kUnits180Degrees : se.Lon;
      const std::int32_t north = r.row == 0 ? kUnits90Degrees : nw.Lat;
      const std::int32_t south = r.row == last ? -kUnits90Degrees : se.Lat;
      // The ID is about to index shapes, so a bad one has to end the check here. The cast turns a
      // negative ID into a huge number, which fails as well.
      ASSERT_LT(static_cast<std::size_t>(r.way->ID), shapes.size());
      auto found = lines.find(r.way->ID);
      if (found == lines.end())
        found = lines.emplace(r.way->ID, SourceLines(shapes[static_cast<std::size_t>(r.way->ID)])).first;
      ASSERT_GE(r.way->Count(), 2);
      for (std::int32_t i = 0; i < r.way->Count(); ++i) {
        const TCoordLL p = r.way->GetCoordLL(i);
        // A point cut at a cell border is rounded to whole units, so it may lie 1 unit outside the
        // box.
        EXPECT_TRUE(p.XLo >= west - 1 && p.XLo <= east + 1 && p.YLa >= south - 1 && p.YLa <= north + 1)
            << "group " << g << " cell " << r.column << "_" << r.row << " point " << p.XLo << "," << p.YLa;
        EXPECT_LE(found->second.Distance(p), 1.0L) << "group " << g << " shape " << r.way->ID << " point " << i;
      }
    }
  }
}

// googletest makes a new fixture for each test, so cells_ starts empty and then keeps its state
// across the imports within that test. The source shapefiles go directly into dir_, away from the
// cell files in TMP/SHP, and TearDown removes both.
class ShpCells : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tavra::testing::FreshTestFolder("shp-cells");
    cells_.Folder = dir_ / "TMP" / "SHP";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  TShapeCells cells_;
};

// A pixel halves with each zoom, so zoom 9 is 1/64 of zoom 3: 949,219 / 64 is about 14,832. At
// zoom 20 it is about 7.24 units, kept as 7.
TEST_F(ShpCells, ThresholdsAreOnePixelOfTheGridPerZoom) {
  EXPECT_EQ(ShpPixelThreshold(3), 949'219);
  EXPECT_EQ(ShpPixelThreshold(9), 14'832);
  EXPECT_EQ(ShpPixelThreshold(20), 7);
}

TEST_F(ShpCells, PolygonRingsLinesAcrossCellsAndPointsLandInTheirCells) {
  const std::vector<Shape> shapes = {
      // A polygon of three rings within one cell of the finest grid (cells 0.7 degrees wide).
      {{Straight({10, 0.1}, {10.5, 0.1}, 40), Straight({10.1, 0.2}, {10.4, 0.3}, 20),
        Straight({10.2, 0.4}, {10.45, 0.6}, 9)},
       {"rings", "1"}},
      // A line within one cell of the finest grid.
      {{Straight({12, 0.1}, {12.25, 0.25}, 7)}, {"small", "2"}},
      // A line across many cells of every group.
      {{Straight({-30, -10}, {25, 30}, 3000)}, {"long", "3"}},
      // A point.
      {{{{5, 5}}}, {"point", "4"}},
  };
  const fs::path base = dir_ / "mixed";
  // The file type is arcs for all four shapes, so the last one is an arc with a single vertex; the
  // import has to put it among the points rather than in a cell.
  WriteShapefile(base, SHPT_ARC, shapes);
  ASSERT_TRUE(Charger_TabPoly_SHPERROR(cells_, base, false));
  ExpectPiecesInCellsAndOnLines(cells_, shapes);

  for (std::size_t g = 0; g < 3; ++g) {
    EXPECT_TRUE(fs::exists(cells_.Folder / kShpGroups[g].FirstFile));
    EXPECT_EQ(fs::file_size(cells_.Folder / kShpGroups[g].FirstFile), 0u);
    const auto records = ReadGroup(cells_, static_cast<typeBaseSHP>(g));
    std::map<std::int64_t, int> perShape;
    for (const Record& r : records) ++perShape[r.way->ID];
    // The rings fit in one cell of the finest grid, so no border cuts them and three rings give
    // three records. The long line is cut at borders and has no such fixed count.
    EXPECT_EQ(perShape[0], 3) << "group " << g << ": one piece per ring";
    EXPECT_EQ(perShape.count(3), 0u) << "group " << g << ": a point is never in a cell";
    // Only the cells a line enters have files: as many files as cells.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(cells_.Folder))
      files += e.path().string().ends_with(kShpGroups[g].Suffix) ? 1 : 0;
    EXPECT_EQ(files, cells_.Sets[g].Data.size() - 1) << "group " << g;
  }
  // The small line lies in one cell of the finest grid and is written there whole.
  const auto grand = ReadGroup(cells_, typeBaseSHP::Grand);
  int small = 0;
  for (const Record& r : grand) {
    if (r.way->ID != 1) continue;
    ++small;
    // Straight with n = 7 gives 8 vertices; all are kept when nothing is cut.
    EXPECT_EQ(r.way->Count(), 8);
    // Traced: 0, then "small", then 1, then the CODE value 2, then 2. Nothing separates numbers
    // from values, so a value cannot be told reliably from this text alone.
    EXPECT_EQ(r.way->Field, u"0small122") << "the attribute text: 0, each value and the next field's number";
  }
  EXPECT_EQ(small, 1);
  // Several cells of the long line, each piece starting where the last ended inside a cell.
  std::set<std::pair<std::int32_t, std::int32_t>> longCells;
  for (const Record& r : grand)
    if (r.way->ID == 2) longCells.insert({r.column, r.row});
  // The line covers 55 degrees of longitude, about 78 columns of 0.7 degrees, so 50 leaves a
  // margin.
  EXPECT_GT(longCells.size(), 50u);

  ASSERT_NE(cells_.Points, nullptr);
  ASSERT_EQ(cells_.Points->Count(), 1);
  EXPECT_EQ(cells_.Points->At(0)->ID, 3);
  EXPECT_EQ(cells_.Points->At(0)->GetCoordLL(0), (TCoordLL{Units(5), Units(5)}));
  EXPECT_TRUE(cells_.HasShapes());
}

TEST_F(ShpCells, DisplayZoomComesFromTheLineLength) {
  // Length between T[8] and T[7]: about 1.5 pixels of zoom 8.
  const double degrees = 1.5 * ShpPixelThreshold(8) / static_cast<double>(kUnitsPerDegree);
  // At zoom 7 a pixel is twice as large, so the line is only about 0.75 pixel long there. Zoom 8
  // is the first at which it reaches a full pixel.
  const std::vector<Shape> shapes = {{{Straight({20, 10}, {20 + degrees, 10}, 4)}, {"short", "1"}}};
  const fs::path base = dir_ / "short";
  WriteShapefile(base, SHPT_ARC, shapes);
  ASSERT_TRUE(Charger_TabPoly_SHPERROR(cells_, base, false));
  EXPECT_TRUE(ReadGroup(cells_, typeBaseSHP::Petit).empty()) << "too short for zooms 3 to 6";
  // Both groups store the same Zoom because it depends on the length of the line, not on the grid
  // that cuts it.
  for (typeBaseSHP g : {typeBaseSHP::moyen, typeBaseSHP::Grand}) {
    const auto records = ReadGroup(cells_, g);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].way->Zoom, 8);
  }
}

TEST_F(ShpCells, ADenseLongLineStaysVisibleAtLowZoomsWithoutGaps) {
  // 20,000 vertices 0.0001 degree apart: each 500-vertex stretch is a pixel long at zoom 5 and
  // below one at zoom 4, while the whole line spans many pixels at zoom 3.
  const std::vector<Shape> shapes = {{{Straight({0, 0}, {2, 0}, 20'000)}, {"dense", "1"}}};
  const fs::path base = dir_ / "dense";
  WriteShapefile(base, SHPT_ARC, shapes);
  ASSERT_TRUE(Charger_TabPoly_SHPERROR(cells_, base, false));
  ExpectPiecesInCellsAndOnLines(cells_, shapes);
  for (std::size_t g = 0; g < 3; ++g) {
    const auto records = ReadGroup(cells_, static_cast<typeBaseSHP>(g));
    ASSERT_FALSE(records.empty()) << "group " << g;
    // Shown from zoom 3 on (the line spans several zoom-3 pixels), and end to end:
    // the pieces' longitudes cover the whole line.
    std::vector<std::pair<std::int32_t, std::int32_t>> spans;
    for (const Record& r : records) {
      // The zoom must come from the whole line. A stretch of 500 vertices is 0.05 degree long and
      // would on its own give zoom 5, which would make the line vanish at zooms 3 and 4.
      EXPECT_EQ(r.way->Zoom, 3) << "group " << g;
      // The first and last vertex are enough for the span, as the longitudes of this line rise
      // from start to end.
      spans.push_back({r.way->GetCoordLL(0).XLo, r.way->GetCoordLL(r.way->Count() - 1).XLo});
    }
    // With the pieces sorted by start, one sweep finds gaps: a piece may start at or before the
    // furthest end so far, but not after it.
    std::sort(spans.begin(), spans.end());
    EXPECT_EQ(spans.front().first, 0);
    std::int32_t reach = spans.front().second;
    for (const auto& [a, b] : spans) {
      EXPECT_LE(a, reach) << "group " << g << ": a gap before " << a;
      // A later piece can end before an earlier one, so reach must not move back.
      reach = std::max(reach, b);
    }
    EXPECT_EQ(reach, Units(2)) << "group " << g;
  }
}

TEST_F(ShpCells, AStepAcrossTheAntimeridianEndsThePiece) {
  const std::vector<Shape> shapes = {{{{{178, 60}, {179.5, 60.5}, {-179.5, 61}, {-178, 61.5}}}, {"date line", "1"}}};
  const fs::path base = dir_ / "cross";
  WriteShapefile(base, SHPT_ARC, shapes);
  ASSERT_TRUE(Charger_TabPoly_SHPERROR(cells_, base, false));
  ExpectPiecesInCellsAndOnLines(cells_, shapes);
  for (std::size_t g = 0; g < 3; ++g) {
    const std::int32_t last = (1 << kShpGroups[g].ZoomDecoup) - 1;
    for (const Record& r : ReadGroup(cells_, static_cast<typeBaseSHP>(g))) {
      // The step from 179.5 to -179.5 is 359 degrees as plain numbers. A piece that kept it would
      // be almost as wide as the world, while the two real pieces are 1.5 degrees wide each.
      EXPECT_LT(r.way->BoxWH.iLarg, kUnits90Degrees) << "no piece runs across the world";
      // In a grid of 512 columns, longitude 178 falls in column 509 and -178 in column 2, so both
      // pieces lie near an edge.
      EXPECT_TRUE(r.column <= 5 || r.column >= last - 5) << r.column;
    }
  }
}

TEST_F(ShpCells, ProjectedCoordinatesAreRefusedBeforeAnythingChanges) {
  const fs::path good = dir_ / "good";
  WriteShapefile(good, SHPT_ARC, {{{Straight({1, 1}, {3, 2}, 5)}, {"a", "1"}}});
  // A successful import comes first, so that the refusals below have something they could damage.
  ASSERT_TRUE(Charger_TabPoly_SHPERROR(cells_, good, false));
  const std::size_t cellsBefore = cells_.Sets[2].Data.size();
  const fs::path metres = dir_ / "metres";
  WriteShapefile(metres, SHPT_ARC, {{{{{650'000, 6'860'000}, {652'000, 6'861'000}}}, {"lambert", "1"}}});
  // Caught by hand rather than with EXPECT_THROW because the detail text is checked too: it has to
  // give the reason and the file.
  try {
    Charger_TabPoly_SHPERROR(cells_, metres, false);
    ADD_FAILURE() << "a projected file was imported";
  } catch (const ETavraException& e) {
    EXPECT_NE(e.Detail().find("not in degrees"), std::string::npos) << e.Detail();
    EXPECT_NE(e.Detail().find(metres.string()), std::string::npos) << e.Detail();
  }
  EXPECT_EQ(cells_.Sets[2].Data.size(), cellsBefore);
  EXPECT_EQ(cells_.Sets[2].Fichier, good.string());
  // A missing file is reported by the return value, not by an exception, and also leaves the
  // loaded cells alone.
  EXPECT_FALSE(Charger_TabPoly_SHPERROR(cells_, dir_ / "absent", false));
  EXPECT_EQ(cells_.Sets[2].Data.size(), cellsBefore);
  // A vertex beyond the degrees its header promised: the half import is undone.
  const fs::path lying = dir_ / "lying";
  WriteShapefile(lying, SHPT_ARC, {{{Straight({1, 1}, {3, 2}, 5)}, {"a", "1"}}});
  {
    SHPHandle h = SHPOpen((lying.string() + ".shp").c_str(), "r+b");
    ASSERT_NE(h, nullptr);
    double x[] = {4, 400}, y[] = {1, 1};
    SHPObject* o = SHPCreateSimpleObject(SHPT_ARC, 2, x, y, nullptr);
    SHPWriteObject(h, -1, o);
    SHPDestroyObject(o);
    // Appending the shape widened the bounds to 400. Setting the maximum longitude back to 10
    // before SHPClose writes the header lets the file pass a check of the bounds, so the bad
    // vertex is met only during the import.
    h->adBoundsMax[0] = 10;  // the header still says degrees
    SHPClose(h);
  }
  EXPECT_THROW(Charger_TabPoly_SHPERROR(cells_, lying, false), ETavraException);
  // Unlike the refusal by header, a failure midway does not bring back the earlier import: the
  // cells end up empty.
  EXPECT_FALSE(cells_.HasShapes());
}

TEST_F(ShpCells, AdminLevelKeepsOnlyMarkedShapesAndOneShapeReportsProgressOnce) {
  // Both shapes have CODE 8, so what tells them apart is the marker text in a field value. The
  // kept shape has ID 0, its index in the source file.
  const std::vector<Shape> shapes = {{{Straight({1, 1}, {3, 2}, 5)}, {"[admin_level]", "8"}},
                                     {{Straight({5, 1}, {7, 2}, 5)}, {"other", "8"}}};
  const fs::path base = dir_ / "admin";
  WriteShapefile(base, SHPT_ARC, shapes);
  ASSERT_TRUE(Charger_TabPoly_SHPERROR(cells_, base, true));
  for (std::size_t g = 0; g < 3; ++g)
    for (const Record& r : ReadGroup(cells_, static_cast<typeBaseSHP>(g))) EXPECT_EQ(r.way->ID, 0);

  std::vector<std::pair<std::int32_t, std::int32_t>> calls;
  // Set after the first import, so calls records the second one alone. The callback holds a
  // reference to the local vector and must not be called once this test has ended.
  cells_.OnLoadSHP = [&](const std::string&, std::int32_t percent, std::int32_t seconds) {
    calls.push_back({percent, seconds});
  };
  const fs::path one = dir_ / "one";
  WriteShapefile(one, SHPT_ARC, {shapes[1]});
  ASSERT_TRUE(Charger_TabPoly_SHPERROR(cells_, one, false));
  EXPECT_EQ(calls, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 0}}));
}

TEST_F(ShpCells, AttributeTextsBecomeUtf8FromTheTablesCodePage) {
  struct Case {
    const char* cpg;
    std::string bytes;
  };
  const std::u16string zurich = u"Z\u00fcrich";
  // The byte fc is the letter in ISO-8859-1 and 1252, and c3 bc is the same letter in UTF-8. The
  // last two cases have no .cpg, so the import has to work out from the bytes which of the two it
  // has.
  for (const Case& c : {Case{"ISO-8859-1", "Z\xfcrich"}, Case{"1252", "Z\xfcrich"}, Case{"UTF-8", "Z\xc3\xbcrich"},
                        Case{"", "Z\xc3\xbcrich"}, Case{"", "Z\xfcrich"}}) {
    const fs::path base = dir_ / "names";
    WriteShapefile(base, SHPT_ARC, {{{Straight({1, 1}, {3, 2}, 5)}, {c.bytes, "1"}}, {{{{1, 1}}}, {c.bytes, "2"}}},
                   c.cpg);
    if (c.cpg[0] == '\0') fs::remove(base.string() + ".cpg");
    ASSERT_TRUE(Charger_TabPoly_SHPERROR(cells_, base, false)) << c.cpg;
    const auto records = ReadGroup(cells_, typeBaseSHP::Grand);
    ASSERT_FALSE(records.empty());
    for (const Record& r : records) EXPECT_EQ(r.way->Field, u"0" + zurich + u"112") << "code page \"" << c.cpg << "\"";
    ASSERT_NE(cells_.Points, nullptr);
    EXPECT_EQ(cells_.Points->At(0)->Field, u"0" + zurich + u"122") << "code page \"" << c.cpg << "\"";
    // The search text is UTF-8 whatever the encoding of the table, and the result covers the line
    // (0) as well as the point (1).
    EXPECT_EQ(ShapesWithFieldValue(cells_, 0, "Z\xc3\xbcrich"), (std::vector<std::int64_t>{0, 1}));
  }
}

TEST_F(ShpCells, FieldValuesMatchExactlyNotBySubstring) {
  const std::vector<Shape> shapes = {{{Straight({1, 1}, {3, 2}, 5)}, {"a", "124"}},
                                     {{Straight({5, 1}, {7, 2}, 5)}, {"b", "12"}},
                                     {{Straight({8, 1}, {9, 2}, 5)}, {"c", "312"}}};
  const fs::path base = dir_ / "values";
  WriteShapefile(base, SHPT_ARC, shapes);
  ASSERT_TRUE(Charger_TabPoly_SHPERROR(cells_, base, false));
  // Field 1 is CODE. "12" also occurs at the start of "124" and at the end of "312", so a
  // substring search would return all three shapes.
  EXPECT_EQ(ShapesWithFieldValue(cells_, 1, "12"), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(ShapesWithFieldValue(cells_, 1, "124"), (std::vector<std::int64_t>{0}));
  EXPECT_TRUE(ShapesWithFieldValue(cells_, 5, "12").empty()) << "no such field";
}

TEST_F(ShpCells, ManyCellsNeedFewOpenFiles) {
  // 3,000 short lines, each in a cell of its own at zoom 9, with room for only 40 open files.
  std::vector<Shape> shapes;
  for (int i = 0; i < 3000; ++i) {
    // i % 60 picks the column and the integer division i / 60 the row: 60 columns 5 degrees apart
    // and 50 rows 2.4 degrees apart, both well over the width of a cell.
    const double lon = -170 + (i % 60) * 5.0 + 0.1, lat = -60 + (i / 60) * 2.4 + 0.1;
    shapes.push_back({{Straight({lon, lat}, {lon + 0.2, lat + 0.1}, 3)}, {"s", std::to_string(i)}});
  }
  const fs::path base = dir_ / "many";
  WriteShapefile(base, SHPT_ARC, shapes);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  // Only the soft limit drops. The hard limit stays as it was, so the old value can be restored
  // without privileges.
  low.rlim_cur = 40;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  bool imported = false;
  std::string error;
  // The exception is held back until the limit is restored. The limit applies to the whole
  // process, so leaving the test early would pass it on to the tests that follow.
  try {
    imported = Charger_TabPoly_SHPERROR(cells_, base, false);
  } catch (const std::exception& e) {
    error = e.what();
  }
  setrlimit(RLIMIT_NOFILE, &old);
  ASSERT_TRUE(imported) << error;
  // 3,000 cells plus entry 0. There may be more, as a line that happens to lie over a border is
  // cut into two cells.
  EXPECT_GE(cells_.Sets[2].Data.size(), 3001u);
  ExpectPiecesInCellsAndOnLines(cells_, shapes);
}

}  // namespace
}  // namespace tavra::viewer
