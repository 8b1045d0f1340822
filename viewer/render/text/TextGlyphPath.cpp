// Text along paths, the smoothing of label paths and LCD-filtered text.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/Numeric.h"
#include "viewer/render/text/PixelRuns.h"
#include "viewer/render/text/TextGlyph.h"
#include "viewer/render/text/TextPath.h"

namespace tavra::viewer {

namespace {

constexpr std::uint32_t kPathRgbMask = 0x00FFFFFFu;
// LcdBlendRow takes a filtered pixel equal to this value as having no coverage in any channel and
// skips it.
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;
constexpr double kFixedUnit = kFixedOne;
constexpr int kLcdSamples = 3;  // samples per pixel
constexpr int kLcdTaps = 5;     // sub-pixels one sample spreads over
constexpr double kNormalBlendPx = 2.0;

// Clamps to the 32-bit range, so a point pushed past the end of 16.16 sticks at the limit instead
// of wrapping to the other side.
TFixed Saturate(std::int64_t v) noexcept {
  return static_cast<TFixed>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}
std::int64_t RoundFixed(double v) noexcept {
  return platform::RoundEven64(v);
}
double Px(TFixed v) noexcept {
  return static_cast<double>(v) / kFixedUnit;
}

// The position of a 16.16 glyph point on the path, turned with the path.
class TPathPlacer {
 public:
  // The path needs at least two points, since the last normal is copied from the one before it;
  // GetEx checks this first. The path is held by reference and must outlive the placer.
  // lengths_[k] is the distance in pixels from the start to vertex k, and the repeated last normal
  // gives Place a k + 1 entry on the final segment.
  explicit TPathPlacer(const TArrayOfFixedPoint& path) : path_(path) {
    const std::size_t n = path.size() - 1;
    lengths_.assign(n + 1, 0.0);
    normals_.resize(n + 1);
    for (std::size_t k = 1; k <= n; ++k) {
      lengths_[k] = lengths_[k - 1] + SegmentLengthPx(path[k - 1], path[k]);
      normals_[k - 1] = SegmentNormal(path[k - 1], path[k]);
    }
    normals_[n] = normals_[n - 1];
  }

  // X is read as distance along the path and Y as offset across it. On a path from (0, 0) to (10,
  // 0) pixels, the point (4, -3) gets d = 0.4, base (4, 0) and normal (0, -1), and lands on (4,
  // -3), above the line.
  TFixedPoint Place(TFixedPoint p, bool rotate) const noexcept {
    const std::size_t n = path_.size() - 1;
    const double t = Px(p.X);
    // Stops at the first segment that ends at or after t. A negative t stays on the first segment
    // and gives a negative d, which extends that segment backwards.
    std::size_t k = 0;
    while (k < n - 1 && t > lengths_[k + 1]) ++k;
    double d = 0;
    // A point beyond the end of the path keeps this base, so its distance along the path collapses
    // onto the last vertex.
    TFixedPoint base = path_[n];
    const double segment = lengths_[k + 1] - lengths_[k];
    if (t <= lengths_[k + 1]) {
      // Repeated path points make a segment of length zero, which must not be divided by.
      d = segment > 0 ? (t - lengths_[k]) / segment : 0.0;
      base = {Saturate(path_[k].X + RoundFixed((path_[k + 1].X - static_cast<double>(path_[k].X)) * d)),
              Saturate(path_[k].Y + RoundFixed((path_[k + 1].Y - static_cast<double>(path_[k].Y)) * d))};
    }
    // Without rotation X still follows the path, but the offset stays vertical.
    if (!rotate) return {base.X, Saturate(std::int64_t{p.Y} + base.Y)};
    double nx = normals_[k].X;
    double ny = normals_[k].Y;
    // Within the last 2 pixels before a vertex the normal leans towards the next segment's. The
    // weight is the fraction of the whole segment: at 9 of 10 pixels it is 0.1 of this normal and
    // 0.9 of the next.
    if ((1.0 - d) * segment < kNormalBlendPx) {
      nx = (1.0 - d) * normals_[k].X + d * normals_[k + 1].X;
      ny = (1.0 - d) * normals_[k].Y + d * normals_[k + 1].Y;
    }
    const double y = p.Y;
    return {Saturate(base.X + RoundFixed(-y * nx)), Saturate(base.Y + RoundFixed(-y * ny))};
  }

