// 8-bit masks and the label collision bitmap, rasterised with the crossing
// machinery of the area fills. Every row and column written or read is
// clipped to the bitmap: the testing operations refuse a shape that leaves
// the bitmap, the write-only operation writes the part inside it.
#include <algorithm>

#include "viewer/render/raster/CrossingSpans.h"
#include "viewer/render/raster/PolygonClip.h"

namespace tavra::viewer {

namespace {
// The land colour painted under land masks (red 241, green 238, blue 232).
constexpr std::uint32_t kLandFillColor = MakeColour(241, 238, 232);

// A Width of zero or less falls back to WidthL. The inside test, the clips and the spans here all
// take their width from this one function, so they agree on the last column.
std::int32_t BitmapWidth(const Bitmap8& bm) noexcept {
  return bm.Width > 0 ? bm.Width : bm.WidthL;
}

// Both upper bounds are exclusive: in a bitmap 100 wide, x = 99 passes and x = 100 fails. With n =
// 0 it answers true, so the callers test the count first.
bool InsideBitmap(const Bitmap8& bm, const TPointXY* points, std::int32_t n) noexcept {
  const std::int32_t w = BitmapWidth(bm), h = bm.Height();
  return std::all_of(points, points + n, [&](const TPointXY& p) { return p.X >= 0 && p.X < w && p.Y >= 0 && p.Y < h; });
}
}  // namespace

// Writes `value` over the spans of the crossings gathered so far, so the edges must have been
// added before.
void TTracePoly::FillBitmapSpans(Bitmap8& bm, std::uint8_t value, bool withExplicitSpans) {
  ForEachSpan(withExplicitSpans, BitmapWidth(bm), 0, bm.Height(),
              [&](std::int32_t xa, std::int32_t xb, std::int32_t y) {
                std::uint8_t* row = bm.Scanline[static_cast<std::size_t>(y)];
                // xb belongs to the span, hence the + 1: xa = 3 and xb = 5 write three bytes.
                std::fill(row + xa, row + xb + 1, value);
              });
}

// Uses one set of crossings twice: first for the mask value in the bitmap, then for the land
// colour on the canvas. The crossings are reset before the checks, so a refused ring leaves none
// from an earlier shape.
void TTracePoly::AffichPolygonBmElevGaPointsClip(Bitmap8& bm, std::int32_t nbGapoints, const TPointXY* points,
                                                 std::uint8_t indCoul) {
  ResetCrossings();
  if (points == nullptr || nbGapoints <= 2 || PtrgaPoints1 == nullptr) return;
  // Clipping changes the ring in place and may append a closing point, so it works on a copy.
  std::vector<TPointXY> ring(points, points + nbGapoints);
  if (!AddClippedRing(ring, nbGapoints, FSettings->ClpRect)) return;
  FillBitmapSpans(bm, indCoul, true);
  DrawPolygonFill(kLandFillColor);
}

// One or two points add no edges. It answers true only when there is at least one pair of
// crossings and none was dropped, because a partial list would test or fill the wrong pixels.
bool TTracePoly::PrepareBitmapRing(std::int32_t nbGapoints, const TPointXY* points) {
  ResetCrossings();
  if (points == nullptr || nbGapoints < 1) return false;
  if (nbGapoints > 2) AddPolygonEdges(points, nbGapoints);
  return FIn >= 2 && !FDropped;
}

// True when no tested pixel holds indCoul. It only reads the bitmap, and leaves the crossings
// sorted.
bool TTracePoly::CollisionTest(const Bitmap8& bm, std::uint8_t indCoul) {
  SortCrossings();
  const std::vector<std::uint32_t>& buffer = *FCross;
  const std::int32_t lastColumn = BitmapWidth(bm) - 1;
  std::size_t i = 0;
  while (i + 1 < FIn) {
    const std::uint32_t a = buffer[i], b = buffer[i + 1];
    const std::int32_t row = CrossingRow(a);
    if (row >= bm.Height()) return false;
    // A crossing without a partner in its row is skipped alone, so the pairing recovers. Rows 5,
    // 5, 6, 7, 7 test the pair of row 5, pass over 6 and test the pair of row 7.
    if (row != CrossingRow(b)) {
      ++i;
      continue;
    }
    const std::uint8_t* line = bm.Scanline[static_cast<std::size_t>(row)];
    // One pixel beyond the right end too, so boxes never touch on their right.
    const std::int32_t xa = std::min(CrossingColumn(a), CrossingColumn(b));
    const std::int32_t xb = std::min(std::max(CrossingColumn(a), CrossingColumn(b)) + 1, lastColumn);
    for (std::int32_t x = xa; x <= xb; ++x) {
      if (line[x] == indCoul) return false;
    }
    i += 2;
  }
  // The loop can end with one entry unread, and its row still has to lie in the bitmap.
  if (i < FIn && CrossingRow(buffer[i]) >= bm.Height()) return false;
  return true;
}

void TTracePoly::CollisionWrite(Bitmap8& bm, std::uint8_t indCoul) {
  FillBitmapSpans(bm, indCoul, false);
}

// Nothing is written until the whole shape has been tested, so a refused label leaves no partial
// mark. The write reuses the crossings of the test.
bool TTracePoly::AffichPolygonBmElevGaPoints(Bitmap8& bm, std::int32_t nbGapoints, const TPointXY* points,
                                             std::uint8_t indCoul) {
  if (points == nullptr || nbGapoints < 1 || !InsideBitmap(bm, points, nbGapoints)) return false;
  if (!PrepareBitmapRing(nbGapoints, points) || !CollisionTest(bm, indCoul)) return false;
  CollisionWrite(bm, indCoul);
  return true;
}

bool TTracePoly::AffichPolygonBmElevGaPointsTest(Bitmap8& bm, std::int32_t nbGapoints, const TPointXY* points,
                                                 std::uint8_t indCoul) {
  if (points == nullptr || nbGapoints < 1 || !InsideBitmap(bm, points, nbGapoints)) return false;
  return PrepareBitmapRing(nbGapoints, points) && CollisionTest(bm, indCoul);
}

// Answers true even when clipping leaves nothing to write. The clip bounds are inclusive, hence
// the - 1 on width and height.
bool TTracePoly::AffichPolygonBmElevGaPointsSansCollision(Bitmap8& bm, std::int32_t nbGapoints, const TPointXY* points,
                                                          std::uint8_t indCoul) {
  if (points == nullptr || nbGapoints <= 2) return true;
  ResetCrossings();
  std::vector<TPointXY> ring(points, points + nbGapoints);
  const std::int32_t n = ClipPolygonToRect(nbGapoints, ring, {0, 0, BitmapWidth(bm) - 1, bm.Height() - 1});
  if (n > 2) AddPolygonEdges(ring.data(), n);
  if (FIn >= 2) CollisionWrite(bm, indCoul);
  return true;
}

}  // namespace tavra::viewer
