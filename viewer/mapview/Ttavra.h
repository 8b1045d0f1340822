// Ttavra: the map control of the viewer, free of any GUI library. It derives
// from the map control base (projection, canvas, paint sequence, mouse drags),
// owns the OSM tile manager, the drawing objects, the masks and the layers
// plugged into it, and runs the draw cycle: view update, layer order, OSM
// tile choice and the parallel tile passes. The window around it (the Qt
// widget or a test's fake host) is unchanged.
//
// What the main window decides is one struct, TMapViewOwner, that the owner
// fills; the layers of later subsystems (relief, imagery, contours, labels,
// selection, the small globe) plug in through TMapViewLayers, each with a
// "none" form.
//
// Everything sized from the canvas (clip rectangles, masks, elevation
// rasters, drawing-object bindings) is rebuilt at the start of the first paint
// after the canvas changed size.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/foundation/tiles/UnitTileCoord.h"
#include "viewer/mapview/FeatureDrawer.h"
#include "viewer/mapview/MapViewLayers.h"
#include "viewer/mapview/PassRunner.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/PaintNotes.h"
#include "viewer/render/raster/RasterSettings.h"

namespace tavra::viewer {

class TMapSelection;
class TStoreWayBase;
struct TGlyphSet;

// Colours of the draw cycle (pixel byte order).
inline constexpr std::uint32_t kGlobeBackground = MakeColour(0x0D, 0x12, 0x28);
inline constexpr std::uint32_t kFlatMapBackground = MakeColour(0xF1, 0xEE, 0xE8);
inline constexpr std::uint32_t kStoreOutlineColour = MakeColour(0xFF, 0, 0);
inline constexpr std::uint32_t kGpxTrackColour = MakeColour(0, 0, 0xFF);
// BmElev values.
inline constexpr std::uint8_t kElevOutsideGlobe = 255;
inline constexpr std::uint8_t kElevMap = 10;
// A flat map's collision bitmap is filled with this byte: never "occupied".
inline constexpr std::uint8_t kCollisionFree = 23;

// Altitude limits and zoom range of the view.
inline constexpr std::int32_t kOfflineMinAltitude = 217'138;
inline constexpr std::int32_t kMinViewZoom = 3;
inline constexpr std::int32_t kMaxViewZoom = 20;
inline constexpr std::int32_t kMinDemiZoom = 6;
inline constexpr std::int32_t kMaxDemiZoom = 40;
// The zoom level of a scale (pixels per global unit): log2 of the number of
// 256-pixel tiles around the equator. The view update takes its tile zoom
// (the whole part) and half-zoom from it.
long double ZoomLevelOfScale(long double scale);
// The scale at which the view draws tile zoom `zoom`: one Web-Mercator tile of
// that zoom on 256 pixels, raised by a billionth where the rounding of its
// zoom level would leave the view in the zoom below.
long double ZoomScaleFactor(std::int32_t zoom);
// Tile limits of one view: at this many OSM tiles nothing is drawn; above
// kOverviewTiles tiles of an opened store file only their outlines are.
inline constexpr std::int32_t kTooManyTiles = 150;
inline constexpr std::int32_t kOverviewTiles = 100;
inline constexpr std::int32_t kPaveMapTiles = 500;
// Store outlines are stroked in batches of at most this many.
inline constexpr std::int32_t kOutlineBatch = 5000;
// Cadrage moves the centre by one degree at most this many times each way.
inline constexpr int kCadrageSteps = 180;
inline constexpr int kStatusPanelOutlines = 6;
// The panel that says how many tile downloads an unfinished view waits for.
inline constexpr int kStatusPanelWait = 9;
// "wait ...N downloading".
std::string WaitDownloadText(std::int32_t downloads);
inline constexpr std::int32_t kNoElevation = 2147483647;

// The visible map's capture (SaveEcran): its corner on the canvas, and what
// it leaves off the clip rectangle's width and height.
inline constexpr std::int32_t kSaveEcranLeft = 100;
inline constexpr std::int32_t kSaveEcranTop = 90;
inline constexpr std::int32_t kSaveEcranLessWidth = 10;
inline constexpr std::int32_t kSaveEcranLessHeight = 44;

inline constexpr const char* kTooManyTilesMessage = "Too many tiles increase zoom !!";

// What the main window decides for the map control.
struct TMapViewOwner {
  // Canvas rectangles; empty: the canvas less its margins (100 left and right, 60 above and below).
  TRect VisibleRect{};
  TRect LabelClipRect{};
  // The start found no network connection.
  bool Offline = false;
  // A store file is open as band 0.
  bool FileMode = false;
  // Tile passes run as parallel loops (else plain loops on the paint's thread).
  bool ParallelPasses = true;
  // Labels are placed in a task beside the OSM passes.
  bool LabelFuture = true;
  // The map starts with the label pass as its label layer (off: no labels).
  bool Labels = true;
  // Threads of the passes' task arena; 0: as many as the machine has.
  std::int32_t PassThreads = 0;
  // Shown relation types, bit i for ordinal i of pbf::TTypeRelation (ordinals above 63: never shown).
  std::uint64_t RelationTypeSwitches = ~std::uint64_t{0};
  std::uint32_t FlatBackground = kFlatMapBackground;
  // The style the map draws with, owned with the owner; none: the control
  // starts with an empty style of its own. The control keeps the one it was
  // built with: a new style is put in force by replacing its tables
  // (TMapTileOSM::ReplaceRules).
  std::shared_ptr<TMapStyle> Style;
  // The zoom bands the map draws from (the store file opened as band 0, the
  // world map's bands of the owner's program root), owned with the owner as
  // the style is; none: the control starts with bands of its own and no root.
  // The owner opens another store in the set the control holds (Bands()).
  std::shared_ptr<TZoomBands> Bands;
  // The glyphs the map's labels are drawn with, owned with the owner as the
  // bands are; none: the window's glyphs (GlyphOutlineCache).
  std::shared_ptr<TGlyphSet> Glyphs;
};

// The plugged-in layers; each starts as its "none" form.
struct TMapViewLayers {
  std::unique_ptr<TReliefLayer> Relief = std::make_unique<TNoRelief>();
  std::unique_ptr<TImageryLayer> Imagery = std::make_unique<TNoImagery>();
  std::unique_ptr<TContourLayer> Contours = std::make_unique<TNoContours>();
  std::unique_ptr<TLabelLayer> Labels = std::make_unique<TNoLabels>();
  std::unique_ptr<TSelectionLayer> Selection = std::make_unique<TNoSelection>();
  std::unique_ptr<TOverlayLayer> Overlays = std::make_unique<TNoOverlays>();
  std::unique_ptr<TSmallGlobeLink> SmallGlobe;  // none: no small globe
};

// The position, scale and projection of the last view update.
struct TOldPos {
  long double XRot = 2147483647.0L;
  long double YRot = 2147483647.0L;
  long double ScaleF = 2147483647.0L;
  TTypeProjection TypeProj = TTypeProjection::TypeSpherical;
};

// The batches of the store outlines: [first, last] ranges covering 0 .. count - 1 once each.
std::vector<std::pair<std::int32_t, std::int32_t>> OutlineBatches(std::int32_t count);

// The outline of each tile of a band's index, in global units (one closed way per key, Pris set).
std::unique_ptr<TChainStoreBase> BuildStoreTileOutlines(const OSMZoom& band);

class Ttavra : public TtavraBase, public TLabelMapView, public TContourMapView {
 public:
  explicit Ttavra(TMapViewOwner owner = {}, TTileLoadSettings tileSettings = {});
  ~Ttavra() override;