 private:
  const TArrayOfFixedPoint& path_;
  std::vector<double> lengths_;
  std::vector<TFloatPoint> normals_;
};

}  // namespace

// --- path geometry ------------------------------------------------------------

double PathAngle(TFixedPoint a, TFixedPoint b) noexcept {
  const double dx = static_cast<double>(b.X) - a.X;
  const double dy = static_cast<double>(a.Y) - b.Y;  // y upward
  if (dx == 0 && dy == 0) return std::numbers::pi / 2;
  double angle = std::atan2(dy, dx);
  if (angle < 0) angle += 2 * std::numbers::pi;
  // Adding a full turn to a tiny negative angle can round to exactly 2 pi, which would break the
  // half-open range.
  return angle >= 2 * std::numbers::pi ? 0.0 : angle;
}

// The differences need 64 bits because two 32-bit coordinates can lie almost 2^32 apart; the
// squares are taken in double because they could then exceed 64 bits too.
TFixed FixedDistance(TFixedPoint a, TFixedPoint b) noexcept {
  const std::int64_t dx = std::int64_t{b.X} - a.X;
  const std::int64_t dy = std::int64_t{b.Y} - a.Y;
  const double squared =
      static_cast<double>(dx) * static_cast<double>(dx) + static_cast<double>(dy) * static_cast<double>(dy);
  return Saturate(RoundFixed(std::sqrt(squared)));
}

// The sine is subtracted because angles count y upward while the canvas counts it downward. This
// matches PathAngle, so an offset at PathAngle(p, q) moves from p towards q.
TFixedPoint PolarOffset(TFixedPoint p, double r, double angle) noexcept {
  return {Saturate(p.X + RoundFixed(r * std::cos(angle))), Saturate(p.Y - RoundFixed(r * std::sin(angle)))};
}

// A straight run through b gives -1 and a right angle gives 0. The clamp removes rounding just
// outside the range of a cosine.
double CornerCosine(TFixedPoint a, TFixedPoint b, TFixedPoint c) noexcept {
  const double ux = static_cast<double>(a.X) - b.X, uy = static_cast<double>(a.Y) - b.Y;
  const double vx = static_cast<double>(c.X) - b.X, vy = static_cast<double>(c.Y) - b.Y;
  const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  if (lu == 0 || lv == 0) return 1.0;
  return std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0);
}

float SegmentLengthPx(TFixedPoint a, TFixedPoint b) noexcept {
  return static_cast<float>(std::hypot(Px(b.X) - Px(a.X), Px(b.Y) - Px(a.Y)));
}

TFloatPoint SegmentNormal(TFixedPoint a, TFixedPoint b) noexcept {
  const double dx = Px(b.X) - Px(a.X), dy = Px(b.Y) - Px(a.Y);
  const double length = std::hypot(dx, dy);
  if (length == 0) return {0, 0};
  return {static_cast<float>(dy / length), static_cast<float>(-dx / length)};
}

// For example 1.5 x 2.0 is 98304 x 131072 >> 16 = 196608, which is 3.0. The shift rounds negative
// products downward.
TFixed FixedMul(TFixed a, TFixed b) noexcept {
  return Saturate((std::int64_t{a} * b) >> 16);
}

void TranslateGlyphs(TArrayOfArrayOfArrayOfFixedPoint& glyphs, double dx, double dy) noexcept {
  // The offset is rounded once, so all points move by the same amount and outlines keep their
  // shape unless a coordinate saturates.
  const std::int64_t fx = RoundFixed(dx * kFixedUnit), fy = RoundFixed(dy * kFixedUnit);
  for (auto& glyph : glyphs) {
    for (auto& polygon : glyph) {
      for (TFixedPoint& p : polygon) p = {Saturate(p.X + fx), Saturate(p.Y + fy)};
    }
  }
}

