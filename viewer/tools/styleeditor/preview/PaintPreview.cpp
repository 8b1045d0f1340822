/*
 * Paints a style rule's preview into a bottom-up pixel block, one row per zoom level. PaintPreview
 * clears the block, draws the area or line samples, marks the rows below the minimum zoom, and
 * then adds labels or symbols, so that texts lie over the samples. The tab and the record present
 * together decide what is drawn. The tracer and the glyph engine share the one block, so each call
 * paints over the last result, and At reads single pixels back with y counted from the top.
 */
#include "viewer/tools/styleeditor/preview/PaintPreview.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/render/labels/LabelPainter.h"
#include "viewer/render/raster/RasterSettings.h"
#include "viewer/tools/styleeditor/StylePages.h"

namespace tavra::viewer::styleeditor {

namespace {

constexpr std::int32_t kCentreX = kPreviewWidth / 2;
constexpr std::int32_t kTextOffset = 14;        // texts are drawn this far below their y
constexpr std::int32_t kAreaInset = 5;          // the sample rectangle's gap to its row
constexpr std::int32_t kMinZoomTextSize = 8;    // "Zoom z < Min Zoom"
constexpr std::int32_t kMinZoomTextStyle = 4;   // "SemiBold"
constexpr std::int32_t kPlaceCaptionStyle = 1;  // "Bold"
constexpr std::uint32_t kPlaceCaptionGrey = 75 + 75 * 256 + 75 * 65536;
constexpr std::int32_t kShieldDarken = 35;
constexpr std::int32_t kShieldPad = 3;
constexpr double kButtonScaleDivisor = 1'944'000'000.0;

// Unlike ZoomSlot this does not clamp, so z must be 3 to 20; the painting loops keep to that.
std::size_t Slot(std::int32_t z) {
  return static_cast<std::size_t>(z - kRuleMinZoom);
}
// Label rows: y of a text of row z before the renderer's offset.
std::int32_t LabelRowY(std::int32_t z) {
  return kPreviewTopMargin + kPreviewRowStep * (z - kRuleMinZoom) + 13;
}
// A record colour as the label engine takes it (red in the low byte).
std::uint32_t RedLow(const TRgbQuad& c) {
  // Red 10, green 20, blue 30 give 10 + 5120 + 1966080 = 1971210.
  return c.rgbRed + (std::uint32_t{c.rgbGreen} << 8) + (std::uint32_t{c.rgbBlue} << 16);
}
// A record colour as one number (blue in the low byte), its fourth byte left out.
std::uint32_t BlueLow(const TRgbQuad& c) {
  return c.rgbBlue + (std::uint32_t{c.rgbGreen} << 8) + (std::uint32_t{c.rgbRed} << 16);
}

std::u16string Widen(std::string_view text) {
  // Sample texts are 8-bit: each byte is its own code point.
  std::u16string out;
  out.reserve(text.size());
  // The cast through unsigned char matters where char is signed: byte 0xE9 would otherwise widen
  // to 0xFFE9.
  for (const char ch : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(ch)));
  return out;
}

// The outline a contour-on-top area is stroked with at z: a transparent line
// of the contour width in the fill colour, blended at the area's percentage.
Type_RuleLineNew ContourBlendLine(const Type_RuleAreaNew& area, std::size_t z) {
  // Only slot z is filled in, the rest stays zero, so the line may be drawn at that zoom alone.
  Type_RuleLineNew line{};
  line.GraphStyle[z] = Enum_LineGraphStyle::ETransparent;
  line.TypeTransparent[z] = Enum_PcTransparent::tcustom;
  line.WidthSize[z] = area.WidthContour[z];
  line.FillColor[z] = area.FillColor[z];
  // The blend percentage, 0 to 100, travels in the colour's fourth byte.
  line.FillColor[z].rgbReserved = static_cast<std::uint8_t>(area.DarkLight[z]);
  return line;
}

bool AreaTab(TPreviewTab t) {
  return t == TPreviewTab::FeatureArea || t == TPreviewTab::LabelArea;
}
bool LineLabelTab(TPreviewTab t) {
  return t == TPreviewTab::ReferenceLine || t == TPreviewTab::NameLine;
}
// The tabs on which a line's sample segments are drawn.
bool LineTab(TPreviewTab t) {
  return t == TPreviewTab::FeatureLine || LineLabelTab(t) || t == TPreviewTab::Tunnel || t == TPreviewTab::Bridge;
}

}  // namespace

