// Turns a glyph outline in the platform's native outline form into polygons
// of 16.16 points, flattening its curves.
//
// The buffer is a sequence of polygon headers, each followed by its curve
// records up to the header's length (little-endian, 16.16 points):
//   header: UInt32 length in bytes (header included), UInt32 type (24),
//           start point (x, y)
//   record: UInt16 kind (1 lines, 2 quadratic B-spline, 3 cubic Bezier),
//           UInt16 point count n, n points
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "viewer/render/text/GlyphOutlines.h"

namespace tavra::viewer::fontbuild {

inline constexpr std::uint32_t kPolygonType = 24;
inline constexpr std::uint16_t kCurveLines = 1;
inline constexpr std::uint16_t kCurveQuadratic = 2;
inline constexpr std::uint16_t kCurveCubic = 3;
inline constexpr std::size_t kPolygonHeaderBytes = 16;
inline constexpr std::size_t kCurveHeaderBytes = 4;
inline constexpr std::size_t kOutlinePointBytes = 8;
// A curve is split until its flatness sum falls below this (in pixels).
inline constexpr float kFlatness = 0.5f;

class EFontBuildError : public TavraError {
 public:
  using TavraError::TavraError;
};

struct TFloatPoint {
  float X = 0;
  float Y = 0;
};

// Appends the end points of the flattened curve (not its start) to `out`, in
// pixels.
void FlattenQuadratic(TFloatPoint a, TFloatPoint b, TFloatPoint c, std::vector<TFloatPoint>& out);
void FlattenCubic(TFloatPoint a, TFloatPoint b, TFloatPoint c, TFloatPoint d, std::vector<TFloatPoint>& out);

// Converts a whole outline buffer. Raises EFontBuildError with
// "GetGlyphOutline() error - wrong header type" or "... wrong curve type" for
// an unknown header or record kind, and with a description of the fault for a
// length that does not fit the buffer.
TArrayOfArrayOfFixedPoint ConvertGlyphOutline(std::span<const std::uint8_t> buffer);

}  // namespace tavra::viewer::fontbuild
