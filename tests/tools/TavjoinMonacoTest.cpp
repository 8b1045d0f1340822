// Extractions end to end on real data: a store built from Monaco by
// tavsplit-batch, a box and a drawn polygon extracted by tavjoin-batch, with
// and without multipolygons and boundaries, each result read by osmium and
// compared with the source by tools/extract-compare (pyosmium, independent
// of our codec) against osmium's own extract; and the multipolygon test
// cases, whose every relation osmium assembles must come back whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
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
  // With area relations the relations are checked too, and the ways and
  // relations osmium's smart extract keeps are counted, not required.
  void ExtractAndCheck(const std::string& name, const std::string& zoneArgs, const std::string& osmiumZone,
                       const std::string& compareZone, bool areaRelations = false) {
    const fs::path root = *folder_ / (name + "-root");
    fs::create_directories(root);
    // Without --features the run takes every feature of the program root's rules file.
    fs::copy_file(fs::path(TAVRA_SOURCE_DIR) / "data" / "NewTreeViewZoomFinal.txt", root / "NewTreeViewZoomFinal.txt",
                  fs::copy_options::overwrite_existing);
    const fs::path out = *folder_ / name;
    const ToolRun run = RunToolCommand(Q(kPrg / "tavjoin-batch") + " --root " + Q(root) + " --store " +
                                       Q(*folder_ / "monaco.osmtile.pbf") + " " + zoneArgs +
                                       (areaRelations ? " " : " --no-area-relations ") + Q(out));
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const fs::path file = out.string() + ".osm.pbf";
    ASSERT_TRUE(fs::exists(file)) << run.out;

    const ToolRun info = RunToolCommand("osmium fileinfo -e -j " + Q(file));
    ASSERT_EQ(info.exitCode, 0) << info.out;
    EXPECT_NE(info.out.find("\"objects_ordered\": true"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"multiple_versions\": false"), std::string::npos) << info.out;
    const ToolRun refs = RunToolCommand("osmium check-refs -r " + Q(file));
    EXPECT_EQ(refs.exitCode, 0) << refs.out;
    const ToolRun areas = RunToolCommand("osmium export -E -f geojsonseq -O -o /dev/null " + Q(file));
    EXPECT_EQ(areas.exitCode, 0) << areas.out;
    const ToolRun opl = RunToolCommand("osmium cat -f opl " + Q(file) + " > /dev/null");
    EXPECT_EQ(opl.exitCode, 0) << opl.out;

    const fs::path reference = *folder_ / (name + "-osmium.osm.pbf");
    const ToolRun extract = RunToolCommand("osmium extract " + osmiumZone + " -s " +
                                           (areaRelations ? "smart" : "complete_ways") + " -O -o " + Q(reference) +
                                           " " + Q(kMonaco));
    ASSERT_EQ(extract.exitCode, 0) << extract.out;
    const ToolRun compare = RunToolCommand(Q(kCompare) + " --source " + Q(kMonaco) + " --output " + Q(file) + " " +
                                           compareZone + " --featured " + Q(*folder_ / "featured.txt") +
                                           " --reference " + Q(reference));
    if (!areaRelations) {
      EXPECT_EQ(compare.exitCode, 0) << compare.out;
      EXPECT_NE(compare.out.find("missing: 0"), std::string::npos) << compare.out;
      return;
    }
    std::cout << compare.out;
    EXPECT_NE(compare.out.find("relations in the reference with a member here: "), std::string::npos) << compare.out;
    for (const char* fault : {"relation not in the source", "relation tags differ", "member role differs",
                              "way not in the source", "way tags differ", "vertex off its source way",
                              "tagged node not in", "tagged node tags", "tagged node moved"}) {
      EXPECT_EQ(compare.out.find(fault), std::string::npos) << fault << "\n" << compare.out;
    }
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

TEST_F(TavjoinMonacoTest, BoxWithAreaRelationsComesBackWithEveryRelationValid) {
  if (HasFatalFailure() || IsSkipped()) return;
  ExtractAndCheck("box-relations", std::string("--bbox ") + kBox, std::string("-b ") + kBox,
                  std::string("--bbox ") + kBox, true);
}

TEST_F(TavjoinMonacoTest, DrawnPolygonWithAreaRelationsComesBackWithEveryRelationValid) {
  if (HasFatalFailure() || IsSkipped()) return;
  const fs::path poly = *folder_ / "zone-relations.poly";
  std::ofstream(poly) << "zone\n1\n   7.41 43.725\n   7.435 43.72\n   7.43 43.745\n   7.42 43.735\n"
                         "   7.415 43.742\n   7.41 43.725\nEND\nEND\n";
  ExtractAndCheck("polygon-relations", "--polygon " + Q(poly), "-p " + Q(poly), "--polygon " + Q(poly), true);
}

// The ids of the relations osmium assembles into areas from a file.
std::set<std::string> AssembledRelations(const fs::path& file) {
  const ToolRun run = RunToolCommand("osmium export -a type,id -f geojsonseq -O -o - " + Q(file) +
                                     " 2>/dev/null | grep -o '\"@type\":\"relation\",\"@id\":[0-9]*'"
                                     " | grep -o '[0-9]*$'");
  std::set<std::string> ids;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) ids.insert(line);
  return ids;
}

TEST(TavjoinMultipolygonCases, EveryRelationOsmiumAssemblesComesBackWhole) {
  const fs::path cases = fs::path(TAVRA_SHARED_DIR) / "data" / "multipolygon-cases.osm.pbf";
  if (!tavra::test::RequireInputOrSkip(cases) || !tavra::test::RequireOsmiumOrSkip()) return;
  const fs::path folder = tavra::testing::FreshTestFolder("tavjoin-mpcases-" + std::to_string(::getpid()));
  const ToolRun split =
      RunToolCommand(Q(kPrg / "tavsplit-batch") + " " + Q(cases) + " " + Q(folder / "cases") + " " + Q(folder / "w"));
  ASSERT_EQ(split.exitCode, 0) << split.out;
  fs::create_directories(folder / "root");
  fs::copy_file(fs::path(TAVRA_SOURCE_DIR) / "data" / "NewTreeViewZoomFinal.txt",
                folder / "root" / "NewTreeViewZoomFinal.txt");
  // A box round every case.
  const ToolRun run = RunToolCommand(Q(kPrg / "tavjoin-batch") + " --root " + Q(folder / "root") + " --store " +
                                     Q(folder / "cases.osmtile.pbf") + " --bbox -0.01,-0.02,0.03,0.01 " +
                                     Q(folder / "out"));
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const fs::path file = folder / "out.osm.pbf";
  EXPECT_EQ(RunToolCommand("osmium check-refs -r " + Q(file)).exitCode, 0);
  const ToolRun areas = RunToolCommand("osmium export -E -f geojsonseq -O -o /dev/null " + Q(file));
  EXPECT_EQ(areas.exitCode, 0) << areas.out;
  const std::set<std::string> source = AssembledRelations(cases);
  const std::set<std::string> ours = AssembledRelations(file);
  EXPECT_FALSE(source.empty());
  for (const std::string& id : source) EXPECT_TRUE(ours.count(id)) << "relation " << id << " does not come back";
  fs::remove_all(folder);
}

}  // namespace
