#include "builder/tiles/TileStage.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>
#include <string>

#include "builder/pack/PackTiles.h"
#include "builder/spread/CellFiles.h"
#include "builder/spread/CutLevel.h"
#include "builder/tiles/E1Decoupe.h"
#include "builder/tiles/TileRelation.h"
#include "builder/workfiles/TileWorkFiles.h"
#include "builder/workfiles/WorkFiles.h"

namespace tavra::builder {
namespace {

// Deletes `folder` with everything in it when it exists, then creates it.
void MakeEmptyFolder(const fs::path& folder) {
  DeleteSpent(folder);
  CreateFolders(folder);
}

// Cuts one cell as far as the size limit asks. The cell's files are read
// only by its own tile's passes: they are deleted once that tile is cut, so
// that the cutting below it writes into the page cache they held.
void CutCell(const CutGrid& grid, const CellColRow& cell, const fs::path& cellFolder, const fs::path& outputFolder,
             const TileCutContext& context) {
  const std::string& key = grid.Key(cell.column, cell.row);
  const bool split = DecoupeCell(cellFolder, outputFolder, cell.column, cell.row, grid.Level(), context);
  for (const std::string_view ext : {kCellNodeExt, kCellAreaWayExt, kCellLineWayExt, kCellRelationExt,
                                     kCellReferenceExt, kCellMemberWayExt, kCellMemberNodeExt})
    DeleteIfExists(CellFile(cellFolder, key, ext));
  if (split) DecoupeTileRec(key, key, outputFolder, grid.Level(), context);
}

// The notes of the cutting threads, each text once, handed to the step log
// on the stage's own thread after every batch (the host's log is not
// called from the cutting threads).
class CuttingNotes {
 public:
  void Add(std::string_view text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (seen_.emplace(text).second) pending_.emplace_back(text);
  }
  // True when a line was logged.
  bool LogTo(BuildHost& host) {
    std::vector<std::string> lines;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      lines.swap(pending_);
    }
    for (const std::string& line : lines) host.Log(line);
    return !lines.empty();
  }

 private:
  std::mutex mutex_;
  std::set<std::string, std::less<>> seen_;
  std::vector<std::string> pending_;
};

}  // namespace

std::vector<CellColRow> NonEmptyCells(const fs::path& cellFolder, int level) {
  const CutGrid grid(level);
  std::vector<CellColRow> cells;
  for (std::int32_t column = 0; column < grid.N(); ++column)
    for (std::int32_t row = 0; row < grid.N(); ++row) {
      const std::string& key = grid.Key(column, row);
      for (const std::string_view ext : {kCellRelationExt, kCellAreaWayExt, kCellLineWayExt, kCellNodeExt})
        if (fs::exists(CellFile(cellFolder, key, ext))) {
          cells.push_back({column, row});
          break;
        }
    }
  return cells;
}

TileStageResult Decoupage(const TileStageSettings& settings, BuildHost& host) {
  const std::int64_t stageStart = ClockMs();
  const TileRoleList roles = LoadTileRoleList(settings.workFolder);
  const fs::path outputFolder = settings.workFolder / kTileOutputFolder;
  const fs::path tileFolder = outputFolder / kTileFolderName;
  const fs::path clipFolder = outputFolder / kClipFolderName;
  CreateFolders(outputFolder);
  MakeEmptyFolder(tileFolder);
  MakeEmptyFolder(clipFolder);

  const CutGrid grid(settings.level);
  const fs::path cellFolder = CellFolder(settings.workFolder, settings.level);
  const std::vector<CellColRow> cells = NonEmptyCells(cellFolder, settings.level);

  TileCutTotals totals;
  TileCutContext context;
  context.workFolder = settings.workFolder;
  context.tileSizeKiB = settings.tileSizeKiB;
  context.roles = &roles.StrRoles;
  context.relationPass = MakeTileRelationPass(roles);
  context.totals = &totals;
  CuttingNotes notes;
  context.note = [&notes](std::string_view text) { notes.Add(text); };

  TileStageResult result;
  result.cells = cells.size();
  const std::size_t batch = std::max<std::size_t>(settings.cellsPerBatch, 1);
  const bool parallel = cells.size() != 1;
  for (std::size_t start = 0; start < cells.size();) {
    const std::size_t end = std::min(start + batch, cells.size());
    if (parallel) {
      tbb::parallel_for(start, end, [&](std::size_t i) { CutCell(grid, cells[i], cellFolder, outputFolder, context); });
      // The progress line replaces the last line, unless a note came after it.
      const std::string line = "Build Tiles " + std::to_string(end) + "/" + std::to_string(cells.size());
      if (notes.LogTo(host))
        host.Log(line);
      else
        host.ReplaceLastLog(line);
    } else {
      CutCell(grid, cells[start], cellFolder, outputFolder, context);
      notes.LogTo(host);
    }
    host.Progress(static_cast<int>(end * 100 / cells.size()));
    DeleteFolderFiles(clipFolder);
    result.tiles = totals.tilesWritten.load();
    if (host.Cancelled()) {
      result.cancelled = true;
      return result;
    }
    start = end;
  }

  result.storeBytes = PackTiles(tileFolder, settings.storeFile);
  DeleteSpent(outputFolder);
  host.Log("Time Build Tiles: " + LogSeconds(ClockMs() - stageStart) + " Sec");
  host.Log(" ");
  host.Log("Size of PbfLoLa: " + StoreSizeText(result.storeBytes) + " Mo");
  host.Log(" ");
  return result;
}

}  // namespace tavra::builder
