// The request file as the viewer writes it, read back by the extractor's
// reader: line by line for a boundary and a drawn zone, names that would
// break the one-item-per-line rule, and a request written twice.
#include "viewer/tools/extract/ExtractRequest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/TestFolders.h"

using namespace tavra;
using namespace tavra::viewer;

namespace {

namespace fs = std::filesystem;

// Leaf 5 is the only unchecked one, so a filter line written out of order shows up. The repeated
// 30 proves that the numbers keep their order and their duplicates. NodeNumbers stays empty and is
// written as a bare count of 0.
TExtractFeatures SomeFeatures() {
  TExtractFeatures f;
  f.Filters = pbf::StandardRelationTreeLeaves(true);
  f.Filters[5].Checked = false;
  f.AreaNumbers = {30, 7, 30};
  f.LineNumbers = {12};
  return f;
}

// The name passes through BoundaryDisplayName before it reaches the request, so the tests below
// cover the cleaned name, not the raw one.
TExtractGeometry BoundaryGeometry(std::string name) {
  TExtractGeometry g;
  g.ZoneLabel = "62422";
  g.DisplayName = BoundaryDisplayName(name, 62422);
  g.BoundaryId = 62422;
  g.Tiles = {{"tqrs", "OnLine", 0, 0}, {"tqrt", "OnLine", 0, 0}};
  return g;
}

// Binary mode keeps the CR LF pairs as they are on disk; text mode could turn them into plain LF
// on some platforms and hide a wrong line end.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets a folder of its own that is removed afterwards, so a request left by one test
// can't be read by another.
class ExtractRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = tavra::testing::FreshTestFolder("extract-request"); }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

// Band indexes run from 1 for code 20 up to 6 for code 5. A code that names no band, such as 6 or
// 0, gives 0.
TEST_F(ExtractRequestTest, ZoomCodesAndBands) {
  const std::vector<std::pair<std::int32_t, std::size_t>> cases = {{20, 1}, {14, 2}, {11, 3}, {9, 4},
                                                                   {7, 5},  {5, 6},  {6, 0},  {0, 0}};
  for (const auto& [code, band] : cases) EXPECT_EQ(BandIndexOfZoomCode(code), band) << code;
}

TEST_F(ExtractRequestTest, BoundaryRequestLineByLine) {
  const pbf::TExtractionRequest r = MakeExtractionRequest(root_, 14, SomeFeatures(), BoundaryGeometry("Monaco"));
  const fs::path file = WriteViewerExtractionRequest(root_, r);
  EXPECT_EQ(file, root_ / "FilePbf" / "Data.dat1");
  const std::string text = ReadAll(file);
  const std::vector<std::string> lines = pbf::SplitRequestLines(text);
  ASSERT_GT(lines.size(), 100u);
  EXPECT_EQ(lines[0], (root_ / "FilePbf").string() + "/Data.dat");
  EXPECT_EQ(lines[1], "62422Z14");
  EXPECT_EQ(lines[2], "14");
  EXPECT_EQ(lines[3], "90");
  EXPECT_EQ(lines[4], "true*ObNodes*Tother*Troutenone");
  EXPECT_EQ(lines[5], "true*ObWaysLine*Tother*Troutenone");
  EXPECT_EQ(lines[6], "true*ObWaysPoly*Tother*Troutenone");
  EXPECT_EQ(lines[9], "false*ObRelations*Twaterway*Troutenone");
  // Four head lines and 90 filter lines come first. The rest is counted lists: 3 areas (30, 7,
  // 30), 1 line (12), 0 nodes, then the name, the id, and 2 tiles of four lines each.
  const std::size_t a = 4 + 90;
  const std::vector<std::string> rest(lines.begin() + static_cast<std::ptrdiff_t>(a), lines.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"3", "30", "7", "30", "1", "12", "0", "Monaco", "62422", "2", "tqrs",
                                            "OnLine", "0", "0", "tqrt", "OnLine", "0", "0"}));
  // CR LF after every line, the last one too; no byte-order mark.
  EXPECT_EQ(text.substr(0, 1), "/");
  EXPECT_EQ(text.substr(text.size() - 3), "0\r\n");
  // The split makes no empty item after the last line end, so the number of LF equals the number
  // of lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<std::ptrdiff_t>(lines.size()));
  EXPECT_EQ(pbf::ReadExtractionRequest(file.string()), r);

  // Written twice: the file is replaced, not appended to.
  WriteViewerExtractionRequest(root_, r);
  // Comparing the whole text also catches a tail left over from the first write.
  EXPECT_EQ(ReadAll(file), text);
}

TEST_F(ExtractRequestTest, DrawnZoneAndNoCheckedTags) {
  TExtractGeometry g;
  g.ZoneLabel = "FreePolyGon";
  g.DisplayName = "FreePolygon";
  g.Drawn = true;
  g.Polygon = {{10, 20}, {10, 40}, {30, 40}, {30, 20}, {10, 20}};
  TExtractFeatures f;
  f.Filters = pbf::StandardRelationTreeLeaves(false);
  const pbf::TExtractionRequest r = MakeExtractionRequest(root_, 5, f, g);
  const std::vector<std::string> lines = pbf::SplitRequestLines(ReadAll(WriteViewerExtractionRequest(root_, r)));
  EXPECT_EQ(lines[1], "FreePolyGonZ5");
  // 94 is the 4 head lines plus the 90 filters. Three zeros are the empty number lists, "Polygon"
  // marks a drawn zone, 5 counts its points, and each point takes two lines. The name, id 0 and a
  // tile count of 0 end the file.
  const std::vector<std::string> rest(lines.begin() + 94, lines.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"0", "0", "0", "Polygon", "5", "10", "20", "10", "40", "30", "40", "30",
                                            "20", "10", "20", "FreePolygon", "0", "0"}));
  const pbf::TExtractionRequest back = pbf::ParseRequestLines(lines);
  EXPECT_TRUE(back.Drawn);
  EXPECT_EQ(back.Polygon, g.Polygon);
}

// A boundary named "Polygon", with TAB, CR or LF in its name or with no name reads back as
// the boundary it is, with all its tiles.
TEST_F(ExtractRequestTest, NamesThatWouldBreakTheLines) {
  // The empty name still takes up its own line; if that line were dropped, the id would be read as
  // the name and all later items would shift.
  for (const std::string& name :
       {std::string("Polygon"), std::string("Nord\tSüd\r\nOst"), std::string("\t5"), std::string()}) {
    const pbf::TExtractionRequest r = MakeExtractionRequest(root_, 20, SomeFeatures(), BoundaryGeometry(name));
    const pbf::TExtractionRequest back = pbf::ReadExtractionRequest(WriteViewerExtractionRequest(root_, r).string());
    EXPECT_FALSE(back.Drawn) << name;
    EXPECT_EQ(back.BoundaryId, 62422) << name;
    EXPECT_EQ(back.Tiles.size(), 2u) << name;
    EXPECT_EQ(back.DisplayName.find_first_of("\t\r\n"), std::string::npos) << name;
  }
  // The id is appended because a bare "Polygon" in the name's place would be taken for the mark of
  // a drawn zone.
  const pbf::TExtractionRequest polygon = MakeExtractionRequest(root_, 20, SomeFeatures(), BoundaryGeometry("Polygon"));
  EXPECT_EQ(pbf::ReadExtractionRequest(WriteViewerExtractionRequest(root_, polygon).string()).DisplayName,
            "Polygon 62422");
}

}  // namespace
