// The tile stage on monaco: every cell of the cut grid cut into tiles, once at
// the usual size limit and once at a small one that makes the cells split;
// every tile decodes with the store reader, the work files of every tile keep
// their invariants, and every featured node and every way outside relations
// reaches the tiles holding it with its coordinates and feature numbers. With
// the relation pass: every way with a line or area feature, in relations or
// not, reaches some tile, and every multipolygon or boundary whose members
// all joined into rings has closed rings in every tile that holds it.
#include <gtest/gtest.h>

#include <oneapi/tbb/global_control.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "UnitCommune/QrstKey.h"
#include "UnitCommune/pbPBFMessages.h"
#include "builder/features/E1UnitBuildFeatures.h"
#include "builder/reading/ReadingJoinSteps.h"
#include "builder/reading/ReadingStage.h"
#include "builder/spread/CutLevel.h"
#include "builder/spread/E1UnitZOOM6.h"
#include "builder/tiles/TileRelation.h"
#include "support/builder/SpreadSupport.h"
#include "support/builder/TileSupport.h"
#include "support/common/RealDataSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace tavra::builder {
namespace {

namespace fs = std::filesystem;
using Way = TWay_Idx_Box_Rules_NbRelWord;

const fs::path kTilesMonaco = fs::path(::tavra::test::SharedDir()) / "data/monaco.osm.pbf";
const fs::path kTilesRules = fs::path(::tavra::test::SourceDir()) / "data/NewTreeViewZoomFinal.txt";

class MonacoTiles : public ::testing::TestWithParam<std::int32_t> {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(kTilesMonaco)) return;
    work_ = fs::temp_directory_path() / ("tavra-tiles-" + std::to_string(::getpid()));
    test::RunStagesBeforeSpreading(kTilesMonaco, work_, kTilesRules);
    level_ = ChooseCutGridLevel(work_, 2000);
    BuildZoomStage(work_, level_);
    roles_ = LoadTileRoleList(work_);
    ready_ = true;
  }
  static void TearDownTestSuite() {
    if (!work_.empty()) fs::remove_all(work_);
  }
  void SetUp() override {
    if (!ready_) (void)tavra::test::RequireOrSkip(false, "monaco.osm.pbf is missing below TAVRA_SHARED_DIR");
  }
  // The cut of monaco's cells at a tile-size limit, counting into `totals`.
  static TileCutContext CutContext(std::int32_t limitKiB, TileCutTotals& totals) {
    TileCutContext context;
    context.workFolder = work_;
    context.tileSizeKiB = limitKiB;
    context.roles = &roles_.StrRoles;
    context.totals = &totals;
    context.relationPass = MakeTileRelationPass(roles_);
    return context;
  }

  static inline fs::path work_;
  static inline bool ready_ = false;
  static inline int level_ = 0;
  static inline TileRoleList roles_;
};

