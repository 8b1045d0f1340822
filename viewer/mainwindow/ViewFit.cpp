/*
 * Computes the centre and scale that show a box on the canvas, and the box that encloses a store's
 * tiles. The boxes are in global units, the centre comes out in degrees and the scale in pixels
 * per unit.
 */
#include "viewer/mainwindow/ViewFit.h"

#include <algorithm>

#include "UnitCommune/ImageSat.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

TViewFit FitViewToGPX(const TGlobalBox& box, std::int32_t canvasWidth, std::int32_t canvasHeight) {
  TViewFit fit;
  // The sum is taken in long double, since two 32-bit longitudes could overflow an integer sum.
  fit.CenterLon = (static_cast<long double>(box.MinLon) + box.MaxLon) / 2.0L / kUnitsPerDegree;
  fit.CenterLat = (static_cast<long double>(box.MinLat) + box.MaxLat) / 2.0L / kUnitsPerDegree;
  const std::int32_t w = canvasWidth - kViewFitCanvasMarginX;
  const std::int32_t h = canvasHeight - kViewFitCanvasMarginY;
  // Without usable canvas the centre is still returned and the scale keeps its default.
  if (w <= 0 || h <= 0) return fit;
  const long double m = static_cast<long double>(box.MaxLon - box.MinLon) / w * kViewFitMargin;
  const long double o = static_cast<long double>(box.MaxLat - box.MinLat) / h * kViewFitMargin;
  // The larger units-per-pixel value wins, so the longer side fits and the other has room to
  // spare.
  const long double units = std::max(m, o);
  // All points at one place: no span to fit, the scale stays.
  if (units > 0) fit.ScaleFactor = 1.0L / units;
  return fit;
}

// An empty tile list gives no box.
std::optional<TGlobalBox> StoreTilesBox(const OSMZoom& band) {
  std::optional<TGlobalBox> box;
  for (const std::string& key : band.ListPbf) {
    const pbf::ImageSat::GlobalTileCorners t = pbf::ImageSat::QRSTToGlobalCorners(key);
    // West and south are the minimums, so the corners are mixed: north-west gives MinLon and
    // MaxLat, south-east the other two.
    const TGlobalBox tile{t.NorthWest.Lon, t.SouthEast.Lat, t.SouthEast.Lon, t.NorthWest.Lat};
    if (!box) {
      box = tile;
      continue;
    }
    box->MinLon = std::min(box->MinLon, tile.MinLon);
    box->MinLat = std::min(box->MinLat, tile.MinLat);
    box->MaxLon = std::max(box->MaxLon, tile.MaxLon);
    box->MaxLat = std::max(box->MaxLat, tile.MaxLat);
  }
  return box;
}

}  // namespace tavra::viewer
