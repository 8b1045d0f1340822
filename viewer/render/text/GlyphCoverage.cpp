/*
 * Turns glyph outlines in 16.16 fixed point into rows of pixel coverage, sampled on eight sub-rows
 * per pixel row with x held to 1/8 pixel. RenderGlyphCoverage converts and clips the polygons, has
 * EdgeRows record where their edges cross each sub-row, then passes every covered pixel row to a
 * callback from top to bottom. Two wrappers gather those rows, one into a compact record indexed
 * by row and one into a list of positioned lines. The cache at the end keeps finished records by
 * style, size and code point, and does no rendering itself.
 */
#include "viewer/render/text/GlyphCoverage.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace tavra::viewer {

TGlyphCoverageCache GlyphCoverageCache;

void FreeGlyphCoverageCache() noexcept {
  GlyphCoverageCache.Clear();
}

namespace {

// 16.16 to 1/8 pixel, rounding up from 1/16 of a sub-pixel below.
std::int32_t ToSubPixel(TFixed v) noexcept {
  // One sub-pixel is 8192 units. Exactly half rounds down and anything above it rounds up: 4096
  // gives 0, 4097 gives 1. The sum is taken in 64 bits so that large values cannot overflow.
  return static_cast<std::int32_t>((static_cast<std::int64_t>(v) + 4095) >> 13);
}

// A ring vertex with both coordinates in 1/8 pixel.
struct SubPoint {
  std::int32_t x;
  std::int32_t y;
};

// The x positions of the edges crossing each sub-row of the clip rows.
class EdgeRows {
 public:
  // All four bounds are inclusive sub-pixels, and bottom must not be less than top because their
  // difference sizes the row table.
  EdgeRows(std::int32_t top, std::int32_t bottom, std::int32_t left, std::int32_t right)
      : top_(top), left_(left), right_(right), rows_(static_cast<std::size_t>(bottom - top + 1)) {}

  void Record(std::int32_t y, std::int32_t x) {
    if (y < top_ || y >= top_ + static_cast<std::int32_t>(rows_.size())) return;
    // An x outside the clip is moved to its border, not dropped: dropping it would break the
    // pairing of crossings, and a shape that starts left of the clip would lose its visible part.
    rows_[static_cast<std::size_t>(y - top_)].push_back(std::clamp(x, left_, right_));
  }

  // One closed ring. Every edge records its x on each sub-row y with
  // top <= y < bottom of the edge (half-open), so a vertex shared by two
  // edges, a turning point or a horizontal edge never leaves a sub-row with
  // an odd number of crossings, and a shape covers exactly its own rows.
  void AddRing(const std::vector<SubPoint>& ring) {
    const std::size_t n = ring.size();
    const std::int64_t clipBottom = top_ + static_cast<std::int64_t>(rows_.size()) - 1;
    for (std::size_t i = 0; i < n; ++i) {
      SubPoint a = ring[i];
      SubPoint b = ring[(i + 1) % n];
      if (a.y == b.y) continue;
      // Walking from the upper end makes dy positive and gives the same crossings whichever way
      // the ring runs.
      if (a.y > b.y) std::swap(a, b);
      const std::int64_t dy = std::int64_t{b.y} - a.y;
      const std::int64_t dx = std::abs(std::int64_t{b.x} - a.x);
      const std::int64_t sx = b.x >= a.x ? 1 : -1;
      // x advances by dx / dy per sub-row with the remainder carried, the
      // error term starting at (dx mod dy) / 2; only the sub-rows inside the
      // clip rows are walked.
      const std::int64_t error = (dx % dy) / 2;
      // Each x is computed directly from k, so starting partway down gives the same values as
      // walking from the top. With top_ 10 and a.y 4 the walk starts at k = 6. The limit dy - 1
      // leaves out the lower end, which belongs to the next edge.
      const std::int64_t first = std::max<std::int64_t>(0, top_ - std::int64_t{a.y});
      const std::int64_t last = std::min<std::int64_t>(dy - 1, clipBottom - a.y);
      for (std::int64_t k = first; k <= last; ++k) {
        // For dx 5 and dy 3 the error term is 1, so k = 0, 1, 2 moves x by 0, 2, 3. The division
        // works on non-negative numbers and sx is applied afterwards, so a leftward edge mirrors a
        // rightward one.
        const std::int64_t x = a.x + sx * ((k * dx + error) / dy);
        Record(static_cast<std::int32_t>(a.y + k), static_cast<std::int32_t>(x));
      }
    }
  }

