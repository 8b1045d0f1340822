// The style editor as the main window opens it, offscreen on a root made by
// the main job's tools (start data and default style): a double click on a rule of the feature trees shows "Feature Chooser"
// on that rule, a change reaches the live rule at the map's zoom, and loading
// a style folder (which frees the rules) empties the editor's history, so
// "Undo" afterwards writes into nothing.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QApplication>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <type_traits>
#include <variant>

#include "ViewerStartSupport.h"
#include "support/common/RealDataSupport.h"
#include "viewer/foundation/base/ProgramFolders.h"
#include "viewer/foundation/style/MarginsFile.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/foundation/control/qt/TavraMapWidget.h"
#include "viewer/foundation/style/StyleFolders.h"
#include "viewer/mainwindow/trees/qt/FeatureTreePanel.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/tools/qt/SpinEdit.h"
#include "viewer/tools/styleeditor/ColorModel.h"
#include "viewer/tools/styleeditor/qt/TFormHSV.h"
#include "viewer/tools/styleeditor/qt/Tdialogcolor.h"
#include "viewer/tools/symbols/qt/TForm25.h"
#include "support/common/FileSupport.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

const fs::path kNpmSources = TAVRA_NPM_DATA_DIR;

// The viewer started on a root made by the main job's tools; without them
// the test is skipped (failed under CI).
class StyleEditorOpening : public ::testing::Test {
 protected:
  void SetUp() override {
    root = MainJobRootOrSkip(kNpmSources);
    if (!root) GTEST_SKIP();
    window = StartViewer(*root, prompts);
    ASSERT_NE(window->Tavra1(), nullptr) << window->InitResult().Message();
  }
  void TearDown() override {
    if (window) window->close();
  }

  ViewerApp app;
  std::unique_ptr<ViewerRoot> root;
  RecordedPrompts prompts;
  std::unique_ptr<TForm1> window;
};

