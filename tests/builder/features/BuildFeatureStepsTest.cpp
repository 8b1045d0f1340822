// The way and relation feature steps over the work files of a small PBF file,
// and the zoom stage after them.
#include <gtest/gtest.h>

#include <map>

#include "support/builder/PbfFixtureSupport.h"
#include "support/builder/SpreadSupport.h"
#include "builder/spread/CutGrid.h"
#include "builder/features/E1UnitBuildFeatures.h"
#include "builder/spread/E1UnitZOOM6.h"
#include "builder/reading/ReadingJoinSteps.h"
#include "builder/reading/ReadingStage.h"

namespace tavra::builder {
namespace {

namespace fs = std::filesystem;
using test::FixtureBlock;
using test::FixtureFile;
using Way = TWay_Idx_Box_Rules_NbRelWord;

// Tab-separated rule rows, ended by newlines. The first row has no condition and is only a
// heading, yet it appears in the count file too. The tests expect area numbers 25 for water and 58
// for riverbank, and line numbers 100 for admin level 8 and 107 for the boundary wildcard.
// Changing a number here means changing the expectations below.
constexpr std::string_view kRulesText =
    "0\t0\t0Features\t\t\t\t\t\t\t\t\t\n"
    "70\t2\t0Water\t[natural]=water\tnatural_water\t65535\t65535\t25\t\t65535\t65535\t3\n"
    "75\t2\t0Riverbank\t[waterway]=riverbank\twaterway_riverbank\t65535\t65535\t58\t\t65535\t65535\t3\n"
    "80\t2\t0Park\t[leisure]=park\tleisure_park\t65535\t65535\t41\tareayes\t65535\t65535\t9\n"
    "100\t2\t0Admin 8\t[admin_level]=8\tadmin_level_8\t65535\t100\t65535\t\t65535\t10\t65535\n"
    "110\t2\t0Other boundary\t[boundary]!=\tboundary_wildcard\t65535\t107\t65535\t\t65535\t10\t65535\n";

// Writes `file` and the rules under `root`, then reads it and runs the join
// into `work`: the work files the feature steps start from.
void ReadAndJoin(const fs::path& root, const fs::path& work, const FixtureFile& file) {
  const JoinFolders folders{work, work / "FICNODES", work / "FICWAYS", work / "FICWAYSLOLA"};
  // The three bucket folders lie under `work`, so creating them creates `work` as well.
  for (const fs::path& f : {folders.nodeBuckets, folders.wayBuckets, folders.pointBuckets}) fs::create_directories(f);
  const fs::path input = root / "in.osm.pbf";
  test::WriteFixture(input, test::EncodeFile(file));
  test::WriteFixture(root / "rules.txt", std::string(kRulesText));
  TBasePbf reader;
  reader.AfileName = input.string();
  reader.ReadPbf();
  // The reader fills only the node and way buckets. The point buckets belong to the join, which
  // can run only once the reader's files are there.
  reader.ReadAndBuild_AllPrimitiveBlock({work, folders.nodeBuckets, folders.wayBuckets});
  RunJoinSteps(folders, JoinOptionsFor(ReaderOptions{}), [](const char*) {});
}

// Four corners of a square near (7.4, 43.7); closed ways around it, open
// boundary ways along one side; multipolygons whose members disagree.
FixtureFile Fixture() {
  FixtureBlock nodes;
  // Fields are id, latitude, longitude and tags, in units of 1e-7 degree: 437000000 is 43.7. Boxes
  // and grid lookups below put longitude first.
  nodes.dense = {{1, 437000000, 74000000, {}},
                 {2, 437000000, 74100000, {}},
                 {3, 437100000, 74100000, {}},
                 {4, 437100000, 74000000, {{"natural", "water"}}}};
  // Node 1 is repeated at the end, which is what makes ways 10 to 13 closed.
  const std::vector<std::int64_t> ring = {1, 2, 3, 4, 1};
  FixtureBlock ways;
  // Way 14 carries both an admin_level and a boundary tag, so it meets rules 100 and 107 at once;
  // way 15 meets only the wildcard. Way 16 has no tags and belongs to no relation.
  ways.ways = {{10, ring, {{"natural", "water"}}},
               {11, ring, {{"natural", "water"}}},
               {12, ring, {{"waterway", "riverbank"}}},
               {13, ring, {{"leisure", "park"}}},
               {14, {1, 2}, {{"admin_level", "8"}, {"boundary", "administrative"}}},
               {15, {2, 3}, {{"boundary", "something"}}},
               {16, {3, 4}, {}}};
  FixtureBlock rels;
  // Each member is a type, an id and a role, with type 0 for a node, 1 for a way and 2 for a
  // relation. Relations 21 and 22 both have ways 10 and 13 as outer members, but only 21 adds a
  // way without a role.
  rels.relations = {
      {20, {{1, 10, "outer"}, {1, 12, "outer"}, {1, 11, "outer"}}, {{"type", "multipolygon"}, {"name", "A"}}},
      {21, {{1, 10, "outer"}, {1, 13, "outer"}, {1, 11, ""}, {0, 4, ""}}, {{"type", "multipolygon"}, {"name", "B"}}},
      {22, {{1, 13, "outer"}, {1, 10, "outer"}}, {{"type", "multipolygon"}, {"name", "C"}}},
      {23, {{1, 14, ""}, {1, 15, ""}, {2, 20, ""}}, {{"type", "boundary"}, {"admin_level", "8"}}}};
  return FixtureFile{.blocks = {nodes, ways, rels}};
}

// The steps run once for the whole suite and the tests share the resulting files and totals, so a
// test must not alter the feature files that another one reads.
class FeatureSteps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = test::FreshFolder("feature-steps");
    work_ = root_ / "work";
    ReadAndJoin(root_, work_, Fixture());
    // Ways go before relations because a multipolygon takes its area from the numbers matched for
    // its member ways.
    wayTotals_ = BuildWayFeatures(root_ / "rules.txt", work_);
    BuildNodeFeatures(root_ / "rules.txt", work_);
    relationTotals_ = BuildRelationFeatures(root_ / "rules.txt", work_);
  }

