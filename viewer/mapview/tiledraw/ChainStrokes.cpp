/*
 * Strokes and fills stored ways in given colours, outside the style rules. The drawing functions
 * project ways through the chain loaders into the segment table or crossing buffer of the drawing
 * object, then stroke or fill what was loaded, batch by batch when the table fills. Pen and
 * settings are shared state on that object, so the selection highlight restores what it changes
 * through small scope guards. Fills come before outlines, which keeps the outline on top.
 */
#include "viewer/mapview/tiledraw/ChainStrokes.h"

#include <span>

#include "viewer/foundation/tiles/Store.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/mapview/tiledraw/ChainLoaders.h"
#include "viewer/render/raster/SegmentBatches.h"

namespace tavra::viewer {

namespace {

// Mercator outlines get a point every degree along parallels, so they bend with the map.
constexpr std::int32_t kParallelStep = kUnitsPerDegree;
constexpr std::int32_t kMarkDiameter = 6;

// Restores a value on leaving the scope.
template <typename T>
class TKeep {
 public:
  // Holds a reference as well as a copy, so the value must outlive the guard.
  explicit TKeep(T& value) : ref_(value), kept_(value) {}
  ~TKeep() { ref_ = kept_; }
  TKeep(const TKeep&) = delete;
  TKeep& operator=(const TKeep&) = delete;

 private:
  T& ref_;
  T kept_;
};

// Gives the object back the line width and casing of its pen when it goes.
class TKeepWidthAndCasing {
 public:
  explicit TKeepWidthAndCasing(TTracePoly& t) : t_(t), width_(t.Pen().LargLine), casing_(t.Pen().SizeCasing) {}
  ~TKeepWidthAndCasing() {
    // Starts from the pen as it is now, so only width and casing go back and other pen changes
    // made in the meantime survive.
    TTracePen pen = t_.Pen();
    pen.LargLine = width_;
    pen.SizeCasing = casing_;
    t_.SetPen(pen);
  }
  TKeepWidthAndCasing(const TKeepWidthAndCasing&) = delete;
  TKeepWidthAndCasing& operator=(const TKeepWidthAndCasing&) = delete;

