// A small painter for the text-only layer: shields and box outlines are
// written as plain pixels whose top byte is 0, which the composition copies
// onto the map unchanged. It never writes the empty marker 0xFEFEFEFE.
#pragma once

#include <cstdint>
#include <span>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

// A 32-bit layer stored bottom-up, given by the address of its top row.
struct TLayerTarget {
  std::uint32_t* Top = nullptr;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  explicit operator bool() const noexcept { return Top != nullptr && Width > 0 && Height > 0; }
};

// Colours are 0x00RRGGBB; pixels outside the layer are dropped.
class TLabelPainter {
 public:
  explicit TLabelPainter(TLayerTarget layer) noexcept : layer_(layer) {}
  void Pixel(std::int32_t x, std::int32_t y, std::uint32_t colour) noexcept;
  void Line(TPointXY a, TPointXY b, std::uint32_t colour) noexcept;
  // The closed outline of a polygon, 1 pixel wide.
  void Outline(std::span<const TPointXY> points, std::uint32_t colour) noexcept;
  // A rectangle from (left, top) to (right, bottom), exclusive of right and
  // bottom as the platform draws it, with corner ellipses of ew x eh pixels,
  // filled with `brush` and outlined 1 pixel wide with `pen`.
  void RoundRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::int32_t ew,
                 std::int32_t eh, std::uint32_t brush, std::uint32_t pen) noexcept;

 private:
  TLayerTarget layer_;
};

}  // namespace tavra::viewer
