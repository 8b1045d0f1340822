/*
 * Keeps the map view's state and paints one frame of it onto the canvas. PaintWindowBackground
 * checks the canvas size and runs DrawCycle, which first lets ViewUpdate derive zoom, pixel sizes
 * and change flags from the projection, and then calls the layers in FLayers in drawing order.
 * Contour tracing, and label placement when the owner asks for it, run as futures on FPasses and
 * are joined before their results are drawn. The completeness flags carry over from paint to
 * paint, so a view that has not moved redoes only the work still waiting for tiles. Init has to
 * come before the first paint, because it creates the trace buffers and the size-bound rasters.
 */
#include "viewer/mapview/Ttavra.h"

#include "viewer/mapview/labels/LabelPass.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "UnitCommune/ImageSat.h"
#include "platform/Numeric.h"
#include "viewer/foundation/tiles/Store.h"
#include "viewer/mapview/MapSelection.h"
#include "viewer/mapview/ViewImage.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"

namespace tavra::viewer {

using platform::RoundEven32;

namespace {

// One radian in global units, and the step of the globe outline (4 degrees).
constexpr long double kRadianUnits = 309397230.0L;
constexpr long double kGlobeOutlineStep = 0.06981317007977318307L;
// 90 steps of 4 degrees make the full 360, so the step and the count have to change together.
constexpr int kGlobeOutlinePoints = 90;
// Slices of each layer when the flat maps' layers are reset.
constexpr std::int32_t kResetSlices = 16;
// The south polar cap's box (degrees).
constexpr std::int32_t kPoleCapWest = -179, kPoleCapEast = 179, kPoleCapSouth = -90, kPoleCapNorth = -79;

TCoordLL Degrees(std::int32_t lon, std::int32_t lat) noexcept {
  return TCoordLL{lon * kUnitsPerDegree, lat * kUnitsPerDegree};
}

// One 256-pixel Web-Mercator tile of `zoom` on 256 pixels.
long double MercatorTileScale(std::int32_t zoom) {
  // Columns 2560 and 2816 lie 256 pixels apart, so the span is the longitude width of one tile.
  // The result is pixels per global unit, the same measure as the projection's ScaleFactor.
  const long double span = pbf::ImageSat::PixelColToLon(2816.0L, zoom) - pbf::ImageSat::PixelColToLon(2560.0L, zoom);
  return 1.0L / (span * kUnitsPerDegree / 256.0L);
}

// The rise of a zoom's scale whose zoom level rounds a hair below the zoom.
constexpr long double kZoomScaleNudge = 1e-9L;

}  // namespace

// Cuts 0..count-1 into ranges whose two ends are both inclusive. A count of kOutlineBatch + 1
// gives (0, kOutlineBatch - 1) and then (kOutlineBatch, kOutlineBatch); a count of zero or less
// gives no range.
std::vector<std::pair<std::int32_t, std::int32_t>> OutlineBatches(std::int32_t count) {
  std::vector<std::pair<std::int32_t, std::int32_t>> batches;
  for (std::int32_t first = 0; first < count; first += kOutlineBatch) {
    batches.emplace_back(first, std::min(count, first + kOutlineBatch) - 1);
  }
  return batches;
}

// Makes one closed way for each tile key of the band and hands the chain to the caller. An empty
// key list gives an empty chain, not null.
std::unique_ptr<TChainStoreBase> BuildStoreTileOutlines(const OSMZoom& band) {
  auto chain = std::make_unique<TChainStoreBase>();
  for (const std::string& key : band.ListPbf) {
    // Corners in global units, like every other position of the map.
    const pbf::ImageSat::GlobalTileCorners box = pbf::ImageSat::QRSTToGlobalCorners(key);
    const std::int32_t west = box.NorthWest.Lon, north = box.NorthWest.Lat;
    const std::int32_t east = box.SouthEast.Lon, south = box.SouthEast.Lat;
    auto way = std::make_unique<TStoreWayBase>();
    // Runs south-west, south-east, north-east, north-west; the first corner is repeated so that
    // the four sides close.
    const TCoordLL corners[] = {{west, south}, {east, south}, {east, north}, {west, north}, {west, south}};
    for (const TCoordLL& c : corners) way->Add(c);
    way->Pris = true;
    chain->Add(std::move(way));
  }
  return chain;
}

Ttavra::Ttavra(TMapViewOwner owner, TTileLoadSettings tileSettings)
    : FOwner(std::move(owner)),
      FDrawer(std::make_unique<TRasterFeatureDrawer>()),
      FStyle(FOwner.Style != nullptr ? FOwner.Style : std::make_shared<TMapStyle>()),
      FBands(FOwner.Bands != nullptr ? FOwner.Bands : std::make_shared<TZoomBands>()),
      FTiles(std::make_unique<TMapTileOSM>(std::move(tileSettings))),
      FPaveMap(std::make_unique<TTileCoordSat>(kPaveMapTiles, *this)),
      FPasses(std::make_unique<TPassRunner>(FOwner.PassThreads)) {
  // Written back so that FOwner and the members name the same style and bands, also when the owner
  // supplied none and they were created here.
  FOwner.Style = FStyle;
  FOwner.Bands = FBands;
  if (FOwner.Labels) FLayers.Labels = std::make_unique<TLabelPass>(FOwner.Glyphs);
  FLayers.Selection = std::make_unique<TMapSelection>();
}

// Passes are joined first because their tasks capture this object, and tile loading is stopped
// next, while the members are still alive.
Ttavra::~Ttavra() {
  FPasses->JoinAllQuietly();
  FTiles->StopAndWait();
  // The pool holds plain pointers to objects that FTracePolys owns, so they are cleared before
  // those objects are destroyed.
  for (std::int32_t k = 0; k < kTraceBufferSets; ++k) FRaster.Pool().SetObject(k, nullptr);
}

// Call it between paints only: a running paint uses FPasses throughout, and its join guard is
// built on the current runner.
void Ttavra::ApplyPassThreads() {
  FPasses = std::make_unique<TPassRunner>(FOwner.PassThreads);
}

void Ttavra::Init(std::int32_t alt, long double lat, long double lon) {
  SetCenterLatitude(lat);
  SetCenterLongitude(lon);
  // Raises the ceiling to the starting altitude so that ViewUpdate does not pull the view back
  // down: a ceiling of 1000 with alt 5000 becomes 5000.
  AltitudeMax = std::max(AltitudeMax, alt);
  SetAltitude(alt);
  Isoline = false;
  IsolineLabels = false;
  for (std::int32_t k = 0; k < kTraceBufferSets; ++k) {
    auto& slot = FTracePolys[static_cast<std::size_t>(k)];
    slot = std::make_unique<TTracePoly>(FRaster, k, GlobeCanvas(), true, true);
    slot->FreeBusy();
    // The pool gets a non-owning pointer; ownership stays with the slot in FTracePolys.
    FRaster.Pool().SetObject(k, slot.get());
  }
  FInitialised = true;
  // Comes last because it binds the trace buffers just created to the canvas.
  RebuildCanvasBound();
}

// Recreates what depends on the canvas size. FBoundWidth and FBoundHeight record the size the
// rasters were made for; Elevation_Meter indexes by them, and the paint compares them with the
// canvas to notice a resize.
void Ttavra::RebuildCanvasBound() {
  TTavraCanvas& canvas = GlobeCanvas();
  const std::int32_t w = canvas.CanvasWidth();
  const std::int32_t h = canvas.CanvasHeight();
  FBoundWidth = w;
  FBoundHeight = h;
  FRaster.SetClipRectsForCanvas(w, h);
  // The bitmaps are at least 1 x 1 even for an empty canvas, while the elevation rasters below may
  // hold no cells at all.
  FBmElev = std::make_unique<TOwnedBitmap8>(std::max(w, 1), std::max(h, 1), kElevMap);
  FBmCollision = std::make_unique<TOwnedBitmap8>(std::max(w, 1), std::max(h, 1), kCollisionFree);
  const std::size_t cells = static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0));
  FElevRelief.assign(cells, 0);
  FElevBrut.assign(cells, 0);
  FElevMer.assign(cells, 0);
  FElevFraction.assign(cells, 0);
  for (auto& t : FTracePolys) {
    if (t) t->BindCanvas();
  }
  TViewShared& view = Projection().View;
  // The owner's rectangle counts only if its right edge lies beyond its left; otherwise the canvas
  // less its margins is used.
  view.VisibleRect = FOwner.VisibleRect.Right > FOwner.VisibleRect.Left
                         ? FOwner.VisibleRect
                         : TRect{kCanvasMarginX, kCanvasMarginY, w - kCanvasMarginX, h - kCanvasMarginY};
  view.ClpRect = FRaster.ClpRect;
  view.MapCanvasWidth = w;
  view.MapCanvasHeight = h;
  // Every layer is stale after a resize: the next view update counts as a change.
  OldPos = TOldPos{};
}

