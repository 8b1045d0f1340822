#include "tools/style-legend/StyleLegend.h"

#include <algorithm>

#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/RasterSettings.h"

namespace tavra::tools {

using namespace viewer;

namespace {

constexpr std::size_t kNamePrefix = 2;  // the kind's two characters before the identifier
// The sample rectangle of an area and the centre line of a line, within a cell.
constexpr std::int32_t kAreaTop = 4, kAreaHeight = 16, kLineY = 12;

// A cell's pixels, bottom row first as the drawing buffers expect.
class Cell {
 public:
  Cell() : pixels_(static_cast<std::size_t>(kLegendCellWidth) * kLegendRowHeight, kLegendPaper) {}
  TTracePoly Object(TRasterSettings& settings) {
    return TTracePoly(settings, reinterpret_cast<std::uint8_t*>(pixels_.data()), kLegendCellWidth * 4,
                      kLegendRowHeight);
  }
  std::uint32_t At(std::int32_t x, std::int32_t y) const {
    return pixels_[static_cast<std::size_t>(kLegendRowHeight - 1 - y) * kLegendCellWidth + static_cast<std::size_t>(x)];
  }

 private:
  std::vector<std::uint32_t> pixels_;
};

const Type_RuleNodeNew* NodeRecord(const TJosm& e) {
  return e.RuleNodePlacePop ? e.RuleNodePlacePop : e.RuleNode;
}

void DrawCell(const LegendRow& row, std::int32_t zoom, TRasterSettings& settings, Cell& cell) {
  TTracePoly preview = cell.Object(settings);
  const TJosm& e = *row.Entry;
  if (row.Kind == StyleKind::Area && e.RuleArea) {
    if (zoom < e.RuleArea->MinZoomFill) return;
    preview.BuildUnRectangle(kAreaTop, kAreaHeight);
    preview.DrawPolygonFeature(*e.RuleArea, zoom);
  } else if (row.Kind == StyleKind::Line && e.RuleLine) {
    if (zoom < e.RuleLine->MinZoom) return;
    preview.BuildUnSeg(kLineY);
    preview.DrawPolyLineWithFeature(*e.RuleLine, zoom);
  } else if (const Type_RuleNodeNew* n = NodeRecord(e)) {
    if (zoom < n->MinZoomSymbol) return;
    const std::uint16_t index = n->ImageIndex[static_cast<std::size_t>(zoom - kRuleMinZoom)];
    if (index >= SymbolTable.size()) return;
    const TSymbolPngRawSVG& symbol = SymbolTable[index];
    const std::int32_t left = kLegendCellWidth / 2, top = kLineY - symbol.pngHeight / 2;
    preview.DrawPngRawDCText(symbol, TRect{left, top, left + symbol.pngWidth, top + symbol.pngHeight});
  }
}

void Append(std::vector<LegendRow>& rows, StyleKind kind, const PtTabJosm& order) {
  for (const TJosm* e : order)
    rows.push_back({kind, e, e->StrKVOldTavra.substr(std::min(kNamePrefix, e->StrKVOldTavra.size()))});
}

}  // namespace

std::int32_t LegendCellLeft(std::size_t zoomIndex) {
  return kLegendNameWidth + static_cast<std::int32_t>(zoomIndex) * kLegendCellWidth;
}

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
  InitRasterTables();
  TImageBGRA image;
  image.Width = LegendCellLeft(kLegendZooms.size());
  image.Height = LegendRowTop(rows.size());
  image.Pixels.resize(static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * 4);
  for (std::size_t p = 0; p < image.Pixels.size(); p += 4) {
    image.Pixels[p] = kLegendPaper & 0xFF;
    image.Pixels[p + 1] = (kLegendPaper >> 8) & 0xFF;
    image.Pixels[p + 2] = (kLegendPaper >> 16) & 0xFF;
    image.Pixels[p + 3] = 0xFF;
  }
  // The samples are clipped to their own cell.
  TRasterSettings settings;
  settings.ClpRect = {0, 0, kLegendCellWidth - 1, kLegendRowHeight - 1};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t z = 0; z < kLegendZooms.size(); ++z) {
      Cell cell;
      DrawCell(rows[r], kLegendZooms[z], settings, cell);
      for (std::int32_t y = 0; y < kLegendRowHeight; ++y)
        for (std::int32_t x = 0; x < kLegendCellWidth; ++x) {
          const std::uint32_t pixel = cell.At(x, y);
          const auto at = (static_cast<std::size_t>(LegendRowTop(r) + y) * static_cast<std::size_t>(image.Width) +
                           static_cast<std::size_t>(LegendCellLeft(z) + x)) *
                          4;
          image.Pixels[at] = static_cast<std::uint8_t>(pixel);
          image.Pixels[at + 1] = static_cast<std::uint8_t>(pixel >> 8);
          image.Pixels[at + 2] = static_cast<std::uint8_t>(pixel >> 16);
        }
    }
  }
  return image;
}

}  // namespace tavra::tools
