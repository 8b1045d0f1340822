/*
 * Places the labels of one paint on the canvas's halo and text layers and later blends those
 * layers onto the map. Place runs the sub-passes through the main placer and stores any exception;
 * Compose then reports that failure or blends the layers, and only after a successful Compose does
 * DrawSymbols paint the queued symbols. The sub-passes share the placer, the collision bitmap and
 * one candidate list, so their order decides which label gets a contested spot. When a label sheet
 * is set, its labels are stamped in before the sub-passes, and KeepOnSheet copies the new ones
 * back to it afterwards.
 */
#include "viewer/mapview/labels/LabelPass.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/Numeric.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/mapview/tiledraw/TileRuleDrawing.h"
#include "viewer/render/text/PixelRuns.h"

namespace tavra::viewer {

namespace {

// Contour label style: grey text on a white halo of alpha 180.
constexpr std::uint8_t kContourTextSize = 6;
constexpr std::uint32_t kContourTextGrey = 0x00585858u;
constexpr std::uint32_t kContourHaloWhite = 0xB4FFFFFFu;
constexpr std::int32_t kContourLevels = 9;
constexpr std::int32_t kContourSteps = 4;
constexpr std::int32_t kThousand = 1000;
constexpr std::int32_t kContourStep = 200;

// Widens byte by byte, which is right for ASCII only; the callers pass digits and the letter o.
std::u16string Ascii(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

}  // namespace

// The result points at the feature's own flags: a write through it changes the feature, and it
// must not outlive it.
TLabelMemory MemoryOf(TPointStoreBis& way) noexcept {
  return {&way.Faitvisible, &way.Novisible, &way.Faitvisiblepng, &way.Novisiblepng};
}
TLabelMemory MemoryOf(TPointStoreNode& node) noexcept {
  return {&node.FaitVisible, &node.NoVisible, &node.FaitVisiblePng, &node.NoVisiblePng};
}
TLabelMemory MemoryOf(TosmRelArea& relation) noexcept {
  return {&relation.Faitvisible, &relation.Novisible, &relation.Faitvisiblepng, &relation.Novisiblepng};
}

// The left, top and bottom edges are outside and the right edge is inside. With Left 0 and Right
// 100, X = 0 fails and X = 100 passes.
bool PointInLabelRect(TPointXY p, const TRect& r) noexcept {
  return r.Left < p.X && p.X <= r.Right && r.Top < p.Y && p.Y < r.Bottom;
}

// The margin narrows the rectangle on the left and right only; top and bottom are tested as in
// PointInLabelRect.
bool PointWellInside(TPointXY p, const TRect& r) noexcept {
  return r.Left + kWellInsideMargin < p.X && p.X <= r.Right - kWellInsideMargin && r.Top < p.Y && p.Y < r.Bottom;
}

// Leaves metres untouched when it returns false, so a caller must test the result before using the
// value.
bool ParseElevation(std::string_view text, std::int64_t& metres) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars accepts a minus sign but no leading plus, so the plus is taken off first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text, so "120 m" and "1,200" are refused. from_chars also reads
  // "inf" and "nan", hence the finiteness test.
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return false;
  const long double rounded = std::nearbyint(static_cast<long double>(value));
  // 2^63 is the first value beyond the range; its negative is the last inside.
  constexpr long double kLimit = 9223372036854775808.0L;
  // The range is tested on the rounded value before the conversion, so no number too large for 64
  // bits reaches it.
  if (rounded >= kLimit || rounded < -kLimit) return false;
  metres = platform::RoundEven64(value);
  return true;
}

// The value is shown as written while the priority is rounded: "1234.6" appends " 1234.6m" and
// gives priority 1235. A value that does not parse leaves the text alone and sets the priority to
// 0.
void AppendElevation(std::u16string& text, std::int64_t& priority, std::string_view value) {
  std::int64_t metres = 0;
  if (!ParseElevation(value, metres)) {
    priority = 0;
    return;
  }
  priority = metres;
  text += u' ';
  text.append(value.begin(), value.end());
  text += u'm';
}

// Gives 54 levels: 9 full thousands, then 9 half thousands, then 36 steps of 200 m.
// BuildContourLabels follows this order, so the rounder heights come first. The zeros are written
// as the letter o, so 3000 reads "3ooo".
std::vector<TContourLevelLabel> ContourLabelLevels() {
  std::vector<TContourLevelLabel> levels;
  for (std::int32_t k = kContourLevels; k >= 1; --k)
    levels.push_back({k * kThousand, TStyle::GBold, Ascii(std::to_string(k) + "ooo")});
  auto hundreds = [](std::int32_t level) { return Ascii(std::to_string(level / 100) + "oo"); };
  for (std::int32_t k = kContourLevels; k >= 1; --k) {
    // Runs from 8500 (k = 9) down to 500 (k = 1), the latter written "5oo".
    const std::int32_t level = k * kThousand - kThousand / 2;
    levels.push_back({level, TStyle::GSemiBold, hundreds(level)});
  }
  for (std::int32_t d = kContourLevels; d >= 1; --d) {
    for (std::int32_t j = kContourSteps; j >= 1; --j) {
      // d = 9 and j = 4 give 8800, d = 1 and j = 1 give 200. The offsets 200 to 800 never meet a
      // full or half thousand, so no level is listed twice.
      const std::int32_t level = kThousand * (d - 1) + kContourStep * j;
      levels.push_back({level, TStyle::GNormal, hundreds(level)});
    }
  }
  return levels;
}

void BuildContourLabels(TTExtGlyphTavra& placer, const std::function<TTPaths(std::int32_t level)>& pathsOf) {
  // The queue is rebuilt from nothing, so labels of an earlier call do not pile up.
  placer.ContourLabelQueue.clear();
  placer.Straightness = kDefaultStraightness;
  for (const TContourLevelLabel& l : ContourLabelLevels()) {
    TTPaths paths = pathsOf(l.Level);
    if (paths.empty()) continue;
    // The style is a setting of the placer, not an argument of the call below, so it has to be set
    // for each level before its text is placed.
    placer.ContourLabelStyle = {kContourTextGrey, kContourTextSize, 1, kContourHaloWhite, l.Style};
    placer.AffichNameLineXY(paths, l.Text);
  }
  placer.Straightness = kDefaultStraightness;
}

// --- The pass -----------------------------------------------------------------------------

TLabelPass::TLabelPass(std::shared_ptr<TGlyphSet> glyphs) : glyphs_(std::move(glyphs)) {
  // Without a glyph set both glyph drawers stay as constructed.
  if (glyphs_ != nullptr) {
    glyphMain_.UseGlyphs(*glyphs_);
    glyphContour_.UseGlyphs(*glyphs_);
  }
  main_.SymbolQueue.reserve(kInitialSymbolQueue);
  // Each placer holds the address of a member of this object. The two have separate glyph drawers
  // because the contour task may run beside the label task.
  main_.Tglyph = &glyphMain_;
  contour_.Tglyph = &glyphContour_;
}

TLabelPass::~TLabelPass() = default;

// Points a placer at the present canvas, projection, collision bitmap and settings. It takes raw
// row pointers and copies rectangles, so it must run again before a placer is used on a canvas or
// view that may have changed.
void TLabelPass::Wire(TLabelMapView& map, TTExtGlyphTavra& placer) {
  TTavraCanvas& canvas = map.LabelCanvas();
  // Only the label task wires the main placer; the contour task, running beside it, touches its own.
  if (&placer == &main_) canvas_ = &canvas;
  const std::int32_t w = canvas.CanvasWidth();
  const std::int32_t h = canvas.CanvasHeight();
  auto* mapTop = reinterpret_cast<std::uint32_t*>(canvas.MapTopRow());
  auto* haloTop = reinterpret_cast<std::uint32_t*>(canvas.TextHaloTopRow());
  auto* textTop = reinterpret_cast<std::uint32_t*>(canvas.TextSeulTopRow());
  TTavraProjection& p = map.LabelProjection();
  const TRect visible = p.View.VisibleRect;
  const TRect owned = map.LabelViewState().LabelClipRect;
  // A rectangle with no width counts as unset, and the visible one grown by the label margins
  // takes its place.
  const TRect clip = owned.Right > owned.Left
                         ? owned
                         : TRect{visible.Left - kLabelClipGrowX, visible.Top - kLabelClipGrowY,
                                 visible.Right + kLabelClipGrowX, visible.Bottom + kLabelClipGrowY};
  TTextGlyph& glyph = &placer == &main_ ? glyphMain_ : glyphContour_;
  glyph.SetLayers(mapTop, haloTop, textTop, w, h);
  placer.Tglyph = &glyph;
  placer.SetTextLayer({textTop, w, h});
  placer.Collider = map.LabelRaster().Pool().Object(kSymbolBufferSet);
  placer.Collision = &map.LabelCollision();
  placer.Settings = map.LabelSettings().Placement;
  placer.Clip = clip;
  placer.LabelClipRect = clip;
  placer.VisibleRect = visible;
}

// Affich_Node empties the marks itself but not the symbol queue, so without this call the symbols
// of earlier paints would stay in it.
void TLabelPass::ClearQueues() {
  main_.SymbolQueue.clear();
  marks_.clear();
}

void TLabelPass::Place(TLabelMapView& map) {
  // Tells Compose that there is a result to show, be it labels or a failure.
  ranThisPaint_ = true;
  failure_ = nullptr;
  try {
    Affich_Node(map);
  } catch (...) {
    // Nothing is thrown out of the label task; Compose rethrows the stored exception to read its
    // text. The zero count keeps half-placed labels from being counted as drawn.
    failure_ = std::current_exception();
    labelsDrawn_ = 0;
  }
}

std::int32_t TLabelPass::Affich_Node(TLabelMapView& map) {
  labelsDrawn_ = 0;
  placed_.clear();
  main_.LabelsDrawn = 0;
  marks_.clear();
  placeIds_.clear();
  // The counts and lists are reset before this return, so switching labels off leaves no results
  // of the previous paint behind.
  if (!map.LabelTiles().Filters().Shows(kShowLabels)) return 0;
  const TRun run = BeginRun(map);
  // Needs the placer wired by BeginRun, and comes before the sub-passes so that labels kept from
  // earlier paints hold their places against new ones.
  StampSheet(map);
  if (BeforeSubPasses) BeforeSubPasses();
  const bool selectAll = map.LabelViewState().SelectAll;
  if (!selectAll) LetterPass(map, run);
  // Place names are the one sub-pass that also runs when every feature is selected. They wait for
  // all tiles to be ready, while line names do not.
  if (!Options.OnlyNode && run.Complete && Options.WriteName) PlacePass(map, run);
  if (Options.WriteName && !selectAll && !Options.OnlyNode) LineNames(map, run);
  if (run.Complete && Options.WriteName && !selectAll) {
    // The candidate list is shared: areas, ways and nodes gather into it together and are then
    // drawn as one ordered list. The road references below start again from an empty one.
    candidates_.clear();
    RelationAreas(map, run);
    AreaWays(map, run);
    Nodes(map, run);
    DrawPointCandidates(run);
  }
  if (Options.WriteName && Options.WriteRef && !selectAll && !Options.OnlyNode && run.Complete) {
    candidates_.clear();
    RoadRefs(map, run);
  }
  // The marks were collected first but are drawn last, after names and references have taken their
  // places.
  if (!marks_.empty() && !selectAll) DrawCliffRidgeMarks();
  labelsDrawn_ = main_.LabelsDrawn;
  return labelsDrawn_;
}

TLabelPass::TRun TLabelPass::BeginRun(TLabelMapView& map) {
  Wire(map, main_);
  const TLabelViewState view = map.LabelViewState();
  TRun run;
  // Clamping keeps Z a valid index into the per-zoom flags, from 0 to kLabelZoomCount - 1, for a
  // view zoomed further in or out than labels are kept for.
  run.Zoom = std::clamp<std::int32_t>(view.Zoom, kFirstLabelZoom, kFirstLabelZoom + kLabelZoomCount - 1);
  run.Z = static_cast<std::size_t>(run.Zoom - kFirstLabelZoom);
  run.VisibleRect = main_.VisibleRect;
  run.VisibleRectWide = {run.VisibleRect.Left - kVisibleWideGrowth, run.VisibleRect.Top - kVisibleWideGrowth,
                         run.VisibleRect.Right + kVisibleWideGrowth, run.VisibleRect.Bottom + kVisibleWideGrowth};
  run.LabelClipRect = main_.LabelClipRect;
  run.Complete = view.TilesComplete;
  return run;
}

void TLabelPass::Compose(TLabelMapView& map) {
  // Each Place is composed at most once; a second call without a new Place does nothing.
  if (!ranThisPaint_) return;
  ranThisPaint_ = false;
  symbolsPending_ = false;
  if (failure_) {
    std::string what = "unknown error";
    try {
      std::rethrow_exception(failure_);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    failure_ = nullptr;
    // A failure that comes back at every paint is reported once; a paint that succeeds arms the
    // report again.
    if (!failureReported_) map.ReportLabelError("The labels could not be placed: " + what);
    failureReported_ = true;
    // Symbols queued before the failure belong to an unfinished choice. symbolsPending_ is still
    // false here, so DrawSymbols skips this paint as well.
    main_.SymbolQueue.clear();
    return;
  }
  failureReported_ = false;
  symbolsPending_ = true;
  if (map.LabelViewState().Contours && Options.IsolineLabels && !contour_.ContourLabelQueue.empty()) {
    Wire(map, contour_);
    contour_.AffichTabNivELev();
  }
  // Labels stamped from a sheet count too, so the layers are blended even when no new label was
  // placed.
  if (labelsDrawn_ > 0) ComposeLayers(map);
}

void TLabelPass::ComposeLayers(TLabelMapView& map) {
  TTavraCanvas& canvas = map.LabelCanvas();
  if (!canvas.HasTextLayers()) return;
  const std::int32_t w = canvas.CanvasWidth();
  const std::int32_t h = canvas.CanvasHeight();
  // With h = 100 and a border of 10, rows 11 to 88 are blended, 78 in all. A canvas too small for
  // its borders leaves nothing to do.
  const std::int32_t first = kComposeBorder + 1;
  const std::int32_t last = h - kComposeBorder - 2;
  const std::int32_t width = w - 2 * kComposeBorder;
  if (last < first || width <= 0) return;
  auto* mapStart = reinterpret_cast<std::uint32_t*>(canvas.RGBStart());
  // The line width is in bytes and the pointers step in 32-bit pixels. One stride and offset serve
  // the map and both layers, so all three must have the same layout.
  const std::size_t stride = static_cast<std::size_t>(canvas.RGBLineWidth()) / sizeof(std::uint32_t);
  const bool parallel = map.LabelViewState().ParallelPasses;
  // The halo goes first so that the text lies over it. Rows of one layer can run in parallel,
  // since each body writes a single row of the map.
  for (std::uint8_t* layerStart : {canvas.RGBStartTextHalo(), canvas.RGBStartTextSeul()}) {
    const auto* layer = reinterpret_cast<const std::uint32_t*>(layerStart);
    map.RunLabelRange(last - first + 1, parallel, [&](std::int32_t i) {
      const std::int32_t r = first + i;
      const std::size_t offset = static_cast<std::size_t>(h - r - 1) * stride + kComposeBorder;
      BlendScanLineARGB(layer + offset, mapStart + offset, width);
    });
  }
}

void TLabelPass::DrawSymbols(TLabelMapView& map) {
  if (!symbolsPending_) return;
  // The flag is used up here, so symbols are painted once for each successful Compose. The queue
  // itself is kept, because KeepOnSheet reads it.
  symbolsPending_ = false;
  TTracePoly* painter = map.LabelRaster().Pool().Object(kSymbolBufferSet);
  if (painter == nullptr) return;
  for (const TPlacedSymbol& s : main_.SymbolQueue) {
    if (s.Symbol != nullptr) painter->DrawPngRawDCText(*s.Symbol, {s.Left, s.Top, s.Right, s.Bottom});
  }
}

// Judges the placer's last box, so it must follow the placing of that label directly. A label is
// remembered as drawn only when all tiles were ready; one inside the clip that was refused, or
// placed with tiles still to come, only has its try flag cleared. Outside the clip both flags stay
// as they are.
void TLabelPass::Remember(TZoomFlags& text, TZoomFlags& textTry, std::size_t z, bool complete) const {
  if (main_.BoxInClip && main_.BoxPlaced && complete) {
    text[z] = 1;
    textTry[z] = 0;
  } else if (main_.BoxInClip) {
    textTry[z] = 0;
  }
}

// Takes the box from the placer's last placement, so it has to be called before the next label is
// tried. Labels without a candidate, such as marks, pass null and keep the default kind and ID.
void TLabelPass::Record(TLabelSource source, const TPopnodePlace* c, TPointXY anchor, std::u16string_view text) {
  if (!RecordPlaced) return;
  TPlacedLabel l;
  l.Source = source;
  if (c != nullptr) {
    l.Kind = c->Pointer0;
    l.ID = c->ID;
  }
  l.Text.assign(text);
  l.Anchor = anchor;
  l.Box = main_.Box();
  placed_.push_back(std::move(l));
}

bool TLabelPass::AddCandidate(TPopnodePlace c) {
  // A full list drops the candidate and returns false, which tells the caller that gathering more
  // is pointless.
  if (candidates_.size() >= kMaxLabelCandidates) return false;
  candidates_.push_back(std::move(c));
  return true;
}

// --- Labels kept across the paints of a tile export ------------------------------------------

namespace {

// The pixel centre (x + 0.5, y + 0.5) lies inside the closed outline (even-odd).
bool PixelInBox(const std::vector<TPointXY>& box, std::int32_t x, std::int32_t y) noexcept {
  const double px = x + 0.5, py = y + 0.5;
  bool inside = false;
  for (std::size_t i = 0, j = box.size() - 1; i < box.size(); j = i++) {
    const double xi = box[i].X, yi = box[i].Y, xj = box[j].X, yj = box[j].Y;
    // An edge counts only if its ends lie on different sides of py, so yj - yi is never zero in
    // the division. Corners are whole numbers and centres end in .5, so no corner falls on the
    // test line. In a box from (0, 0) to (4, 4), pixel (3, 0) is inside and pixel (4, 0) is
    // outside.
    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

}  // namespace

void TLabelPass::StampSheet(TLabelMapView& map) {
  main_.PlacedBoxes.clear();
  stampedSymbols_ = 0;
  // Sheet positions are pixels of one zoom level, so a sheet made for another zoom is ignored for
  // this paint, here and in KeepOnSheet.
  stamped_ = Sheet != nullptr && map.LabelViewState().Zoom == Sheet->Zoom() ? Sheet : nullptr;
  main_.KeepBoxes = stamped_ != nullptr;
  if (stamped_ == nullptr) return;
  const TLabelSheet& sheet = *stamped_;
  main_.Within = sheet.Within();
  TPointXY at;
  map.LabelProjection().CoordLL2XY(sheet.Corner(), at);
  // The sheet pixel that falls on canvas pixel (0, 0). If the sheet's corner has X 5000 and lands
  // at canvas x 100, the origin is 4900, and canvas x 30 is sheet pixel 4930.
  origin_ = {sheet.CornerPixel().X - at.X, sheet.CornerPixel().Y - at.Y};
  TTavraCanvas& canvas = map.LabelCanvas();
  const std::int32_t w = canvas.CanvasWidth(), h = canvas.CanvasHeight();
  const auto occupy = [&](const std::vector<TPointXY>& outline) {
    // Marks an outline as taken in the collision bitmap without testing it, since these places are
    // already decided. Outlines of more than kMaxBoxPoints points are passed over.
    if (main_.Collider != nullptr && main_.Collision != nullptr && outline.size() <= kMaxBoxPoints)
      main_.Collider->AffichPolygonBmElevGaPointsSansCollision(
          *main_.Collision, static_cast<std::int32_t>(outline.size()), outline.data(), kCollisionValue);
  };
  // Written tiles take no new label.
  for (std::int64_t c = SheetTileOf(origin_.X); c <= SheetTileOf(origin_.X + w - 1); ++c) {
    for (std::int64_t r = SheetTileOf(origin_.Y); r <= SheetTileOf(origin_.Y + h - 1); ++r) {
      if (!sheet.IsWritten(c, r)) continue;
      // The tile's corners are cut to the canvas. The far corners are the tile's last pixels, not
      // the first of the next tile, hence the - 1 below.
      const auto x0 = static_cast<std::int32_t>(std::clamp<std::int64_t>(c * kSheetTilePixels - origin_.X, 0, w - 1));
      const auto y0 = static_cast<std::int32_t>(std::clamp<std::int64_t>(r * kSheetTilePixels - origin_.Y, 0, h - 1));
      const auto x1 =
          static_cast<std::int32_t>(std::clamp<std::int64_t>((c + 1) * kSheetTilePixels - 1 - origin_.X, 0, w - 1));
      const auto y1 =
          static_cast<std::int32_t>(std::clamp<std::int64_t>((r + 1) * kSheetTilePixels - 1 - origin_.Y, 0, h - 1));
      occupy({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
    }
  }
  const auto reaches = [&](TGlobalPixel corner, std::int32_t width, std::int32_t height) {
    // At least one pixel must overlap: a label 20 wide whose corner is at canvas x -20 ends at 0
    // and does not reach.
    return corner.X - origin_.X < w && corner.X + width - origin_.X > 0 && corner.Y - origin_.Y < h &&
           corner.Y + height - origin_.Y > 0;
  };
  for (const TSheetLabel& label : sheet.Labels) {
    if (!reaches(label.Corner, label.Width, label.Height)) continue;
    if (canvas.HasTextLayers()) {
      for (std::int32_t j = 0; j < label.Height; ++j) {
        const std::int64_t y = label.Corner.Y + j - origin_.Y;
        if (y < 0 || y >= h) continue;
        for (std::int32_t i = 0; i < label.Width; ++i) {
          const std::int64_t x = label.Corner.X + i - origin_.X;
          if (x < 0 || x >= w) continue;
          const std::size_t k = static_cast<std::size_t>(j) * static_cast<std::size_t>(label.Width) + i;
          const auto cx = static_cast<std::int32_t>(x), cy = static_cast<std::int32_t>(y);
          // Empty pixels are skipped, so the bounding box of a slanted label does not wipe out
          // parts of a neighbour stamped before it.
          if (label.Halo[k] != kEmptyTextPixel) canvas.SetTextHaloPixel(cx, cy, label.Halo[k]);
          if (label.Text[k] != kEmptyTextPixel) canvas.SetTextSeulPixel(cx, cy, label.Text[k]);
        }
      }
    }
    std::vector<TPointXY> outline;
    for (const TGlobalPixel& p : label.Box)
      outline.push_back({static_cast<std::int32_t>(p.X - origin_.X), static_cast<std::int32_t>(p.Y - origin_.Y)});
    occupy(outline);
    ++main_.LabelsDrawn;
  }
  for (const TSheetSymbol& s : sheet.Symbols) {
    if (!reaches(s.Corner, s.Width, s.Height)) continue;
    const auto left = static_cast<std::int32_t>(s.Corner.X - origin_.X);
    const auto top = static_cast<std::int32_t>(s.Corner.Y - origin_.Y);
    // The fields go left, right, top, bottom, not corner by corner.
    main_.SymbolQueue.push_back({left, left + s.Width, top, top + s.Height, s.Symbol});
  }
  // Symbols before this index came from the sheet; KeepOnSheet starts here so that it does not
  // store them a second time.
  stampedSymbols_ = main_.SymbolQueue.size();
}

// Has to run after Place and while the canvas still holds this paint's text layers, because the
// label pixels are read back from them. It also relies on the origin and symbol count set by
// StampSheet.
void TLabelPass::KeepOnSheet() {
  if (stamped_ == nullptr || canvas_ == nullptr) return;
  TLabelSheet& sheet = *stamped_;
  TTavraCanvas& canvas = *canvas_;
  const std::int32_t w = canvas.CanvasWidth(), h = canvas.CanvasHeight();
  for (const std::vector<TPointXY>& box : main_.PlacedBoxes) {
    if (box.size() < 3) continue;
    std::int32_t x0 = w - 1, y0 = h - 1, x1 = 0, y1 = 0;
    for (const TPointXY& p : box) {
      x0 = std::min(x0, p.X);
      y0 = std::min(y0, p.Y);
      x1 = std::max(x1, p.X);
      y1 = std::max(y1, p.Y);
    }
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, w - 1);
    y1 = std::min(y1, h - 1);
    if (x1 < x0 || y1 < y0) continue;
    // A label is worth keeping only if a tile still to be written shows part of it.
    if (!sheet.TouchesPending(x0 + origin_.X, y0 + origin_.Y, x1 + origin_.X, y1 + origin_.Y)) continue;
    TSheetLabel label;
    label.Corner = {x0 + origin_.X, y0 + origin_.Y};
    // Both ends are inclusive: x0 = 10 and x1 = 29 make a width of 20.
    label.Width = x1 - x0 + 1;
    label.Height = y1 - y0 + 1;
    const std::size_t size = static_cast<std::size_t>(label.Width) * static_cast<std::size_t>(label.Height);
    // Pixels outside the outline stay empty, so parts of other labels in the same bounding box are
    // not copied, and StampSheet skips them.
    label.Halo.assign(size, kEmptyTextPixel);
    label.Text.assign(size, kEmptyTextPixel);
    if (canvas.HasTextLayers()) {
      for (std::int32_t y = y0; y <= y1; ++y) {
        for (std::int32_t x = x0; x <= x1; ++x) {
          if (!PixelInBox(box, x, y)) continue;
          const std::size_t k = static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(label.Width) +
                                static_cast<std::size_t>(x - x0);
          label.Halo[k] = canvas.TextHaloPixel(x, y);
          label.Text[k] = canvas.TextSeulPixel(x, y);
        }
      }
    }
    // The outline is stored whole, although the pixels were cut to the canvas.
    for (const TPointXY& p : box) label.Box.push_back({p.X + origin_.X, p.Y + origin_.Y});
    sheet.Labels.push_back(std::move(label));
  }
  for (std::size_t i = stampedSymbols_; i < main_.SymbolQueue.size(); ++i) {
    const TPlacedSymbol& s = main_.SymbolQueue[i];
    const TGlobalPixel corner{s.Left + origin_.X, s.Top + origin_.Y};
    const std::int32_t width = s.Right - s.Left, height = s.Bottom - s.Top;
    if (width <= 0 || height <= 0 ||
        !sheet.TouchesPending(corner.X, corner.Y, corner.X + width - 1, corner.Y + height - 1))
      continue;
    sheet.Symbols.push_back({corner, width, height, s.Symbol});
  }
  // The boxes are now on the sheet; emptying the list keeps another call from adding the same
  // labels again.
  main_.PlacedBoxes.clear();
}

// --- Cliff and ridge marks ------------------------------------------------------------------

void TLabelPass::LetterPass(TLabelMapView& map, const TRun& run) {
  TMapTileOSM& tiles = map.LabelTiles();
  if (!map.LabelViewState().OsmLayerOn || tiles.CountTileReady <= 0) return;
  // One list for each tile, so the loop bodies write to separate slots and need no lock.
  std::vector<std::vector<TCliffRidgeMark>> perTile(static_cast<std::size_t>(tiles.CountTileReady));
  const bool parallel = Options.Multitask && tiles.CountTileReady > kPlainLoopItems;
  const PtTabJosm& lines = map.ScreenLineRules();
  map.RunLabelRange(tiles.CountTileReady, parallel, [&](std::int32_t k) {
    MapTileOSM* tile = tiles.TileListReady[static_cast<std::size_t>(k)];
    if (tile == nullptr) return;
    const TPooledTracePoly t(map.LabelRaster());
    std::vector<TCliffRidgeMark>& out = perTile[static_cast<std::size_t>(k)];
    for (PTJosm rule : lines) {
      if (!rule->visible || rule->RuleLine == nullptr || (rule->Idx != kLineCliffMarks && rule->Idx != kLineRidgeMarks))
        continue;
      // The pen is changed as a copy and set back, so that drawing a line also works out its
      // letter positions.
      TTracePen pen = t->Pen();
      pen.CalcLettre = true;
      t->SetPen(pen);
      std::uint32_t at = 0;
      // The index is used only after the search has succeeded; the zoom test then drops rules that
      // start at a closer zoom.
      if (tile->SearchdichoWayLine(rule->Idx, at) && run.Zoom >= rule->RuleLine->MinZoom)
        CollectLetterMarks(*t, *tile->JOsmLine[at], run.Zoom, out);
    }
  });
  // Tiles in ready-list order, marks in their order within the tile: the
  // image does not depend on which tile finished first.
  for (auto& list : perTile) {
    for (const TCliffRidgeMark& m : list) {
      // This leaves the inner loop only, but once the limit is reached each later tile stops at
      // its first mark, so the limit holds for the whole list.
      if (marks_.size() >= kMaxCliffRidgeMarks) break;
      marks_.push_back(m);
    }
  }
}

void TLabelPass::DrawCliffRidgeMarks() {
  for (const TCliffRidgeMark& m : marks_) {
    // A mark's text is a single UTF-16 unit.
    const std::u16string text(1, static_cast<char16_t>(m.CarSymbol));
    main_.AffichLettre({m.X, m.Y}, text, m.Angle, m.Larg, m.Coul);
    // A mark that found no free place is not recorded.
    if (main_.BoxPlaced) Record(TLabelSource::Mark, nullptr, {m.X, m.Y}, text);
  }
}

}  // namespace tavra::viewer
