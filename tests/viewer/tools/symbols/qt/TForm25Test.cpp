// The symbol editor offscreen: opened from the style editor's "SVG" button,
// an element clicked and refilled (the symbol's pixels change), validated for
// all zooms (the rule's 18 zooms name the new symbol, numbered and appended
// with its drawing); a list position that holds no drawing opens an empty
// one that validation appends; sizes follow the drawing's proportions; a
// picked list drawing opens at 16; the list is read again after ReLoadSVG and
// written by CleanSaveImageIndex; and every symbol of the default style,
// validated unchanged, is found again byte for byte.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/TestFolders.h"
#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/style/SvgImageListFile.h"
#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/tools/qt/SpinEdit.h"
#include "viewer/tools/styleeditor/ColorModel.h"
#include "viewer/tools/styleeditor/qt/TFormHSV.h"
#include "viewer/tools/styleeditor/qt/Tdialogcolor.h"
#include "viewer/tools/symbols/SvgSymbolRender.h"
#include "viewer/tools/symbols/SymbolValidation.h"
#include "viewer/tools/symbols/qt/TForm25.h"

namespace fs = std::filesystem;
using namespace tavra::viewer;
using namespace tavra::viewer::qt;

namespace {

constexpr int kZoom = 12;

// A blue square with a yellow dot in its middle.
const char* const kShapes =
    "<svg id=\"shapes\" xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\" viewBox=\"0 0 20 20\">\n"
    "  <rect id=\"back\" x=\"0\" y=\"0\" width=\"20\" height=\"20\" fill=\"#0000ff\"/>\n"
    "  <circle id=\"dot\" cx=\"10\" cy=\"10\" r=\"5\" fill=\"#ffff00\"/>\n"
    "</svg>\n";
// Twice as wide as high.
const char* const kWide =
    "<svg id=\"wide\" xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"12\">\n"
    "  <rect x=\"0\" y=\"0\" width=\"24\" height=\"12\" fill=\"#00ff00\"/>\n"
    "</svg>\n";

// Runs `act` on the event loop once `ready` holds (checked every few
// milliseconds, never from inside another handler's wait), or fails after a
// while and runs `giveUp`.
void WhenReady(QObject* context, std::function<bool()> ready, std::function<void()> act, std::function<void()> giveUp,
               int triesLeft = 6000) {
  QTimer::singleShot(10, context, [=] {
    if (ready()) {
      act();
    } else if (triesLeft > 0) {
      WhenReady(context, ready, act, giveUp, triesLeft - 1);
    } else {
      ADD_FAILURE() << "the window did not get ready";
      giveUp();
    }
  });
}

class FakeFiles : public TSymbolEditorFiles {
 public:
  std::optional<fs::path> answer;
  std::optional<fs::path> OpenSvgFile(QWidget*) override { return answer; }
};

void PutFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The pixel (blue, green, red, alpha) at (x, y) of a PNG stream.
std::array<std::uint8_t, 4> PngPixel(const std::vector<std::uint8_t>& png, int x, int y) {
  const TImageBGRA image = DecodePngBGRA(png);
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) + x) * 4;
  return {image.Pixels[at], image.Pixels[at + 1], image.Pixels[at + 2], image.Pixels[at + 3]};
}

TSymbolPngRawSVG SymbolOf(const std::string& svg, const std::string& name, std::int32_t listIndex, int side) {
  const TRenderedSymbol r = RenderSvgSymbol(svg, side, side);
  TSymbolPngRawSVG s;
  s.Name = name;
  s.pngWidth = s.pngHeight = static_cast<std::uint8_t>(side);
  s.IndexSVG = listIndex;
  s.Png = r.Png;
  s.SizePng = static_cast<std::int32_t>(r.Png.size());
  s.RawPng = r.Raw.Pixels;
  return s;
}

