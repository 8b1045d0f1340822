// The style editor as the main window opens it, offscreen on a root made by
// the main job's tools (start data and default style): a double click on a rule of the feature trees shows "Feature Chooser"
// on that rule, a change reaches the live rule at the map's zoom, and loading
// a style folder (which frees the rules) empties the editor's history, so
// "Undo" afterwards writes into nothing.
#include <gtest/gtest.h>

#include <QAction>
#include <QTreeView>

#include <filesystem>
#include <fstream>

#include "ViewerStartSupport.h"
#include "support/common/RealDataSupport.h"
#include "viewer/foundation/base/ProgramFolders.h"
#include "viewer/foundation/style/MarginsFile.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/mainwindow/StyleFolders.h"
#include "viewer/mainwindow/trees/qt/FeatureTreePanel.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/tools/qt/SpinEdit.h"
#include "viewer/tools/styleeditor/ColorModel.h"
#include "viewer/tools/styleeditor/qt/TFormHSV.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

const fs::path kSources = TAVRA_NPM_DATA_DIR;

TEST(StyleEditorOpening, ATreeDoubleClickOpensTheEditorAndAStyleLoadEmptiesItsHistory) {
  ViewerApp app;
  std::string missing;
  const bool present = MainJobToolsPresent(kSources, missing);
  if (!tavra::test::RequireOrSkip(present, missing.c_str())) return;
  ViewerRoot root(kSources);
  RecordedPrompts prompts;
  auto window = StartViewer(root, prompts);
  ASSERT_NE(window->Tavra1(), nullptr) << window->InitResult().Message();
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
  const TProgramFolders folders = ComputeProgramFolders(root.ProgramFile());
  const StyleFolders styles(folders.RepConfig);
  StyleParams winter = DefaultStyleParams();
  winter.Name = "Winter";
  fs::create_directories(styles.Folder("Winter"));
  for (const char* file : {kMarginsFileName, kSvgListFileName}) std::ofstream(styles.Folder("Winter") / file);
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

}  // namespace
}  // namespace tavra::viewer::test
