/*
 * Draws vector layers on the map (a degree grid, outlines of ready tiles, shapefile points and
 * lines, a distance line) and finds the shape under a given point. Shapes come in sets of cells,
 * with one set chosen by zoom for both drawing and searching. A cell's file is read the first time
 * the cell is visible, and its chain then stays in memory. Drawing leaves Pris flags on cells,
 * which the line search reads, so that search finds only what the last draw opened. Selection
 * marks are stored in the shapes and refreshed before each draw, because the colour is picked from
 * them.
 */
#include "viewer/mapview/Overlays.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <streambuf>
#include <string>

#include "UnitCommune/ImageSat.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/mapview/tiledraw/ChainStrokes.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"

namespace tavra::viewer {

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kGraticulePointStep = kUnitsPerDegree;       // one point per degree
constexpr std::int32_t kOutlineParallelStep = kUnitsPerDegree / 4;  // 0.25 degree
constexpr std::int32_t kOutlineMeridianStep = 5 * kUnitsPerDegree;
// Pixels a cell's strokes reach beyond its box (the selected width and anti-aliasing).
constexpr std::int32_t kCellStrokeReach = 2;

TCoordLL Corner(const pbf::ImageSat::GlobalPoint& p) noexcept {
  return TCoordLL{p.Lon, p.Lat};
}

// Adds the points from a towards b, `step` apart, without b.
void AddStepped(TStoreWay& way, TCoordLL a, TCoordLL b, std::int32_t step) {
  // Widened to 64 bits first, since the difference of two 32-bit coordinates can overflow 32 bits.
  const std::int64_t dx = std::int64_t{b.XLo} - a.XLo, dy = std::int64_t{b.YLa} - a.YLa;
  const std::int64_t length = std::max(std::llabs(dx), std::llabs(dy));
  // Rounds up so no gap exceeds the step: length 10 with step 4 gives n = 3 and offsets 0, 3 and
  // 6. The minimum of 1 still adds a when both ends coincide and avoids a division by zero.
  const std::int64_t n = std::max<std::int64_t>(1, (length + step - 1) / step);
  for (std::int64_t k = 0; k < n; ++k)
    way.Add(TCoordLL{static_cast<std::int32_t>(a.XLo + dx * k / n), static_cast<std::int32_t>(a.YLa + dy * k / n)});
}

bool RangesOverlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) noexcept {
  // Both ranges include their ends, so 0..10 and 10..20 overlap. A reversed range overlaps
  // nothing, which is why callers must split a range that crosses the antimeridian.
  return std::max(a0, b0) <= std::min(a1, b1);
}

// The shape's box meets the view: on flat maps the longitudes and latitudes
// the canvas spans (two ranges across the antimeridian), on the globe the
// visible window.
bool BoxInView(const Ttavra& map, const TBoxWH& box) {
  const std::int64_t west = box.XLo, east = std::int64_t{box.XLo} + box.iLarg;
  const std::int64_t south = box.YLa, north = std::int64_t{box.YLa} + box.iHaut;
  const TTavraProjection& p = map.Projection();
  if (map.TypeProjection() == TTypeProjection::TypeSpherical) {
    const auto at = [](std::int64_t lon, std::int64_t lat) {
      return TCoordLL{static_cast<std::int32_t>(lon), static_cast<std::int32_t>(lat)};
    };
    return p.TileLLVisible(at(west, north), at(east, north), at(east, south), at(west, south), false);
  }
  const TRect& e = p.View.ViewExtentsFull;
  // Top is taken as the lower latitude bound and Bottom as the upper one; swapped, the test would
  // reject every box.
  if (!RangesOverlap(south, north, e.Top, e.Bottom)) return false;
  // Left greater than Right means the view crosses the antimeridian. With Left at 170 and Right at
  // -170 degrees, a box at 175 meets the first range below and one at -175 the second.
  if (e.Left <= e.Right) return RangesOverlap(west, east, e.Left, e.Right);
  return RangesOverlap(west, east, e.Left, kUnits180Degrees) || RangesOverlap(west, east, -kUnits180Degrees, e.Right);
}

