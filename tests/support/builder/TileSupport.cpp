/*
 * Checks the work files of cut tiles, drives the cutting of a cell folder and turns finished store
 * tiles into plain elements that tests can compare. The file checks gather problems as text
 * instead of stopping at the first one, so a failing test shows them together. ReadTile resolves
 * strings, deltas and member references, and RelationRingsClosed relies on the block and order in
 * which it lists the ways. The remaining functions set up folders or find outputs and reports.
 */
#include "support/builder/TileSupport.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "UnitCommune/QrstKey.h"
#include "UnitCommune/StoreMemberRef.h"
#include "UnitCommune/StoreTileFile.h"
#include "builder/spread/CellFiles.h"
#include "builder/spread/CutGrid.h"
#include "builder/tiles/TileRelation.h"
#include "builder/tiles/TileStage.h"
#include "builder/workfiles/FirstStageFiles.h"
#include "builder/workfiles/JoinWorkFiles.h"
#include "builder/workfiles/WorkFiles.h"
#include "support/builder/SpreadSupport.h"

namespace tavra::builder::test {

namespace fs = std::filesystem;
using Way = TWay_Idx_Box_Rules_NbRelWord;

namespace {

// A missing file means no records and is no problem, while a file of zero bytes is reported. The
// size is tested before reading, so a partial record becomes a problem line; the empty list
// returned then can cause follow-on problems in the checks that use it.
template <class T>
std::vector<T> Records(const fs::path& file, std::vector<std::string>& problems) {
  if (!fs::exists(file)) return {};
  const auto size = fs::file_size(file);
  if (size == 0) problems.push_back(file.filename().string() + " is empty");
  if (size % RecordFormat<T>::kSize != 0) {
    problems.push_back(file.filename().string() + " holds a partial record");
    return {};
  }
  return ReadRecordFile<T>(file);
}

// Borders count as inside, as in TileHolds, so a piece cut exactly along the tile's edge passes.
bool BoxInside(const TBox& b, const TTilePbf& t) {
  return b.MinLo >= t.LoMin && b.MaxLo <= t.LoMax && b.MinLa >= t.LaMin && b.MaxLa <= t.LaMax;
}

}  // namespace

TTilePbf TileOfKey(const std::string& key) {
  TTilePbf tile;
  tile.NomTile = key;
  const pbf::TileXYZ xyz = pbf::QRSTToTile(key);
  SetTileRectangle(tile, xyz.Column, xyz.Row, xyz.Zoom);
  return tile;
}

bool TileHolds(const TTilePbf& t, std::int32_t lon, std::int32_t lat) {
  return t.LoMin <= lon && lon <= t.LoMax && t.LaMin <= lat && lat <= t.LaMax;
}

// Loads the eight files first, because the checks compare them with each other: ways against
// points, relations against references, references against member records.
std::vector<std::string> TileFileProblems(const fs::path& clipFolder, const std::string& key) {
  std::vector<std::string> problems;
  const TTilePbf tile = TileOfKey(key);
  const auto file = [&](std::string_view ext) { return KeyedFile(clipFolder, key, ext); };

  const auto points = Records<TCarLoLa>(file(kTilePointsExt), problems);
  const auto memberNodes = Records<TNodeKV>(file(kTileMemberNodeExt), problems);
  const auto nodes = Records<TNodeKV_RulesWord>(file(kTileNodeExt), problems);
  const auto memberWays = Records<Way>(file(kTileMemberWayExt), problems);
  const auto areaWays = Records<Way>(file(kTileAreaWayExt), problems);
  const auto lineWays = Records<Way>(file(kTileLineWayExt), problems);
  const auto relations = Records<TREL_Idx_Box_RulesWord>(file(kTileRelationExt), problems);
  const auto refs = Records<TRefRoleRelation>(file(kTileReferenceExt), problems);

  // 1. Point runs.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
  // Member, area and line ways share one point file, so their runs have to be judged together; a
  // single kind on its own may well leave gaps.
  for (const auto* ways : {&memberWays, &areaWays, &lineWays})
    for (const Way& w : *ways) {
      runs.emplace_back(w.IdxNode, w.ComptNodeId);
      if (w.IdxNode + w.ComptNodeId > points.size())
        problems.push_back("way " + std::to_string(w.id) + " has points beyond .LoLa");
    }
  // Sorted by first index, the runs can be checked in one pass, each having to start where the one
  // before ended. Runs (0,3) and (3,2) leave next at 5; with (0,3) and (4,2) the second is
  // reported as starting at 4 instead of 3.
  std::sort(runs.begin(), runs.end());
  std::uint64_t next = 0;
  for (const auto& [first, count] : runs) {
    if (first != next)
      problems.push_back("point run at " + std::to_string(first) + " expected at " + std::to_string(next));
    // Continuing from the run found, not from the expected position, keeps one gap from being
    // reported again for the runs after it.
    next = first + count;
  }
  // Catches points after the last run, and a point file that no way record uses.
  if (next != points.size())
    problems.push_back("way records hold " + std::to_string(next) + " points, .LoLa " + std::to_string(points.size()));
  for (const TCarLoLa& p : points)
    if (!TileHolds(tile, p.lon, p.lat)) {
      problems.push_back("a point lies outside the tile");
      // One line is enough here; a wrongly cut tile could otherwise yield a line for each of its
      // points.
      break;
    }

  // 2. References in step with the relations.
  std::uint64_t refTotal = 0;
  for (const auto& r : relations) {
    if (r.ComptRef == 0) problems.push_back("relation " + std::to_string(r.id) + " without members");
    refTotal += r.ComptRef;
    // 6. Relation boxes.
    if (!BoxInside(r.box, tile)) problems.push_back("relation " + std::to_string(r.id) + " box outside the tile");
  }
  // Only the totals are compared: relations with 2 and 3 members need 5 references. A surplus in
  // one relation that offsets a lack in another is not noticed.
  if (refTotal != refs.size())
    problems.push_back("relations claim " + std::to_string(refTotal) + " members, .ref holds " +
                       std::to_string(refs.size()));

  // 3, 4. Member indexes.
  std::vector<bool> named(memberNodes.size(), false);
  for (const auto& ref : refs) {
    if (ref.type1 == kMemberNode) {
      // The range test must come before the mark, since idx is used directly as a position in
      // `named`.
      if (ref.idx >= memberNodes.size())
        problems.push_back("node reference beyond .Nrel");
      else
        named[ref.idx] = true;
    } else if (ref.type1 == kMemberWay && ref.idx >= memberWays.size()) {
      problems.push_back("way reference beyond .wrel");
    }
  }
  if (std::find(named.begin(), named.end(), false) != named.end()) problems.push_back("a .Nrel node is not named");

  // 5. Tagged nodes.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Equal ids are reported too, so the order has to be strictly ascending.
    if (i > 0 && nodes[i - 1].node.id >= nodes[i].node.id) problems.push_back(".NodeKV does not ascend by id");
    if (!TileHolds(tile, nodes[i].node.lon, nodes[i].node.lat))
      problems.push_back("tagged node " + std::to_string(nodes[i].node.id) + " outside the tile");
  }
  for (const auto& n : memberNodes)
    if (!TileHolds(tile, n.lon, n.lat)) problems.push_back("member node " + std::to_string(n.id) + " outside the tile");

