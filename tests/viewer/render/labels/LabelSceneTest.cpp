// A label scene drawn with the glyph files fontbuild writes: curved street
// names, a right-to-left way, a wrapped place name, a shield, a symbol with
// its name, halos, Arabic and Cyrillic names and a contour height. The
// composed image is written as PNG under the build folder, checked by pixels
// and compared with a golden image.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/common/RealDataSupport.h"
#include "tests/viewer/render/labels/LabelTestSupport.h"
#include "tests/viewer/render/raster/RasterTestSupport.h"
#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/render/labels/UnitTEXTGlyph.h"
#include "viewer/render/text/GlyphCoverage.h"
#include "viewer/render/text/PixelRuns.h"
#include "viewer/render/text/TextTestSupport.h"

using namespace tavra::viewer;
using tavra::viewer::test::PixelBlock;
namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kW = 640;
constexpr std::int32_t kH = 400;
constexpr std::uint32_t kGround = 0x00E8E4DCu;
// The CJK font the glyph build takes its Chinese and Japanese blocks from (fonts-noto-cjk).
const fs::path kNotoSansCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

class LabelScene : public tavra::test::GlyphFilesTest {};

std::uint32_t* Top(std::vector<std::uint32_t>& layer) {
  return layer.data() + std::size_t(kH - 1) * kW;
}

// Pixels of a rectangle of the composed image darker than `limit` in every channel.
std::int32_t DarkIn(const PixelBlock& image, TRect r, std::uint32_t limit) {
  std::int32_t n = 0;
  for (std::int32_t y = std::max(r.Top, 0); y < std::min(r.Bottom, kH); ++y) {
    for (std::int32_t x = std::max(r.Left, 0); x < std::min(r.Right, kW); ++x) {
      const std::uint32_t p = image.At(x, y);
      n += ((p >> 16) & 0xFF) < limit && ((p >> 8) & 0xFF) < limit && (p & 0xFF) < limit;
    }
  }
  return n;
}

// The renderer's bottom-up layers (map, halo, text), a collision bitmap and
// a placer wired to them; the image is composed from the layers.
struct LabelLayers {
  LabelLayers() {
    glyph.SetLayers(Top(map), Top(halo), Top(text), kW, kH);
    tavra::viewer::test::WirePlacer(placer, glyph, collider, collision.Bm(), Top(text), kW, kH);
  }
  // Map, then halo, then text, onto `image` (top-down).
  void ComposeOnto(PixelBlock& image) {
    for (std::int32_t y = 0; y < kH; ++y) {
      std::uint32_t* row = map.data() + std::size_t(kH - 1 - y) * kW;
      BlendScanLineARGB(halo.data() + std::size_t(kH - 1 - y) * kW, row, kW);
      BlendScanLineARGB(text.data() + std::size_t(kH - 1 - y) * kW, row, kW);
      for (std::int32_t x = 0; x < kW; ++x) image.Set(x, y, row[x] & 0x00FFFFFFu);
    }
  }

  std::vector<std::uint32_t> halo = std::vector<std::uint32_t>(std::size_t(kW) * kH, kEmptyTextPixel);
  std::vector<std::uint32_t> text = std::vector<std::uint32_t>(std::size_t(kW) * kH, kEmptyTextPixel);
  std::vector<std::uint32_t> map = std::vector<std::uint32_t>(std::size_t(kW) * kH, kGround);
  TTextGlyph glyph;
  PixelBlock collisionBlock{kW, kH};
  TTracePoly collider = collisionBlock.Object();
  TOwnedBitmap8 collision{kW, kH};
  TTExtGlyphTavra placer{nullptr};
};