// A style folder holding a list of the two drawings, symbol 0 made from the first.
struct EditorFixture {
  QtApp app;
  fs::path root = tavra::testing::FreshTestFolder("symbol-editor-window");
  fs::path folder = root / "Default.cfg";
  std::vector<TSymbolPngRawSVG> keepSymbols = SymbolTable;
  TMapStyle style;
  std::shared_ptr<FakeFiles> files = std::make_shared<FakeFiles>();
  std::vector<QString> messages;
  std::unique_ptr<TForm25> editor;

  EditorFixture() {
    fs::create_directories(folder);
    TSvgImageList list;
    list.Width = list.Height = 128;
    for (const char* text : {kShapes, kWide}) list.Items.push_back(TSvgListItem{{}, symbols::SvgTextLines(text)});
    SaveSvgImageList(folder / kSvgImageListFileName, list);
    SymbolTable.clear();
    SymbolTable.push_back(SymbolOf(kShapes, "shapes", 0, 16));
    TSymbolEditorHost host;
    host.Style = [this] { return &style; };
    host.DefaultStyleFolder = folder;
    host.Files = files;
    host.Message = [this](const QString&, const QString& text) { messages.push_back(text); };
    editor = std::make_unique<TForm25>(std::move(host));
  }
  ~EditorFixture() {
    editor.reset();
    SymbolTable = keepSymbols;
    fs::remove_all(root);
  }

  template <typename W>
  W* Child(const char* name) const {
    return editor->findChild<W*>(QString::fromLatin1(name));
  }
  QAction* MenuAction(const char* menu, const char* text) const {
    for (QAction* a : Child<QMenu>(menu)->actions())
      if (a->text() == QString::fromLatin1(text)) return a;
    return nullptr;
  }
  // Runs `inside` once the editor shows its drawing, while ShowModal waits.
  styleeditor::TSymbolEditResult ShowWith(const styleeditor::TSymbolEditStart& start,
                                          const std::function<void()>& inside) {
    WhenReady(
        editor.get(), [this] { return editor->Shown(); },
        [this, inside] {
          inside();
          if (editor->isVisible()) editor->reject();
        },
        [this] { editor->reject(); });
    return editor->ShowModal(start);
  }
  void Validate(bool allZooms) {
    Child<QPushButton>("Button5")->click();
    MenuAction("ValidMenu", allZooms ? "All Zooms" : "Zoom Actif")->trigger();
  }
};

styleeditor::TSymbolEditStart Start(std::int32_t imageIndex, std::int32_t listIndex, int w, int h, std::string name) {
  styleeditor::TSymbolEditStart s;
  s.ImageIndex = imageIndex;
  s.ListIndex = listIndex;
  s.WPng = w;
  s.HPng = h;
  s.NameSVG = std::move(name);
  return s;
}

}  // namespace