// The small globe is raised before the base class handles the release and recentred afterwards,
// since that handling may move the centre it has to follow.
void Ttavra::MouseUp(TTavraMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  PaintAbort = false;
  TSmallGlobeLink* globe = FLayers.SmallGlobe.get();
  if (globe != nullptr && !globe->OnTop()) globe->BringToTop();
  TtavraBase::MouseUp(button, shift, x, y);
  if (globe != nullptr) {
    const long double lat = Projection().CenterLatitude();
    const long double lon = Projection().CenterLongitude();
    if (globe->CenterLatitude() != lat || globe->CenterLongitude() != lon) globe->CenterOn(lat, lon);
  }
}

// Takes the first band whose AltMinZoom is at or above the altitude, which relies on the bands
// being in rising order. With limits of 1000 and 3000 for bands 1 and 2, an altitude of 2000 gives
// band 2; above all six limits the answer is 6.
std::uint8_t Ttavra::FctBaseOSMActif() const {
  const std::int32_t alt = Projection().Altitude();
  for (std::uint8_t idxj = 1; idxj <= 6; ++idxj) {
    if ((*FBands)[idxj].AltMinZoom >= alt) return idxj;
  }
  return 6;
}

// Moves a Mercator view back inside the latitude limits in steps of one degree, first away from
// the north edge and then away from the south. kCadrageSteps bounds both loops, and a corner that
// has no position ends them early. The result is false on every path, and ViewUpdate ignores it.
bool Ttavra::Cadrage() {
  if (TypeProjection() != TTypeProjection::TypeMercator) return false;
  TTavraProjection& p = Projection();
  const TTavraCanvas& c = GlobeCanvas();
  TCoordLL pt;
  for (int step = 0; step < kCadrageSteps; ++step) {
    if (!p.DeviceXYToLL(kCanvasMarginX, kCanvasMarginY, pt) || pt.YLa < kMercatorLatitudeLimit) break;
    SetCenterLatitude(p.CenterLatitude() - 1.0L);
  }
  for (int step = 0; step < kCadrageSteps; ++step) {
    if (!p.DeviceXYToLL(c.CanvasWidth() - kCanvasMarginX, c.CanvasHeight() - kCanvasMarginY, pt) ||
        pt.YLa > -kMercatorLatitudeLimit)
      break;
    SetCenterLatitude(p.CenterLatitude() + 1.0L);
  }
  return false;
}

