/*
 * Exports map tiles as PNG files by moving a map view over the wanted tiles and cutting squares
 * out of each painted canvas. TTileExport::Run checks the request and throws on a bad one, then a
 * TExportRun walks the areas and zooms. For each area, ExportArea looks for the next unsaved tile,
 * and SaveBlock places the view there, paints, checks the scale and saves the tiles of the block
 * that are wholly visible. A failed paint, scale check, folder or save is kept as text in
 * result_.Stopped, which ends the loops and leaves a report of what was done. One label sheet per
 * zoom links the labels of successive views.
 */
#include "viewer/tools/tileexport/TileExport.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "UnitCommune/ImageSat.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/mapview/labels/LabelSheet.h"

namespace tavra::viewer {

namespace {

namespace sat = pbf::ImageSat;

bool ZoomsValid(std::int32_t z1, std::int32_t z2) {
  // Together the three tests also keep z1 from passing kExportMaxZoom and z2 from being negative.
  return z1 >= 0 && z2 <= kExportMaxZoom && z1 <= z2;
}

std::int64_t GridSide(std::int32_t zoom) {
  return std::int64_t{1} << zoom;
}

// A longitude brought into -180 .. 180 degrees.
long double WrapLongitude(long double lon) {
  // 190 gives fmod(370, 360) = 10, so -170. fmod keeps the sign of its argument, so -190 gives
  // -10, raised to 350, so 170. 180 itself becomes -180.
  lon = std::fmod(lon + 180.0L, 360.0L);
  if (lon < 0) lon += 360.0L;
  return lon - 180.0L;
}

std::string OneDecimal(double value) {
  std::array<char, 64> text{};
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 1);
  return ec == std::errc{} ? std::string(text.data(), end) : std::string("?");
}

// One zoom's area: the tiles ColDep .. ColDep + NbCol - 1 by RowDep .. RowDep + NbRow - 1, and which are saved.
struct TZoomArea {
  std::int32_t Zoom = 0;
  std::int64_t ColDep = 0;
  std::int64_t RowDep = 0;
  std::int64_t NbCol = 0;
  std::int64_t NbRow = 0;
  // One byte per tile, column after column. Bytes and not vector<bool>, whose neighbours share
  // storage, because parallel iterations of SaveBlock set different cells.
  std::vector<std::uint8_t> Done;
  bool Holds(std::int64_t c, std::int64_t r) const {
    return c >= ColDep && c < ColDep + NbCol && r >= RowDep && r < RowDep + NbRow;
  }
  // The tile must be one that Holds accepts, as nothing is checked here. With NbRow 4, the tile
  // one column right of and two rows below the area's first is cell 1 * 4 + 2 = 6.
  std::uint8_t& Cell(std::int64_t c, std::int64_t r) {
    return Done[static_cast<std::size_t>((c - ColDep) * NbRow + (r - RowDep))];
  }
};

// One export from start to report. It serves a single Run, as the counters and sheets are not
// reset, and it keeps references to the host, the request and the progress function, which must
// outlive it.
class TExportRun {
 public:
  TExportRun(TTileExportHost& host, const TTileExportRequest& request, const TTileExport::TProgress& progress)
      : host_(host),
        request_(request),
        progress_(progress),
        arena_(request.Threads > 0 ? request.Threads : tbb::task_arena::automatic) {}

