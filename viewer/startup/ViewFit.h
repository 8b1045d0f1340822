// Fitting the view to what was just opened: a GPX overlay's points or the
// tiles of a store file. The fit gives a scale that shows the whole box with
// a margin and the box's centre; a box without width or height (one point,
// one tile row) gives no usable scale, so the view keeps its scale and is
// only centred.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "viewer/foundation/tiles/ZoomBands.h"

namespace tavra::viewer {

// Room the fit leaves beside the box: the spans are grown by this factor.
inline constexpr long double kViewFitMargin = 1.2L;
// Canvas pixels the fit leaves out horizontally and vertically (the map
// control is wider and taller than the window by these).
inline constexpr std::int32_t kViewFitCanvasMarginX = 200;
inline constexpr std::int32_t kViewFitCanvasMarginY = 120;
// The altitude the fit never goes below.
inline constexpr std::int32_t kViewFitMinAltitude = 5;

// A box in global units (1 degree = 5,400,000).
struct TGlobalBox {
  std::int32_t MinLon = 0;
  std::int32_t MinLat = 0;
  std::int32_t MaxLon = 0;
  std::int32_t MaxLat = 0;
};

struct TViewFit {
  // The new scale factor (pixels per global unit); empty: keep the current one.
  std::optional<long double> ScaleFactor;
  long double CenterLon = 0;  // degrees
  long double CenterLat = 0;
};

// The fit of `box` on a canvas of `canvasWidth` x `canvasHeight` pixels.
TViewFit FitViewToGPX(const TGlobalBox& box, std::int32_t canvasWidth, std::int32_t canvasHeight);

// The box over every tile of a band's index; empty for a band without tiles.
std::optional<TGlobalBox> StoreTilesBox(const OSMZoom& band);

// A small store is one coarse tile or a few: its data fills a corner of
// them. The data's own box is read from the tiles while their bytes add up to
// at most this; a larger store has finer tiles, whose box is close enough.
inline constexpr std::uint64_t kStoreDataBoxMaxBytes = 64ULL << 20;

// The box over the nodes and way vertices of every tile of the packed store
// file `store`; empty when the store holds no node nor way, or when its tiles
// add up to more than `maxBytes`. A damaged tile raises pbf::EStoreError.
std::optional<TGlobalBox> StoreDataBox(const std::filesystem::path& store,
                                       std::uint64_t maxBytes = kStoreDataBoxMaxBytes);

// The box a view of the store open in `band` shows: the data's own box; the
// tiles' box for a large store, or for a damaged tile (said on stderr).
std::optional<TGlobalBox> StoreViewBox(const OSMZoom& band);

}  // namespace tavra::viewer
