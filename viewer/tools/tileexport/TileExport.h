// The tile-pyramid export: the map as the viewer draws it, cut into 256-pixel
// PNG tiles of the Web-Mercator grid (row 0 at the north edge) below an export
// folder, as <folder>/<zoom>/<column>/<row>.png. The export places the view so
// that a block of tiles lies on the canvas, paints until the map is complete,
// then copies the block's tiles out of the canvas in parallel.
//
// Two modes: the area mode exports the 3 x 3 tiles around a centre at the
// minimum zoom and all their descendants down to the maximum zoom; the world
// mode every tile of the world at each zoom of the range. In the area mode the
// columns of the 3 x 3 wrap across the antimeridian, rows beyond the poles are
// dropped and a tile that two of the nine squares name (zooms 0 and 1) is
// exported once.
//
// Labels are whole across the seams of tiles that different paints drew: one
// sheet of labels per zoom (mapview/labels/LabelSheet.h) carries the labels a
// paint placed to the later paints of that zoom, so a label is drawn once and
// the same in every tile it reaches. On a map that places labels, the tiles
// a paint writes keep kLabelSeamMargin pixels from the right and bottom edges
// of the visible canvas, where the paint cannot draw whole the labels of
// points beyond.
//
// The map is reached through TTileExportHost: the window's map control, or a
// headless render (tools/tile-export).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/mapview/labels/LabelSheet.h"