  TTileExportResult Run() {
    start_ = std::chrono::steady_clock::now();
    // TTileExport::Run has already refused the zoom ranges for which this count is -1.
    result_.Planned = ExportTileCount(request_);
    const std::int32_t block = request_.Mondial ? kWorldBlockTiles : kAreaBlockTiles;
    labels_ = host_.PlacesLabels();
    try {
      if (request_.Mondial) {
        for (std::int32_t z = request_.MinZoom; z <= request_.MaxZoom && result_.Stopped.empty(); ++z) {
          UseSheet(z, {{0, 0, GridSide(z), GridSide(z)}});
          ExportArea({0, 0, GridSide(z), GridSide(z)}, z, block);
        }
      } else if (request_.Box) {
        for (std::int32_t z = request_.MinZoom; z <= request_.MaxZoom && result_.Stopped.empty(); ++z) {
          const TSheetArea tiles = BoxTiles(*request_.Box, z);
          UseSheet(z, {tiles});
          ExportArea(tiles, z, block);
        }
      } else {
        // Up to nine tiles of the lowest zoom. Each is exported through all its zooms before the
        // next one is begun.
        const std::vector<TTileKey> starts = AreaStartTiles(request_.Lon, request_.Lat, request_.MinZoom);
        for (const TTileKey& start : starts) {
          for (std::int32_t z = request_.MinZoom; z <= request_.MaxZoom && result_.Stopped.empty(); ++z) {
            // Each zoom step doubles column and row: a start tile in column 5 at zoom 3 covers
            // columns 20 to 23 at zoom 5 (shift 2, side 4).
            const std::int32_t shift = z - request_.MinZoom;
            // One sheet per zoom for the areas of all nine squares: a label
            // between two squares is kept for the second.
            std::vector<TSheetArea> areas;
            const std::int64_t side = std::int64_t{1} << shift;
            for (const TTileKey& s : starts) areas.push_back({s.Column << shift, s.Row << shift, side, side});
            UseSheet(z, std::move(areas));
            ExportArea({start.Column << shift, start.Row << shift, side, side}, z, block);
          }
          if (!result_.Stopped.empty()) break;
        }
      }
    } catch (...) {
      // The host must let go of the sheet on this way out too, as the sheets die with this object.
      if (labels_) host_.UseLabelSheet(nullptr);
      throw;
    }
    if (labels_) host_.UseLabelSheet(nullptr);
    result_.Written = written_.load();
    // This counts tiles never reached after a stop as well, while MissingTiles lists only those of
    // areas that were begun, up to kMissingListed.
    result_.Missing = result_.Planned - result_.Written;
    result_.Elapsed = Elapsed();
    return result_;
  }

 private:
  // The sheet of the zoom's labels, started with the zoom's areas the first time.
  void UseSheet(std::int32_t zoom, std::vector<TSheetArea> areas) {
    // A later square finds the sheet its zoom already has, with the labels kept so far. Elements
    // of a std::map do not move, so sheet_ stays valid when other zooms are added.
    auto [it, added] = sheets_.try_emplace(zoom);
    if (added) it->second.Start(zoom, std::move(areas));
    sheet_ = &it->second;
    if (labels_) host_.UseLabelSheet(sheet_);
  }

  std::chrono::milliseconds Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
  }

  void ExportArea(const TSheetArea& tiles, std::int32_t zoom, std::int32_t block) {
    const std::int64_t colDep = tiles.Column, rowDep = tiles.Row;
    TZoomArea area{zoom, colDep, rowDep, tiles.Columns, tiles.Rows, {}};
    area.Done.assign(static_cast<std::size_t>(tiles.Columns * tiles.Rows), 0);
    // One block can save many tiles, which the walk then skips. Each tile is tried at most once as
    // a block's corner; one that stays unsaved is not retried but listed below.
    for (std::int64_t c = colDep; c < colDep + tiles.Columns && result_.Stopped.empty(); ++c)
      for (std::int64_t r = rowDep; r < rowDep + tiles.Rows && result_.Stopped.empty(); ++r)
        if (!area.Cell(c, r)) SaveBlock(area, c, r, block);
    // What this area leaves undone, for the report.
    for (std::int64_t c = colDep; c < colDep + tiles.Columns; ++c)
      for (std::int64_t r = rowDep; r < rowDep + tiles.Rows; ++r)
        if (!area.Cell(c, r) && result_.MissingTiles.size() < kMissingListed)
          result_.MissingTiles.push_back({zoom, c, r});
  }

