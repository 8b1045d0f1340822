// The feature and zoom stages on real data: monaco's way count file against
// osmium's tag filter, and every featured node and way of a 4 x 4 replicated
// copy of monaco, moved onto a corner of the coarsest cut grid so that it
// crosses cell borders at every level, in the cell files where the Mercator
// formula puts it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <vector>

#include "support/builder/SpreadSupport.h"
#include "builder/spread/CutGrid.h"
#include "builder/spread/CutLevel.h"
#include "builder/features/E1UnitBuildFeatures.h"
#include "builder/spread/E1UnitZOOM6.h"
#include "builder/reading/ReadingJoinSteps.h"
#include "builder/reading/ReadingStage.h"
#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace tavra::builder {
namespace {

namespace fs = std::filesystem;
using tavra::test::CommandOutput;
using test::CellRecords;
using Way = TWay_Idx_Box_Rules_NbRelWord;

const fs::path kMonaco = fs::path(::tavra::test::SharedDir()) / "data/monaco.osm.pbf";
const fs::path kRules = fs::path(::tavra::test::SourceDir()) / "data/NewTreeViewZoomFinal.txt";

// The ways osmium's tag filter keeps for `filter` (of ways only), as OPL
// lines. -R: what such a filter keeps brings no other way in (no relation
// matches it), and without -R osmium's id sets over monaco's sparse ids take
// a third of a gigabyte and most of the time.
std::vector<std::string> OsmiumWays(const fs::path& work, const std::string& filter) {
  const fs::path out = work / "filtered.osm.pbf";
  CommandOutput("osmium tags-filter -R -O -o '" + out.string() + "' '" + kMonaco.string() + "' " + filter +
                " 2>/dev/null");
  std::istringstream lines(CommandOutput("osmium cat -t way -f opl '" + out.string() + "'"));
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
    if (!fs::exists(kMonaco) || !tavra::test::HaveOsmium()) return;
    work_ = fs::temp_directory_path() / ("tavra-spread-" + std::to_string(::getpid()));
    ways_ = test::RunStagesBeforeSpreading(kMonaco, work_, kRules);
    ready_ = true;
  }
  static void TearDownTestSuite() {
    if (!work_.empty()) fs::remove_all(work_);
  }
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(kMonaco) || !tavra::test::RequireOsmiumOrSkip()) return;
    ASSERT_TRUE(ready_) << "the stages did not run over " << kMonaco;
  }

  static inline fs::path work_;
  static inline bool ready_ = false;
  static inline WayStepTotals ways_;
};

// Runs a shell command; true when it exits with 0.
bool Run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

// The name a file is written under before it is complete (the OSM tools take
// the format from the name's extension, so the prefix marks it).
fs::path PartialOf(const fs::path& target) {
  return target.parent_path() / ("partial-" + target.filename().string());
}

// Makes `target` by `command` (which writes PartialOf(target)) once; later
// runs find it in the build folder. It is made from `inputs` by shared tools
// alone, so the file is also kept in this machine's test cache under a key of
// `inputs` and `recipe`: a fresh clone copies it from there.
bool MadeOnce(const fs::path& target, const std::string& command, const std::vector<fs::path>& inputs,
              const std::string& recipe) {
  if (fs::exists(target)) return true;
  fs::create_directories(target.parent_path());
  const fs::path partial = PartialOf(target);
  const fs::path cached = tavra::test::MachineCachedFile(target.filename().string(), inputs, recipe);
  std::error_code error;
  if (!cached.empty() && fs::exists(cached, error)) {
    fs::copy_file(cached, partial, fs::copy_options::overwrite_existing, error);
    if (!error) fs::rename(partial, target, error);
    if (!error) return true;
  }
  if (!Run(command + " >/dev/null 2>&1")) {
    fs::remove(partial);
    return false;
  }
  fs::rename(partial, target);
  tavra::test::KeepInMachineCache(target, cached);
  return true;
}

// The latitude of the border between rows 2 and 3 of the level-3 grid, a
// border at every level from 3 to 6; longitude 0 is one too.
constexpr double kCornerLat = 40.97989806962013;
// Half the step from one copy to the next (the copy's extent / 8): the copy's
// centre goes this far north-east of the corner, so that the borders run
// through the middle of a row and a column of copies, not along the gaps.
constexpr double kHalfStepLon = 0.5892805 / 8;
constexpr double kHalfStepLat = 0.2290937 / 8;

