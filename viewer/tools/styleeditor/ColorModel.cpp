/*
 * Turns colours between HSV, RGB and packed numbers, blends them through a shared 256 by 256
 * product table, and produces the pixels of the palette and the sliders. The table is the only
 * state: AlphaTable builds it once, and BlendColor reads it through AlphaEntry. Slider pictures
 * take a column, turn it into a component value and convert that to a pixel, while SliderTickLeft
 * goes the other way, from value to column. The packed forms differ in byte order, so a number
 * from PanelColor must not be fed to ColorQuad.
 */
#include "viewer/tools/styleeditor/ColorModel.h"

#include <algorithm>
#include <cmath>

#include "platform/Numeric.h"

namespace tavra::viewer::styleeditor {

namespace {

// num / den for num >= 0, den > 0, to the nearest, ties to even, exactly.
std::int32_t DivRoundEven(std::int64_t num, std::int64_t den) noexcept {
  std::int64_t q = num / den;
  const std::int64_t twice = 2 * (num % den);
  // Comparing twice the remainder with the divisor finds a tie without floating point. 25500 / 200
  // leaves q = 127 and twice = 200, a tie on an odd q, so the result is 128; 15300 / 200 ties on
  // 76, which is even and stays.
  if (twice > den || (twice == den && (q & 1) != 0)) ++q;
  return static_cast<std::int32_t>(q);
}

std::uint8_t ToByte(double unit) noexcept {
  return static_cast<std::uint8_t>(std::clamp<std::int32_t>(platform::RoundEven32(unit * 255.0), 0, 255));
}

TAlphaTable BuildAlphaTable() noexcept {
  TAlphaTable t{};
  const double inv = 1.0 / 255.0;
  for (std::uint32_t j = 0; j < 256; ++j) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      t[i + 256 * j] = static_cast<std::uint8_t>(platform::RoundEven32(static_cast<double>(i * j) * inv));
    }
  }
  return t;
}

}  // namespace

TRgbTriple RGBTriple(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
  return TRgbTriple{b, g, r};
}

TRgbTriple HSVtoRGBTriple(std::int32_t h, std::int32_t s, std::int32_t v) noexcept {
  const auto byte = [](std::int32_t x) { return static_cast<std::uint8_t>(std::clamp(x, 0, 255)); };
  if (s == 0) return RGBTriple(byte(v), byte(v), byte(v));
  // 360 would give sector 6 and fall to the default, black, so it is folded onto red first.
  if (h == 360) h = 0;
  const std::int32_t i = h / 60;
  const std::int32_t f = h % 60;
  const std::int32_t p = v - v * s / 255;
  // 15300 is 255 * 60, the full range of s times f. Multiplying before the one division keeps the
  // precision: h = 30, s = v = 255 gives t = 255 - 127 = 128, an orange of 255, 128, 0.
  const std::int32_t q = v - v * s * f / 15300;
  const std::int32_t t = v - v * s * (60 - f) / 15300;
  switch (i) {
    case 0:
      return RGBTriple(byte(v), byte(t), byte(p));
    case 1:
      return RGBTriple(byte(q), byte(v), byte(p));
    case 2:
      return RGBTriple(byte(p), byte(v), byte(t));
    case 3:
      return RGBTriple(byte(p), byte(q), byte(v));
    case 4:
      return RGBTriple(byte(t), byte(p), byte(v));
    case 5:
      return RGBTriple(byte(v), byte(p), byte(q));
    default:
      return RGBTriple(0, 0, 0);
  }
}

TRgbF HSVtoRGB(double h, double s, double v) {
  if (s == 0) {
    // Grey has no hue, so only NaN is accepted here. RGBtoHSV returns exactly that for a grey,
    // which lets its result be passed straight back.
    if (std::isnan(h)) return TRgbF{v, v, v};
    throw EColorError("HSVtoRGB:  S = 0 and H has a value");
  }
  if (h == 360) h = 0;
  const double hh = h / 60;
  const int i = static_cast<int>(std::trunc(hh));
  const double f = hh - i;
  const double p = v * (1 - s);
  const double q = v * (1 - s * f);
  const double t = v * (1 - s * (1 - f));
  switch (i) {
    case 0:
      return TRgbF{v, t, p};
    case 1:
      return TRgbF{q, v, p};
    case 2:
      return TRgbF{p, v, t};
    case 3:
      return TRgbF{p, q, v};
    case 4:
      return TRgbF{t, p, v};
    case 5:
      return TRgbF{v, p, q};
    default:
      return TRgbF{0, 0, 0};
  }
}

THsvF RGBtoHSV(double r, double g, double b) noexcept {
  THsvF out;
  out.v = std::max({r, g, b});
  const double d = out.v - std::min({r, g, b});
  out.s = out.v != 0 ? d / out.v : 0;
  if (out.s == 0) {
    out.h = std::nan("");
    return out;
  }
  // The sector is chosen by the largest component, red winning a tie, then green. Red 1, green 0,
  // blue 0.5 gives 60 * -0.5 = -30, which the last step turns into 330.
  if (r == out.v) {
    out.h = 60 * (g - b) / d;
  } else if (g == out.v) {
    out.h = 120 + 60 * (b - r) / d;
  } else {
    out.h = 240 + 60 * (r - g) / d;
  }
  if (out.h < 0) out.h += 360;
  return out;
}

const TAlphaTable& AlphaTable() noexcept {
  // Built on the first call and kept for the program's life; InitAlphaTable makes that first call
  // early so that no later blend has to wait for it.
  static const TAlphaTable table = BuildAlphaTable();
  return table;
}

void InitAlphaTable() noexcept {
  static_cast<void>(AlphaTable());
}