// A read stream over bytes in memory: a cell file is read whole, then its
// records one by one without a call to the system per value.
class TMemoryReadBuffer final : public std::streambuf {
 public:
  // Points straight into the string without copying, so the string must outlive the buffer and
  // must not be resized while it is read.
  explicit TMemoryReadBuffer(std::string& bytes) { setg(bytes.data(), bytes.data(), bytes.data() + bytes.size()); }

 protected:
  // Moves the read position, counted from the start, the current place or the end: at byte 40 of
  // 100, +10 from the current place gives 50. The end itself is a valid target; a target outside
  // the bytes returns -1 and leaves the position as it was.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const off_type base = dir == std::ios_base::beg   ? 0
                          : dir == std::ios_base::cur ? gptr() - eback()
                                                      : egptr() - eback();
    const off_type to = base + off;
    if (to < 0 || to > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + to, egptr());
    return pos_type(to);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
};

// The whole file, or nothing when it cannot be read.
bool ReadWholeFile(const fs::path& file, std::string& bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // A failed seek or tell gives -1, which must not reach the resize below as a huge unsigned size.
  if (size < 0) return false;
  in.seekg(0, std::ios::beg);
  bytes.resize(static_cast<std::size_t>(size));
  in.read(bytes.data(), size);
  // A short read counts as failure, though bytes may then hold part of the file. An empty file
  // succeeds with no bytes.
  return static_cast<std::streamoff>(in.gcount()) == size;
}

// A ring of width 2 around the pixel (radius r to its middle), clipped to the canvas.
void DrawRing(TTavraCanvas& canvas, TPointXY c, std::int32_t r, std::uint32_t colour) {
  const std::int32_t w = canvas.CanvasWidth(), h = canvas.CanvasHeight();
  // Squared distances avoid a square root. Radius 4 keeps 9 <= d < 25, that is distances from 3 up
  // to but not including 5; radius 1 keeps 0 <= d < 4, which is a filled block of 3 by 3 pixels.
  const std::int64_t inner = std::int64_t{r - 1} * (r - 1), outer = std::int64_t{r + 1} * (r + 1);
  for (std::int32_t dy = -r - 1; dy <= r + 1; ++dy) {
    const std::int32_t y = c.Y + dy;
    if (y < 0 || y >= h) continue;
    for (std::int32_t dx = -r - 1; dx <= r + 1; ++dx) {
      const std::int32_t x = c.X + dx;
      const std::int64_t d = std::int64_t{dx} * dx + std::int64_t{dy} * dy;
      if (x >= 0 && x < w && d >= inner && d < outer) canvas.SetMapPixel(x, y, colour);
    }
  }
}

}  // namespace

// Later layers cover earlier ones, so the grid lies lowest and the distance line on top.
void TMapOverlays::Draw(Ttavra& map) {
  if (GraticuleON) Graticule(map);
  // The map's outline choice; relief and imagery outlines belong to their layers.
  if (map.Tcontour == Type_Contour::TContourOSM && map.OSMTileSatON) OsmOutlines(map);
  AffichSHP(map);
  DistanceLine(map);
}

void TMapOverlays::DrawOverview(Ttavra& map) {
  AffichSHP(map);
}

// Keeps the built lines between draws and rebuilds them only when the clamped spacing changes.
void TMapOverlays::Graticule(Ttavra& map) {
  // The lower bound also guards the loops below, which would never end with a spacing of zero.
  const std::int32_t steps = std::clamp(Steps, 1, 90);
  if (!graticule_ || graticuleSteps_ != steps) {
    auto lines = std::make_unique<TChainStoreBase>();
    // Stops before 180, which is the same meridian as -180. A spacing of 30 gives 12 meridians
    // here and 7 parallels below, where both poles are included.
    for (std::int32_t lon = -180; lon < 180; lon += steps) {
      auto way = std::make_unique<TStoreWayBase>();
      for (std::int32_t lat = -90; lat <= 90; ++lat) way->Add(TCoordLL{lon * kUnitsPerDegree, lat * kUnitsPerDegree});
      lines->Add(std::move(way));
    }
    for (std::int32_t lat = -90; lat <= 90; lat += steps) {
      auto way = std::make_unique<TStoreWayBase>();
      for (std::int32_t lon = -180; lon <= 180; ++lon) way->Add(TCoordLL{lon * kUnitsPerDegree, lat * kUnitsPerDegree});
      lines->Add(std::move(way));
    }
    graticule_ = std::move(lines);
    graticuleSteps_ = steps;
  }
  // The loops above advance by whole degrees without reading the constant, so changing it alone
  // stops the build here.
  static_assert(kGraticulePointStep == kUnitsPerDegree);
  DrawPolyLineCoulBaseDebFin(map.GuiTracePoly(), *graticule_, 0, graticule_->Count() - 1, kGraticuleGrey, 1, false);
}

