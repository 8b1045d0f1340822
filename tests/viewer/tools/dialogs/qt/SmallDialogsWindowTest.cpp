// The small dialogs as the main window opens them from its tool bar and
// menus, offscreen: the languages change the map's label languages and the
// language button's caption; the configuration chooser lists the style
// folders for saving and loading, ignores characters a name may not hold and
// saves under the typed name; the tile outlines follow the radio buttons and
// go off on closing; the tile information follows the selected tile.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <string>
#include <vector>

#include "ViewerStartSupport.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/mainwindow/trees/qt/ViewOptionsToolBar.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/tools/dialogs/qt/TForm14.h"
#include "viewer/tools/dialogs/qt/TForm2.h"
#include "viewer/tools/dialogs/qt/TForm20.h"
#include "viewer/tools/dialogs/qt/TForm24.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

// Drives the language, configuration, tile outline and tile information dialogs through a real
// main window. The fixture starts a viewer on its own root folder; each test opens a dialog by a
// tool button, a menu action or the later-window opener, operates its controls and then reads the
// effect in the map, in the selection or on disk. The dialogs belong to the running window, so the
// same form object is met again when it is opened a second time.
std::vector<std::string> Items(const QListWidget& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.count(); ++i) items.push_back(list.item(i)->text().toStdString());
  return items;
}

// Members are destroyed in reverse order: the window goes first, while the tile, the recorded
// prompts, the root folder and the application it uses still exist. Keep the window as the last
// member.
class SmallDialogsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = StartViewer(root_, prompts_);
    // A start that failed leaves no map; the assertion stops the test here with the start's own
    // message, before a test body can dereference a null pointer.
    ASSERT_NE(window_->Tavra1(), nullptr) << window_->InitResult().Message();
  }
  void TearDown() override {
    if (window_) window_->close();
  }
  ViewOptionsToolBar& Bar() { return *window_->ViewOptionsBar(); }
  // Triggers the first action whose text matches exactly. A text that is not found fails the test
  // but does not stop it, so the checks that follow may fail as well.
  void Trigger(const char* text) {
    for (QAction* a : Bar().findChildren<QAction*>())
      if (a->text() == QString::fromUtf8(text)) {
        a->trigger();
        return;
      }
    ADD_FAILURE() << "no action " << text;
  }
  fs::path ConfigFolder() const { return root_.Root() / "StartData" / "Config"; }

  ViewerApp app_;
  ViewerRoot root_;
  RecordedPrompts prompts_;
  MapTileOSM tile_;  // a selected tile outlives the window that may read it
  std::unique_ptr<TForm1> window_;
};

TEST_F(SmallDialogsWindow, LanguagesChangeTheLabelsAndTheButtonCaption) {
  EXPECT_EQ(Bar().Language().text(), QStringLiteral("FR-EN"));
  Bar().Language().click();
  qt::TForm14& form = *window_->Form14();
  ASSERT_TRUE(form.isVisible());
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Language"));
  // Entries 6 and 1 are the pair behind the caption "FR-EN". The first box holds 86 entries, so 85
  // is its last valid index.
  EXPECT_EQ(form.ComboBox1()->currentIndex(), 6);
  EXPECT_EQ(form.ComboBox2()->currentIndex(), 1);
  EXPECT_EQ(form.ComboBox1()->count(), 86);
  form.ComboBox1()->setCurrentIndex(0);
  form.ComboBox2()->setCurrentIndex(form.ComboBox2()->findText(QStringLiteral("de German")));
  // Setting the index from code does not emit activated, which Qt keeps for a choice by the user,
  // so the signal is sent by hand.
  Q_EMIT form.ComboBox2()->activated(form.ComboBox2()->currentIndex());
  EXPECT_EQ(Bar().Language().text(), QStringLiteral("XX-DE"));
  const TViewFilters& filters = window_->Tavra1()->IMapTileOSM().Filters();
  // Index 0 stands for no language and shows as "XX"; index 4 is German, whose key for the second
  // label becomes "name:de".
  EXPECT_EQ(filters.LabelLanguage1.load(), 0);
  EXPECT_EQ(filters.LabelLanguage2.load(), 4);
  EXPECT_EQ(filters.SecondLanguageKey(), "name:de");
}

