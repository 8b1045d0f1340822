// The conversions from style-rule records to the placer's label style.
#include <gtest/gtest.h>

#include "viewer/mapview/labels/LabelStyle.h"

namespace tavra::viewer {
namespace {

TEST(LabelStyleByte, HaloSizeAndGlyphStyle) {
  struct Case {
    std::uint8_t byte;
    std::uint8_t halo;
    TStyle style;
  };
  // The tens of the byte are the halo size and the last digit picks the glyph style: 32 gives halo
  // 3 and digit 2 (bold), 44 gives halo 4 and digit 4 (bold italic). Digits without a style of
  // their own, here 0, 7 and 9, fall back to normal. 255 shows that the halo is not cut to one
  // digit: it gives 25 and digit 5.
  const Case cases[] = {
      {32, 3, TStyle::GBold},        {5, 0, TStyle::GSemiBold},    {17, 1, TStyle::GNormal},
      {3, 0, TStyle::GNormalitalic}, {44, 4, TStyle::GBoldItalic}, {26, 2, TStyle::GSemiBoldItalic},
      {0, 0, TStyle::GNormal},       {19, 1, TStyle::GNormal},     {255, 25, TStyle::GSemiBold},
  };
  for (const Case& c : cases) {
    Type_RuleNodeNew rule;
    // The rule arrays hold one entry per zoom, starting at kRuleMinZoom, so the index must use the
    // same zoom that NodeStyle gets.
    rule.FontSize[16 - kRuleMinZoom] = 11;
    rule.FontStyle[16 - kRuleMinZoom] = c.byte;
    const TLabelStyle s = NodeStyle(rule, 16);
    EXPECT_EQ(s.SizeHalo0, c.halo) << int(c.byte);
    EXPECT_EQ(s.StyleGlyph, c.style) << int(c.byte);
    EXPECT_EQ(s.Size0, 11);
  }
}

TEST(LabelStyleColour, RedGoesToTheLowByteAndTheHaloKeepsItsAlpha) {
  Type_RuleAreaNew rule;
  const std::size_t z = 14 - kRuleMinZoom;
  // The third byte lands in the low byte of Color0 and the fourth, 0x77, is dropped. In the halo
  // colour the fourth byte, 0xB4, moves to the top byte instead.
  rule.LabelColor[z] = {0x10, 0x20, 0x30, 0x77};
  rule.HaloColor[z] = {0x40, 0x50, 0x60, 0xB4};
  rule.LabelSize[z] = 9;
  const TLabelStyle s = AreaStyle(rule, 14);
  EXPECT_EQ(s.Color0, 0x00102030u);
  EXPECT_EQ(s.Color0 & 0xFF, 0x30u);
  EXPECT_EQ(s.HaloColor0, 0xB4405060u);
}

TEST(LabelStyleSetters, EachReadsItsOwnFields) {
  Type_RuleLineNew line;
  const std::size_t z = 15 - kRuleMinZoom;
  // All values differ between the field groups, so a setter that reads a neighbour's field fails.
  // Style 12 splits into halo 1 and digit 2.
  line.Label2Size[z] = 10, line.Label2Style[z] = 12, line.Label2Color[z] = {1, 2, 3, 0};
  line.LabelSize[z] = 8, line.LabelStyle[z] = 2, line.FontRefColor[z] = {4, 5, 6, 0};
  line.HaloColor[z] = {7, 8, 9, 255};
  line.LabelColor[z] = {0xA0, 0xB0, 0xC0, 0x11};
  const TLabelStyle name = LineNameStyle(line, 15);
  EXPECT_EQ(name.Size0, 10);
  EXPECT_EQ(name.SizeHalo0, 1);
  EXPECT_EQ(name.Color0, 0x00010203u);
  const TLabelStyle ref = RefStyle(line, 15);
  EXPECT_EQ(ref.Size0, 8);
  EXPECT_EQ(ref.StyleGlyph, TStyle::GBold);
  EXPECT_EQ(ref.Color0, 0x00040506u);
  EXPECT_EQ(ref.HaloColor0, 0xFF070809u);
  // The shield keeps the quad's byte order (blue low), fourth byte cleared.
  EXPECT_EQ(ShieldColour(line, 15), 0x00C0B0A0u);
}

TEST(PopulationClasses, FirstGreaterThresholdUnsignedNegativeIsClassZero) {
  std::array<TUnePop1New, kPlacePopClasses> classes{};
  const std::uint64_t thresholds[] = {10'000, 100'000, 1'000'000, 10'000'000};
  for (std::size_t i = 0; i < 4; ++i) classes[i].Pop = thresholds[i];
  struct Case {
    std::int32_t population;
    std::int32_t expected;
  };
  // The class is the first whose threshold is strictly greater: 9'999 stays in class 0, while
  // 10'000 equals the first threshold and moves to 1. With no greater threshold the last class, 3,
  // applies.
  const Case cases[] = {{50'000, 1}, {20'000'000, 3}, {0, 0},         {9'999, 0},  {10'000, 1},
                        {-1, 0},     {INT32_MIN, 0},  {INT32_MAX, 3}, {999'999, 2}};
  for (const Case& c : cases) EXPECT_EQ(PopulationClass(classes, c.population), c.expected) << c.population;
  // Thresholds above the 32-bit range compare as unsigned 64-bit numbers.
  classes[0].Pop = std::uint64_t{1} << 40;
  // Cut to 32 bits, 2^40 would become 0, no threshold would exceed INT32_MAX and the result would
  // be 3.
  EXPECT_EQ(PopulationClass(classes, INT32_MAX), 0);
}

TEST(PopulationClasses, TheClassSetsTheWholeStyle) {
  Type_RuleNodePlaceNew rule;
  const std::size_t z = 10 - kRuleMinZoom;
  for (std::size_t i = 0; i < 4; ++i) {
    rule.Pop[z][i].Pop = 1000u * (i + 1);
    rule.Pop[z][i].Size = static_cast<std::uint8_t>(8 + i);
    rule.Pop[z][i].HaloSize = static_cast<std::uint8_t>(i);
    rule.Pop[z][i].FontStyle = 2;
    rule.Pop[z][i].FontColor = {0x10, 0x20, static_cast<std::uint8_t>(0x30 + i), 0};
    rule.Pop[z][i].HaloColor = {0xFF, 0xFF, 0xFF, 0x80};
  }
  // 50'000 lies above all four thresholds and so takes class 3, whose size of 200 must come back
  // limited to kMaxClassSize.
  rule.Pop[z][3].Size = 200;
  TLabelStyle s;
  // 1500 is below 2000 but not below 1000, so class 1 applies: size 8 + 1, halo 1 and a third
  // colour byte of 0x31.
  EXPECT_EQ(PlaceClassStyle(rule, 10, 1500, s), 9);
  EXPECT_EQ(s.Size0, 9);
  EXPECT_EQ(s.SizeHalo0, 1);
  EXPECT_EQ(s.StyleGlyph, TStyle::GBold);
  EXPECT_EQ(s.Color0, 0x00102031u);
  EXPECT_EQ(s.HaloColor0, 0x80FFFFFFu);
  EXPECT_EQ(PlaceClassStyle(rule, 10, 50'000, s), kMaxClassSize);
}

}  // namespace
}  // namespace tavra::viewer
