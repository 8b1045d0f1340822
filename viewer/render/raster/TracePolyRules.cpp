// Drawing of one style rule's features at the active zoom: the area styles
// and the solid, dotted and transparent lines, over the crossings and
// segments the loaders have built.
#include <algorithm>
#include <array>

#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/base/TaskHandOver.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/RuleColour.h"
#include "viewer/render/raster/SegmentBatches.h"

namespace tavra::viewer {

namespace {

constexpr std::uint16_t kRelationDarkDots = 30;
constexpr std::int32_t kDotDarkenPct = 30;
// Selected lines are widened to this, so a 1-pixel line still shows its selection.
constexpr std::int32_t kSelectionMinWidth = 3;
constexpr std::int32_t kSelectionDotMinZoom = 11;
constexpr std::uint16_t kBridgeDotRule = 30;

// Styles whose dots follow the way's dash phase.
bool DottedLineStyle(Enum_LineGraphStyle style) noexcept {
  return style == Enum_LineGraphStyle::EDot || style == Enum_LineGraphStyle::ESolidDot ||
         style == Enum_LineGraphStyle::ETransparentDot;
}

}  // namespace

// Sets the dash state for one rule; z is an array index from RuleZoomIndex, not a zoom. A rule
// without a pattern gets a length of 0, and Dashlen has to fit in eight bits.
void TTracePoly::BeginLineRule(const Type_RuleLineNew& rule, std::size_t z) {
  NeedComptDot = DottedLineStyle(rule.GraphStyle[z]);
  const TPatternBits* pattern = rule.PatternBits[z];
  LengthPattern = pattern != nullptr ? static_cast<std::uint8_t>(pattern->Dashlen) : 0;
}

// Outside TProjSpheric a point counts as usable even when the projection reports it as not
// visible, so a path keeps its points beyond the view. A true result therefore does not promise
// that pt lies on the canvas.
bool ProjectPathPoint(const TTavraProjection& projection, const TCoordLL& position, TPointXY& pt) {
  const bool visible = projection.CoordLL2XY(position, pt);
  return visible || projection.ProjectionModel().ClassName() != "TProjSpheric";
}

// Tells whether the rule makes cliff or ridge marks at this zoom, and prepares the dash state if
// so. CollectLetterMarks does not repeat the style, brush, pattern and width tests, so it relies
// on a true result from here. A false result leaves the dash state untouched.
bool TTracePoly::BeginLetterMarks(const Type_RuleLineNew& rule, std::int32_t zoom) {
  if (!RuleZoomValid(zoom) || Canvas() == nullptr) return false;
  const std::size_t z = RuleZoomIndex(zoom);
  if (!DottedLineStyle(rule.GraphStyle[z])) return false;
  const Enum_Brush brush = rule.BrushDot[z];
  const std::int32_t width = rule.DotWidthSize[z];
  // Only brushes wide enough to stamp make marks; thin dots are pixels.
  if ((brush != Enum_Brush::tCliff && brush != Enum_Brush::tRidge) || rule.PatternBits[z] == nullptr || width <= 0 ||
      width < FSettings->ZoomRound)
    return false;
  BeginLineRule(rule, z);
  ComptSeg = 0;
  return true;
}

void TTracePoly::CollectLetterMarks(const Type_RuleLineNew& rule, std::int32_t zoom, std::span<const TPointXY> run,
                                    std::vector<TCliffRidgeMark>& marks) {
  ComptSeg = 0;
  if (run.size() <= 1 || !RuleZoomValid(zoom)) return;
  const std::size_t z = RuleZoomIndex(zoom);
  // The destructor clears FMarksOut on every way out, an exception included, so this object does
  // not keep a pointer to the caller's vector.
  struct Target {
    TTracePoly& t;
    ~Target() { t.FMarksOut = nullptr; }
  } target{*this};
  FMarksOut = &marks;
  // The lambda runs once for each filling of the segment table, so a long run may stroke several
  // times; each batch sets the whole brush state again before stroking.
  StrokePointsInBatches(*this, run, [&] {
    CalcLettre = true;
    CoulBaseSolid = RuleColourToPaint(rule.DotFillColor[z]);
    LargLine = rule.DotWidthSize[z];
    SizeCasing = 0;
    CurPatternBits = rule.PatternBits[z];
    TypeBrush = rule.BrushDot[z];
    StrokeDotBrush();
  });
}

void TTracePoly::StrokeOutline(std::uint32_t coul, std::int32_t w) {
  LargLine = w;
  SizeCasing = 0;
  CoulBaseSolid = coul;
  StrokeSolidWidth();
}

// Picks the stroker from LargLine, which the caller sets with the colour and casing. With
// ZoomRound at its default of 4, width 1 goes straight to StrokeLine, widths 2 and 3 have their
// join sides marked first, and 4 or more uses StrokeRound.
void TTracePoly::StrokeSolidWidth() {
  if (LargLine <= 0) return;
  if (LargLine < FSettings->ZoomRound) {
    if (LargLine > 1) MarkJoinSides();
    StrokeLine();
  } else {
    StrokeRound();
  }
}

// Fills from the crossings first and strokes the outline from the segments last, so that the
// outline lies over the fill's edge.
void TTracePoly::DrawPolygonFeature(const Type_RuleAreaNew& area, std::int32_t zoom) {
  if (!RuleZoomValid(zoom)) return;
  const std::size_t z = RuleZoomIndex(zoom);
  const TRgbQuad& fill = area.FillColor[z];
  if (FSettings->Only99 && !RuleColourMarked99(fill)) return;
  const std::uint32_t colour = RuleColourToPaint(fill);
  std::uint32_t outlineColour = 0;
  std::int32_t outlineWidth = 0;
  const bool outline = RuleAreaOutline(*FSettings, area, zoom, outlineColour, outlineWidth);
  // In outline-only mode the fill is skipped, and RuleAreaOutline reports an outline for every
  // style, even ENothing.
  if (!FSettings->AreaOutlineOnly) {
    // The top bit of the style byte is masked off just as in RuleAreaOutline, so both switches see
    // the same style.
    switch (static_cast<Enum_AreaGraphStyle>(static_cast<std::uint8_t>(area.GraphStyle[z]) & 0x7F)) {
      case Enum_AreaGraphStyle::EFill:
      case Enum_AreaGraphStyle::EFillContour:
        DrawPolygonFill(colour);
        break;
      case Enum_AreaGraphStyle::EHash:
        AffichPolygonFeatureTrameOnly(area, zoom);
        break;
      case Enum_AreaGraphStyle::ESymbol:
        FillAreaSymbol(area, false, zoom);
        break;
      case Enum_AreaGraphStyle::EFillSymbol:
        FillAreaSymbol(area, true, zoom);
        break;
      case Enum_AreaGraphStyle::EContour:
      case Enum_AreaGraphStyle::ENothing:
      case Enum_AreaGraphStyle::EcontourBlend:
        break;
    }
  }
  // EcontourBlend areas draw their outline in the fill colour at the outline
  // width, as the nature pass draws such areas; before, they drew nothing.
  if (outline) StrokeOutline(outlineColour, outlineWidth);
}

void TTracePoly::DrawLineSolid(const Type_RuleLineNew& line, std::int32_t zoom) {
  const std::size_t z = RuleZoomIndex(zoom);
  if (FSettings->Only99 && !RuleColourMarked99(line.FillColor[z])) return;
  std::uint32_t colour = RuleColourToPaint(line.FillColor[z]);
  std::int32_t width = line.WidthSize[z];
  if (FSettings->SelectionMode) {
    // The selection colour replaces the rule's before the casing shade is derived, so a selected
    // line's casing is a shade of the selection colour.
    colour = FSettings->SelectionLineColor;
    width = std::max(width, kSelectionMinWidth);
  }
  SizeCasing = FSettings->Only99 ? 0 : line.SizeCasing[z];
  if (SizeCasing > 0) CoulDarker = DarkenColor(colour, line.PcCasing[z]);
  CoulBaseSolid = colour;
  LargLine = width;
  StrokeSolidWidth();
}

void TTracePoly::DrawLineDot(const Type_RuleLineNew& line, std::int32_t zoom) {
  const std::size_t z = RuleZoomIndex(zoom);
  // In Only99 mode both the line colour and the dot colour must carry the marker; one alone draws
  // nothing.
  if (FSettings->Only99 && !(RuleColourMarked99(line.FillColor[z]) && RuleColourMarked99(line.DotFillColor[z]))) return;
  std::uint32_t colour = 0;
  std::int32_t width = line.DotWidthSize[z];
  if (FSettings->SelectionMode) {
    // Below zoom 11 selected dots are left out, so a selected ESolidDot line shows only its solid
    // part.
    if (zoom < kSelectionDotMinZoom) return;
    // Dots take SelectionColor, whose default carries the kTagBlendedOnce tag, while solid lines
    // take SelectionLineColor with a default tag of 0.
    colour = FSettings->SelectionColor;
    width = std::max(width, kSelectionMinWidth);
  } else {
    // The bridge colour is used only when both IdxLine is 30 and Bridge is set. The darkening for
    // TagRelation 30 below then applies to whichever colour was chosen.
    colour = RuleColourToPaint(IdxLine == kBridgeDotRule && Bridge ? line.BridgeColor[z] : line.DotFillColor[z]);
    if (TagRelation == kRelationDarkDots) colour = DarkenColor(colour, kDotDarkenPct);
  }
  CoulBaseSolid = colour;
  LargLine = width;
  SizeCasing = 0;
  CurPatternBits = line.PatternBits[z];
  TypeBrush = line.BrushDot[z];
  if (width <= 0 || !CurPatternBits) return;
  // A selected dot width of 1 was raised to 3, which at the default ZoomRound of 4 still goes to
  // the thin stroker.
  if (width >= FSettings->ZoomRound) {
    StrokeDotBrush();
  } else {
    if (width > 1) MarkJoinSides();
    StrokeDotThin();
  }
}

void TTracePoly::DrawLineTrans(const Type_RuleLineNew& line, std::int32_t zoom) {
  const std::size_t z = RuleZoomIndex(zoom);
  const TRgbQuad& fill = line.FillColor[z];
  if (FSettings->Only99 && !(RuleColourMarked99(fill) && RuleColourMarked99(line.DotFillColor[z]))) return;
  CoulBaseSolid = RuleColourToPaint(fill);
  LargLine = line.WidthSize[z];
  SizeCasing = 0;
  // The colour's fourth byte is read twice, as a percentage here and as the thin flag below. A
  // value of 40 has bit value 2 clear and goes by width; 50 (32 + 16 + 2) has it set and takes the
  // thin stroker at any width, as does the marker 99.
  SetTransparency(line.TypeTransparent[z], RuleColourPercent(fill));
  if (LargLine <= 0) return;
  if (RuleColourThin(fill) || LargLine < FSettings->ZoomRound) {
    if (LargLine > 1) MarkJoinSides();
    StrokeTransThin();
  } else {
    StrokeTransRound();
  }
}

// The combined styles draw their body first and the dots over it, both from the same loaded
// segments, so the body's stroker must leave the segment table filled.
void TTracePoly::DrawPolyLineWithFeature(const Type_RuleLineNew& line, std::int32_t zoom) {
  if (!RuleZoomValid(zoom)) return;
  switch (line.GraphStyle[RuleZoomIndex(zoom)]) {
    case Enum_LineGraphStyle::ESolid:
      DrawLineSolid(line, zoom);
      break;
    case Enum_LineGraphStyle::EDot:
      DrawLineDot(line, zoom);
      break;
    case Enum_LineGraphStyle::ESolidDot:
      DrawLineSolid(line, zoom);
      DrawLineDot(line, zoom);
      break;
    case Enum_LineGraphStyle::ETransparent:
      DrawLineTrans(line, zoom);
      break;
    case Enum_LineGraphStyle::ETransparentDot:
      DrawLineTrans(line, zoom);
      DrawLineDot(line, zoom);
      break;
    case Enum_LineGraphStyle::ENone:
    case Enum_LineGraphStyle::ETestLine:
      break;
  }
}

}  // namespace tavra::viewer

