// Strokes: the line engine's drawing of a whole segment table by width and
// style. Thin lines are offset copies drawn with 1-pixel painters; lines of
// ZoomRound pixels and more are disc brushes stamped at every pixel step, so
// the centre of a soft line reaches the colour while its rim stays soft.
// Transparent thick lines first mark their footprint (tag 1) and then blend
// exactly the marked pixels once.
#include <algorithm>
#include <cstdlib>

#include "viewer/foundation/style/UnitTBits.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/SegmentWalk.h"

namespace tavra::viewer {

namespace {
constexpr std::uint16_t kOwnBridgeColourRule = 30;
constexpr std::int32_t kSquareBrushMargin = 4;
constexpr std::int32_t kGlobeOutlineInner = 8;
}  // namespace

void TTracePoly::StrokeOffsets(std::int32_t from, std::int32_t to, bool trimmed, bool skipFlatJoins) {
  for (std::int32_t offset = from; offset <= to; ++offset) {
    if (trimmed) {
      DrawOffsetSegmentsTrimmed(offset, skipFlatJoins);
    } else {
      DrawOffsetSegments(offset, skipFlatJoins);
    }
  }
}

void TTracePoly::StrokeLine() {
  ComptSave = 0;
  const std::int32_t l = LargLine;
  if (l <= 0) return;
  const TSegPainter thin = FSettings->AntiAliasingLine ? TSegPainter::PaintAA : TSegPainter::PaintPlain;
  const std::int32_t hi = l / 2, lo = l / 2 - l + 1;
  CoulActive = CoulBaseSolid;
  if (l == 1) {
    ProcDrawSeg = thin;
    for (std::int32_t i = 0; i < ComptSeg; ++i) DrawSeg(TabSegment[i]);
    return;
  }
  if (l == 2) {
    ProcDrawSeg = thin;
    CoulActive = SizeCasing > 0 ? CoulDarker : CoulBaseSolid;
    DrawOffsetSegments(1, false);
    CoulActive = CoulBaseSolid;
    DrawOffsetSegments(0, false);
    return;
  }
  if (SizeCasing == 0) {
    ProcDrawSeg = FSettings->AntiAliasingLine ? TSegPainter::PaintAAProtect : TSegPainter::PaintPlain;
    StrokeOffsets(lo, hi, false, false);
    return;
  }
  if (!FSettings->AntiAliasingLine) {
    DrawRoundCaps(hi - 1);
    ProcDrawSeg = TSegPainter::PaintPlain;
    CoulActive = CoulDarker;
    DrawOffsetSegments(hi, true);
    DrawOffsetSegments(lo, true);
    CoulActive = CoulBaseSolid;
    StrokeOffsets(lo + 1, hi - 1, false, true);
    return;
  }
  if (l == 3) {
    ProcDrawSeg = TSegPainter::PaintCasingBorder;
    CoulActive = CoulDarker;
    DrawOffsetPair(1, -1);
    return;
  }
  DrawRoundCaps(hi - 1);
  ProcDrawSeg = TSegPainter::PaintCasingBorder;
  CoulActive = CoulDarker;
  DrawOffsetSegmentsTrimmed(hi, true);
  DrawOffsetSegmentsTrimmed(lo, true);
  ProcDrawSeg = TSegPainter::PaintPlain;
  CoulActive = CoulBaseSolid;
  StrokeOffsets(lo + 2, hi - 2, false, true);
}

void TTracePoly::StrokeRound() {
  const std::int32_t l = LargLine;
  if (l <= 0) return;
  if (SizeCasing >= 1 && SizeCasing <= 3) {
    const std::int32_t size = SizeCasing;
    // The opaque core, drawn without a guard, replaces every pixel it covers
    // whatever the casing and rim left there: they leave those pixels out.
    const std::int32_t core = l - 2 * (size + 1);
    FCoreAfter = core > 0 && WriteONreserved_1 ? core : 0;
    FCoreRuns.clear();
    CoulActive = CoulDarker;
    ProcDrawBrush = Bridge ? TBrushOp::BrushSoft25 : TBrushOp::BrushCasing25;
    StampSegments(l);
    const bool plainCore = IdxLine == kOwnBridgeColourRule || Bridge;
    CoulActive = WithTag(CoulBaseSolid, plainCore ? kTagPlain : kTagOpaqueCore);
    ProcDrawBrush = TBrushOp::BrushSoft50;
    if (size == 1 || l > 2 * size) StampSegments(l - 2 * size);
    FCoreAfter = 0;
    ProcDrawBrush = TBrushOp::BrushOpaque;
    if (core > 0) StampSegments(core);  // from the core's runs when the casing and rim built them
    FCoreRuns.clear();
    return;
  }
  CoulActive = CoulBaseSolid;
  ProcDrawBrush = TBrushOp::BrushSoft50;
  StampSegments(l);
}

void TTracePoly::StrokeColor(std::uint32_t coul, std::int32_t larg) {
  CoulBaseSolid = coul;
  CoulActive = coul;
  LargLine = larg;
  if (larg <= 0) return;
  if (larg == 1) {
    ProcDrawSeg = TSegPainter::PaintAA;
    for (std::int32_t i = 0; i < ComptSeg; ++i) DrawSeg(TabSegment[i]);
    return;
  }
  if (larg == 2) {
    ProcDrawSeg = FSettings->AntiAliasingLine ? TSegPainter::PaintAA : TSegPainter::PaintPlain;
    DrawOffsetSegments(1, false);
    DrawOffsetSegments(0, false);
    return;
  }
  ProcDrawSeg = FSettings->AntiAliasingLine ? TSegPainter::PaintAAProtect : TSegPainter::PaintPlain;
  StrokeOffsets(larg / 2 - larg + 1, larg / 2, false, false);
  ProcDrawSeg = TSegPainter::PaintPlain;
  for (std::int32_t i = 0; i < ComptSeg; ++i) DrawSeg(TabSegment[i]);
}

void TTracePoly::StrokeGlobeOutline(std::uint32_t coul, std::int32_t larg) {
  // The outer pixels of the border walk take the line colour: the outline owns
  // its colour, whatever line this drawing object drew last.
  CoulBaseSolid = coul;
  CoulActive = coul;
  ProcDrawSeg = TSegPainter::PaintAAFree;
  StrokeOffsets(larg / 2 - larg + 1 - kGlobeOutlineInner, larg / 2, false, false);
}

// Width 1: each segment; 2: offsets +1 and 0; 3 and more: the offsets across
// the width; all with the current painter.
void TTracePoly::StrokeWidth(std::int32_t larg) {
  if (larg <= 0) return;
  if (larg == 1) {
    for (std::int32_t i = 0; i < ComptSeg; ++i) DrawSeg(TabSegment[i]);
  } else if (larg == 2) {
    DrawOffsetSegments(1, false);
    DrawOffsetSegments(0, false);
  } else {
    StrokeOffsets(larg / 2 - larg + 1, larg / 2, false, false);
  }
}

void TTracePoly::StrokeMask(std::int32_t larg) {
  ProcDrawSeg = TSegPainter::PaintMask;
  StrokeWidth(larg);
}

void TTracePoly::StrokeTransThin() {
  CoulActive = CoulBaseSolid;
  const TSegPainter keep = ProcDrawSeg == TSegPainter::PaintTransPlain ? ProcDrawSeg : TSegPainter::PaintTrans;
  ProcDrawSeg = keep;
  StrokeWidth(LargLine);
}

void TTracePoly::StrokeTransThinPlain() {
  ProcDrawSeg = TSegPainter::PaintTransPlain;
  StrokeTransThin();
  ProcDrawSeg = TSegPainter::PaintTrans;
}

namespace {
TBrushOp MarkedBrush(Enum_PcTransparent level) noexcept {
  switch (level) {
    case Enum_PcTransparent::tLight:
      return TBrushOp::BrushTrans25M;
    case Enum_PcTransparent::tMedium:
      return TBrushOp::BrushTrans38M;
    case Enum_PcTransparent::theavy:
      return TBrushOp::BrushTrans50M;
    case Enum_PcTransparent::tcustom:
      break;
  }
  // Custom levels blend the footprint at AlphaBlend, so no marked pixel stays behind.
  return TBrushOp::BrushTransCustomM;
}
}  // namespace

void TTracePoly::StrokeTransRound() {
  ProcDrawBrush = TBrushOp::BrushMark;
  StampSegments(LargLine);
  CoulActive = CoulBaseSolid;
  ProcDrawBrush = MarkedBrush(TypeTransparent);
  StampSegments(LargLine);
}

void TTracePoly::StrokeDotThin() {
  ComptDot = 0;
  CoulActive = CoulBaseSolid;
  if (LargLine <= 1) {
    ProcDrawSeg = FSettings->AntiAliasingLine ? TSegPainter::PaintDotThinAA : TSegPainter::PaintDash;
  } else {
    ProcDrawSeg = TSegPainter::PaintDotWide;
  }
  for (std::int32_t i = 0; i < ComptSeg; ++i) DrawSeg(TabSegment[i]);
}

void TTracePoly::StrokeDotThinTrans() {
  ComptDot = 0;
  CoulActive = CoulBaseSolid;
  ProcDrawSeg = LargLine <= 1 ? TSegPainter::PaintDashTrans : TSegPainter::PaintDotWideTrans;
  for (std::int32_t i = 0; i < ComptSeg; ++i) DrawSeg(TabSegment[i]);
}

// Stamps the current brush (or collects cliff and ridge marks) at every
// pattern-on step of every segment.
void TTracePoly::StrokeDotBrushStamps() {
  ComptDot = 0;
  const std::int32_t l = LargLine;
  const bool marks = TypeBrush == Enum_Brush::tCliff || TypeBrush == Enum_Brush::tRidge;
  for (std::int32_t i = 0; i < ComptSeg; ++i) {
    const TSeg& s = TabSegment[i];
    DotStart(s);
    if (TypeBrush == Enum_Brush::tsquare) BuildRotatedSquareMask(PtrTabLine, l + kSquareBrushMargin, s.dx, s.dy);
    WalkSteps(s, false, [&](std::int32_t x, std::int32_t y, std::int32_t) {
      if (PatternOn()) {
        if (marks) {
          AddCliffRidgeMark(s, x, y);
        } else if (TypeBrush == Enum_Brush::tsquare) {
          StampMask(PtrTabLine, x, y, PtrTabLine.Size());
        } else {
          DrawBrush(x, y, l);
        }
      }
      ++ComptDot;
    });
  }
}

void TTracePoly::StrokeDotBrush() {
  CoulActive = CoulBaseSolid;
  ProcDrawBrush = TBrushOp::BrushSoft50;
  switch (TypeBrush) {
    case Enum_Brush::tsquare:
    case Enum_Brush::tround:
      StrokeDotBrushStamps();
      break;
    case Enum_Brush::tsquareline:
      break;  // no brush of its own: the line leaves the canvas unchanged
    case Enum_Brush::tCliff:
    case Enum_Brush::tRidge:
      if (!CalcLettre) break;
      if (LargLine % 2 != 0) ++LargLine;
      CarSymbol = TypeBrush == Enum_Brush::tCliff ? kCliffSymbol : kRidgeSymbol;
      StrokeDotBrushStamps();
      break;
  }
}

void TTracePoly::StrokeDotBrushTrans() {
  if (TypeBrush == Enum_Brush::tsquareline || TypeBrush == Enum_Brush::tCliff || TypeBrush == Enum_Brush::tRidge) {
    return;
  }
  CoulActive = CoulBaseSolid;
  ProcDrawBrush = TBrushOp::BrushMark;
  StrokeDotBrushStamps();
  ProcDrawBrush = MarkedBrush(TypeTransparent);
  StrokeDotBrushStamps();
}

void TTracePoly::StrokeDashedCasing(std::int32_t larg, bool transparent) {
  ComptDot = 0;
  CoulActive = CoulBaseSolid;
  ProcDrawSeg = transparent ? TSegPainter::PaintDashTrans : TSegPainter::PaintDashAA;
  DrawOffsetSegmentsTrimmed(larg / 2, true);
  DrawOffsetSegmentsTrimmed(larg / 2 - larg + 1, true);
}

}  // namespace tavra::viewer
