// What the contour layer reads from the map control, and the few things it
// asks of it. The map control implements TContourMapView and plugs a
// TContourLayer in; the contour layer knows the control only through this
// interface, so the contour library never includes nor links the map
// control's.
#pragma once

#include <cstdint>
#include <functional>

#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/foundation/base/ZeroedArray.h"

namespace tavra::viewer {

struct Bitmap8;

// The control's view values the layer reads, as they are when asked.
struct TContourViewState {
  // Contour lines are on.
  bool Contours = false;
  // This paint joins the lines and labels them.
  bool Labelled = false;
  // Every relief tile the view needs is ready.
  bool ReliefComplete = false;
  // The relief layer's sharpening or averaging filter is active.
  bool ReliefFilterActive = false;
  std::int32_t Zoom = 0;
  std::int32_t CanvasWidth = 0;
  std::int32_t CanvasHeight = 0;
  TRect VisibleRect{};
};

class TContourMapView {
 public:
  virtual ~TContourMapView() = default;

  virtual TContourViewState ContourViewState() const = 0;
  // The relief layer's rasters, one row of CanvasWidth cells per canvas row:
  // the raw heights, the shaded heights and the mask of the relief pixels.
  virtual const TZeroedArray<std::int16_t>& RawHeights() = 0;
  virtual const TZeroedArray<std::int16_t>& ShadedHeights() = 0;
  virtual const Bitmap8& ElevationMask() = 0;
  // Empties the contour labels of the last paint; false when the map has no
  // label layer that places them.
  virtual bool ClearContourLabels() = 0;
  // Places the labels of the joined lines, level by level, with the label
  // layer (only after ClearContourLabels said it places them).
  virtual void PlaceContourLabels(const std::function<TTPaths(std::int32_t level)>& pathsOf) = 0;
  // Draws the segments with the control's own drawing buffer.
  virtual void DrawContourSegments(TabTSegAlt& segments) = 0;
};

// Contour lines: computed in a task beside the OSM passes (Compute writes
// only the layer's own segment list), drawn on the paint's thread after it.
class TContourLayer {
 public:
  virtual ~TContourLayer() = default;
  virtual void Compute(TContourMapView& map) = 0;
  virtual void Draw(TContourMapView& map) = 0;
};

class TNoContours final : public TContourLayer {
 public:
  void Compute(TContourMapView&) override {}
  void Draw(TContourMapView&) override {}
};

}  // namespace tavra::viewer
