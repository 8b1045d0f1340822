// Hill shading of canvas rows: four pixels at a time equal the plain loop
// byte for byte on rough rasters; on analytic planes and a cliff each pixel
// changes by the table entry of the plane's scaled, clamped differences; the
// colour ramps and the variants' tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "viewer/layers/relief/TParamRelief.h"
#include "viewer/mapview/ReliefShading.h"

namespace tavra::viewer {
namespace {

struct Raster {
  std::int32_t w, h;
  std::vector<std::int16_t> elev, mer;
  std::vector<std::uint8_t> mask;
  std::vector<std::uint32_t> pixels;
  std::vector<std::uint8_t> fraction;  // of elev, in 256ths of a metre
};

Raster MakeRaster(std::int32_t w, std::int32_t h) {
  return Raster{w,
                h,
                std::vector<std::int16_t>(static_cast<std::size_t>(w * h)),
                std::vector<std::int16_t>(static_cast<std::size_t>(w * h)),
                std::vector<std::uint8_t>(static_cast<std::size_t>(w * h), kMaskLand),
                std::vector<std::uint32_t>(static_cast<std::size_t>(w * h), 0x00808080u),
                std::vector<std::uint8_t>(static_cast<std::size_t>(w * h))};
}

const TParamRelief& Tables() {
  static const TParamRelief p = [] {
    TParamRelief t;
    t.InittmpRelief();
    t.ParamInitRelief();
    return t;
  }();
  return p;
}

TShadeRowInputs Inputs(const Raster& r, const TElevationRamps& ramps, std::int32_t grid, std::int32_t mult,
                       std::int32_t shift) {
  TShadeRowInputs in;
  in.Elev = r.elev.data();
  in.ElevMer = r.mer.data();
  in.Width = r.w;
  in.Height = r.h;
  in.Grid = grid;
  in.Mult = mult;
  in.Shift = shift;
  in.Land = Tables().TabOmbreTerre();
  in.Sea = Tables().TabOmbreMer();
  in.Ramps = &ramps;
  return in;
}

void ShadeAll(TRelief kind, const TShadeRowInputs& in, Raster& r, bool vector) {
  for (std::int32_t y = ShadeFirstRow(in); y <= ShadeLastRow(in); ++y) {
    const std::uint8_t* mask = r.mask.data() + static_cast<std::size_t>(y * r.w);
    std::uint32_t* px = r.pixels.data() + static_cast<std::size_t>(y * r.w);
    if (vector)
      ShadeRow(kind, in, y, mask, px);
    else
      ShadeRowReference(kind, in, y, mask, px);
  }
}

TEST(ReliefShading, FourLanesMatchThePlainLoopByteForByte) {
  const TElevationRamps ramps = SetColor_ELEV();
  std::mt19937 random(7);
  for (TRelief kind : {TRelief::ReliefCouleur, TRelief::ReliefGris, TRelief::OnlyTerre, TRelief::OnlyMer}) {
    for (std::int32_t grid : {1, 3, 30}) {
      for (std::int32_t shift : {0, 4, 15}) {
        for (const bool fractions : {false, true}) {
          Raster a = MakeRaster(97, 71);
          for (std::size_t i = 0; i < a.elev.size(); ++i) {
            // Extremes included: cliffs of the whole 16-bit range.
            a.elev[i] = static_cast<std::int16_t>(random() % 4 == 0 ? random() : random() % 3000);
            a.mer[i] = static_cast<std::int16_t>(random());
            const std::uint32_t m = random() % 3;
            a.mask[i] = m == 0 ? kMaskLand : m == 1 ? kMaskOutside : 10;
            a.pixels[i] = static_cast<std::uint32_t>(random());
            a.fraction[i] = static_cast<std::uint8_t>(random());
          }
          Raster b = a;
          TShadeRowInputs in = Inputs(a, ramps, grid, 200, shift);
          TShadeRowInputs inB = Inputs(b, ramps, grid, 200, shift);
          if (fractions) in.Fraction = a.fraction.data(), inB.Fraction = b.fraction.data();
          ShadeAll(kind, in, a, false);
          ShadeAll(kind, inB, b, true);
          ASSERT_EQ(a.pixels, b.pixels) << static_cast<int>(kind) << " grid " << grid << " shift " << shift
                                        << (fractions ? " with fractions" : "");
        }
      }
    }
  }
}

// Each land pixel of a plane h = ax * c + ay * r changes by the table entry of
// its clamped differences, computed here from the plane's slope alone.
TEST(ReliefShading, PlanesAndACliffTakeTheTableEntryOfTheirDifferences) {
  const TElevationRamps ramps = SetColor_ELEV();
  struct Case {
    std::int32_t ax, ay, grid, mult, shift;
  };
  for (const Case& c : {Case{1, 0, 1, 80, 4}, Case{0, 3, 2, 80, 2}, Case{-5, 7, 3, 120, 5}, Case{40, -40, 1, 255, 0},
                        Case{500, 0, 2, 255, 0}}) {
    Raster r = MakeRaster(64, 40);
    for (std::int32_t y = 0; y < r.h; ++y)
      for (std::int32_t x = 0; x < r.w; ++x)
        r.elev[static_cast<std::size_t>(y * r.w + x)] = static_cast<std::int16_t>(c.ax * x + c.ay * y);
    const TShadeRowInputs in = Inputs(r, ramps, c.grid, c.mult, c.shift);
    ShadeAll(TRelief::OnlyTerre, in, r, true);
    // Land-only: horizontal difference E[c - G] - E[c] = -ax G; vertical E[y - G] - E[y + G] = -2 ay G.
    const auto clampDiff = [&](std::int64_t d) {
      return static_cast<std::int32_t>(std::clamp<std::int64_t>((d * c.mult) >> c.shift, -128, 127));
    };
    const std::int32_t dx = clampDiff(-std::int64_t{c.ax} * c.grid);
    const std::int32_t dy = clampDiff(-2 * std::int64_t{c.ay} * c.grid);
    const std::int32_t shade = Tables().Terre(dy + 128, dx + 128);
    const std::int32_t want = std::clamp(0x80 + shade, 0, 255);
    const std::uint32_t expected = static_cast<std::uint32_t>(want * 0x010101);
    const std::int32_t y = ShadeFirstRow(in) + 3;
    for (std::int32_t x = c.grid; x < c.grid + ShadePixelCount(in, TRelief::OnlyTerre); ++x)
      ASSERT_EQ(r.pixels[static_cast<std::size_t>(y * r.w + x)], expected) << c.ax << "," << c.ay << " x " << x;
  }
}

// A slope of 0.3 m a pixel, held as whole metres and their fractions: every
// pixel of a row takes the same shade, that of the slope's exact differences.
// Whole metres alone alternate between the shades of 0 and 1 m (terraces).
TEST(ReliefShading, FractionsShadeAGentleSlopeEvenly) {
  const TElevationRamps ramps = SetColor_ELEV();
  for (const bool fractions : {true, false}) {
    Raster r = MakeRaster(64, 40);
    for (std::int32_t y = 0; y < r.h; ++y)
      for (std::int32_t x = 0; x < r.w; ++x) {
        const std::int32_t fine = 1000 * 256 + x * 77;  // 77/256 = 0.3 m a pixel
        r.elev[static_cast<std::size_t>(y * r.w + x)] = static_cast<std::int16_t>(fine >> 8);
        r.fraction[static_cast<std::size_t>(y * r.w + x)] = static_cast<std::uint8_t>(fine & 0xFF);
      }
    TShadeRowInputs in = Inputs(r, ramps, 2, 200, 0);
    if (fractions) in.Fraction = r.fraction.data();
    ShadeAll(TRelief::OnlyTerre, in, r, true);
    const std::int32_t y = ShadeFirstRow(in) + 3;
    std::vector<std::uint32_t> shades;
    for (std::int32_t x = in.Grid; x < in.Grid + ShadePixelCount(in, TRelief::OnlyTerre); ++x)
      shades.push_back(r.pixels[static_cast<std::size_t>(y * r.w + x)]);
    const bool even = std::all_of(shades.begin(), shades.end(), [&](std::uint32_t p) { return p == shades[0]; });
    EXPECT_EQ(even, fractions) << (fractions ? "with" : "without") << " fractions";
    if (fractions) {
      // Land-only: E[c - G] - E[c] = -0.3 G m, in 256ths; shifted 8 bits more.
      const std::int32_t dx = std::clamp((-77 * 2 * 200) >> 8, -128, 127);
      const std::int32_t shade = Tables().Terre(128, dx + 128);
      EXPECT_EQ(shades[0], static_cast<std::uint32_t>(std::clamp(0x80 + shade, 0, 255) * 0x010101));
    }
  }
}

// A cliff of 30,000 m: its product with the multiplier leaves 16 bits, where
// it would wrap to the opposite sign; the shade index stays at the limit on
// the cliff's own side.
TEST(ReliefShading, CliffSaturatesInsteadOfWrapping) {
  const TElevationRamps ramps = SetColor_ELEV();
  Raster r = MakeRaster(16, 16);
  const TShadeRowInputs in = Inputs(r, ramps, 1, 80, 0);
  EXPECT_LT(static_cast<std::int16_t>(30000 * 80 & 0xFFFF), 0);  // what a 16-bit lane would hold
  EXPECT_EQ(ShadeIndex(in, 30000, 0), 255 + 256 * 128);
  EXPECT_EQ(ShadeIndex(in, -30000, 0), 0 + 256 * 128);
  EXPECT_EQ(ShadeIndex(in, 0, 30000), 128 + 256 * 255);
}

TEST(ReliefShading, RampsAndTags) {
  const TElevationRamps ramps = SetColor_ELEV();
  EXPECT_EQ(ramps.SeaColour(-12000), 0x01BEBEBEu);
  EXPECT_EQ(ramps.SeaColour(-1), 0x01DEEBF1u);
  EXPECT_EQ(ramps.SeaColour(-10001), 0x017DB2D3u);
  EXPECT_EQ(ramps.LandColour(0), 0x0071976Au);
  EXPECT_EQ(ramps.LandColour(19), 0x0071976Au);
  EXPECT_EQ(ramps.LandColour(20), 0x007F9E78u);
  EXPECT_EQ(ramps.LandColour(10000), 0x00F6F2E8u);
  EXPECT_EQ(ramps.LandColour(3749), 0x00B89A5Bu);
  EXPECT_EQ(ramps.LandColour(3750), 0x00B89A5Au);

  // The colour variant leaves tag 0 on land and 1 on sea, whatever the shade.
  Raster r = MakeRaster(16, 8);
  for (std::size_t i = 0; i < r.mask.size(); ++i) r.mask[i] = (i % 2 == 0) ? kMaskLand : 10;
  for (std::size_t i = 0; i < r.elev.size(); ++i) r.elev[i] = static_cast<std::int16_t>(i * 37 % 500);
  const TShadeRowInputs in = Inputs(r, ramps, 1, 80, 2);
  ShadeAll(TRelief::ReliefCouleur, in, r, true);
  const std::int32_t y = ShadeFirstRow(in);
  for (std::int32_t x = 1; x < 1 + ShadePixelCount(in, TRelief::ReliefCouleur); ++x) {
    const std::size_t i = static_cast<std::size_t>(y * r.w + x);
    EXPECT_EQ(r.pixels[i] >> 24, r.mask[i] == kMaskLand ? 0u : 1u) << x;
  }
}

}  // namespace
}  // namespace tavra::viewer