namespace tavra::viewer {

inline constexpr std::int32_t kExportTilePixels = 256;
inline constexpr std::int32_t kExportMaxZoom = 20;
// More tiles than this cannot be started.
inline constexpr std::int64_t kExportTileLimit = 20000;
// Tiles a side of the block saved per paint: area mode, world mode.
inline constexpr std::int32_t kAreaBlockTiles = 10;
inline constexpr std::int32_t kWorldBlockTiles = 8;
// The block's first tile lies this far from the canvas's upper-left corner.
inline constexpr std::int32_t kBlockOffsetX = 384;
inline constexpr std::int32_t kBlockOffsetY = 320;
// Seconds per tile the estimate assumes: area mode, world mode.
inline constexpr double kAreaSecondsPerTile = 0.008;
inline constexpr double kWorldSecondsPerTile = 0.0095;
inline constexpr std::int32_t kLabelSeamMargin = 128;

struct TTileKey {
  std::int32_t Zoom = 0;
  std::int64_t Column = 0;
  std::int64_t Row = 0;
  friend bool operator==(const TTileKey&, const TTileKey&) = default;
};

// What the export asks of the map it copies tiles out of.
class TTileExportHost {
 public:
  virtual ~TTileExportHost() = default;
  virtual std::int32_t CanvasWidth() const = 0;
  virtual std::int32_t CanvasHeight() const = 0;
  // The part of the canvas the user sees (left, top, right, bottom).
  virtual TRect VisibleRect() const = 0;
  // Scales the map so that one tile of `zoom` spans 256 pixels and centres it
  // on (lon, lat) in degrees.
  virtual void PlaceView(long double lon, long double lat, std::int32_t zoom) = 0;
  // Empty when the map can draw tiles of `zoom`; else why its view's own
  // limits keep it from that zoom.
  virtual std::string ZoomRefused(std::int32_t zoom) const = 0;
  // Paints until a paint finds every layer complete; false when the map gave
  // up (its tiles did not come in time).
  virtual bool PaintUntilComplete() = 0;
  // The canvas pixel of a point in global units through the map's projection.
  virtual TPointXY ToCanvas(const TCoordLL& point) const = 0;
  // Copies the size x size square at (x, y) of the canvas into the PNG file;
  // called from several threads at once while the canvas is not painted.
  virtual void SavePng(const std::string& name, std::int32_t x, std::int32_t y, std::int32_t size) = 0;
  // The map places labels: the export keeps them whole across its paints.
  virtual bool PlacesLabels() const { return false; }
  // The sheet the map's label pass uses from the next paint on (null: none).
  virtual void UseLabelSheet(TLabelSheet* sheet) { (void)sheet; }
  // After a block's tiles were written and marked on the sheet: the labels
  // of the block's paint that reach tiles still to be written are kept.
  virtual void KeepLabels() {}
};

// A box in degrees: the data the user opened or extracted.
struct TExportBox {
  long double West = 0;
  long double South = 0;
  long double East = 0;
  long double North = 0;
};

struct TTileExportRequest {
  long double Lon = 0;  // the view centre in degrees (area mode)
  long double Lat = 0;
  // Area mode over a box: at each zoom the tiles that meet the box, instead
  // of the 3 x 3 around the centre and their descendants.
  std::optional<TExportBox> Box;
  std::int32_t MinZoom = 14;
  std::int32_t MaxZoom = 18;
  bool Mondial = false;
  // The export folder (the program root's ScreenShot/<name>).
  std::filesystem::path Folder;
  // Threads of the saving loop; 0: as many as the machine has.
  std::int32_t Threads = 0;
};

struct TTileExportResult {
  std::int64_t Planned = 0;
  std::int64_t Written = 0;
  // The tiles not written (at most kMissingListed of them listed).
  std::int64_t Missing = 0;
  std::vector<TTileKey> MissingTiles;
  // Why the export stopped early; empty when it ran to its end.
  std::string Stopped;
  std::chrono::milliseconds Elapsed{0};
};
inline constexpr std::size_t kMissingListed = 100;

// The distinct tiles of the 3 x 3 around the centre at `zoom`, in the order
// the export takes them (column offset, then row offset, from -1 to 1).
std::vector<TTileKey> AreaStartTiles(long double lon, long double lat, std::int32_t zoom);
// The tiles of `zoom` that meet the box (its columns from west to east; a
// box across the antimeridian is not split).
TSheetArea BoxTiles(const TExportBox& box, std::int32_t zoom);
// The number of tiles the request produces; -1 for zooms out of order or range.
std::int64_t ExportTileCount(const TTileExportRequest& request);
// The estimate's minutes for that many tiles.
double EstimateMinutes(std::int64_t tiles, bool mondial);
// " ~ 1.5 days", " ~ 2.3 h" or " ~ 4.0 mn".
std::string EstimateText(double minutes);
// The longitude and latitude (degrees) that centre the view for the block
// whose first tile is (column, row) on a canvas of width x height pixels.
void BlockCentre(std::int64_t column, std::int64_t row, std::int32_t zoom, std::int32_t width, std::int32_t height,
                 long double& lon, long double& lat);
// Empty when a block's first tile fits the host's visible canvas; else why not.
std::string CanvasTooSmall(const TTileExportHost& host);
// Empty when the host draws every zoom from z1 to z2; else the message that
// refuses the export: the zooms it cannot draw, why, and the range it can.
std::string ZoomsRefused(const TTileExportHost& host, std::int32_t z1, std::int32_t z2);
// The tile file below the export folder.
std::filesystem::path TileFile(const std::filesystem::path& folder, const TTileKey& tile);

class TTileExport {
 public:
  // Progress: tiles written so far, tiles planned, time since the start.
  using TProgress = std::function<void(std::int64_t written, std::int64_t planned, std::chrono::milliseconds elapsed)>;

  explicit TTileExport(TTileExportHost& host) : host_(host) {}

  // Raised (ETavraException) before anything is written when the request
  // cannot be exported: zooms out of order or range, zooms the map cannot
  // draw (the message names the range it can), more than kExportTileLimit
  // tiles, no export folder, or a canvas too small for one tile of a block.
  // Tiles already on disk are overwritten. A block whose paint did not come
  // out at its zoom's scale stops the run rather than be saved.
  TTileExportResult Run(const TTileExportRequest& request, const TProgress& progress = {});

 private:
  TTileExportHost& host_;
};

}  // namespace tavra::viewer
