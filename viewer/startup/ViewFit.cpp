/*
 * Computes which part of the map to show and at what scale. A store yields its box from the points
 * in its tiles or, failing that, from the corners of its tile keys; FitViewToGPX turns a box into
 * a centre and a scale. Both ways of measuring a store widen one optional box through Grow, and
 * that box stays empty until something has been added. Store coordinates are in 1e-7 degree and
 * become global units before they enter a box.
 */
#include "viewer/startup/ViewFit.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "UnitCommune/ImageSat.h"
#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/StoreError.h"
#include "UnitCommune/StoreTileFile.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/tiles/TileWayVertices.h"

namespace tavra::viewer {

// A box 1,080,000 units wide and 540,000 high on a 1000 x 720 canvas leaves 800 x 600 pixels. The
// spans need 1620 and 1080 units per pixel with the margin, so the scale becomes 1/1620.
TViewFit FitViewToGPX(const TGlobalBox& box, std::int32_t canvasWidth, std::int32_t canvasHeight) {
  TViewFit fit;
  fit.CenterLon = (static_cast<long double>(box.MinLon) + box.MaxLon) / 2.0L / kUnitsPerDegree;
  fit.CenterLat = (static_cast<long double>(box.MinLat) + box.MaxLat) / 2.0L / kUnitsPerDegree;
  const std::int32_t w = canvasWidth - kViewFitCanvasMarginX;
  const std::int32_t h = canvasHeight - kViewFitCanvasMarginY;
  // A canvas no larger than the margins would divide by zero or a negative number; the centre is
  // already set and the scale stays empty.
  if (w <= 0 || h <= 0) return fit;
  const long double m = static_cast<long double>(box.MaxLon - box.MinLon) / w * kViewFitMargin;
  const long double o = static_cast<long double>(box.MaxLat - box.MinLat) / h * kViewFitMargin;
  // The span needing more units per pixel decides, so the other fits too. A box flat in one
  // direction still gets its scale from the other.
  const long double units = std::max(m, o);
  // All points at one place: no span to fit, the scale stays.
  if (units > 0) fit.ScaleFactor = 1.0L / units;
  return fit;
}

namespace {

void Grow(std::optional<TGlobalBox>& box, const TGlobalBox& more) {
  // The first box is taken whole; starting from a zero box would wrongly pull the point 0, 0 into
  // the result.
  if (!box) {
    box = more;
    return;
  }
  box->MinLon = std::min(box->MinLon, more.MinLon);
  box->MinLat = std::min(box->MinLat, more.MinLat);
  box->MaxLon = std::max(box->MaxLon, more.MaxLon);
  box->MaxLat = std::max(box->MaxLat, more.MaxLat);
}

// A point in 1e-7 degree (64-bit while a way's deltas are summed).
void GrowByPoint(std::optional<TGlobalBox>& box, std::int64_t lon, std::int64_t lat, const std::string& where) {
  constexpr std::int64_t kMaxLon = 1'800'000'000, kMaxLat = 900'000'000;
  // This test must precede the casts below: within these limits both values fit in 32 bits.
  if (lon < -kMaxLon || lon > kMaxLon || lat < -kMaxLat || lat > kMaxLat)
    throw pbf::EStoreError(where + ": a point lies outside the world");
  const std::int32_t x = StoreCoordToUnits(static_cast<std::int32_t>(lon));
  const std::int32_t y = StoreCoordToUnits(static_cast<std::int32_t>(lat));
  Grow(box, TGlobalBox{x, y, x, y});
}

}  // namespace

std::optional<TGlobalBox> StoreDataBox(const std::filesystem::path& store, std::uint64_t maxBytes) {
  const pbf::TPackedStoreFile file(store);
  const pbf::TPackedStoreIndex& index = file.Index();
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < index.Count(); ++i) total += index.Sizes[i];
  // The sizes come from the index, so a store over the limit is turned down before any tile is
  // read. A total equal to the limit is still read.
  if (total > maxBytes) return std::nullopt;
  std::optional<TGlobalBox> box;
  for (std::size_t i = 0; i < index.Count(); ++i) {
    const std::string where = store.string() + " tile " + index.Keys[i];
    const std::vector<std::uint8_t> bytes = file.ReadTile(i);
    const pbf::TStoreTile tile = pbf::ReadStoreTile(bytes.data(), bytes.size(), where);
    for (const pbf::TPrimitiveBlockLoLaRecord& block : tile.Blocks) {
      for (const pbf::TPrimitiveGroupLoLaRecord& group : block.PrimitivegroupLoLa) {
        for (const auto& node : group.Nodes) GrowByPoint(box, node.Lon, node.Lat, where);
        for (const pbf::TWayLoLaRecord& way : group.Wayslola) {
          // The first vertex counts from the tile's south-west corner, every other from the one before.
          std::int64_t lon = tile.Bbox.Left, lat = tile.Bbox.Bottom;
          // Node positions are absolute, way vertices are steps. From a left edge of 20,000,000,
          // steps of 500 and -200 give 20,000,500 and 20,000,300. The sums start again at the
          // corner for each way.
          for (const pbf::TLoLaRecord& p : way.LolaBis) {
            lon += p.Lon;
            lat += p.Lat;
            GrowByPoint(box, lon, lat, where);
          }
        }
      }
    }
  }
  return box;
}

std::optional<TGlobalBox> StoreTilesBox(const OSMZoom& band) {
  std::optional<TGlobalBox> box;
  for (const std::string& key : band.ListPbf) {
    const pbf::ImageSat::GlobalTileCorners t = pbf::ImageSat::QRSTToGlobalCorners(key);
    // Two opposite corners supply all four edges: west and north from one, east and south from the
    // other.
    Grow(box, TGlobalBox{t.NorthWest.Lon, t.SouthEast.Lat, t.SouthEast.Lon, t.NorthWest.Lat});
  }
  return box;
}

std::optional<TGlobalBox> StoreViewBox(const OSMZoom& band) {
  std::optional<TGlobalBox> box;
  try {
    box = StoreDataBox(band.FileUNPbf);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Tavra_OSM: %s\n", e.what());
  }
  // Reached with an empty box in three cases: the store is too large, it holds no points, or
  // reading it raised an exception. In the last case the assignment never took place, so no
  // partial box is used.
  if (!box) box = StoreTilesBox(band);
  return box;
}

}  // namespace tavra::viewer