// Unlike Cadrage, corrects the view in one step through the rotation, and handles the south edge
// only if the north needed nothing. It returns true whether or not anything moved.
bool Ttavra::CadrageMercator() {
  TTavraProjection& p = Projection();
  if ((AltitudeMax > 0 && p.Altitude() > AltitudeMax) || TypeProjection() != TTypeProjection::TypeMercator) return true;
  TCoordLL pt;
  if (p.DeviceXYToLL(0, 0, pt) && pt.YLa > kMercatorLatitudeLimit) {
    // With the top corner at 86 degrees this adds 84 - 86 = -2 to the rotation; the branch below
    // mirrors it, so -86 adds 2.
    SetXRotation(p.XRotation() + (84.0L - static_cast<long double>(pt.YLa) / kUnitsPerDegree));
  } else if (p.DeviceXYToLL(0, GlobeCanvas().CanvasHeight(), pt) && pt.YLa < -kMercatorLatitudeLimit) {
    SetXRotation(p.XRotation() - (static_cast<long double>(pt.YLa) / kUnitsPerDegree + 84.0L));
  }
  return true;
}

void Ttavra::CalcScaleFactorMercator(std::int32_t zoom) {
  SetScaleFactor(MercatorTileScale(zoom));
}

// Inverts the tile scale: degrees per pixel give the number of 256-pixel tiles around the globe,
// and its base-2 logarithm is the zoom. At 360 / 2048 degrees per pixel, n is 8 and the level 3.
// The scale must be above zero.
long double ZoomLevelOfScale(long double scale) {
  const long double pixel = 1.0L / scale;
  const long double n = 1.0L / (pixel / kUnitsPerDegree / 360.0L * 256.0L);
  return std::log2(n);
}

long double ZoomScaleFactor(std::int32_t zoom) {
  const long double scale = MercatorTileScale(zoom);
  // Rounding can put the level at 2.9999999 for zoom 3, which ViewUpdate would truncate to 2. The
  // nudge lifts the level by about 1.4e-9, enough to cross the whole number without a visible
  // change of scale.
  return std::trunc(ZoomLevelOfScale(scale)) < zoom ? scale * (1.0L + kZoomScaleNudge) : scale;
}

void Ttavra::ScaleToZoom(std::int32_t zoom) {
  const long double scale = ZoomScaleFactor(zoom);
  SetScaleFactor(scale);
  // The value is read back because SetScaleFactor can leave the old scale in place without
  // reporting it.
  if (Projection().ScaleFactor() == scale) return;
  // Refused as too small a change (a fixed step, wide at the coarse zooms): the
  // scale goes away and comes back.
  SetScaleFactor(2.0L * scale);
  SetScaleFactor(scale);
}

// Tells whether the altitude limits would keep the view from a zoom, without touching the view. An
// empty string means the zoom can be reached; otherwise the text names the first limit in the way.
// Limits of zero or less do not count.
std::string Ttavra::ZoomRefused(std::int32_t zoom) const {
  const long double scale = ZoomScaleFactor(zoom);
  const std::int32_t altitude = RoundEven32(1.0L / (scale * kTan50Degrees));
  // A limit within a thousandth of the zoom's altitude moves the view by less
  // than a pixel a tile.
  const auto below = [altitude](std::int32_t limit) {
    // For a limit of 5000 the tolerance is 5, so 4995 passes and 4994 is refused; for a limit of
    // 500 the quotient is 0 and the tolerance is 1.
    return limit > 0 && altitude < limit - std::max(1, limit / 1000);
  };
  const auto above = [altitude](std::int32_t limit) {
    return limit > 0 && altitude > limit + std::max(1, limit / 1000);
  };
  const std::string needs = " (zoom " + std::to_string(zoom) + " needs " + std::to_string(altitude) + " m)";
  // Has to match the offline test at the top of ViewUpdate, which is what enforces this limit.
  if (FOwner.Offline && !FOwner.FileMode && below(kOfflineMinAltitude))
    return "offline and without a store file open, the view goes no closer than " +
           std::to_string(kOfflineMinAltitude) + " m" + needs;
  if (below(AltitudeMin)) return "the view goes no closer than " + std::to_string(AltitudeMin) + " m" + needs;
  if (above(AltitudeMax)) return "the view goes no higher than " + std::to_string(AltitudeMax) + " m" + needs;
  return {};
}

