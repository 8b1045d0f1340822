// The "Fonts" dialog as the main window opens it, offscreen, on a small fonts
// folder (DejaVu Sans for Basic Latin and Cyrillic): it lists the installed
// families and follows the selected name; a family clicked for a Latin label
// rebuilds the Latin blocks only; saving and reloading keep the files; the
// main window asks to save unsaved glyphs when it closes. On its own, the
// window asks its host to pick the labels again and redraw after a build.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ViewerStartSupport.h"
#include "support/TestFolders.h"
#include "viewer/mainwindow/qt/TForm1.h"
#include "viewer/tools/fontbuild/FontsFixture.h"
#include "viewer/tools/fontbuild/qt/TForm11.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

using tavra::test::kFixtureCyrillic;
using tavra::test::kFixtureFamily;
using tavra::test::kOtherLatinFamily;

std::vector<std::string> Rows(const QListWidget& list) {
  std::vector<std::string> rows;
  for (int i = 0; i < list.count(); ++i) rows.push_back(list.item(i)->text().toStdString());
  return rows;
}

class FontsDialogWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVRA_REQUIRE_DEJAVU();
    fonts_ = std::make_unique<tavra::test::SmallFontsFolder>(FontsFolder());
    window_ = StartViewer(root_, prompts_);
    ASSERT_NE(window_->Tavra1(), nullptr) << window_->InitResult().Message();
    ASSERT_NE(window_->Form11(), nullptr);
  }
  void TearDown() override {
    if (window_) window_->close();
    window_.reset();
    fonts_.reset();
  }
  fs::path FontsFolder() const { return root_.Root() / "StartData" / "Fonts"; }
  qt::TForm11& Form() { return *window_->Form11(); }
  QAction& MenuItem(const char* text) {
    for (QAction* a : Form().MainMenu1()->findChildren<QAction*>())
      if (a->text() == QString::fromUtf8(text)) return *a;
    ADD_FAILURE() << "no menu item " << text;
    static QAction none;
    return none;
  }
  // The user clicks the family's row in the list.
  void ClickFamily(const char* family) {
    QListWidget& list = *Form().ListBox1();
    const QList<QListWidgetItem*> found = list.findItems(QString::fromUtf8(family), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << family;
    list.scrollToItem(found.front());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(found.front()).center());
  }
  // The selection panel showed a Latin name and the user chose "Fonts".
  void OpenOnName(std::int32_t block, const char* name) {
    window_->FontsFollowName(true, block, name);
    window_->Fonts3Click();
    ASSERT_TRUE(Form().isVisible());
  }

  ViewerApp app_;
  ViewerRoot root_;
  RecordedPrompts prompts_;
  std::unique_ptr<tavra::test::SmallFontsFolder> fonts_;
  std::unique_ptr<TForm1> window_;
};

TEST_F(FontsDialogWindow, ListsTheFamiliesAndFollowsTheSelectedName) {
  qt::TForm11& form = Form();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Fonts"));
  EXPECT_FALSE(form.isVisible());
  const std::vector<std::string> rows = Rows(*form.ListBox1());
  EXPECT_NE(std::find(rows.begin(), rows.end(), kFixtureFamily), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Default"), rows.end());
  EXPECT_EQ(form.Edit1()->text(), QStringLiteral("No select"));
  EXPECT_TRUE(form.Edit1()->isReadOnly());
  EXPECT_EQ(form.ComboBox2()->itemText(0), QStringLiteral("Latin"));
  for (const char* item : {"Save changes in files fonts", "Reload default files fonts", "View Character"})
    EXPECT_EQ(MenuItem(item).text(), QString::fromUtf8(item));
  EXPECT_EQ(form.MainMenu1()->actions().front()->text(), QStringLiteral("File"));

  OpenOnName(kFixtureCyrillic, "Москва");
  EXPECT_EQ(form.Edit1()->text(), QStringLiteral("Москва"));
  EXPECT_EQ(form.ComboBox1()->currentText(), QStringLiteral("Cyrillic"));
  EXPECT_EQ(form.ComboBox1()->count(), 6);
  EXPECT_EQ(form.ComboBox2()->currentText(), QStringLiteral("Cyrillic"));
  EXPECT_EQ(form.ListBox1()->currentItem()->text(), QString::fromUtf8(kFixtureFamily));
  EXPECT_EQ(form.Edit4()->text(), QString::fromUtf8(kFixtureFamily));
  EXPECT_TRUE(form.Label2()->isHidden());
  EXPECT_TRUE(form.Edit7()->isHidden());

  // The lists cannot be changed by hand: they come back to the selected block.
  form.ComboBox2()->setCurrentIndex(0);
  Q_EMIT form.ComboBox2()->activated(0);
  EXPECT_EQ(form.ComboBox2()->currentText(), QStringLiteral("Cyrillic"));
  form.ComboBox1()->setCurrentIndex(3);
  Q_EMIT form.ComboBox1()->activated(3);
  EXPECT_EQ(form.ComboBox1()->currentIndex(), 0);

  // A new selection with a name refreshes the open dialog; one without a name hides it.
  window_->FontsFollowName(true, 0, "Paris");
  EXPECT_EQ(form.Edit1()->text(), QStringLiteral("Paris"));
  EXPECT_EQ(form.ComboBox1()->currentText(), QStringLiteral("Basic Latin"));
  window_->FontsFollowName(false, -1, "");
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.FontsChanged());
}