TEST(SymbolEditorWindow, FromTheStyleEditorAnElementRefilledIsValidatedForEveryZoom) {
  EditorFixture f;
  InitRasterTables();
  styleeditor::InitAlphaTable();
  auto node = std::make_unique<Type_RuleNodeNew>();
  node->ImageIndex.fill(0);
  node->MinZoomSymbol = 3;
  TJosm entry;
  entry.RuleNode = node.get();
  Tdialogcolor dialog;
  TStyleEditorHost host;
  int redraws = 0;
  host.ActiveZoom = [] { return kZoom; };
  host.Redraw = [&] { ++redraws; };
  TFormHSV form(std::move(host), dialog);
  form.SymbolEditor = f.editor.get();
  form.TypeFeatures = TTypeFeatures::TNode1;
  form.PtrJosm = &entry;
  form.StrKey = "amenity";
  form.StrVal = "bench";
  form.show();
  ProcessUntil([] { return false; }, 20);

  std::vector<std::uint8_t> before, after;
  WhenReady(
      f.editor.get(), [&] { return f.editor->Shown(); },
      [&] {
        EXPECT_EQ(f.editor->WPng, 16);
        EXPECT_EQ(f.editor->HPng, 16);
        EXPECT_EQ(f.Child<QLineEdit>("Edit8")->text(), QStringLiteral("List index: 0"));
        before = f.editor->ImgPngNew();
        // The dot in the middle of the drawing view.
        QWidget* view = f.Child<QWidget>("RSSVGImage1");
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(95, 95));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(95, 95));
        ASSERT_TRUE(f.editor->SelectedElement().has_value());
        EXPECT_EQ(f.editor->Document().Elements()[*f.editor->SelectedElement()].Id, "dot");
        auto* colour = f.Child<QComboBox>("ColorBox4");
        colour->setCurrentIndex(colour->findText(QStringLiteral("Red")));
        f.Child<QComboBox>("ComboBox6")->setCurrentIndex(1);  // "Solid"
        f.Child<QPushButton>("ButtonFill")->click();
        after = f.editor->ImgPngNew();
        f.Validate(true);
      },
      [&] { f.editor->reject(); });
  form.findChild<QPushButton*>(QStringLiteral("Button8"))->click();

  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(PngPixel(before, 8, 8), (std::array<std::uint8_t, 4>{0, 255, 255, 255})) << "yellow before";
  EXPECT_EQ(PngPixel(after, 8, 8), (std::array<std::uint8_t, 4>{0, 0, 255, 255})) << "red after";
  EXPECT_EQ(PngPixel(after, 0, 0), PngPixel(before, 0, 0)) << "the square stays";

  ASSERT_EQ(SymbolTable.size(), 2u);
  const TSymbolPngRawSVG& made = SymbolTable[1];
  EXPECT_EQ(made.Name, "shapes.0");
  EXPECT_EQ(made.Png, after);
  for (std::size_t z = 0; z < kRuleZoomCount; ++z) EXPECT_EQ(node->ImageIndex[z], 1) << "zoom " << z + 3;
  const TSvgImageList& list = f.editor->Picker()->SVGImageList1;
  ASSERT_EQ(list.Items.size(), 3u);
  EXPECT_EQ(SvgItemIdentifier(list.Items[2]), "shapes.0");
  EXPECT_EQ(made.IndexSVG, 2);
  EXPECT_GT(redraws, 0);

  // The same drawing validated again unchanged is that symbol; nothing is appended.
  const auto again = f.ShowWith(Start(1, 2, 16, 16, "shapes.0"), [&] { f.Validate(false); });
  EXPECT_TRUE(again.ValidTavra);
  EXPECT_FALSE(again.AllZoom);
  EXPECT_EQ(again.ImageIndex, 1);
  EXPECT_EQ(SymbolTable.size(), 2u);
  EXPECT_EQ(list.Items.size(), 3u);
}