  // Keyed by id, so a repeated id overwrites the earlier record and the map's size counts distinct
  // ids. Node feature records hold their id one level deeper, in `node`.
  template <class T>
  static std::map<std::int64_t, T> ById(const fs::path& file) {
    std::map<std::int64_t, T> out;
    for (const T& record : ReadRecordFile<T>(file)) {
      if constexpr (std::is_same_v<T, TNodeKV_RulesWord>)
        out[record.node.id] = record;
      else
        out[record.id] = record;
    }
    return out;
  }
  // Slots after the given values stay at kNoFeatures, so comparing with the result also proves
  // that no extra number was stored. The list must not be longer than the word.
  static TabRulesWord Numbers(std::initializer_list<std::uint16_t> values) {
    TabRulesWord out = kNoFeatures;
    std::copy(values.begin(), values.end(), out.begin());
    return out;
  }

  static inline fs::path root_, work_;
  static inline WayStepTotals wayTotals_;
  static inline RelationStepTotals relationTotals_;
};

TEST_F(FeatureSteps, WaysTakeTheirNumbersAndFlags) {
  const auto ways = ById<Way>(work_ / kWayFeatureFile);
  ASSERT_EQ(ways.size(), 7u);
  EXPECT_EQ(ways.at(10).IdxArea, Numbers({25}));
  EXPECT_TRUE(ways.at(10).Closed);
  EXPECT_TRUE(ways.at(10).RelMultiPoly);
  EXPECT_EQ(ways.at(14).IdxLine, Numbers({100}));  // 107 beside an administrative level is dropped
  EXPECT_TRUE(ways.at(14).RelBoundary);
  EXPECT_EQ(ways.at(15).IdxLine, Numbers({107}));  // 107 alone stays
  EXPECT_EQ(ways.at(16).IdxLine, kNoFeatures);     // no tags, no numbers
  // Nodes 3 and 4 share latitude 437100000, so the box has no height; its longitudes run from
  // 74000000 to 74100000.
  EXPECT_EQ(ways.at(16).box, (TBox{74000000, 437100000, 74100000, 437100000}));
  EXPECT_EQ(wayTotals_.ways, 7u);
  // Relations 20, 21 and 22 name ways 10 to 13 eight times in total, but each way counts once.
  // Ways 14 and 15 belong to a boundary relation and don't count.
  EXPECT_EQ(wayTotals_.inMultipolygon, 4u);
  const std::string text = ReadWholeFile(work_ / kWayCountFile);
  EXPECT_NE(text.find("0\t0\t0Features\t\t\r\n"), std::string::npos);  // heading line
  EXPECT_NE(text.find("***\r\n***\r\n***\r\n"), std::string::npos);
  // Ways, tagged ways without a feature, and ways in multipolygons. Way 16 has no number either,
  // but it has no tags, so the middle count stays 0.
  EXPECT_TRUE(text.ends_with("\r\n7\t0\t4\r\n"));
}