 private:
  TTracePoly& t_;
  std::int32_t width_;
  std::uint8_t casing_;
};

}  // namespace

void DrawPolyLineCoul(TTracePoly& t, TChainStoreBis& chain, std::uint32_t coul, std::int32_t larg) {
  std::unique_ptr<TChainStoreBis> densified;
  TChainStoreBis* source = &chain;
  if (t.Canvas() != nullptr && t.Canvas()->Projection().Host().HostTypeProjection() == TTypeProjection::TypeMercator) {
    densified = DensifyParallelsChain(chain, kParallelStep);
    // Without a densified chain the original is drawn. The owner is declared outside the block
    // because source must stay valid until the stroking below ends.
    if (densified) source = densified.get();
  }
  StrokeChainLines(t, *source, true, TLineSelect::Forced, [&] {
    if (larg > 1) t.MarkJoinSides();
    t.StrokeColor(coul, larg);
  });
}

void DrawPolyLineCoulBaseDebFin(TTracePoly& t, TChainStoreBase& chain, std::int32_t deb, std::int32_t fin,
                                std::uint32_t coul, std::int32_t larg, bool writePt) {
  bool firstBatch = true;
  auto stroke = [&](bool lastBatch) {
    if (writePt && t.SegmentCount() > 0) {
      // Opaque marks under the line: the way ends green, the other vertices red.
      TTracePen pen = t.Pen();
      pen.ProcDrawBrush = TBrushOp::BrushOpaque;
      const std::span<const TSeg> segments = t.Segments();
      for (std::size_t i = 0; i < segments.size(); ++i) {
        // For one way A-B-C in one batch, the segment starts mark A with the end colour and B with
        // the point colour, and the last batch adds C with the end colour. firstBatch keeps the
        // first segment of later batches from being marked as a way end.
        pen.CoulActive = i == 0 && firstBatch ? t.Settings().WayEndMarkColor : t.Settings().WayPointMarkColor;
        t.SetPen(pen);
        t.DrawBrush(segments[i].x1, segments[i].y1, kMarkDiameter);
      }
      if (lastBatch) {
        pen.CoulActive = t.Settings().WayEndMarkColor;
        t.SetPen(pen);
        t.DrawBrush(segments.back().x2, segments.back().y2, kMarkDiameter);
      }
    }
    firstBatch = false;
    if (larg > 1) t.MarkJoinSides();
    t.StrokeColor(coul, larg);
  };
  // A load that fills the table is never taken as the last batch, so it is stroked without the
  // closing mark. What remains after the loop is stroked as the last one, and an empty range draws
  // nothing.
  TChainLoadResult r = LoadChainRange(t, chain, deb, fin);
  while (r.Full) {
    stroke(false);
    t.ResetSegments();
    r = LoadChainRange(t, chain, deb, fin, r);
  }
  if (t.SegmentCount() > 0) stroke(true);
  t.ResetSegments();
}

void DrawPointStore(TTracePoly& t, TStoreWayBase& line, std::uint32_t coul, std::int32_t larg) {
  t.ResetSegments();
  // No size limit here, so a long track is drawn as well.
  const std::int32_t n = ProjectLineToBuffer(t, line, false);
  if (n <= 1) return;
  StrokePointsInBatches(t, std::span<const TPointXY>(t.PointBuffer()->data(), static_cast<std::size_t>(n)),
                        [&] { t.StrokeColor(coul, larg); });
}

void DrawMaskLine(TTracePoly& t, TChainStoreBis& chain, std::int32_t larg) {
  StrokeChainLines(t, chain, true, TLineSelect::Forced, [&] { t.StrokeMask(larg); });
}

void DrawUNWayPolygonSelect(TTracePoly& t, TPointStoreBis& object, std::uint32_t coul, std::uint32_t coulLine,
                            std::int32_t larg, std::uint8_t blend) {
  // Both guards are set up before anything changes, so the early returns below also restore the
  // selection colour and the pen.
  const TKeep<std::uint32_t> keepSelection(t.Settings().SelectionColor);
  const TKeepWidthAndCasing keepPen(t);
  t.Settings().SelectionColor = coul;
  t.ResetCrossings();
  if (AddStoreObjectPolygon(t, object, ProjectKindOf(object))) t.DrawPolygonBlend(coul, blend);
  if (larg <= 0) return;
  t.ResetSegments();
  TTracePen pen = t.Pen();
  pen.SizeCasing = 0;
  t.SetPen(pen);
  // An object of kMaxLoaderPoints points or more can still be filled above but gets no outline.
  const std::int32_t n = ProjectLineToBuffer(t, object, true);
  if (n <= 1) return;
  StrokePointsInBatches(t, std::span<const TPointXY>(t.PointBuffer()->data(), static_cast<std::size_t>(n)), [&] {
    TTracePen line = t.Pen();
    line.CoulBaseSolid = coulLine;
    line.LargLine = larg;
    t.SetPen(line);
    t.StrokeSolidWidth();
  });
}

// The chain is passed as its owning pointer because this function may free it; callers must expect
// null afterwards.
void DrawBlendChainStore(TTracePoly& t, std::unique_ptr<TChainStoreBis>& chain, std::uint8_t blend) {
  if (!chain) return;
  TPointStoreBis* first = chain->At(0);
  bool inside = first != nullptr && t.Canvas() != nullptr && first->Count() > 0;
  if (inside) {
    const TTavraProjection& projection = t.Canvas()->Projection();
    for (std::int32_t i = 0; i < first->Count() && inside; ++i) {
      // One point that cannot be projected or lies outside rejects the whole chain. The right edge
      // counts as inside, the other three do not: with Left 0 and Right 100, X = 100 passes and X
      // = 0 fails.
      TPointXY p;
      inside = projection.CoordLL2XY(first->GetCoordLL(i), p) && p.X > t.Settings().ClpRect.Left &&
               p.X <= t.Settings().ClpRect.Right && p.Y > t.Settings().ClpRect.Top && p.Y < t.Settings().ClpRect.Bottom;
    }
  }
  if (!inside) {
    chain.reset();
    return;
  }
  t.ResetCrossings();
  if (AddStoreObjectPolygon(t, *first, ProjectKindOf(*first))) t.DrawPolygonBlend(t.Settings().SelectionColor, blend);
  // Only the first object was tested and filled, but the outline covers the whole chain.
  DrawPolyLineCoul(t, *chain, t.Settings().SelectionColor, 3);
}

}  // namespace tavra::viewer
