/*
 * Turns the bytes of a native glyph outline into polygons of fixed-point vertices, replacing
 * curves by short line segments. ConvertGlyphOutline walks the polygons and, within each, the
 * curve records, every one continuing from the last vertex so far. Curves are converted to float
 * pixels, halved until nearly flat, and rounded back to fixed point. All reads go through
 * BufferReader, and a malformed outline ends in EFontBuildError with no partial result.
 */
#include "viewer/tools/fontbuild/OutlineConverter.h"

#include <cmath>
#include <string>

#include "platform/Numeric.h"
#include "platform/LittleEndian.h"

namespace tavra::viewer::fontbuild {

using platform::AppendLE;
using platform::GetLE;

namespace {

// Deep enough for any curve of a real glyph; stops a degenerate one (infinite
// or NaN coordinates) from splitting forever.
constexpr int kMaxSplitDepth = 24;

TFloatPoint Mid(TFloatPoint a, TFloatPoint b) {
  return {(a.X + b.X) / 2.0f, (a.Y + b.Y) / 2.0f};
}

// The measure is the distance, summed over x and y, between a + c and 2b. For (0,0), (1,2), (2,0)
// it is 4, and for each half it is 1, so every split quarters it. Only the end point is added,
// because the start is already in the caller's polygon.
void Quadratic(TFloatPoint a, TFloatPoint b, TFloatPoint c, std::vector<TFloatPoint>& out, int depth) {
  const float flatness = std::fabs(a.X + c.X - 2.0f * b.X) + std::fabs(a.Y + c.Y - 2.0f * b.Y);
  if (flatness < kFlatness || depth >= kMaxSplitDepth) {
    out.push_back(c);
    return;
  }
  const TFloatPoint ab = Mid(a, b);
  const TFloatPoint bc = Mid(b, c);
  const TFloatPoint m = Mid(ab, bc);
  // The first half must go first, so that the points come out in drawing order.
  Quadratic(a, ab, m, out, depth + 1);
  Quadratic(m, bc, c, out, depth + 1);
}

void Cubic(TFloatPoint a, TFloatPoint b, TFloatPoint c, TFloatPoint d, std::vector<TFloatPoint>& out, int depth) {
  // Both control points are measured, since an S-shaped curve can cross the middle of its chord
  // and still bend: (0,0), (1,1), (2,-1), (3,0) passes through (1.5, 0) yet measures 6.
  const float flatness = std::fabs(a.X + c.X - 2.0f * b.X) + std::fabs(b.X + d.X - 2.0f * c.X) +
                         std::fabs(a.Y + c.Y - 2.0f * b.Y) + std::fabs(b.Y + d.Y - 2.0f * c.Y);
  if (flatness < kFlatness || depth >= kMaxSplitDepth) {
    out.push_back(d);
    return;
  }
  const TFloatPoint ab = Mid(a, b);
  const TFloatPoint bc = Mid(b, c);
  const TFloatPoint cd = Mid(c, d);
  const TFloatPoint abc = Mid(ab, bc);
  const TFloatPoint bcd = Mid(bc, cd);
  const TFloatPoint m = Mid(abc, bcd);
  Cubic(a, ab, abc, m, out, depth + 1);
  Cubic(m, bcd, cd, d, out, depth + 1);
}

TFloatPoint ToPixels(TFixedPoint p) {
  return {static_cast<float>(p.X) / static_cast<float>(kFixedOne),
          static_cast<float>(p.Y) / static_cast<float>(kFixedOne)};
}

TFixedPoint ToFixedPoint(TFloatPoint p) {
  return {platform::RoundEven32(static_cast<long double>(p.X) * kFixedOne),
          platform::RoundEven32(static_cast<long double>(p.Y) * kFixedOne)};
}

class BufferReader {
 public:
  explicit BufferReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint32_t U32(std::size_t at) const {
    Need(at, 4);
    return GetLE<std::uint32_t>(bytes_.data() + at);
  }
  std::uint16_t U16(std::size_t at) const {
    Need(at, 2);
    return GetLE<std::uint16_t>(bytes_.data() + at);
  }
  // Coordinates are signed, so the unsigned words are cast back: a point above the baseline has a
  // negative y.
  TFixedPoint Point(std::size_t at) const { return {static_cast<TFixed>(U32(at)), static_cast<TFixed>(U32(at + 4))}; }

