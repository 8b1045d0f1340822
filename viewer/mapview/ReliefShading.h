// Hill shading of one canvas row: the vertical and horizontal height
// differences G pixels apart, multiplied, shifted and clamped to the
// gradient limits, select a signed shade in the land or sea table, which is
// added to the pixel's colour (saturating), in one of four variants. The
// product is kept in 32 bits and clamped, so a cliff never wraps to the
// opposite shade. ShadeRow works on four pixels at once; ShadeRowReference
// is the plain loop it must match byte for byte.
#pragma once

#include <cstdint>

#include "viewer/mapview/ElevationRamps.h"
#include "viewer/mapview/MapViewLayers.h"

namespace tavra::viewer {

inline constexpr std::uint8_t kMaskLand = 35;
inline constexpr std::uint8_t kMaskOutside = 255;

struct TShadeRowInputs {
  const std::int16_t* Elev = nullptr;     // ElevRelief, Width cells per row
  const std::int16_t* ElevMer = nullptr;  // ElevMer, the same
  // Elev's fractions of a metre in 256ths (the same cells), or none: with
  // them the differences are taken in 256ths and shifted 8 bits more.
  const std::uint8_t* Fraction = nullptr;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t Grid = 1;  // G, lowered to 30
  std::int32_t Mult = 80;
  std::int32_t Shift = 0;  // 0 .. 15
  std::int32_t Low = -128;
  std::int32_t High = 127;
  const std::int8_t* Land = nullptr;  // 256 x 256, row = dy - Low, column = dx - Low
  const std::int8_t* Sea = nullptr;
  const TElevationRamps* Ramps = nullptr;
  bool SeaShading = true;
};

// The rows a shading pass processes: G + 1 to Height - G - 2.
std::int32_t ShadeFirstRow(const TShadeRowInputs& in) noexcept;
std::int32_t ShadeLastRow(const TShadeRowInputs& in) noexcept;
// Pixels of a row from column G: (Width - 2G - 1), or (Width - 2G) for the
// land-only and sea-only variants, rounded down to a multiple of 4.
std::int32_t ShadePixelCount(const TShadeRowInputs& in, TRelief kind) noexcept;

// Row y of the canvas: `mask` is BmElev's row y, `pixels` the map layer's.
void ShadeRowReference(TRelief kind, const TShadeRowInputs& in, std::int32_t y, const std::uint8_t* mask,
                       std::uint32_t* pixels) noexcept;
void ShadeRow(TRelief kind, const TShadeRowInputs& in, std::int32_t y, const std::uint8_t* mask,
              std::uint32_t* pixels) noexcept;

// The shade index of one pair of differences (the scalar rule), in metres,
// or in 256ths of a metre when the inputs carry fractions.
std::int32_t ShadeIndex(const TShadeRowInputs& in, std::int32_t dx, std::int32_t dy) noexcept;
// A shade added to blue, green and red, each clamped to 0 .. 255; the tag byte kept.
std::uint32_t AddShade(std::uint32_t pixel, std::int32_t shade) noexcept;

}  // namespace tavra::viewer