TEST_F(FontsDialogWindow, TypingAFamilyScrollsTheListAndEnterChoosesTheRow) {
  OpenOnName(0, "Paris");
  QListWidget& list = *Form().ListBox1();
  Form().Edit4()->clear();
  QTest::keyClicks(Form().Edit4(), QStringLiteral("dejavu se"));
  EXPECT_EQ(list.itemAt(2, 2)->text(), QString::fromUtf8(kOtherLatinFamily));
  EXPECT_EQ(list.currentItem()->text(), QString::fromUtf8(kFixtureFamily)) << "typing only scrolls";
  EXPECT_FALSE(Form().FontsChanged());
  // The arrow keys move the selection only; Enter chooses it.
  list.setFocus();
  const QString twoBelow = list.item(list.currentRow() + 2)->text();
  QTest::keyClick(&list, Qt::Key_Down);
  QTest::keyClick(&list, Qt::Key_Down);
  EXPECT_FALSE(Form().FontsChanged());
  QTest::keyClick(&list, Qt::Key_Return);
  EXPECT_TRUE(Form().FontsChanged());
  EXPECT_EQ(Form().Edit4()->text(), twoBelow);
  EXPECT_EQ(UnicodeBlocks[0].FamilyFont, twoBelow.toStdString());
}

TEST_F(FontsDialogWindow, AFamilyClickedForALatinNameRebuildsOnlyTheLatinBlocks) {
  const auto before = tavra::test::FontFiles(FontsFolder());
  const TGlyphInfo cyrillic = *GetGlyphOutline(TStyle::GNormal, 0x0416);
  const TGlyphInfo latin = *GetGlyphOutline(TStyle::GNormal, 'a');
  OpenOnName(0, "Paris");
  ClickFamily(kOtherLatinFamily);
  qt::TForm11& form = Form();
  ASSERT_FALSE(form.WaitTexts().empty());
  EXPECT_EQ(form.WaitTexts().back(), QStringLiteral("Please Wait... build font"));
  EXPECT_TRUE(form.FontsChanged());
  EXPECT_EQ(form.Edit4()->text(), QString::fromUtf8(kOtherLatinFamily));
  EXPECT_FALSE(form.Edit7()->isHidden());
  EXPECT_FALSE(form.Label2()->isHidden());
  EXPECT_EQ(form.Edit7()->text(), QStringLiteral("98%"));  // all of 32 to 127 but DEL
  for (std::size_t i = 0; i < UnicodeBlocks.size(); ++i) {
    const std::string expected = UnicodeBlocks[i].Scripts == "Latin." ? kOtherLatinFamily
                                 : i == kFixtureCyrillic              ? kFixtureFamily
                                                                      : "";
    EXPECT_EQ(UnicodeBlocks[i].FamilyFont, expected) << i;
  }
  EXPECT_NE(GetGlyphOutline(TStyle::GNormal, 'a')->pts, latin.pts);
  EXPECT_EQ(GetGlyphOutline(TStyle::GNormal, 0x0416)->pts, cyrillic.pts);
  EXPECT_EQ(tavra::test::FontFiles(FontsFolder()), before) << "nothing is written before saving";
  EXPECT_TRUE(prompts_.errors.empty() && prompts_.informs.empty());
}