  // Saves what it can of the block whose upper left tile is (column, row). The order matters: the
  // view is placed before its visible part is read, the sheet learns the position before the
  // paint, and canvas positions are taken from the painted view.
  void SaveBlock(TZoomArea& area, std::int64_t column, std::int64_t row, std::int32_t block) {
    long double lon = 0, lat = 0;
    BlockCentre(column, row, area.Zoom, host_.CanvasWidth(), host_.CanvasHeight(), lon, lat);
    host_.PlaceView(lon, lat, area.Zoom);
    const sat::GlobalPoint corner = sat::TileToCoordLL(column, row, area.Zoom);
    const TRect visible = host_.VisibleRect();
    sheet_->Place(TCoordLL{corner.Lon, corner.Lat}, {column * kExportTilePixels, row * kExportTilePixels}, visible);
    if (!host_.PaintUntilComplete()) {
      result_.Stopped = "the map was not completely painted for tile " + std::to_string(area.Zoom) + "/" +
                        std::to_string(column) + "/" + std::to_string(row);
      return;
    }
    const TPointXY pt1 = host_.ToCanvas(TCoordLL{corner.Lon, corner.Lat});
    // The tile's centre lies half a tile from its corner on a map painted at
    // the zoom's scale; a view its limits moved elsewhere would save the
    // wrong square under the tile's name.
    const long double halfX = static_cast<long double>(column * kExportTilePixels + kExportTilePixels / 2);
    const long double halfY = static_cast<long double>(row * kExportTilePixels + kExportTilePixels / 2);
    const TPointXY mid = host_.ToCanvas(
        TCoordLL{static_cast<std::int32_t>(std::nearbyint(sat::PixelColToLon(halfX, area.Zoom) * kUnitsPerDegree)),
                 static_cast<std::int32_t>(std::nearbyint(sat::PixelRowToLat(halfY, area.Zoom) * kUnitsPerDegree))});
    // Across the antimeridian the centre may lie a world's width away (the
    // whole world is one tile wide at zoom 0).
    const std::int64_t world = GridSide(area.Zoom) * kExportTilePixels;
    // The remainder drops whole worlds: at zoom 0, 256 pixels wide, a centre 128 pixels left of
    // the corner gives -128 - 128 = -256, so 0. As % keeps the sign, the next two lines bring the
    // rest within half a world: -255 becomes 1.
    std::int64_t offX = (std::int64_t{mid.X} - pt1.X - kExportTilePixels / 2) % world;
    if (offX > world / 2) offX -= world;
    if (offX < -world / 2) offX += world;
    // A pixel either way is left for rounding. Rows do not wrap, so Y is compared directly.
    if (std::llabs(offX) > 1 || std::abs(mid.Y - pt1.Y - kExportTilePixels / 2) > 1) {
      result_.Stopped = "the map was not drawn at the scale of zoom " + std::to_string(area.Zoom) + " for tile " +
                        std::to_string(area.Zoom) + "/" + std::to_string(column) + "/" + std::to_string(row);
      return;
    }
    // Labels of points beyond the visible part cannot be drawn whole there.
    const std::int32_t margin = labels_ ? kLabelSeamMargin : 0;
    struct TSquare {
      TTileKey Tile;
      std::int32_t X, Y;
    };
    std::vector<TSquare> squares;
    std::set<std::int64_t> columns;
    for (std::int32_t dx = 0; dx < block; ++dx) {
      for (std::int32_t dy = 0; dy < block; ++dy) {
        const std::int64_t c = column + dx, r = row + dy;
        // At the area's edge a block reaches beyond it. Holds must be tested first, because Cell
        // would index outside its vector.
        if (!area.Holds(c, r) || area.Cell(c, r)) continue;
        const std::int64_t x = std::int64_t{pt1.X} + std::int64_t{dx} * kExportTilePixels;
        const std::int64_t y = std::int64_t{pt1.Y} + std::int64_t{dy} * kExportTilePixels;
        // The square must lie wholly inside the visible part, less the label margin at the right
        // and bottom. With 256-pixel tiles, a corner at 384, a right edge of 1000 and no margin,
        // dx 1 ends at 896 and fits, while dx 2 would end at 1152 and is left for a later block.
        if (!(visible.Left < x && x + kExportTilePixels <= visible.Right - margin && visible.Top < y &&
              y + kExportTilePixels < visible.Bottom - margin))
          continue;
        squares.push_back({{area.Zoom, c, r}, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
        columns.insert(c);
      }
    }
    // The folders are made before the parallel part, once per column, so the saving threads find
    // them in place.
    for (const std::int64_t c : columns) {
      const std::filesystem::path folder = request_.Folder / std::to_string(area.Zoom) / std::to_string(c);
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      if (ec && !std::filesystem::is_directory(folder)) {
        result_.Stopped = "cannot create the folder " + folder.string() + ": " + ec.message();
        return;
      }
    }
    std::mutex errorLock;
    std::string error;
    // execute returns only when the loop is finished, so the locals captured by reference outlive
    // the workers. Exceptions are caught inside each iteration, since one that escaped would
    // cancel the squares not yet begun; the first message is kept.
    arena_.execute([&] {
      tbb::parallel_for(std::size_t{0}, squares.size(), [&](std::size_t i) {
        const TSquare& s = squares[i];
        try {
          host_.SavePng(TileFile(request_.Folder, s.Tile).string(), s.X, s.Y, kExportTilePixels);
        } catch (const ETavraException& e) {
          const std::lock_guard<std::mutex> lock(errorLock);
          if (error.empty()) error = e.Detail();
          return;
        } catch (const std::exception& e) {
          const std::lock_guard<std::mutex> lock(errorLock);
          if (error.empty()) error = e.what();
          return;
        }
        area.Cell(s.Tile.Column, s.Tile.Row) = 1;  // each iteration writes its own cell
        written_.fetch_add(1);
      });
    });
    // No lock is needed here, the workers being done. Squares saved beside a failed one still
    // count as written.
    if (!error.empty()) result_.Stopped = error;
    if (labels_) {
      // A square whose save failed still has 0 in its cell, so the sheet hears only of tiles that
      // were written.
      for (const TSquare& s : squares)
        if (area.Cell(s.Tile.Column, s.Tile.Row)) sheet_->Written(s.Tile.Column, s.Tile.Row);
      host_.KeepLabels();
      sheet_->Prune();
    }
    // Called on the thread of Run, after each block that reached the saving step, even when a save
    // failed.
    if (progress_) progress_(written_.load(), result_.Planned, Elapsed());
  }

  TTileExportHost& host_;
  const TTileExportRequest& request_;
  const TTileExport::TProgress& progress_;
  // Bounds the threads that save tiles; a Threads value of 0 or less leaves the number to TBB.
  tbb::task_arena arena_;
  std::chrono::steady_clock::time_point start_;
  // Atomic because the saving threads raise it in parallel.
  std::atomic<std::int64_t> written_{0};
  TTileExportResult result_;
  bool labels_ = false;
  std::map<std::int32_t, TLabelSheet> sheets_;
  TLabelSheet* sheet_ = nullptr;
};

}  // namespace

TSheetArea BoxTiles(const TExportBox& box, std::int32_t zoom) {
  const std::int64_t n = GridSide(zoom);
  const auto tileOf = [&](long double lon, long double lat) {
    const auto t = sat::CoordLLToTile(static_cast<std::int32_t>(std::nearbyint(lon * kUnitsPerDegree)),
                                      static_cast<std::int32_t>(std::nearbyint(lat * kUnitsPerDegree)), zoom);
    // Clamped so that a point on or beyond the grid's edge still gives an existing tile.
    return std::pair{std::clamp<std::int64_t>(t.Column, 0, n - 1), std::clamp<std::int64_t>(t.Row, 0, n - 1)};
  };
  // Edges given in the wrong order are swapped, so a West greater than East means the span between
  // the two, not one across the antimeridian. Rows count from the north, so the northern edge
  // gives the first row.
  const auto [c0, r0] = tileOf(std::min(box.West, box.East), std::max(box.North, box.South));
  const auto [c1, r1] = tileOf(std::max(box.West, box.East), std::min(box.North, box.South));
  // Both end tiles belong to the area: columns 5 to 7 are 3 columns, and a box within one tile
  // gives 1 by 1.
  return {c0, r0, c1 - c0 + 1, r1 - r0 + 1};
}

std::vector<TTileKey> AreaStartTiles(long double lon, long double lat, std::int32_t zoom) {
  std::vector<TTileKey> tiles;
  if (zoom < 0 || zoom > kExportMaxZoom) return tiles;
  const std::int64_t n = GridSide(zoom);
  const auto centre = sat::CoordLLToTile(static_cast<std::int32_t>(std::nearbyint(lon * kUnitsPerDegree)),
                                         static_cast<std::int32_t>(std::nearbyint(lat * kUnitsPerDegree)), zoom);
  const std::int64_t u = std::clamp<std::int64_t>(centre.Column, 0, n - 1);
  const std::int64_t v = std::clamp<std::int64_t>(centre.Row, 0, n - 1);
  for (std::int64_t j = -1; j <= 1; ++j) {
    for (std::int64_t k = -1; k <= 1; ++k) {
      const std::int64_t row = v + k;
      if (row < 0 || row >= n) continue;  // beyond a pole
      // Columns wrap round the world: at zoom 2, n is 4, and u = 0 with j = -1 gives column 3. The
      // added n is needed because % of a negative number is not positive.
      const TTileKey tile{zoom, ((u + j) % n + n) % n, row};
      // On a narrow grid the wrap meets a column twice: at zoom 1 with u = 0, j = -1 and j = 1
      // both give column 1. A duplicate would be exported and counted twice.
      if (std::find(tiles.begin(), tiles.end(), tile) == tiles.end()) tiles.push_back(tile);
    }
  }
  return tiles;
}

std::int64_t ExportTileCount(const TTileExportRequest& request) {
  if (!ZoomsValid(request.MinZoom, request.MaxZoom)) return -1;
  std::int64_t count = 0;
  if (request.Mondial) {
    // Zooms 0 to 2 give 1 + 4 + 16 = 21 tiles.
    for (std::int32_t z = request.MinZoom; z <= request.MaxZoom; ++z) count += GridSide(z) * GridSide(z);
    return count;
  }
  if (request.Box) {
    for (std::int32_t z = request.MinZoom; z <= request.MaxZoom; ++z) {
      const TSheetArea tiles = BoxTiles(*request.Box, z);
      count += tiles.Columns * tiles.Rows;
    }
    return count;
  }
  // Every start tile grows alike, so one is counted and multiplied: three zooms give 1 + 4 + 16 =
  // 21, and nine start tiles 189. It must agree with the areas TExportRun::Run walks, as Missing
  // is derived from it.
  std::int64_t perStart = 0;
  for (std::int32_t z = request.MinZoom; z <= request.MaxZoom; ++z)
    perStart += GridSide(z - request.MinZoom) * GridSide(z - request.MinZoom);
  return perStart * static_cast<std::int64_t>(AreaStartTiles(request.Lon, request.Lat, request.MinZoom).size());
}

double EstimateMinutes(std::int64_t tiles, bool mondial) {
  return static_cast<double>(tiles) * (mondial ? kWorldSecondsPerTile : kAreaSecondsPerTile) / 60.0;
}

std::string EstimateText(double minutes) {
  // The limits themselves stay in the smaller unit: 1440 minutes read 24.0 h, and 60 minutes read
  // 60.0 mn.
  if (minutes / 60.0 / 24.0 > 1.0) return " ~ " + OneDecimal(minutes / 60.0 / 24.0) + " days";
  if (minutes > 60.0) return " ~ " + OneDecimal(minutes / 60.0) + " h";
  return " ~ " + OneDecimal(minutes) + " mn";
}

void BlockCentre(std::int64_t column, std::int64_t row, std::int32_t zoom, std::int32_t width, std::int32_t height,
                 long double& lon, long double& lat) {
  // The view's centre is half a canvas from the canvas's left edge, so this puts the block's
  // corner at pixel kBlockOffsetX. With 256-pixel tiles, column 2, a width of 1024 and an offset
  // of 384, the centre is 512 + 512 - 384 = 640.
  const long double x = static_cast<long double>(column * kExportTilePixels + width / 2 - kBlockOffsetX);
  const long double y = static_cast<long double>(row * kExportTilePixels + height / 2 - kBlockOffsetY);
  // A block near the world's side can have its centre beyond the antimeridian, hence the wrap;
  // latitude has none.
  lon = WrapLongitude(sat::PixelColToLon(x, zoom));
  lat = sat::PixelRowToLat(y, zoom);
}

std::string CanvasTooSmall(const TTileExportHost& host) {
  // The first tile of a block lies at (384, 320) of the canvas, a pixel either
  // way for the projection's rounding.
  const TRect v = host.VisibleRect();
  constexpr std::int32_t kSlack = 1;
  const std::int32_t margin = host.PlacesLabels() ? kLabelSeamMargin : 0;
  // The bounds SaveBlock sets for a square, tightened by the slack: a visible part that passes
  // holds a block's first tile, without which no block would save its corner.
  if (v.Left < kBlockOffsetX - kSlack && kBlockOffsetX + kExportTilePixels + kSlack <= v.Right - margin &&
      v.Top < kBlockOffsetY - kSlack && kBlockOffsetY + kExportTilePixels + kSlack < v.Bottom - margin)
    return {};
  return "the map window is too small to export tiles: its visible part (" + std::to_string(v.Left) + ", " +
         std::to_string(v.Top) + ") - (" + std::to_string(v.Right) + ", " + std::to_string(v.Bottom) +
         ") must hold the square (" + std::to_string(kBlockOffsetX) + ", " + std::to_string(kBlockOffsetY) + ") - (" +
         std::to_string(kBlockOffsetX + kExportTilePixels + margin) + ", " +
         std::to_string(kBlockOffsetY + kExportTilePixels + margin) + ")" +
         (margin > 0 ? " with a margin for its labels" : "");
}

std::string ZoomsRefused(const TTileExportHost& host, std::int32_t z1, std::int32_t z2) {
  std::int32_t firstRefused = -1, lastRefused = -1, lowest = -1, highest = -1;
  std::string why;
  // Goes through all zooms, not just those asked for, so that the message can name what the map
  // does draw: asked for 2 to 5 where 4 to 7 are drawn, it reports 2 to 3 refused and 4 to 7
  // drawn.
  for (std::int32_t z = 0; z <= kExportMaxZoom; ++z) {
    const std::string reason = host.ZoomRefused(z);
    if (reason.empty()) {
      if (lowest < 0) lowest = z;
      highest = z;
    } else if (z >= z1 && z <= z2) {
      if (firstRefused < 0) {
        firstRefused = z;
        why = reason;
      }
      lastRefused = z;
    }
  }
  if (firstRefused < 0) return {};
  std::string text = "the map cannot draw zoom " + std::to_string(firstRefused);
  if (lastRefused > firstRefused) text += " to " + std::to_string(lastRefused);
  text += " here: " + why;
  if (lowest >= 0) text += "; it draws zooms " + std::to_string(lowest) + " to " + std::to_string(highest);
  return text;
}

std::filesystem::path TileFile(const std::filesystem::path& folder, const TTileKey& tile) {
  return folder / std::to_string(tile.Zoom) / std::to_string(tile.Column) / (std::to_string(tile.Row) + ".png");
}

TTileExportResult TTileExport::Run(const TTileExportRequest& request, const TProgress& progress) {
  // The range comes first, because for an invalid one ExportTileCount returns -1, which would pass
  // the limit below. All the checks precede the first paint and the first file.
  if (!ZoomsValid(request.MinZoom, request.MaxZoom))
    throw ETavraException("tile export: the zooms " + std::to_string(request.MinZoom) + " to " +
                          std::to_string(request.MaxZoom) + " are not a range within 0 to " +
                          std::to_string(kExportMaxZoom));
  if (const std::string why = ZoomsRefused(host_, request.MinZoom, request.MaxZoom); !why.empty())
    throw ETavraException("tile export: " + why);
  const std::int64_t count = ExportTileCount(request);
  if (count > kExportTileLimit)
    throw ETavraException("tile export: " + std::to_string(count) + " tiles are more than the " +
                          std::to_string(kExportTileLimit) + " one export may write");
  if (request.Folder.empty()) throw ETavraException("tile export: no export folder");
  if (const std::string why = CanvasTooSmall(host_); !why.empty()) throw ETavraException("tile export: " + why);
  return TExportRun(host_, request, progress).Run();
}

}  // namespace tavra::viewer