// The 4 x 4 copy of monaco, moved across the grid corner (0, kCornerLat).
// Empty when the tools to make it are missing.
fs::path ReplicatedCopyOnACorner() {
  const fs::path folder = fs::path(::tavra::test::BuildDir()) / "bench-data";
  const fs::path copy = folder / "monaco-4x4.osm.pbf";
  const fs::path moved = folder / "monaco-4x4-across-cell-corner.osm.pbf";
  const fs::path replicate = fs::path(::tavra::test::SharedDir()) / "tools/replicate-osm";
  const fs::path shift = fs::path(::tavra::test::SourceDir()) / "tests/builder/spread/shift-osm.py";
  if (!MadeOnce(copy,
                tavra::test::ShellQuoted(replicate) + " " + tavra::test::ShellQuoted(kMonaco) + " " +
                    tavra::test::ShellQuoted(PartialOf(copy)) + " 4 4",
                {kMonaco, replicate}, "replicate-osm 4 4"))
    return {};
  std::ostringstream corner;
  corner.precision(17);
  corner << " " << kHalfStepLon << " " << kCornerLat + kHalfStepLat;
  if (!MadeOnce(moved,
                tavra::test::ShellQuoted(shift) + " " + tavra::test::ShellQuoted(copy) + " " +
                    tavra::test::ShellQuoted(PartialOf(moved)) + corner.str(),
                {copy, shift}, "shift-osm.py" + corner.str()))
    return {};
  return moved;
}

// Cell coordinates of a point by the Mercator formula, in cells of `level`
// (column from longitude -180, row from the north edge).
double MercatorColumn(std::int32_t lon, int level) {
  return (lon / 1e7 + 180.0) / 360.0 * std::ldexp(1.0, level);
}
double MercatorRow(std::int32_t lat, int level) {
  const double phi = lat / 1e7 * std::numbers::pi / 180.0;
  return (1.0 - std::log(std::tan(std::numbers::pi / 4 + phi / 2)) / std::numbers::pi) / 2.0 * std::ldexp(1.0, level);
}

// Cells whose span [c, c + 1] meets [from - slack, to + slack]; a negative
// slack keeps only the cells that surely meet it.
std::set<std::int32_t> CellSpan(double from, double to, double slack, int level) {
  std::set<std::int32_t> cells;
  const std::int32_t n = std::int32_t{1} << level;
  for (std::int32_t c = std::max<std::int32_t>(0, static_cast<std::int32_t>(std::floor(from - slack)) - 1);
       c <= std::min<std::int32_t>(n - 1, static_cast<std::int32_t>(std::floor(to + slack)) + 1); ++c)
    if (c <= to + slack && c + 1 >= from - slack) cells.insert(c);
  return cells;
}

// Row-major indexes of the cells a box (1e-7 degree) meets, by the formula.
std::set<std::size_t> FormulaCells(std::int32_t minLo, std::int32_t minLa, std::int32_t maxLo, std::int32_t maxLa,
                                   int level, double slack) {
  std::set<std::size_t> cells;
  const std::int32_t n = std::int32_t{1} << level;
  for (const std::int32_t row : CellSpan(MercatorRow(maxLa, level), MercatorRow(minLa, level), slack, level))
    for (const std::int32_t column : CellSpan(MercatorColumn(minLo, level), MercatorColumn(maxLo, level), slack, level))
      cells.insert(static_cast<std::size_t>(row) * static_cast<std::size_t>(n) + static_cast<std::size_t>(column));
  return cells;
}

class ReplicatedSpread : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(kMonaco)) return;
    const fs::path input = ReplicatedCopyOnACorner();
    if (input.empty()) return;
    work_ = fs::temp_directory_path() / ("tavra-spread-copy-" + std::to_string(::getpid()));
    // The copies' ids are shifted beyond the 16e9 node ids of the default bucket
    // table, which the reading widens to the largest of them.
    test::RunStagesBeforeSpreading(input, work_, kRules, ReaderOptions{});
    // The level the run would choose and, forced, every other one.
    level_ = ChooseCutGridLevel(work_, 2000);
    for (int level = kMinCutLevel; level <= kMaxCutLevel; ++level) zoom_[level] = BuildZoomStage(work_, level);
    ready_ = true;
  }
  static void TearDownTestSuite() {
    if (!work_.empty()) fs::remove_all(work_);
  }
  void SetUp() override {
    if (ready_) return;
    const char* why =
        "monaco.osm.pbf below TAVRA_SHARED_DIR, or the replicated copy (replicate-osm and "
        "shift-osm.py need python3-pyosmium, see scripts/install-deps.sh), is missing";
    (void)tavra::test::RequireOrSkip(false, why);
  }

  static inline fs::path work_;
  static inline bool ready_ = false;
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

  // Residential streets: each takes the line, or the area when closed and
  // tagged area=yes; a way under construction as a residential street counts
  // as one.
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

