// The colour arithmetic of the chooser: conversions at their edges, the blend
// table and blending, the palette cells, the slider geometry and the HSV round
// trip of random colours.
#include "viewer/tools/styleeditor/ColorModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "platform/Numeric.h"

using namespace tavra::viewer;
using namespace tavra::viewer::styleeditor;

namespace {

// The chooser's HSV positions of a colour (hue 0 to 360, saturation and value 0 to 255).
struct Positions {
  int h, s, v;
};
Positions HsvPositions(int r, int g, int b) {
  const THsvF hsv = RGBtoHSV(r / 255.0, g / 255.0, b / 255.0);
  return {tavra::platform::RoundEven32(std::isnan(hsv.h) ? 0.0 : hsv.h), tavra::platform::RoundEven32(hsv.s * 255),
          tavra::platform::RoundEven32(hsv.v * 255)};
}

}  // namespace

TEST(ColorModel, ConversionsAtTheirEdges) {
  const Positions red = HsvPositions(255, 0, 0);
  EXPECT_EQ(red.h, 0);
  EXPECT_EQ(red.s, 255);
  EXPECT_EQ(red.v, 255);
  EXPECT_EQ(HSVtoRGBTriple(120, 255, 255), RGBTriple(0, 255, 0));
  const TRgbF green = HSVtoRGB(120, 1, 1);
  EXPECT_DOUBLE_EQ(green.g, 1.0);
  EXPECT_DOUBLE_EQ(green.r, 0.0);
  // Hue 360 is hue 0; saturation 0 is grey whatever the hue.
  EXPECT_EQ(HSVtoRGBTriple(360, 200, 180), HSVtoRGBTriple(0, 200, 180));
  const TRgbF h360 = HSVtoRGB(360, 0.5, 0.75);
  const TRgbF h0 = HSVtoRGB(0, 0.5, 0.75);
  EXPECT_EQ(h360.r, h0.r);
  EXPECT_EQ(h360.g, h0.g);
  EXPECT_EQ(h360.b, h0.b);
  for (int hue : {0, 77, 359, 360}) EXPECT_EQ(HSVtoRGBTriple(hue, 0, 93), RGBTriple(93, 93, 93)) << hue;
  const TRgbF grey = HSVtoRGB(std::nan(""), 0, 0.4);
  EXPECT_EQ(grey.r, 0.4);
  EXPECT_EQ(grey.b, 0.4);
  try {
    HSVtoRGB(10, 0, 0.5);
    FAIL() << "a defined hue at saturation 0 was accepted";
  } catch (const EColorError& e) {
    EXPECT_EQ(e.Detail(), "HSVtoRGB:  S = 0 and H has a value");
  }
  EXPECT_TRUE(std::isnan(RGBtoHSV(0.3, 0.3, 0.3).h));
  EXPECT_EQ(RGBtoHSV(0, 0, 0).s, 0);
  EXPECT_EQ(HsvPositions(128, 128, 128).h, 0);
  // Negative hues wrap: magenta-ish red has a hue just below 360.
  EXPECT_NEAR(RGBtoHSV(1, 0, 0.1).h, 354, 1e-9);
}

TEST(ColorModel, AlphaTableAndBlend) {
  InitAlphaTable();
  struct Case {
    unsigned i, j, want;
  };
  for (const Case c : {Case{255, 255, 255}, Case{128, 255, 128}, Case{1, 127, 0}, Case{2, 128, 1}, Case{0, 200, 0},
                       Case{255, 0, 0}, Case{100, 200, 78}}) {
    EXPECT_EQ(AlphaTable()[c.i + 256 * c.j], c.want) << c.i << " " << c.j;
    EXPECT_EQ(AlphaEntry(c.j, c.i), c.want) << "the table is symmetric";
  }
  const std::uint32_t a = 0xFF102030u;  // alpha 255, red 0x10, green 0x20, blue 0x30
  const std::uint32_t b = 0x7FA0B0C0u;
  EXPECT_EQ(BlendColor(a, b, 0), (TRgbTriple{0xC0, 0xB0, 0xA0})) << "blend 0 gives the second colour";
  EXPECT_EQ(BlendColor(a, b, 255), (TRgbTriple{0x30, 0x20, 0x10})) << "blend 255 at alpha 255 gives the first";
  // The first colour's own alpha scales the blend: alpha 0 leaves the second colour.
  EXPECT_EQ(BlendColor(0x00102030u, b, 255), (TRgbTriple{0xC0, 0xB0, 0xA0}));
  // Half way: 128 * c / 255 + 127 * c' / 255 per component, each rounded.
  const TRgbTriple half = BlendColor(0xFFFFFFFFu, 0x00000000u, 128);
  EXPECT_EQ(half, (TRgbTriple{128, 128, 128}));
}

