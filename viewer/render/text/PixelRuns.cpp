/*
 * Blends, copies or fills horizontal runs of pixels; the caller does the clipping, and a count of
 * 0 or less does nothing. The blending runs turn the source alpha, in two of them scaled by an
 * opacity, into the factor for BlendPixel. Source alpha 0 leaves the destination alone, except in
 * BlendScanLineARGB, where it marks a pixel to copy.
 */
#include "viewer/render/text/PixelRuns.h"

#include "viewer/foundation/control/TavraCanvas.h"

namespace tavra::viewer {

namespace {
constexpr std::uint32_t kAlphaShift = 24;
constexpr std::uint32_t kOpaqueAlpha = 0xFF000000u;
constexpr std::uint32_t Alpha(std::uint32_t pixel) noexcept {
  return pixel >> kAlphaShift;
}
}  // namespace

// Factor 255 stops just short of the source: 255 over 0 gives (65025 + 128) >> 8 = 254. Above 256
// the term 256 - f would wrap.
std::uint32_t BlendPixel(std::uint32_t source, std::uint32_t destination, std::uint32_t f) noexcept {
  std::uint32_t result = 0;
  for (std::uint32_t shift = 0; shift < 32; shift += 8) {
    const std::uint32_t s = (source >> shift) & 0xFF;
    const std::uint32_t d = (destination >> shift) & 0xFF;
    // (s - d) f + 256 d + 128 = s f + d (256 - f) + 128, never negative.
    const std::uint32_t c = (s * f + d * (256 - f) + 128) >> 8;
    result |= (c & 0xFF) << shift;
  }
  return result;
}

void BlendScanLineARGB(const std::uint32_t* source, std::uint32_t* destination, std::int32_t n) noexcept {
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t s = source[i];
    // Tested before the alpha, since 0xFEFEFEFE has alpha 254 and would otherwise be blended.
    if (s == kEmptyTextPixel) continue;
    const std::uint32_t a = Alpha(s);
    if (a == 0) {
      destination[i] = s;
    } else {
      destination[i] = BlendPixel(s, destination[i], (a * 255 + 255) >> 8);
    }
  }
}

void BlendRunOpacity(const std::uint32_t* source, std::uint32_t* destination, std::int32_t n,
                     std::uint32_t opacity) noexcept {
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t a = Alpha(source[i]);
    if (a == 0) continue;
    const std::uint32_t g = opacity * (a + 1);
    if (g > 255) destination[i] = BlendPixel(source[i], destination[i], g >> 8) | kOpaqueAlpha;
  }
}

void BlendRunOnce(const std::uint32_t* source, std::uint32_t* destination, std::int32_t n,
                  std::uint32_t opacity) noexcept {
  for (std::int32_t i = 0; i < n; ++i) {
    if (Alpha(destination[i]) == 0xFF) continue;
    const std::uint32_t a = Alpha(source[i]);
    if (a == 0) continue;
    // A factor of 0 keeps the colour but still sets alpha 255, which marks the pixel as done.
    destination[i] = BlendPixel(source[i], destination[i], (opacity * (a + 1)) >> 8) | kOpaqueAlpha;
  }
}

void CopyCoveredRun(const std::uint32_t* source, std::uint32_t* destination, std::int32_t n) noexcept {
  for (std::int32_t i = 0; i < n; ++i) {
    if (Alpha(source[i]) != 0) destination[i] = source[i];
  }
}

void FillRun(std::uint32_t* destination, std::int32_t n, std::uint32_t value) noexcept {
  for (std::int32_t i = 0; i < n; ++i) destination[i] = value;
}

}  // namespace tavra::viewer