std::int32_t Ttavra::Elevation_Meter(std::int32_t x, std::int32_t y) const {
  // Pixels outside the bound size give kNoElevation, so callers may pass a raw mouse position.
  if (x < 0 || y < 0 || x >= FBoundWidth || y >= FBoundHeight) return kNoElevation;
  // While the relief filter is active the value comes from FElevBrut instead of FElevRelief. Both
  // are stored row by row: at width 800, pixel (5, 2) is cell 1605.
  const TZeroedArray<std::int16_t>& raster = ReliefFilterActive ? FElevBrut : FElevRelief;
  const std::size_t i =
      static_cast<std::size_t>(y) * static_cast<std::size_t>(FBoundWidth) + static_cast<std::size_t>(x);
  return i < raster.size() ? raster[i] : kNoElevation;
}

void Ttavra::ZoomChangedEngine() {
  FLayers.Labels->ZoomChanged();
}

void Ttavra::ReportError(const std::string& text) {
  if (FOnDoneError) FOnDoneError(text);
}

// Copies the state the label layer works from. Contours comes from TestIsoline, the decision
// DrawCycle made for the view, whereas ContourViewState passes on the Isoline setting itself.
TLabelViewState Ttavra::LabelViewState() const {
  TLabelViewState s;
  s.Zoom = ZoomActif;
  s.Band = FctBaseOSMActif();
  s.BandName = (*FBands)[s.Band].ZoomBase;
  s.TilesComplete = TileOSMComplet;
  s.OsmLayerOn = OSMTileSatON;
  s.SelectAll = ModeSelectFeatureAll;
  s.Contours = TestIsoline;
  s.ParallelPasses = FOwner.ParallelPasses;
  s.RelationTypeSwitches = FOwner.RelationTypeSwitches;
  s.LabelClipRect = FOwner.LabelClipRect;
  return s;
}

void Ttavra::RunLabelRange(std::int32_t count, bool parallel, const std::function<void(std::int32_t)>& body) {
  FPasses->RunRange(count, parallel, body);
}

void Ttavra::ReportLabelError(const std::string& text) {
  ReportError(text);
}

TContourViewState Ttavra::ContourViewState() const {
  TContourViewState s;
  s.Contours = Isoline;
  s.Labelled = IsolineLabels;
  s.ReliefComplete = TileReliefComplet;
  s.ReliefFilterActive = ReliefFilterActive;
  s.Zoom = ZoomActif;
  s.CanvasWidth = GlobeCanvas().CanvasWidth();
  s.CanvasHeight = GlobeCanvas().CanvasHeight();
  s.VisibleRect = Projection().View.VisibleRect;
  return s;
}

// Returns false if there is no label layer or it is not a TLabelPass, so the caller can tell that
// no queue was cleared.
bool Ttavra::ClearContourLabels() {
  auto* labels = dynamic_cast<TLabelPass*>(FLayers.Labels.get());
  if (labels == nullptr) return false;
  labels->ContourLabelQueue().clear();
  return true;
}

void Ttavra::PlaceContourLabels(const std::function<TTPaths(std::int32_t level)>& pathsOf) {
  auto* labels = dynamic_cast<TLabelPass*>(FLayers.Labels.get());
  if (labels == nullptr) return;
  // The contour task wires the pass's contour placer; the label task touches only the main one.
  TTExtGlyphTavra& placer = labels->ContourLabelPlacer();
  labels->Wire(*this, placer);
  BuildContourLabels(placer, pathsOf);
}

// Null when the selection layer is absent or of another type; callers have to test the result.
TMapSelection* Ttavra::Selection() noexcept {
  return dynamic_cast<TMapSelection*>(FLayers.Selection.get());
}

// --- View update -------------------------------------------------------------------------