TEST_P(MonacoTiles, EveryCellCutsIntoTilesThatDecodeAndHoldTheirElements) {
  const std::int32_t limitKiB = GetParam();
  const fs::path cells = CellFolder(work_, level_);
  const fs::path out = work_ / ("Test" + std::to_string(limitKiB));
  TileCutTotals totals;
  TileCutContext context = CutContext(limitKiB, totals);
  context.keepSpentTileFiles = true;  // every tile's files are checked below
  const fs::path reports = TileRelation::ReportPath(work_, "t").parent_path();
  fs::remove_all(reports);
  test::CutAllCells(cells, out, level_, context);

  const auto problems = test::AllTileFileProblems(out / kClipFolderName);
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems, first: " << problems.front();

  const auto tiles = test::StoreTiles(out);
  ASSERT_FALSE(tiles.empty());
  EXPECT_EQ(totals.tilesWritten, tiles.size());
  std::map<std::int64_t, std::vector<std::pair<std::string, test::TileElement>>> nodes, ways;
  // Ring relations per tile: whether their way members chain into closed rings.
  std::map<std::int64_t, std::vector<std::pair<std::string, bool>>> ringRelations;
  for (const auto& [key, file] : tiles) {
    SCOPED_TRACE(key);
    const test::DecodedTile t = test::ReadTile(file);
    const TTilePbf rect = test::TileOfKey(key);
    EXPECT_EQ(t.west, rect.LoMin);
    EXPECT_EQ(t.east, rect.LoMax);
    EXPECT_EQ(t.south, rect.LaMin);
    EXPECT_EQ(t.north, rect.LaMax);
    EXPECT_EQ(file.parent_path().filename().string(), key.substr(0, static_cast<std::size_t>(level_) + 1));
    for (const auto& n : t.nodes) nodes[n.id].emplace_back(key, n);
    for (const auto& w : t.ways) ways[w.id].emplace_back(key, w);
    for (const auto& [id, closed] : test::RelationRingsClosed(t)) ringRelations[id].emplace_back(key, closed);
  }
  RecordProperty("tiles", static_cast<int>(tiles.size()));
  if (limitKiB < 2000) {
    EXPECT_GT(totals.tilesSplit, 0u);
  }

  const auto holds = [](const std::string& key, std::int32_t lon, std::int32_t lat) {
    return test::TileHolds(test::TileOfKey(key), lon, lat);
  };
  const auto features = [](const TabRulesWord& slots) {
    std::vector<std::uint32_t> list;
    for (const auto f : slots) {
      if (f == kNoFeature) break;
      list.push_back(f);
    }
    return list;
  };

  // Featured nodes: in every tile holding them, nowhere else.
  std::size_t nodeCount = 0;
  for (const auto& entry : fs::directory_iterator(cells)) {
    if (entry.path().extension() != kCellNodeExt) continue;
    for (const auto& n : test::CellRecords<TNodeKV_RulesWord>(entry.path())) {
      ++nodeCount;
      std::set<std::string> expected, found;
      for (const auto& [key, file] : tiles)
        if (holds(key, n.node.lon, n.node.lat)) expected.insert(key);
      for (const auto& [key, e] : nodes[n.node.id]) {
        found.insert(key);
        EXPECT_EQ(e.points[0], std::make_pair(n.node.lon, n.node.lat));
        EXPECT_EQ(e.features, features(n.IdxFeature));
      }
      EXPECT_EQ(found, expected) << "node " << n.node.id;
    }
  }
  EXPECT_GT(nodeCount, 1000u);

  // Ways with a feature: every one with a point in the grid reaches the
  // tiles, each piece with the way's feature numbers, and a way outside
  // relations wholly inside one tile comes out whole.
  const auto allWays = test::CellRecords<Way>(work_ / kWayFeatureFile);
  const auto points = test::CellRecords<TCarLoLa>(work_ / kWayPointsFile);
  std::size_t wayCount = 0;
  for (const Way& w : allWays) {
    if (w.ComptNodeId < 2 || (w.IdxArea[0] == kNoFeature && w.IdxLine[0] == kNoFeature)) continue;
    if (w.IdxArea[0] != kNoFeature && (!w.Closed || w.ComptNodeId < 3)) continue;
    ++wayCount;
    const auto& found = ways[w.id];
    ASSERT_FALSE(found.empty()) << "way " << w.id;
    std::vector<std::uint32_t> expected = features(w.IdxArea);
    const auto line = features(w.IdxLine);
    expected.insert(expected.end(), line.begin(), line.end());
    for (const auto& [key, e] : found) EXPECT_EQ(e.features, expected) << "way " << w.id << " in " << key;
    for (const auto& [key, e] : found) {
      bool inside = true;
      for (std::uint32_t i = 0; i < w.ComptNodeId; ++i)
        inside = inside && holds(key, points[w.IdxNode + i].lon, points[w.IdxNode + i].lat);
      if (!inside || w.IdxArea[0] != kNoFeature || w.In_Rel) continue;
      ASSERT_EQ(e.points.size(), w.ComptNodeId) << "way " << w.id;
      for (std::uint32_t i = 0; i < w.ComptNodeId; ++i)
        EXPECT_EQ(e.points[i], std::make_pair(points[w.IdxNode + i].lon, points[w.IdxNode + i].lat));
    }
  }
  EXPECT_GT(wayCount, 1000u);

  // Multipolygons and boundaries: those whose member ways all joined into
  // rings (no tile reports a rebuild problem for them) have rings in the
  // tiles, closed in every tile that holds them.
  const std::set<std::int64_t> unjoined = test::RingProblemRelations(work_);
  std::size_t complete = 0;
  for (const auto& entry : fs::directory_iterator(cells)) {
    if (entry.path().extension() != kCellRelationExt) continue;
    for (const auto& r : test::CellRecords<TREL_Idx_Box_RulesWord>(entry.path())) {
      const auto type = static_cast<pbf::TTypeRelation>(r.TypeRelation);
      if (type != pbf::TTypeRelation::Tmultipoly && type != pbf::TTypeRelation::Tboundary) continue;
      if (unjoined.contains(r.id) || r.id == kUnrebuiltRelationId) continue;
      ++complete;
      const auto& found = ringRelations[r.id];
      EXPECT_FALSE(found.empty()) << "relation " << r.id << " has no ring in any tile";
      for (const auto& [key, closed] : found) EXPECT_TRUE(closed) << "relation " << r.id << " in " << key;
    }
  }
  RecordProperty("ringRelations", static_cast<int>(complete));
  RecordProperty("ringProblems", static_cast<int>(unjoined.size()));
  EXPECT_GT(complete, 10u);
  fs::remove_all(out);
}