  // 6, 7. Piece boxes and closed areas.
  for (const auto* ways : {&areaWays, &lineWays})
    for (const Way& w : *ways) {
      if (!BoxInside(w.box, tile)) problems.push_back("way " + std::to_string(w.id) + " box outside the tile");
      // The second condition ends the loop at the end of the point list. A run reaching beyond it
      // has been reported above, and indexing on would read outside the vector.
      for (std::uint64_t i = 0; i < w.ComptNodeId && w.IdxNode + i < points.size(); ++i) {
        const TCarLoLa& p = points[w.IdxNode + i];
        if (p.lon < w.box.MinLo || p.lon > w.box.MaxLo || p.lat < w.box.MinLa || p.lat > w.box.MaxLa) {
          problems.push_back("way " + std::to_string(w.id) + " has a point outside its box");
          break;
        }
      }
    }
  for (const Way& w : areaWays)
    if (!w.Closed) problems.push_back("area piece " + std::to_string(w.id) + " is not closed");
  return problems;
}

std::vector<std::string> AllTileFileProblems(const fs::path& clipFolder) {
  std::set<std::string> keys;
  std::vector<std::string> problems;
  for (const auto& entry : fs::directory_iterator(clipFolder)) {
    const std::string name = entry.path().filename().string();
    // The key is the name up to its first dot, so the several files of one tile fall together in
    // the set and the tile is checked once. A name without a dot is taken whole.
    const std::string key = name.substr(0, name.find('.'));
    if (name.ends_with(kPartialSuffix) || name.ends_with(".tmp")) problems.push_back(name + " left behind");
    keys.insert(key);
  }
  for (const std::string& key : keys)
    for (const std::string& p : TileFileProblems(clipFolder, key)) problems.push_back(key + ": " + p);
  return problems;
}