TEST(SymbolEditorWindow, TheTreeTheStrokeAndTheGradientFollowTheClickedElement) {
  EditorFixture f;
  f.ShowWith(Start(0, 0, 16, 16, "shapes"), [&] {
    auto* tree = f.Child<QTreeWidget>("TreeView1");
    QStringList texts;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) texts << (*it)->text(0);
    EXPECT_EQ(texts, (QStringList{"shapes(svg)", "back(rect)", "dot(circle)"}));
    auto* pages = f.Child<QTabWidget>("PageControl1");
    EXPECT_EQ(pages->indexOf(f.Child<QWidget>("Brush")), -1) << "Fill and Stroke hidden at first";
    EXPECT_EQ(pages->currentWidget(), f.Child<QWidget>("XML"));

    QWidget* view = f.Child<QWidget>("RSSVGImage1");
    const auto click = [&](QPoint at) {
      QTest::mousePress(view, Qt::LeftButton, {}, at);
      QTest::mouseRelease(view, Qt::LeftButton, {}, at);
    };
    // A click beside the drawing selects nothing and leaves the page hidden.
    click(QPoint(2, 2));
    EXPECT_FALSE(f.editor->SelectedElement().has_value());
    EXPECT_EQ(pages->indexOf(f.Child<QWidget>("Brush")), -1);

    // The square around the dot: its node is selected, its fill shown.
    click(QPoint(20, 20));
    ASSERT_TRUE(f.editor->SelectedElement().has_value());
    ASSERT_EQ(tree->selectedItems().size(), 1);
    EXPECT_EQ(tree->selectedItems().front()->text(0), QStringLiteral("back(rect)"));
    EXPECT_EQ(f.Child<QComboBox>("ComboBox6")->currentText(), QStringLiteral("Solid"));
    EXPECT_EQ(f.Child<QComboBox>("ColorBox4")->currentText(), QStringLiteral("Blue"));
    EXPECT_EQ(pages->currentWidget(), f.Child<QWidget>("Brush"));

    // A thick lime stroke shows along the square's edge.
    const auto edgeBefore = PngPixel(f.editor->ImgPngNew(), 0, 0);
    f.Child<QComboBox>("ComboBox7")->setCurrentIndex(1);  // "Solid"
    auto* stroke = f.Child<QComboBox>("ColorBox6");
    stroke->setCurrentIndex(stroke->findText(QStringLiteral("Lime")));
    f.Child<TSpinEdit>("SpinEdit4")->SetValue(400);
    f.Child<QPushButton>("Button7")->click();
    EXPECT_NE(PngPixel(f.editor->ImgPngNew(), 0, 0), edgeBefore);
    EXPECT_EQ(PngPixel(f.editor->ImgPngNew(), 0, 0)[1], 255) << "green";
    EXPECT_TRUE(f.editor->ModifSvg());

    // A linear gradient on the dot from its left to its right edge, red to white.
    click(QPoint(95, 95));
    QWidget* element = f.Child<QWidget>("RSSVGImage2");
    QTest::mousePress(element, Qt::LeftButton, {}, QPoint(0, 75));
    QTest::mousePress(element, Qt::RightButton, {}, QPoint(149, 75));
    f.Child<QComboBox>("ComboBox6")->setCurrentIndex(3);  // "Gradient Linear"
    EXPECT_TRUE(f.Child<QComboBox>("ColorBox5")->isEnabled());
    auto* first = f.Child<QComboBox>("ColorBox4");
    first->setCurrentIndex(first->findText(QStringLiteral("Red")));
    auto* second = f.Child<QComboBox>("ColorBox5");
    second->setCurrentIndex(second->findText(QStringLiteral("White")));
    f.Child<QPushButton>("ButtonFill")->click();
    f.Child<QPushButton>("ButtonFill")->click();  // twice: still one gradient element
    int gradients = 0;
    for (const TSvgElement& e : f.editor->Document().Elements())
      if (e.Id.rfind("dotGrad#", 0) == 0) ++gradients;
    EXPECT_EQ(gradients, 1);
    const auto left = PngPixel(f.editor->ImgPngNew(), 5, 8), right = PngPixel(f.editor->ImgPngNew(), 10, 8);
    EXPECT_GT(right[0], left[0]) << "bluer (whiter) to the right";
  });
}

// The colours the preview box shows and how many of its pixels have each.
std::map<QRgb, int> PreviewColours(QWidget& preview) {
  const QImage shown = preview.grab().toImage().convertToFormat(QImage::Format_RGB32);
  std::map<QRgb, int> colours;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) ++colours[shown.pixel(x, y) & 0xFFFFFFu];
  return colours;
}

