/*
 * Distributes nodes, ways and relations into per-cell files of the cut grid, then gives each cell
 * its own compact set of relation members. While relations are spread, a reference and the node or
 * way record it names are appended to a cell in step, with a provisional idx. The finishing pass
 * relies on that pairing to drop duplicate members and store the final idx, so it may start only
 * after the relation buffers have been finished. References that point outside their files throw
 * BuilderError, while elements that touch no cell are listed and skipped.
 */
#include "builder/spread/E1UnitZOOM6.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "builder/BuilderError.h"
#include "builder/spread/CutGrid.h"
#include "builder/features/E1UnitBuildFeatures.h"
#include "builder/workfiles/JoinWorkFiles.h"
#include "builder/workfiles/WorkFiles.h"

namespace tavra::builder {

namespace {

constexpr std::string_view kOutsidePrefix = "COLROW63 ";
constexpr std::string_view kNoMembersPrefix = "ComptRef0 ";
// Buffer sizes in bytes: 65536 for the lists written front to back, 4096 for files read at
// scattered offsets, where little of a larger read would be used.
constexpr std::size_t kSequentialBuffer = 1 << 16;
constexpr std::size_t kRandomBuffer = 1 << 12;

// All four edges count as inside, so a member node exactly on an edge shared by two cell boxes is
// taken by both. SpreadNodes differs: it asks the grid for a single cell.
bool CellHolds(const TBox& box, std::int32_t lon, std::int32_t lat) noexcept {
  return box.MinLo <= lon && lon <= box.MaxLo && box.MinLa <= lat && lat <= box.MaxLa;
}

bool Overlap(const TBox& a, const TBox& b) noexcept {
  return BoxOverlap(a.MinLo, a.MinLa, a.MaxLo, a.MaxLa, b.MinLo, b.MinLa, b.MaxLo, b.MaxLa);
}

// Keeps totals.listed equal to the number of lines, whichever prefix is used.
void ListProblem(WorkFileWriter& list, std::string_view prefix, std::int64_t id, SpreadTotals& totals) {
  AppendLine(list, std::string(prefix) + std::to_string(id));
  ++totals.listed;
}

// Record `index` of a file of T records read at random.
template <class T>
class RecordsByIndex {
 public:
  explicit RecordsByIndex(const fs::path& file) : count_(RecordCount<T>(file)), reader_(file, kRandomBuffer) {}
  std::uint64_t Count() const noexcept { return count_; }
  T Get(std::uint64_t index, std::int64_t relationId) const {
    // The index comes from a reference record, so it is checked before it becomes a byte offset.
    // With 10 records, 9 is the last index accepted.
    if (index >= count_) {
      throw BuilderError("relation " + std::to_string(relationId) + ": member record " + std::to_string(index) +
                         " lies outside " + reader_.Path().string() + ", which holds " + std::to_string(count_));
    }
    std::uint8_t bytes[RecordFormat<T>::kSize];
    reader_.ReadAt(index * RecordFormat<T>::kSize, bytes, sizeof bytes);
    return RecordFormat<T>::Load(bytes);
  }

