// Feature counts of the real table on monaco, checked against osmium.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <numeric>
#include <string>

#include "builder/workfiles/BuilderRecords.h"
#include "builder/features/E1UnitBuildFeatures.h"
#include "builder/reading/ReadingStage.h"
#include "builder/workfiles/WorkFiles.h"
#include "support/common/RealDataSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace tavra::builder {
namespace {

namespace fs = std::filesystem;
using tavra::test::CommandOutput;

const fs::path kFeaturesMonaco = fs::path(::tavra::test::SharedDir()) / "data/monaco.osm.pbf";
const fs::path kRules = fs::path(::tavra::test::SourceDir()) / "data/NewTreeViewZoomFinal.txt";

// Elements of one kind that osmium's tag filter keeps for `filter` (e.g. "n/amenity").
long OsmiumCount(const fs::path& work, const std::string& filter, const char* kind) {
  const fs::path out = work / "filtered.osm.pbf";
  using tavra::test::ShellQuoted;
  CommandOutput("osmium tags-filter -O -R -o " + ShellQuoted(out) + " " + ShellQuoted(kFeaturesMonaco) + " " + filter +
                " 2>/dev/null");
  const std::string count =
      CommandOutput("osmium fileinfo -e -g data.count." + std::string(kind) + " " + ShellQuoted(out));
  return std::strtol(count.c_str(), nullptr, 10);  // 0 when osmium printed nothing
}

class MonacoFeatures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(kFeaturesMonaco) || !tavra::test::HaveOsmium()) return;
    work_ = fs::temp_directory_path() / ("tavra-features-" + std::to_string(::getpid()));
    fs::create_directories(work_ / "FICNODES");
    fs::create_directories(work_ / "FICWAYS");
    TBasePbf reader;
    reader.AfileName = kFeaturesMonaco.string();
    reader.ReadPbf();
    reader.ReadAndBuild_AllPrimitiveBlock({work_, work_ / "FICNODES", work_ / "FICWAYS"});
    nodeTotals_ = BuildNodeFeatures(kRules, work_);
    ready_ = true;
  }
  static void TearDownTestSuite() {
    if (!work_.empty()) fs::remove_all(work_);
  }
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(kFeaturesMonaco) || !tavra::test::RequireOsmiumOrSkip()) return;
    ASSERT_TRUE(ready_) << "the stages did not run over " << kFeaturesMonaco;
  }

  static std::map<std::int32_t, FeatureCounts> Counts(const char* file) {
    RuleList inclusion, wildcard;
    LoadFeatureRules(inclusion, wildcard, kRules);
    inclusion.insert(inclusion.end(), wildcard.begin(), wildcard.end());
    std::vector<std::int32_t> rejected;
    auto counts = ReadCountFile(ReadWholeFile(work_ / file), inclusion, &rejected);
    EXPECT_TRUE(rejected.empty());
    return counts;
  }

  static inline fs::path work_;
  static inline bool ready_ = false;
  static inline NodeStepTotals nodeTotals_;
};

TEST_F(MonacoFeatures, NodeCountsAgreeWithOsmium) {
  EXPECT_EQ(nodeTotals_.nodes, RecordCount<TNodeKV_RulesWord>(work_ / kNodeFeatureFile));
  const auto counts = Counts(kNodeCountFile);
  // Every node with an amenity tag takes exactly one amenity row: a value of its
  // own, a rule that starts with it, or the amenity wildcard.
  std::uint64_t amenity = 0;
  for (const auto& [num, c] : counts)
    if (c.KV.starts_with("[amenity]")) amenity += c.ComptN;
  EXPECT_EQ(amenity, static_cast<std::uint64_t>(OsmiumCount(work_, "n/amenity", "nodes")));
  EXPECT_EQ(counts.at(5680).ComptN, OsmiumCount(work_, "n/shop=bakery", "nodes"));    // bakery
  EXPECT_EQ(counts.at(7360).ComptN, OsmiumCount(work_, "n/place=village", "nodes"));  // village
}

// Ways matched from the reading stage's files, before the coordinate join knows
// which ways are closed: matched once as open ways (residential streets are
// lines) and once as closed ways (buildings are areas).
TEST_F(MonacoFeatures, WayCountsAgreeWithOsmium) {
  MatchContext open = LoadMatchContext(kRules);
  MatchContext closed = LoadMatchContext(kRules);
  WorkFileReader ways(work_ / kWaysFile);
  WorkFileReader tagFile(work_ / kKeyValWayFile);
  const std::uint64_t count = RecordCount<TWay_Idx>(work_ / kWaysFile);
  std::string buffer;
  for (std::uint64_t i = 0; i < count; ++i) {
    const TWay_Idx way = ways.ReadRecord<TWay_Idx>();
    buffer.resize(way.LengthKV);
    tagFile.ReadAt(way.IdxKeyVal, buffer.data(), buffer.size());
    const TagList tags = SplitElementTags(buffer, way.ComptKeyVal, "way");
    MatchWayRules(open, tags, false);
    MatchWayRules(closed, tags, true);
  }
  const auto row = [](const MatchContext& c, std::int32_t num) {
    for (const auto* list : {&c.inclusion, &c.wildcard})
      for (const NewTNodeRule& r : *list)
        if (r.Num == num) return r;
    throw std::runtime_error("no row");
  };
  // A way under construction counts as the road it will become (in monaco one
  // way has highway=construction with construction=residential).
  const long underConstruction = OsmiumCount(work_, "w/construction=residential", "ways");
  EXPECT_EQ(row(open, 140).ComptL, OsmiumCount(work_, "w/highway=residential", "ways") + underConstruction);
  // osmium counts building=no too; the matcher gives such ways no building.
  const long buildingNo = OsmiumCount(work_, "w/building=no", "ways");
  EXPECT_EQ(row(closed, 4660).ComptA, OsmiumCount(work_, "w/building", "ways") - buildingNo);
}

// Roundabouts are roads: matched as closed ways (41 of the 48 roundabout ways of
// monaco are), every one keeps its road line and takes no area (the areayes
// column of the highway rows needs area=yes).
TEST_F(MonacoFeatures, RoundaboutsStayLines) {
  MatchContext closed = LoadMatchContext(kRules);
  WorkFileReader ways(work_ / kWaysFile);
  WorkFileReader tagFile(work_ / kKeyValWayFile);
  const std::uint64_t count = RecordCount<TWay_Idx>(work_ / kWaysFile);
  std::string buffer;
  long roundabouts = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const TWay_Idx way = ways.ReadRecord<TWay_Idx>();
    buffer.resize(way.LengthKV);
    tagFile.ReadAt(way.IdxKeyVal, buffer.data(), buffer.size());
    const TagList tags = SplitElementTags(buffer, way.ComptKeyVal, "way");
    if (std::find(tags.begin(), tags.end(), std::pair<std::string, std::string>{"junction", "roundabout"}) ==
        tags.end())
      continue;
    ++roundabouts;
    const WayMatch m = MatchWayRules(closed, tags, true);
    EXPECT_EQ(m.IdxArea[0], kNoFeature) << "way " << way.id;
    EXPECT_NE(m.IdxLine[0], kNoFeature) << "way " << way.id;
    EXPECT_NE(m.IdxLine[0], 108) << "way " << way.id;  // a road line, not the default
  }
  EXPECT_EQ(roundabouts, OsmiumCount(work_, "w/junction=roundabout", "ways"));
  EXPECT_GE(roundabouts, 40);
}

}  // namespace
}  // namespace tavra::builder