TEST(SymbolEditorWindow, EveryPageShownIsATabAndAFillEditShowsInThePreview) {
  EditorFixture f;
  f.ShowWith(Start(0, 0, 16, 16, "shapes"), [&] {
    auto* pages = f.Child<QTabWidget>("PageControl1");
    QWidget* brush = f.Child<QWidget>("Brush");
    // Before an element is chosen, "Fill and Stroke" is neither a tab nor drawn over the others.
    const auto everyShownPageIsATab = [&] {
      for (QWidget* page : {brush, f.Child<QWidget>("XML"), f.Child<QWidget>("info")})
        if (page->isVisible() && pages->indexOf(page) < 0) return false;
      // Nothing lies over the tab captions.
      const QRect bar = pages->tabBar()->geometry();
      return pages->childAt(bar.center()) == pages->tabBar() ||
             pages->tabBar()->isAncestorOf(pages->childAt(bar.center()));
    };
    EXPECT_FALSE(brush->isVisible());
    EXPECT_TRUE(everyShownPageIsATab());
    EXPECT_EQ(pages->tabText(0), QStringLiteral("XML"));

    // The square chosen: its page is a tab, the current one.
    QWidget* view = f.Child<QWidget>("RSSVGImage1");
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(f.editor->SelectedElement().has_value());
    EXPECT_TRUE(brush->isVisible());
    EXPECT_TRUE(everyShownPageIsATab());
    EXPECT_EQ(pages->tabText(0), QStringLiteral("Fill and Stroke"));

    // A red fill shows in the preview box.
    QWidget& preview = *f.Child<QWidget>("Image2");
    const auto before = PreviewColours(preview);
    auto* colour = f.Child<QComboBox>("ColorBox4");
    colour->setCurrentIndex(colour->findText(QStringLiteral("Red")));
    f.Child<QPushButton>("ButtonFill")->click();
    const auto after = PreviewColours(preview);
    EXPECT_NE(after, before);
    EXPECT_GT(after.count(0xFF0000u) ? after.at(0xFF0000u) : 0, 20) << "no red in the preview";

    // No element chosen again: the page goes with its tab.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(brush->isVisible());
    EXPECT_TRUE(everyShownPageIsATab());
  });
}

TEST(SymbolEditorWindow, APositionOutsideTheListOpensAnEmptyDrawingThatValidationAppends) {
  EditorFixture f;
  std::optional<std::int32_t> first;
  for (const std::int32_t position : {2, 65535, -1}) {
    const auto result = f.ShowWith(Start(0, position, 0, 0, "lost"), [&] {
      EXPECT_EQ(f.editor->Document().ElementCount(), 1u) << "only the root";
      EXPECT_TRUE(f.editor->ModifSvg());
      EXPECT_EQ(f.editor->WPng, 16) << "a size of 0 opens as 16";
      f.Validate(false);
    });
    ASSERT_TRUE(result.ValidTavra) << position;
    const TSvgImageList& list = f.editor->Picker()->SVGImageList1;
    // Appended once, with its drawing; the same empty picture is found again after.
    ASSERT_EQ(list.Items.size(), 3u) << position;
    ASSERT_EQ(SymbolTable.size(), 2u) << position;
    if (!first) first = result.ImageIndex;
    EXPECT_EQ(result.ImageIndex, *first) << position;
    const TSymbolPngRawSVG& made = SymbolTable[static_cast<std::size_t>(result.ImageIndex)];
    EXPECT_EQ(made.Name, "lost.0") << position;
    EXPECT_EQ(made.IndexSVG, 2) << position;
    EXPECT_EQ(SvgItemIdentifier(list.Items[2]), "lost.0") << position;
  }
  EXPECT_TRUE(f.messages.empty()) << "an empty drawing opens without a word";
}