// Computes 2^(n + 8) over the divisor, so each step of n doubles the scale.
double ZoomButtonScale(std::int32_t n) noexcept {
  return std::ldexp(1.0, n + 8) / kButtonScaleDivisor;
}

// Tries area, line and then node, where a place record wins over a plain node. An area or line
// counts only on its own tabs. With no match the result is one above the highest zoom, which puts
// every row below the minimum.
std::int32_t PreviewMinZoom(const TPreviewRule& rule) noexcept {
  const TPreviewTab tab = rule.Tab;
  const Type_RuleNodeNew* node = rule.Place ? rule.Place : rule.Node;
  if (rule.Area && AreaTab(tab)) return rule.Area->MinZoomFill;
  if (rule.Line && LineTab(tab)) return rule.Line->MinZoom;
  if (node)
    return (tab == TPreviewTab::LabelNode || tab == TPreviewTab::PlaceNode) ? node->MinZoomLabel : node->MinZoomSymbol;
  return kRuleMaxZoom + 1;
}

// Item 0 and any number outside 1 to 5 give the normal style; the sample methods return before
// this call when the item is negative.
TStyle PreviewGlyphStyle(std::int32_t styleItem) noexcept {
  switch (styleItem) {
    case 1:
      return TStyle::GBold;
    case 2:
      return TStyle::GNormalitalic;
    case 3:
      return TStyle::GBoldItalic;
    case 4:
      return TStyle::GSemiBold;
    case 5:
      return TStyle::GSemiBoldItalic;
    default:
      return TStyle::GNormal;
  }
}

// The tracer gets a pointer into block_, so block_ has to be constructed first and must not be
// reallocated later. The comma expression runs InitRasterTables before the tracer's constructor.
TPreviewPainter::TPreviewPainter()
    : block_(static_cast<std::size_t>(kPreviewWidth) * kPreviewHeight, kPreviewBackground),
      trace_((InitRasterTables(), settings_), reinterpret_cast<std::uint8_t*>(block_.data()), 4 * kPreviewWidth,
             kPreviewHeight) {
  settings_.ClpRect = {0, 0, kPreviewWidth - 1, kPreviewHeight - 1};
  glyph_.BlendingHalo = false;
  // The glyph engine is given the top row, whereas the tracer gets the start of the block, which
  // is the bottom row.
  glyph_.SetLayers(TopRow(), nullptr, TopRow(), kPreviewWidth, kPreviewHeight);
  labels_.Tglyph = &glyph_;
}

// Rows are stored bottom-up, so the top row is the last one in memory.
std::uint32_t* TPreviewPainter::TopRow() noexcept {
  return block_.data() + static_cast<std::size_t>(kPreviewHeight - 1) * kPreviewWidth;
}

// There is no bounds check: x and y must lie inside the preview. y = 0 reads the last stored row.
std::uint32_t TPreviewPainter::At(std::int32_t x, std::int32_t y) const noexcept {
  return block_[static_cast<std::size_t>(kPreviewHeight - 1 - y) * kPreviewWidth + static_cast<std::size_t>(x)];
}

void TPreviewPainter::Fill(std::uint32_t colour) noexcept {
  std::fill(block_.begin(), block_.end(), colour);
}

// Shifts the anchor by the measured text size. Horizontal 1 centres on x and 2 ends at x; vertical
// 0 adds the full height, 1 half of it, and other values leave x or y alone. With x 100, y 50,
// both modes 1 and a text of 40 by 10, the text is placed at x 80, y 55 + 14 = 69.
void TPreviewPainter::DrawSampleText(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t vertical,
                                     std::int32_t horizontal, std::uint32_t colour, std::int32_t styleItem,
                                     std::int32_t size) {
  // A style byte that names no font style arrives here as -1 and draws nothing.
  if (size <= 0 || styleItem < 0 || text.empty()) return;
  const std::u16string wide = Widen(text);
  glyph_.SetStyle(PreviewGlyphStyle(styleItem));
  // Size is passed as one byte, so 256 would wrap to 0 without the cap. Style and size are set
  // before the text is measured.
  glyph_.SetSize(static_cast<std::uint8_t>(std::min(size, 255)));
  std::int32_t w = 0, h = 0;
  glyph_.DimText(wide, w, h);
  if (horizontal == 1) x -= w / 2;
  if (horizontal == 2) x -= w;
  if (vertical == 0) y += h;
  if (vertical == 1) y += h / 2;
  labels_.TraiterNameTextHSV(wide, {x, y + kTextOffset}, colour);
}