TEST_F(SmallDialogsWindow, ConfigurationChooserListsFiltersAndSaves) {
  // "default.cfg" and "Default.cfg" are two folders or one, depending on the file system; creating
  // one that exists is no error. Neither spelling may appear in the lists.
  for (const char* name : {"Restore.cfg", "Night.cfg", "default.cfg"}) fs::create_directories(ConfigFolder() / name);
  fs::create_directories(ConfigFolder() / "Default.cfg");
  Trigger("Save config");
  qt::TForm20& form = *window_->Form20();
  ASSERT_TRUE(form.isVisible());
  EXPECT_TRUE(form.isModal());
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Save to File"));
  // "Restore" is held back when saving, so only "Night" can be picked; it returns in the list for
  // loading below.
  EXPECT_EQ(Items(*form.ListBox1()), (std::vector<std::string>{"Night"}));
  EXPECT_FALSE(form.Edit1()->isReadOnly());
  // Emits the list's signal directly, which stands for a mouse click on the first entry.
  form.ListBox1()->itemClicked(form.ListBox1()->item(0));
  EXPECT_EQ(form.Edit1()->text(), QStringLiteral("Night"));
  form.Edit1()->clear();
  // The hyphen and the space are dropped as they are typed, leaving "Summer2".
  QTest::keyClicks(form.Edit1(), QStringLiteral("Sum-mer 2"));
  EXPECT_EQ(form.Edit1()->text(), QStringLiteral("Summer2"));
  QTest::keyClick(form.Edit1(), Qt::Key_Backspace);  // dropped too
  EXPECT_EQ(form.Edit1()->text(), QStringLiteral("Summer2"));
  // Ctrl+A selects the whole name: what is typed next replaces it.
  QTest::keyClick(form.Edit1(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(form.Edit1()->selectedText(), QStringLiteral("Summer2"));
  QTest::keyClicks(form.Edit1(), QStringLiteral("Winter"));
  EXPECT_EQ(form.Edit1()->text(), QStringLiteral("Winter"));
  // Puts the earlier name back, so the folder looked for below is "Summer2.cfg" and not
  // "Winter.cfg".
  form.Edit1()->setText(QStringLiteral("Summer2"));
  form.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // The text after << is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(prompts_.informs.empty()) << prompts_.informs.front().toStdString();
  EXPECT_TRUE(fs::is_directory(ConfigFolder() / "Summer2.cfg"));

  Trigger("Load config");
  ASSERT_TRUE(form.isVisible());
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Load from File"));
  EXPECT_TRUE(form.Edit1()->isReadOnly());
  // "Summer2" is listed because the save above made its folder: the list is read again at each
  // opening.
  EXPECT_EQ(Items(*form.ListBox1()), (std::vector<std::string>{"Night", "Restore", "Summer2"}));
  form.reject();
}

TEST_F(SmallDialogsWindow, TileOutlinesFollowTheButtonsAndGoOffOnClosing) {
  Bar().findChild<QToolButton*>(QStringLiteral("ToolButton32"))->click();
  qt::TForm2& form = *window_->Form2();
  ASSERT_TRUE(form.isVisible());
  EXPECT_FALSE(form.RadioButton(qt::TTileOutlineKind::Imagery)->isEnabled());  // no imagery shown
  Ttavra& map = *window_->Tavra1();
  TMapSelection& selection = *map.Selection();
  // Choosing a button takes effect on the map at once; there is no confirming step.
  form.RadioButton(qt::TTileOutlineKind::Osm)->click();
  EXPECT_EQ(map.Tcontour, Type_Contour::TContourOSM);
  form.RadioButton(qt::TTileOutlineKind::Relief)->click();
  EXPECT_EQ(map.Tcontour, Type_Contour::TContourRelief);
  // An entry put in by hand, so that the emptied list after closing proves that the dialog cleared
  // it.
  selection.TileOutlines.emplace_back();
  form.close();
  EXPECT_EQ(map.Tcontour, Type_Contour::TContourNone);
  EXPECT_TRUE(selection.TileOutlines.empty());
  EXPECT_FALSE(form.RadioButton(qt::TTileOutlineKind::Relief)->isChecked());
}

TEST_F(SmallDialogsWindow, TileInformationFollowsTheSelectedTile) {
  window_->LaterWindows().Open(TLaterWindow::TileInfo);
  qt::TForm24& form = *window_->Form24();
  ASSERT_TRUE(form.isVisible());
  EXPECT_EQ(form.windowTitle(), QStringLiteral(" Info Tile"));
  EXPECT_EQ(form.StringGrid3()->rowCount(), 0);  // nothing selected
  MapTileOSM& tile = tile_;
  tile.NomQRST = "tqrstqr";
  tile.NbNode = 5;
  TMapSelection& selection = *window_->Tavra1()->Selection();
  // The selection keeps a bare pointer to the fixture's tile and does not own it. Setting it does
  // not refresh the form, hence the explicit update.
  selection.Selection.CarOsmSelect = &tile;
  form.FormUpdate();
  EXPECT_EQ(form.StringGrid3()->rowCount(), 0);  // a tile still loading shows nothing
  tile.Loaded = true;
  // The next complete paint brings the open window up to date.
  const int paints = window_->CompletePaints();
  window_->Tavra1()->Redraw = true;
  window_->Tavra1()->RedrawTavra();
  ASSERT_TRUE(ProcessUntil([&] { return window_->CompletePaints() > paints; }, 30'000));
  // Ten rows are the tile without an area. Row 4 is the node count, with the label in column 0 and
  // the value in column 1.
  ASSERT_EQ(form.StringGrid3()->rowCount(), 10);
  EXPECT_EQ(form.StringGrid3()->item(4, 1)->text(), QStringLiteral("5"));
  EXPECT_EQ(form.StringGrid3()->item(4, 0)->toolTip(), QStringLiteral("NbNode:  5"));
  selection.Selection.Area = 7;
  form.FormUpdate();
  EXPECT_EQ(form.StringGrid3()->rowCount(), 11);
  // Takes the tile out of the selection again, so the map is not left pointing at it.
  selection.Selection.CarOsmSelect = nullptr;
  selection.Selection.Area = 0;
  form.close();
}

}  // namespace
}  // namespace tavra::viewer::test
