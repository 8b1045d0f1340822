// The first extraction end to end on real data: a store built from Monaco
// by tavsplit-batch, a box and a drawn polygon extracted by tavjoin-batch
// (nodes and ways; multipolygons and boundaries left out), each result read
// by osmium and compared with the source by tools/extract-compare
// (pyosmium, independent of our codec) against osmium's own extract.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TestFolders.h"
#include "support/common/RealDataSupport.h"
#include "support/common/ToolRunSupport.h"

namespace {

namespace fs = std::filesystem;
using tavra::test::RunToolCommand;
using tavra::test::ToolRun;

const fs::path kMonaco = fs::path(TAVRA_SHARED_DIR) / "data" / "monaco.osm.pbf";
const fs::path kPrg = fs::path(TAVRA_BUILD_ROOT_DIR) / "PRG";
const fs::path kCompare = fs::path(TAVRA_SOURCE_DIR) / "tools" / "extract-compare" / "extract-compare";
constexpr const char* kBox = "7.41,43.72,7.43,43.74";

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

class TavjoinMonacoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One folder per process: ctest runs each test of the suite in its own
    // process, possibly at the same time.
    folder_ = new fs::path(tavra::testing::FreshTestFolder("tavjoin-monaco-" + std::to_string(::getpid())));
    if (!fs::exists(kMonaco)) return;
    const ToolRun split = RunToolCommand(Q(kPrg / "tavsplit-batch") + " " + Q(kMonaco) + " " +
                                         Q(*folder_ / "monaco") + " " + Q(*folder_ / "split-work"));
    splitLog_ = new std::string(split.out);
    const ToolRun featured =
        RunToolCommand(Q(fs::path(TAVRA_BUILD_DIR) / "tools" / "pbfinfo") + " --way-ids --featured " +
                       Q(*folder_ / "monaco.osmtile.pbf") + " > " + Q(*folder_ / "featured.txt"));
    (void)featured;
  }
  static void TearDownTestSuite() {
    fs::remove_all(*folder_);
    delete folder_;
    delete splitLog_;
  }
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(kMonaco) || !tavra::test::RequireOsmiumOrSkip() ||
        !tavra::test::RequireOrSkip(RunToolCommand("/usr/bin/python3 -c 'import osmium'").exitCode == 0,
                                    "python3-pyosmium (Debian package), which tools/extract-compare needs")) {
      return;
    }
    ASSERT_TRUE(fs::exists(*folder_ / "monaco.osmtile.pbf")) << (splitLog_ ? *splitLog_ : "");
  }

  // Extracts the zone, checks the file with osmium and against the source.
  void ExtractAndCheck(const std::string& name, const std::string& zoneArgs, const std::string& osmiumZone,
                       const std::string& compareZone) {
    const fs::path root = *folder_ / (name + "-root");
    fs::create_directories(root);
    // Without --features the run takes every feature of the program root's rules file.
    fs::copy_file(fs::path(TAVRA_SOURCE_DIR) / "data" / "NewTreeViewZoomFinal.txt", root / "NewTreeViewZoomFinal.txt",
                  fs::copy_options::overwrite_existing);
    const fs::path out = *folder_ / name;
    const ToolRun run = RunToolCommand(Q(kPrg / "tavjoin-batch") + " --root " + Q(root) + " --store " +
                                       Q(*folder_ / "monaco.osmtile.pbf") + " " + zoneArgs +
                                       " --no-area-relations " + Q(out));
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const fs::path file = out.string() + ".osm.pbf";
    ASSERT_TRUE(fs::exists(file)) << run.out;

    const ToolRun info = RunToolCommand("osmium fileinfo -e -j " + Q(file));
    ASSERT_EQ(info.exitCode, 0) << info.out;
    EXPECT_NE(info.out.find("\"objects_ordered\": true"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"multiple_versions\": false"), std::string::npos) << info.out;
    const ToolRun refs = RunToolCommand("osmium check-refs -r " + Q(file));
    EXPECT_EQ(refs.exitCode, 0) << refs.out;
    const ToolRun opl = RunToolCommand("osmium cat -f opl " + Q(file) + " > /dev/null");
    EXPECT_EQ(opl.exitCode, 0) << opl.out;

    const fs::path reference = *folder_ / (name + "-osmium.osm.pbf");
    const ToolRun extract = RunToolCommand("osmium extract " + osmiumZone + " -s complete_ways -O -o " +
                                           Q(reference) + " " + Q(kMonaco));
    ASSERT_EQ(extract.exitCode, 0) << extract.out;
    const ToolRun compare = RunToolCommand(Q(kCompare) + " --source " + Q(kMonaco) + " --output " + Q(file) + " " +
                                           compareZone + " --featured " + Q(*folder_ / "featured.txt") +
                                           " --reference " + Q(reference));
    EXPECT_EQ(compare.exitCode, 0) << compare.out;
    EXPECT_NE(compare.out.find("missing: 0"), std::string::npos) << compare.out;
  }

  static fs::path* folder_;
  static std::string* splitLog_;
};

fs::path* TavjoinMonacoTest::folder_ = nullptr;
std::string* TavjoinMonacoTest::splitLog_ = nullptr;

TEST_F(TavjoinMonacoTest, BoxComesBackAsAValidFileOfTheSourceNodesAndWays) {
  if (HasFatalFailure() || IsSkipped()) return;
  ExtractAndCheck("box", std::string("--bbox ") + kBox, std::string("-b ") + kBox, std::string("--bbox ") + kBox);
}

TEST_F(TavjoinMonacoTest, DrawnPolygonComesBackAsAValidFileOfTheSourceNodesAndWays) {
  if (HasFatalFailure() || IsSkipped()) return;
  // A concave zone: its notch cuts ways in and out of the selection.
  const fs::path poly = *folder_ / "zone.poly";
  std::ofstream(poly) << "zone\n1\n   7.41 43.725\n   7.435 43.72\n   7.43 43.745\n   7.42 43.735\n"
                         "   7.415 43.742\n   7.41 43.725\nEND\nEND\n";
  ExtractAndCheck("polygon", "--polygon " + Q(poly), "-p " + Q(poly), "--polygon " + Q(poly));
}

}  // namespace
