// startdata-minimal writes start data that the viewer's own readers accept.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "UnitCommune/PackedStoreFile.h"
#include "platform/ProgramSettings.h"
#include "support/TestFolders.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/tiles/StartDataTables.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/startup/StartChecks.h"
#include "support/paths/BuildTreePaths.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string, not an error, so a comparison with expected
// text still fails for a missing file.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StartDataMinimalTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = tavra::testing::FreshTestFolder("startdata-minimal"); }
  void TearDown() override { fs::remove_all(root_); }
  // Returns the program's output and its exit code. Error output is merged into the text, so a
  // failed run shows its message in the test report.
  std::pair<std::string, int> Run(const std::string& arguments) const {
    return tavra::testing::RunShellCommand(std::string(::tavra::test::BuiltProgram("startdata-minimal")) + " " +
                                           arguments + " 2>&1");
  }
  fs::path root_;
};

TEST_F(StartDataMinimalTest, TheViewerReadersAcceptWhatItWrites) {
  const auto [out, code] = Run(root_.string());
  ASSERT_EQ(code, 0) << out;
  const fs::path data = root_ / "StartData";

  // Each key list has to load without an exception and leave the band with no entries. A fresh
  // band per name keeps one list from hiding what another added.
  for (const char* name : kBandKeyLists) {
    OSMZoom band;
    band.ModeTile = true;
    EXPECT_NO_THROW(LoadZoomBandIndex(band, data / "OSMHeader" / name)) << name;
    EXPECT_TRUE(band.ListPbf.empty());
  }
  // The store must open as a valid packed file whose index holds no keys, which is different from
  // a file of zero length.
  EXPECT_EQ(pbf::TPackedStoreFile(data / "Osm" / kCoarsestBandStore).Index().Keys.size(), 0u);

  const TStartDataTables tables = LoadStartDataTables(data / "Utils");
  EXPECT_TRUE(tables.Boxes.empty());
  EXPECT_TRUE(tables.Populations.empty());
  TabTFeatureBase table;
  // One table takes all three count files in turn. Only the absence of an exception is checked,
  // not what the table holds afterwards.
  EXPECT_NO_THROW(ReadNEWNodeKV(table, data / "Utils" / kNodeCountFile));
  EXPECT_NO_THROW(ReadNEWWayKV(table, data / "Utils" / kWayCountFile));
  EXPECT_NO_THROW(ReadNEWRelKV(table, data / "Utils" / kRelationCountFile));

  TElementIcons icons;
  // An ASSERT, because the checks below would otherwise look at icons that were never loaded.
  ASSERT_NO_THROW(icons = LoadElementIcons(data / "Icons"));
  for (const TImageBGRA* icon : {&icons.Node, &icons.WayLine, &icons.WayArea, &icons.Relation}) {
    EXPECT_EQ(icon->Width, 16);
    EXPECT_EQ(icon->Height, 16);
  }
  // Equal sizes alone would also pass if one picture had been written under every name, so two of
  // the icons are compared by their pixels.
  EXPECT_NE(icons.Node.Pixels, icons.Relation.Pixels);

  EXPECT_EQ(platform::ReadTileDataServer(root_), "");
  EXPECT_EQ(platform::ReadProgramSetting(root_, kConverterSigningKeySetting), "");
}

TEST_F(StartDataMinimalTest, PresentFilesAreKeptAndBadArgumentsRefused) {
  const fs::path keyList = root_ / "StartData" / "OSMHeader" / "headerz6z8";
  fs::create_directories(keyList.parent_path());
  // The list is put there beforehand under a lower-case name. The program must take it for the
  // existing "HeaderZ6Z8": its text stays as it was and no second file appears beside it.
  std::ofstream(keyList) << "tq\n";
  ASSERT_EQ(Run(root_.string()).second, 0);
  EXPECT_EQ(Read(keyList), "tq\n");
  EXPECT_FALSE(fs::exists(root_ / "StartData" / "OSMHeader" / "HeaderZ6Z8"));
  // The first run filled in the files that were lacking, so a second run on the same folder finds
  // them present and still succeeds.
  const auto [again, code] = Run(root_.string());
  EXPECT_EQ(code, 0);
  EXPECT_NE(again.find("0 files written"), std::string::npos) << again;

  // Exit code 2 is expected both for no argument and for a folder that does not exist.
  EXPECT_EQ(Run("").second, 2);
  EXPECT_EQ(Run((root_ / "absent").string()).second, 2);
}

}  // namespace
}  // namespace tavra::viewer
