/*
 * Prepares input for tests of the spreading in two ways: by running the real stages before it on a
 * file, or by building single records by hand. The record makers take degrees and pass them
 * through Units, so tests can state positions readably while the records hold integers.
 */
#include "support/builder/SpreadSupport.h"

#include "builder/reading/ReadingJoinSteps.h"
#include "builder/reading/ReadingStage.h"
#include "platform/Numeric.h"

namespace tavra::builder::test {

WayStepTotals RunStagesBeforeSpreading(const std::filesystem::path& input, const std::filesystem::path& work,
                                       const std::filesystem::path& rules, const ReaderOptions& options) {
  const JoinFolders folders{work, work / "FICNODES", work / "FICWAYS", work / "FICWAYSLOLA"};
  for (const std::filesystem::path& f : {folders.nodeBuckets, folders.wayBuckets, folders.pointBuckets})
    std::filesystem::create_directories(f);
  TBasePbf reader(options);
  reader.AfileName = input.string();
  reader.ReadPbf();
  reader.ReadAndBuild_AllPrimitiveBlock({work, folders.nodeBuckets, folders.wayBuckets});
  // The join options come from the reader's own options, not from `options` directly, so the join
  // works with the values the reader holds.
  RunJoinSteps(folders, JoinOptionsFor(reader.Options()), [](const char*) {});
  WayStepTotals ways = BuildWayFeatures(rules, work);
  BuildNodeFeatures(rules, work);
  BuildRelationFeatures(rules, work);
  return ways;
}

std::int32_t Units(double degrees) {
  // The product is formed in long double before rounding: 7.5 degrees gives 75000000. Even 180
  // degrees, 1800000000, fits a signed 32-bit integer.
  return platform::RoundEven32(static_cast<long double>(degrees) * 1e7L);
}

TNodeKV_RulesWord FeaturedNode(std::int64_t id, double lon, double lat, std::uint16_t feature) {
  TNodeKV_RulesWord node;
  node.node.id = id;
  node.node.lon = Units(lon);
  node.node.lat = Units(lat);
  node.IdxFeature[0] = feature;
  return node;
}

TWay_Idx_Box_Rules_NbRelWord FeatureWay(std::int64_t id, double west, double south, double east, double north,
                                        std::uint16_t area, std::uint16_t line) {
  TWay_Idx_Box_Rules_NbRelWord way;
  way.id = id;
  // The count claims two points, but none are written here; a test that needs them must supply the
  // run and set IdxNode.
  way.ComptNodeId = 2;
  way.box = TBox{Units(west), Units(south), Units(east), Units(north)};
  way.IdxArea[0] = area;
  way.IdxLine[0] = line;
  return way;
}

TREL_Idx_Box_RulesWord FeatureRelation(std::int64_t id, double west, double south, double east, double north) {
  TREL_Idx_Box_RulesWord relation;
  relation.id = id;
  relation.box = TBox{Units(west), Units(south), Units(east), Units(north)};
  return relation;
}

TRefRoleRelation Member(std::uint8_t kind, std::int64_t id, std::uint64_t idx, char ring) {
  TRefRoleRelation ref;
  ref.Id = id;
  ref.idx = idx;
  ref.type1 = kind;
  ref.InOutput = ring;
  return ref;
}

}  // namespace tavra::builder::test