// Replaces each inner corner by two points, one on each side, and repeats while a measured corner
// is still sharp. For (0, 0), (10, 0), (10, 10) in pixels the first pass gives (0, 0), (7, 0),
// (10, 3), (10, 10). The cosine at (7, 0) is about -0.71, above the limit, so another pass
// follows. A path already over the point limit is left unchanged and returns 0.
int SmoothTextPath(TArrayOfFixedPoint& path) {
  if (path.size() <= 2) return 0;
  int passes = 0;
  bool again = true;
  TArrayOfFixedPoint next;
  while (again && passes < kMaxSmoothPasses && path.size() <= kMaxSmoothPoints) {
    again = false;
    ++passes;
    next.clear();
    next.push_back(path.front());
    auto add = [&next](TFixedPoint p) {
      // Equal neighbours would form an empty side, for which CornerCosine returns 1 and so asks
      // for another pass.
      if (!(p == next.back())) next.push_back(p);
    };
    for (std::size_t k = 1; k + 1 < path.size(); ++k) {
      const TFixedPoint prev = path[k - 1], here = path[k], after = path[k + 1];
      // Sides are measured on the old path, not on the points already cut. A 10 pixel side is cut
      // by 3 pixels and a 40 pixel side by 5 instead of 12. Two cuts on one side take at most 0.6
      // of it, so they do not cross.
      const double cutBefore =
          std::min<double>(RoundFixed(kSmoothCornerCut * FixedDistance(here, prev)), kSmoothMaxCut);
      const double cutAfter =
          std::min<double>(RoundFixed(kSmoothCornerCut * FixedDistance(here, after)), kSmoothMaxCut);
      add(PolarOffset(here, cutBefore, PathAngle(here, prev)));
      const TFixedPoint second = PolarOffset(here, cutAfter, PathAngle(here, after));
      // The first cut point fell on the start point and was dropped, so there is no corner to
      // measure yet.
      if (next.size() < 2) {
        again = true;
      } else if (CornerCosine(next[next.size() - 2], next.back(), second) > kSharpCornerCosine) {
        again = true;
      }
      add(second);
    }
    add(path.back());
    path.swap(next);
  }
  return passes;
}

// The divisions round down, so the taps never add up to more than the input: 255 gives 209, 20 and
// 2, and the five taps sum to 209 + 2 x 20 + 2 x 2 = 253.
TLCDDistributionLut::TLCDDistributionLut() noexcept {
  for (int i = 0; i < 256; ++i) {
    const auto k = static_cast<std::size_t>(i);
    FPrimary[k] = static_cast<std::uint8_t>(i * 50 / 61);
    FSecondary[k] = static_cast<std::uint8_t>(i * 5 / 61);
    FTertiary[k] = static_cast<std::uint8_t>(std::floor(i * 0.5 / 61));
  }
}

// The extern declaration in the header gives this const object external linkage.
const TLCDDistributionLut LcdWeights;

// --- text along a path ----------------------------------------------------------

