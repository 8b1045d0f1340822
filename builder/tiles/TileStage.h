// The tile stage of a run: every non-empty cell of the cut grid is cut into
// store tiles, in batches of cells cut in parallel, and the store tiles are
// packed into the store file.
//
// Below the work folder the stage uses "Test20" (the tile output folder) with
// its "Pbf" folder (store tiles) and "Clip" folder (work files of the
// cutting). "Clip" is emptied after every batch so the work files of finished
// cells do not pile up; the whole output folder is deleted after packing.
//
// The cancel request is looked at after every batch: the batch in progress
// completes, the progress line is updated and nothing is packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "builder/BuildHost.h"
#include "builder/spread/CutGrid.h"

namespace tavra::builder {

namespace fs = std::filesystem;

// Cells cut at once, in parallel, between two looks at the cancel request.
inline constexpr std::size_t kCellsPerBatch = 30;
// The tile output folder below the work folder.
inline constexpr std::string_view kTileOutputFolder = "Test20";

// The cells of the cut grid of `level` that have per-cell files in
// `cellFolder`, column by column and, within a column, row by row.
std::vector<CellColRow> NonEmptyCells(const fs::path& cellFolder, int level);

struct TileStageSettings {
  fs::path workFolder;
  int level = 0;                    // level of the cut grid
  std::int32_t tileSizeKiB = 2000;  // size limit of a store tile
  fs::path storeFile;               // where the store file goes
  std::size_t cellsPerBatch = kCellsPerBatch;
};

struct TileStageResult {
  bool cancelled = false;       // left after a batch: nothing packed
  std::size_t cells = 0;        // non-empty cells
  std::uint64_t tiles = 0;      // store tiles written
  std::int64_t storeBytes = 0;  // size of the store file, 0 when none
};

// The whole stage; logs its progress and closing lines into the host's step
// log (whose last line is "Build Tiles" when it starts). Errors propagate as
// BuilderError or the stages' own errors; no store file is then left.
TileStageResult Decoupage(const TileStageSettings& settings, BuildHost& host);

}  // namespace tavra::builder
