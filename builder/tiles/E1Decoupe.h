// Cutting a cell of the cut grid into store tiles.
//
// A cell is first clipped to its own tile. A tile whose size estimate (16
// bytes per tagged node, 8 per way point) is above the size limit is cut into
// its four QRST children, each clipped from its parent's work files, and so on
// down to zoom 24; every tile within the limit is written as one store tile
// and never cut further. A tile is clipped by four passes in a fixed order:
// relations, area ways, line ways, tagged nodes.
//
// Folders below the tile output folder: "Clip" holds the work files of every
// tile cut so far (named by key), "Pbf" the store tiles, one subfolder per
// cell named by the cell key. Each tile writes only files named by its own
// key, so cells and the four children of a tile are cut in parallel without
// a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/tiles/E1UnitPBFTile.h"
#include "builder/tiles/TileOutputs.h"

namespace tavra::builder {

// The deepest tile zoom the cutting makes.
inline constexpr int kMaxTileZoom = 24;

// Counts of a cutting run, shared by the threads that cut.
struct TileCutTotals {
  std::atomic<std::uint64_t> tilesWritten{0};
  std::atomic<std::uint64_t> tilesSplit{0};
  std::atomic<std::uint64_t> overLimitAtMaxZoom{0};  // zoom-24 tiles written over the limit
};

struct TileCutContext;

// The relation pass of one tile: writes the tile's ".rel", ".ref", ".Nrel" and
// ".wrel", appends the member pieces' points to `points`, and at the first
// level may leave inner ways to be cut as areas in ".WayPRel". Runs before the
// other passes of the tile. Without one, relations are not carried into tiles.
// At the first level the way passes skip a way that belongs to a relation only
// when the pass returns its id: a way with features of its own is never lost
// because a relation it belongs to could not be written.
using TileRelationPass =
    std::function<CarriedWays(const TTilePbf& tile, TilePoints& points, const TileCutContext& context)>;

struct TileCutContext {
  fs::path workFolder;  // the run's work folder: tag texts and "Ways_Nodes_LoLa.bin"
  std::int32_t tileSizeKiB = 2000;
  const std::vector<std::string>* roles = nullptr;  // role text by role number
  TileRelationPass relationPass;
  // Notes of the cutting (a zoom-24 tile written over the limit); called
  // from the cutting threads.
  std::function<void(std::string_view)> note;
  TileCutTotals* totals = nullptr;
  // The work files of a tile are deleted once its children are cut or its
  // store tile is written below the first level (nothing reads them again),
  // so the page cache and the disk hold about two levels of the quadtree,
  // not every level. Checks of every tile's files keep them.
  bool keepSpentTileFiles = false;
};

// The rectangle of tile (column, row, zoom) in 1e-7 degree, edges rounded to
// nearest (halves to even); sets LoMin, LaMin, LoMax, LaMax.
void SetTileRectangle(TTilePbf& tile, std::int64_t column, std::int64_t row, int zoom);

// True when the tile of work-file base `base` may be written without cutting:
// its estimate is within `tileSizeKiB` or, with an estimate of 0, it holds
// relations, ways or tagged nodes.
bool TileSizeOk(const fs::path& base, std::int32_t tileSizeKiB);
// Size estimate in bytes: 16 per tagged node plus the bytes of ".LoLa".
std::uint64_t TileSizeEstimate(const fs::path& base);
// True when base + ".rel", ".wayP" or ".wayL" exists and base + ".LoLa" exists.
bool HasWayFiles(const fs::path& base);

// Clips cell (column, row) of the grid of `level`, whose files lie in
// `cellFolder`, into its own tile below `outputFolder` and writes the tile
// when it is within the limit. True when the tile must be cut further.
bool DecoupeCell(const fs::path& cellFolder, const fs::path& outputFolder, std::int64_t column, std::int64_t row,
                 int level, const TileCutContext& context);

// Cuts the tile `key` of the cell `cellKey` and its descendants until each is
// written or empty.
void DecoupeTileRec(const std::string& cellKey, const std::string& key, const fs::path& outputFolder, int level,
                    const TileCutContext& context);

// Makes the four children of tile `key` from its work files (below
// sourceFolder + "Clip") in parallel, and writes those within the limit; a
// child at zoom 24 is written even over the limit, and noted.
void DecoupeZoomClip(const std::string& key, const fs::path& sourceFolder, const fs::path& outputFolder, int level,
                     const TileCutContext& context);

// The store tile file of `key` below the cell `cellKey`.
fs::path StoreTileOf(const fs::path& outputFolder, std::string_view cellKey, std::string_view key);

}  // namespace tavra::builder