TEST_F(StyleEditorOpening, ATreeDoubleClickOpensTheEditorAndAStyleLoadEmptiesItsHistory) {
  TForm1& w = *window;
  // The blend table is built with the program's units.
  EXPECT_EQ(styleeditor::AlphaEntry(128, 255), 128);
  qt::TFormHSV* editor = w.FormHSV();
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(editor->isVisible());

  w.ToolButton22Click();  // the feature panel
  FeatureNode* leaf = nullptr;
  w.Trees().VSTWays.ForEach([&](FeatureNode& n) {
    if (leaf == nullptr && n.IsLeaf() && n.data.Josm != nullptr && n.data.Josm->RuleLine != nullptr) leaf = &n;
  });
  ASSERT_NE(leaf, nullptr) << "the default style has no line rule in the way tree";
  w.Trees().VSTWays.SetFocused(leaf);
  FeatureTreePanel& panel = *w.FeaturePanel();
  const QModelIndex row = RowOf(panel, TreeId::Ways, *leaf);
  ASSERT_TRUE(row.isValid());
  Q_EMIT panel.View(TreeId::Ways).doubleClicked(row);
  ASSERT_TRUE(ProcessUntil([&] { return editor->isVisible(); }, 5'000));
  EXPECT_EQ(editor->PtrJosm, leaf->data.Josm);
  EXPECT_EQ(editor->RuleLine(), leaf->data.Josm->RuleLine);
  const int zoom = std::clamp<int>(w.Tavra1()->ZoomActif, kRuleMinZoom, kRuleMaxZoom);
  EXPECT_EQ(editor->windowTitle(), QStringLiteral("  LINE  Zoom : %1").arg(zoom));

  // A change reaches the live rule at the map's zoom.
  auto* casing = editor->findChild<qt::TSpinEdit*>(QStringLiteral("SpinEditLineMinZoom"));
  ASSERT_NE(casing, nullptr);
  const int minZoom = leaf->data.Josm->RuleLine->MinZoom == 9 ? 10 : 9;
  casing->SetValue(minZoom);
  EXPECT_EQ(leaf->data.Josm->RuleLine->MinZoom, minZoom);
  ASSERT_TRUE(editor->UndoAction()->isEnabled());

  // A style folder loaded: the rules the history points at are freed at the next idle pass.
  const TProgramFolders folders = ComputeProgramFolders(root->ProgramFile());
  const StyleFolders styles(folders.RepConfig);
  StyleParams winter = DefaultStyleParams();
  winter.Name = "Winter";
  fs::create_directories(styles.Folder("Winter"));
  for (const char* file : {kMarginsFileName, kSvgImageListFileName}) std::ofstream(styles.Folder("Winter") / file);
  styles.Save(winter, StyleTree{});
  w.Loadconfig(QStringLiteral("Winter"));
  ASSERT_TRUE(ProcessUntil([&] { return w.Params().Name == "Winter"; }, 30'000)) << "the style was not put in force";
  EXPECT_FALSE(editor->isVisible());
  EXPECT_FALSE(editor->UndoAction()->isEnabled());
  EXPECT_TRUE(editor->History().Empty());
  editor->UndoAction()->trigger();  // writes into nothing (the sanitizer build watches)
  editor->PopHisto();
  EXPECT_EQ(editor->PtrJosm, nullptr);
  window->close();
}

// The bytes of the record an entry holds for a kind.
std::vector<std::uint8_t> RecordBytes(const TJosm& e, StyleKind kind) {
  const auto bytes = [](const auto& image) { return std::vector<std::uint8_t>(image.begin(), image.end()); };
  switch (kind) {
    case StyleKind::Area:
      return bytes(WriteRuleArea(*e.RuleArea));
    case StyleKind::Line:
      return bytes(WriteRuleLine(*e.RuleLine));
    case StyleKind::Node:
      return e.RuleNodePlacePop ? bytes(WriteRuleNodePlace(*e.RuleNodePlacePop)) : bytes(WriteRuleNode(*e.RuleNode));
  }
  return {};
}

TEST_F(StyleEditorOpening, EveryRuleKindOfTheDefaultStyleIsEditedRecolouredAndUndone) {
  TForm1& w = *window;
  qt::TFormHSV* editor = w.FormHSV();
  ASSERT_NE(editor, nullptr);
  w.ToolButton22Click();  // the feature panel
  FeatureTreePanel& panel = *w.FeaturePanel();

  const std::size_t z =
      static_cast<std::size_t>(std::clamp<int>(w.Tavra1()->ZoomActif, kRuleMinZoom, kRuleMaxZoom) - kRuleMinZoom);
  const struct {
    const char* name;
    TreeId tree;
    StyleKind kind;
    std::function<bool(const TJosm&)> wanted;
    const char* spin;        // a control of the page shown first
    qt::TColorPanel colour;  // a colour of that page
  } kinds[] = {
      {"area", TreeId::WaysClosed, StyleKind::Area, [](const TJosm& e) { return e.RuleArea != nullptr; }, "SpinEdit17",
       qt::TColorPanel::AreaCoulFill},
      {"line", TreeId::Ways, StyleKind::Line,
       [&](const TJosm& e) {
         return e.RuleLine != nullptr && !e.TypeKVSpecial.Has(TTypeKVSpecial::typewayboundary) &&
                e.RuleLine->GraphStyle[z] == Enum_LineGraphStyle::ESolid;
       },
       "SpinEditLineMinZoom", qt::TColorPanel::LineCoulSolid},
      {"node", TreeId::Nodes, StyleKind::Node,
       [](const TJosm& e) { return e.RuleNode != nullptr && !e.TypeKVSpecial.Has(TTypeKVSpecial::typenodeplacepop); },
       "SpinEdit6", qt::TColorPanel::NodeCoulLabel},
      {"place", TreeId::Nodes, StyleKind::Node,
       [](const TJosm& e) {
         return e.RuleNodePlacePop != nullptr && e.TypeKVSpecial.Has(TTypeKVSpecial::typenodeplacepop);
       },
       "SpinEdit26", qt::TColorPanel::PlaceCoulLabel},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    FeatureTree& tree = k.tree == TreeId::Nodes  ? w.Trees().VSTNodes
                        : k.tree == TreeId::Ways ? w.Trees().VSTWays
                                                 : w.Trees().VSTWaysClosed;
    FeatureNode* leaf = nullptr;
    tree.ForEach([&](FeatureNode& n) {
      if (leaf == nullptr && n.IsLeaf() && n.data.Josm != nullptr && k.wanted(*n.data.Josm)) leaf = &n;
    });
    ASSERT_NE(leaf, nullptr) << "the default style has no such rule in its tree";
    const TJosm& entry = *leaf->data.Josm;
    tree.SetFocused(leaf);
    const QModelIndex row = RowOf(panel, k.tree, *leaf);
    ASSERT_TRUE(row.isValid());
    editor->close();
    Q_EMIT panel.View(k.tree).doubleClicked(row);
    ASSERT_TRUE(ProcessUntil([&] { return editor->isVisible() && editor->PtrJosm == &entry; }, 5'000));
    const std::vector<std::uint8_t> before = RecordBytes(entry, k.kind);
    const std::size_t undo = editor->History().Size();

    // An edit reaches the live record and repaints the preview.
    auto* spin = editor->findChild<qt::TSpinEdit*>(QString::fromLatin1(k.spin));
    ASSERT_NE(spin, nullptr);
    ASSERT_TRUE(spin->isVisible()) << "not on the page shown";
    const int paints = editor->PreviewPaints();
    spin->SetValue(spin->Value() == spin->MinValue() ? spin->MinValue() + 1 : spin->MinValue());
    EXPECT_NE(RecordBytes(entry, k.kind), before);
    EXPECT_GT(editor->PreviewPaints(), paints);
    const std::vector<std::uint8_t> edited = RecordBytes(entry, k.kind);

    // Recoloured in the chooser: cancelled, the record is as it was; kept, it changes.
    if (k.colour == qt::TColorPanel::NodeCoulLabel) editor->ShowTabGroup(styleeditor::TeditActif::NameLabel);
    const auto recolour = [&](int result) {
      QTimer::singleShot(0, editor, [&] {
        auto* chooser = qobject_cast<qt::Tdialogcolor*>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr) << "the colour chooser is not open";
        EXPECT_FALSE(w.MapWidget()->isEnabled()) << "the map stays enabled while the chooser is open";
        Q_EMIT chooser->Slider(0)->Clicked(chooser->Model().Red > 100 ? 10 : 190);
        chooser->done(result);
      });
      editor->PanelClick(k.colour);
    };
    recolour(QDialog::Rejected);
    EXPECT_EQ(RecordBytes(entry, k.kind), edited) << "Cancel left a colour in the record";
    EXPECT_TRUE(w.MapWidget()->isEnabled());
    recolour(QDialog::Accepted);
    EXPECT_NE(RecordBytes(entry, k.kind), edited);

    // Undone step by step, the record is byte for byte as before the edit.
    while (editor->History().Size() > undo) editor->UndoAction()->trigger();
    EXPECT_EQ(RecordBytes(entry, k.kind), before);
  }
}

}  // namespace
}  // namespace tavra::viewer::test

namespace tavra::viewer::test {
namespace {

std::string FileText(const fs::path& file) {
  return tavra::test::WholeFile(file);
}

// The symbol editor as the main window wires it: the style editor's symbol
// editor; a save without a loaded list takes the default list over; a save
// with one drops the symbols no rule uses and writes the list (which keeps
// every drawing); a style load drops the list, read again at the next showing.
TEST_F(StyleEditorOpening, TheSymbolEditorWritesItsListOnSaveAndForgetsItOnLoad) {
  TForm1& w = *window;
  qt::TForm25* symbols = w.Form25();
  ASSERT_NE(symbols, nullptr);
  EXPECT_EQ(w.FormHSV()->SymbolEditor, symbols);
  const TProgramFolders folders = ComputeProgramFolders(root->ProgramFile());
  const StyleFolders styles(folders.RepConfig);
  const std::string defaultList = FileText(styles.DefaultFolder() / kSvgImageListFileName);
  ASSERT_FALSE(defaultList.empty());

  EXPECT_FALSE(symbols->LoadSVG);
  w.SaveConfig(QStringLiteral("Winter"));
  EXPECT_EQ(FileText(styles.Folder("Winter") / kSvgImageListFileName), defaultList);

  // A symbol made from a list position that holds no drawing, used by no rule.
  const std::size_t symbolCount = SymbolTable.size();
  styleeditor::TSymbolEditStart start;
  start.ListIndex = 100000;
  start.NameSVG = "spare";
  // Validated once the showing has loaded its drawing (polled: the first showing waits on the event loop).
  int tries = 6000;
  std::function<void()> validate = [&] {
    if (!symbols->Shown() && --tries > 0) {
      QTimer::singleShot(10, symbols, validate);
      return;
    }
    symbols->findChild<QPushButton*>(QStringLiteral("Button5"))->click();
    for (QAction* a : symbols->findChild<QMenu*>(QStringLiteral("ValidMenu"))->actions())
      if (a->text() == QStringLiteral("Zoom Actif")) a->trigger();
    if (symbols->isVisible()) symbols->reject();
  };
  QTimer::singleShot(10, symbols, validate);
  const styleeditor::TSymbolEditResult made = symbols->ShowModal(start);
  ASSERT_TRUE(made.ValidTavra);
  EXPECT_EQ(SymbolTable.size(), symbolCount + 1);
  ASSERT_TRUE(symbols->LoadSVG);
  const std::size_t items = symbols->Picker()->SVGImageList1.Items.size();

  w.SaveConfig(QStringLiteral("Spring"));
  EXPECT_EQ(SymbolTable.size(), symbolCount) << "the symbol no rule uses is dropped";
  TSvgImageList saved;
  LoadSvgImageList(styles.Folder("Spring") / kSvgImageListFileName, saved);
  ASSERT_EQ(saved.Items.size(), items);
  EXPECT_EQ(SvgItemIdentifier(saved.Items.back()), "spare.0");
  EXPECT_EQ(ReadSymbolFile(styles.Folder("Spring") / kSymbolFileName).size(), symbolCount);

  // An undo copy naming a symbol that no rule of the style names any more: a
  // save keeps that symbol and the copy's index follows the table, so an
  // undo after the save puts back the symbol the rule had.
  auto live = std::find_if(w.Style().AreaRuleRecords.begin(), w.Style().AreaRuleRecords.end(),
                           [](const auto& r) { return r != nullptr; });
  ASSERT_NE(live, w.Style().AreaRuleRecords.end());
  const std::size_t undone = SymbolTable.size();
  for (const char* name : {"undone", "current"}) {
    SymbolTable.push_back(SymbolTable.front());
    SymbolTable.back().Name = name;
  }
  styleeditor::Type_UneRuleZoom entry = styleeditor::SaveRule(**live);
  std::get<styleeditor::TSavedRule<Type_RuleAreaNew>>(entry.Saved).Copy.ImageIndex.fill(undone);
  (*live)->ImageIndex.fill(undone + 1);
  w.FormHSV()->History().Push(std::move(entry));
  w.SaveConfig(QStringLiteral("Summer"));
  const auto nameAt = [](std::uint16_t i) { return i < SymbolTable.size() ? SymbolTable[i].Name : std::string("-"); };
  EXPECT_EQ(nameAt((*live)->ImageIndex[0]), "current");
  bool found = false;
  w.FormHSV()->History().ForEachCopy([&]<typename Record>(const Record& copy) {
    if constexpr (std::is_same_v<Record, Type_RuleAreaNew>) {
      if (nameAt(copy.ImageIndex[0]) == "undone") found = true;
    }
  });
  EXPECT_TRUE(found) << "the undo copy lost its symbol at the save";

  w.Loadconfig(QStringLiteral("Winter"));
  ASSERT_TRUE(ProcessUntil([&] { return w.Params().Name == "Winter"; }, 30'000)) << "the style was not put in force";
  EXPECT_FALSE(symbols->LoadSVG);
  EXPECT_EQ(symbols->Picker(), nullptr);
  window->close();
}

}  // namespace
}  // namespace tavra::viewer::test
