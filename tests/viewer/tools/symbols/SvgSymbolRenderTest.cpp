// Symbols rendered from SVG: straight colours from premultiplied pixels
// (rounding, alpha 0, clamping), a drawing rendered at its size in BGRA order
// with its PNG holding the same pixels, and refused inputs.
#include "viewer/tools/symbols/SvgSymbolRender.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdlib>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"

using namespace tavra::viewer;

namespace {

// The application object is built on the first call and shared by later ones, since Qt allows one
// per process. argc and argv are static because QGuiApplication keeps references to them for its
// whole life.
QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "symbols_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

// Rows lie one after another without padding, four bytes a pixel: in a 32-wide image (4, 20)
// starts at byte (20 * 32 + 4) * 4 = 2576. Coordinates are not checked, and the pointer lasts only
// as long as the image's pixel buffer.
const std::uint8_t* Pixel(const TImageBGRA& image, int x, int y) {
  return image.Pixels.data() +
         (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) + static_cast<std::size_t>(x)) * 4;
}

}  // namespace

TEST(SvgSymbolRender, UnpremultipliesToTheNearestStraightColour) {
  struct Case {
    std::uint8_t colour, alpha, expected;
  };
  // The expected value is colour * 255 / alpha: 64 at alpha 128 gives 127.5, hence 128, while 200
  // at alpha 100 gives 510 and is held at 255.
  const std::vector<Case> cases = {
      {0, 0, 0},       {50, 0, 0},   // alpha 0: colour 0
      {128, 255, 128},               // opaque: unchanged
      {64, 128, 128},                // 127.5: ties to even
      {1, 3, 85},      {2, 3, 170},  // 85 and 170 exactly
      {100, 200, 128},               // 127.5 again
      {200, 100, 255},               // inconsistent input: clamped
  };
  for (const Case& c : cases) {
    // One value fills all three colour bytes, so a channel left out shows up; alpha must come back
    // unchanged.
    std::vector<std::uint8_t> px = {c.colour, c.colour, c.colour, c.alpha};
    UnpremultiplyBGRA(px);
    EXPECT_EQ(px, (std::vector<std::uint8_t>{c.expected, c.expected, c.expected, c.alpha}))
        << int(c.colour) << "/" << int(c.alpha);
  }
}

TEST(SvgSymbolRender, RendersTheDrawingAtItsSizeInBGRAOrder) {
  App();
  // Left half half-transparent blue-grey, right half opaque red.
  const char* svg =
      "<svg id=\"harbour\" xmlns=\"http://www.w3.org/2000/svg\" width=\"15\" height=\"15\" viewBox=\"0 0 16 16\">"
      "<rect x=\"0\" y=\"0\" width=\"8\" height=\"16\" fill=\"#3a6ea5\" fill-opacity=\"0.5\"/>"
      "<rect x=\"8\" y=\"0\" width=\"8\" height=\"8\" fill=\"#ff0000\"/></svg>";
  // The 16-unit viewBox fills 32 pixels, so a pixel's drawing position is half its coordinates;
  // the drawing's own width of 15 does not count.
  const TRenderedSymbol symbol = RenderSvgSymbol(svg, 32, 32);
  ASSERT_EQ(symbol.Raw.Width, 32);
  ASSERT_EQ(symbol.Raw.Height, 32);
  const std::uint8_t* left = Pixel(symbol.Raw, 4, 20);
  // At alpha 128 one premultiplied step is about two straight steps, hence the tolerance.
  EXPECT_NEAR(left[0], 0xA5, 2);
  EXPECT_NEAR(left[1], 0x6E, 2);
  EXPECT_NEAR(left[2], 0x3A, 2);
  EXPECT_NEAR(left[3], 128, 1);
  const std::uint8_t* red = Pixel(symbol.Raw, 24, 4);
  EXPECT_EQ((std::vector<std::uint8_t>(red, red + 4)), (std::vector<std::uint8_t>{0, 0, 255, 255}));
  // Pixel (24, 24) is (12, 12) in the drawing, below the red rectangle, where nothing is painted.
  const std::uint8_t* empty = Pixel(symbol.Raw, 24, 24);
  EXPECT_EQ((std::vector<std::uint8_t>(empty, empty + 4)), (std::vector<std::uint8_t>{0, 0, 0, 0}));

  // PNG is lossless and stores straight alpha, so the bytes must match exactly.
  const TImageBGRA fromPng = DecodePngBGRA(symbol.Png);
  EXPECT_EQ(fromPng.Width, 32);
  EXPECT_EQ(fromPng.Pixels, symbol.Raw.Pixels);
}

TEST(SvgSymbolRender, RefusesTextsThatAreNoDrawingAndSizesOutOfRange) {
  App();
  const char* svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";
  EXPECT_THROW(RenderSvgSymbol("not a drawing", 16, 16), ETavraException);
  EXPECT_THROW(RenderSvgSymbol(svg, 0, 16), ETavraException);
  EXPECT_THROW(RenderSvgSymbol(svg, 16, 256), ETavraException);
  // 255 and 1 are accepted where 256 and 0 were refused, which pins both limits.
  EXPECT_NO_THROW(RenderSvgSymbol(svg, 255, 1));
}
