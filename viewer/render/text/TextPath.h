// Geometry of label paths in 16.16 fixed point (pixel units of the canvas,
// y downward), the smoothing of label paths, and the weights of the LCD
// sub-pixel filter.
#pragma once

#include <array>
#include <cstdint>

#include "viewer/render/text/GlyphOutlines.h"

namespace tavra::viewer {

struct TFloatPoint {
  float X = 0;
  float Y = 0;
};

// Angle from a towards b with y upward, in [0, 2 pi); equal points give pi / 2.
double PathAngle(TFixedPoint a, TFixedPoint b) noexcept;
// Distance in 16.16 from 64-bit squared differences.
TFixed FixedDistance(TFixedPoint a, TFixedPoint b) noexcept;
// (p.x + round(r cos a), p.y - round(r sin a)); r in 16.16.
TFixedPoint PolarOffset(TFixedPoint p, double r, double angle) noexcept;
// Cosine of the angle at b between b->a and b->c; 1 when either side is empty.
double CornerCosine(TFixedPoint a, TFixedPoint b, TFixedPoint c) noexcept;
// Length of a segment in pixels.
float SegmentLengthPx(TFixedPoint a, TFixedPoint b) noexcept;
// (dy, -dx) / length in pixels; (0, 0) for equal points.
TFloatPoint SegmentNormal(TFixedPoint a, TFixedPoint b) noexcept;
// (a x b) >> 16 with a 64-bit product, saturated to 32 bits.
TFixed FixedMul(TFixed a, TFixed b) noexcept;
// Adds round(dx x 65536), round(dy x 65536) to every point.
void TranslateGlyphs(TArrayOfArrayOfArrayOfFixedPoint& glyphs, double dx, double dy) noexcept;
template <typename T>
constexpr T ClampInt(T value, T low, T high) noexcept {
  return value < low ? low : (value > high ? high : value);
}

// Smoothing stops after this many passes, or once a pass leaves more points
// than kMaxSmoothPoints: no path can keep a paint busy.
inline constexpr int kMaxSmoothPasses = 32;
inline constexpr std::size_t kMaxSmoothPoints = 4096;
// Each pass cuts every inner corner by 0.3 of the side, at most 5 pixels; a
// corner counts as sharp while its cosine is above this (about 171.9 degrees).
inline constexpr double kSmoothCornerCut = 0.3;
inline constexpr TFixed kSmoothMaxCut = 5 * kFixedOne;
inline constexpr double kSharpCornerCosine = -0.99;
// Smooths a label path in place; returns the number of passes made. A path of
// 2 points or fewer is left unchanged.
int SmoothTextPath(TArrayOfFixedPoint& path);

// The five-tap filter 0.5 : 5 : 50 : 5 : 0.5 over 61 as three tables.
class TLCDDistributionLut {
 public:
  TLCDDistributionLut() noexcept;
  std::uint8_t GetPrimary(std::uint8_t v) const noexcept { return FPrimary[v]; }
  std::uint8_t GetSecondary(std::uint8_t v) const noexcept { return FSecondary[v]; }
  std::uint8_t GetTertiary(std::uint8_t v) const noexcept { return FTertiary[v]; }

 private:
  std::array<std::uint8_t, 256> FPrimary{};
  std::array<std::uint8_t, 256> FSecondary{};
  std::array<std::uint8_t, 256> FTertiary{};
};
extern const TLCDDistributionLut LcdWeights;

}  // namespace tavra::viewer