// Rebuilds the outlines on every call from the tiles that are ready at that moment, so nothing is
// cached between draws.
void TMapOverlays::OsmOutlines(Ttavra& map) {
  const TMapTileOSM& tiles = map.IMapTileOSM();
  outlines_ = std::make_unique<TChainStoreBase>();
  for (int k = 0; k < tiles.CountTileReady; ++k) {
    const MapTileOSM* tile = tiles.TileListReady[static_cast<std::size_t>(k)];
    if (tile == nullptr) continue;
    // The two stored corners may come in either order, so they are sorted before the ring is
    // walked.
    const std::int32_t west = std::min(tile->DepX, tile->FinX), east = std::max(tile->DepX, tile->FinX);
    const std::int32_t south = std::min(tile->DepY, tile->FinY), north = std::max(tile->DepY, tile->FinY);
    auto way = std::make_unique<TStoreWayBase>();
    // Each side omits its end corner, which the next side adds as its start, so no corner is
    // doubled on the way round. The final Add repeats the first corner to close the ring.
    AddStepped(*way, {west, south}, {east, south}, kOutlineParallelStep);
    AddStepped(*way, {east, south}, {east, north}, kOutlineMeridianStep);
    AddStepped(*way, {east, north}, {west, north}, kOutlineParallelStep);
    AddStepped(*way, {west, north}, {west, south}, kOutlineMeridianStep);
    way->Add({west, south});
    outlines_->Add(std::move(way));
  }
  // With no outline the last index would be -1.
  if (outlines_->Count() > 0)
    DrawPolyLineCoulBaseDebFin(map.GuiTracePoly(), *outlines_, 0, outlines_->Count() - 1, kOverlayRed, 1, false);
}

void TMapOverlays::AffichSHP(Ttavra& map) {
  if (Shapes == nullptr) return;
  const std::int32_t zoom = map.ZoomActif;
  // The ring grows with the zoom: zoom 9 gives radius 1, zoom 13 gives 8 and zoom 15 gives 12.
  const std::int32_t r = zoom <= 9 ? 1 : zoom <= 12 ? 4 : zoom <= 14 ? 8 : 12;
  // Must come before any drawing, because both the points and the lines take their colour from
  // Select.
  ApplySelection(false);
  // Point shapes and line cells of one file are both drawn.
  if (Shapes->Points) {
    TChainStoreBase& points = *Shapes->Points;
    for (std::int32_t i = 0; i < points.Count(); ++i) {
      TStoreWayBase* shape = points.At(i);
      if (shape == nullptr || shape->Count() == 0) continue;
      TPointXY xy;
      // A point that the projection cannot place on the canvas is skipped.
      if (map.Projection().CoordLL2XY(shape->GetCoordLL(0), xy))
        DrawRing(map.GlobeCanvas(), xy, r, shape->Select ? kOverlayRed : kOverlayBlue);
    }
  }
  Affich_NEWTabPolySHP(map, ShapeSetOfZoom(*Shapes, zoom));
}

// Picks the first usable set: at zoom 5 that is set 0 if its Decoup.Pris is set, otherwise set 1
// on the same condition, otherwise Grand. Zooms below 3 or above 9 always use Grand.
TabChainStoreSHP& ShapeSetOfZoom(TShapeCells& cells, std::int32_t zoom) noexcept {
  auto& sets = cells.Sets;
  if (sets[0].Decoup.Pris && zoom >= 3 && zoom <= 6) return sets[0];
  if (sets[1].Decoup.Pris && zoom >= 3 && zoom <= 9) return sets[1];
  return sets[static_cast<std::size_t>(typeBaseSHP::Grand)];
}

