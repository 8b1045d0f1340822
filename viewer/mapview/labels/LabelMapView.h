// What the label pass reads from the map control, and the few things it asks
// of it. The map control implements TLabelMapView and plugs a TLabelLayer in;
// the label pass knows the control only through this interface, so the label
// library never includes nor links the map control's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/style/MapStyle.h"
#include "viewer/mapview/labels/LabelViewSettings.h"
#include "viewer/render/raster/RasterSettings.h"

namespace tavra::viewer {

struct Bitmap8;
class TMapTileOSM;
class TTavraCanvas;
class TTavraProjection;

// The control's view values the pass reads, as they are when asked.
struct TLabelViewState {
  std::int32_t Zoom = 0;
  // The tile band of the view's altitude, and its name in the map's bands ("Z6Z8" ...).
  std::uint8_t Band = 0;
  std::string BandName;
  // Every OSM tile the view wants is ready.
  bool TilesComplete = false;
  // The OSM layer is shown.
  bool OsmLayerOn = false;
  // The selection of every feature is shown instead of the map.
  bool SelectAll = false;
  // Contours are drawn this paint.
  bool Contours = false;
  // Passes run as parallel loops.
  bool ParallelPasses = true;
  // Shown relation types, bit i for ordinal i of pbf::TTypeRelation.
  std::uint64_t RelationTypeSwitches = ~std::uint64_t{0};
  // Empty: the visible rectangle grown by the label margins.
  TRect LabelClipRect{};
};

class TLabelMapView {
 public:
  virtual ~TLabelMapView() = default;

  virtual TLabelViewState LabelViewState() const = 0;
  // The canvas with its text and halo layers, and the view's projection.
  virtual TTavraCanvas& LabelCanvas() const = 0;
  virtual TTavraProjection& LabelProjection() const = 0;
  // The tile cache: its ready list is the tile choice of this paint.
  virtual TMapTileOSM& LabelTiles() const = 0;
  // The collision bitmap shared with the symbols.
  virtual Bitmap8& LabelCollision() const = 0;
  // The control's drawing settings and buffers (symbols and marks draw with them).
  virtual TRasterSettings& LabelRaster() = 0;
  // The style the control draws with.
  virtual const TMapStyle& LabelStyle() const = 0;
  // The control's label margins, modes and node-rule checks.
  virtual const TLabelViewSettings& LabelSettings() const = 0;
  // The rules present in the ready tiles, in drawing order.
  virtual const PtTabJosm& ScreenAreaRules() const = 0;
  virtual const PtTabJosm& ScreenLineRules() const = 0;
  virtual const PtTabJosm& ScreenNodeRules() const = 0;
  // Runs body(i) for i in 0 .. count - 1, as a parallel loop when `parallel`.
  virtual void RunLabelRange(std::int32_t count, bool parallel, const std::function<void(std::int32_t)>& body) = 0;
  // Tells the user what went wrong.
  virtual void ReportLabelError(const std::string& text) = 0;
};

// Labels: placed in a task beside the OSM passes (Place writes only the text
// planes and queues of the layer), composed onto the map after it.
class TLabelLayer {
 public:
  virtual ~TLabelLayer() = default;
  virtual void Place(TLabelMapView& map) = 0;
  virtual void Compose(TLabelMapView& map) = 0;
  virtual void DrawSymbols(TLabelMapView& map) = 0;
  // Empties the queued symbols and marks of the previous choice.
  virtual void ClearQueues() = 0;
  // The zoom changed: placed-label marks and path caches start again.
  virtual void ZoomChanged() = 0;
};

class TNoLabels final : public TLabelLayer {
 public:
  void Place(TLabelMapView&) override {}
  void Compose(TLabelMapView&) override {}
  void DrawSymbols(TLabelMapView&) override {}
  void ClearQueues() override {}
  void ZoomChanged() override {}
};

}  // namespace tavra::viewer
