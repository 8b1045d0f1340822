// A build run checks its rules file completely before it touches the input or
// the work folder; a small input and monaco run through every stage into a
// store file whose tiles decode and hold every featured way, with the step log
// line by line and the work folder gone afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
// GCC 12 with the sanitizers at -O1 reports a std::function inside the
// library's regex compiler as maybe used uninitialized: a false report on the
// library's own code, silenced for this header only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <vector>

#include <algorithm>
#include <cstdio>
#include <set>

#include "UnitCommune/PackedStoreFile.h"
#include "builder/BuildPipeline.h"
#include "builder/BuilderError.h"
#include "builder/features/E1UnitBuildFeatures.h"
#include "support/builder/PbfFixtureSupport.h"
#include "support/builder/SpreadSupport.h"
#include "support/builder/TileSupport.h"
#include "support/common/RealDataSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace fs = std::filesystem;
using namespace tavra::builder;
using namespace tavra::builder::test;

namespace {

// Keeps the step log; asks to cancel once a line starting with `cancelAt` has been logged.
class LogHost final : public BuildHost {
 public:
  void Log(std::string_view line) override {
    lines.emplace_back(line);
    if (!cancelAt.empty() && line.starts_with(cancelAt)) cancel = true;
  }
  void ReplaceLastLog(std::string_view line) override {
    if (lines.empty()) lines.emplace_back();
    lines.back() = line;
    progress.emplace_back(line);
  }
  void Progress(int) override {}
  bool Cancelled() const override { return cancel; }
  bool Logged(std::string_view prefix) const {
    for (const auto& line : lines)
      if (line.starts_with(prefix)) return true;
    return false;
  }
  std::string cancelAt;
  bool cancel = false;
  std::vector<std::string> lines;
  std::vector<std::string> progress;  // every text that replaced the last line
};

// The rules file of the program beside a fresh root.
void CopyRules(const fs::path& root) {
  fs::copy_file(fs::path(::tavra::test::SourceDir()) / "data/NewTreeViewZoomFinal.txt",
                root / "NewTreeViewZoomFinal.txt");
}

// A cafe on a three-point residential street, or on the streets `streets`.
void WriteSmallInput(const fs::path& file,
                     const std::vector<FixtureWay>& streets = {{10, {1, 2, 3}, {{"highway", "residential"}}}}) {
  FixtureFile contents;
  FixtureBlock nodes;
  nodes.dense = {
      {1, 437300000, 74200000, {{"amenity", "cafe"}}}, {2, 437310000, 74210000, {}}, {3, 437320000, 74230000, {}}};
  FixtureBlock ways;
  ways.ways = streets;
  contents.blocks = {nodes, ways};
  WriteFixture(file, EncodeFile(contents));
}

BuildRequest RequestIn(const fs::path& root, const fs::path& input) {
  fs::create_directories(root / "PRG");
  BuildRequest request;
  request.paths = MakeBuildPaths(root, input);
  request.outputBase = input.parent_path() / "out";
  return request;
}

}  // namespace