TEST_F(ReplicatedSpread, EveryFeaturedElementLandsInItsCells) {
  const auto nodes = ReadRecordFile<TNodeKV_RulesWord>(work_ / kNodeFeatureFile);
  const auto ways = ReadRecordFile<Way>(work_ / kWayFeatureFile);
  const auto relations = ReadRecordFile<TREL_Idx_Box_RulesWord>(work_ / kRelationFeatureFile);
  // Cell borders are rounded to 1e-7 degree: within this many cells of a
  // border either side may hold a point.
  constexpr double kSlack = 1e-6;
  EXPECT_TRUE(zoom_.contains(level_));
  for (int level = kMinCutLevel; level <= kMaxCutLevel; ++level) {
    SCOPED_TRACE(level);
    const CutGrid grid(level);
    const fs::path cells = CellFolder(work_, level);
    std::map<std::int64_t, std::set<std::size_t>> nodeCells, areaCells, lineCells;
    std::set<std::int64_t> cellRelations;
    std::set<std::size_t> filled;
    for (std::size_t cell = 0; cell < grid.CellCount(); ++cell) {
      const CellColRow at = grid.CellOf(cell);
      const std::string& key = grid.Key(at.column, at.row);
      for (const auto& n : CellRecords<TNodeKV_RulesWord>(CellFile(cells, key, kCellNodeExt))) {
        EXPECT_TRUE(nodeCells[n.node.id].insert(cell).second) << "node " << n.node.id << " twice";
        filled.insert(cell);
      }
      for (const auto& w : CellRecords<Way>(CellFile(cells, key, kCellAreaWayExt))) areaCells[w.id].insert(cell);
      for (const auto& w : CellRecords<Way>(CellFile(cells, key, kCellLineWayExt))) lineCells[w.id].insert(cell);
      for (const auto& r : CellRecords<TREL_Idx_Box_RulesWord>(CellFile(cells, key, kCellRelationExt)))
        cellRelations.insert(r.id);
    }
    EXPECT_EQ(filled.size(), 4u);  // the copy lies on the corner of four cells
    std::size_t featured = 0;
    for (const auto& n : nodes) {
      if (n.IdxFeature[0] == kNoFeature) continue;
      ++featured;
      const auto loose = FormulaCells(n.node.lon, n.node.lat, n.node.lon, n.node.lat, level, kSlack);
      const auto& got = nodeCells[n.node.id];
      ASSERT_EQ(got.size(), 1u) << "node " << n.node.id;
      EXPECT_TRUE(loose.contains(*got.begin())) << "node " << n.node.id;
    }
    EXPECT_EQ(nodeCells.size(), featured);
    EXPECT_GT(featured, 16000u);
    std::size_t checked = 0, crossing = 0;
    for (const Way& w : ways) {
      const bool area = w.IdxArea[0] != kNoFeature;
      const bool line = w.IdxLine[0] != kNoFeature;
      if (!area && !line) continue;
      ++checked;
      const auto sure = FormulaCells(w.box.MinLo, w.box.MinLa, w.box.MaxLo, w.box.MaxLa, level, -kSlack);
      const auto loose = FormulaCells(w.box.MinLo, w.box.MinLa, w.box.MaxLo, w.box.MaxLa, level, kSlack);
      for (const auto* got : {area ? &areaCells[w.id] : nullptr, line ? &lineCells[w.id] : nullptr}) {
        if (got == nullptr) continue;
        EXPECT_TRUE(std::includes(got->begin(), got->end(), sure.begin(), sure.end())) << "way " << w.id;
        EXPECT_TRUE(std::includes(loose.begin(), loose.end(), got->begin(), got->end())) << "way " << w.id;
        crossing += got->size() > 1 ? 1 : 0;
      }
    }
    EXPECT_GT(checked, 16 * 20000u);
    EXPECT_GT(crossing, 100u);  // ways across the borders went to each cell they meet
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
