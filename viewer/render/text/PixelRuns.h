// Runs of 32-bit pixels (alpha in the top byte) blended or copied into the
// layers of the map canvas. A blend with factor f (0..255) gives each of the
// four channels d + ((s - d) x f + 128) >> 8.
#pragma once

#include <cstdint>

namespace tavra::viewer {

// One pixel blended with factor f over all four channels.
std::uint32_t BlendPixel(std::uint32_t source, std::uint32_t destination, std::uint32_t f) noexcept;

// Composes a text or halo layer onto the map: 0xFEFEFEFE (an empty pixel) is
// skipped, alpha 0 copied unchanged, any other blended with (a x 255 + 255) >> 8.
void BlendScanLineARGB(const std::uint32_t* source, std::uint32_t* destination, std::int32_t n) noexcept;
// Source pixels with alpha a >= 1: g = opacity x (a + 1); above 255 the pixel
// is blended with g >> 8 and its alpha set to 255, else the destination stays.
void BlendRunOpacity(const std::uint32_t* source, std::uint32_t* destination, std::int32_t n,
                     std::uint32_t opacity) noexcept;
// As BlendRunOpacity with f = (opacity x (a + 1)) >> 8, but destination pixels
// whose alpha is already 255 are left, so repeated stamps blend a pixel once.
void BlendRunOnce(const std::uint32_t* source, std::uint32_t* destination, std::int32_t n,
                  std::uint32_t opacity) noexcept;
// Copies the source pixels whose alpha is 1 or more.
void CopyCoveredRun(const std::uint32_t* source, std::uint32_t* destination, std::int32_t n) noexcept;
void FillRun(std::uint32_t* destination, std::int32_t n, std::uint32_t value) noexcept;

}  // namespace tavra::viewer