 private:
  void Need(std::size_t at, std::size_t n) const {
    // Testing `at` first keeps the subtraction from wrapping, and no sum is formed that could
    // overflow. In 10 bytes, a 4-byte read at 8 has 2 left and throws.
    if (at > bytes_.size() || bytes_.size() - at < n) {
      throw EFontBuildError("glyph outline: a record at byte " + std::to_string(at) + " passes the end of the " +
                            std::to_string(bytes_.size()) + "-byte outline");
    }
  }
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

void FlattenQuadratic(TFloatPoint a, TFloatPoint b, TFloatPoint c, std::vector<TFloatPoint>& out) {
  Quadratic(a, b, c, out, 0);
}

void FlattenCubic(TFloatPoint a, TFloatPoint b, TFloatPoint c, TFloatPoint d, std::vector<TFloatPoint>& out) {
  Cubic(a, b, c, d, out, 0);
}

// An empty buffer gives an empty list. The start point is not added again at the end of a polygon,
// so the closing edge stays implied unless the records spell it out.
TArrayOfArrayOfFixedPoint ConvertGlyphOutline(std::span<const std::uint8_t> buffer) {
  const BufferReader in(buffer);
  TArrayOfArrayOfFixedPoint polygons;
  std::vector<TFloatPoint> flat;
  std::size_t at = 0;
  while (at < buffer.size()) {
    const std::uint32_t length = in.U32(at);
    if (in.U32(at + 4) != kPolygonType) throw EFontBuildError("GetGlyphOutline() error - wrong header type");
    // A length shorter than the header is refused too; a length of 0 would keep the loop at the
    // same polygon forever.
    if (length < kPolygonHeaderBytes || length > buffer.size() - at) {
      throw EFontBuildError("glyph outline: polygon at byte " + std::to_string(at) + " claims " +
                            std::to_string(length) + " bytes, " + std::to_string(buffer.size() - at) + " are left");
    }
    const std::size_t end = at + length;
    // The start point goes in at once, so polygon.back() is valid for the first record.
    TArrayOfFixedPoint polygon{in.Point(at + 8)};
    std::size_t record = at + kPolygonHeaderBytes;
    while (record < end) {
      const std::uint16_t kind = in.U16(record);
      const std::size_t count = in.U16(record + 2);
      const std::size_t points = record + kCurveHeaderBytes;
      // The min gives 0 bytes left when the record's own header crosses the polygon's end, where a
      // plain subtraction would wrap. With 20 bytes left and 8-byte points, a count of 2 passes
      // and 3 throws.
      if (count > (end - std::min(end, points)) / kOutlinePointBytes) {
        throw EFontBuildError("glyph outline: curve at byte " + std::to_string(record) + " claims " +
                              std::to_string(count) + " points beyond its polygon");
      }
      auto point = [&](std::size_t i) { return in.Point(points + i * kOutlinePointBytes); };
      switch (kind) {
        case kCurveLines:
          for (std::size_t i = 0; i < count; ++i) polygon.push_back(point(i));
          break;
        case kCurveQuadratic: {
          flat.clear();
          TFloatPoint start = ToPixels(polygon.back());
          // From start A, the points B, C, D give two curves: A to the midpoint of B and C with
          // control B, then on to D with control C.
          for (std::size_t i = 0; i + 1 < count; ++i) {
            const TFixedPoint control = point(i);
            TFixedPoint endPoint = point(i + 1);
            // The last point is a true end point and is used as it stands. The sums below are made
            // in 64 bits, because two 32-bit coordinates can overflow when added.
            if (i + 2 < count) {
              // Between two control points the curve passes their midpoint.
              endPoint = {static_cast<TFixed>((std::int64_t{control.X} + endPoint.X) / 2),
                          static_cast<TFixed>((std::int64_t{control.Y} + endPoint.Y) / 2)};
            }
            FlattenQuadratic(start, ToPixels(control), ToPixels(endPoint), flat);
            start = ToPixels(endPoint);
          }
          for (const TFloatPoint& p : flat) polygon.push_back(ToFixedPoint(p));
          break;
        }
        case kCurveCubic: {
          flat.clear();
          TFloatPoint start = ToPixels(polygon.back());
          // Each cubic takes two control points and an end point, so 6 points give curves at 0 and
          // 3. A remainder of fewer than three points adds nothing.
          for (std::size_t i = 0; i + 2 < count; i += 3) {
            const TFloatPoint end3 = ToPixels(point(i + 2));
            FlattenCubic(start, ToPixels(point(i)), ToPixels(point(i + 1)), end3, flat);
            start = end3;
          }
          for (const TFloatPoint& p : flat) polygon.push_back(ToFixedPoint(p));
          break;
        }
        default:
          throw EFontBuildError("GetGlyphOutline() error - wrong curve type");
      }
      record = points + count * kOutlinePointBytes;
    }
    polygons.push_back(std::move(polygon));
    at = end;
  }
  return polygons;
}

}  // namespace tavra::viewer::fontbuild