TEST(ColorModel, PaletteCells) {
  const TPalette256 p = Palette256();
  const auto cell = [&](int c, int r) { return p[static_cast<std::size_t>(32 * r + c)]; };
  EXPECT_EQ(cell(0, 0), (TPaletteColor{0, 0, 0}));
  EXPECT_EQ(cell(31, 0), (TPaletteColor{248, 248, 248}));
  EXPECT_EQ(cell(31, 7), (TPaletteColor{255, 0, 0}));
  EXPECT_EQ(cell(7, 7), (TPaletteColor{128, 255, 0})) << "hue 90: red 127.5 rounds to even";
  // Row 1 is pale: saturation 1/7 keeps every component high.
  EXPECT_EQ(cell(31, 1), (TPaletteColor{255, 219, 219}));
  EXPECT_EQ(PaletteIndexAt(0, 0), 0);
  EXPECT_EQ(PaletteIndexAt(255, 63), 255);
  EXPECT_EQ(PaletteIndexAt(15, 9), 33);
  EXPECT_EQ(PaletteIndexAt(7, 64), 0) << "taken modulo 256";
}

TEST(ColorModel, SliderGeometry) {
  struct Case {
    int x, max, value;
  };
  // 20 / 200 * 255 = 25.5 rounds to 26 (even), 60 -> 76.5 -> 76, 100 / 200 * 360 = 180.
  for (const Case c : {Case{0, 255, 0}, Case{200, 255, 255}, Case{20, 255, 26}, Case{60, 255, 76}, Case{100, 360, 180},
                       Case{1, 360, 2}, Case{200, 360, 360}, Case{-5, 255, 0}, Case{250, 255, 255}}) {
    EXPECT_EQ(SliderValueAt(c.x, c.max), c.value) << c.x << " of " << c.max;
  }
  // Ticks: 51 / 255 * 200 = 40; 1 / 255 * 200 = 0.78 -> 1; 9 / 360 * 200 = 5; hue 360 at the right end.
  EXPECT_EQ(SliderTickLeft(51, 255), 40);
  EXPECT_EQ(SliderTickLeft(1, 255), 1);
  EXPECT_EQ(SliderTickLeft(9, 360), 5);
  EXPECT_EQ(SliderTickLeft(360, 360), 200);
  EXPECT_EQ(SliderTickLeft(255, 255), 200);

  const TSliderRow red = SliderRow(TSlider::Red, 0, 0, 0);
  EXPECT_EQ(red[0], RGBTriple(0, 0, 0));
  EXPECT_EQ(red[200], RGBTriple(255, 0, 0));
  EXPECT_EQ(red[20], RGBTriple(26, 0, 0));
  const TSliderRow hue = SliderRow(TSlider::Hue, 0, 255, 255);
  EXPECT_EQ(hue[0], RGBTriple(255, 0, 0));
  EXPECT_EQ(hue[200], RGBTriple(255, 0, 0)) << "hue 360 is red again";
  const TSliderRow value = SliderRow(TSlider::Value, 120, 255, 0);
  EXPECT_EQ(value[0], RGBTriple(0, 0, 0));
  EXPECT_EQ(value[200], RGBTriple(0, 255, 0));
  const TSliderRow blend = BlendSliderRow(128, 90, 90);
  EXPECT_EQ(blend[0], RGBTriple(255, 255, 255));
  EXPECT_EQ(blend[200], RGBTriple(128, 90, 90));
}

TEST(ColorModel, HsvRoundTripOfRandomColoursStaysWithinTwoSteps) {
  std::mt19937 rng(20261216);
  std::uniform_int_distribution<int> byte(0, 255);
  int worst = 0;
  for (int n = 0; n < 100'000; ++n) {
    const int r = byte(rng), g = byte(rng), b = byte(rng);
    const Positions hsv = HsvPositions(r, g, b);
    // The chooser's HSV page: the undefined hue at saturation 0, components rounded.
    const double hue = hsv.s == 0 ? std::nan("") : static_cast<double>(hsv.h);
    const TRgbF back = HSVtoRGB(hue, hsv.s / 255.0, hsv.v / 255.0);
    const int dr = std::abs(tavra::platform::RoundEven32(back.r * 255) - r);
    const int dg = std::abs(tavra::platform::RoundEven32(back.g * 255) - g);
    const int db = std::abs(tavra::platform::RoundEven32(back.b * 255) - b);
    worst = std::max({worst, dr, dg, db});
    ASSERT_LE(std::max({dr, dg, db}), 2) << r << " " << g << " " << b;
  }
  RecordProperty("worst", worst);
}
