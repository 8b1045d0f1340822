// Scan conversion of glyph polygons at one eighth of a pixel, the coverage
// records it produces and the coverage cache shared by all renderers.
//
// Coverage of a pixel is 0..56: 7 per covered sub-row, 8 sub-rows per pixel;
// overlapping contours fill by the even-odd rule. Its alpha is
// coverage x 1167 >> 8 (0..255).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "viewer/render/text/GlyphOutlines.h"

namespace tavra::viewer {

inline constexpr std::int32_t kSubPixels = 8;
inline constexpr std::int32_t kFullCoverage = 56;
inline constexpr std::int32_t kCoverageToAlpha = 1167;
constexpr std::uint32_t CoverageAlpha(std::int32_t coverage) noexcept {
  return coverage <= 0 ? 0u : static_cast<std::uint32_t>((coverage * kCoverageToAlpha) >> 8);
}

// One row of coverage relative to the glyph origin.
struct TBufferLineGlyph {
  std::int16_t MinX = 0;            // first pixel of the line relative to the origin
  std::vector<std::int8_t> Buffer;  // coverage per pixel, 0..56
};
// Coverage of one glyph relative to its origin: row MinY + i is Car[i].
struct TBufferCaracterGlyph {
  std::int16_t MinY = 0;
  std::vector<TBufferLineGlyph> Car;
};
using PBufferCaracterGlyph = std::unique_ptr<TBufferCaracterGlyph>;

// One row of coverage at its position in the layer plane.
struct TBufferLineGlyphNew {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::vector<std::int8_t> Buffer;
};
struct TBufferCaracterGlyphNew {
  std::vector<TBufferLineGlyphNew> Car;
};

// The clip box of a scan in whole pixels (inclusive). Rows outside it are
// dropped; x is clamped into its columns.
struct TScanClip {
  std::int32_t Left = INT32_MIN / 16;
  std::int32_t Top = INT32_MIN / 16;
  std::int32_t Right = INT32_MAX / 16;
  std::int32_t Bottom = INT32_MAX / 16;
};

// Scan-converts the polygons (16.16 points, y downward; polygons of fewer than
// 3 points are skipped) and hands each pixel row with coverage to `row`: its
// y, its first x and the coverage of its pixels.
using TCoverageRowSink = std::function<void(std::int32_t y, std::int32_t x, std::span<const std::int32_t> coverage)>;
void RenderGlyphCoverage(const TArrayOfArrayOfFixedPoint& polygons, const TScanClip& clip, const TCoverageRowSink& row);

// The coverage of polygons whose coordinates are relative to the glyph origin,
// unclipped (so it can be drawn anywhere later).
TBufferCaracterGlyph RenderGlyphRecord(const TArrayOfArrayOfFixedPoint& polygons);
// The coverage of polygons in plane coordinates, clipped to the clip box.
TBufferCaracterGlyphNew RenderGlyphLines(const TArrayOfArrayOfFixedPoint& polygons, const TScanClip& clip);

// Sizes whose unrotated glyphs are kept in the coverage cache.
inline constexpr std::int32_t kMinCachedSize = 4;
inline constexpr std::int32_t kMaxCachedSize = 20;
inline constexpr std::uint32_t kFirstCachedCodePoint = 32;

// Coverage of unrotated, unskewed glyphs by style, size and code point. Only
// what has been drawn takes memory. Shared by the renderers of one glyph set
// without a lock: a map draws its labels from one thread at a time.
class TGlyphCoverageCache {
 public:
  const TBufferCaracterGlyph* Find(TStyle style, std::int32_t size, std::uint32_t codePoint) const;
  const TBufferCaracterGlyph& Store(TStyle style, std::int32_t size, std::uint32_t codePoint,
                                    TBufferCaracterGlyph coverage);
  // Frees the entries of code points first..last (inclusive) of every style and size.
  void FreeRange(std::uint32_t first, std::uint32_t last);
  void Clear() noexcept { entries_.clear(); }
  std::size_t Count() const noexcept { return entries_.size(); }
  // Number of glyphs scan-converted into the cache since it was made.
  std::uint64_t Renders() const noexcept { return renders_; }

  static bool Cacheable(std::int32_t size, std::uint32_t codePoint) noexcept {
    return size >= kMinCachedSize && size <= kMaxCachedSize && codePoint >= kFirstCachedCodePoint &&
           codePoint < static_cast<std::uint32_t>(kGlyphRecordCount);
  }

 private:
  static std::uint32_t Key(TStyle style, std::int32_t size, std::uint32_t codePoint) noexcept {
    return ((static_cast<std::uint32_t>(style) * 32u + static_cast<std::uint32_t>(size)) << 16) | codePoint;
  }
  std::unordered_map<std::uint32_t, PBufferCaracterGlyph> entries_;
  std::uint64_t renders_ = 0;
};

// The cache of the window's glyphs (GlyphOutlineCache).
extern TGlyphCoverageCache GlyphCoverageCache;
void FreeGlyphCoverageCache() noexcept;

// The glyphs a map draws its labels from: the outline tables of the six
// styles and the coverage of their small glyphs. A map drawn headless owns a
// set loaded from the fonts of its own program root, so two maps on two roots
// never see each other's glyphs nor fill one cache from two threads.
struct TGlyphSet {
  TGlyphOutlineTables Outlines;
  TGlyphCoverageCache Coverage;
};

}  // namespace tavra::viewer
