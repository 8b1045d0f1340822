// The colour arithmetic of the colour chooser and the style editor, free of
// any window: HSV and RGB conversions (integer and floating point), the blend
// table and blending, the 256-colour palette and the slider geometry.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "viewer/foundation/style/JosmRuleRecords.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer::styleeditor {

// A pixel of three bytes, stored blue, green, red.
struct TRgbTriple {
  std::uint8_t rgbtBlue = 0;
  std::uint8_t rgbtGreen = 0;
  std::uint8_t rgbtRed = 0;
  friend bool operator==(const TRgbTriple&, const TRgbTriple&) = default;
};

// Raised by HSVtoRGB for a saturation of 0 with a defined hue.
class EColorError : public ETavraException {
 public:
  using ETavraException::ETavraException;
};

// Raised by the colour chooser's blend edit for a text that is no number; the
// program's general exception handler reports it.
class EConvertError : public ETavraException {
 public:
  using ETavraException::ETavraException;
};

TRgbTriple RGBTriple(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept;

// Integer conversion: h 0 to 360 (360 counts as 0), s and v 0 to 255.
TRgbTriple HSVtoRGBTriple(std::int32_t h, std::int32_t s, std::int32_t v) noexcept;

struct TRgbF {
  double r = 0, g = 0, b = 0;
};
struct THsvF {
  double h = 0;  // degrees 0 to 360, NaN when undefined
  double s = 0, v = 0;
};

// Floating point, components 0 to 1, an undefined hue is NaN. HSVtoRGB raises
// EColorError for s = 0 with a defined hue.
TRgbF HSVtoRGB(double h, double s, double v);
THsvF RGBtoHSV(double r, double g, double b) noexcept;

// 65,536 bytes: entry i + 256 * j is i * j times the double nearest 1/255,
// rounded to the nearest, ties to even.
using TAlphaTable = std::array<std::uint8_t, 65536>;
const TAlphaTable& AlphaTable() noexcept;
// Builds the table; the program's start-up calls it once before any window.
void InitAlphaTable() noexcept;
inline std::uint8_t AlphaEntry(std::uint32_t i, std::uint32_t j) noexcept {
  return AlphaTable()[(i & 255) + 256 * (j & 255)];
}

// A colour as one number: blue + green * 2^8 + red * 2^16 + blend * 2^24.
std::uint32_t ColorNumber(const TRgbQuad& c) noexcept;
TRgbQuad ColorQuad(std::uint32_t number) noexcept;
// A colour panel's number: red + green * 256 + blue * 65536.
std::uint32_t PanelColor(const TRgbQuad& c) noexcept;

// a over b at the blend `alpha` scaled by a's own alpha (its top byte).
TRgbTriple BlendColor(std::uint32_t a, std::uint32_t b, std::uint8_t alpha) noexcept;

// The chooser's palette: 8 rows of 32 (red, green, blue); row 0 grey 8c, row r
// the hue (c + 1) / 32 * 360 at saturation r / 7 and full value.
struct TPaletteColor {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const TPaletteColor&, const TPaletteColor&) = default;
};
using TPalette256 = std::array<TPaletteColor, 256>;
TPalette256 Palette256();
// The entry under a click at (x, y) on the palette picture of 8 x 8 cells.
std::uint8_t PaletteIndexAt(std::int32_t x, std::int32_t y) noexcept;

// Sliders: pictures 201 pixels wide, column x standing for round(x / 200 * max)
// and a tick's left edge at round(value / max * 200), to nearest, ties to even.
inline constexpr std::int32_t kSliderWidth = 201;
inline constexpr std::int32_t kSliderSpan = 200;
inline constexpr std::int32_t kComponentMax = 255;
inline constexpr std::int32_t kHueMax = 360;
std::int32_t SliderValueAt(std::int32_t x, std::int32_t max) noexcept;
std::int32_t SliderTickLeft(std::int32_t value, std::int32_t max) noexcept;

// The six sliders in the order of their tags.
enum class TSlider : std::uint8_t { Red, Green, Blue, Hue, Saturation, Value };
using TSliderRow = std::array<TRgbTriple, kSliderWidth>;
// One row of a slider picture for the current hue, saturation and value.
TSliderRow SliderRow(TSlider slider, std::int32_t hue, std::int32_t saturation, std::int32_t value);
// The blend slider: from white at the left to `colour` (alpha 255) at the right.
TSliderRow BlendSliderRow(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

}  // namespace tavra::viewer::styleeditor
