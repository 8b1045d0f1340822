// Contour lines traced on the view's elevation: the relief pass leaves one
// 16-bit height per canvas pixel and marks the pixels it drew in an 8-bit
// mask; the tracer samples that raster every few pixels, picks levels at a
// fixed interval of metres, runs CONREC (P. Bourke) over the grid cells, one
// parallel iteration per cell row, and can join the segments of each level
// into smoothed polylines, one parallel iteration per level. Each iteration
// writes a list of its own and the lists are joined in order, so one thread
// and many give the same segments.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/render/labels/UnitTEXTGlyph.h"

namespace tavra::viewer {

// The mask byte the relief pass writes on the pixels it drew.
inline constexpr std::uint8_t kReliefMark = 35;
// Grid step in canvas pixels and the factor heights and levels are scaled by.
inline constexpr std::int32_t kContourGridStep = 3;
inline constexpr std::int32_t kContourHeightFactor = 2;
// ClipRectVisibleLarge is the visible rectangle widened by this on every side.
inline constexpr std::int32_t kContourSampleMargin = 20;
// The 32-bit end points of unjoined segments are the coordinates times this.
inline constexpr std::int32_t kContourFixed = 10'000;

// The view's height raster: Width x Height heights in metres, row after row
// from the top; the mask marks with kReliefMark the pixels that hold relief.
struct THeightRaster {
  std::span<const std::int16_t> Heights;
  std::span<const std::uint8_t* const> MaskRows;  // one pointer per row, top row first
  std::int32_t Width = 0;
  std::int32_t Height = 0;
};

// The canvas rectangles of the tracing: samples are taken strictly inside
// the visible one widened by 20 pixels; segments are kept strictly inside
// the visible one, whose right edge counts 2 pixels further in.
struct TContourClip {
  TRect Visible;
  TRect VisibleLarge() const noexcept {
    return {Visible.Left - kContourSampleMargin, Visible.Top - kContourSampleMargin,
            Visible.Right + kContourSampleMargin, Visible.Bottom + kContourSampleMargin};
  }
};

// The joined lines of the labelled levels in canvas pixels: 9 entries for
// 1000 to 9000 m, 9 for 500 to 8500 m and 36 for 1000 (d - 1) + 200 j
// (d = 1..9, j = 1..4). Empty where a level has no line in view.
struct TContourPaths {
  std::array<TTPaths, 9> Thousands;
  std::array<TTPaths, 9> HalfThousands;
  std::array<TTPaths, 36> Steps200;
  // The entry of a level; none for a level of no table.
  TTPaths* Entry(std::int32_t level) noexcept;
  // Moves the entry's paths out (the label pass reads each entry once).
  TTPaths Take(std::int32_t level);
  void Clear() noexcept;
};

// Settings of one tracing.
struct TContourSettings {
  std::int32_t Step = kContourGridStep;              // 1 .. 30
  std::int32_t HeightFactor = kContourHeightFactor;  // 1 .. 10
};

// Fills the 16-bit segment of a contour record from its pixel ends.
TSeg ContourSeg(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) noexcept;

// The sampled grid, row after row: Columns x Rows values, -1 where missing.
struct TContourGrid {
  std::vector<std::int32_t> Values;
  std::int32_t Columns = 0;
  std::int32_t Rows = 0;
  std::int32_t Step = kContourGridStep;
  std::int32_t At(std::int32_t x, std::int32_t y) const noexcept {
    return Values[static_cast<std::size_t>(y) * static_cast<std::size_t>(Columns) + static_cast<std::size_t>(x)];
  }
};

// CONREC over the grid's cells, rows in parallel; the segments in row order,
// kept only strictly inside `clip` (right edge 2 pixels further in).
TabTSegAlt CalcConrecNewMulti(const TContourGrid& grid, std::span<const std::int32_t> levels, std::int32_t heightFactor,
                              const TRect& clip);

// Joins the segments level by level, levels firstLevel .. lastLevel (in
// multiples of the interval) in parallel, and gives the segments of the
// smoothed polylines in level order. With `paths`, the final polylines of
// the labelled levels go into their entries too.
TabTSegAlt VECTORISENewTab(const TabTSegAlt& segments, std::int32_t interval, std::int32_t firstLevel,
                           std::int32_t lastLevel, TContourPaths* paths = nullptr);

// Samples the raster, picks the levels and traces them; with `join` the
// segments are those of the joined polylines (and `paths`, when given, gets
// the lines of the labelled levels). When no sample is valid or no level
// falls in the sampled range, `out` is left as it is.
void CalcIsolineConrec(bool join, TabTSegAlt& out, const THeightRaster& raster, std::int32_t interval,
                       const TContourClip& clip, TContourPaths* paths = nullptr, TContourSettings settings = {});

// Thinning of a polyline with tolerance r (squared distance round(r * r)),
// then consecutive duplicates removed; fewer than two distinct points leave it empty.
void ThinContourLine(std::vector<TPointXY>& line, double tolerance);

}  // namespace tavra::viewer
