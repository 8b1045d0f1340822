/*
 * Draws shields and box outlines into the label layer as plain pixels. Line and RoundRect both
 * write through Pixel, which drops what lies outside the layer and clears the top byte, so callers
 * may pass shapes that reach beyond the layer.
 */
#include "viewer/render/labels/LabelPainter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tavra::viewer {

namespace {
constexpr std::uint32_t kRgbMask = 0x00FFFFFFu;
}

void TLabelPainter::Pixel(std::int32_t x, std::int32_t y, std::uint32_t colour) noexcept {
  if (!layer_ || x < 0 || y < 0 || x >= layer_.Width || y >= layer_.Height) return;
  // Rows are stored bottom-up, so row y lies y times Width before Top: with a Width of 100, pixel
  // (3, 2) is Top[-197].
  layer_.Top[x - static_cast<std::ptrdiff_t>(y) * layer_.Width] = colour & kRgbMask;
}

void TLabelPainter::Line(TPointXY a, TPointXY b, std::uint32_t colour) noexcept {
  // Bresenham over 64-bit differences: box corners may lie far outside the layer.
  std::int64_t x = a.X, y = a.Y;
  const std::int64_t dx = std::llabs(std::int64_t{b.X} - a.X), dy = -std::llabs(std::int64_t{b.Y} - a.Y);
  const std::int64_t sx = a.X < b.X ? 1 : -1, sy = a.Y < b.Y ? 1 : -1;
  // The limit also bounds the loop below: in an 800 by 600 layer it is 5664 steps.
  if (std::max(dx, -dy) > std::int64_t{4} * (layer_.Width + layer_.Height) + 64) return;  // nothing sensible to draw
  std::int64_t err = dx + dy;
  while (true) {
    Pixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), colour);
    if (x == b.X && y == b.Y) break;
    const std::int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void TLabelPainter::Outline(std::span<const TPointXY> points, std::uint32_t colour) noexcept {
  for (std::size_t i = 0; i + 1 < points.size(); ++i) Line(points[i], points[i + 1], colour);
  if (points.size() > 2 && !(points.front() == points.back())) Line(points.back(), points.front(), colour);
}

void TLabelPainter::RoundRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                              std::int32_t ew, std::int32_t eh, std::uint32_t brush, std::uint32_t pen) noexcept {
  if (right - left < 1 || bottom - top < 1) return;
  const double rx = std::max(0, std::min(ew, right - left)) / 2.0;
  const double ry = std::max(0, std::min(eh, bottom - top)) / 2.0;
  const std::int32_t yFirst = std::max(top, 0), yLast = std::min(bottom - 1, layer_.Height - 1);
  for (std::int32_t y = yFirst; y <= yLast; ++y) {
    // How far the corner ellipse pulls this row in.
    double inset = 0;
    const double cy = y + 0.5;
    const double dyTop = top + ry - cy, dyBottom = cy - (bottom - ry);
    const double dyc = std::max(dyTop, dyBottom);
    // With rx = ry = 5 the top row has dyc = 4.5, so the inset is 5 * (1 - sqrt(1 - 0.81)) = 2.8
    // and the row starts 3 pixels in.
    if (ry > 0 && dyc > 0) inset = rx * (1.0 - std::sqrt(std::max(0.0, 1.0 - (dyc / ry) * (dyc / ry))));
    const auto x0 = static_cast<std::int32_t>(std::lround(left + inset));
    const auto x1 = static_cast<std::int32_t>(std::lround(right - 1 - inset));
    const bool edgeRow = y == top || y == bottom - 1;
    for (std::int32_t x = std::max(x0, 0); x <= std::min(x1, layer_.Width - 1); ++x) {
      // x0 and x1 are the unclipped ends, so a side cut off by the layer gets no pen line at the
      // layer's border.
      Pixel(x, y, edgeRow || x == x0 || x == x1 ? pen : brush);
    }
  }
}

}  // namespace tavra::viewer
