// Symbols copied into the pixel block with straight alpha blending.
#include <algorithm>

#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/PixelOps.h"

namespace tavra::viewer {

void TTracePoly::DrawPngRawDCText(const TSymbolPngRawSVG& png, const TRect& rect) {
  const std::int32_t w = png.pngWidth, h = png.pngHeight;
  // Leaves when the buffer holds fewer than four bytes per pixel, as the loops below index it
  // without further checks.
  if (png.RawPng.size() < static_cast<std::size_t>(w) * h * 4 || w == 0 || h == 0) return;
  // The rectangle is clipped to the symbol's size and to the block.
  const std::int32_t top = std::max(rect.Top, FRowLo);
  const std::int32_t left = std::max(rect.Left, 0);
  const std::int32_t bottom = std::min({rect.Bottom, rect.Top + h, FRowHi});
  const std::int32_t right = std::min({rect.Right, rect.Left + w, FWidth});
  for (std::int32_t i = top; i < bottom; ++i) {
    // The source offset counts from the unclipped corner: with rect.Left at -5, left is 0 and
    // reading starts at the symbol's column 5.
    const std::uint8_t* src = &png.RawPng[(static_cast<std::size_t>(i - rect.Top) * w + (left - rect.Left)) * 4];
    std::uint32_t* p = PixelAt(left, i);
    for (std::int32_t j = left; j < right; ++j, src += 4, ++p) {
      const std::uint32_t a = src[3];
      // A fully transparent source pixel leaves the map pixel as it is, its tag included.
      if (a == 0) continue;
      // The source bytes are already in blue, green, red order; the tag byte stays 0, so an opaque
      // symbol pixel also clears the map pixel's tag.
      const std::uint32_t s = static_cast<std::uint32_t>(src[0]) | (static_cast<std::uint32_t>(src[1]) << 8) |
                              (static_cast<std::uint32_t>(src[2]) << 16);
      *p = a == 255 ? s : pixel::AlphaOver(*p, s, a);
    }
  }
}

}  // namespace tavra::viewer