TEST_F(FeatureSteps, MultipolygonsTakeTheAreaOfTheirMemberWays) {
  const auto relations = ById<TREL_Idx_Box_RulesWord>(work_ / kRelationFeatureFile);
  ASSERT_EQ(relations.size(), 4u);
  EXPECT_EQ(relations.at(20).IdxArea, Numbers({25}));  // outer ways 25, 58, 25: water and riverbank agree
  EXPECT_EQ(relations.at(21).IdxArea, Numbers({25}));  // outer ways disagree: the role-less way decides
  EXPECT_EQ(relations.at(22).IdxArea, kNoFeatures);    // outer ways disagree, no role-less way
  EXPECT_EQ(relations.at(23).IdxLine, Numbers({100}));
  EXPECT_EQ(relations.at(23).TypeRelation, 3);
  // Relations 20 and 21 got an area from their members; 22 is the multipolygon left without any
  // number.
  EXPECT_EQ(relationTotals_.areaFromMembers, 2u);
  EXPECT_EQ(relationTotals_.withoutFeaturePerType[0], 1u);
  // Rule lines of the relation count file carry 12 + 120 TAB-terminated fields.
  const std::string text = ReadWholeFile(work_ / kRelationCountFile);
  const std::size_t start = text.find("100\t2\t");
  ASSERT_NE(start, std::string::npos);
  const std::string line = text.substr(start, text.find("\r\n", start) - start);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 132);
  EXPECT_TRUE(line.ends_with("\t"));
}

TEST_F(FeatureSteps, TheZoomStageFillsOneCell) {
  const ZoomTotals totals = BuildZoomStage(work_, 3);
  const CutGrid grid(3);
  // Longitude and latitude of node 1. The whole fixture spans 0.01 degree and falls in this one
  // cell.
  const auto cell = grid.CellOfPoint(74000000, 437000000);
  ASSERT_TRUE(cell);
  const std::string key = grid.Key(cell->column, cell->row);
  const fs::path cells = CellFolder(work_, 3);
  EXPECT_EQ(test::CellRecords<Way>(CellFile(cells, key, kCellAreaWayExt)).size(), 4u);
  // Ways 14 and 15. Way 16 has no number, so it is in neither the area nor the line file.
  EXPECT_EQ(test::CellRecords<Way>(CellFile(cells, key, kCellLineWayExt)).size(), 2u);
  // Relation 22 is present even though it has no number.
  EXPECT_EQ(test::CellRecords<TREL_Idx_Box_RulesWord>(CellFile(cells, key, kCellRelationExt)).size(), 4u);
  // Ways 10 .. 15 are members; each once in the cell's member ways.
  const auto memberWays = test::CellRecords<Way>(CellFile(cells, key, kCellMemberWayExt));
  ASSERT_EQ(memberWays.size(), 6u);
  EXPECT_EQ(memberWays.front().id, 10);
  EXPECT_EQ(test::CellRecords<TNodeKV>(CellFile(cells, key, kCellMemberNodeExt)).size(), 1u);
  // References are kept per relation and not merged: 3, 4, 2 and 3 members for relations 20 to 23,
  // twelve in all.
  EXPECT_EQ(test::CellRecords<TRefRoleRelation>(CellFile(cells, key, kCellReferenceExt)).size(), 3u + 4 + 2 + 3);
  EXPECT_EQ(totals.nodes.listed + totals.ways.listed + totals.relations.listed, 0u);
}