TArrayOfArrayOfArrayOfFixedPoint TTextGlyph::GetEx(const TArrayOfFixedPoint& path, std::u16string_view text, TAlignH,
                                                   TAlignV, bool rotateTextToPath, float) {
  TArrayOfArrayOfArrayOfFixedPoint glyphs;
  if (text.empty() || path.size() < 2) return glyphs;
  const TGlyphInfo* unit0 = Glyph(0);
  if (!unit0) return glyphs;
  PrepareGlyphMatrices();
  // Half the scaled box height of glyph 0, in 16.16. One shift serves the whole text, so the
  // letters keep a common line.
  const std::int64_t shift = RoundFixed(0.5 * unit0->metrics.gmBlackBoxY * static_cast<double>(fScale.sy) * kFixedUnit);
  // Kept unrounded and converted anew for each glyph, so rounding errors do not add up along the
  // text.
  double advance = 0;  // pixels
  for (const char16_t unit : text) {
    const TGlyphInfo* info = Glyph(unit);
    // The first unit without a glyph ends the text; the glyphs before it are still placed.
    if (!info) break;
    const std::int64_t dx = RoundFixed(advance * kFixedUnit);
    // A copy, because the points are overwritten below and the glyph's own outline must stay as it
    // is.
    TArrayOfArrayOfFixedPoint glyph = info->pts;
    for (auto& polygon : glyph) {
      for (TFixedPoint& p : polygon) {
        const TFixedPoint t = ApplyMatrix(fUnrotatedMatrix, p);
        p = {Saturate(t.X + dx), Saturate(t.Y + shift)};
      }
    }
    glyphs.push_back(std::move(glyph));
    advance += info->metrics.gmCellIncX * static_cast<double>(fScale.sx) + fPadding;
  }
  // The text now lies on a straight line starting at 0, so each point's X is its distance along
  // the path.
  const TPathPlacer placer(path);
  for (auto& glyph : glyphs) {
    for (auto& polygon : glyph) {
      for (TFixedPoint& p : polygon) p = placer.Place(p, rotateTextToPath);
    }
  }
  return glyphs;
}

void TTextGlyph::DrawAndOutlineNew(const TArrayOfFixedPoint& path, std::u16string_view text, std::uint32_t fillColor) {
  const TArrayOfArrayOfArrayOfFixedPoint glyphs = GetEx(path, text, TAlignH::aLeft, TAlignV::aBottom, true, 0);
  for (const auto& glyph : glyphs) {
    fbitmapNew = RenderGlyphLines(glyph, LayerClip());
    DrawGlyphLines(fbitmapNew, fillColor, FSizeHalo > 0);
  }
}

// --- LCD text --------------------------------------------------------------------

void TTextGlyph::DrawAndOutlineLCD(float X, float Y, std::u16string_view text, std::uint32_t fillColor) {
  // Only needed to call this overload; its value is not used here.
  TFixedPoint next;
  RenderLcdText(GetEx(X, Y, text, next), fillColor);
}

void TTextGlyph::DrawAndOutPathLCD(const TArrayOfFixedPoint& path, std::u16string_view text, std::uint32_t fillColor) {
  RenderLcdText(GetEx(path, text, TAlignH::aLeft, TAlignV::aBottom, true, 0), fillColor);
}

// Stamps each run once for every offset in a square of side 2 x halo + 1, so a halo of 2 gives up
// to 25 stamps.
void TTextGlyph::LcdHaloStamp(const TBufferCaracterGlyphNew& lines) {
  const std::int32_t halo = FSizeHalo;
  for (const TBufferLineGlyphNew& line : lines.Car) {
    const auto n = static_cast<std::int32_t>(line.Buffer.size());
    // The shared buffer only grows, so entries from n onward may be left from a longer run.
    if (fColorBuffer.size() < line.Buffer.size()) fColorBuffer.resize(line.Buffer.size());
    for (std::int32_t k = 0; k < n; ++k) {
      fColorBuffer[static_cast<std::size_t>(k)] =
          line.Buffer[static_cast<std::size_t>(k)] >= 1 ? FColorHalo : (FColorHalo & kPathRgbMask);
    }
    for (std::int32_t dy = -halo; dy <= halo; ++dy) {
      const std::int32_t y = line.Y + dy;
      if (y < 0 || y >= Height1Glyph) continue;
      for (std::int32_t dx = -halo; dx <= halo; ++dx) {
        const std::int32_t x = line.X + dx;
        // Clips the run to the layer's columns. With x = -3, n = 10 and a wide layer, entries 3 to
        // 9 go to columns 0 to 6.
        const std::int32_t first = std::max(0, -x);
        const std::int32_t last = std::min(n, Width1Glyph - x);
        if (first >= last) continue;
        BlendRunOnce(fColorBuffer.data() + first, LayerRow(PointerBaseDC, y) + x + first, last - first, BlendChar);
      }
    }
  }
}