void Ttavra::ViewUpdate() {
  // Order matters here: altitude limits and centring come first, the zoom values are derived from
  // the settled scale, and only then is the view compared with the last one and the layers reset.
  TTavraProjection& p = Projection();
  TTavraCanvas& canvas = GlobeCanvas();
  const std::int32_t w = canvas.CanvasWidth();
  const std::int32_t h = canvas.CanvasHeight();
  // Offline, the view stays within the coarsest band held locally, unless a
  // store file is open: its own tiles are on disk at every zoom.
  if (FOwner.Offline && !FOwner.FileMode && p.Altitude() < kOfflineMinAltitude) SetAltitude(kOfflineMinAltitude);

  // Kept so that the costlier relief set-up at the end runs only when the zoom level really
  // changed.
  const std::uint8_t oldZoom = ZoomActif;
  // Covers altitude and projection type only; a plain pan is caught later by the comparison with
  // OldPos.
  bool changed = p.Altitude() != FLastAltitude || TypeProjection() != FLastType;
  const auto centre = [&] {
    TCoordLL pt;
    if (p.DeviceXYToLL(w / 2, h / 2, pt)) LocateToLL(pt.XLo, pt.YLa);
  };
  if (changed) {
    // Zero marks the first update. Taking AltitudeMax as the previous altitude keeps Cadrage from
    // running unless the view starts at that ceiling.
    if (FLastAltitude == 0) FLastAltitude = AltitudeMax;
    if (AltitudeMax > 0 && p.Altitude() > AltitudeMax) SetAltitude(AltitudeMax);
    if (AltitudeMin > 0 && p.Altitude() < AltitudeMin) SetAltitude(AltitudeMin);
    // Zooming out can bring the latitude limits into view; zooming in cannot, so it skips the
    // framing.
    if (p.Altitude() >= FLastAltitude) Cadrage();
    FLastType = TypeProjection();
    centre();
  }
  // Stored after the limits were applied; otherwise a clamped altitude would count as a change
  // again at the next update.
  FLastAltitude = p.Altitude();

  TCoordLL corner;
  if (TypeProjection() == TTypeProjection::TypeSpherical) {
    // If the top left pixel hits no point of the sphere, background shows around the globe and the
    // outline has to be drawn.
    GlobeT = !p.DeviceXYToLL(0, 0, corner);
    MercatorCross180 = false;
  } else {
    GlobeT = false;
    // Extents that run from 170 to -170 degrees have right below left, which means the view spans
    // the 180 degree meridian.
    MercatorCross180 = p.View.ViewExtentsInner.Right < p.View.ViewExtentsInner.Left;
  }
  PoleSudVisible = p.TileLLVisible(Degrees(kPoleCapWest, kPoleCapNorth), Degrees(kPoleCapEast, kPoleCapNorth),
                                   Degrees(kPoleCapEast, kPoleCapSouth), Degrees(kPoleCapWest, kPoleCapSouth), false);

  if (changed) {
    centre();
    TaillePixel_GU = 1.0L / p.ScaleFactor();
    // Five pixels expressed in global units: at 100 units per pixel the selection tolerance is
    // 500.
    EcartPixelSelect = RoundEven32(5.0L * TaillePixel_GU);
    TaillePixel_Meter = TaillePixel_GU / kUnitsPerMetre;
    const long double z = ZoomLevelOfScale(p.ScaleFactor());
    // Counts half zooms. A level of 12.6 gives trunc(25.2) = 25 here and 12 for ZoomActif, before
    // the clamping.
    DemiZoom = static_cast<std::uint8_t>(std::clamp<long double>(std::trunc(2.0L * z), kMinDemiZoom, kMaxDemiZoom));
    // Rule tables hold zooms 3 to 20: a closer view draws with zoom 20's rules.
    ZoomActif = static_cast<std::uint8_t>(std::clamp<long double>(std::trunc(z), kMinViewZoom, kMaxViewZoom));
    // Copied to the view before the label layer and OnZoomed are told, so that they find the new
    // zoom there.
    p.View.ZoomActif = ZoomActif;
    ZoomChangedEngine();
    if (OnZoomed) OnZoomed(*this);
    Redraw = true;
  }

  TCoordLL c1;
  if (p.DeviceXYToLL(w / 2 + 1, h / 2 + 1, c1)) {
    // Measures a pixel at the centre by comparing it with the point one pixel right and down.
    // Latitude falls as y grows, hence the reversed subtraction. If that point has no position,
    // the previous sizes stay.
    TaillePixel_GUVert = RoundEven32(p.CenterLatitude() * kUnitsPerDegree) - c1.YLa;
    TaillePixel_GUHoriz = c1.XLo - RoundEven32(p.CenterLongitude() * kUnitsPerDegree);
  }
  ChgtPos0 = p.XRotation() != OldPos.XRot || p.YRotation() != OldPos.YRot || p.ScaleFactor() != OldPos.ScaleF ||
             TypeProjection() != OldPos.TypeProj;
  OldPos = TOldPos{p.XRotation(), p.YRotation(), p.ScaleFactor(), TypeProjection()};
  ChgtPos = ChgtPos0 || Redraw;
  // An unchanged view keeps its layers, so tiles that arrive late are added to what is already
  // drawn.
  if (ChgtPos) ResetLayers();

  FLayers.Relief->InitRelief(*this);
  if (ZoomActif != oldZoom) FLayers.Relief->CalcInitRelief(*this);
  PasFini = true;
}