void CutAllCells(const fs::path& cellFolder, const fs::path& outputFolder, int level, const TileCutContext& context) {
  const CutGrid grid(level);
  const std::vector<CellColRow> cells = NonEmptyCells(cellFolder, level);
  // Both output folders exist before the parallel loop starts, so the tasks need not create them.
  fs::create_directories(outputFolder / kTileFolderName);
  fs::create_directories(outputFolder / kClipFolderName);
  // The call returns after the last task has finished, which is why the tasks may hold the grid
  // and the cell list by reference. Each task works on one cell, and goes on to the recursive
  // cutting only if DecoupeCell returns true.
  tbb::parallel_for(std::size_t{0}, cells.size(), [&](std::size_t i) {
    const CellColRow cell = cells[i];
    if (DecoupeCell(cellFolder, outputFolder, cell.column, cell.row, level, context)) {
      const std::string& key = grid.Key(cell.column, cell.row);
      DecoupeTileRec(key, key, outputFolder, level, context);
    }
  });
}

std::map<std::string, fs::path> StoreTiles(const fs::path& outputFolder) {
  std::map<std::string, fs::path> tiles;
  const fs::path root = outputFolder / kTileFolderName;
  if (!fs::exists(root)) return tiles;
  // The file name without its extension becomes the key. Should two subfolders hold the same name,
  // emplace keeps the one met first.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) tiles.emplace(entry.path().stem().string(), entry.path());
  return tiles;
}

DecodedTile ReadTile(const fs::path& file) {
  const pbf::TStoreTile tile = pbf::ReadStoreTileFile(file);
  DecodedTile out;
  out.west = tile.Bbox.Left;
  out.east = tile.Bbox.Right;
  out.north = tile.Bbox.Top;
  out.south = tile.Bbox.Bottom;
  out.blocks = tile.Blocks.size();
  // String numbers refer to the table of the block they stand in, so the block is passed along.
  // The checked access throws on a number outside the table.
  const auto str = [](const pbf::TPrimitiveBlockLoLaRecord& b, std::uint64_t i) {
    const auto& bytes = b.Stringtable.S.at(i);
    return std::string(bytes.begin(), bytes.end());
  };
  for (std::uint32_t bi = 0; bi < tile.Blocks.size(); ++bi) {
    const auto& b = tile.Blocks[bi];
    // A skipped block still uses up its index, so the block numbers stored in elements continue to
    // match those in member references.
    if (b.PrimitivegroupLoLa.empty()) continue;
    const auto& g = b.PrimitivegroupLoLa.front();
    for (const auto& n : g.Nodes) {
      TileElement e;
      e.id = n.Id;
      e.block = bi;
      e.points.emplace_back(static_cast<std::int32_t>(n.Lon), static_cast<std::int32_t>(n.Lat));
      for (std::size_t k = 0; k < n.Keys.size(); ++k) e.tags[str(b, n.Keys[k])] = str(b, n.Vals.at(k));
      e.features.assign(n.NodeFeature.begin(), n.NodeFeature.end());
      out.nodes.push_back(std::move(e));
    }
    for (const auto& w : g.Wayslola) {
      TileElement e;
      e.id = w.Id;
      e.block = bi;
      // Way points are stored as differences, the first one from the tile's south-west corner.
      // With west at 100, longitude steps 5 and 3 give 105 and 108. The start is set anew for each
      // way, and the sum runs in 64 bits before it is narrowed.
      std::int64_t lon = out.west, lat = out.south;
      for (const auto& d : w.LolaBis) {
        lon += d.Lon;
        lat += d.Lat;
        e.points.emplace_back(static_cast<std::int32_t>(lon), static_cast<std::int32_t>(lat));
      }
      // The Refs of a way are read as border flags here, not as node ids.
      for (const auto f : w.Refs) e.borderFlags.push_back(static_cast<std::int32_t>(f));
      for (std::size_t k = 0; k < w.Keys.size(); ++k) e.tags[str(b, w.Keys[k])] = str(b, w.Vals.at(k));
      // Area features go in first and line features after them; the joined list no longer shows
      // where one ends and the other begins.
      e.features.assign(w.AreaFeature.begin(), w.AreaFeature.end());
      e.features.insert(e.features.end(), w.LineFeature.begin(), w.LineFeature.end());
      out.ways.push_back(std::move(e));
    }
    for (const auto& r : g.Relations) {
      TileElement e;
      e.id = r.Id;
      e.block = bi;
      for (std::size_t k = 0; k < r.Keys.size(); ++k) e.tags[str(b, r.Keys[k])] = str(b, r.Vals.at(k));
      e.features.assign(r.AreaFeature.begin(), r.AreaFeature.end());
      e.features.insert(e.features.end(), r.LineFeature.begin(), r.LineFeature.end());
      e.typeFeature.assign(r.TypeFeature.begin(), r.TypeFeature.end());
      for (std::size_t k = 0; k < r.Memids.size(); ++k) {
        TileElement::Member m;
        m.type = static_cast<int>(r.Types.at(k));
        // A member is stored as a place, block and index, not as an id. The id is looked up at
        // that place with checked access, so a reference to a missing block, group or element
        // throws.
        const pbf::TMemberRef ref = pbf::SplitMemberRef(r.Memids[k]);
        m.block = ref.Block;
        m.index = ref.Index;
        const auto& mg = tile.Blocks.at(ref.Block).PrimitivegroupLoLa.at(0);
        // Types other than 0 and 1 are looked up among the relations.
        m.id = m.type == 0   ? mg.Nodes.at(ref.Index).Id
               : m.type == 1 ? mg.Wayslola.at(ref.Index).Id
                             : mg.Relations.at(ref.Index).Id;
        // The role comes from the string table of the relation's block, even when the member lies
        // in another block.
        m.role = str(b, static_cast<std::uint64_t>(r.RolesSid.at(k)));
        e.members.push_back(std::move(m));
      }
      out.relations.push_back(std::move(e));
    }
  }
  return out;
}

