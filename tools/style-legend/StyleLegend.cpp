/*
 * Turns the rules of a style into one picture, a grid with a row per rule and a cell per zoom.
 * LegendRows flattens the style's three rule lists into rows, and DrawLegend paints each rule once
 * with the editor's painter and copies one band of that strip into each cell. LegendCellLeft and
 * LegendRowTop define the grid for the drawing here and for the captions written over it later, so
 * the two stay aligned. The rows point into the style, which must outlive them.
 */
#include "tools/style-legend/StyleLegend.h"

#include <algorithm>

#include "viewer/tools/styleeditor/preview/PaintPreview.h"

namespace tavra::tools {

using namespace viewer;

namespace {

constexpr std::size_t kNamePrefix = 2;  // the kind's two characters before the identifier

// The editor's preview of a rule on the tab that shows its sample.
styleeditor::TPreviewRule PreviewOf(const LegendRow& row) {
  styleeditor::TPreviewRule rule;
  const TJosm& e = *row.Entry;
  // Sets one rule slot and the tab that goes with it; the other slots keep their defaults.
  switch (row.Kind) {
    case StyleKind::Area:
      rule.Area = e.RuleArea;
      rule.Tab = styleeditor::TPreviewTab::FeatureArea;
      break;
    case StyleKind::Line:
      rule.Line = e.RuleLine;
      rule.Tab = styleeditor::TPreviewTab::FeatureLine;
      break;
    case StyleKind::Node:
      // A node entry may carry a place rule; when it does, that one is shown and RuleNode is left
      // out.
      if (e.RuleNodePlacePop) {
        rule.Place = e.RuleNodePlacePop;
      } else {
        rule.Node = e.RuleNode;
      }
      rule.Tab = styleeditor::TPreviewTab::SymbolNode;
      break;
  }
  return rule;
}

// The prefix length is capped at the string's size because substr throws when it starts past the
// end; a one-character string gives an empty name.
void Append(std::vector<LegendRow>& rows, StyleKind kind, const PtTabJosm& order) {
  for (const TJosm* e : order)
    rows.push_back({kind, e, e->StrKVOldTavra.substr(std::min(kNamePrefix, e->StrKVOldTavra.size()))});
}

}  // namespace

// Passing the number of zooms gives the right edge of the last cell, which DrawLegend uses as the
// picture's width.
std::int32_t LegendCellLeft(std::size_t zoomIndex) {
  return kLegendNameWidth + static_cast<std::int32_t>(zoomIndex) * kLegendCellWidth;
}

// Row 3 starts at 20 + 3 * 24 = 92. Passing the number of rows gives the picture's height.
std::int32_t LegendRowTop(std::size_t row) {
  return kLegendHeaderHeight + static_cast<std::int32_t>(row) * kLegendRowHeight;
}

std::vector<LegendRow> LegendRows(const TMapStyle& style) {
  std::vector<LegendRow> rows;
  Append(rows, StyleKind::Area, style.AreaRuleOrder);
  Append(rows, StyleKind::Line, style.LineRuleOrder);
  Append(rows, StyleKind::Node, style.NodeRuleOrder);
  return rows;
}

TImageBGRA DrawLegend(const std::vector<LegendRow>& rows) {
  TImageBGRA image;
  image.Width = LegendCellLeft(kLegendZooms.size());
  image.Height = LegendRowTop(rows.size());
  // Four bytes a pixel; the sides are widened before they are multiplied so that a long legend
  // cannot overflow 32 bits.
  image.Pixels.resize(static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * 4);
  // Bytes are stored blue, green, red, alpha, so the paper 0xF1EEE8 becomes E8 EE F1 FF.
  for (std::size_t p = 0; p < image.Pixels.size(); p += 4) {
    image.Pixels[p] = kLegendPaper & 0xFF;
    image.Pixels[p + 1] = (kLegendPaper >> 8) & 0xFF;
    image.Pixels[p + 2] = (kLegendPaper >> 16) & 0xFF;
    image.Pixels[p + 3] = 0xFF;
  }
  // Each rule is drawn once by the style editor's preview painter; a cell is
  // the band of the strip around its zoom's centre line. Zooms below the
  // rule's first one stay paper.
  styleeditor::TPreviewPainter painter;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const styleeditor::TPreviewRule rule = PreviewOf(rows[r]);
    painter.PaintPreview(rule);
    const std::int32_t first = styleeditor::PreviewMinZoom(rule);
    for (std::size_t z = 0; z < kLegendZooms.size(); ++z) {
      if (kLegendZooms[z] < first) continue;
      // The band runs from 12 pixels above the centre line to 11 below it, 24 in all.
      const std::int32_t top = styleeditor::PreviewCentreLine(kLegendZooms[z]) - kLegendRowHeight / 2;
      for (std::int32_t y = 0; y < kLegendRowHeight; ++y)
        for (std::int32_t x = 0; x < kLegendCellWidth; ++x) {
          const std::uint32_t pixel = painter.At(x, top + y);
          const auto at = (static_cast<std::size_t>(LegendRowTop(r) + y) * static_cast<std::size_t>(image.Width) +
                           static_cast<std::size_t>(LegendCellLeft(z) + x)) *
                          4;
          // Only the colour is copied; alpha keeps the 0xFF of the paper fill, so the cell stays
          // opaque.
          image.Pixels[at] = static_cast<std::uint8_t>(pixel);
          image.Pixels[at + 1] = static_cast<std::uint8_t>(pixel >> 8);
          image.Pixels[at + 2] = static_cast<std::uint8_t>(pixel >> 16);
        }
    }
  }
  return image;
}

}  // namespace tavra::tools