// Draws a rounded plate around a fixed sample reference, then the text on it. For x 100, y 50 and
// a text of 40 by 10, the plate runs from (77, 56) to (123, 72) with corner values 15 and 5, and
// the text is placed at (80, 70).
void TPreviewPainter::DrawSampleRef(std::int32_t x, std::uint32_t fill, std::int32_t styleItem, std::int32_t size,
                                    std::int32_t y, const TRgbQuad& fontRef) {
  if (size <= 0 || styleItem < 0) return;
  const std::u16string text = u"N 123";
  glyph_.SetStyle(PreviewGlyphStyle(styleItem));
  glyph_.SetSize(static_cast<std::uint8_t>(std::min(size, 255)));
  std::int32_t w = 0, h = 0;
  glyph_.DimText(text, w, h);
  const std::int32_t left = x - w / 2 - kShieldPad;
  const std::int32_t top = y + kTextOffset - h / 2 - kShieldPad;
  const std::int32_t width = w + 2 * kShieldPad, height = h + 2 * kShieldPad;
  // Clears the top byte, so that the fill and the border darkened from it both carry 0 there.
  fill &= 0x00FFFFFFu;
  TLabelPainter(TLayerTarget{TopRow(), kPreviewWidth, kPreviewHeight})
      .RoundRect(left, top, left + width, top + height, width / 3, height / 3, fill,
                 DarkenColor(fill, kShieldDarken) & 0x00FFFFFFu);
  labels_.TraiterNameTextHSV(text, {x - w / 2, y + kTextOffset + h / 2 + 1}, RedLow(fontRef));
}

