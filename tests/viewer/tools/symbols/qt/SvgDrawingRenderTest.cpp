// The symbol editor's drawings through Qt SVG: the element under a click on
// overlapping, transformed, hollow and unnamed shapes (the top-most wins, a
// click on nothing finds nothing); single elements drawn in place matching
// the whole drawing; fill, stroke and gradient edits showing in the pixels.
#include "viewer/tools/symbols/qt/SvgDrawingRender.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"

using namespace tavra::viewer;

namespace {

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "symbols_qt_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

std::size_t IndexOfId(const SvgDocument& document, const std::string& id) {
  for (std::size_t i = 0; i < document.ElementCount(); ++i)
    if (document.Elements()[i].Id == id) return i;
  ADD_FAILURE() << "no element " << id;
  return 0;
}

// The pixel as straight ARGB.
QRgb At(const QImage& image, int x, int y) {
  return image.convertToFormat(QImage::Format_ARGB32).pixel(x, y);
}

// Overlapping shapes in a 100 x 100 drawing: a red square under a blue disc,
// a green square moved by its group's transform, a hollow square (stroke
// only), an unnamed path, and a square in defs that is never drawn there.
const char* kShapes =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" viewBox=\"0 0 100 100\">"
    "<defs><rect id=\"hidden\" width=\"100\" height=\"100\"/></defs>"
    "<rect id=\"back\" width=\"60\" height=\"60\" fill=\"#ff0000\"/>"
    "<circle id=\"front\" cx=\"50\" cy=\"50\" r=\"20\" fill=\"#0000ff\"/>"
    "<g id=\"group\" transform=\"translate(70 70)\"><rect id=\"moved\" width=\"20\" height=\"20\" "
    "fill=\"#00ff00\"/></g>"
    "<rect id=\"hollow\" x=\"5\" y=\"70\" width=\"20\" height=\"20\" fill=\"none\" stroke=\"#000000\" "
    "stroke-width=\"4\"/>"
    "<path d=\"M80 5H95V20H80Z\" fill=\"#ffff00\"/>"
    "</svg>";

}  // namespace

TEST(SvgDrawingRender, HitTestFindsTheTopMostElementUnderThePoint) {
  App();
  const SvgDocument document = SvgDocument::Parse(kShapes);
  std::size_t unnamed = 0;
  for (std::size_t i = 0; i < document.ElementCount(); ++i)
    if (document.Elements()[i].TypeName == "path") unnamed = i;
  struct Case {
    double X, Y;  // in drawing units
    std::optional<std::size_t> Expected;
    const char* What;
  };
  const std::vector<Case> cases = {
      {20, 20, IndexOfId(document, "back"), "the square alone"},
      {50, 50, IndexOfId(document, "front"), "the disc over the square"},
      {75, 75, IndexOfId(document, "moved"), "the square moved by its group"},
      {5, 80, IndexOfId(document, "hollow"), "the hollow square's stroke"},
      {15, 80, std::nullopt, "inside the hollow square"},
      {90, 10, unnamed, "the unnamed path"},
      {95, 95, std::nullopt, "nothing (the defs square is not drawn)"},
      {-5, 50, std::nullopt, "left of the drawing"},
  };
  // The drawing scaled by 2 and centred in a 300 x 200 view.
  const QRectF frame = SvgFitFrame(QSizeF(100, 100), QSizeF(300, 200));
  ASSERT_EQ(frame, QRectF(50, 0, 200, 200));
  for (const Case& c : cases)
    EXPECT_EQ(HitTestSvgElement(document, frame, QPointF(50 + 2 * c.X + 0.5, 2 * c.Y + 0.5)), c.Expected) << c.What;
  // The render copy's ids never reach the document.
  EXPECT_EQ(document.Write(), SvgDocument::Parse(kShapes).Write());
}

TEST(SvgDrawingRender, ElementsDrawnAloneInPlaceMakeUpTheDrawing) {
  App();
  // A rotated and scaled group, so that the ancestors' transforms count.
  const SvgDocument document = SvgDocument::Parse(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\" viewBox=\"10 0 40 20\" fill=\"#884400\">"
      "<rect x=\"12\" y=\"2\" width=\"8\" height=\"6\"/>"
      "<g transform=\"translate(30 10) rotate(30) scale(1.5)\" stroke=\"#0000ff\" stroke-width=\"1\">"
      "<ellipse rx=\"4\" ry=\"2\" fill=\"#00aa00\"/><line x1=\"-3\" y1=\"4\" x2=\"3\" y2=\"4\"/></g>"
      "<circle cx=\"45\" cy=\"15\" r=\"3\" fill-opacity=\"0.5\"/></svg>");
  const QSize size(160, 100);
  const QImage whole = RenderSvgDrawing(document, size);
  QImage pieces(size, QImage::Format_ARGB32_Premultiplied);
  pieces.fill(Qt::transparent);
  {
    QPainter painter(&pieces);
    for (std::size_t i = 0; i < document.ElementCount(); ++i)
      if (document.Elements()[i].Graphic) painter.drawImage(0, 0, RenderSvgElement(document, i, size));
  }
  int worst = 0;
  int drawn = 0;
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      const QRgb a = whole.pixel(x, y), b = pieces.pixel(x, y);
      if (qAlpha(a) > 0) ++drawn;
      worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
    }
  EXPECT_GT(drawn, 1000);
  EXPECT_LE(worst, 2);
  // One element alone: the square in the top left, nothing else.
  const QImage square = RenderSvgElement(document, 1, size);
  EXPECT_EQ(At(square, 20, 30), qRgba(0x88, 0x44, 0x00, 255));  // x 8 to 40, y 18 to 42
  EXPECT_EQ(qAlpha(At(square, 80, 50)), 0);
  // Elements drawing nothing leave the image transparent; bad input is refused.
  const QImage root = RenderSvgElement(SvgDocument::Parse("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" "
                                                          "height=\"4\"><g/></svg>"),
                                       1, QSize(8, 8));
  EXPECT_EQ(qAlpha(At(root, 4, 4)), 0);
  EXPECT_THROW(RenderSvgElement(document, 99, size), ETavraException);
  EXPECT_THROW(RenderSvgDrawing(document, QSize(0, 10)), ETavraException);
}