 private:
  std::uint64_t count_;
  WorkFileReader reader_;
};

}  // namespace

SpreadTotals SpreadNodes(const fs::path& workFolder, const fs::path& cellFolder, int level,
                         const SpreadOptions& options) {
  const CutGrid grid(level);
  SpreadTotals totals;
  WorkFileWriter problems(WorkFile(workFolder, kNodesOutsideList), kSequentialBuffer);
  CellFileBuffers cells(grid, cellFolder, kCellNodeExt, RecordFormat<TNodeKV_RulesWord>::kSize,
                        options.cellBufferRecords);
  const fs::path input = workFolder / kNodeFeatureFile;
  const std::uint64_t count = RecordCount<TNodeKV_RulesWord>(input);
  WorkFileReader nodes(input, 1024 * RecordFormat<TNodeKV_RulesWord>::kSize);
  for (std::uint64_t i = 0; i < count; ++i) {
    const TNodeKV_RulesWord node = nodes.ReadRecord<TNodeKV_RulesWord>();
    ++totals.elements;
    const std::optional<CellColRow> cell = grid.CellOfPoint(node.node.lon, node.node.lat);
    if (!cell) {
      // A node whose tile lies in the grid but that no cell box holds (just
      // north of the Mercator limit, which the tile arithmetic still puts in
      // row 0) is skipped without a line; one outside the grid is listed.
      if (!grid.HoldsTile(grid.TileOfPoint(node.node.lon, node.node.lat)))
        ListProblem(problems, kOutsidePrefix, node.node.id, totals);
      continue;
    }
    // Tested after the grid check, so a node without a feature is still listed when it lies
    // outside the grid. Only the first slot is looked at.
    if (node.IdxFeature[0] == kNoFeature) continue;
    cells.Add(grid.Index(cell->column, cell->row), node);
    ++totals.cellRecords;
  }
  problems.Close();
  cells.Finish();
  // Read after Finish, so that whatever Finish still writes is counted.
  totals.writes = cells.Writes();
  return totals;
}

SpreadTotals SpreadWays(const fs::path& workFolder, const fs::path& cellFolder, int level,
                        const SpreadOptions& options) {
  const CutGrid grid(level);
  SpreadTotals totals;
  WorkFileWriter problems(WorkFile(workFolder, kWaysOutsideList), kSequentialBuffer);
  constexpr std::size_t kWaySize = RecordFormat<TWay_Idx_Box_Rules_NbRelWord>::kSize;
  CellFileBuffers areas(grid, cellFolder, kCellAreaWayExt, kWaySize, options.cellBufferRecords);
  CellFileBuffers lines(grid, cellFolder, kCellLineWayExt, kWaySize, options.cellBufferRecords);
  const fs::path input = workFolder / kWayFeatureFile;
  const std::uint64_t count = RecordCount<TWay_Idx_Box_Rules_NbRelWord>(input);
  WorkFileReader ways(input, 1024 * kWaySize);
  for (std::uint64_t i = 0; i < count; ++i) {
    const TWay_Idx_Box_Rules_NbRelWord way = ways.ReadRecord<TWay_Idx_Box_Rules_NbRelWord>();
    ++totals.elements;
    // The box decides, not the way's points, so a way can be stored in a cell that its line never
    // enters.
    const std::vector<std::size_t> overlapped = grid.CellsOverlapping(way.box);
    if (overlapped.empty()) {
      ListProblem(problems, kOutsidePrefix, way.id, totals);
      continue;
    }
    // The two tests are independent: a way with both an area and a line number that overlaps 3
    // cells adds 6 to cellRecords but 1 to elements. A way with neither is written nowhere and is
    // not listed.
    for (const std::size_t cell : overlapped) {
      if (way.IdxArea[0] != kNoFeature) {
        areas.Add(cell, way);
        ++totals.cellRecords;
      }
      if (way.IdxLine[0] != kNoFeature) {
        lines.Add(cell, way);
        ++totals.cellRecords;
      }
    }
  }
  problems.Close();
  areas.Finish();
  lines.Finish();
  totals.writes = areas.Writes() + lines.Writes();
  return totals;
}

SpreadTotals SpreadRelations(const fs::path& workFolder, const fs::path& cellFolder, int level,
                             const SpreadOptions& options) {
  const CutGrid grid(level);
  SpreadTotals totals;
  WorkFileWriter problems(WorkFile(workFolder, kRelationsOutsideList), kSequentialBuffer);
  const fs::path relationFile = workFolder / kRelationFeatureFile;
  // Held in memory as a whole because a member relation is looked up by its record number, which
  // may be before or after the current one.
  const std::vector<TREL_Idx_Box_RulesWord> relations = fs::exists(relationFile)
                                                            ? ReadRecordFile<TREL_Idx_Box_RulesWord>(relationFile)
                                                            : std::vector<TREL_Idx_Box_RulesWord>{};
  // Returns before the reference and member files are opened, so they need not exist when there
  // are no relations.
  if (relations.empty()) {
    problems.Close();
    return totals;
  }
  CellFileBuffers relCells(grid, cellFolder, kCellRelationExt, RecordFormat<TREL_Idx_Box_RulesWord>::kSize,
                           options.cellBufferRecords);
  CellFileBuffers refCells(grid, cellFolder, kCellReferenceExt, RecordFormat<TRefRoleRelation>::kSize,
                           options.cellBufferRecords);
  CellFileBuffers wayCells(grid, cellFolder, kCellMemberWayExt, RecordFormat<TWay_Idx_Box_Rules_NbRelWord>::kSize,
                           options.cellBufferRecords);
  CellFileBuffers nodeCells(grid, cellFolder, kCellMemberNodeExt, RecordFormat<TNodeKV>::kSize,
                            options.cellBufferRecords);
  const WorkFileReader references(WorkFile(workFolder, kMemberRoleRefFile), kRandomBuffer);
  const RecordsByIndex<TNodeKV> memberNodes(WorkFile(workFolder, kRelationNodesKVFile));
  const RecordsByIndex<TWay_Idx_Box_Rules_NbRelWord> memberWays(workFolder / kWayFeatureFile);
  constexpr std::uint64_t kRefSize = RecordFormat<TRefRoleRelation>::kSize;

  std::vector<std::uint8_t> refBytes;
  std::vector<TBox> memberWayBoxes;
  for (const TREL_Idx_Box_RulesWord& relation : relations) {
    ++totals.elements;
    // Comes before the grid test, so a relation without members gets one line, under this prefix,
    // even if its box also lies outside the grid.
    if (relation.ComptRef == 0) {
      ListProblem(problems, kNoMembersPrefix, relation.id, totals);
      continue;
    }
    const std::vector<std::size_t> cells = grid.CellsOverlapping(relation.box);
    if (cells.empty()) {
      ListProblem(problems, kOutsidePrefix, relation.id, totals);
      continue;
    }
    // counters[i] is the number of this relation's references written to cells[i]; it becomes the
    // ComptRef of the relation's record there.
    std::vector<std::uint32_t> counters(cells.size(), 0);

    const std::uint64_t bytes = std::uint64_t{relation.ComptRef} * kRefSize;
    // IdxTabRef is a byte offset. Testing it first keeps the subtraction from wrapping below zero,
    // and subtracting avoids a sum that could overflow. In a file of 1000 bytes, offset 990 leaves
    // 10, so a block of 24 bytes is refused.
    if (relation.IdxTabRef > references.Size() || bytes > references.Size() - relation.IdxTabRef) {
      throw BuilderError("relation " + std::to_string(relation.id) + ": its " + std::to_string(relation.ComptRef) +
                         " member references at " + std::to_string(relation.IdxTabRef) + " lie outside " +
                         references.Path().string());
    }
    refBytes.resize(bytes);
    references.ReadAt(relation.IdxTabRef, refBytes.data(), refBytes.size());

    // A multipolygon spanning the whole width of the finest grid sends its
    // member ways only to the cells near one of them.
    memberWayBoxes.clear();
    // Only the first cell is tested for column 0, so this relies on CellsOverlapping putting a
    // cell of the lowest column first. The list is not empty here, as that case has already been
    // skipped.
    const bool fullWidth =
        grid.Level() == kMaxCutLevel && grid.CellOf(cells.front()).column == 0 &&
        std::any_of(cells.begin(), cells.end(), [&](std::size_t c) { return grid.CellOf(c).column == grid.N() - 1; });
    if (fullWidth) {
      // The boxes are gathered in a pass of their own because each cell is later compared with all
      // of them, including those of ways further down the member list.
      for (std::uint32_t k = 0; k < relation.ComptRef; ++k) {
        const TRefRoleRelation ref = RecordFormat<TRefRoleRelation>::Load(refBytes.data() + k * kRefSize);
        if (ref.type1 == kMemberWay) memberWayBoxes.push_back(memberWays.Get(ref.idx, relation.id).box);
      }
    }

    for (std::uint32_t k = 0; k < relation.ComptRef; ++k) {
      TRefRoleRelation ref = RecordFormat<TRefRoleRelation>::Load(refBytes.data() + k * kRefSize);
      if (ref.type1 == kMemberNode) {
        const TNodeKV node = memberNodes.Get(ref.idx, relation.id);
        // Only cells overlapped by the relation's box are tried, and a node that none of them
        // holds is left out without a line.
        for (std::size_t i = 0; i < cells.size(); ++i) {
          const CellColRow at = grid.CellOf(cells[i]);
          if (!CellHolds(grid.CellBox(at.column, at.row), node.lon, node.lat)) continue;
          ++counters[i];
          // Added is read before the record is appended. The reference and the record must go to
          // the same cell together, since FinishCellMembers pairs them by position.
          ref.idx = nodeCells.Added(cells[i]);  // provisional: set by FinishCellNodeRels
          refCells.Add(cells[i], ref);
          nodeCells.Add(cells[i], node);
          totals.cellRecords += 2;
        }
      } else if (ref.type1 == kMemberWay) {
        const TWay_Idx_Box_Rules_NbRelWord way = memberWays.Get(ref.idx, relation.id);
        for (std::size_t i = 0; i < cells.size(); ++i) {
          const CellColRow at = grid.CellOf(cells[i]);
          const TBox& cellBox = grid.CellBox(at.column, at.row);
          bool taken = false;
          // A boundary sends every member way to every cell of the relation. A multipolygon does
          // too, unless it spans the full width. In that case the test does not depend on the
          // current way, so a cell receives all member ways or none. Other relations place each
          // way by its own box. When both flags are set, boundary wins.
          if (relation.TypeBoundary) {
            taken = true;
          } else if (relation.TypeMultiPoly) {
            // Empty means the relation is not full width: the list is cleared for each relation,
            // and in the full-width case it holds at least the current way's box.
            taken = memberWayBoxes.empty() || std::any_of(memberWayBoxes.begin(), memberWayBoxes.end(),
                                                          [&](const TBox& box) { return Overlap(cellBox, box); });
          } else {
            taken = Overlap(cellBox, way.box);
          }
          if (!taken) continue;
          ++counters[i];
          ref.idx = wayCells.Added(cells[i]);  // provisional: set by FinishCellWayRels
          refCells.Add(cells[i], ref);
          wayCells.Add(cells[i], way);
          totals.cellRecords += 2;
        }
      } else if (ref.type1 == kMemberRelation) {
        // Checked here because idx is about to index the relations in memory.
        if (ref.idx >= relations.size()) {
          throw BuilderError("relation " + std::to_string(relation.id) + ": member relation " + std::to_string(ref.Id) +
                             " names record " + std::to_string(ref.idx) + " of " + relationFile.string() +
                             ", which holds " + std::to_string(relations.size()));
        }
        const TBox& memberBox = relations[ref.idx].box;
        for (std::size_t i = 0; i < cells.size(); ++i) {
          const CellColRow at = grid.CellOf(cells[i]);
          if (!Overlap(grid.CellBox(at.column, at.row), memberBox)) continue;
          ++counters[i];
          // Stored with idx unchanged: it still names the record in the relation feature file. No
          // member record goes with it, so the finishing pass leaves these references alone.
          refCells.Add(cells[i], ref);
          ++totals.cellRecords;
        }
      }
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // A cell may overlap the relation's box yet receive no member; it then gets no relation
      // record. Of 5 members with 2 in one cell and none in another, the first cell gets a record
      // with ComptRef 2 and the second gets nothing.
      if (counters[i] == 0) continue;
      TREL_Idx_Box_RulesWord inCell = relation;
      inCell.ComptRef = counters[i];
      // Relations are added in the order in which their references were, so the ComptRef values
      // divide the cell's .Ref into consecutive groups. IdxTabRef is copied as it was and still
      // refers to the full reference file.
      relCells.Add(cells[i], inCell);
      ++totals.cellRecords;
    }
  }
  problems.Close();
  relCells.Finish();
  refCells.Finish();
  wayCells.Finish();
  nodeCells.Finish();
  totals.writes = relCells.Writes() + refCells.Writes() + wayCells.Writes() + nodeCells.Writes();
  return totals;
}

namespace {

// Makes one cell's member file of T records unique and ascending by unsigned
// id, and points the references of `kind` in the cell's .Ref at the kept
// records. False when the cell has no such records.
template <class T>
bool FinishCellMembers(const fs::path& cellFolder, const std::string& key, std::string_view extension,
                       std::uint8_t kind) {
  const fs::path memberFile = CellFile(cellFolder, key, extension);
  if (!fs::exists(memberFile)) return false;
  std::vector<T> records = ReadRecordFile<T>(memberFile);
  if (records.empty()) return false;
  const fs::path refFile = CellFile(cellFolder, key, kCellReferenceExt);
  std::vector<TRefRoleRelation> refs = ReadRecordFile<TRefRoleRelation>(refFile);
  // The spreading appended each member reference and its record in step.
  std::vector<std::size_t> positions;
  // positions[n] is the place in .Ref of the nth reference of this kind, which belongs to the nth
  // member record.
  for (std::size_t i = 0; i < refs.size(); ++i)
    if (refs[i].type1 == kind) positions.push_back(i);
  // Pairing by position is meaningless if the counts differ. This also stops a second run over a
  // cell whose duplicates have already been dropped, as it then has fewer records than references.
  if (positions.size() != records.size()) {
    throw BuilderError("cell " + key + ": " + memberFile.string() + " holds " + std::to_string(records.size()) +
                       " records but " + refFile.string() + " " + std::to_string(positions.size()) +
                       " references to them");
  }
  // Sorts indices rather than records, so that each record's original position, and through it its
  // reference, stays known.
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Compared unsigned, so negative ids come after the positive ones: 5 sorts before -1. The sort
    // is stable, so the first record spread is the one kept among equal ids.
    return static_cast<std::uint64_t>(records[a].id) < static_cast<std::uint64_t>(records[b].id);
  });
  // Writes to the path just read, which works because all the records are already in memory.
  WorkFileWriter members(memberFile, 10000 * RecordFormat<T>::kSize);
  std::uint64_t kept = 0;
  for (std::size_t s = 0; s < order.size(); ++s) {
    const T& record = records[order[s]];
    if (s == 0 || records[order[s - 1]].id != record.id) {
      members.AppendRecord(record);
      ++kept;
    }
    // Duplicates share the index of the kept record. For ids 7, 3, 7 in file order, the sorted
    // order is 3, 7, 7; two records are kept and the three references get idx 1, 0, 1.
    refs[positions[order[s]]].idx = kept - 1;
  }
  members.Close();
  WorkFileWriter refOut(refFile, 10000 * RecordFormat<TRefRoleRelation>::kSize);
  // The references go back in their old order with only idx changed, so the grouping by relation
  // still holds.
  for (const TRefRoleRelation& ref : refs) refOut.AppendRecord(ref);
  refOut.Close();
  return true;
}

}  // namespace