TEST(BuildPipeline, BadRulesFileFailsBeforeAnyWork) {
  struct Case {
    const char* name;
    const char* contents;  // nullptr: no rules file at all
  };
  const Case cases[] = {
      {"missing", nullptr},
      {"empty", ""},
      {"number column not a number", "10\t1\tRoads\n2x0\t2\tMotorway\t[highway]=motorway\tcheck\t0\t80\t0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = FreshFolder(std::string("pipeline-rules-") + c.name);
    if (c.contents != nullptr) std::ofstream(root / "NewTreeViewZoomFinal.txt") << c.contents;
    // The input does not exist either: the rules must be what is reported.
    const BuildRequest request = RequestIn(root, root / "absent.osm.pbf");
    LogHost host;
    try {
      RunBuild(request, host);
      ADD_FAILURE() << "the run went on";
    } catch (const BuilderError& e) {
      EXPECT_NE(std::string(e.what()).find("NewTreeViewZoomFinal.txt"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(host.lines.empty()) << "no step may start: " << host.lines.front();
    fs::remove_all(root);
  }
}

TEST(BuildPipeline, AWorkFolderTheBuilderDidNotMakeIsLeftAlone) {
  // A program in ~/PRG has ~ as its root: a tmp folder below it is the user's own.
  const fs::path root = FreshFolder("pipeline-foreign-work");
  fs::copy_file(fs::path(::tavra::test::SourceDir()) / "data/NewTreeViewZoomFinal.txt",
                root / "NewTreeViewZoomFinal.txt");
  fs::create_directories(root / "tmp" / "pbfTile");
  WriteFixture(root / "tmp" / "pbfTile" / "notes.txt", "mine");
  const BuildRequest request = RequestIn(root, root / "absent.osm.pbf");
  EXPECT_EQ(request.paths.RepTmp, root / "TMP" / "pbfTile");
  // Even spelt exactly, a work folder holding files the builder did not write is refused.
  fs::create_directories(root / "TMP" / "pbfTile");
  WriteFixture(root / "TMP" / "pbfTile" / "notes.txt", "mine too");
  LogHost host;
  EXPECT_THROW(RunBuild(request, host), BuilderError);
  EXPECT_TRUE(fs::exists(root / "tmp" / "pbfTile" / "notes.txt"));
  EXPECT_TRUE(fs::exists(root / "TMP" / "pbfTile" / "notes.txt"));
  fs::remove_all(root);
}

TEST(BuildPipeline, SmallInputBecomesAStoreFile) {
  const fs::path root = FreshFolder("pipeline-small");
  CopyRules(root);
  WriteSmallInput(root / "small.osm.pbf");

  const BuildRequest request = RequestIn(root, root / "small.osm.pbf");
  LogHost host;
  const BuildResult result = RunBuild(request, host);
  EXPECT_EQ(result.outcome, BuildOutcome::Completed);
  EXPECT_EQ(result.totals.nodes, 3u);
  EXPECT_EQ(result.totals.ways, 1u);
  EXPECT_GE(result.cutLevel, 3);
  EXPECT_LE(result.cutLevel, 6);
  EXPECT_TRUE(result.storeWritten);
  EXPECT_EQ(result.storeFile, root / "out.osmtile.pbf");
  EXPECT_EQ(result.tiles, 1u);
  const tavra::pbf::TPackedStoreFile store(result.storeFile);
  EXPECT_EQ(store.Index().Count(), 1u);
  EXPECT_FALSE(fs::exists(request.paths.RepTmp));
  EXPECT_FALSE(fs::exists(root / "out.osmtile.pbf.tmp"));
  EXPECT_TRUE(host.progress.empty()) << "a single cell keeps the line \"Build Tiles\"";
  fs::remove_all(root);
}

// References to nodes the input does not hold are counted and reported
// whatever their ids: one in the bucket table's range and one beyond it (the
// table covers the input's node ids); the store is written.
TEST(BuildPipeline, DanglingWayReferencesAreReportedWhateverTheirIds) {
  const fs::path root = FreshFolder("pipeline-dangling");
  CopyRules(root);
  WriteSmallInput(root / "dangling.osm.pbf", {{10, {1, 2, 5, 3}, {{"highway", "residential"}}},
                                              {11, {1, 90000000000000, 3}, {{"highway", "residential"}}}});
  const BuildRequest request = RequestIn(root, root / "dangling.osm.pbf");
  LogHost host;
  const BuildResult result = RunBuild(request, host);
  EXPECT_EQ(result.outcome, BuildOutcome::Completed);
  EXPECT_TRUE(result.storeWritten);
  EXPECT_NE(std::find(host.lines.begin(), host.lines.end(), "Error NodesWays: 2"), host.lines.end());
  fs::remove_all(root);
}

// The cutting's notes reach the step log of a real run: a zoom-24 tile over
// the limit (a way of 300 points within a metre, with a limit of 1 KiB), and a
// multipolygon whose member way has the id that tiles give their edge ways.
TEST(BuildPipeline, CuttingNotesReachTheStepLog) {
  const fs::path root = FreshFolder("pipeline-notes");
  CopyRules(root);
  FixtureFile contents;
  FixtureBlock nodes;
  std::vector<std::int64_t> dense;
  const std::int64_t ring[] = {1, 2, 3, 4};
  const std::int32_t corners[][2] = {
      {437400000, 74300000}, {437500000, 74300000}, {437500000, 74400000}, {437400000, 74400000}};
  for (int k = 0; k < 4; ++k) nodes.dense.push_back({ring[k], corners[k][0], corners[k][1], {}});
  for (std::int64_t i = 0; i < 300; ++i) {
    nodes.dense.push_back({100 + i, 437300000 + (i % 10), 74200000 + (i / 10) % 10, {}});
    dense.push_back(100 + i);
  }
  FixtureBlock ways;
  ways.ways = {{10, dense, {{"highway", "residential"}}}, {999999999, {1, 2, 3, 4, 1}, {}}};
  FixtureBlock relations;
  relations.relations = {{20, {{1, 999999999, "outer"}}, {{"type", "multipolygon"}, {"landuse", "forest"}}}};
  contents.blocks = {nodes, ways, relations};
  WriteFixture(root / "notes.osm.pbf", EncodeFile(contents));

  BuildRequest request = RequestIn(root, root / "notes.osm.pbf");
  request.TailleMaxTileKo = 1;
  LogHost host;
  const BuildResult result = RunBuild(request, host);
  EXPECT_TRUE(result.storeWritten);
  const auto logged = [&](std::string_view part) {
    return std::any_of(host.lines.begin(), host.lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
  };
  std::string log;
  for (const std::string& line : host.lines) log += line + "\n";
  EXPECT_TRUE(logged("at zoom 24 holds about")) << log;
  EXPECT_TRUE(logged("relation 20 has a member way with the id 999999999")) << log;
  fs::remove_all(root);
}

// Cancelling: before the tile stage the work folder is kept; during it the
// batch completes, "Total Time: " is logged and the work folder deleted;
// after the packing the store stays. Only then is the store written.
TEST(BuildPipeline, CancelOutcomes) {
  struct Case {
    const char* cancelAt;
    bool storeWritten;
    bool workFolderKept;
    const char* lastLoggedStep;
  };
  const Case cases[] = {
      {"Relations: 0", false, true, "Relations: "},       {"Build Features", false, true, "Build Features"},
      {"Build Zoom ", false, true, "Time Build Zoom"},    {"Build Tiles", false, false, "Total Time: "},
      {"Size of PbfLoLa: ", true, false, "Total Time: "},
  };
  const fs::path root = FreshFolder("pipeline-cancel");
  CopyRules(root);
  WriteSmallInput(root / "small.osm.pbf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cancelAt);
    const BuildRequest request = RequestIn(root, root / "small.osm.pbf");
    LogHost host;
    host.cancelAt = c.cancelAt;
    const BuildResult result = RunBuild(request, host);
    const fs::path store = root / "out.osmtile.pbf";
    EXPECT_EQ(result.storeWritten, c.storeWritten);
    EXPECT_EQ(fs::exists(store), c.storeWritten);
    EXPECT_EQ(result.outcome, c.storeWritten ? BuildOutcome::Completed : BuildOutcome::Cancelled);
    EXPECT_EQ(fs::exists(request.paths.RepTmp), c.workFolderKept);
    ASSERT_GE(host.lines.size(), 2u);
    if (c.storeWritten) {
      EXPECT_TRUE(host.lines.back().starts_with("Total Time: ")) << host.lines.back();
    } else {
      EXPECT_EQ(host.lines.back(), kCancelledLine);
      auto step = host.lines.rbegin() + 1;
      while (step != host.lines.rend() && *step == " ") ++step;
      ASSERT_NE(step, host.lines.rend());
      EXPECT_TRUE(step->starts_with(c.lastLoggedStep)) << *step;
      EXPECT_FALSE(host.Logged("Size of PbfLoLa: "));
    }
    EXPECT_FALSE(fs::exists(root / "out.osmtile.pbf.tmp"));
    fs::remove(store);
  }
  fs::remove_all(root);
}

// Cafes in 31 cells of the cut grid: two batches of 30 and 1 cells, each
// followed by its progress line, and a store with a tile per cell.
TEST(BuildPipeline, CellsAreCutInBatchesWithAProgressLine) {
  const fs::path root = FreshFolder("pipeline-batches");
  CopyRules(root);
  FixtureFile contents;
  FixtureBlock nodes;
  std::int64_t id = 1;
  for (const double lat : {82.0, 72.0, 50.0, 20.0})
    for (int column = 0; column < 8 && id <= 31; ++column, ++id)
      nodes.dense.push_back({id,
                             static_cast<std::int32_t>((lat)*1e7),
                             static_cast<std::int32_t>((-170.0 + 45.0 * column) * 1e7),
                             {{"amenity", "cafe"}}});
  contents.blocks = {nodes};
  WriteFixture(root / "cafes.osm.pbf", EncodeFile(contents));

  const BuildRequest request = RequestIn(root, root / "cafes.osm.pbf");
  LogHost host;
  const BuildResult result = RunBuild(request, host);
  EXPECT_TRUE(result.storeWritten);
  EXPECT_EQ(host.progress, (std::vector<std::string>{"Build Tiles 30/31", "Build Tiles 31/31"}));
  const auto tilesLine = std::find(host.lines.begin(), host.lines.end(), "Build Tiles 31/31");
  ASSERT_NE(tilesLine, host.lines.end()) << "the progress line replaces \"Build Tiles\"";
  ASSERT_NE(tilesLine + 1, host.lines.end());
  EXPECT_TRUE(tilesLine[1].starts_with("Time Build Tiles: ")) << tilesLine[1];
  const tavra::pbf::TPackedStoreFile store(result.storeFile);
  EXPECT_EQ(store.Index().Count(), 31u);
  EXPECT_EQ(result.tiles, 31u);
  fs::remove_all(root);
}

// Monaco needs the coarsest cut grid, and the step log has the driver's layout
// line by line, up to the stages that exist.
TEST(BuildPipeline, MonacoCutsAtLevelThreeWithTheStepLog) {
  const fs::path monaco = fs::path(::tavra::test::SharedDir()) / "data/monaco.osm.pbf";
  if (!tavra::test::RequireInputOrSkip(monaco)) return;
  const fs::path root = FreshFolder("pipeline-monaco");
  fs::copy_file(fs::path(::tavra::test::SourceDir()) / "data/NewTreeViewZoomFinal.txt",
                root / "NewTreeViewZoomFinal.txt");
  BuildRequest request = RequestIn(root, monaco);
  request.outputBase = root / "monaco";
  LogHost host;
  const BuildResult result = RunBuild(request, host);
  EXPECT_EQ(result.outcome, BuildOutcome::Completed);
  EXPECT_EQ(result.cutLevel, 3);
  EXPECT_TRUE(result.storeWritten);
  EXPECT_EQ(result.storeFile, root / "monaco.osmtile.pbf");
  EXPECT_FALSE(fs::exists(request.paths.RepTmp)) << "the work folder is deleted at the end";

  const std::string seconds = "[0-9]*(\\.[0-9]{1,4})? Sec";
  const std::string number = "[0-9]+";
  const std::vector<std::string> expected = {
      "Start : ([0-9]|1[0-9]|2[0-3]):([0-9]|[1-5][0-9]):([0-9]|[1-5][0-9])",
      " ",
      "BuildBin",
      "ReadPbf : " + seconds,
      "PbfToBin : " + seconds,
      "WaysLOLa : " + seconds,
      "ConcatLOLa : " + seconds,
      "RelsLOLa : " + seconds,
      "WayBoxInd : " + seconds,
      "TrierREL_SelonIdRef : " + seconds,
      "RELBOXIND : " + seconds,
      "Way Multi : " + seconds,
      "Error Rel selon IdRef: " + number,
      "Error NodesWays: " + number,
      "Error NodesRels: " + number,
      "Error Ways: " + number,
      " ",
      " ",
      "Nodes: 180118",
      "Nodes KV: " + number,
      "Ways: " + number,
      "Relations: 212",
      " ",
      "Build Features",
      "Time Build Features: " + seconds,
      " ",
      "CalcDecoupe : " + seconds,
      "Build Zoom 3",
      "Time Build Zoom3: " + seconds,
      " ",
      "Build Tiles",
      "Time Build Tiles: " + seconds,
      " ",
      "Size of PbfLoLa: [0-9]*(\\.[0-9]{1,2})? Mo",
      " ",
      "Total Time: " + seconds,
  };
  ASSERT_EQ(host.lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(std::regex_match(host.lines[i], std::regex(expected[i])))
        << "line " << i + 1 << ": \"" << host.lines[i] << "\" is not " << expected[i];

  // Every tile of the store decodes and holds only what lies in its rectangle.
  const tavra::pbf::TPackedStoreFile store(result.storeFile);
  ASSERT_GT(store.Index().Count(), 0u);
  EXPECT_EQ(store.FileSize(), static_cast<std::uint64_t>(result.storeBytes));
  const fs::path tileFile = root / "tile.pbf";
  for (std::size_t i = 0; i < store.Index().Count(); ++i) {
    const std::string& key = store.Index().Keys[i];
    SCOPED_TRACE(key);
    const std::vector<std::uint8_t> bytes = store.ReadTile(i);
    WriteFixture(tileFile, std::string(bytes.begin(), bytes.end()));
    const DecodedTile tile = ReadTile(tileFile);
    const TTilePbf rect = TileOfKey(key);
    EXPECT_EQ(tile.west, rect.LoMin);
    EXPECT_EQ(tile.east, rect.LoMax);
    EXPECT_EQ(tile.south, rect.LaMin);
    EXPECT_EQ(tile.north, rect.LaMax);
    for (const auto& kind : {&tile.nodes, &tile.ways})
      for (const TileElement& e : *kind)
        for (const auto& [lon, lat] : e.points)
          EXPECT_TRUE(TileHolds(rect, lon, lat)) << "element " << e.id << " at " << lon << " " << lat;
  }

  // pbfinfo lists every way of the input that the feature stage gave a
  // feature and that has a shape: a line of two points or more, an area
  // closed with three points or more. The extract cuts some ways down to a
  // single point, and an area feature on an open way draws nothing.
  const fs::path tool = fs::path(::tavra::test::BuildDir()) / "tools" / "pbfinfo";
  std::set<std::int64_t> listed;
  FILE* pipe = ::popen(("'" + tool.string() + "' --way-ids '" + result.storeFile.string() + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  long long id = 0;
  while (std::fscanf(pipe, "%lld", &id) == 1) listed.insert(id);
  EXPECT_EQ(::pclose(pipe), 0);
  const fs::path work = root / "features";
  RunStagesBeforeSpreading(monaco, work, root / "NewTreeViewZoomFinal.txt");
  std::size_t featured = 0, shapeless = 0;
  for (const auto& w : CellRecords<TWay_Idx_Box_Rules_NbRelWord>(work / kWayFeatureFile)) {
    if (w.IdxArea[0] == kNoFeature && w.IdxLine[0] == kNoFeature) continue;
    const bool line = w.IdxLine[0] != kNoFeature && w.ComptNodeId >= 2;
    const bool area = w.IdxArea[0] != kNoFeature && w.Closed && w.ComptNodeId >= 3;
    if (!line && !area) {
      ++shapeless;
      EXPECT_FALSE(listed.contains(w.id)) << "way " << w.id << " has no shape but is in the store";
      continue;
    }
    ++featured;
    EXPECT_TRUE(listed.contains(w.id)) << "way " << w.id << " carries a feature but is not in the store ("
                                       << w.ComptNodeId << " points, " << (w.Closed ? "closed" : "open") << ", area "
                                       << w.IdxArea[0] << ", line " << w.IdxLine[0]
                                       << (w.In_Rel ? ", in a relation" : "")
                                       << (w.RelMultiPoly ? ", multipolygon member" : "") << ")";
  }
  EXPECT_GT(featured, 1000u);
  RecordProperty("featuredWays", static_cast<int>(featured));
  RecordProperty("shapelessFeaturedWays", static_cast<int>(shapeless));
  fs::remove_all(root);
}