std::uint32_t ColorNumber(const TRgbQuad& c) noexcept {
  return c.rgbBlue | (std::uint32_t{c.rgbGreen} << 8) | (std::uint32_t{c.rgbRed} << 16) |
         (std::uint32_t{c.rgbReserved} << 24);
}

TRgbQuad ColorQuad(std::uint32_t n) noexcept {
  return TRgbQuad{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
                  static_cast<std::uint8_t>(n >> 24)};
}

std::uint32_t PanelColor(const TRgbQuad& c) noexcept {
  // Red takes the low byte here, the reverse of ColorNumber, and the fourth byte is dropped. Red
  // 255, green 128, blue 0 gives 0x0080FF, where ColorNumber has 0xFF8000 in its low three bytes.
  return c.rgbRed | (std::uint32_t{c.rgbGreen} << 8) | (std::uint32_t{c.rgbBlue} << 16);
}

TRgbTriple BlendColor(std::uint32_t a, std::uint32_t b, std::uint8_t alpha) noexcept {
  const TRgbQuad qa = ColorQuad(a);
  const TRgbQuad qb = ColorQuad(b);
  // The two alphas multiply: 128 with an own alpha of 128 gives 64. A colour whose top byte is 0
  // therefore leaves b unchanged at any blend, and b's own top byte has no effect.
  const std::uint8_t eff = AlphaEntry(alpha, qa.rgbReserved);
  if (eff == 0) return TRgbTriple{qb.rgbBlue, qb.rgbGreen, qb.rgbRed};
  if (eff == 255) return TRgbTriple{qa.rgbBlue, qa.rgbGreen, qa.rgbRed};
  const auto mix = [eff](std::uint8_t ca, std::uint8_t cb) {
    // The sum cannot overflow a byte, since the first entry is at most eff and the second at most
    // 255 - eff.
    return static_cast<std::uint8_t>(AlphaEntry(eff, ca) + AlphaEntry(255u - eff, cb));
  };
  return TRgbTriple{mix(qa.rgbBlue, qb.rgbBlue), mix(qa.rgbGreen, qb.rgbGreen), mix(qa.rgbRed, qb.rgbRed)};
}

TPalette256 Palette256() {
  TPalette256 p{};
  for (std::uint8_t c = 0; c < 32; ++c) {
    const auto grey = static_cast<std::uint8_t>(8 * c);
    p[c] = TPaletteColor{grey, grey, grey};
  }
  for (int r = 1; r < 8; ++r) {
    for (int c = 0; c < 32; ++c) {
      // Rows start at 1, so the saturation is never 0 and HSVtoRGB does not throw. The last column
      // has hue 360, which counts as 0, so row 7 ends in pure red.
      const TRgbF rgb = HSVtoRGB((c + 1) / 32.0 * 360.0, r / 7.0, 1.0);
      p[static_cast<std::size_t>(32 * r + c)] = TPaletteColor{ToByte(rgb.r), ToByte(rgb.g), ToByte(rgb.b)};
    }
  }
  return p;
}

std::uint8_t PaletteIndexAt(std::int32_t x, std::int32_t y) noexcept {
  // A click at (20, 9) gives 2 + 32 = 34. The mask wraps a point outside the picture to some valid
  // index instead of rejecting it.
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(x / 8 + 32 * (y / 8)) & 255u);
}

std::int32_t SliderValueAt(std::int32_t x, std::int32_t max) noexcept {
  return DivRoundEven(std::int64_t{std::clamp(x, 0, kSliderSpan)} * max, kSliderSpan);
}

std::int32_t SliderTickLeft(std::int32_t value, std::int32_t max) noexcept {
  // Guards the division below and keeps low <= high for the clamp.
  if (max <= 0) return 0;
  return DivRoundEven(std::int64_t{std::clamp(value, 0, max)} * kSliderSpan, max);
}

TSliderRow SliderRow(TSlider slider, std::int32_t hue, std::int32_t saturation, std::int32_t value) {
  TSliderRow row{};
  for (std::int32_t x = 0; x < kSliderWidth; ++x) {
    const auto ramp = static_cast<std::uint8_t>(SliderValueAt(x, kComponentMax));
    TRgbTriple& px = row[static_cast<std::size_t>(x)];
    switch (slider) {
      case TSlider::Red:
        px = RGBTriple(ramp, 0, 0);
        break;
      case TSlider::Green:
        px = RGBTriple(0, ramp, 0);
        break;
      case TSlider::Blue:
        px = RGBTriple(0, 0, ramp);
        break;
      case TSlider::Hue:
        // The three HSV pictures hold the other two components at their current positions, so they
        // must be redrawn when those move; the red, green and blue ones never change.
        px = HSVtoRGBTriple(platform::MulDiv(kHueMax, x, kSliderSpan), saturation, value);
        break;
      case TSlider::Saturation:
        px = HSVtoRGBTriple(hue, platform::MulDiv(kComponentMax, x, kSliderSpan), value);
        break;
      case TSlider::Value:
        px = HSVtoRGBTriple(hue, saturation, platform::MulDiv(kComponentMax, x, kSliderSpan));
        break;
    }
  }
  return row;
}

TSliderRow BlendSliderRow(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  TSliderRow row{};
  // An own alpha of 255 makes the effective blend equal to the slider value, so column 0 is pure
  // white and column 200 the pure colour.
  const std::uint32_t colour = ColorNumber(TRgbQuad{blue, green, red, 255});
  const std::uint32_t white = 0x00FFFFFFu;
  for (std::int32_t x = 0; x < kSliderWidth; ++x) {
    row[static_cast<std::size_t>(x)] = BlendColor(colour, white, static_cast<std::uint8_t>(SliderValueAt(x, 255)));
  }
  return row;
}

}  // namespace tavra::viewer::styleeditor