// Blends one row with a separate weight for each colour channel. Fill colour, weights and layer
// are read at the same byte positions, so they must share one channel order.
void TTextGlyph::LcdBlendRow(const std::uint32_t* filtered, std::int32_t n, std::int32_t x, std::int32_t y,
                             std::uint32_t fillColor) noexcept {
  if (y < 0 || y >= Height1Glyph) return;
  std::uint32_t* row = LayerRow(PointerBaseDC, y);
  for (std::int32_t k = 0; k < n; ++k) {
    const std::int32_t column = x + k;
    if (column < 0 || column >= Width1Glyph || filtered[k] == kOpaqueBlack) continue;
    const std::uint32_t d = row[column];
    // Every pixel written becomes opaque, while skipped pixels keep their old alpha.
    std::uint32_t result = kOpaqueBlack;
    for (std::uint32_t shift = 0; shift < 24; shift += 8) {
      // Signed: text darker than the map pulls the channel down.
      const std::int32_t dc = static_cast<std::int32_t>((d >> shift) & 0xFF);
      const std::int32_t tc = static_cast<std::int32_t>((fillColor >> shift) & 0xFF);
      const std::int32_t w = static_cast<std::int32_t>((filtered[k] >> shift) & 0xFF);
      // Black text on a channel of 200 with weight 253 gives (-200 x 253 x 255) >> 16 = -197,
      // leaving 3. A weight of 0 leaves the channel unchanged.
      const std::int32_t c = ClampInt(dc + (((tc - dc) * w * 255) >> 16), 0, 255);
      result |= static_cast<std::uint32_t>(c) << shift;
    }
    row[column] = result;
  }
}