  // Fills by the even-odd rule: sorted crossings are taken in pairs, so a ring inside another cuts
  // a hole whatever its direction. A first pass over the sub-rows sorts them and finds the x
  // extent, and a second adds up the spans. Call it after all rings are added.
  template <typename Sink>
  void EmitRows(Sink&& sink) {
    std::vector<std::int32_t> differences;
    const auto count = static_cast<std::int32_t>(rows_.size());
    // Pixel rows of the sub-rows held (top_ may not be a multiple of 8).
    const std::int32_t firstPixelRow = top_ >> 3;
    const std::int32_t lastPixelRow = (top_ + count - 1) >> 3;
    for (std::int32_t py = firstPixelRow; py <= lastPixelRow; ++py) {
      std::int32_t minX = std::numeric_limits<std::int32_t>::max();
      std::int32_t maxX = std::numeric_limits<std::int32_t>::min();
      bool any = false;
      for (std::int32_t sub = 0; sub < kSubPixels; ++sub) {
        const std::int32_t index = py * kSubPixels + sub - top_;
        if (index < 0 || index >= count) continue;
        auto& points = rows_[static_cast<std::size_t>(index)];
        if (points.size() < 2) continue;
        std::sort(points.begin(), points.end());
        minX = std::min(minX, points.front());
        maxX = std::max(maxX, points.back());
        any = true;
      }
      if (!any) continue;
      const std::int32_t px0 = minX >> 3;
      // Rounding up can leave a zero pixel at the end of the row. The two extra entries in
      // differences leave room for the writes at e + 1.
      const std::int32_t px1 = (maxX + 7) >> 3;
      const std::int32_t span = px1 - px0 + 1;
      differences.assign(static_cast<std::size_t>(span) + 2, 0);
      for (std::int32_t sub = 0; sub < kSubPixels; ++sub) {
        const std::int32_t index = py * kSubPixels + sub - top_;
        if (index < 0 || index >= count) continue;
        const auto& points = rows_[static_cast<std::size_t>(index)];
        for (std::size_t k = 0; k + 1 < points.size(); k += 2) {
          const std::int32_t start = points[k];
          const std::int32_t end = points[k + 1];
          const auto s = static_cast<std::size_t>((start >> 3) - px0);
          const auto e = static_cast<std::size_t>((end >> 3) - px0);
          // Each span adds a step up at its start and a step down at its end, split over two
          // pixels by the sub-pixel part; a whole pixel gains 7 per sub-row. With px0 1, start 10
          // and end 21, the entries become 5, 0, -5 and their running sum gives coverage 5, 5, 0.
          differences[s] += 7 - (start & 7);
          differences[s + 1] += start & 7;
          differences[e] -= 7 - (end & 7);
          differences[e + 1] -= end & 7;
        }
      }
      std::int32_t sum = 0;
      bool covered = false;
      for (std::int32_t i = 0; i < span; ++i) {
        sum += differences[static_cast<std::size_t>(i)];
        // The sum itself stays unclamped, since later steps down must cancel the full steps up.
        differences[static_cast<std::size_t>(i)] = std::clamp(sum, 0, kFullCoverage);
        covered = covered || sum > 0;
      }
      if (!covered) continue;  // only zero-width spans (vertices touching the row)
      // The span views a buffer that the next row overwrites, so the sink must copy what it keeps.
      sink(py, px0, std::span<const std::int32_t>(differences.data(), static_cast<std::size_t>(span)));
    }
  }

 private:
  std::int32_t top_;
  std::int32_t left_;
  std::int32_t right_;
  std::vector<std::vector<std::int32_t>> rows_;
};

}  // namespace