// Clears the layers for a new view. With the globe's edge in sight, the elevation mask is built
// first and decides which pixels get the land colour; otherwise every layer takes a single value
// and the fills are shared among threads.
void Ttavra::ResetLayers() {
  TTavraCanvas& canvas = GlobeCanvas();
  Bitmap8& elev = BmElev();
  Bitmap8& collision = BmCollision();
  auto fillText = [&] {
    if (!canvas.HasTextLayers()) return;
    const std::int32_t w = canvas.CanvasWidth();
    const std::int32_t h = canvas.CanvasHeight();
    const auto [halo, text] = canvas.TakeTextLayersToFill();
    std::fill(halo, halo + static_cast<std::ptrdiff_t>(w) * h, kEmptyTextPixel);
    std::fill(text, text + static_cast<std::ptrdiff_t>(w) * h, kEmptyTextPixel);
  };
  auto fillBitmap = [](Bitmap8& bm, std::uint8_t value) {
    if (bm.Start != nullptr) std::fill(bm.Start, bm.Start + bm.Size, value);
  };
  if (GlobeT) {
    canvas.FillMap(kGlobeBackground);
    fillText();
    fillBitmap(elev, kElevOutsideGlobe);
    const TTavraProjection& p = Projection();
    // Pixels per unit times units per radian gives the globe's radius in pixels: a scale of 1e-6
    // makes it about 309.
    const long double r = p.ScaleFactor() * kRadianUnits;
    std::vector<TPointXY> outline;
    outline.reserve(kGlobeOutlinePoints + 1);
    for (int k = 0; k < kGlobeOutlinePoints; ++k) {
      const long double a = k * kGlobeOutlineStep;
      outline.push_back(TPointXY{static_cast<std::int32_t>(p.XOrigin() + RoundEven32(r * std::cos(a))),
                                 static_cast<std::int32_t>(p.YOrigin() + RoundEven32(r * std::sin(a)))});
    }
    outline.push_back(outline.front());
    TTracePoly& t = *FTracePolys[kGuiBufferSet];
    t.AffichPolygonBmElevGaPointsClip(elev, static_cast<std::int32_t>(outline.size()), outline.data(), kElevMap);
    // The globe's disc takes the land colour where the mask says map.
    for (std::int32_t y = 0; y < elev.Height(); ++y) {
      const std::uint8_t* row = elev.Scanline[static_cast<std::size_t>(y)];
      for (std::int32_t x = 0; x < elev.Width; ++x) {
        if (row[x] == kElevMap) canvas.SetMapPixel(x, y, FOwner.FlatBackground);
      }
    }
    // The collision layer starts as a copy of the mask, so it also tells the disc from its
    // surroundings. Both bitmaps were created with the same size in RebuildCanvasBound.
    if (collision.Start != nullptr && elev.Start != nullptr)
      std::copy(elev.Start, elev.Start + elev.Size, collision.Start);
  } else {
    // The five layers (some 28 MB at 1920 x 1080) are filled in slices that
    // the passes' threads share: on one thread this is the plain fill.
    struct TFill {
      // One of the two pointers is set, and Count is in elements of that type, not bytes. For an
      // 8-bit layer only the low byte of Value is used.
      std::uint8_t* Bytes = nullptr;  // an 8-bit layer, else
      std::uint32_t* Pixels = nullptr;
      std::size_t Count = 0;
      std::uint32_t Value = 0;
    };
    std::vector<TFill> fills;
    if (elev.Start != nullptr)
      fills.push_back({elev.Start, nullptr, static_cast<std::size_t>(std::max(elev.Size, 0)), kElevMap});
    if (collision.Start != nullptr)
      fills.push_back(
          {collision.Start, nullptr, static_cast<std::size_t>(std::max(collision.Size, 0)), kCollisionFree});
    const auto pixels = static_cast<std::size_t>(std::max(canvas.CanvasWidth(), 0)) *
                        static_cast<std::size_t>(std::max(canvas.CanvasHeight(), 0));
    if (canvas.HasLayers())
      fills.push_back({nullptr, reinterpret_cast<std::uint32_t*>(canvas.RGBStart()), pixels, FOwner.FlatBackground});
    if (canvas.HasTextLayers()) {
      const auto [halo, text] = canvas.TakeTextLayersToFill();
      fills.push_back({nullptr, halo, pixels, kEmptyTextPixel});
      fills.push_back({nullptr, text, pixels, kEmptyTextPixel});
    }
    const auto slices = static_cast<std::int32_t>(fills.size()) * kResetSlices;
    // Index i names layer i / 16 and slice i % 16, so 35 is slice 3 of layer 2. The slices never
    // overlap, so the threads need no lock.
    FPasses->RunRange(slices, FOwner.ParallelPasses, [&](std::int32_t i) {
      const TFill& f = fills[static_cast<std::size_t>(i / kResetSlices)];
      const auto k = static_cast<std::size_t>(i % kResetSlices);
      // Neighbouring slices share a bound, which leaves no gap whatever the remainder: with 100
      // elements the slices are 0 to 6, 6 to 12, and finally 93 to 100.
      const std::size_t first = f.Count * k / kResetSlices, last = f.Count * (k + 1) / kResetSlices;
      if (f.Bytes != nullptr)
        std::fill(f.Bytes + first, f.Bytes + last, static_cast<std::uint8_t>(f.Value));
      else
        std::fill(f.Pixels + first, f.Pixels + last, f.Value);
    });
  }
}

std::string WaitDownloadText(std::int32_t downloads) {
  return "wait ..." + std::to_string(downloads) + " downloading";
}

// --- Draw cycle ---------------------------------------------------------------------------

void Ttavra::PaintWindowBackground() {
  // Reset before the early return, so a call made before Init does not report an aborted paint.
  FLastPaintAborted = false;
  if (!FInitialised) return;
  if (GlobeCanvas().CanvasWidth() != FBoundWidth || GlobeCanvas().CanvasHeight() != FBoundHeight) RebuildCanvasBound();
  // The relief variant of overview mode holds for one paint.
  const TRelief keptRelief = TypeRelief;
  // Stands outside the try so that its scope covers the error handling too; the futures capture
  // this object and draw into its buffers.
  TFutureJoinGuard joinFutures(*FPasses);
  try {
    DrawCycle();
    FFailureReported = false;
  } catch (const std::exception& e) {
    // Nothing of the failed paint may still write the canvas when the next one starts.
    FPasses->JoinAllQuietly();
    const auto* model = dynamic_cast<const ETavraException*>(&e);
    // A failure that repeats at each paint is reported once; the next successful paint arms the
    // report again.
    if (!FFailureReported)
      ReportError(std::string("The map could not be drawn: ") + (model ? model->Detail() : e.what()));
    FFailureReported = true;
    // Cleared so that a failed paint does not ask for another one, which could fail in the same
    // way without end.
    PaintAbort = false;
  }
  TypeRelief = keptRelief;
  FLastPaintAborted = PaintAbort;
}