TEST(SvgDrawingRender, FillStrokeAndGradientEditsShowInThePixels) {
  App();
  SvgDocument document = SvgDocument::Parse(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" viewBox=\"0 0 100 100\">"
      "<rect id=\"shape\" x=\"10\" y=\"10\" width=\"80\" height=\"80\" style=\"fill:#ff0000\"/></svg>");
  const QSize size(100, 100);
  std::size_t shape = IndexOfId(document, "shape");
  EXPECT_EQ(At(RenderSvgDrawing(document, size), 50, 50), qRgb(255, 0, 0));

  shape = document.ApplyFill(shape, {TSvgFillChoice::Solid, 0xFF0000FF, 0, {}, {}, {}});
  EXPECT_EQ(At(RenderSvgDrawing(document, size), 50, 50), qRgb(0, 0, 255));

  document.ApplyStroke(shape, {TSvgStrokeChoice::Solid, 0xFF00FF00, 8});
  const QImage stroked = RenderSvgDrawing(document, size);
  EXPECT_EQ(At(stroked, 8, 50), qRgb(0, 255, 0));  // on the stroke, outside the square
  EXPECT_EQ(At(stroked, 50, 50), qRgb(0, 0, 255));
  document.ApplyStroke(shape, {TSvgStrokeChoice::None, 0xFF00FF00, 8});
  EXPECT_EQ(qAlpha(At(RenderSvgDrawing(document, size), 8, 50)), 0);

  // Linear, red on the left to blue on the right of the element's box.
  const TSvgFillEdit linear = {TSvgFillChoice::GradientLinear, 0xFFFF0000, 0xFF0000FF, {0, 0}, {1, 0}, {}};
  shape = document.ApplyFill(shape, linear);
  const QImage once = RenderSvgDrawing(document, size);
  const QRgb left = At(once, 12, 50), right = At(once, 88, 50);
  EXPECT_GT(qRed(left), 230);
  EXPECT_LT(qBlue(left), 25);
  EXPECT_GT(qBlue(right), 230);
  EXPECT_LT(qRed(right), 25);
  // Applied twice: one gradient, the same pixels.
  shape = document.ApplyFill(shape, linear);
  EXPECT_EQ(RenderSvgDrawing(document, size), once);
  const std::string written = document.Write();
  EXPECT_EQ(written.find("<linearGradient"), written.rfind("<linearGradient"));

  // Radial: red at the centre, blue at the rim, focus at the centre.
  shape = document.ApplyFill(
      shape, {TSvgFillChoice::GradientRadial, 0xFFFF0000, 0xFF0000FF, {0.5f, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}});
  const QImage radial = RenderSvgDrawing(document, size);
  EXPECT_GT(qRed(At(radial, 50, 50)), 230);
  EXPECT_GT(qBlue(At(radial, 12, 12)), 230);  // the corner lies beyond the radius
  EXPECT_EQ(document.Write().find("<linearGradient"), std::string::npos);

  // The fill's colour reaches the element view too.
  const QImage alone = RenderSvgElement(document, shape, size);
  EXPECT_EQ(alone.pixel(50, 50), radial.pixel(50, 50));
}

TEST(SvgDrawingRender, EditsShowOnElementsColouredByAStyleSheet) {
  App();
  // A sheet's class rule wins over attributes: the edits go into `style`.
  SvgDocument document = SvgDocument::Parse(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">"
      "<style>.st0{fill:#ff0000;stroke:#ff0000;stroke-width:4}</style>"
      "<rect id=\"r\" class=\"st0\" x=\"5\" y=\"5\" width=\"10\" height=\"10\"/></svg>");
  const QSize size(20, 20);
  ASSERT_EQ(At(RenderSvgDrawing(document, size), 10, 10), qRgb(255, 0, 0));
  const std::size_t r =
      document.ApplyFill(IndexOfId(document, "r"), {TSvgFillChoice::Solid, 0xFF0000FF, 0, {}, {}, {}});
  document.ApplyStroke(r, {TSvgStrokeChoice::None, 0, 0});
  const QImage edited = RenderSvgDrawing(document, size);
  EXPECT_EQ(At(edited, 10, 10), qRgb(0, 0, 255));
  EXPECT_EQ(qAlpha(At(edited, 4, 10)), 0);  // where the stroke was
  EXPECT_NE(document.Write().find("style=\"fill:#0000ff;stroke:none;stroke-width:0\""), std::string::npos)
      << document.Write();
}
