// The feature and zoom stages on monaco: the way count file against osmium's
// tag filter, and every featured node and way in the cell files where it belongs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "support/builder/SpreadSupport.h"
#include "builder/spread/CutGrid.h"
#include "builder/spread/CutLevel.h"
#include "builder/features/E1UnitBuildFeatures.h"
#include "builder/spread/E1UnitZOOM6.h"
#include "builder/reading/ReadingJoinSteps.h"
#include "builder/reading/ReadingStage.h"

namespace tavra::builder {
namespace {

namespace fs = std::filesystem;
using test::CellRecords;
using Way = TWay_Idx_Box_Rules_NbRelWord;

const fs::path kMonaco = fs::path(TAVRA_SHARED_DIR) / "data/monaco.osm.pbf";
const fs::path kRules = fs::path(TAVRA_SOURCE_DIR) / "data/NewTreeViewZoomFinal.txt";

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

// The ways osmium's tag filter keeps for `filter`, as OPL lines.
std::vector<std::string> OsmiumWays(const fs::path& work, const std::string& filter) {
    const fs::path out = work / "filtered.osm.pbf";
    Shell("osmium tags-filter -O -o '" + out.string() + "' '" + kMonaco.string() + "' " + filter + " 2>/dev/null");
    std::istringstream lines(Shell("osmium cat -t way -f opl '" + out.string() + "'"));
    std::vector<std::string> ways;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == 'w') ways.push_back(line);
    return ways;
}

// True when an OPL way line's first and last node refs are equal.
bool ClosedOpl(const std::string& line) {
    const std::size_t start = line.find(" N");
    if (start == std::string::npos) return false;
    std::string refs = line.substr(start + 2);
    refs = refs.substr(0, refs.find(' '));
    const std::string first = refs.substr(0, refs.find(','));
    const std::string last = refs.substr(refs.rfind(',') + 1);
    return !refs.empty() && first == last;
}

class MonacoSpread : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!fs::exists(kMonaco) || Shell("osmium --version 2>/dev/null").empty()) return;
        work_ = fs::temp_directory_path() / ("tavra-spread-" + std::to_string(::getpid()));
        ways_ = test::RunStagesBeforeSpreading(kMonaco, work_, kRules);
        level_ = ChooseCutGridLevel(work_, 2000);
        for (const int level : {level_, kMaxCutLevel}) zoom_[level] = BuildZoomStage(work_, level);
        ready_ = true;
    }
    static void TearDownTestSuite() {
        if (!work_.empty()) fs::remove_all(work_);
    }
    void SetUp() override {
        if (!ready_) GTEST_SKIP() << "monaco.osm.pbf below TAVRA_SHARED_DIR or the osmium command is missing";
    }

    static inline fs::path work_;
    static inline bool ready_ = false;
    static inline WayStepTotals ways_;
    static inline int level_ = 0;
    static inline std::map<int, ZoomTotals> zoom_;
};

TEST_F(MonacoSpread, WayCountFileAgreesWithOsmium) {
    RuleList inclusion, wildcard;
    LoadFeatureRules(inclusion, wildcard, kRules);
    inclusion.insert(inclusion.end(), wildcard.begin(), wildcard.end());
    std::vector<std::int32_t> rejected;
    const auto counts = ReadCountFile(ReadWholeFile(work_ / kWayCountFile), inclusion, &rejected);
    EXPECT_TRUE(rejected.empty());
    EXPECT_EQ(ways_.ways, 27377u);

    // Residential streets: open ones take the line, closed ones the area (the
    // row is "areayes"); a way under construction as a residential street
    // counts as one.
    const auto residential = OsmiumWays(work_, "w/highway=residential");
    const auto underConstruction = OsmiumWays(work_, "w/construction=residential");
    const FeatureCounts& row140 = counts.at(140);
    EXPECT_EQ(row140.ComptL + row140.ComptA, residential.size() + underConstruction.size());

    // Buildings are areas only: osmium keeps building=no (which is no building)
    // and open building ways (no area without a closed ring); a transformer
    // tower takes its own row before the building wildcard.
    std::size_t buildingNo = OsmiumWays(work_, "w/building=no").size();
    std::size_t closedBuildings = 0;
    for (const std::string& line : OsmiumWays(work_, "w/building")) closedBuildings += ClosedOpl(line) ? 1 : 0;
    for (const std::string& line : OsmiumWays(work_, "w/building=no")) buildingNo -= ClosedOpl(line) ? 0 : 1;
    const std::size_t towers = OsmiumWays(work_, "w/building=transformer_tower").size();
    EXPECT_EQ(counts.at(4660).ComptA, closedBuildings - buildingNo - towers);
    std::cout << "residential " << residential.size() << " + under construction " << underConstruction.size()
              << " = line " << row140.ComptL << " + area " << row140.ComptA << "; closed building ways "
              << closedBuildings << " - closed building=no " << buildingNo << " - towers " << towers
              << " = building areas " << counts.at(4660).ComptA << '\n';
}