CellCutFolders MakeCellCutFolders(const fs::path& root, int level, std::int64_t column, std::int64_t row) {
  CellCutFolders f;
  f.root = root;
  f.work = f.root / "work";
  f.cells = CellFolder(f.work, level);
  f.out = f.root / "out";
  fs::create_directories(f.cells);
  fs::create_directories(f.out / kClipFolderName);
  fs::create_directories(f.out / kTileFolderName);
  f.key = pbf::TileToQRST(column, row, level);
  SetTileRectangle(f.cell, column, row, level);
  // No record is appended, so the record type named here has no bearing on the files.
  for (const char* file : {kKeyValNodeFile, kKeyValWayFile, kKeyValRelFile}) WriteRecords<TCarLoLa>(f.work / file, {});
  return f;
}

// Counts how often each coordinate serves as a way end. Ways A-B, B-C and C-A give every point 2,
// so the ring is closed; without C-A, the points A and C have 1 and it is open. A way closed in
// itself adds 2 to its own point, and two rings touching at a point give 4, which is still even.
std::map<std::int64_t, bool> RelationRingsClosed(const DecodedTile& tile) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, const TileElement*> byPlace;
  std::map<std::uint32_t, std::uint32_t> waysInBlock;
  // Rebuilds each way's index within its block by counting. This works because ReadTile appends
  // the ways block by block in stored order; sorting or filtering tile.ways beforehand would break
  // the lookup of members.
  for (const auto& w : tile.ways) byPlace[{w.block, waysInBlock[w.block]++}] = &w;
  std::map<std::int64_t, bool> closed;
  for (const auto& r : tile.relations) {
    std::map<std::pair<std::int32_t, std::int32_t>, int> ends;
    bool anyWay = false;
    for (const auto& m : r.members) {
      if (m.type != 1) continue;
      const TileElement& w = *byPlace.at({m.block, m.index});
      anyWay = true;
      ++ends[w.points.front()];
      ++ends[w.points.back()];
    }
    // A relation without way members gets no entry, so callers can tell it from one with open
    // rings.
    if (!anyWay) continue;
    bool even = true;
    for (const auto& [point, count] : ends) even = even && count % 2 == 0;
    closed[r.id] = even;
  }
  return closed;
}

std::set<std::int64_t> RingProblemRelations(const fs::path& workFolder) {
  std::set<std::int64_t> ids;
  // Just the parent folder of the path is used, so the key "t" merely completes the call.
  const fs::path reports = TileRelation::ReportPath(workFolder, "t").parent_path();
  if (!fs::exists(reports)) return ids;
  for (const auto& entry : fs::directory_iterator(reports)) {
    std::ifstream in(entry.path());
    std::string word;
    while (in >> word)
      if (word == "ID") {
        // The word after "ID" is skipped and the next one read as the number: "ID x 42" yields 42.
        std::int64_t id = 0;
        in >> word >> id;
        ids.insert(id);
      }
  }
  return ids;
}

}  // namespace tavra::builder::test