void RenderGlyphCoverage(const TArrayOfArrayOfFixedPoint& polygons, const TScanClip& clip,
                         const TCoverageRowSink& row) {
  std::vector<std::vector<SubPoint>> rings;
  std::int32_t minY = std::numeric_limits<std::int32_t>::max();
  std::int32_t maxY = std::numeric_limits<std::int32_t>::min();
  for (const auto& polygon : polygons) {
    // Fewer than three points enclose no area.
    if (polygon.size() < 3) continue;
    std::vector<SubPoint> ring;
    ring.reserve(polygon.size());
    for (const TFixedPoint& p : polygon) {
      ring.push_back({ToSubPixel(p.X), ToSubPixel(p.Y)});
      minY = std::min(minY, ring.back().y);
      maxY = std::max(maxY, ring.back().y);
    }
    rings.push_back(std::move(ring));
  }
  if (rings.empty()) return;
  // The clip rows in sub-pixels, narrowed to the glyph's own rows.
  const std::int64_t top = std::max<std::int64_t>(std::int64_t{clip.Top} * kSubPixels, minY);
  // clip.Bottom is inclusive, so its last sub-row counts: Bottom 2 ends at 23. Narrowing to the
  // glyph keeps the row table as small as its height, even under a huge clip.
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{clip.Bottom} * kSubPixels + kSubPixels - 1, maxY);
  if (top > bottom) return;
  EdgeRows edges(static_cast<std::int32_t>(top), static_cast<std::int32_t>(bottom), clip.Left * kSubPixels,
                 clip.Right * kSubPixels + kSubPixels - 1);
  // Every ring must be recorded before rows are emitted, or holes would not pair with their outer
  // ring.
  for (const auto& ring : rings) edges.AddRing(ring);
  edges.EmitRows(row);
}

TBufferCaracterGlyph RenderGlyphRecord(const TArrayOfArrayOfFixedPoint& polygons) {
  TBufferCaracterGlyph glyph;
  constexpr std::int32_t kLimit = std::numeric_limits<std::int16_t>::max();
  // Limits the rows and starting columns to what the 16-bit MinY and MinX can hold.
  TScanClip clip{-kLimit, -kLimit, kLimit, kLimit};
  bool first = true;
  RenderGlyphCoverage(polygons, clip, [&](std::int32_t y, std::int32_t x, std::span<const std::int32_t> coverage) {
    if (first) {
      // The first covered row fixes the origin, so Car[i] is pixel row MinY + i. Covered rows 3
      // and 5 give three entries with the middle one empty.
      glyph.MinY = static_cast<std::int16_t>(y);
      first = false;
    }
    // Rows come in ascending order; rows without coverage are left empty.
    glyph.Car.resize(static_cast<std::size_t>(y - glyph.MinY) + 1);
    TBufferLineGlyph& line = glyph.Car.back();
    line.MinX = static_cast<std::int16_t>(x);
    line.Buffer.assign(coverage.begin(), coverage.end());
  });
  return glyph;
}

// Each line carries its own position, so uncovered rows need no placeholder here.
TBufferCaracterGlyphNew RenderGlyphLines(const TArrayOfArrayOfFixedPoint& polygons, const TScanClip& clip) {
  TBufferCaracterGlyphNew lines;
  RenderGlyphCoverage(polygons, clip, [&](std::int32_t y, std::int32_t x, std::span<const std::int32_t> coverage) {
    TBufferLineGlyphNew line;
    line.X = x;
    line.Y = y;
    line.Buffer.assign(coverage.begin(), coverage.end());
    lines.Car.push_back(std::move(line));
  });
  return lines;
}

// Null means either that the glyph is not cacheable or that it has not been stored yet. The record
// sits behind its own pointer, so storing other glyphs does not move it.
const TBufferCaracterGlyph* TGlyphCoverageCache::Find(TStyle style, std::int32_t size, std::uint32_t codePoint) const {
  if (!Cacheable(size, codePoint)) return nullptr;
  const auto it = entries_.find(Key(style, size, codePoint));
  return it == entries_.end() ? nullptr : it->second.get();
}

const TBufferCaracterGlyph& TGlyphCoverageCache::Store(TStyle style, std::int32_t size, std::uint32_t codePoint,
                                                       TBufferCaracterGlyph coverage) {
  ++renders_;
  auto& slot = entries_[Key(style, size, codePoint)];
  // Storing under a key already present destroys the earlier record, and pointers that Find
  // returned for it become invalid.
  slot = std::make_unique<TBufferCaracterGlyph>(std::move(coverage));
  return *slot;
}

// Both ends are inclusive. The low 16 bits of the key are compared as the code point, so matching
// glyphs go in every style and size.
void TGlyphCoverageCache::FreeRange(std::uint32_t first, std::uint32_t last) {
  std::erase_if(entries_, [first, last](const auto& entry) {
    const std::uint32_t codePoint = entry.first & 0xFFFFu;
    return codePoint >= first && codePoint <= last;
  });
}

}  // namespace tavra::viewer