TEST(SymbolEditorWindow, SizesFollowTheDrawingAndThePreviewRectangle) {
  EditorFixture f;
  const fs::path wide = f.root / "wide.svg";
  PutFile(wide, kWide);
  const fs::path broken = f.root / "broken.svg";
  PutFile(broken, "<svg width=\"0\" height=\"5\"/>");
  f.ShowWith(Start(0, 0, 16, 16, "shapes"), [&] {
    // Unzoomed, a 16 x 16 symbol sits 1:1 in the middle of the preview box.
    f.Child<QCheckBox>("CheckBox1")->setChecked(false);
    EXPECT_EQ(f.editor->L(), 67);
    EXPECT_EQ(f.editor->T(), 67);
    EXPECT_EQ(f.editor->R(), 83);
    EXPECT_EQ(f.editor->B(), 83);
    f.Child<QCheckBox>("CheckBox1")->setChecked(true);
    EXPECT_EQ(f.editor->R() - f.editor->L(), 150);

    // A drawing that cannot be used, or no file, changes nothing.
    for (const std::optional<fs::path>& answer :
         {std::optional<fs::path>(broken), std::optional<fs::path>(f.folder / "missing.svg"),
          std::optional<fs::path>()}) {
      f.files->answer = answer;
      f.MenuAction("SvgMenu", "Open New SVG")->trigger();
      EXPECT_EQ(f.editor->NameSVG, "shapes");
      EXPECT_FALSE(f.editor->ModifSvg());
    }

    f.files->answer = wide;
    f.MenuAction("SvgMenu", "Open New SVG")->trigger();
    EXPECT_EQ(f.editor->NameSVG, "wide");
    EXPECT_TRUE(f.editor->ModifSvg());
    EXPECT_EQ(f.editor->WPng, 14);
    EXPECT_EQ(f.editor->HPng, 7);
    EXPECT_EQ(f.Child<QLineEdit>("Edit8")->text(), QStringLiteral("wide"));
    EXPECT_EQ(f.Child<QLineEdit>("Edit3")->text(), QStringLiteral("24"));
    EXPECT_EQ(f.Child<QLineEdit>("Edit7")->text(), QStringLiteral("suNone"));
    f.Child<TSpinEdit>("SpinEdit1")->SetValue(16);
    EXPECT_EQ(f.editor->WPng, 16);
    EXPECT_EQ(f.editor->HPng, 8);
    EXPECT_EQ(f.Child<TSpinEdit>("SpinEdit2")->Value(), 8);
    EXPECT_EQ(f.Child<QLineEdit>("Edit2")->text(), QStringLiteral("16  8"));
    EXPECT_EQ(DecodePngBGRA(f.editor->ImgPngNew()).Height, 8);
    f.Child<TSpinEdit>("SpinEdit2")->SetValue(10);
    EXPECT_EQ(f.editor->WPng, 20);
    EXPECT_EQ(f.editor->HPng, 10);
    f.Validate(false);
  });
  EXPECT_EQ(SymbolTable.back().Name, "wide.0");
  EXPECT_EQ(SymbolTable.back().pngWidth, 20);
  EXPECT_EQ(SymbolTable.back().pngHeight, 10);
  EXPECT_TRUE(f.messages.empty());
}

