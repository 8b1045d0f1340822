// Polygon scan conversion: edges become crossings (one per edge and pixel
// row) and explicit spans (the horizontal runs of flat and shallow edges);
// the sorted crossings are filled pair by pair (even-odd) by the span painters.
#include <algorithm>
#include <bit>
#include <cstdlib>

#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/PixelOps.h"
#include "viewer/render/raster/CrossingSpans.h"
#include "viewer/render/raster/PolygonClip.h"
#include "viewer/render/raster/RuleColour.h"

namespace tavra::viewer {

namespace {
// With 15 bits for the column, 17 bits remain for the row: 2^17 - 1.
constexpr std::int32_t kMaxCrossingRow = 131'071;

bool Encodable(const TPointXY& p) noexcept {
  return p.X >= 0 && p.X <= kMaxCrossingColumn && p.Y >= 0 && p.Y <= kMaxCrossingRow;
}
}  // namespace

// Crossings grow upwards from the front of the shared buffer. There is no bounds check here:
// AddEdge reserves the room first.
void TTracePoly::PutCrossing(std::int32_t x, std::int32_t y) noexcept {
  (*FCross)[FIn++] = (static_cast<std::uint32_t>(y) << kCrossingRowShift) | static_cast<std::uint32_t>(x);
}

// Spans grow downwards from the other end, two entries each. The ends are stored in the edge's
// direction, so xa may be greater than xb.
void TTracePoly::PutSpan(std::int32_t xa, std::int32_t xb, std::int32_t y) noexcept {
  const std::uint32_t row = static_cast<std::uint32_t>(y) << kCrossingRowShift;
  FOut -= 2;
  (*FCross)[FOut] = row | static_cast<std::uint32_t>(xa);
  (*FCross)[FOut + 1] = row | static_cast<std::uint32_t>(xb);
}

// Walks the edge and writes one crossing for each row from the start up to, but not including, the
// end row, which the next edge writes. SensVPrev carries the vertical direction from edge to edge,
// so edges must arrive in ring order.
void TTracePoly::AddEdge(TPointXY from, TPointXY to) {
  const std::int32_t x0 = from.X, y0 = from.Y, x1 = to.X, y1 = to.Y;
  const std::int32_t adx = std::abs(x1 - x0), ady = std::abs(y1 - y0);
  // An edge writes at most |dy| + 1 crossings and |dy| + 1 spans of two entries.
  if (!Reserve(3 * static_cast<std::size_t>(ady) + 4)) return;
  // A flat edge leaves SensVPrev alone, so the next sloping edge is compared with the last sloping
  // one.
  if (y1 == y0) {
    PutSpan(x0, x1, y0);
    return;
  }
  SensV = (y1 - y0 <= 0) ? -1 : 1;
  // Where the ring turns up or down, the vertex gets a second crossing to keep its row even. Going
  // from y 2 to 5 and back gives rows 2, 3, 4, 5 two crossings each; without this, rows 2 and 5
  // would have one and couldn't be paired.
  if (SensV != SensVPrev) {
    PutCrossing(x0, y0);
    SensVPrev = SensV;
  }
  const std::int32_t e = SensV;
  const std::int32_t h = x1 >= x0 ? 1 : -1;
  std::int32_t x = x0, y = y0;
  // Steep edge: s is the number of rows per column in 16.16. From (0,0) to (1,3), s = 2, so column
  // 0 takes rows 0 and 1, column 1 takes row 2, and row 3 is left to the next edge.
  if (adx <= ady) {
    const std::int64_t s = ((static_cast<std::int64_t>(ady) + 1) * kFixedOne) / (adx + 1);
    std::int64_t t = static_cast<std::int64_t>(y0 - e) * kFixedOne + kFixedOne / 2;
    std::int64_t p = y0 - e;
    std::int32_t left = ady;  // crossings still to write
    for (std::int32_t k = 0; k < adx; ++k) {
      t += e * s;
      const std::int64_t q = t >> 16;  // floor
      for (std::int64_t r = std::abs(q - p); r > 0 && left > 0; --r, --left) {
        PutCrossing(x, y);
        y += e;
      }
      p = q;
      x += h;
    }
    // The last column takes the remaining rows. A vertical edge skips the loop above and is
    // written wholly here.
    for (; left > 0 && y != y1; --left) {
      PutCrossing(x, y);
      y += e;
    }
  } else {
    // Shallow edge: s is the number of columns per row. From (0,0) to (5,1), s = 3, which gives a
    // crossing at (0,0), the span 0 to 3 in row 0 and the closing span 3 to 5 in row 1.
    const std::int64_t s = ((static_cast<std::int64_t>(adx) + 1) * kFixedOne) / (ady + 1);
    std::int64_t u = static_cast<std::int64_t>(x0 - h) * kFixedOne + kFixedOne / 2;
    std::int64_t p = x0 - h;
    for (std::int32_t k = 0; k < ady; ++k) {
      PutCrossing(x, y);
      u += h * s;
      const std::int64_t q = u >> 16;
      if (q != p) {
        const auto next = static_cast<std::int32_t>(x + (q - p));
        PutSpan(x, std::clamp(next, 0, kMaxCrossingColumn), y);
        x = std::clamp(next, 0, kMaxCrossingColumn);
      }
      p = q;
      y += e;
    }
    // The end row gets only a span, since its crossing belongs to the next edge.
    if (x != x1) PutSpan(x, x1, y1);
  }
}

// Joins consecutive points only. No edge runs from the last point back to the first, so the ring
// has to arrive closed.
void TTracePoly::AddPolygonEdges(const TPointXY* points, std::int32_t n) {
  if (points == nullptr || n < 2 || FCross == nullptr) return;
  // Crossings pack a row and a column into one entry: a point outside the
  // encodable range would alias into another row, so such a ring is clipped first.
  if (!std::all_of(points, points + n, Encodable)) {
    std::vector<TPointXY> copy(points, points + n);
    const std::int32_t m = ClipPolygonToRect(n, copy, {0, 0, kMaxCrossingColumn, kMaxCrossingRow});
    if (m > 2) AddPolygonEdges(copy.data(), m);
    return;
  }
  // Starts with the direction of the last sloping edge, so that the first vertex is judged like
  // the others. Left at 0, it would count as a turn even in the middle of a side and leave its row
  // odd.
  SensVPrev = 0;
  for (std::int32_t i = n - 1; i > 0; --i) {
    if (points[i].Y != points[i - 1].Y) {
      SensVPrev = points[i].Y - points[i - 1].Y <= 0 ? -1 : 1;
      break;
    }
  }
  for (std::int32_t i = 0; i + 1 < n && !FDropped; ++i) AddEdge(points[i], points[i + 1]);
  MaxComptBuffIN = std::max(MaxComptBuffIN, static_cast<std::int32_t>(FIn));
}

// Returns the number of points to use, or 0 when no area remains. The vector may be longer than
// that number, and the count can exceed n by one when a closing point is added.
std::int32_t TTracePoly::ClipRing(std::vector<TPointXY>& points, std::int32_t n, const TRect& rect) {
  n = std::min<std::int32_t>(n, static_cast<std::int32_t>(points.size()));
  if (n <= 2) return 0;
  const TRect clip = BlockClip(rect);
  const auto inside = [&](const TPointXY& p) {
    return p.X >= clip.Left && p.X <= clip.Right && p.Y >= clip.Top && p.Y <= clip.Bottom;
  };
  const auto end = points.begin() + n;
  if (std::all_of(points.begin(), end, inside)) {
    // Wholly inside: the ring is kept as it is (closed when it is not).
    if (points.front() != *(end - 1)) {
      if (points.size() <= static_cast<std::size_t>(n)) points.resize(static_cast<std::size_t>(n) + 1);
      points[static_cast<std::size_t>(n)] = points.front();
      ++n;
    }
    return n;
  }
  const std::int32_t m = ClipPolygonToRect(n, points, clip);
  return m > 2 ? m : 0;
}

// False means either that nothing was left after clipping or that crossings were dropped; in the
// second case, part of the edges may already be in the buffer.
bool TTracePoly::AddClippedRing(std::vector<TPointXY>& points, std::int32_t n, const TRect& rect) {
  const std::int32_t m = ClipRing(points, n, rect);
  if (m == 0) return false;
  AddPolygonEdges(points.data(), m);
  return !FDropped;
}

// Overwrites whole pixels, so the tag byte of coul lands on the canvas with the colour.
void TTracePoly::DrawPolygonFill(std::uint32_t coul) {
  MaxComptBuffIN = std::max(MaxComptBuffIN, static_cast<std::int32_t>(FIn));
  ForEachSpan(true, FWidth, FRowLo, FRowHi, [&](std::int32_t xa, std::int32_t xb, std::int32_t y) {
    std::fill(PixelAt(xa, y), PixelAt(xb, y) + 1, coul);
  });
}

// The tag limits how often a pixel is blended. The first polygon marks it once, a second marks it
// twice, and a third leaves it alone unless it has the selection colour.
void TTracePoly::DrawPolygonBlend(std::uint32_t coul, std::uint8_t blend) {
  MaxComptBuffIN = std::max(MaxComptBuffIN, static_cast<std::int32_t>(FIn));
  // The tag byte is masked off on both sides, so only the colours are compared.
  const bool selection = (coul & 0x00FFFFFFu) == (FSettings->SelectionColor & 0x00FFFFFFu);
  ForEachSpan(false, FWidth, FRowLo, FRowHi, [&](std::int32_t xa, std::int32_t xb, std::int32_t y) {
    for (std::uint32_t *p = PixelAt(xa, y), *end = PixelAt(xb, y) + 1; p != end; ++p) {
      const std::uint32_t old = *p;
      const std::uint32_t tag = ColourTag(old);
      if (tag == kTagBlendedTwice && !selection) continue;
      *p = WithTag(pixel::AlphaOver(old, coul, blend), tag == kTagBlendedOnce ? kTagBlendedTwice : kTagBlendedOnce);
    }
  });
}

void TTracePoly::DrawPolygonHatch(std::uint32_t mask, std::uint32_t coul) {
  MaxComptBuffIN = std::max(MaxComptBuffIN, static_cast<std::int32_t>(FIn));
  ForEachSpan(true, FWidth, FRowLo, FRowHi, [&](std::int32_t xa, std::int32_t xb, std::int32_t y) {
    // The phase comes from the canvas position and not from the span's start, so neighbouring
    // spans join up. Pixels (3,2) and (4,1) both rotate by 5 and test the same bit, which makes
    // the pattern run diagonally.
    std::uint32_t c = std::rotl(mask, (xa + y) % 32);
    for (std::uint32_t *p = PixelAt(xa, y), *end = PixelAt(xb, y) + 1; p != end; ++p) {
      if (c & 0x80000000u) *p = coul;
      c = std::rotl(c, 1);
    }
  });
}

// Draws the hatch alone, with no fill under it. In selection mode, the selection colour replaces
// the rule's.
void TTracePoly::AffichPolygonFeatureTrameOnly(const Type_RuleAreaNew& area, std::int32_t zoom) {
  const std::size_t z = RuleZoomIndex(zoom);
  const std::uint32_t colour =
      FSettings->SelectionMode ? FSettings->SelectionColor : RuleColourToPaint(area.FillColor[z]);
  DrawPolygonHatch(area.PatternUint32[z], colour);
}

// Tiles are placed by x % w and y % h from the canvas origin, so the pattern continues across
// spans and adjoining areas.
void TTracePoly::FillAreaSymbol(const TSymbolPngRawSVG& symbol, std::uint32_t fill, bool withFill) {
  MaxComptBuffIN = std::max(MaxComptBuffIN, static_cast<std::int32_t>(FIn));
  const std::int32_t w = symbol.pngWidth, h = symbol.pngHeight;
  // Needs four bytes per pixel. A shorter buffer or an empty size falls back to the plain fill, or
  // draws nothing without one.
  const bool hasPixels = w > 0 && h > 0 && symbol.RawPng.size() >= static_cast<std::size_t>(w) * h * 4;
  fill = WithTag(fill, 0);
  if (!hasPixels) {
    if (withFill) DrawPolygonFill(fill);
    return;
  }
  // The fourth byte, the symbol's alpha, lands where canvas pixels keep their tag, so ColourTag
  // reads it.
  auto symbolPixel = [&](std::int32_t sx, std::int32_t sy) {
    const std::uint8_t* s = &symbol.RawPng[(static_cast<std::size_t>(sy) * w + sx) * 4];
    return static_cast<std::uint32_t>(s[0]) | (static_cast<std::uint32_t>(s[1]) << 8) |
           (static_cast<std::uint32_t>(s[2]) << 16) | (static_cast<std::uint32_t>(s[3]) << 24);
  };
  if (withFill) {
    // The symbol composed over the fill colour once, then tiled.
    std::vector<std::uint32_t> tile(static_cast<std::size_t>(w) * h);
    for (std::int32_t sy = 0; sy < h; ++sy) {
      for (std::int32_t sx = 0; sx < w; ++sx) {
        const std::uint32_t s = symbolPixel(sx, sy);
        const std::uint32_t a = ColourTag(s);
        std::uint32_t out = 0;
        for (int i = 0; i < 3; ++i) {
          const auto f = static_cast<std::uint32_t>(pixel::Byte(fill, i));
          const auto sv = static_cast<std::uint32_t>(pixel::Byte(s, i));
          // Division by 255 keeps both ends exact: alpha 0 gives the fill and 255 the symbol. With
          // alpha 128, fill 100 and symbol 200, the result is 38,427 / 255 = 150.
          out |= (((255 - a) * f + a * sv + 127) / 255) << (8 * i);
        }
        tile[static_cast<std::size_t>(sy) * w + sx] = out;
      }
    }
    ForEachSpan(true, FWidth, FRowLo, FRowHi, [&](std::int32_t xa, std::int32_t xb, std::int32_t y) {
      const std::uint32_t* row = &tile[static_cast<std::size_t>(y % h) * w];
      std::uint32_t* p = PixelAt(xa, y);
      for (std::int32_t x = xa; x <= xb; ++x, ++p) *p = row[x % w];
    });
    return;
  }
  // Without a fill, the result depends on what the canvas already holds, so each pixel is composed
  // in place.
  ForEachSpan(true, FWidth, FRowLo, FRowHi, [&](std::int32_t xa, std::int32_t xb, std::int32_t y) {
    std::uint32_t* p = PixelAt(xa, y);
    for (std::int32_t x = xa; x <= xb; ++x, ++p) {
      const std::uint32_t s = symbolPixel(x % w, y % h);
      const std::uint32_t a = ColourTag(s);
      if (a == 0) continue;
      // Opaque pixels are copied because the shift by 8 below would darken them: 200 x 255 >> 8 is
      // 199.
      if (a == 255) {
        *p = s;
        continue;
      }
      std::uint32_t out = 0;
      for (int i = 0; i < 3; ++i) {
        const auto sv = static_cast<std::uint32_t>(pixel::Byte(s, i));
        const auto o = static_cast<std::uint32_t>(pixel::Byte(*p, i));
        out |= ((sv * a + o * (255 - a)) >> 8) << (8 * i);
      }
      *p = out;
    }
  });
}

// An index past the end of the symbol table gives the plain fill, or leaves the area unpainted
// when no fill is wanted.
void TTracePoly::FillAreaSymbol(const Type_RuleAreaNew& area, bool withFill, std::int32_t zoom) {
  const std::size_t z = RuleZoomIndex(zoom);
  const std::uint16_t index = area.ImageIndex[z];
  const std::uint32_t fill = RuleColourToPaint(area.FillColor[z]);
  if (index < SymbolTable.size()) {
    FillAreaSymbol(SymbolTable[index], fill, withFill);
  } else if (withFill) {
    DrawPolygonFill(fill);
  }
}

}  // namespace tavra::viewer