std::size_t FinishCellRelationMembers(const fs::path& cellFolder, int level) {
  // Each cell's member files and .Ref are its own: the cells are finished on
  // every thread, the ways before the nodes within a cell as both rewrite its
  // .Ref.
  const CutGrid grid(level);
  std::atomic<std::size_t> rewritten{0};
  tbb::parallel_for(std::size_t{0}, grid.CellCount(), [&](std::size_t cell) {
    const CellColRow at = grid.CellOf(cell);
    const std::string& key = grid.Key(at.column, at.row);
    const bool ways = FinishCellMembers<TWay_Idx_Box_Rules_NbRelWord>(cellFolder, key, kCellMemberWayExt, kMemberWay);
    // Stored in a variable of its own rather than called inside the || below, which would skip the
    // nodes whenever the cell had ways.
    const bool nodes = FinishCellMembers<TNodeKV>(cellFolder, key, kCellMemberNodeExt, kMemberNode);
    // Relaxed order is enough: the counter guards no other data, and parallel_for has joined its
    // work before the total is read.
    if (ways || nodes) rewritten.fetch_add(1, std::memory_order_relaxed);
  });
  return rewritten.load();
}

ZoomTotals BuildZoomStage(const fs::path& workFolder, int level, const SpreadOptions& options) {
  const fs::path cellFolder = CellFolder(workFolder, level);
  CreateFolders(cellFolder);
  ZoomTotals totals;
  // The three kinds read their own feature file and write cell files and a
  // problem list of their own, so they are spread side by side.
  tbb::parallel_invoke([&] { totals.nodes = SpreadNodes(workFolder, cellFolder, level, options); },
                       [&] { totals.ways = SpreadWays(workFolder, cellFolder, level, options); },
                       [&] { totals.relations = SpreadRelations(workFolder, cellFolder, level, options); });
  // Needs the complete .Ref and member files, so it waits for parallel_invoke to return. If one of
  // the spreads throws, the exception leaves this function and no cell is finished.
  FinishCellRelationMembers(cellFolder, level);
  return totals;
}

}  // namespace tavra::builder