namespace tavra::viewer {

// Draws contour segments from the coarsest level to the finest, each level in its own shade. A
// record belongs to the first level whose step divides its altitude: 1500 fails 1000 and is drawn
// at 500. The call uses up the records, since each one drawn has its Alt set to -1, and altitudes
// that no step divides are not drawn.
void TTracePoly::AffichNivTabSeg(TabTSegAlt& segments, bool tripledInterval) {
  struct TLevel {
    std::int32_t step;
    bool main;
    std::int32_t darken;
  };
  static constexpr std::array<TLevel, 6> kNormal{
      {{1000, true, 10}, {500, true, -10}, {200, true, -20}, {100, false, -20}, {50, false, -30}, {25, false, -50}}};
  static constexpr std::array<TLevel, 6> kTripled{
      {{3000, true, 0}, {1500, true, -10}, {600, true, -20}, {300, false, -20}, {150, false, -30}, {75, false, -50}}};
  if (LocalCanvasHeight <= 0 || segments.empty()) return;
  // Rounded up, so that a remainder of rows gets a shorter band of its own.
  const std::int32_t bands = (LocalCanvasHeight + kContourBandRows - 1) / kContourBandRows;
  for (const TLevel& level : tripledInterval ? kTripled : kNormal) {
    const std::uint32_t colour =
        DarkenColor(level.main ? FSettings->ContourColorMain : FSettings->ContourColorMinor, level.darken);
    auto drawn = [&](const TSegAlt& r) { return r.Alt >= 0 && r.Alt % level.step == 0; };
    HandedOverParallelFor(0, bands, [&](std::int32_t band) {
      // A drawing object of its own over the band's rows: writes outside them are dropped.
      const std::int32_t y0 = band * kContourBandRows;
      const std::int32_t rows = std::min(kContourBandRows, LocalCanvasHeight - y0);
      // The band's block begins at its bottom row, because rows are stored bottom-up and that row
      // has the lowest address.
      TTracePoly painter(*FSettings, reinterpret_cast<std::uint8_t*>(PixelAt(0, y0 + rows - 1)), LocalRGBLineWidth,
                         rows);
      painter.CoulActive = colour;
      painter.ProcDrawSeg = TSegPainter::PaintAA;
      // The 16-bit ends are the canvas pixels of every record; the 32-bit ones
      // are scaled, and zero on joined lines.
      for (const TSegAlt& r : segments) {
        const std::int32_t y1 = r.Seg.y1;
        const std::int32_t y2 = r.Seg.y2;
        // Segments one row outside the band are kept, as an anti-aliased line can spread into the
        // neighbouring row; without this margin seams would show between bands.
        if (!drawn(r) || std::max(y1, y2) < y0 - 1 || std::min(y1, y2) > y0 + rows) continue;
        // Rows are shifted so that the band's top row becomes 0, in a local copy because the other
        // bands read the same records.
        TSeg seg = MakeSegment({r.Seg.x1, y1 - y0}, {r.Seg.x2, y2 - y0});
        if (seg.CanDraw) painter.DrawSeg(seg);
      }
    });
    // Marking waits until all bands are done: they share the records, and marking one earlier
    // would hide a segment from another band that it crosses.
    for (TSegAlt& r : segments) {
      if (drawn(r)) r.Alt = -1;
    }
  }
}

}  // namespace tavra::viewer

