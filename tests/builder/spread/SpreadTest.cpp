// Spreading into the cells of the cut grid and the member passes, on
// hand-made work files.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/builder/PbfFixtureSupport.h"
#include "support/builder/SpreadSupport.h"
#include "builder/BuilderError.h"
#include "builder/spread/CutGrid.h"
#include "builder/features/E1UnitBuildFeatures.h"
#include "builder/spread/E1UnitZOOM6.h"
#include "builder/workfiles/JoinWorkFiles.h"

namespace tavra::builder {
namespace {

namespace fs = std::filesystem;
using test::CellRecords;
using test::FeaturedNode;
using test::FeatureRelation;
using test::FeatureWay;
using test::Member;
using test::Units;
using test::WriteRecords;
using Way = TWay_Idx_Box_Rules_NbRelWord;

// Fixture for the passes that spread feature records into cells: a test writes hand-made records
// into a fresh work folder, runs a pass into a cell folder and reads back both the cell files and
// the lists of skipped elements. The loops over ways and over relation types replace work_ with
// another fresh folder for each case, so that files of one case can't count in the next.
class Spread : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = test::FreshFolder("spread");
    // Empty inputs, so that a test writes just the records it is about. No relation feature file
    // is made here; the last test relies on its absence.
    WriteRecords<Way>(work_ / kWayFeatureFile, {});
    WriteRecords<TNodeKV>(WorkFile(work_, kRelationNodesKVFile), {});
    WriteRecords<TRefRoleRelation>(WorkFile(work_, kMemberRoleRefFile), {});
  }
  fs::path Cells(int level) {
    const fs::path folder = CellFolder(work_, level);
    // An existing folder is left as it is, so a second call for the same level returns it with its
    // earlier files.
    fs::create_directories(folder);
    return folder;
  }
  // The cell keys of the files with `extension` in a cell folder.
  static std::set<std::string> KeysWith(const fs::path& folder, std::string_view extension) {
    std::set<std::string> keys;
    // The key is the file name without its extension. Files with another extension are passed
    // over, so one folder can be asked about each kind of record in turn.
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == extension) keys.insert(entry.path().stem().string());
    return keys;
  }
  // Tests compare the whole text, line ends included, so a surplus line fails as surely as a
  // lacking one.
  std::string List(std::string_view name) const { return ReadWholeFile(WorkFile(work_, name)); }

  fs::path work_;
};

TEST_F(Spread, NodesGoToTheOneCellHoldingThem) {
  const CutGrid grid(3);
  // A column is 45 degrees wide at level 3, so 0.5 and 0.6 east fall in column 4, which runs from
  // 0 to 45. Node 2 sits on the world's east edge and must land in the last column, 7, rather than
  // in a column 8 that doesn't exist. Node 5 has no feature.
  WriteRecords<TNodeKV_RulesWord>(
      work_ / kNodeFeatureFile,
      {FeaturedNode(1, 0.5, 0.5), FeaturedNode(2, 180.0, 10.0), FeaturedNode(3, 10.0, 85.0512),
       FeaturedNode(4, 10.0, -85.06), FeaturedNode(5, 0.5, 0.5, kNoFeature), FeaturedNode(6, 0.0, 0.0),
       FeaturedNode(7, 0.6, 0.6), FeaturedNode(8, 10.0, 89.0)});
  const fs::path cells = Cells(3);
  const SpreadTotals totals = SpreadNodes(work_, cells, 3);
  // The first count covers the records read, the skipped ones too; the second covers what reached
  // a cell: nodes 1, 2, 6 and 7. Node 5 is dropped for want of a feature and appears in no list.
  EXPECT_EQ(totals.elements, 8u);
  EXPECT_EQ(totals.cellRecords, 4u);
  // Just north of the Mercator limit the tile arithmetic still gives row 0 but
  // no cell box holds the node: skipped without a line. Further north, or
  // south of the limit, the tile lies outside the grid: listed.
  EXPECT_EQ(List(kNodesOutsideList), "COLROW63 4\r\nCOLROW63 8\r\n");
  const auto inner = CellRecords<TNodeKV_RulesWord>(CellFile(cells, grid.Key(4, 3), kCellNodeExt));
  // Node 6 at (0, 0) touches this cell as well. Which of its four cells takes it is left open
  // here, hence a lower bound.
  ASSERT_GE(inner.size(), 2u);
  EXPECT_EQ(inner.front().node.id, 1);  // records unchanged, in file order
  EXPECT_EQ(inner.back().node.id, 7);
  EXPECT_EQ(CellRecords<TNodeKV_RulesWord>(CellFile(cells, grid.Key(7, 3), kCellNodeExt)).size(), 1u);
  // Summing over the node files settles what the bound above leaves open: a total of 4 means node
  // 6 was stored exactly once.
  std::size_t all = 0;
  for (const std::string& key : KeysWith(cells, kCellNodeExt))
    all += CellRecords<TNodeKV_RulesWord>(cells / (key + std::string(kCellNodeExt))).size();
  EXPECT_EQ(all, 4u);  // the node on the corner of four cells went to one
  // Looks at the whole folder, because KeysWith filters by extension and would not notice such a
  // leftover.
  for (const auto& entry : fs::directory_iterator(cells)) EXPECT_NE(entry.path().extension(), ".part");
}