TEST(SymbolEditorWindow, APickedDrawingOpensAtSixteenAndTheListIsReadAgainAfterReLoad) {
  EditorFixture f;
  f.ShowWith(Start(0, 0, 16, 16, "shapes"), [&] {
    TSVGImageListDlg* picker = f.editor->Picker();
    ASSERT_NE(picker, nullptr);
    WhenReady(
        picker, [picker] { return picker->isVisible(); },
        [picker] {
          picker->IconView()->setCurrentRow(1);
          picker->lvIconsDblClick();
          if (picker->isVisible()) picker->reject();
        },
        [picker] { picker->reject(); });
    f.MenuAction("SvgMenu", "Open SVG ImageList")->trigger();
    EXPECT_EQ(f.editor->NameSVG, "wide");
    EXPECT_EQ(f.editor->ListIndex, 1);
    EXPECT_EQ(f.editor->WPng, 16);
    EXPECT_EQ(f.editor->HPng, 8);
    EXPECT_FALSE(f.editor->ModifSvg());
    EXPECT_EQ(f.Child<QLineEdit>("Edit8")->text(), QStringLiteral("List index: 1"));
    EXPECT_EQ(f.Child<QLineEdit>("Edit1")->text(), QStringLiteral("1"));
  });
  ASSERT_TRUE(f.editor->LoadSVG);

  // Saved with a rule using symbol 0 only: the list is written whole, the symbol table cleaned.
  SymbolTable.push_back(SymbolOf(kWide, "wide", 1, 16));
  auto area = std::make_unique<Type_RuleAreaNew>();
  area->ImageIndex.fill(0);
  f.style.AreaRuleRecords.push_back(std::move(area));
  const fs::path saved = f.root / "Winter.cfg" / kSvgImageListFileName;
  fs::create_directories(saved.parent_path());
  f.editor->CleanSaveImageIndex(saved);
  EXPECT_EQ(SymbolTable.size(), 1u);
  TSvgImageList back;
  LoadSvgImageList(saved, back);
  EXPECT_EQ(back, f.editor->Picker()->SVGImageList1);

  // Another list in the default folder is read at the next showing after ReLoadSVG only.
  TSvgImageList other;
  other.Items.push_back(TSvgListItem{{}, symbols::SvgTextLines(kWide)});
  SaveSvgImageList(f.folder / kSvgImageListFileName, other);
  f.ShowWith(Start(0, 0, 16, 16, "shapes"), [&] { EXPECT_EQ(f.editor->Picker()->SVGImageList1.Items.size(), 2u); });
  f.editor->ReLoadSVG();
  EXPECT_FALSE(f.editor->LoadSVG);
  EXPECT_EQ(f.editor->Picker(), nullptr);
  f.ShowWith(Start(0, 0, 16, 16, "shapes"), [&] {
    ASSERT_NE(f.editor->Picker(), nullptr);
    EXPECT_EQ(f.editor->Picker()->SVGImageList1.Items.size(), 1u);
    EXPECT_EQ(f.editor->NameSVG, "shapes");
  });
  EXPECT_TRUE(f.editor->LoadSVG);
}

// Every symbol of the default style, opened from its list item at its size
// and validated unchanged, renders to its own PNG byte for byte: the editor
// finds it and appends nothing.
TEST(SymbolEditorWindow, EveryDefaultSymbolValidatedUnchangedIsFoundByteForByte) {
  const fs::path tool = ::tavra::test::BuiltProgram("make-default-style");
  if (!tavra::test::RequireOrSkip(!std::string(tool).empty(), "make-default-style (a Qt build)")) return;
  const fs::path made = tavra::test::DefaultStyleRoot();
  const fs::path defaults = made / "StartData" / "Config" / "Default.cfg";

  QtApp app;
  const std::vector<TSymbolPngRawSVG> keep = SymbolTable;
  SymbolTable = ReadSymbolFile(defaults / kSymbolFileName);
  const std::size_t count = SymbolTable.size();
  ASSERT_GT(count, 0u);
  TMapStyle style;
  TSymbolEditorHost host;
  host.Style = [&] { return &style; };
  host.DefaultStyleFolder = defaults;
  std::vector<QString> messages;
  host.Message = [&](const QString&, const QString& text) { messages.push_back(text); };
  TForm25 editor(std::move(host));
  std::size_t checked = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!SymbolTable[i].HasImage()) continue;  // a placeholder keeps a position only
    ++checked;
    WhenReady(
        &editor, [&] { return editor.Shown(); },
        [&] {
          editor.findChild<QPushButton*>(QStringLiteral("Button5"))->click();
          for (QAction* a : editor.findChild<QMenu*>(QStringLiteral("ValidMenu"))->actions())
            if (a->text() == QStringLiteral("Zoom Actif")) a->trigger();
        },
        [&] { editor.reject(); });
    const auto result = editor.ShowModal(styleeditor::SymbolEditStart(static_cast<std::int32_t>(i)));
    ASSERT_TRUE(result.ValidTavra) << SymbolTable[i].Name;
    EXPECT_EQ(result.ImageIndex, static_cast<std::int32_t>(i)) << SymbolTable[i].Name;
    ASSERT_EQ(SymbolTable.size(), count) << SymbolTable[i].Name << " was not found again";
  }
  EXPECT_GT(checked, 0u);
  EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
  SymbolTable = keep;
}