namespace {

// The selection's record as the overlay reads it: a shape hit names its shape by number.
class TSelectionShapeKey final : public TShapeSelection {
 public:
  // Keeps a reference and reads the selection anew at each call, so the selection must outlive
  // this object.
  explicit TSelectionShapeKey(const TMapSelection& selection) : selection_(selection) {}
  TShapeSelectionKey SelectedShape() const override {
    const TSelectionTavra& s = selection_.Selection;
    // Any other kind of selection, or a negative number, yields a default key.
    if (s.TypeSelect != TTypeSelection::TwayShp || s.SelectID < 0) return {};
    TShapeSelectionKey key;
    key.Id = s.SelectID;
    return key;
  }

 private:
  const TMapSelection& selection_;
};

}  // namespace

// Links both ways: the overlays read the chosen shape from the selection, and the selection
// searches shapes through the overlays. Selection is a plain pointer into joinedSelection_, so the
// two must be replaced together.
void TMapOverlays::JoinSelection(TMapSelection& selection) {
  joinedSelection_ = std::make_unique<TSelectionShapeKey>(selection);
  Selection = joinedSelection_.get();
  selection.Shapes = std::make_shared<TShapeCellsSearch>(*this);
}

// Searches the set that is drawn at this zoom and returns the first accepted hit, with its first
// two points.
bool TShapeCellsSearch::FindShape(const TCoordLL& point, std::int32_t ecart, std::uint8_t zoom, THit& hit) {
  TShapeCells* cells = overlays_.Shapes;
  if (cells == nullptr) return false;
  TabChainStoreSHP& set = ShapeSetOfZoom(*cells, zoom);
  // Slot 0 holds no cell for this code; the drawing passes skip it as well.
  for (std::size_t k = 1; k < set.Data.size(); ++k) {
    const ChainStoreSHP& cell = set.Data[k];
    // Pris comes from the last draw, so cells that were out of view or never loaded are passed
    // over.
    if (!cell.Pris || !cell.Chain) continue;
    TStoreWayBase* way = nullptr;
    if (!cell.Chain->SelectPointStoreBase(point, ecart, way) || way == nullptr || way->Count() == 0) continue;
    // Drawing hides a shape whose own Zoom is above the current one, so it must not be selectable
    // either.
    if (way->Zoom > zoom) continue;
    hit.ID = way->ID;
    hit.P0 = way->GetCoordLL(0);
    // A shape with a single point reports that point twice.
    hit.P1 = way->GetCoordLL(way->Count() > 1 ? 1 : 0);
    return true;
  }
  return false;
}

// Tests a square, not a circle: with ecart 10 an offset of (10, 10) hits and (11, 0) misses. The
// first match in store order wins, even if a later point is nearer.
bool TShapeCellsSearch::FindPointShape(const TCoordLL& point, std::int32_t ecart, THit& hit) {
  TShapeCells* cells = overlays_.Shapes;
  if (cells == nullptr || !cells->Points) return false;
  const TChainStoreBase& points = *cells->Points;
  for (std::int32_t i = 0; i < points.Count(); ++i) {
    const TStoreWayBase* shape = points.At(i);
    if (shape == nullptr || shape->Count() == 0) continue;
    const TCoordLL p = shape->GetCoordLL(0);
    if (std::llabs(std::int64_t{p.XLo} - point.XLo) > ecart || std::llabs(std::int64_t{p.YLa} - point.YLa) > ecart)
      continue;
    hit.ID = shape->ID;
    hit.P0 = hit.P1 = p;
    return true;
  }
  return false;
}

// A shape is selected by its own number or by being in fieldIds_, which must be sorted for the
// binary search.
bool TMapOverlays::Selected(const TStoreWayBase& way) const {
  if (lastKey_.Id >= 0 && way.ID == lastKey_.Id) return true;
  return std::binary_search(fieldIds_.begin(), fieldIds_.end(), way.ID);
}

// Removes the marks from the line cells only; point shapes keep theirs. The stored key is left
// alone, so the next draw with an unchanged selection returns early from ApplySelection and does
// not bring the marks back.
void TMapOverlays::ClearShapeMarks() {
  lineMarksCleared_ = true;
  markAgain_ = false;
  if (Shapes == nullptr) return;
  for (TabChainStoreSHP& set : Shapes->Sets)
    for (ChainStoreSHP& cell : set.Data)
      if (cell.Chain)
        for (std::int32_t i = 0; i < cell.Chain->Count(); ++i)
          if (TStoreWayBase* way = cell.Chain->At(i)) way->Select = false;
}

