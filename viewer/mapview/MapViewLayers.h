// The layers that later subsystems add to the map control, each behind a
// small interface called in place by the draw cycle. Every interface has a
// "none" form that draws nothing and is always complete, so the map control
// paints the OSM layer alone until a real layer is plugged in. The label
// layer's interface lives beside the label pass, which sees the control only
// through TLabelMapView; the contour layer's beside the contour lines, which
// see it only through TContourMapView; the small globe's link beside the
// globe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/layers/contours/ContourMapView.h"
#include "viewer/layers/globe/SmallGlobeLink.h"
#include "viewer/mapview/labels/LabelMapView.h"

namespace tavra::viewer {

class Ttavra;

// The shading variants of the relief passes.
enum class TRelief : std::uint8_t { NotRelief, OnlyMer, OnlyTerre, ReliefGris, ReliefCouleur };

// Relief: tile choice, land mask, resampling, shading and the coast pass.
class TReliefLayer {
 public:
  virtual ~TReliefLayer() = default;
  // Shade tables for the light and the parameters (every view update; the
  // zoom-dependent part only when the zoom changed).
  virtual void InitRelief(Ttavra& map) = 0;
  virtual void CalcInitRelief(Ttavra& map) = 0;
  // True when every relief tile the view needs is ready.
  virtual bool ChooseTiles(Ttavra& map) = 0;
  virtual void LandMask(Ttavra& map) = 0;
  virtual void Resample(Ttavra& map) = 0;
  // Whether some ready relief tile holds land, and whether some is not wholly land.
  virtual void TestLandSea(Ttavra& map, bool& land, bool& sea) = 0;
  virtual void Shade(Ttavra& map, TRelief kind) = 0;
  virtual void CoastPass(Ttavra& map) = 0;
  // The ready relief tiles' outlines over the finished map (the relief outline choice).
  virtual void DrawOutlines(Ttavra&) {}
  // The relief tile downloads in flight after the last tile choice.
  virtual std::int32_t DownloadsInFlight() const { return 0; }
  // Why each tile of the last tile choice that failed to load is missing,
  // one line per tile.
  virtual std::vector<std::string> FailedTilesInView() const { return {}; }
};

// The relief that is complete and draws nothing; it reads no coefficient
// table. Test layers derive from it to change a step or two.
class TNoRelief : public TReliefLayer {
 public:
  void InitRelief(Ttavra&) override {}
  void CalcInitRelief(Ttavra&) override {}
  bool ChooseTiles(Ttavra&) override { return true; }
  void LandMask(Ttavra&) override {}
  void Resample(Ttavra&) override {}
  void TestLandSea(Ttavra&, bool& land, bool& sea) override { land = sea = false; }
  void Shade(Ttavra&, TRelief) override {}
  void CoastPass(Ttavra&) override {}
};

// Which tile outlines a paint draws over the map.
enum class Type_Contour : std::uint8_t { TContourRelief, TContourSat, TContourOSM, TContourNone };

// Imagery tiles under everything; True when every tile of the view was drawn.
class TImageryLayer {
 public:
  virtual ~TImageryLayer() = default;
  virtual bool Draw(Ttavra& map) = 0;
  // The outlines of the imagery tiles of the last Draw.
  virtual void DrawOutlines(Ttavra&) {}
  // Some tile load is still running (the window waits for none before it closes).
  virtual bool FinLoaded() const { return false; }
  // The imagery tile downloads in flight after the last Draw.
  virtual std::int32_t DownloadsInFlight() const { return 0; }
  // Why each tile of the last Draw that cannot be drawn is missing, one line
  // per tile.
  virtual std::vector<std::string> FailedTilesInView() const { return {}; }
};

class TNoImagery final : public TImageryLayer {
 public:
  bool Draw(Ttavra&) override { return true; }
};

// Selection: population discs, the selection by identifier and the highlight.
class TSelectionLayer {
 public:
  virtual ~TSelectionLayer() = default;
  virtual void PopulationPass(Ttavra& map) = 0;
  virtual void SelectByIdentifier(Ttavra& map) = 0;
  virtual void Highlight(Ttavra& map) = 0;
  // The outline of the selected object's tile while the tile information is shown (after the labels).
  virtual void AffichCarOsmSelect(Ttavra& /*map*/) {}
};

class TNoSelection final : public TSelectionLayer {
 public:
  void PopulationPass(Ttavra&) override {}
  void SelectByIdentifier(Ttavra&) override {}
  void Highlight(Ttavra&) override {}
};

// What lies over the finished layers: the graticule, tile outlines, the
// shapefile and the distance line (Draw, after a complete normal paint), and
// the shapefile alone over the overview of a store file's tiles.
class TOverlayLayer {
 public:
  virtual ~TOverlayLayer() = default;
  virtual void Draw(Ttavra& map) = 0;
  virtual void DrawOverview(Ttavra& map) = 0;
};

class TNoOverlays final : public TOverlayLayer {
 public:
  void Draw(Ttavra&) override {}
  void DrawOverview(Ttavra&) override {}
};

}  // namespace tavra::viewer