TEST_F(MonacoSpread, EveryFeaturedElementLandsInItsCells) {
    const auto nodes = ReadRecordFile<TNodeKV_RulesWord>(work_ / kNodeFeatureFile);
    const auto ways = ReadRecordFile<Way>(work_ / kWayFeatureFile);
    const auto relations = ReadRecordFile<TREL_Idx_Box_RulesWord>(work_ / kRelationFeatureFile);
    for (const int level : {level_, kMaxCutLevel}) {
        SCOPED_TRACE(level);
        const CutGrid grid(level);
        const fs::path cells = CellFolder(work_, level);
        std::multiset<std::int64_t> cellNodes;
        std::map<std::int64_t, std::set<std::size_t>> areaCells, lineCells;
        std::set<std::int64_t> cellRelations;
        for (std::size_t cell = 0; cell < grid.CellCount(); ++cell) {
            const CellColRow at = grid.CellOf(cell);
            const std::string& key = grid.Key(at.column, at.row);
            for (const auto& n : CellRecords<TNodeKV_RulesWord>(CellFile(cells, key, kCellNodeExt)))
                cellNodes.insert(n.node.id);
            for (const auto& w : CellRecords<Way>(CellFile(cells, key, kCellAreaWayExt))) areaCells[w.id].insert(cell);
            for (const auto& w : CellRecords<Way>(CellFile(cells, key, kCellLineWayExt))) lineCells[w.id].insert(cell);
            for (const auto& r : CellRecords<TREL_Idx_Box_RulesWord>(CellFile(cells, key, kCellRelationExt)))
                cellRelations.insert(r.id);
        }
        std::size_t featured = 0;
        for (const auto& n : nodes) {
            if (n.IdxFeature[0] == kNoFeature) continue;
            ++featured;
            EXPECT_EQ(cellNodes.count(n.node.id), 1u) << "node " << n.node.id;
        }
        EXPECT_EQ(cellNodes.size(), featured);
        EXPECT_GT(featured, 1000u);
        std::size_t checked = 0;
        for (const Way& w : ways) {
            std::set<std::size_t> expected;
            for (std::size_t cell = 0; cell < grid.CellCount(); ++cell) {
                const CellColRow at = grid.CellOf(cell);
                const TBox& b = grid.CellBox(at.column, at.row);
                if (BoxOverlap(b.MinLo, b.MinLa, b.MaxLo, b.MaxLa, w.box.MinLo, w.box.MinLa, w.box.MaxLo, w.box.MaxLa))
                    expected.insert(cell);
            }
            EXPECT_FALSE(expected.empty()) << "way " << w.id;
            if (w.IdxArea[0] != kNoFeature) {
                EXPECT_EQ(areaCells[w.id], expected) << "way " << w.id;
            }
            if (w.IdxLine[0] != kNoFeature) {
                EXPECT_EQ(lineCells[w.id], expected) << "way " << w.id;
            }
            checked += (w.IdxArea[0] != kNoFeature || w.IdxLine[0] != kNoFeature) ? 1 : 0;
        }
        EXPECT_GT(checked, 20000u);
        // Every relation with members and a box is in some cell; the others are listed.
        std::size_t listed = 0;
        for (const auto& r : relations) {
            const bool hasBox = r.box.MinLo <= r.box.MaxLo && r.box.MinLa <= r.box.MaxLa;
            if (r.ComptRef > 0 && hasBox) {
                EXPECT_TRUE(cellRelations.count(r.id)) << "relation " << r.id;
            } else {
                ++listed;
            }
        }
        EXPECT_EQ(zoom_[level].relations.listed, listed);
        EXPECT_EQ(zoom_[level].nodes.listed, 0u);
        EXPECT_EQ(zoom_[level].ways.listed, 0u);
    }
}

}  // namespace
}  // namespace tavra::builder