// May be called repeatedly: the background and the tracer's segments are reset first, so nothing
// of the previous rule stays.
void TPreviewPainter::PaintPreview(const TPreviewRule& rule) {
  Fill(kPreviewBackground);
  trace_.ResetSegments();
  const TPreviewTab tab = rule.Tab;
  const bool area = rule.Area && AreaTab(tab);
  const bool line = rule.Line && LineTab(tab);
  const Type_RuleNodeNew* node = rule.Place ? rule.Place : rule.Node;

  // Samples: the area's rectangle or the line's segment of every row.
  for (std::int32_t z = kRuleMinZoom; z <= kRuleMaxZoom; ++z) {
    const std::size_t s = Slot(z);
    if (area) {
      trace_.BuildUnRectangle(kPreviewHalfOffset + kPreviewRowStep * (z - kRuleMinZoom) + kAreaInset,
                              kPreviewRowStep - 2 * kAreaInset);
      // The row's shape is built before this test; only its drawing is skipped.
      if (z < rule.Area->MinZoomFill) continue;
      if (rule.Area->GraphStyle[s] == Enum_AreaGraphStyle::EcontourBlend) {
        trace_.DrawPolyLineWithFeature(ContourBlendLine(*rule.Area, s), z);
      } else {
        trace_.DrawPolygonFeature(*rule.Area, z);
      }
    } else if (line) {
      trace_.BuildUnSeg(PreviewCentreLine(z));
      if (z < rule.Line->MinZoom) continue;
      if (tab == TPreviewTab::Tunnel || tab == TPreviewTab::Bridge) {
        // The bridge flag is set for this one draw and cleared again, so later draws do not
        // inherit it. The pen is read afresh afterwards, which keeps other pen changes made in
        // between.
        TTracePen pen = trace_.Pen();
        pen.Bridge = tab == TPreviewTab::Bridge;
        trace_.SetPen(pen);
        trace_.DrawPolyLineFeatureTunnelBridge(*rule.Line, tab == TPreviewTab::Tunnel, z);
        pen = trace_.Pen();
        pen.Bridge = false;
        trace_.SetPen(pen);
      } else {
        trace_.DrawPolyLineWithFeature(*rule.Line, z);
      }
    }
  }

  // Rows below the kind's minimum zoom say so.
  const std::int32_t minZoom = PreviewMinZoom(rule);
  // Without a matching record the minimum zoom is 21, and this test keeps the message off all
  // rows.
  if (area || line || node) {
    // The bound on z is needed because a symbol's minimum zoom can be 21, one past the last row.
    for (std::int32_t z = kRuleMinZoom; z <= kRuleMaxZoom && z < minZoom; ++z) {
      DrawSampleText(kCentreX, LabelRowY(z), "Zoom " + std::to_string(z) + " < Min Zoom", 1, 1, 0, kMinZoomTextStyle,
                     kMinZoomTextSize);
    }
  }

  // Labels and symbols.
  for (std::int32_t z = kRuleMinZoom; z <= kRuleMaxZoom; ++z) {
    const std::size_t s = Slot(z);
    const std::int32_t y = LabelRowY(z);
    if (area && tab == TPreviewTab::LabelArea) {
      const Type_RuleAreaNew& a = *rule.Area;
      // A label needs both limits: with fill from 10 and label from 8, the first label appears at
      // 10.
      if (z >= a.MinZoomFill && z >= a.MinZoomLabel) {
        DrawSampleText(kCentreX, y, rule.StrVal, 1, 1, RedLow(a.LabelColor[s]), LabelStyleItem(a.LabelStyle[s]),
                       a.LabelSize[s]);
      }
    } else if (line && LineLabelTab(tab)) {
      const Type_RuleLineNew& l = *rule.Line;
      // The line's own minimum zoom also holds back its reference and name.
      if (z < l.MinZoom) continue;
      if (tab == TPreviewTab::ReferenceLine && z >= l.MinZoomLabel) {
        // The plate colour goes in with blue in the low byte, while the text colours are passed
        // with red there.
        DrawSampleRef(kCentreX, BlueLow(l.LabelColor[s]), LabelStyleItem(l.LabelStyle[s]), l.LabelSize[s], y,
                      rule.FontRef);
      }
      if (tab == TPreviewTab::NameLine && z >= l.MinZoomLabel2) {
        DrawSampleText(kCentreX, y, rule.StrVal, 1, 1, RedLow(l.Label2Color[s]), LabelStyleItem(l.Label2Style[s]),
                       l.Label2Size[s]);
      }
    } else if (node && tab == TPreviewTab::SymbolNode) {
      if (z < node->MinZoomSymbol) continue;
      const std::uint16_t index = node->ImageIndex[s];
      if (index >= SymbolTable.size()) continue;  // no such symbol: nothing drawn
      const TSymbolPngRawSVG& symbol = SymbolTable[index];
      // A table entry without image data leaves its row empty.
      if (symbol.RawPng.empty()) continue;
      // Centred vertically by integer halves: a height of 21 puts the top 10 pixels above the
      // centre line.
      const std::int32_t left = kCentreX, top = PreviewCentreLine(z) - symbol.pngHeight / 2;
      trace_.DrawPngRawDCText(symbol, TRect{left, top, left + symbol.pngWidth, top + symbol.pngHeight});
    } else if (rule.Node && !rule.Place && tab == TPreviewTab::LabelNode) {
      if (z < node->MinZoomLabel) continue;
      DrawSampleText(kCentreX, y, "Sample", 0, 1, RedLow(node->LabelColor[s]), LabelStyleItem(node->FontStyle[s]),
                     node->FontSize[s]);
    } else if (rule.Place && tab == TPreviewTab::PlaceNode) {
      const Type_RuleNodePlaceNew& p = *rule.Place;
      if (z < p.MinZoomLabel) continue;
      // Vertical mode 2 leaves y unshifted, so the captions and both numbers share one y although
      // their sizes differ.
      DrawSampleText(3, y, "4 Sizes :", 2, 0, kPlaceCaptionGrey, kPlaceCaptionStyle, kMinZoomTextSize);
      DrawSampleText(110, y, "to", 2, 1, kPlaceCaptionGrey, kPlaceCaptionStyle, kMinZoomTextSize);
      const std::int32_t style = LabelStyleItem(p.FontStyle[s]);
      // Only the first and last population classes are shown, each size written as a number in
      // that very size; a size of 0 draws nothing.
      const std::int32_t first = p.Pop[s][0].Size, last = p.Pop[s][kPlacePopClasses - 1].Size;
      DrawSampleText(75, y, std::to_string(first), 2, 1, RedLow(p.LabelColor[s]), style, first);
      DrawSampleText(142, y, std::to_string(last), 2, 1, RedLow(p.LabelColor[s]), style, last);
    }
  }
}

}  // namespace tavra::viewer::styleeditor