// Ways enough for many chunks of the way step, matched on every core: each
// record and every count is what matching the ways one at a time gives.
TEST(FeatureStepsManyWays, MatchedSideBySideAsOneAtATime) {
  const fs::path root = test::FreshFolder("feature-steps-many");
  const fs::path work = root / "work";
  FixtureBlock nodes;
  nodes.dense = {{1, 437000000, 74000000, {}},
                 {2, 437000000, 74100000, {}},
                 {3, 437100000, 74100000, {}},
                 {4, 437100000, 74000000, {}}};
  const std::vector<std::vector<std::pair<std::string, std::string>>> tagSets = {
      {{"natural", "water"}},
      {{"leisure", "park"}},
      {{"waterway", "riverbank"}, {"name", "x"}},
      {{"admin_level", "8"}, {"boundary", "administrative"}},
      {{"boundary", "something"}},
      {},
      {{"highway", "residential"}}};
  FixtureFile file{.blocks = {nodes}};
  constexpr std::int64_t kWays = 9000;  // over four chunks of 2,048 ways
  for (std::int64_t first = 0; first < kWays; first += 1500) {
    FixtureBlock block;
    for (std::int64_t id = first; id < std::min(first + 1500, kWays); ++id) {
      // 5 and 7 share no factor, so seven consecutive ids use all seven tag sets, in the order 0,
      // 5, 3, 1, 6, 4, 2.
      const auto& tags = tagSets[static_cast<std::size_t>(id * 5 % static_cast<std::int64_t>(tagSets.size()))];
      // Every third way is closed. As 3 and 7 share no factor either, each tag set occurs on both
      // closed and open ways.
      const std::vector<std::int64_t> refs =
          id % 3 == 0 ? std::vector<std::int64_t>{1, 2, 3, 4, 1} : std::vector<std::int64_t>{1, 2, 3};
      block.ways.push_back({100 + id, refs, {tags.begin(), tags.end()}});
    }
    file.blocks.push_back(block);
  }
  ReadAndJoin(root, work, file);
  const MatchContext rules = LoadMatchContext(root / "rules.txt");
  const WayStepTotals totals = BuildWayFeatures(rules, work);

  // Matching adds to the counts in its context, so the reference run works on its own copy, taken
  // from the unchanged `rules`.
  MatchContext one = rules;
  WorkFileReader flags(WorkFile(work, kWayFlagsFile));
  WorkFileReader tagFile(work / kKeyValWayFile);
  const std::vector<Way> written = ReadRecordFile<Way>(work / kWayFeatureFile);
  ASSERT_EQ(written.size(), static_cast<std::size_t>(kWays));
  EXPECT_EQ(totals.ways, static_cast<std::uint64_t>(kWays));
  std::string buffer;
  std::uint64_t withoutFeature = 0;
  for (const Way& out : written) {
    // The flags file is read in step with the written records, so this also checks that the
    // parallel step keeps the input order.
    const TWay_Idx_Box_Multi in = flags.ReadRecord<TWay_Idx_Box_Multi>();
    buffer.resize(in.way.LengthKV);
    tagFile.ReadAt(in.way.IdxKeyVal, buffer.data(), buffer.size());
    WayMatch match = MatchWayRules(one, SplitElementTags(buffer, in.way.ComptKeyVal, "way"), in.Closed);
    // Must follow the match, as the way step drops 107 beside 100 too. Only the way's line numbers
    // are passed, so the counts gathered in `one` stay as matched.
    DropOtherBoundaryBesideAdminLevel(match.IdxLine);
    // Fatal, because once the two files are out of step the remaining comparisons mean nothing.
    ASSERT_EQ(out.id, in.way.id);
    EXPECT_EQ(out.IdxArea, match.IdxArea) << "way " << out.id;
    EXPECT_EQ(out.IdxLine, match.IdxLine) << "way " << out.id;
    EXPECT_EQ(out.SpecialFeatures, match.SpecialFeatures) << "way " << out.id;
    EXPECT_EQ(out.Closed, in.Closed);
    // Ways without tags are left out. highway=residential has no row in kRulesText, so those ways
    // are counted here.
    if (match.IdxArea[0] == kNoFeature && match.IdxLine[0] == kNoFeature && out.ComptKeyVal != 0) ++withoutFeature;
  }
  EXPECT_EQ(totals.withoutFeature, withoutFeature);
  // Comparing the whole text covers every rule's count, so an update lost between chunks would
  // show. The last 0 is the number of ways in multipolygons, as this input has no relations.
  EXPECT_EQ(ReadWholeFile(work / kWayCountFile),
            CountFileRows(one, false) + WayCountFileTail(one.statistics, kWays, withoutFeature, 0));
  fs::remove_all(root);
}

}  // namespace
}  // namespace tavra::builder