void TTextGlyph::RenderLcdText(const TArrayOfArrayOfArrayOfFixedPoint& glyphs, std::uint32_t fillColor) {
  if (!PointerBaseDC) return;
  const bool anyPolygon = std::any_of(glyphs.begin(), glyphs.end(), [](const auto& g) { return !g.empty(); });
  if (!anyPolygon) return;
  // All halos are stamped before any fill, so the halo of one letter cannot cover the fill of its
  // neighbour.
  if (FSizeHalo > 0) {
    for (const auto& glyph : glyphs) LcdHaloStamp(RenderGlyphLines(glyph, TScanClip{}));
  }
  // Three samples per pixel across; the box in whole units.
  TArrayOfArrayOfArrayOfFixedPoint wide = glyphs;
  // The limits start reversed, so minX stays above maxX when the polygons hold no points.
  std::int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
  for (auto& glyph : wide) {
    for (auto& polygon : glyph) {
      for (TFixedPoint& p : polygon) {
        const std::int64_t x = std::int64_t{p.X} * kLcdSamples;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min<std::int64_t>(minY, p.Y);
        maxY = std::max<std::int64_t>(maxY, p.Y);
      }
    }
  }
  if (minX > maxX) return;
  // Integer division truncates towards zero, so negative values are rounded away from it by hand:
  // -1 gives -1, not 0.
  auto floorUnit = [](std::int64_t v) { return v >= 0 ? v / kFixedOne : -((-v + kFixedOne - 1) / kFixedOne); };
  auto ceilUnit = [&](std::int64_t v) { return -floorUnit(-v); };
  const std::int64_t x0 = floorUnit(minX), y0 = floorUnit(minY), x1 = ceilUnit(maxX), y1 = ceilUnit(maxY);
  const std::int64_t w64 = x1 - x0 + 1, h64 = y1 - y0 + 1;
  // Keep the temporary image to what can reach the layer.
  if (w64 <= 0 || h64 <= 0 || w64 > std::int64_t{kLcdSamples} * (Width1Glyph + 8) || h64 > Height1Glyph + 8) return;
  // The size test above bounds both values, so they fit 32 bits.
  const auto W = static_cast<std::int32_t>(w64), H = static_cast<std::int32_t>(h64);
  for (auto& glyph : wide) {
    for (auto& polygon : glyph) {
      for (TFixedPoint& p : polygon) {
        // Moves the box to the origin, so sample x0 becomes column 0 of the temporary image and
        // unit row y0 becomes row 0.
        p = {Saturate(std::int64_t{p.X} * kLcdSamples - x0 * kFixedOne), Saturate(std::int64_t{p.Y} - y0 * kFixedOne)};
      }
    }
  }
  // Red byte of a sample = its coverage 0..255 (white over black).
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), 0);
  const TScanClip imageClip{0, 0, W - 1, H - 1};
  for (const auto& glyph : wide) {
    RenderGlyphCoverage(glyph, imageClip, [&](std::int32_t y, std::int32_t x, std::span<const std::int32_t> c) {
      std::uint8_t* row = coverage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(W);
      for (std::size_t i = 0; i < c.size(); ++i) {
        const std::int32_t column = x + static_cast<std::int32_t>(i);
        if (column < 0 || column >= W) continue;
        const std::uint32_t a = CoverageAlpha(c[i]);
        const std::uint32_t d = row[column];
        // Adds coverage to what is still uncovered, so overlapping glyphs do not overflow the
        // byte: 128 over 128 gives 128 + 64 = 192.
        row[column] = static_cast<std::uint8_t>(d + ((255 - d) * a + 127) / 255);
      }
    });
  }
  // Filter each row: sample s spreads over sub-pixels s .. s + 4.
  const std::int32_t pixels = W / kLcdSamples + 2;
  const std::int32_t drawn = std::min(W / kLcdSamples + 1, W - 1) + 1;
  std::vector<std::uint32_t> sub(static_cast<std::size_t>(pixels) * kLcdSamples);
  std::vector<std::uint32_t> filtered(static_cast<std::size_t>(pixels));
  // Divides rounding down, also left of the layer: x0 = 0 gives column -1, which LcdBlendRow
  // skips.
  const auto mapX =
      static_cast<std::int32_t>((x0 - 1 >= 0) ? (x0 - 1) / kLcdSamples : -((-(x0 - 1) + 2) / kLcdSamples));
  for (std::int32_t r = 0; r < H; ++r) {
    // The buffer is shared by all rows, and the taps below add to it.
    std::fill(sub.begin(), sub.end(), 0u);
    const std::uint8_t* row = coverage.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(W);
    for (std::int32_t s = 0; s < W; ++s) {
      const std::uint8_t v = row[s];
      if (v == 0) continue;
      const std::uint8_t taps[kLcdTaps] = {LcdWeights.GetTertiary(v), LcdWeights.GetSecondary(v),
                                           LcdWeights.GetPrimary(v), LcdWeights.GetSecondary(v),
                                           LcdWeights.GetTertiary(v)};
      for (int t = 0; t < kLcdTaps; ++t) sub[static_cast<std::size_t>(s + t)] += taps[t];
    }
    for (std::int32_t k = 0; k < pixels; ++k) {
      const auto base = static_cast<std::size_t>(k) * kLcdSamples;
      // Three neighbouring sub-pixels become the red, green and blue weights, left to right. The
      // set top byte makes an uncovered pixel equal kOpaqueBlack.
      filtered[static_cast<std::size_t>(k)] = kOpaqueBlack | (std::min(sub[base], 255u) << 16) |
                                              (std::min(sub[base + 1], 255u) << 8) | std::min(sub[base + 2], 255u);
    }
    LcdBlendRow(filtered.data(), std::min(drawn, pixels), mapX, static_cast<std::int32_t>(y0) + r, fillColor);
  }
}

}  // namespace tavra::viewer
