/*
 * Serves the tile export by forwarding its calls to the map control. PlaceView sets the scale and
 * centre, and ToCanvas and SavePng then work in the canvas pixels of that view. The label calls go
 * to the map's label layer and do nothing when it is not a TLabelPass.
 */
#include "viewer/tools/tileexport/MapExportHost.h"

#include "viewer/mapview/Ttavra.h"
#include "viewer/mapview/labels/LabelPass.h"

namespace tavra::viewer {

std::int32_t TMapExportHost::CanvasWidth() const {
  return map_.GlobeCanvas().CanvasWidth();
}

std::int32_t TMapExportHost::CanvasHeight() const {
  return map_.GlobeCanvas().CanvasHeight();
}

TRect TMapExportHost::VisibleRect() const {
  const TRect& own = map_.Owner().VisibleRect;
  // A rectangle without width counts as not set; the canvas less its margins on all four sides is
  // used instead.
  if (own.Right > own.Left) return own;
  return TRect{kCanvasMarginX, kCanvasMarginY, CanvasWidth() - kCanvasMarginX, CanvasHeight() - kCanvasMarginY};
}

std::string TMapExportHost::ZoomRefused(std::int32_t zoom) const {
  return map_.ZoomRefused(zoom);
}

void ScaleMapToZoom(Ttavra& map, std::int32_t zoom) {
  // A new scale keeps the canvas origin, not the position under it: the centre is put back.
  const long double lon = map.Projection().CenterLongitude();
  const long double lat = map.Projection().CenterLatitude();
  map.ScaleToZoom(zoom);
  map.SetCenterLatitude(lat);
  map.SetCenterLongitude(lon);
}

void TMapExportHost::PlaceView(long double lon, long double lat, std::int32_t zoom) {
  // The scale comes first, since ScaleMapToZoom puts the old centre back and would undo a centre
  // set before it.
  ScaleMapToZoom(map_, zoom);
  map_.SetCenterLatitude(lat);
  map_.SetCenterLongitude(lon);
}

TPointXY TMapExportHost::ToCanvas(const TCoordLL& point) const {
  TPointXY pixel{};
  map_.Projection().CoordLL2XY(point, pixel);
  return pixel;
}

void TMapExportHost::SavePng(const std::string& name, std::int32_t x, std::int32_t y, std::int32_t size) {
  map_.SavePng(name, x, y, size);
}

namespace {

TLabelPass* LabelPassOf(Ttavra& map) {
  // Null when there is no label layer or it is of another type, so callers test the result.
  return dynamic_cast<TLabelPass*>(map.Layers().Labels.get());
}

}  // namespace

bool TMapExportHost::PlacesLabels() const {
  return LabelPassOf(map_) != nullptr;
}

void TMapExportHost::UseLabelSheet(TLabelSheet* sheet) {
  if (TLabelPass* pass = LabelPassOf(map_)) pass->Sheet = sheet;
}

void TMapExportHost::KeepLabels() {
  if (TLabelPass* pass = LabelPassOf(map_)) pass->KeepOnSheet();
}

}  // namespace tavra::viewer