TEST_F(LabelScene, NamesShieldsSymbolsAndHalosAreComposedOntoTheMap) {
  PixelBlock image(kW, kH, kGround);
  LabelLayers layers;
  TTExtGlyphTavra& placer = layers.placer;

  // Curved street name with a white halo.
  placer.CurrentLabelStyle = {0x202020, 12, 1, 0xFFFFFFFF, TStyle::GNormal};
  TTPath arc;
  for (int i = 0; i <= 24; ++i) {
    const double a = 1.2 + 0.75 * i / 24.0;
    arc.push_back({200 + static_cast<std::int32_t>(std::lround(300 * std::cos(a))),
                   330 - static_cast<std::int32_t>(std::lround(300 * std::sin(a)))});
  }
  placer.AffichNameLine({arc}, u"Boulevard Saint-Michel");
  EXPECT_TRUE(placer.BoxPlaced) << "curved name";
  // A way drawn from right to left.
  placer.AffichNameLine({{{620, 370}, {380, 360}}}, u"Rue de la Paix");
  EXPECT_TRUE(placer.BoxPlaced) << "right-to-left way";
  EXPECT_LT(placer.TextPath.front().X, placer.TextPath.back().X);
  // A wrapped place name, bold.
  placer.CurrentLabelStyle = {0x101010, 14, 2, 0xFFFFFFFF, TStyle::GBold};
  placer.AffichNodePlace({480, 80}, u"Aix-en-Provence");
  EXPECT_TRUE(placer.BoxPlaced) << "place";
  // Arabic and Cyrillic names.
  placer.CurrentLabelStyle = {0x400000, 12, 1, 0xFFFFFFFF, TStyle::GNormal};
  placer.AffichNodePlace({480, 200}, u"\u0627\u0644\u0642\u0627\u0647\u0631\u0629");
  EXPECT_TRUE(placer.BoxPlaced) << "Arabic";
  placer.AffichNodePlace({480, 260}, u"\u041C\u043E\u0441\u043A\u0432\u0430");
  EXPECT_TRUE(placer.BoxPlaced) << "Cyrillic";
  // A shield.
  placer.CurrentLabelStyle = {0x000000, 10, 0, 0, TStyle::GBold};
  placer.AffichRefLineNew({300, 300}, u"A7;E80", 0x00F0D040u);
  EXPECT_TRUE(placer.BoxPlaced) << "shield";
  // A symbol with its name.
  TSymbolPngRawSVG symbol;
  symbol.pngWidth = 14;
  symbol.pngHeight = 14;
  symbol.RawPng.assign(14 * 14 * 4, 0);
  for (std::size_t i = 0; i < 14 * 14; ++i) symbol.RawPng[i * 4 + 2] = 200, symbol.RawPng[i * 4 + 3] = 255;
  placer.CurrentLabelStyle = {0x602000, 10, 1, 0xFFFFFFFF, TStyle::GNormalitalic};
  TPointXY at{160, 320};
  placer.AffichNodeSymbol(at, u"Caf\u00E9", &symbol);
  EXPECT_TRUE(placer.SymbolPlaced);
  EXPECT_TRUE(placer.BoxPlaced) << "symbol name";
  // A contour height drawn with LCD text straight into the map.
  placer.ContourLabelStyle = {0x585858, 8, 1, 0xB4FFFFFF, TStyle::GBold};
  TTPaths contour{{{20, 380}, {120, 385}, {220, 390}}};
  placer.AffichNameLineXY(contour, u"250");
  EXPECT_EQ(placer.ContourLabelQueue.size(), 1u);
  placer.AffichTabNivELev();
  EXPECT_EQ(placer.LabelsDrawn, 7);

  // Compose: map, then halo, then text; symbols from the queue onto the result.
  layers.ComposeOnto(image);
  TTracePoly painter = image.Object();
  for (const TPlacedSymbol& s : placer.SymbolQueue)
    painter.DrawPngRawDCText(*s.Symbol, {s.Left, s.Top, s.Right, s.Bottom});
  const fs::path png = image.SavePng("label-scene");
  EXPECT_TRUE(fs::exists(png));

  // Checked by pixels: dark text where each label stands, white halo around it,
  // the shield's fill, the symbol's red and the LCD contour label.
  EXPECT_GT(DarkIn(image, {400, 55, 560, 115}, 80), 60) << "place name";
  EXPECT_GT(DarkIn(image, {420, 185, 540, 215}, 110), 20) << "Arabic";
  EXPECT_GT(DarkIn(image, {420, 245, 540, 275}, 110), 20) << "Cyrillic";
  EXPECT_GT(DarkIn(image, {390, 345, 630, 380}, 80), 30) << "right-to-left way";
  EXPECT_GT(DarkIn(image, {60, 15, 340, 95}, 80), 40) << "curved name";
  EXPECT_GT(image.Count(0x00FFFFFFu), 200) << "halos";
  EXPECT_GT(image.Count(0x00F0D040u), 100) << "shield fill";
  EXPECT_EQ(image.At(160, 320), 0x00C80000u) << "symbol";
  EXPECT_GT(DarkIn(image, {0, 360, 260, 400}, 150), 5) << "contour height";

  // And as a whole against the committed image (anti-aliased edges may move a little).
  EXPECT_EQ(tavra::viewer::test::CompareWithGolden(image, "label-scene", 8, kW * kH / 500), "");
}

// Chinese and Japanese names come from the CJK font of the glyph build: each
// draws ink where it stands.
TEST_F(LabelScene, ChineseAndJapaneseNamesDrawInk) {
  if (!tavra::test::RequireInputOrSkip(kNotoSansCjk)) return;
  PixelBlock image(kW, kH, kGround);
  LabelLayers layers;
  TTExtGlyphTavra& placer = layers.placer;
  placer.CurrentLabelStyle = {0x202020, 14, 1, 0xFFFFFFFF, TStyle::GNormal};
  const struct {
    const char* what;
    std::u16string name;
    TPointXY at;
  } names[] = {
      {"Chinese", u"\u5317\u4EAC\u5E02", {160, 100}},               // Beijing
      {"Japanese", u"\u6771\u4EAC\u30BF\u30EF\u30FC", {160, 250}},  // Tokyo Tower: kanji and katakana
      {"Japanese kana", u"\u3072\u3089\u304C\u306A", {460, 250}},   // hiragana
  };
  for (const auto& n : names) {
    placer.AffichNodePlace(n.at, n.name);
    EXPECT_TRUE(placer.BoxPlaced) << n.what;
  }
  layers.ComposeOnto(image);
  image.SavePng("label-scene-cjk");
  for (const auto& n : names) {
    const TRect around{n.at.X - 80, n.at.Y - 20, n.at.X + 80, n.at.Y + 20};
    EXPECT_GT(DarkIn(image, around, 110), 30) << n.what;
  }
}

}  // namespace