// Only requests the work: the next ApplySelection then marks the shapes even if the key has not
// changed.
void TMapOverlays::MarkShapes() {
  markAgain_ = true;
}

// Compares the selection's key with the one last applied and does nothing when they match, which
// keeps the call in every draw cheap.
void TMapOverlays::ApplySelection(bool force) {
  TShapeSelectionKey key = Selection != nullptr ? Selection->SelectedShape() : TShapeSelectionKey{};
  if (markAgain_) force = true;
  if (!force && key == lastKey_) return;
  // Another shape chosen, or the same one chosen again: the marks follow the selection once more.
  lineMarksCleared_ = false;
  markAgain_ = false;
  lastKey_ = std::move(key);
  fieldIds_.clear();
  if (lastKey_.Field >= 0 && Shapes != nullptr) {
    fieldIds_ = ShapesWithFieldValue(*Shapes, lastKey_.Field, lastKey_.Value);
    std::sort(fieldIds_.begin(), fieldIds_.end());
  }
  if (Shapes == nullptr) return;
  // Writes true or false to every shape, so old marks vanish in the same pass. All sets are
  // marked, not just the visible one, so a change of zoom needs no new marking.
  const auto mark = [&](TChainStoreBase& chain) {
    for (std::int32_t i = 0; i < chain.Count(); ++i)
      if (TStoreWayBase* way = chain.At(i)) way->Select = Selected(*way);
  };
  if (Shapes->Points) mark(*Shapes->Points);
  for (TabChainStoreSHP& set : Shapes->Sets)
    for (ChainStoreSHP& cell : set.Data)
      if (cell.Chain) mark(*cell.Chain);
}

