// Plain drawing in one colour (outlines, tracks, shapes, masks), the
// selection highlight (blended polygons and rings) and the globe's outline.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "platform/Numeric.h"
#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/SegmentBatches.h"

namespace tavra::viewer {

namespace {

// Mercator outlines get a point every degree along parallels, so they bend with the map.
constexpr std::int32_t kParallelStep = kUnitsPerDegree;
constexpr std::int32_t kMarkDiameter = 6;
// Radius of the globe in global units.
constexpr long double kGlobeRadiusUnits = 309'397'230.0L;
constexpr std::int32_t kGlobeOutlineSteps = 90;
constexpr std::int32_t kGlobeOutlineWidth = 6;

// Restores a value on leaving the scope.
template <typename T>
class TKeep {
 public:
  explicit TKeep(T& value) : ref_(value), kept_(value) {}
  ~TKeep() { ref_ = kept_; }
  TKeep(const TKeep&) = delete;
  TKeep& operator=(const TKeep&) = delete;

 private:
  T& ref_;
  T kept_;
};

}  // namespace

void TTracePoly::DrawPolyLineCoul(TChainStoreBis& chain, std::uint32_t coul, std::int32_t larg) {
  std::unique_ptr<TChainStoreBis> densified;
  TChainStoreBis* source = &chain;
  if (FGlobeCanvas != nullptr &&
      FGlobeCanvas->Projection().Host().HostTypeProjection() == TTypeProjection::TypeMercator) {
    densified = DensifyParallelsChain(chain, kParallelStep);
    if (densified) source = densified.get();
  }
  StrokeChainLines(*this, *source, true, TLineSelect::Forced, [&] {
    if (larg > 1) MarkJoinSides();
    StrokeColor(coul, larg);
  });
}

void TTracePoly::DrawPolyLineCoulBaseDebFin(TChainStoreBase& chain, std::int32_t deb, std::int32_t fin,
                                            std::uint32_t coul, std::int32_t larg, bool writePt) {
  bool firstBatch = true;
  auto stroke = [&](bool lastBatch) {
    if (writePt && ComptSeg > 0) {
      // Opaque marks under the line: the way ends green, the other vertices red.
      ProcDrawBrush = TBrushOp::BrushOpaque;
      for (std::int32_t i = 0; i < ComptSeg; ++i) {
        const TSeg& s = TabSegment[i];
        CoulActive = i == 0 && firstBatch ? FSettings->WayEndMarkColor : FSettings->WayPointMarkColor;
        DrawBrush(s.x1, s.y1, kMarkDiameter);
      }
      if (lastBatch) {
        const TSeg& s = TabSegment[ComptSeg - 1];
        CoulActive = FSettings->WayEndMarkColor;
        DrawBrush(s.x2, s.y2, kMarkDiameter);
      }
    }
    firstBatch = false;
    if (larg > 1) MarkJoinSides();
    StrokeColor(coul, larg);
  };
  TChainLoadResult r = LoadChainRange(chain, deb, fin);
  while (r.Full) {
    stroke(false);
    ComptSeg = 0;
    r = LoadChainRange(chain, deb, fin, r);
  }
  if (ComptSeg > 0) stroke(true);
  ComptSeg = 0;
}

void TTracePoly::DrawPointStore(TStoreWayBase& line, std::uint32_t coul, std::int32_t larg) {
  ComptSeg = 0;
  const std::int32_t n = ProjectLineToBuffer(*this, line, false);
  if (n <= 1) return;
  StrokePointsInBatches(*this, std::span<const TPointXY>(PtrgaPoints1->data(), static_cast<std::size_t>(n)),
                        [&] { StrokeColor(coul, larg); });
}

void TTracePoly::DrawMaskLine(TChainStoreBis& chain, std::int32_t larg) {
  StrokeChainLines(*this, chain, true, TLineSelect::Forced, [&] { StrokeMask(larg); });
}

void TTracePoly::DrawUNWayPolygonSelect(TPointStoreBis& object, std::uint32_t coul, std::uint32_t coulLine,
                                        std::int32_t larg, std::uint8_t blend) {
  const TKeep<std::uint32_t> keepSelection(FSettings->SelectionColor);
  const TKeep<std::int32_t> keepWidth(LargLine);
  FSettings->SelectionColor = coul;
  ResetCrossings();
  if (AddStoreObjectPolygon(object, ProjectKindOf(object))) DrawPolygonBlend(coul, blend);
  if (larg <= 0) return;
  ComptSeg = 0;
  const TKeep<std::uint8_t> keepCasing(SizeCasing);
  SizeCasing = 0;
  const std::int32_t n = ProjectLineToBuffer(*this, object, true);
  if (n <= 1) return;
  StrokePointsInBatches(*this, std::span<const TPointXY>(PtrgaPoints1->data(), static_cast<std::size_t>(n)), [&] {
    CoulBaseSolid = coulLine;
    LargLine = larg;
    StrokeSolidWidth();
  });
}

void TTracePoly::DrawBlendChainStore(std::unique_ptr<TChainStoreBis>& chain, std::uint8_t blend) {
  if (!chain) return;
  TPointStoreBis* first = chain->At(0);
  bool inside = first != nullptr && FGlobeCanvas != nullptr && first->Count() > 0;
  if (inside) {
    const TTavraProjection& projection = FGlobeCanvas->Projection();
    for (std::int32_t i = 0; i < first->Count() && inside; ++i) {
      TPointXY p;
      inside = projection.CoordLL2XY(first->GetCoordLL(i), p) && p.X > FSettings->ClpRect.Left &&
               p.X <= FSettings->ClpRect.Right && p.Y > FSettings->ClpRect.Top && p.Y < FSettings->ClpRect.Bottom;
    }
  }
  if (!inside) {
    chain.reset();
    return;
  }
  ResetCrossings();
  if (AddStoreObjectPolygon(*first, ProjectKindOf(*first))) DrawPolygonBlend(FSettings->SelectionColor, blend);
  DrawPolyLineCoul(*chain, FSettings->SelectionColor, 3);
}

void TTracePoly::DrawBoundarySelect(const TPixelRings& rings, std::uint32_t coul, std::uint8_t blend) {
  CoulActive = coul;
  if (rings.empty() || rings.front().size() <= 2) return;
  ResetCrossings();
  for (const std::vector<TPointXY>& ring : rings) {
    if (ring.size() > 1) AddPolygonEdges(ring.data(), static_cast<std::int32_t>(ring.size()));
  }
  DrawPolygonBlend(coul, blend);
}

void TTracePoly::GlobeCercle() {
  if (FGlobeCanvas == nullptr) return;
  const TTavraProjection& projection = FGlobeCanvas->Projection();
  const long double radius = projection.ScaleFactor() * kGlobeRadiusUnits + 1.0L;
  const TPointXY64 centre = projection.CenterXY();
  std::vector<TPointXY> points;
  points.reserve(kGlobeOutlineSteps + 1);
  for (std::int32_t i = 0; i <= kGlobeOutlineSteps; ++i) {
    const long double angle = 2.0L * std::numbers::pi_v<long double> * (i % kGlobeOutlineSteps) / kGlobeOutlineSteps;
    points.push_back({static_cast<std::int32_t>(platform::RoundEven64(centre.X + radius * std::cos(angle))),
                      static_cast<std::int32_t>(platform::RoundEven64(centre.Y + radius * std::sin(angle)))});
  }
  ComptSeg = 0;
  AddLineSegments(points, 0);
  StrokeGlobeOutline(FSettings->GlobeOutlineColor, kGlobeOutlineWidth);
  ComptSeg = 0;
}

}  // namespace tavra::viewer
