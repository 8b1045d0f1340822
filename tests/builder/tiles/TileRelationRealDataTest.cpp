// The relation pass on real files, whole stores: every multipolygon or
// boundary that osmium assembles into an area is rebuilt without a problem and
// has closed rings in every tile that holds it, and every way with a line or
// area feature of its own reaches some tile, whatever the relations it
// belongs to. Needs osmium as the independent judge of which relations close.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "builder/spread/CutLevel.h"
#include "builder/spread/E1UnitZOOM6.h"
#include "builder/tiles/TileRelation.h"
#include "builder/workfiles/JoinWorkFiles.h"
#include "support/builder/SpreadSupport.h"
#include "support/builder/TileSupport.h"
#include "support/common/RealDataSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace tavra::builder {
namespace {

namespace fs = std::filesystem;
using Way = TWay_Idx_Box_Rules_NbRelWord;

const fs::path kTreeRules = fs::path(::tavra::test::SourceDir()) / "data/NewTreeViewZoomFinal.txt";
constexpr std::int32_t kSmallTilesKiB = 40;  // makes the cells split, so rings are cut at tile edges

// The relations osmium assembles into areas.
std::set<std::int64_t> OsmiumAreaRelations(const fs::path& file) {
  const std::string command =
      "osmium export '" + file.string() + "' -f geojsonseq --geometry-types=polygon -a type,id -o - 2>/dev/null";
  std::set<std::int64_t> ids;
  const std::string text = tavra::test::CommandOutput(command);
  constexpr std::string_view kMark = "\"@type\":\"relation\",\"@id\":";
  for (std::size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at + 1))
    ids.insert(std::stoll(text.substr(at + kMark.size(), 20)));
  return ids;
}

class RingRelationsOnRealData : public ::testing::TestWithParam<const char*> {};

TEST_P(RingRelationsOnRealData, AssembledRelationsHaveClosedRingsAndNoFeaturedWayIsLost) {
  const fs::path input = fs::path(::tavra::test::SharedDir()) / "data" / GetParam();
  if (!tavra::test::RequireOsmiumOrSkip() || !tavra::test::RequireInputOrSkip(input)) return;
  const fs::path work = fs::temp_directory_path() /
                        ("tavra-tile-relations-" + std::to_string(::getpid()) + "-" + input.stem().stem().string());
  test::RunStagesBeforeSpreading(input, work, kTreeRules);
  const int level = ChooseCutGridLevel(work, 2000);
  BuildZoomStage(work, level);
  const TileRoleList roles = LoadTileRoleList(work);
  TileCutContext context;
  context.workFolder = work;
  context.tileSizeKiB = kSmallTilesKiB;
  context.roles = &roles.StrRoles;
  context.relationPass = MakeTileRelationPass(roles);
  context.keepSpentTileFiles = true;  // every tile's files are checked below
  const fs::path out = work / "Tiles";
  test::CutAllCells(CellFolder(work, level), out, level, context);

  const auto problems = test::AllTileFileProblems(out / kClipFolderName);
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems, first: " << problems.front();

  std::set<std::int64_t> wayIds;
  std::map<std::int64_t, std::vector<std::pair<std::string, bool>>> rings;
  for (const auto& [key, file] : test::StoreTiles(out)) {
    const test::DecodedTile t = test::ReadTile(file);
    for (const auto& w : t.ways) wayIds.insert(w.id);
    for (const auto& [id, closed] : test::RelationRingsClosed(t)) rings[id].emplace_back(key, closed);
  }

  const std::set<std::int64_t> assembled = OsmiumAreaRelations(input);
  ASSERT_FALSE(assembled.empty()) << "osmium assembled no relation of " << input;
  const std::set<std::int64_t> unjoined = test::RingProblemRelations(work);
  for (const std::int64_t id : assembled) {
    EXPECT_FALSE(unjoined.contains(id)) << "relation " << id << " closes, but its rebuild reported a problem";
    EXPECT_FALSE(rings[id].empty()) << "relation " << id << " has no ring in any tile";
    for (const auto& [key, closed] : rings[id]) EXPECT_TRUE(closed) << "relation " << id << " in " << key;
  }

  std::size_t featured = 0, inRelations = 0;
  for (const Way& w : test::CellRecords<Way>(work / kWayFeatureFile)) {
    if (w.ComptNodeId < 2 || (w.IdxArea[0] == kNoFeature && w.IdxLine[0] == kNoFeature)) continue;
    // An area way that is not closed is no area and has no line to draw.
    if (w.IdxLine[0] == kNoFeature && (!w.Closed || w.ComptNodeId < 3)) continue;
    ++featured;
    if (w.In_Rel) ++inRelations;
    EXPECT_TRUE(wayIds.contains(w.id)) << "way " << w.id << (w.In_Rel ? ", a relation member," : "")
                                       << " is in no tile";
  }
  EXPECT_GT(inRelations, 0u);
  RecordProperty("assembledRelations", static_cast<int>(assembled.size()));
  RecordProperty("relationsWithRingProblems", static_cast<int>(unjoined.size()));
  RecordProperty("featuredWays", static_cast<int>(featured));
  fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Files, RingRelationsOnRealData,
                         ::testing::Values("monaco.osm.pbf", "multipolygon-cases.osm.pbf"),
                         [](const auto& c) { return std::string(c.param).find("monaco") == 0 ? "Monaco" : "Cases"; });

}  // namespace
}  // namespace tavra::builder
