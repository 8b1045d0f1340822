/*
 * Writes selection rings to a shapefile in a fresh temporary folder and reads the result back,
 * with shapelib and with a Python reader. Rings go in as integers of 1e-7 degree and must come out
 * in degrees, the outer ring clockwise and the hole counter-clockwise, with one record that
 * carries the id. The writer also fills a box passed by reference, in the input's integer units,
 * and returns whether a shape was written.
 */
#include "Tavjoin/selection/SelectionShapefile.h"

#include <shapefil.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "Tavjoin/ExtractError.h"
#include "support/common/RealDataSupport.h"
#include "support/common/ToolRunSupport.h"

namespace tavra::tavjoin {
namespace {

namespace fs = std::filesystem;

class SelectionShapefileTest : public ::testing::Test {
 protected:
  // The random number keeps runs that share the temp directory apart. base_ has no extension
  // because the writer and the shapelib openers take the common stem of the files.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavra-selection-shp-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    base_ = dir_ / "Poly";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  fs::path base_;
};

// Twice the signed area in the plane (x east, y north): negative when the
// ring runs clockwise.
double SignedArea(const SHPObject& shape, int part) {
  // panPartStart holds each part's first vertex; the last part has no successor and ends at
  // nVertices.
  const int begin = shape.panPartStart[part];
  const int end = part + 1 < shape.nParts ? shape.panPartStart[part + 1] : shape.nVertices;
  double sum = 0;
  // A closed ring repeats its first vertex at the end, so these pairs cover each edge without
  // wrapping round.
  for (int i = begin; i + 1 < end; ++i) {
    sum += shape.padfX[i] * shape.padfY[i + 1] - shape.padfX[i + 1] * shape.padfY[i];
  }
  return sum;
}

// A hole given clockwise inside an outer ring given counter-clockwise (the
// reverse of the format's rule), and a 3-point ring, which is left out.
const TRings kPolygon{
    {{15000000, -7500000}, {35000000, -7500000}, {35000000, 12500000}, {15000000, 12500000}, {15000000, -7500000}},
    {{20000000, 0}, {20000000, 5000000}, {25000000, 5000000}, {25000000, 0}, {20000000, 0}},
    {{0, 0}, {1, 1}, {0, 0}},
};

TEST_F(SelectionShapefileTest, WritesDegreesOrientedRingsAndTheRelationId) {
  pbf::THeaderBBoxRecord box;
  ASSERT_TRUE(WriteSelectionShapefile(kPolygon, base_, "174562", box));
  // The order is left, right, top, bottom. The dropped 3-point ring does not count: its x of 0
  // would otherwise become the left side.
  EXPECT_EQ(box, (pbf::THeaderBBoxRecord{15000000, 35000000, 12500000, -7500000}));
  for (const char* leftover : {"Poly-writing.shp", "Poly-writing.shx", "Poly-writing.dbf"}) {
    EXPECT_FALSE(fs::exists(dir_ / leftover)) << leftover;
  }

  SHPHandle shp = SHPOpen(base_.c_str(), "rb");
  ASSERT_NE(shp, nullptr);
  int count = 0;
  int type = 0;
  SHPGetInfo(shp, &count, &type, nullptr, nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(type, SHPT_POLYGON);
  SHPObject* shape = SHPReadObject(shp, 0);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->nParts, 2);
  EXPECT_EQ(shape->nVertices, 10);
  bool sawCorner = false;
  // 15000000 and -7500000 become 1.5 and -0.75, which a double holds exactly, so == works here.
  // Searching all vertices leaves open where a reversed ring starts.
  for (int i = 0; i < shape->nVertices; ++i)
    sawCorner = sawCorner || (shape->padfX[i] == 1.5 && shape->padfY[i] == -0.75);
  EXPECT_TRUE(sawCorner);
  EXPECT_LT(SignedArea(*shape, 0), 0);  // outer clockwise
  EXPECT_GT(SignedArea(*shape, 1), 0);  // hole counter-clockwise
  SHPDestroyObject(shape);
  SHPClose(shp);

  DBFHandle dbf = DBFOpen(base_.c_str(), "rb");
  ASSERT_NE(dbf, nullptr);
  // Room for a field name of 11 characters and the terminating zero.
  char name[12] = {};
  int width = 0;
  int decimals = 0;
  EXPECT_EQ(DBFGetFieldInfo(dbf, 0, name, &width, &decimals), FTString);
  EXPECT_STREQ(name, kSelectionIdField);
  EXPECT_EQ(width, kSelectionIdFieldWidth);
  ASSERT_EQ(DBFGetRecordCount(dbf), 1);
  // shapelib returns a pointer into its own storage, so the text is compared before DBFClose.
  EXPECT_STREQ(DBFReadStringAttribute(dbf, 0, 0), "174562");
  DBFClose(dbf);
}

TEST_F(SelectionShapefileTest, ReadsBackWithAnIndependentReader) {
  const bool havePyshp = test::RunToolCommand("/usr/bin/python3 -c 'import shapefile'").exitCode == 0;
  if (!test::RequireOrSkip(havePyshp, "python3-pyshp (Debian's python3 with the shapefile module)")) return;
  pbf::THeaderBBoxRecord box;
  ASSERT_TRUE(WriteSelectionShapefile(kPolygon, base_, "5986438", box));
  const fs::path script = dir_ / "read.py";
  // The stream is a temporary that closes at the end of this statement, so the script is complete
  // before Python runs it.
  std::ofstream(script)
      << "import shapefile, sys\n"
         "r = shapefile.Reader(sys.argv[1])\n"
         "s = r.shape(0)\n"
         "pts = s.points\n"
         "ends = list(s.parts[1:]) + [len(pts)]\n"
         "for b, e in zip(s.parts, ends):\n"
         "  a = sum(pts[i][0]*pts[i+1][1] - pts[i+1][0]*pts[i][1] for i in range(b, e - 1))\n"
         "  print('cw' if a < 0 else 'ccw', end=' ')\n"
         "print(r.shapeType, len(r), r.fields[1][0], r.record(0)[0], (1.5, -0.75) in [tuple(p) for p in pts])\n";
  const test::ToolRun run = test::RunToolCommand("/usr/bin/python3 " + script.string() + " " + base_.string());
  EXPECT_EQ(run.exitCode, 0) << run.out;
  // 5 is the polygon shape type and 1 the record count. The script reads fields[1] because pyshp
  // puts a deletion flag in fields[0].
  EXPECT_EQ(run.out, "cw ccw 5 1 OSMID 5986438 True\n");
}

TEST_F(SelectionShapefileTest, RingsOfThreePointsOrFewerLeaveAnEmptyShapefile) {
  pbf::THeaderBBoxRecord box;
  EXPECT_FALSE(WriteSelectionShapefile({{{0, 0}, {1, 1}, {0, 0}}, {}}, base_, "", box));
  // With no ring left the box is inverted: left above right and bottom above top.
  EXPECT_EQ(box, (pbf::THeaderBBoxRecord{2147483647, -2147483647, -2147483647, 2147483647}));
  SHPHandle shp = SHPOpen(base_.c_str(), "rb");
  ASSERT_NE(shp, nullptr);
  int count = -1;
  SHPGetInfo(shp, &count, nullptr, nullptr, nullptr);
  EXPECT_EQ(count, 0);
  SHPClose(shp);
  DBFHandle dbf = DBFOpen(base_.c_str(), "rb");
  ASSERT_NE(dbf, nullptr);
  EXPECT_EQ(DBFGetRecordCount(dbf), 0);
  DBFClose(dbf);
}

TEST_F(SelectionShapefileTest, ADrawnZoneHasAnEmptyIdAndAMissingFolderIsAnError) {
  pbf::THeaderBBoxRecord box;
  ASSERT_TRUE(WriteSelectionShapefile(kPolygon, base_, "", box));
  DBFHandle dbf = DBFOpen(base_.c_str(), "rb");
  ASSERT_NE(dbf, nullptr);
  EXPECT_STREQ(DBFReadStringAttribute(dbf, 0, 0), "");
  DBFClose(dbf);
  // The writer throws instead of creating the absent folder.
  EXPECT_THROW(WriteSelectionShapefile(kPolygon, dir_ / "missing" / "Poly", "1", box), EExtractError);
}

}  // namespace
}  // namespace tavra::tavjoin