// A cell's quarters are cut side by side: on one thread and on every thread
// the cut writes the same tiles, byte for byte. The one-thread cut keeps every
// tile's work files; the cut on every thread deletes each tile's files once
// its children are cut or its store tile is written, and only the files of
// the cells' own tiles are left.
TEST_P(MonacoTiles, OneThreadAndEveryThreadWriteTheSameTiles) {
  const std::int32_t limitKiB = GetParam();
  const fs::path cells = CellFolder(work_, level_);
  const auto cut = [&](const fs::path& out, std::size_t threads, bool keep) {
    const tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism, threads);
    TileCutTotals totals;
    TileCutContext context = CutContext(limitKiB, totals);
    context.keepSpentTileFiles = keep;
    test::CutAllCells(cells, out, level_, context);
    return test::StoreTiles(out);
  };
  const fs::path one = work_ / ("One" + std::to_string(limitKiB));
  const fs::path every = work_ / ("Every" + std::to_string(limitKiB));
  const auto oneTiles = cut(one, 1, true);
  const auto everyTiles = cut(every, std::max(4u, std::thread::hardware_concurrency()), false);
  ASSERT_FALSE(oneTiles.empty());
  const auto clipKeys = [](const fs::path& out) {
    std::set<std::string> keys;
    for (const auto& entry : fs::directory_iterator(out / kClipFolderName))
      keys.insert(entry.path().filename().string().substr(0, entry.path().filename().string().find('.')));
    return keys;
  };
  const std::set<std::string> kept = clipKeys(one);
  const std::set<std::string> left = clipKeys(every);
  for (const std::string& key : left) EXPECT_EQ(key.size(), static_cast<std::size_t>(level_) + 1) << key;
  if (limitKiB < 2000) {
    EXPECT_GT(kept.size(), left.size());
  }
  ASSERT_EQ(oneTiles.size(), everyTiles.size());
  for (const auto& [key, file] : oneTiles) {
    SCOPED_TRACE(key);
    ASSERT_EQ(everyTiles.count(key), 1u);
    EXPECT_EQ(ReadWholeFile(file), ReadWholeFile(everyTiles.at(key)));
  }
  fs::remove_all(one);
  fs::remove_all(every);
}

INSTANTIATE_TEST_SUITE_P(Limits, MonacoTiles, ::testing::Values(2000, 40),
                         [](const auto& c) { return "Limit" + std::to_string(c.param) + "KiB"; });

}  // namespace
}  // namespace tavra::builder