// Works in three passes: choose and load the visible cells, draw unselected shapes, then draw
// selected ones. The later passes rely on the Pris flags set by the first.
void TMapOverlays::Affich_NEWTabPolySHP(Ttavra& map, TabChainStoreSHP& set) {
  cellsOpened_ = 0;
  shapesShown_ = 0;
  // Cells start at slot 1, so index k in the passes below stands for Data[k + 1] and reach[k].
  const std::int32_t count = static_cast<std::int32_t>(set.Data.size()) - 1;
  if (count <= 0 || Shapes == nullptr) return;
  const std::int32_t zd = set.Decoup.ZoomDecoup;
  const std::int32_t zoom = map.ZoomActif;
  const bool parallel = map.Owner().ParallelPasses && count > 1;
  std::atomic<std::int32_t> opened{0}, shown{0};
  std::mutex errorLock;
  std::vector<std::string> errors;
  // Sized before the pass starts, so parallel iterations write to separate elements and the vector
  // never reallocates.
  std::vector<TRect> reach(static_cast<std::size_t>(count));

  // Visibility and loading: each iteration touches only its own cell.
  map.Passes().RunRange(count, parallel, [&](std::int32_t k) {
    ChainStoreSHP& cell = set.Data[static_cast<std::size_t>(k) + 1];
    const TCoordLL nw = Corner(pbf::ImageSat::TileToCoordLL(cell.C, cell.R, zd));
    // The north-west corner of the diagonal neighbour is this cell's south-east corner.
    const TCoordLL se = Corner(pbf::ImageSat::TileToCoordLL(cell.C + 1, cell.R + 1, zd));
    cell.Pris = map.Projection().TileLLVisible(nw, TCoordLL{se.XLo, nw.YLa}, se, TCoordLL{nw.XLo, se.YLa}, false);
    if (!cell.Pris) return;
    reach[static_cast<std::size_t>(k)] = map.GeoBoxReach(nw.XLo, nw.YLa, se.XLo, se.YLa, kCellStrokeReach);
    // A chain, once set, is never read from disk again here.
    if (!cell.Chain) {
      auto chain = std::make_unique<TChainStoreBase>();
      const fs::path file = Shapes->Folder / ShpCellFileName(set.Decoup.BaseShp, cell.C, cell.R);
      std::string bytes;
      std::string failure;
      if (!ReadWholeFile(file, bytes)) {
        failure = "the shapefile cell " + file.string() + " cannot be read";
      } else {
        TMemoryReadBuffer buffer(bytes);
        std::istream in(&buffer);
        try {
          for (std::int32_t i = 0; i < cell.Compt; ++i) {
            auto way = std::make_unique<TStoreWayBase>();
            way->LoadSHPFic(in);
            // ApplySelection marks only chains already in memory and returns early for an
            // unchanged key, so a freshly loaded shape has to get its mark here.
            way->Select = LineSelected(*way);
            chain->Add(std::move(way));
          }
        } catch (const ETavraException& e) {
          failure = "the shapefile cell " + file.string() + " is damaged: " + e.Detail();
          // Drops the records read before the damage, so a cell is either complete or empty.
          chain = std::make_unique<TChainStoreBase>();
        }
        Shapes->LoadedBytes += static_cast<std::int64_t>(bytes.size());
      }
      if (!failure.empty()) {
        // Several cells may fail at once in a parallel pass, and the vector is shared between
        // them.
        const std::lock_guard lock(errorLock);
        errors.push_back(failure);
      }
      // A cell that failed stays empty: it is neither read nor reported again.
      cell.Chain = std::move(chain);
    }
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < cell.Chain->Count(); ++i) {
      TStoreWayBase* way = cell.Chain->At(i);
      if (way == nullptr) continue;
      // Shown only if the zoom has reached the shape's own Zoom and its box meets the view; both
      // drawing passes read this flag.
      way->Pris = zoom >= way->Zoom && BoxInView(map, way->BoxWH);
      n += way->Pris ? 1 : 0;
    }
    // Counts every visible cell, including those loaded earlier and those that failed.
    ++opened;
    shown += n;
  });

  // Unselected shapes in blue, cells whose strokes cannot meet at the same time.
  map.Passes().RunClasses(ColourTiles(reach), parallel, [&](std::int32_t k) {
    ChainStoreSHP& cell = set.Data[static_cast<std::size_t>(k) + 1];
    if (!cell.Pris || !cell.Chain) return;
    // Each cell draws with its own pooled object, since cells of one class may run in parallel and
    // the map's GuiTracePoly is shared.
    const TPooledTracePoly t(map.Raster());
    for (std::int32_t i = 0; i < cell.Chain->Count(); ++i) {
      TStoreWayBase* way = cell.Chain->At(i);
      if (way != nullptr && way->Pris && !way->Select) DrawPointStore(*t, *way, kOverlayBlue, 1);
    }
  });
  // Selected shapes over everything, in red and wider.
  for (std::int32_t k = 0; k < count; ++k) {
    ChainStoreSHP& cell = set.Data[static_cast<std::size_t>(k) + 1];
    if (!cell.Pris || !cell.Chain) continue;
    for (std::int32_t i = 0; i < cell.Chain->Count(); ++i) {
      TStoreWayBase* way = cell.Chain->At(i);
      if (way != nullptr && way->Pris && way->Select) DrawPointStore(map.GuiTracePoly(), *way, kOverlayRed, 2);
    }
  }
  cellsOpened_ = opened;
  shapesShown_ = shown;
  // Reported once, after the passes. With three failures the text names the first recorded one and
  // adds "(and 2 more cells)"; in a parallel pass, which one comes first can vary.
  if (!errors.empty() && OnCellError) {
    std::string text = errors.front();
    if (errors.size() > 1) text += " (and " + std::to_string(errors.size() - 1) + " more cells)";
    OnCellError(text);
  }
}

void TMapOverlays::DistanceLine(Ttavra& map) {
  if (!ModeDist) return;
  TPointXY a, b;
  const TTavraProjection& p = map.Projection();
  // Both ends must project onto the canvas, otherwise no line is drawn at all.
  if (!p.CoordLL2XY(PtDistDep, a) || !p.CoordLL2XY(PtDistArr, b)) return;
  TTracePoly& t = map.GuiTracePoly();
  // Only the two end pixels are joined, so the line is straight on the screen whatever the
  // projection.
  const TPointXY points[] = {a, b};
  // The tracer is shared with the other layers, so segments are cleared before use and again after
  // the stroke, leaving none for the next user.
  t.ResetSegments();
  t.AddLineSegments(std::span<const TPointXY>(points, 2));
  t.StrokeColor(kOverlayRed, 2);
  t.ResetSegments();
}

}  // namespace tavra::viewer
