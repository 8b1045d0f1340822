// The imagery pass of the draw cycle: web imagery tiles texture-mapped under
// everything onto the globe or the flat map, and the outlines of the imagery
// tiles of the view.
//
// The pass chooses the imagery zoom (the view's zoom, lowered until fewer
// than 199 tiles are in view), hands the tiles in view to the imagery tile
// set and draws the ready ones in a parallel loop straight into the map
// layer. Each tile is cut into n x n cells (n = 1 on Mercator, where a
// tile's rows map linearly; on the globe and on plate carree up to 12 at low
// zooms), each cell drawn as two affine-mapped triangles.
// Triangles cover half-open spans (rows from the top corner to the row before
// the lowest, columns from the left edge to the column before the right), and
// every edge is walked from its upper end, so two triangles that share an
// edge - within a tile or across tiles - never share a pixel, and the loop's
// iterations never write the same pixel.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/layers/imagery/TMapTile.h"
#include "viewer/mapview/MapViewLayers.h"

namespace tavra::viewer {

class TTavraCanvas;

// A corner of a textured triangle: canvas pixel and texel position (16.16 fixed point).
struct TTexCorner {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int64_t U = 0;
  std::int64_t V = 0;
};

// Draws one triangle of a tile's texels (256 rows of 768 bytes, blue first)
// into the canvas's map layer, clipped to the canvas; each pixel takes the
// texel's three colour bytes and the tag byte 0. A triangle without height,
// or a row without width, draws nothing.
void DrawTexturedTriangle(TTavraCanvas& canvas, const std::uint8_t* texels, const std::array<TTexCorner, 3>& corners);

// The cell subdivision of a tile at view zoom `zoomActif` on the globe and plate carree.
std::int32_t GlobeCellSubdivision(std::int32_t zoomActif) noexcept;

// The outline of an imagery tile of the last paint: the tile by its zoom,
// column and row (slots are reused after the paint) and its extent.
struct TSatOutline {
  std::uint8_t Zoom = 0;
  std::int32_t ColX = 0;
  std::int32_t RowY = 0;
  std::string Fichier;                                  // the tile's cache file
  std::int32_t DepX = 0, DepY = 0, FinX = 0, FinY = 0;  // west, north, east, south in global units
};

inline constexpr std::uint32_t kSatOutlineColour = MakeColour(0, 0, 0xFF);
// Points of an outline's edges lie this far apart at most (5 degrees).
inline constexpr std::int32_t kSatOutlineStep = 5 * kUnitsPerDegree;

// A tile's extent as one closed ring from its south-west corner, with a point every 5 degrees along each edge.
std::vector<TCoordLL> SatOutlineRing(const TSatOutline& tile);

class TImageryPass final : public TImageryLayer {
 public:
  explicit TImageryPass(TImageryLoadSettings settings = {});

  bool Draw(Ttavra& map) override;
  // Strokes the outlines of the tiles of the last Draw, in blue, with the paint's own buffer.
  void DrawOutlines(Ttavra& map) override;
  bool FinLoaded() const override { return tiles_->FinLoaded(); }
  std::int32_t DownloadsInFlight() const override { return tiles_->ComptLoadHTTP; }
  std::vector<std::string> FailedTilesInView() const override { return tiles_->FailedTilesInView(); }
  // The tiles drawn by the last Draw, in list order; kept until the next Draw.
  const std::vector<TSatOutline>& SatOutlines() const noexcept { return outlines_; }

  // The source drawn (the main window's choice); NO_SAT draws nothing.
  MapSat SrcSat = MapSat::NO_SAT;
  TMapTile& Tiles() noexcept { return *tiles_; }
  // The imagery zoom of the last pass.
  std::int32_t LastZoom() const noexcept { return lastZoom_; }
  // Draws one ready tile (public for tests).
  void DrawTile(Ttavra& map, const PMapTile& tile, std::int32_t cells);

 private:
  std::unique_ptr<TMapTile> tiles_;
  std::int32_t lastZoom_ = 0;
  std::vector<TSatOutline> outlines_;
};

}  // namespace tavra::viewer