TEST_F(Spread, WaysGoToEveryCellTheirBoxOverlaps) {
  const CutGrid grid(3);
  struct Case {
    const char* name;
    Way way;
    // A way with an area feature goes to the area file of its cells, one with a line feature to
    // the line file, and one with both to both.
    std::set<std::string> areaCells, lineCells;
  };
  // Box ends count as inside: the box from -10 to 0 just touches longitude 0 and still reaches
  // columns 3 and 4. A box ending at 180 stays in column 7 and doesn't wrap round to column 0. A
  // box from latitude -89 to -80 is cut down to the part in the grid, which lies in row 7.
  const Case cases[] = {
      {"crossing a column border", FeatureWay(1, -1, 1, 1, 2, 5, kNoFeature), {grid.Key(3, 3), grid.Key(4, 3)}, {}},
      {"touching a column border", FeatureWay(2, -10, 1, 0, 2, kNoFeature, 6), {}, {grid.Key(3, 3), grid.Key(4, 3)}},
      {"reaching 180", FeatureWay(3, 170, 1, 180, 2, 5, 6), {grid.Key(7, 3)}, {grid.Key(7, 3)}},
      {"partly south of the grid", FeatureWay(4, 1, -89, 2, -80, kNoFeature, 6), {}, {grid.Key(4, 7)}},
      {"wholly south of the grid", FeatureWay(5, 1, -89, 2, -86, 5, 6), {}, {}},
      {"no feature", FeatureWay(6, 1, 1, 2, 2, kNoFeature, kNoFeature), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected sets name the full content of the cell folder, so a cell file left by the
    // previous case would fail this one.
    work_ = test::FreshFolder("spread-ways");
    WriteRecords<Way>(work_ / kWayFeatureFile, {c.way});
    const fs::path cells = Cells(3);
    SpreadWays(work_, cells, 3);
    EXPECT_EQ(KeysWith(cells, kCellAreaWayExt), c.areaCells);
    EXPECT_EQ(KeysWith(cells, kCellLineWayExt), c.lineCells);
    for (const std::string& key : c.areaCells)
      EXPECT_EQ(CellRecords<Way>(CellFile(cells, key, kCellAreaWayExt)), std::vector<Way>{c.way});
    // A way that reaches no cell is listed if it has a feature and passed over silently if not.
    // Testing IdxLine is enough here: of the two cases without cells, the southern way has line
    // feature 6 and the other has none.
    const bool outside = c.areaCells.empty() && c.lineCells.empty() && c.way.IdxLine[0] != kNoFeature;
    EXPECT_EQ(List(kWaysOutsideList), outside ? "COLROW63 " + std::to_string(c.way.id) + "\r\n" : "");
  }
}

TEST_F(Spread, FullBuffersAreWrittenInPieces) {
  struct Case {
    std::size_t records, capacity;
    std::uint64_t writes;
  };
  // Twelve records with room for 5 go out as 5, 5 and 2, three writes. The pair 19999 and 20000
  // pins the point where a second write appears, and without records nothing is written.
  for (const Case& c : {Case{40000, kCellBufferRecords, 3}, Case{19999, kCellBufferRecords, 1},
                        Case{20000, kCellBufferRecords, 2}, Case{12, 5, 3}, Case{0, 5, 0}}) {
    SCOPED_TRACE(c.records);
    std::vector<TNodeKV_RulesWord> nodes;
    // The nodes share one position and so one cell, which makes the write count that of a single
    // cell's buffer.
    for (std::size_t i = 0; i < c.records; ++i) nodes.push_back(FeaturedNode(static_cast<std::int64_t>(i), 1, 1));
    WriteRecords(work_ / kNodeFeatureFile, nodes);
    const fs::path cells = test::FreshFolder("spread-buffers");
    const SpreadTotals totals = SpreadNodes(work_, cells, 3, SpreadOptions{c.capacity});
    EXPECT_EQ(totals.writes, c.writes);
    // Equality with the input shows that later pieces follow the earlier ones in the file, with no
    // record lost, repeated or moved at a border between two pieces.
    EXPECT_EQ(CellRecords<TNodeKV_RulesWord>(CellFile(cells, CutGrid(3).Key(4, 3), kCellNodeExt)), nodes);
    EXPECT_EQ(List(kNodesOutsideList), "");
  }
}

// Relations with their members, spread and finished by the member passes.
class SpreadRelationsTest : public Spread {
 protected:
  // members[i] belongs to relations[i], so members needs an entry for each relation, empty if it
  // has none. IdxTabRef and ComptRef given by the caller are overwritten.
  void Write(const std::vector<TREL_Idx_Box_RulesWord>& relations,
             const std::vector<std::vector<TRefRoleRelation>>& members, const std::vector<Way>& ways,
             const std::vector<TNodeKV>& nodes) {
    std::vector<TREL_Idx_Box_RulesWord> withRefs = relations;
    std::vector<TRefRoleRelation> refs;
    for (std::size_t i = 0; i < withRefs.size(); ++i) {
      // A byte offset, not a record number, and taken before the relation's own members are
      // appended. Groups of 1, 4, 3 and 0 members start at records 0, 1, 5 and 8, each multiplied
      // by the record size.
      withRefs[i].IdxTabRef = refs.size() * RecordFormat<TRefRoleRelation>::kSize;
      withRefs[i].ComptRef = static_cast<std::uint32_t>(members[i].size());
      refs.insert(refs.end(), members[i].begin(), members[i].end());
    }
    WriteRecords(work_ / kRelationFeatureFile, withRefs);
    WriteRecords(WorkFile(work_, kMemberRoleRefFile), refs);
    WriteRecords(work_ / kWayFeatureFile, ways);
    WriteRecords(WorkFile(work_, kRelationNodesKVFile), nodes);
  }
  fs::path Run(int level) {
    const fs::path cells = Cells(level);
    // The order matters: the finishing pass is given just the cell folder, so it has to work on
    // what the spreading pass has left there.
    SpreadRelations(work_, cells, level);
    FinishCellRelationMembers(cells, level);
    return cells;
  }
  // Checks that .Rel and .Ref of a cell are in step and every node and way
  // reference names its record; returns relation id -> its references.
  static std::map<std::int64_t, std::vector<TRefRoleRelation>> CheckCell(const fs::path& cells,
                                                                         const std::string& key) {
    const auto rels = CellRecords<TREL_Idx_Box_RulesWord>(CellFile(cells, key, kCellRelationExt));
    const auto refs = CellRecords<TRefRoleRelation>(CellFile(cells, key, kCellReferenceExt));
    const auto ways = CellRecords<Way>(CellFile(cells, key, kCellMemberWayExt));
    const auto nodes = CellRecords<TNodeKV>(CellFile(cells, key, kCellMemberNodeExt));
    // Strictly rising ids prove two things at once, that the records are sorted and that no id
    // occurs twice. The casts make the comparison unsigned.
    for (std::size_t i = 1; i < ways.size(); ++i)
      EXPECT_LT(static_cast<std::uint64_t>(ways[i - 1].id), static_cast<std::uint64_t>(ways[i].id));
    for (std::size_t i = 1; i < nodes.size(); ++i)
      EXPECT_LT(static_cast<std::uint64_t>(nodes[i - 1].id), static_cast<std::uint64_t>(nodes[i].id));
    std::map<std::int64_t, std::vector<TRefRoleRelation>> groups;
    // Runs on across the relations: their reference groups lie back to back in the order of the
    // relation records, so ComptRef alone is enough to tell them apart.
    std::size_t next = 0;
    for (const auto& rel : rels) {
      EXPECT_GT(rel.ComptRef, 0u);
      for (std::uint32_t k = 0; k < rel.ComptRef && next < refs.size(); ++k, ++next) {
        const TRefRoleRelation& ref = refs[next];
        if (ref.type1 == kMemberWay) {
          EXPECT_LT(ref.idx, ways.size());
          // A failed EXPECT doesn't leave the function, so the index is tested again before it is
          // used. The node branch below does the same.
          if (ref.idx < ways.size()) {
            EXPECT_EQ(ways[ref.idx].id, ref.Id);
          }
        }
        if (ref.type1 == kMemberNode) {
          EXPECT_LT(ref.idx, nodes.size());
          if (ref.idx < nodes.size()) {
            EXPECT_EQ(nodes[ref.idx].id, ref.Id);
          }
        }
        groups[rel.id].push_back(ref);
      }
    }
    // References left over here would belong to no relation of the cell.
    EXPECT_EQ(next, refs.size());
    return groups;
  }
};

TEST_F(SpreadRelationsTest, MemberWaysAndNodesAreUniquePerCell) {
  const CutGrid grid(3);
  // Three relations in cell (4,3) share way 50; relation 2 also has way 7 and
  // node 9 (twice); relation 3 has a member relation (record 0) and an
  // unresolved member. Way ids compare unsigned.
  const std::int64_t bigId = 5'000'000'000;
  // This id needs more than 32 bits, so a pass that cut ids short would lose it.
  const Way shared = FeatureWay(bigId, 1, 1, 2, 2, 5, kNoFeature);
  const Way other = FeatureWay(7, 2, 2, 3, 3, 5, kNoFeature);
  TNodeKV node{9, Units(1.5), Units(1.5), 0, 0, 0};
  // The third argument of Member is the record number in the input file: way 5000000000 is record
  // 0 and way 7 is record 1. Sorting by id swaps them in the cell, so the references have to be
  // renumbered.
  Write({FeatureRelation(1, 1, 1, 2, 2), FeatureRelation(2, 1, 1, 3, 3), FeatureRelation(3, 1, 1, 2, 2),
         FeatureRelation(4, 1, 1, 2, 2)},
        {{Member(kMemberWay, bigId, 0, kRingOuter)},
         {Member(kMemberWay, bigId, 0), Member(kMemberNode, 9, 0), Member(kMemberWay, 7, 1), Member(kMemberNode, 9, 0)},
         {Member(kMemberWay, bigId, 0), Member(kMemberRelation, 1, 0), Member(0, 0, 0)},
         {}},
        {shared, other}, {node});
  const fs::path cells = Run(3);
  const std::string key = grid.Key(4, 3);
  const auto groups = CheckCell(cells, key);
  const auto ways = CellRecords<Way>(CellFile(cells, key, kCellMemberWayExt));
  ASSERT_EQ(ways.size(), 2u);
  EXPECT_EQ(ways[0], other);
  EXPECT_EQ(ways[1], shared);
  EXPECT_EQ(CellRecords<TNodeKV>(CellFile(cells, key, kCellMemberNodeExt)), std::vector<TNodeKV>{node});
  // Relation 4 has no members, so it gets no group in the cell and turns up in the list checked at
  // the end.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups.at(1).size(), 1u);
  // Was 0 in the input; the shared way now comes second, after way 7.
  EXPECT_EQ(groups.at(1)[0].idx, 1u);
  EXPECT_EQ(groups.at(1)[0].InOutput, kRingOuter);
  // Both references to node 9 survive although its record is stored once.
  EXPECT_EQ(groups.at(2).size(), 4u);
  ASSERT_EQ(groups.at(3).size(), 2u);  // the unresolved member is left out
  EXPECT_EQ(groups.at(3)[1].type1, kMemberRelation);
  EXPECT_EQ(groups.at(3)[1].idx, 0u);  // record number in the relation feature file
  EXPECT_EQ(List(kRelationsOutsideList), "ComptRef0 4\r\n");
}

TEST_F(SpreadRelationsTest, CellsOfAMemberDependOnTheRelationType) {
  const CutGrid grid(3);
  // Relation box over columns 3 and 4 of row 3; the member way lies in column 4 only.
  const Way way = FeatureWay(100, 1, 1, 2, 2, 5, kNoFeature);
  struct Case {
    const char* name;
    bool boundary, multipolygon;
    std::set<std::string> wayCells;
  };
  const Case cases[] = {
      {"boundary: every cell of the relation", true, false, {grid.Key(3, 3), grid.Key(4, 3)}},
      {"multipolygon below level 6: every cell", false, true, {grid.Key(3, 3), grid.Key(4, 3)}},
      {"other relation: the cells of the way", false, false, {grid.Key(4, 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    work_ = test::FreshFolder("spread-types");
    // Longitudes -10 to 2 cross the border at 0, so the relation's box covers two cells.
    TREL_Idx_Box_RulesWord relation = FeatureRelation(1, -10, 1, 2, 2);
    relation.TypeBoundary = c.boundary;
    relation.TypeMultiPoly = c.multipolygon;
    Write({relation}, {{Member(kMemberWay, 100, 0)}}, {way}, {});
    const fs::path cells = Run(3);
    EXPECT_EQ(KeysWith(cells, kCellMemberWayExt), c.wayCells);
    // The relation record goes where its members go. In the third case it is absent from column 3
    // even though its box reaches into it.
    EXPECT_EQ(KeysWith(cells, kCellRelationExt), c.wayCells);
    for (const std::string& key : c.wayCells) CheckCell(cells, key);
  }
}

TEST_F(SpreadRelationsTest, WorldWideMultipolygonAtTheFinestLevel) {
  // Member ways at both ends of the world: at level 6 they go only to the
  // cells near them, below it to every cell of the relation's range.
  const Way west = FeatureWay(1, -179, 10, -178, 11, 5, kNoFeature);
  const Way east = FeatureWay(2, 178, 10, 179, 11, 5, kNoFeature);
  TREL_Idx_Box_RulesWord relation = FeatureRelation(10, -179, 10, 179, 11);
  relation.TypeMultiPoly = true;
  Write({relation}, {{Member(kMemberWay, 1, 0, kRingOuter), Member(kMemberWay, 2, 1, kRingOuter)}}, {west, east}, {});
  const fs::path fine = Run(6);
  const CutGrid grid6(6);
  const auto westCell = grid6.CellOfPoint(Units(-178.5), Units(10.5));
  const auto eastCell = grid6.CellOfPoint(Units(178.5), Units(10.5));
  // CellOfPoint may yield no cell, so this must hold before the results are dereferenced.
  ASSERT_TRUE(westCell && eastCell);
  const std::set<std::string> near = {grid6.Key(westCell->column, westCell->row),
                                      grid6.Key(eastCell->column, eastCell->row)};
  EXPECT_EQ(KeysWith(fine, kCellMemberWayExt), near);
  for (const std::string& key : near) {
    // Each of the two cells gets both ways, not just the one lying in it, so the outer members
    // stay together wherever the relation is stored.
    EXPECT_EQ(CellRecords<Way>(CellFile(fine, key, kCellMemberWayExt)), (std::vector<Way>{west, east}));
    CheckCell(fine, key);
  }
  const fs::path coarse = Run(5);
  // Level 5 has 32 columns and the relation's box reaches from the first to the last. Latitudes 10
  // to 11 fit in one row, which gives 32 cells.
  EXPECT_EQ(KeysWith(coarse, kCellMemberWayExt).size(), 32u);
}

TEST_F(SpreadRelationsTest, RelationMembersOnlyAndRelationsOutside) {
  const CutGrid grid(3);
  // Relation 1 (record 0) has member relation 2 (record 1); relation 3 has no geometry.
  Write({FeatureRelation(1, 1, 1, 2, 2), FeatureRelation(2, 1, 1, 2, 2), FeatureRelation(3, 180, 90, -180, -90)},
        {{Member(kMemberRelation, 2, 1)}, {Member(kMemberRelation, 1, 0)}, {Member(kMemberRelation, 1, 0)}}, {}, {});
  const fs::path cells = Run(3);
  const std::string key = grid.Key(4, 3);
  EXPECT_EQ(KeysWith(cells, kCellRelationExt), std::set<std::string>{key});
  EXPECT_EQ(KeysWith(cells, kCellMemberWayExt), std::set<std::string>{});
  EXPECT_EQ(KeysWith(cells, kCellMemberNodeExt), std::set<std::string>{});
  const auto groups = CheckCell(cells, key);
  // References to relations keep the record number from the relation feature file, unlike those to
  // ways and nodes, which are renumbered per cell.
  EXPECT_EQ(groups.at(1)[0].idx, 1u);
  EXPECT_EQ(List(kRelationsOutsideList), "COLROW63 3\r\n");
}

TEST_F(SpreadRelationsTest, DamagedReferencesAreRefused) {
  // The reference names way record 5 while the way file is empty.
  Write({FeatureRelation(1, 1, 1, 2, 2)}, {{Member(kMemberWay, 100, 5)}}, {}, {});
  EXPECT_THROW(SpreadRelations(work_, Cells(3), 3), BuilderError);
  TREL_Idx_Box_RulesWord relation = FeatureRelation(1, 1, 1, 2, 2);
  Write({relation}, {{Member(kMemberRelation, 1, 0)}}, {}, {});
  // The reference file holds a single record, so from any offset above 0 no whole record can be
  // read. The relation file alone is rewritten; the reference itself stays valid.
  relation.IdxTabRef = 24;
  relation.ComptRef = 1;
  WriteRecords(work_ / kRelationFeatureFile, std::vector<TREL_Idx_Box_RulesWord>{relation});
  EXPECT_THROW(SpreadRelations(work_, Cells(3), 3), BuilderError);
}

TEST_F(SpreadRelationsTest, NoRelationFileMeansNoRelations) {
  const fs::path cells = Cells(3);
  // A missing file counts as zero relations rather than as an error.
  EXPECT_EQ(SpreadRelations(work_, cells, 3).elements, 0u);
  EXPECT_EQ(List(kRelationsOutsideList), "");
  EXPECT_TRUE(fs::is_empty(cells));
}

}  // namespace
}  // namespace tavra::builder
