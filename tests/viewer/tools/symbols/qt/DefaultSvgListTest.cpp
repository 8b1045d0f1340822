// Every drawing of the default style's SVG list through the symbol editor's
// document: parsed, written and parsed again it gives the same text and the
// same tree, Qt SVG draws the written text with the same pixels as the item,
// every drawn element takes a gradient fill and a stroke that show, and a
// symbol validated from an unchanged drawing is byte for byte the PNG the
// style holds.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <filesystem>
#include <string>
#include <vector>

#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/foundation/style/SvgImageListFile.h"
#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/tools/symbols/SvgDocument.h"
#include "viewer/tools/symbols/SvgSymbolRender.h"
#include "viewer/tools/symbols/qt/SvgDrawingRender.h"

namespace fs = std::filesystem;
using namespace tavra::viewer;

namespace {

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "symbols_qt_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

// The default style folder, made once per build tree.
fs::path DefaultStyleFolder() {
  return tavra::test::DefaultStyleRoot() / "StartData" / "Config" / "Default.cfg";
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

std::vector<std::string> NodeTexts(const SvgDocument& document) {
  std::vector<std::string> texts;
  for (const TSvgElement& element : document.Elements()) texts.push_back(element.NodeText());
  return texts;
}

}  // namespace

TEST(DefaultSvgList, EveryItemSurvivesTheDocumentAndDrawsTheSame) {
  if (!tavra::test::RequireOrSkip(!std::string(::tavra::test::BuiltProgram("make-default-style")).empty(),
                                  "make-default-style (a build with the windows)"))
    return;
  App();
  const fs::path folder = DefaultStyleFolder();
  TSvgImageList list;
  LoadSvgImageList(folder / kSvgImageListFileName, list);
  const std::vector<TSymbolPngRawSVG> symbols = ReadSymbolFile(folder / kSymbolFileName);
  ASSERT_GT(list.Items.size(), 20u);

  std::vector<std::string> written(list.Items.size());
  for (std::size_t i = 0; i < list.Items.size(); ++i) {
    const std::string source = "item " + std::to_string(i);
    const std::vector<std::string>& lines = list.Items[i].Lines;
    const SvgDocument document = SvgDocument::ParseLines(lines, source);
    written[i] = document.Write();
    const SvgDocument again = SvgDocument::Parse(written[i], source);
    EXPECT_EQ(again.Write(), written[i]) << source;
    EXPECT_EQ(NodeTexts(again), NodeTexts(document)) << source;
    EXPECT_EQ(again.Id(), SvgItemIdentifier(list.Items[i])) << source;
    EXPECT_GT(document.Size().Width, 0) << source;  // some icons have a view box alone
    for (std::size_t e = 0; e < document.ElementCount(); ++e) {
      EXPECT_EQ(again.Fill(e).Colour, document.Fill(e).Colour) << source << " element " << e;
      EXPECT_EQ(again.Fill(e).Kind, document.Fill(e).Kind) << source << " element " << e;
    }
    EXPECT_EQ(RenderSvgTextImage(written[i], QSize(48, 48)), RenderSvgTextImage(Joined(lines), QSize(48, 48)))
        << source;
  }
  // A gradient fill and a stroke on every drawn element of every item: the
  // edited text reads back and draws, and differs from the item's pixels.
  for (std::size_t i = 0; i < list.Items.size(); ++i) {
    const std::string source = "item " + std::to_string(i);
    SvgDocument document = SvgDocument::ParseLines(list.Items[i].Lines, source);
    for (std::size_t e = 0; e < document.ElementCount(); ++e) {
      if (!document.Elements()[e].Graphic) continue;
      e = document.ApplyFill(
          e, {TSvgFillChoice::GradientRadial, 0xFFFF0000, 0xFF00FF00, {0.5f, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}});
      document.ApplyStroke(e, {TSvgStrokeChoice::Solid, 0xFF0000FF, 0.5});
    }
    const SvgDocument edited = SvgDocument::Parse(document.Write(), source);
    EXPECT_NE(RenderSvgDrawing(edited, QSize(48, 48)), RenderSvgTextImage(written[i], QSize(48, 48))) << source;
  }
  // An unchanged drawing validated at the symbol's size gives the symbol's PNG.
  std::size_t checked = 0;
  for (const TSymbolPngRawSVG& symbol : symbols) {
    if (!symbol.HasImage() || symbol.IndexSVG < 0 || static_cast<std::size_t>(symbol.IndexSVG) >= written.size())
      continue;
    const TRenderedSymbol rendered =
        RenderSvgSymbol(written[static_cast<std::size_t>(symbol.IndexSVG)], symbol.pngWidth, symbol.pngHeight);
    EXPECT_EQ(rendered.Png, symbol.Png) << symbol.Name;
    ++checked;
  }
  EXPECT_EQ(checked, symbols.size());
}
