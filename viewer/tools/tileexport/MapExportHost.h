// The tile export's host over the viewer's map control: the window's map or
// a headless render. How the map is painted until complete is the owner's
// (the window processes its messages between paints, the headless render
// waits for its tile loads).
#pragma once

#include <functional>
#include <string>

#include "viewer/tools/tileexport/TileExport.h"

namespace tavra::viewer {

class Ttavra;

class TMapExportHost final : public TTileExportHost {
 public:
  TMapExportHost(Ttavra& map, std::function<bool()> paintUntilComplete)
      : map_(map), paint_(std::move(paintUntilComplete)) {}

  std::int32_t CanvasWidth() const override;
  std::int32_t CanvasHeight() const override;
  TRect VisibleRect() const override;
  std::string ZoomRefused(std::int32_t zoom) const override;
  void PlaceView(long double lon, long double lat, std::int32_t zoom) override;
  bool PaintUntilComplete() override { return paint_(); }
  TPointXY ToCanvas(const TCoordLL& point) const override;
  void SavePng(const std::string& name, std::int32_t x, std::int32_t y, std::int32_t size) override;
  bool PlacesLabels() const override;
  void UseLabelSheet(TLabelSheet* sheet) override;
  void KeepLabels() override;

 private:
  Ttavra& map_;
  std::function<bool()> paint_;
};

// Scales the map so that one tile of `zoom` spans 256 pixels and the map
// draws tile zoom `zoom` (Ttavra::ScaleToZoom), its centre kept.
void ScaleMapToZoom(Ttavra& map, std::int32_t zoom);

}  // namespace tavra::viewer