namespace tavra::viewer {

namespace {
constexpr std::int32_t kTunnelDarkenPct = 30;
constexpr std::int32_t kTunnelCasingMinWidth = 3;
}  // namespace

// Draws a tunnel with transparent strokes and an optional dashed casing, or a bridge as body, dots
// and centre line. Once past the zoom and Only99 tests, every way out sets ComptSeg back to 0.
void TTracePoly::DrawPolyLineFeatureTunnelBridge(const Type_RuleLineNew& line, bool tunnel, std::int32_t zoom) {
  if (!RuleZoomValid(zoom)) return;
  const std::size_t z = RuleZoomIndex(zoom);
  const TRgbQuad& fill = line.FillColor[z];
  if (FSettings->Only99 && !(RuleColourMarked99(fill) && RuleColourMarked99(line.DotFillColor[z]) &&
                             RuleColourMarked99(line.BridgeColor[z]))) {
    return;
  }
  BridgeLineCenter = line.BridgeCenterLine[z];
  LargLine = line.WidthSize[z];
  SizeCasing = 0;
  if (LargLine > 1) MarkJoinSides();
  const Enum_LineGraphStyle style = line.GraphStyle[z];
  // Reads LargLine when it is called, not when it is defined, so a branch that changes the width
  // first also changes the casing's width.
  auto tunnelCasing = [&] {
    CurPatternBits = line.TunnelCasingPatternBits[z];
    CoulBaseSolid = RuleColourToPaint(line.TunnelCasingColor[z]);
    CasingTunnelTransparent = line.TunnelCasingTransparent[z];
    if (CurPatternBits) StrokeDashedCasing(LargLine, CasingTunnelTransparent);
  };
  if (tunnel) {
    // Every transparent stroke of a tunnel blends at the tunnel's own level,
    // never at what an earlier stroke of this object left behind.
    SetTransparency(line.TunnelTypeTransparent[z], RuleColourPercent(fill));
    switch (style) {
      case Enum_LineGraphStyle::EDot:
      case Enum_LineGraphStyle::ETransparentDot:
        CoulBaseSolid = RuleColourToPaint(fill);
        CurPatternBits = line.PatternBits[z];
        TypeBrush = line.BrushDot[z];
        if (CurPatternBits) StrokeDotBrushTrans();
        break;
      case Enum_LineGraphStyle::ESolidDot:
        // Body and dots are both darkened by 30, the body first so the dots stay on top. This case
        // calls the casing itself and returns, so the width test after the switch does not apply
        // to it.
        CoulBaseSolid = DarkenColor(RuleColourToPaint(fill), kTunnelDarkenPct);
        StrokeTransThinPlain();
        CoulBaseSolid = DarkenColor(RuleColourToPaint(line.DotFillColor[z]), kTunnelDarkenPct);
        LargLine = line.DotWidthSize[z];
        CurPatternBits = line.PatternBits[z];
        if (CurPatternBits) StrokeDotThinTrans();
        if (line.TunnelCasing[z]) tunnelCasing();
        ComptSeg = 0;
        return;
      case Enum_LineGraphStyle::ESolid:
      case Enum_LineGraphStyle::ETransparent:
        CoulBaseSolid = RuleColourToPaint(fill);
        if (LargLine < FSettings->ZoomRound) {
          StrokeTransThin();
        } else {
          StrokeTransRound();
        }
        break;
      case Enum_LineGraphStyle::ENone:
      case Enum_LineGraphStyle::ETestLine:
        ComptSeg = 0;
        return;
    }
    // The casing needs a body more than 3 pixels wide, so it starts at width 4.
    if (line.TunnelCasing[z] && LargLine > kTunnelCasingMinWidth) tunnelCasing();
    ComptSeg = 0;
    return;
  }
  // Bridge body, then dots, then the centre line.
  if (IdxLine == kBridgeDotRule) {
    // For this rule the body is an ordinary solid line; the bridge colour goes to the dots
    // instead, through DrawLineDot.
    DrawLineSolid(line, zoom);
  } else {
    const std::uint32_t body = RuleColourToPaint(line.BridgeColor[z]);
    CoulBaseSolid = body;
    LargLine = line.WidthSize[z];
    SizeCasing = line.BridgeSizeCasing[z];
    CoulDarker = DarkenColor(body, line.BridgePCCasing[z]);
    if (LargLine > 0) {
      // Join sides were already marked near the top for this same width, so StrokeLine can run
      // directly.
      if (LargLine < FSettings->ZoomRound) {
        StrokeLine();
      } else {
        StrokeRound();
      }
    }
  }
  if (style == Enum_LineGraphStyle::ESolidDot) DrawLineDot(line, zoom);
  // Drawn last so that it lies over body and dots; LargLine and SizeCasing are set anew because
  // the earlier strokes changed them.
  if (BridgeLineCenter) {
    const TRgbQuad& centre = line.BridgeColorCenterLine[z];
    CoulBaseSolid = RuleColourToPaint(centre);
    LargLine = line.BridgeWidthCenterLine[z];
    SizeCasing = 0;
    SetTransparency(line.TypeTransparent[z], RuleColourPercent(centre));
    if (LargLine > 0) {
      if (RuleColourThin(centre) || LargLine < FSettings->ZoomRound) {
        // Replaces the level set just above, so the centre colour's percentage counts only for the
        // round stroke.
        SetTransparency(Enum_PcTransparent::tLight);
        StrokeTransThin();
      } else {
        StrokeTransRound();
      }
    }
  }
  ComptSeg = 0;
}

}  // namespace tavra::viewer
