// The legend of a style: every rule in force at zooms 6, 10, 13, 16 and 18,
// one row per rule and one cell per zoom, each cell a band of the style
// editor's preview strip of the rule around that zoom's row (an area's sample
// rectangle, a line's sample segment, a node's symbol), drawn by the one
// preview painter. The picture is Qt-free; the tool writes the names over it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/style/MapStyle.h"
#include "viewer/foundation/style/StyleTree.h"
#include "viewer/tools/styleeditor/preview/PaintPreview.h"

namespace tavra::tools {

inline constexpr std::array<std::int32_t, 5> kLegendZooms{6, 10, 13, 16, 18};
inline constexpr std::int32_t kLegendNameWidth = 240;
inline constexpr std::int32_t kLegendCellWidth = viewer::styleeditor::kPreviewWidth;
inline constexpr std::int32_t kLegendRowHeight = 24;
inline constexpr std::int32_t kLegendHeaderHeight = 20;
// The paper the samples are drawn on (red 241, green 238, blue 232).
inline constexpr std::uint32_t kLegendPaper = 0xF1EEE8;

struct LegendRow {
  viewer::StyleKind Kind = viewer::StyleKind::Area;
  const viewer::TJosm* Entry = nullptr;
  std::string Name;  // the rule's identifier
};

// The rules of `style` (areas, then lines, then nodes, each in drawing order).
std::vector<LegendRow> LegendRows(const viewer::TMapStyle& style);

// The picture: a header band, then one row per rule; the name column and
// the header are left as paper.
viewer::TImageBGRA DrawLegend(const std::vector<LegendRow>& rows);

// Where a zoom's cell of a row lies (its left, top corner).
std::int32_t LegendCellLeft(std::size_t zoomIndex);
std::int32_t LegendRowTop(std::size_t row);

}  // namespace tavra::tools