void Ttavra::DrawCycle() {
  const auto start = std::chrono::steady_clock::now();
  FRaster.ShowAreas = Filters().Shows(kShowAreas);
  // Has to run before the layers, which depend on the zoom, ChgtPos and the cleared buffers it
  // leaves.
  ViewUpdate();
  TileSatComplet = FLayers.Imagery->Draw(*this);
  OverviewTest();
  bool tooMany = false;
  if (ModeMaxPbfTile) {
    TypeRelief = TRelief::ReliefGris;
    // No OSM tiles are chosen in this mode, so they count as complete and do not hold up the tests
    // further down.
    TileOSMComplet = true;
    TileReliefComplet = FLayers.Relief->ChooseTiles(*this);
    FLayers.Relief->Resample(*this);
    if (ZoomActif > 3)
      UpperOrder(true);
    else
      LowerOrder(true);
    StoreOutlinePass();
    FLayers.Overlays->DrawOverview(*this);
  } else {
    if (!ReliefTileON) {
      // Relief that is switched off counts as complete; otherwise the view would wait for tiles
      // nobody requests.
      TileReliefComplet = true;
      TestIsoline = false;
    } else if (ChgtPos || !TileReliefComplet) {
      TileReliefComplet = FLayers.Relief->ChooseTiles(*this);
      FLayers.Relief->LandMask(*this);
      FLayers.Relief->Resample(*this);
      TestIsoline = !ModeSelectFeatureAll && ZoomActif > 12 && Isoline && TileReliefComplet;
      // Started this early so that tracing runs beside the OSM work; CollectContours joins it once
      // the areas and lines are drawn.
      if (TestIsoline) FPasses->StartFuture(kContourFuture, [this] { FLayers.Contours->Compute(*this); });
    }
    if (ChgtPos || !TileOSMComplet || !TileReliefComplet) {
      TileOSMComplet = false;
      // Emptied before the tiles are chosen again, or labels queued by an earlier paint would be
      // placed a second time.
      FLayers.Labels->ClearQueues();
      TileOSMComplet = ChooseOsmTiles();
      tooMany = TooManyTiles;
      if (OSMTileSatON && !tooMany) {
        if (FOwner.LabelFuture)
          FPasses->StartFuture(kLabelFuture, [this] { FLayers.Labels->Place(*this); });
        else
          FLayers.Labels->Place(*this);
      }
    }
    // Areas and lines are redrawn only when the view changed. Zoom 4 takes LowerOrder here but
    // UpperOrder in overview mode, whose threshold is 3.
    if (ChgtPos) {
      AffichNature = false;
      if (ZoomActif > 4)
        UpperOrder(false);
      else
        LowerOrder(false);
    }
    FLayers.Selection->PopulationPass(*this);
    PasFini = !(TileOSMComplet && TileReliefComplet);
    if (!PasFini && !ModeSelectFeatureAll) FLayers.Selection->SelectByIdentifier(*this);
    if (TestIsoline && !IsolineLabels) IsolineLabelsDone = false;
    // TestIsoline can still be set from an earlier paint that traced the contours, so the join
    // also asks whether a future was started in this one.
    if (TestIsoline && FPasses->FutureStarted(kContourFuture)) CollectContours();
    if (OSMTileSatON && TileOSMComplet && TileReliefComplet) {
      if (ZoomActif > 3) {
        AffichLine = true;
        MajorRoadPass();
      }
      FLayers.Selection->Highlight(*this);
    }
    // Compose needs the finished placement, so a label future has to end here.
    FPasses->JoinFuture(kLabelFuture);
    FLayers.Labels->Compose(*this);
    if (!ModeSelectFeatureAll) FLayers.Labels->DrawSymbols(*this);
    if (TileOSMComplet && TileReliefComplet) FLayers.Selection->AffichCarOsmSelect(*this);
    if (TileOSMComplet && TileReliefComplet) {
      FLayers.Overlays->Draw(*this);
      GpxTrackPass();
    }
  }
  if (TileOSMComplet && TileReliefComplet && Tcontour == Type_Contour::TContourSat && Affich_Maps)
    FLayers.Imagery->DrawOutlines(*this);
  if (TileOSMComplet && TileReliefComplet && Tcontour == Type_Contour::TContourRelief && ReliefTileON)
    FLayers.Relief->DrawOutlines(*this);
  if (GlobeT) DrawGlobeOutline();
  // The tile-information text reads the outlines this paint left.
  if (TMapSelection* selection = Selection())
    selection->TileOutlines = TileOutlineRecords(*FLayers.Relief, *FLayers.Imagery);
  // Replaces the earlier value, which left the satellite imagery out.
  PasFini = !(TileSatComplet && TileOSMComplet && TileReliefComplet);
  TotalLoadHTTP = FTiles->ComptLoadHTTP + FLayers.Relief->DownloadsInFlight() + FLayers.Imagery->DownloadsInFlight();
  if (FOnDoneFileStat)
    FOnDoneFileStat(*this, PasFini ? WaitDownloadText(TotalLoadHTTP) : std::string(), kStatusPanelWait);
  // A view with too many tiles waits for the user, not for tiles: it is not painted again for that alone.
  const bool waitingForTiles = !(TileSatComplet && TileReliefComplet) || (!TileOSMComplet && !tooMany);
  // PaintAbort asks for another paint. If too many OSM tiles are the only thing outstanding it
  // stays unset, because repainting would not help until the user moves the view.
  if (PasFini && waitingForTiles) PaintAbort = true;
  TempsTG = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

// An exception thrown in the contour task surfaces at the join. It is caught here and not in
// PaintWindowBackground, so that labels, selection and overlays are still drawn.
void Ttavra::CollectContours() {
  try {
    FPasses->JoinFuture(kContourFuture);
  } catch (const std::exception& e) {
    // The rest of the paint goes on without contours; the failure is told
    // once until a paint traces them again.
    const auto* model = dynamic_cast<const ETavraException*>(&e);
    if (!FContourFailureReported)
      ReportError(std::string("The contour lines could not be traced: ") + (model ? model->Detail() : e.what()));
    FContourFailureReported = true;
    return;
  } catch (...) {
    if (!FContourFailureReported) ReportError("The contour lines could not be traced: unknown error");
    FContourFailureReported = true;
    return;
  }
  FContourFailureReported = false;
  FLayers.Contours->Draw(*this);
}

// Order for the far zooms: areas and lines first, then relief shading over them, then the coast.
// With the maps shown, only the land variant of the shading is used, and none if relief is off.
void Ttavra::LowerOrder(bool overview) {
  const TRelief kept = TypeRelief;
  AffichTunnel = false;
  AffichArea = true;
  AffichLine = true;
  AffichNature = false;
  if (!overview && !TooManyTiles) AreaLinePass();
  if (TileOSMComplet) {
    if (!Affich_Maps)
      FLayers.Relief->Shade(*this, TypeRelief);
    else if (TypeRelief != TRelief::NotRelief)
      FLayers.Relief->Shade(*this, TRelief::OnlyTerre);
  }
  TypeRelief = kept;
  FLayers.Relief->CoastPass(*this);
}

// Order for the closer zooms: sea shading goes under the areas and lines, land shading over them
// and the bridges, and the coast comes last. TypeRelief is put back at the end so that the passes
// leave the setting unchanged.
void Ttavra::UpperOrder(bool overview) {
  FLayers.Relief->TestLandSea(*this, TerreExist, MerExist);
  const TRelief kept = TypeRelief;
  if (MerExist && !Affich_Maps) FLayers.Relief->Shade(*this, kept == TRelief::NotRelief ? kept : TRelief::OnlyMer);
  // Tunnels, like bridges, are drawn from zoom 13 on.
  AffichTunnel = ZoomActif > 12;
  AffichArea = AffichLine = AffichNature = true;
  if (!overview && !TooManyTiles) AreaLinePass();
  if (ZoomActif > 12 && AffichBridge) BridgePass();
  if (kept != TRelief::NotRelief && kept != TRelief::OnlyMer) FLayers.Relief->Shade(*this, TRelief::OnlyTerre);
  FLayers.Relief->CoastPass(*this);
  AffichArea = true;
  TypeRelief = kept;
}

// Saves a W x H block from the middle of the canvas: 600 wide on a canvas of 800 starts at x =
// 100. A block larger than the canvas gives a zero or negative start.
void Ttavra::SaveClipEcran(const std::string& Name, std::int32_t W, std::int32_t H) const {
  const TTavraCanvas& canvas = GlobeCanvas();
  // Division rounding toward zero.
  const std::int32_t x = (canvas.CanvasWidth() - W) / 2;
  const std::int32_t y = (canvas.CanvasHeight() - H) / 2;
  WriteRgbBmp(CanvasBlockRgb(canvas, x, y, W, H), Name);
}

void Ttavra::SaveEcran(const std::string& Name) const {
  const TRect& clip = FRaster.ClpRect;
  WriteRgbJpeg(
      CanvasBlockRgb(GlobeCanvas(), kSaveEcranLeft, kSaveEcranTop, clip.Right - clip.Left - kSaveEcranLessWidth,
                     clip.Bottom - clip.Top - kSaveEcranLessHeight),
      Name, kCaptureJpegQuality);
}

void Ttavra::SavePng(const std::string& Name, std::int32_t X, std::int32_t Y, std::int32_t TileSize) const {
  TRgbImage block;
  {
    // The lock covers only the copy out of the canvas; colour reduction and PNG encoding work on
    // the local block, so several exports can do them at the same time.
    const std::lock_guard<std::mutex> lock(FExportLock);
    block = CanvasBlockRgb(GlobeCanvas(), X, Y, TileSize, TileSize);
  }
  ReduceTo16Bits(block);
  WriteRgbPngFast(block, Name);
}

void Ttavra::DrawGlobeOutline() {
  FTracePolys[kGuiBufferSet]->GlobeCercle();
}

}  // namespace tavra::viewer