TEST_F(FontsDialogWindow, SaveThenReloadKeepsTheSevenFiles) {
  OpenOnName(0, "Paris");
  ClickFamily(kOtherLatinFamily);
  MenuItem("Save changes in files fonts").trigger();
  EXPECT_FALSE(Form().FontsChanged());
  EXPECT_EQ(Form().WaitTexts().back(), QStringLiteral("Please Wait... Save fonts"));
  const auto saved = tavra::test::FontFiles(FontsFolder());
  for (const auto& [name, bytes] : saved) EXPECT_FALSE(bytes.empty()) << name;

  ClickFamily(kFixtureFamily);  // changed again in memory, then thrown away by the reload
  EXPECT_TRUE(Form().FontsChanged());
  Form().Reloaddefaultfilesfonts1Click();
  EXPECT_EQ(Form().WaitTexts().back(), QStringLiteral("Please Wait... Load default fonts"));
  EXPECT_FALSE(Form().FontsChanged());
  EXPECT_EQ(UnicodeBlocks[0].FamilyFont, kOtherLatinFamily);
  EXPECT_EQ(Form().ListBox1()->currentItem()->text(), QString::fromUtf8(kOtherLatinFamily));
  EXPECT_EQ(Form().Edit1()->text(), QStringLiteral("Paris"));
  MenuItem("Save changes in files fonts").trigger();
  EXPECT_EQ(tavra::test::FontFiles(FontsFolder()), saved);
  EXPECT_TRUE(prompts_.errors.empty() && prompts_.informs.empty());
}

// A save that cannot write says why and keeps the changes marked unsaved.
TEST_F(FontsDialogWindow, ASaveThatFailsSaysSoAndKeepsTheChangesMarked) {
  OpenOnName(0, "Paris");
  ClickFamily(kOtherLatinFamily);
  const fs::path moved = root_.Root() / "StartData" / "FontsMoved";
  fs::rename(FontsFolder(), moved);
  { std::ofstream(FontsFolder()) << "not a folder"; }
  MenuItem("Save changes in files fonts").trigger();
  ASSERT_EQ(prompts_.informs.size(), 1u);
  EXPECT_TRUE(prompts_.informs.front().startsWith(QStringLiteral("Fonts save failed: ")))
      << prompts_.informs.front().toStdString();
  EXPECT_TRUE(Form().FontsChanged());
  fs::remove(FontsFolder());
  fs::rename(moved, FontsFolder());
}

TEST_F(FontsDialogWindow, ClosingAsksToSaveBuiltGlyphs) {
  struct Case {
    bool build;
    bool answer;
    bool asked;
    bool written;
  } const cases[] = {{false, true, false, false}, {true, false, true, false}, {true, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "build " << c.build << " answer " << c.answer);
    if (!window_) {
      fonts_.reset();
      fonts_ = std::make_unique<tavra::test::SmallFontsFolder>(FontsFolder());
      window_ = StartViewer(root_, prompts_);
      ASSERT_NE(window_->Form11(), nullptr);
    }
    const auto before = tavra::test::FontFiles(FontsFolder());
    prompts_.questions.clear();
    prompts_.yesNoAnswer = c.answer;
    if (c.build) {
      OpenOnName(0, "Paris");
      ClickFamily(kOtherLatinFamily);
    }
    window_->close();
    ASSERT_EQ(prompts_.questions.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(prompts_.questions.front().first, QStringLiteral("Save changes in files Fonts before closing ?"));
    }
    EXPECT_EQ(tavra::test::FontFiles(FontsFolder()) != before, c.written);
    window_.reset();
  }
}

// On its own: a build asks the map to pick its labels again and redraw; a
// reload redraws; neither reaches the disk.
TEST(FontsDialogHost, ABuildRebuildsTheLabelsAndRedrawsTheMap) {
  TAVRA_REQUIRE_DEJAVU();
  ViewerApp app;
  const fs::path folder = tavra::testing::FreshTestFolder("fontsdialog") / "Fonts";
  const tavra::test::SmallFontsFolder fonts(folder);
  int rebuilds = 0, redraws = 0;
  std::vector<QString> errors;
  qt::TFontsHost host;
  host.RebuildNodeLabels = [&] { ++rebuilds; };
  host.Redraw = [&] { ++redraws; };
  host.Error = [&](const QString& text) { errors.push_back(text); };
  qt::TForm11 form(std::move(host), folder, {"Default", kFixtureFamily, kOtherLatinFamily});
  form.show();
  form.FormUpdate(kFixtureCyrillic, QStringLiteral("Kyiv"));
  const auto before = tavra::test::FontFiles(folder);
  form.ListBox1()->setCurrentRow(2);
  form.Button1Click();
  EXPECT_EQ(rebuilds, 1);
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(UnicodeBlocks[kFixtureCyrillic].FamilyFont, kOtherLatinFamily);
  EXPECT_EQ(UnicodeBlocks[0].FamilyFont, kFixtureFamily);
  form.Reloaddefaultfilesfonts1Click();
  EXPECT_EQ(redraws, 2);
  EXPECT_EQ(UnicodeBlocks[kFixtureCyrillic].FamilyFont, kFixtureFamily);
  EXPECT_EQ(form.ListBox1()->currentRow(), 1);
  EXPECT_EQ(tavra::test::FontFiles(folder), before);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace tavra::viewer::test