  // Sets the view up: centre (degrees), altitude; creates the drawing objects
  // and everything sized from the canvas. Must run before the first paint.
  void Init(std::int32_t alt, long double lat, long double lon);

  void MouseUp(TTavraMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;

  // The band for the current altitude: the first of 1..6 whose bound is at
  // least the altitude; the coarsest (6) above every bound.
  std::uint8_t FctBaseOSMActif() const;
  // Mercator only: moves the centre until the visible edges stay within 84 degrees.
  bool Cadrage();
  bool CadrageMercator();
  // The scale at which one 256-pixel Web-Mercator tile of `zoom` covers 256 pixels.
  void CalcScaleFactorMercator(std::int32_t zoom);
  // Draws tile zoom `zoom` from the next paint on: sets ZoomScaleFactor(zoom),
  // also when the current scale lies nearer to it than the projection's
  // smallest change. A caller that needs an exact centre sets it again.
  void ScaleToZoom(std::int32_t zoom);
  // Empty when the view can be drawn at tile zoom `zoom` (ZoomScaleFactor);
  // else why the view's own limits would move it away from that zoom: the
  // offline floor (no store file open), AltitudeMin or AltitudeMax.
  std::string ZoomRefused(std::int32_t zoom) const;
  // Elevation in metres under canvas pixel (x, y): the raw raster while a
  // sharpening or averaging filter is active, else the shaded one;
  // kNoElevation outside the canvas.
  std::int32_t Elevation_Meter(std::int32_t x, std::int32_t y) const;
  // The relief layer's rasters, one row of CanvasWidth cells per canvas row.
  TZeroedArray<std::int16_t>& ElevRelief() noexcept { return FElevRelief; }
  TZeroedArray<std::int16_t>& ElevBrut() noexcept { return FElevBrut; }
  TZeroedArray<std::int16_t>& ElevMer() noexcept { return FElevMer; }
  // The fraction of a metre that ElevRelief's whole metres leave, in 256ths:
  // the shading reads it, so that gentle slopes at close zooms shade evenly
  // rather than in steps of a metre.
  TZeroedArray<std::uint8_t>& ElevReliefFraction() noexcept { return FElevFraction; }
  // Set by the relief layer while a sharpening or averaging filter is active.
  bool ReliefFilterActive = false;

  // The engine half of the owner's zoom handler: label marks and path caches start again.
  void ZoomChangedEngine();

  TMapViewOwner& Owner() noexcept { return FOwner; }
  TMapViewLayers& Layers() noexcept { return FLayers; }
  // The control's selection (its selection layer, plugged in by Create); none
  // when a test plugged in another selection layer.
  TMapSelection* Selection() noexcept;
  void SetFeatureDrawer(std::unique_ptr<TFeatureDrawer> drawer) { FDrawer = std::move(drawer); }
  TFeatureDrawer& Drawer() noexcept { return *FDrawer; }
  TMapTileOSM& IMapTileOSM() noexcept { return *FTiles; }
  // The style the map draws with (the one its owner handed in).
  TMapStyle& Style() noexcept { return *FStyle; }
  // The zoom bands the map draws from (the ones its owner handed in).
  TZoomBands& Bands() noexcept { return *FBands; }
  const TZoomBands& Bands() const noexcept { return *FBands; }
  TTileCoordSat& PaveMap() noexcept { return *FPaveMap; }
  TPassRunner& Passes() noexcept { return *FPasses; }
  // The settings this control's drawing objects draw with.
  TRasterSettings& Raster() noexcept { return FRaster; }
  // The canvas rectangle that strokes of `reach` pixels within the box (global
  // units, corners in any order) can reach; the whole canvas when part of it
  // does not project.
  TRect GeoBoxReach(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::int32_t reach) const;
  // The drawing object of the paint's own thread (buffer 0), for what the
  // paint draws after the parallel passes (selection, contours, overlays).
  TTracePoly& GuiTracePoly() noexcept { return *FTracePolys[kGuiBufferSet]; }
  // What this control shows: element, relation and route kinds, label
  // languages. Its tile cache classifies with them; after a change the owner
  // runs the cache's pass that follows it (RebuildAllObjectVisible, ...).
  TViewFilters& Filters() noexcept { return FTiles->Filters(); }
  // The label margins, modes and node-rule checks the owner sets for this control.
  TLabelViewSettings& LabelSettings() noexcept { return FLabelSettings; }
  // What the tile passes learned while drawing (which ways they drew, the
  // rings of relation areas), kept here and not on the shared tiles.
  const TPaintNotesTable& PaintNotes() const noexcept { return FPaintNotes; }
  Bitmap8& BmElev() noexcept { return FBmElev->Bm(); }
  Bitmap8& BmCollision() noexcept { return FBmCollision->Bm(); }
  bool Initialised() const noexcept { return FInitialised; }
  // Makes the paint's own thread count (the pass arena) follow Owner().PassThreads again.
  void ApplyPassThreads();

  // Screen captures, copied from the composed map layer (never from the
  // screen); they never paint. SaveClipEcran: the w x h block centred in the
  // canvas as a 24-bit BMP file. SaveEcran: the visible map, the block at
  // (100, 90) of the clip rectangle's size less 10 x 44 pixels, as a JPEG file
  // of quality 90. Both raise ETavraException naming the file on failure.
  void SaveClipEcran(const std::string& Name, std::int32_t W, std::int32_t H) const;
  void SaveEcran(const std::string& Name) const;
  // The TileSize x TileSize block whose upper-left corner is (X, Y) of the
  // canvas as a PNG file, its colours reduced to 16 bits a pixel (5 bits red,
  // 6 green, 5 blue) as the export's tiles are. Several threads may save at
  // once while the canvas is not painted: only the copy out of the canvas is
  // serialised (the export lock); encoding and writing run in parallel.
  // Raises ETavraException naming the file on failure.
  void SavePng(const std::string& Name, std::int32_t X, std::int32_t Y, std::int32_t TileSize) const;

  // Runs the paint sequence as the window would (tests and the headless tool).
  void PaintNow() { Paint(); }
  bool PaintAborted() const noexcept { return FLastPaintAborted; }

  // --- View state ---
  TOldPos OldPos;
  bool ChgtPos0 = false;
  bool ChgtPos = false;
  bool Redraw = false;
  bool GlobeT = false;
  long double TaillePixel_GU = 0;
  long double TaillePixel_Meter = 0;
  std::int32_t TaillePixel_GUVert = 0;
  std::int32_t TaillePixel_GUHoriz = 0;
  // Where north polar relief tiles of 200 m or finer fade into the geographic
  // ones: the screen point at which the band begins (Ecart60 + 1 rows south of
  // the seam latitude, at the centre longitude) and the band's height in rows.
  // Set by the relief tile choice; no band when Pt60 lies below every row.
  TPointXY Pt60{0, std::numeric_limits<std::int32_t>::max() / 2};
  std::int32_t Ecart60 = 25;
  std::int32_t EcartPixelSelect = 0;
  bool PasFini = false;
  // The tile downloads in flight at the end of the last paint, over the OSM,
  // relief and imagery tiles (the window shows them while PasFini is set).
  std::int32_t TotalLoadHTTP = 0;
  bool TileOSMComplet = true;
  bool TileReliefComplet = true;
  bool TileSatComplet = true;
  std::int64_t TempsTG = 0;  // nanoseconds of the last draw cycle
  std::uint8_t ZoomActif = 0;
  std::uint8_t DemiZoom = 0;
  bool PoleSudVisible = false;

  // --- Layer switches ---
  bool OSMTileSatON = false;
  bool ReliefTileON = false;
  TRelief TypeRelief = TRelief::NotRelief;
  bool Affich_Maps = false;
  // Coast lines of the relief tiles are drawn over the imagery too (the base-map choices with OSM over imagery).
  bool CoastOverImagery = false;
  // The tile outlines drawn over the finished map.
  Type_Contour Tcontour = Type_Contour::TContourNone;
  bool Isoline = false;
  // Shared with the main window's idle pass: this paint's contour task also
  // joins the lines and lays out their altitude labels; cleared Done marks a
  // paint that traced contours without them.
  bool IsolineLabels = false;
  bool IsolineLabelsDone = false;
  bool AffichBridge = true;
  bool AffichTunnel = true;
  bool AffichClip = false;
  bool ModeMaxPbfTile = false;
  bool ModeSelectFeatureAll = false;
  // Outlines of the opened store file's tiles (overview mode), built by the owner.
  std::unique_ptr<TChainStoreBase> MapPbfTile;
  // The GPX overlay the owner loaded: one line per track segment and route (none: no overlay).
  std::unique_ptr<TChainStoreBase> ChainGPX;

  // --- Working state of the passes ---
  bool AffichArea = true;
  bool AffichLine = true;
  bool AffichNature = false;
  PtTabJosm AreaScreen, LineScreen, NodeScreen;
  std::int8_t MaxBridgeLayer = -1;
  std::bitset<128> BridgeLayers;  // the layers of the ready tiles that hold bridges
  bool TestIsoline = false;
  bool TerreExist = false;
  bool MerExist = false;
  // The view holds too many OSM tiles: no area and line pass until it holds fewer.
  bool TooManyTiles = false;
  // The current band (0: the opened store file).
  std::uint8_t CurrentBand = 0;

  // --- Callbacks ---
  std::function<void(Ttavra& sender, const std::string& text, std::int32_t panel)> FOnDoneFileStat;
  std::function<void(const std::string& text)> FOnDoneError;

  // --- The passes (called by the draw cycle; public for tests) ---
  // Tile choice of the OSM layer: True when every wanted tile is ready.
  bool ChooseOsmTiles();
  // Overview test: a store file is open and more than 100 of its tiles are in view.
  void OverviewTest();
  // Lists the rules present in the ready tiles, in drawing order.
  void BuildScreenRules();
  void AreaLinePass();
  void MajorRoadPass();
  void BridgePass();
  void StoreOutlinePass();
  // The GPX overlay: every line whose box meets the view, clipped by the line engine, blue, width 1.
  void GpxTrackPass();
  // The canvas rectangle each ready tile's strokes can reach, in ready-list order.
  std::vector<TRect> ReadyTileReach() const;

  // --- What the label pass reads (TLabelMapView) ---
  TLabelViewState LabelViewState() const override;
  TTavraCanvas& LabelCanvas() const override { return GlobeCanvas(); }
  TTavraProjection& LabelProjection() const override { return Projection(); }
  TMapTileOSM& LabelTiles() const override { return *FTiles; }
  Bitmap8& LabelCollision() const override { return FBmCollision->Bm(); }
  TRasterSettings& LabelRaster() override { return FRaster; }
  const TMapStyle& LabelStyle() const override { return *FStyle; }
  const TLabelViewSettings& LabelSettings() const override { return FLabelSettings; }
  const PtTabJosm& ScreenAreaRules() const override { return AreaScreen; }
  const PtTabJosm& ScreenLineRules() const override { return LineScreen; }
  const PtTabJosm& ScreenNodeRules() const override { return NodeScreen; }
  void RunLabelRange(std::int32_t count, bool parallel, const std::function<void(std::int32_t)>& body) override;
  void ReportLabelError(const std::string& text) override;

  // --- What the contour layer reads (TContourMapView) ---
  TContourViewState ContourViewState() const override;
  const TZeroedArray<std::int16_t>& RawHeights() override { return FElevBrut; }
  const TZeroedArray<std::int16_t>& ShadedHeights() override { return FElevRelief; }
  const Bitmap8& ElevationMask() override { return BmElev(); }
  bool ClearContourLabels() override;
  void PlaceContourLabels(const std::function<TTPaths(std::int32_t level)>& pathsOf) override;
  void DrawContourSegments(TabTSegAlt& segments) override { GuiTracePoly().AffichNivTabSeg(segments, false); }

 protected:
  void PaintWindowBackground() override;

 private:
  void RebuildCanvasBound();
  void ViewUpdate();
  void ResetLayers();
  void DrawCycle();
  // Waits for the contour task and draws its lines; a task that raised is reported and draws nothing.
  void CollectContours();
  void LowerOrder(bool overview);
  void UpperOrder(bool overview);
  void DrawGlobeOutline();
  void ReportError(const std::string& text);
  // Runs body(tile) over the ready tiles, class after class, each class in
  // parallel when allowed and worth it, and each tile once per row band (see
  // RowBands.h); body gets a drawing object of the pool set to the band,
  // noting into the band's part of pass `notesPass` of the paint notes.
  // prepare(tile), when given, runs once per tile before its bands: what
  // writes into the tile's objects goes there, as the bands run at once.
  void TilePass(std::size_t notesPass, const std::function<void(TTracePoly&, MapTileOSM&)>& body,
                const std::function<void(MapTileOSM&)>& prepare = {});
  // Built-in land-cover and water areas keep to their tile unless the user lets them run over.
  // The owner's switch of the relation type is on.
  bool RelationTypeShown(pbf::TTypeRelation type) const noexcept;
  // Area relations are drawn: in the select-all mode, or while multipolygons and relations are shown.
  bool AreaRelationsShown() const;
  void PrepareAreaTile(MapTileOSM& tile);
  void AreaLineTile(TTracePoly& t, MapTileOSM& tile);
  void MajorRoadTile(TTracePoly& t, MapTileOSM& tile);

  TMapViewOwner FOwner;
  // The rasteriser's switches and colours of this control; declared before
  // everything that draws, so it outlives the drawing objects.
  TRasterSettings FRaster;
  // Serialises the copies out of the canvas of SavePng.
  mutable std::mutex FExportLock;
  TLabelViewSettings FLabelSettings;
  TMapViewLayers FLayers;
  std::unique_ptr<TFeatureDrawer> FDrawer;
  // Before the tiles: the load tasks the tile cache runs read them until the cache stops them.
  std::shared_ptr<TMapStyle> FStyle;
  std::shared_ptr<TZoomBands> FBands;
  std::unique_ptr<TMapTileOSM> FTiles;
  std::unique_ptr<TTileCoordSat> FPaveMap;
  std::unique_ptr<TPassRunner> FPasses;
  std::array<std::unique_ptr<TTracePoly>, kTraceBufferSets> FTracePolys;
  TPaintNotesTable FPaintNotes;
  std::unique_ptr<TOwnedBitmap8> FBmElev;
  std::unique_ptr<TOwnedBitmap8> FBmCollision;
  TZeroedArray<std::int16_t> FElevRelief, FElevBrut, FElevMer;
  TZeroedArray<std::uint8_t> FElevFraction;
  std::int32_t FBoundWidth = 0;
  std::int32_t FBoundHeight = 0;
  bool FInitialised = false;
  std::int32_t FLastAltitude = 0;
  TTypeProjection FLastType = TTypeProjection::TypeSpherical;
  bool FLastPaintAborted = false;
  // The last paint's failure was reported; the next failure is reported again only after a good paint.
  bool FFailureReported = false;
  // Likewise for the contour task's failures.
  bool FContourFailureReported = false;
};

}  // namespace tavra::viewer
