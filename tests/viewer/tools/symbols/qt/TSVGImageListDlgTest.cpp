// The SVG symbol list picker offscreen: loading the default style folder's
// list (and refusing a missing or damaged one), the usage report of a clicked
// entry, an entry dragged onto another place (drags from elsewhere refused),
// picking with a double click, "Select", Enter, "Cancel" and Esc, adding and
// replacing through the file prompt, deleting unused entries only, clearing,
// and icons rendered once.
#include "viewer/tools/symbols/qt/TSVGImageListDlg.h"

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/TavraError.h"
#include "support/TestFolders.h"
#include "viewer/foundation/base/ProgramFolders.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

using namespace tavra::viewer;
using tavra::viewer::qt::TSvgIconView;
using tavra::viewer::qt::TSVGImageListDlg;
using tavra::viewer::qt::TSvgPreview;

namespace {

// Puts the id on the svg element, where SvgItemIdentifier finds it. The circle fills the middle of
// a 24 by 24 canvas and leaves the corners bare, which the icon test relies on when it samples
// pixels.
std::vector<std::string> SvgDrawingLines(const std::string& id, const char* colour = "red") {
  return {"<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" + id + "\" width=\"24\" height=\"24\">",
          std::string("<circle cx=\"12\" cy=\"12\" r=\"10\" fill=\"") + colour + "\"/>", "</svg>"};
}

// Gives neighbouring items different colours, so no two of the first five drawings are alike; the
// sixth would be red again.
TSvgImageList ListOf(const std::vector<std::string>& ids) {
  TSvgImageList list;
  list.Width = list.Height = 30;
  const char* colours[] = {"red", "green", "blue", "orange", "purple"};
  for (std::size_t i = 0; i < ids.size(); ++i)
    list.Items.push_back({"", SvgDrawingLines(ids[i], colours[i % 5]), false, true});
  return list;
}

// The members' order matters. The application comes first because widgets need it, and the dialog
// comes last so that it is destroyed before the symbols and style it was handed. The prompt
// captures this, so a Picker must stay where it was built.
struct Picker {
  QtApp app;
  std::filesystem::path folder = tavra::testing::FreshTestFolder("svg_picker");
  std::vector<TSymbolPngRawSVG> symbols;
  TMapStyle style;
  QString chosen;  // what the file prompt answers
  int prompts = 0;
  std::unique_ptr<TSVGImageListDlg> dlg;

  // The list file is written before the dialog exists, but nothing is read until Load. With the
  // default ids, "a" is a drawing no symbol names and "zz" is a symbol without a drawing, so both
  // one-sided cases are present from the start.
  explicit Picker(const std::vector<std::string>& ids = {"a", "b", "c"}) {
    SaveSvgImageList(folder / "ImageListSVG", ListOf(ids));
    for (const char* name : {"b", "c", "zz"}) {
      TSymbolPngRawSVG s;
      s.Name = name;
      symbols.push_back(s);
    }
    tavra::viewer::qt::TSvgPickerPrompts answers;
    // Stands in for the file dialog: an empty answer means cancelled, and the counter shows
    // whether the dialog asked at all. EXPECT is needed here, since ASSERT returns without a value
    // and this lambda must return a QString.
    answers.ChooseSvgFile = [this](const QString& filter) {
      ++prompts;
      EXPECT_EQ(filter, QStringLiteral("Scalable Vector Graphics (*.svg)"));
      return chosen;
    };
    dlg = std::make_unique<TSVGImageListDlg>(nullptr, symbols, &style, folder, answers);
  }
  // Hands over a list with a size but no items, so whatever the dialog shows came from the file.
  // Can be called again to reload after the file was changed.
  void Load() {
    TSvgImageList editorList;
    editorList.Width = editorList.Height = 30;
    dlg->Initialize(editorList);
  }
  // The predicate never holds, so events are processed for the whole waiting time and the icons
  // are laid out before a test asks for their positions. The window is large enough to leave its
  // lower right corner free for a drop on empty space.
  void Show() {
    dlg->resize(900, 700);
    dlg->show();
    dlg->activateWindow();
    ProcessUntil([] { return false; }, 50);
  }
  TSvgIconView* View() const { return dlg->IconView(); }
  // The result is in viewport coordinates, so mouse and drag events that use it must go to the
  // viewport and not to the view. The row must exist.
  QPoint At(int row) const { return View()->visualItemRect(View()->item(row)).center(); }
  void Click(int row) { QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, At(row)); }
  QPushButton* Button(const char* name) const { return dlg->findChild<QPushButton*>(QString::fromLatin1(name)); }
  QString Memo() const { return dlg->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText(); }
  // Both %1 markers are replaced by the one argument: 16 gives RSSVGImage16x16.
  double Opacity(int side) const {
    return dlg->findChild<TSvgPreview*>(QStringLiteral("RSSVGImage%1x%1").arg(side))->Opacity();
  }
  // Reads the dialog's list, while Captions reads the view; the tests compare both to see that
  // they stay in step.
  std::vector<std::string> Ids() const {
    std::vector<std::string> ids;
    for (const TSvgListItem& item : dlg->SVGImageList1.Items) ids.push_back(SvgItemIdentifier(item));
    return ids;
  }
  std::vector<QString> Captions() const {
    std::vector<QString> captions;
    for (int i = 0; i < View()->count(); ++i) captions.push_back(View()->item(i)->text());
    return captions;
  }
  // One index for each symbol in the order b, c, zz; -1 stands for a symbol whose name no drawing
  // carries.
  std::vector<std::int32_t> Links() const {
    std::vector<std::int32_t> links;
    for (const TSymbolPngRawSVG& s : symbols) links.push_back(s.IndexSVG);
    return links;
  }
  // Drags the selected entry and drops it at `to` on the icon view's viewport.
  bool Drop(QMimeData* data, QPoint to) {
    // Sends the events of a drag by hand, as no real drag loop runs. The mime data stays the
    // caller's and must outlive the call.
    QWidget* viewport = View()->viewport();
    QDragEnterEvent enter(to, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    // A widget that refuses the enter event gets neither move nor drop, just as in a real drag.
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(to, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(QPointF(to), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
  }
  // Binary mode keeps line ends and zero bytes as given. The temporary stream closes at the end of
  // its statement, so the file is complete when the path is returned.
  std::filesystem::path WriteFile(const char* name, const std::string& text) {
    std::ofstream(folder / name, std::ios::binary) << text;
    return folder / name;
  }
};

// Adds no line end after the last line; a test that wants one appends it.
QString Joined(const std::vector<std::string>& lines) {
  QStringList out;
  for (const std::string& line : lines) out.append(QString::fromStdString(line));
  return out.join(QLatin1Char('\n'));
}

}  // namespace

TEST(SVGImageListDlg, InitializeShowsTheDefaultFoldersListWithThePlaceholder) {
  Picker p;
  p.Load();
  EXPECT_EQ(p.dlg->windowTitle(), QStringLiteral(" SVG Image List"));
  EXPECT_EQ(p.Ids(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(p.dlg->SVGImageList1.Width, 30) << "the file's size";
  EXPECT_EQ(p.Captions(), (std::vector<QString>{"0", "1", "2"}));
  EXPECT_EQ(p.View()->viewMode(), QListView::IconMode);
  EXPECT_EQ(p.View()->iconSize(), QSize(128, 128));
  EXPECT_EQ(p.dlg->Current(), -1);
  for (int side : {16, 32, 64, 128}) EXPECT_DOUBLE_EQ(p.Opacity(side), 0.5) << side;
  const std::vector<std::pair<const char*, const char*>> buttons = {
      {"OKBtn", "Select"},
      {"CancelBtn", "Cancel"},
      {"Button1", "&Add"},
      {"Button2", "&Replace"},
      {"Button3", "delete the selected item from the list (not used only)"},
      {"Button4", "&Clear"}};
  for (const auto& [name, text] : buttons) {
    // ASSERT stops the test here, because the next line dereferences the button.
    ASSERT_NE(p.Button(name), nullptr) << name;
    EXPECT_EQ(p.Button(name)->text(), QString::fromLatin1(text)) << name;
  }
  EXPECT_TRUE(p.Button("OKBtn")->isDefault());
  // The largest 16-bit value means that nothing is picked; it is what a current index of -1
  // becomes in that type.
  EXPECT_EQ(p.dlg->IMageIndex, 65535);

  // Current writes clamp and show the item at full opacity, selected.
  p.dlg->SetCurrent(5);
  // Three items, so 5 is cut to the last index, 2.
  EXPECT_EQ(p.dlg->Current(), 2);
  EXPECT_EQ(p.View()->SelectedIndex(), 2);
  EXPECT_DOUBLE_EQ(p.Opacity(64), 1);
  p.dlg->SetCurrent(-7);
  // The lower limit is -1 and not 0: a negative index clears the selection instead of choosing the
  // first entry.
  EXPECT_EQ(p.dlg->Current(), -1);
  EXPECT_EQ(p.View()->SelectedIndex(), -1);
  EXPECT_DOUBLE_EQ(p.Opacity(64), 0.5);
}

TEST(SVGImageListDlg, AMissingOrDamagedListLeavesTheDialogWithoutItems) {
  Picker p;
  p.Load();
  // The first load succeeded with three items, so the empty list below proves that a failed load
  // also drops what was shown before.
  std::filesystem::remove(p.folder / "ImageListSVG");
  EXPECT_THROW(p.Load(), tavra::TavraError);
  EXPECT_TRUE(p.dlg->SVGImageList1.Items.empty());
  EXPECT_EQ(p.View()->count(), 0);

  // The explicit length 3 is needed because the literal contains a zero byte, at which the string
  // would otherwise end.
  p.WriteFile("ImageListSVG", std::string("\xFE\x0A\x00", 3) + std::string(40, '\0'));
  EXPECT_THROW(p.Load(), ETavraException);
  EXPECT_TRUE(p.dlg->SVGImageList1.Items.empty());
  EXPECT_EQ(p.dlg->Current(), -1);
}

TEST(SVGImageListDlg, WithoutAFolderOfItsOwnItReadsTheProgramsDefaultStyleFolderInAnyCase) {
  QtApp app;
  const std::filesystem::path root = tavra::testing::FreshTestFolder("svg_picker_root");
  std::filesystem::create_directories(root / "PRG");
  std::filesystem::create_directories(root / "startdata" / "CONFIG" / "default.CFG");
  // The file name is in lower case here, while Picker writes "ImageListSVG"; on a file system that
  // tells case apart, only a search that ignores case finds it.
  SaveSvgImageList(root / "startdata" / "CONFIG" / "default.CFG" / "imagelistsvg", ListOf({"x", "y"}));
  // The program lies in PRG and startdata beside it, so the lookup has to start from the parent of
  // the program's folder.
  SetProgramFolders(root / "PRG" / "viewer");
  std::vector<TSymbolPngRawSVG> symbols;
  TSVGImageListDlg dlg(nullptr, symbols);
  dlg.Initialize({});
  // The program folders outlive this dialog, so they are cleared before the first ASSERT, which
  // could leave the test early and pass them on to later ones.
  ClearProgramFolders();
  ASSERT_EQ(dlg.SVGImageList1.Items.size(), 2u);
  EXPECT_EQ(SvgItemIdentifier(dlg.SVGImageList1.Items[1]), "y");
  EXPECT_EQ(dlg.IconView()->count(), 2);
}

TEST(SVGImageListDlg, AClickShowsTheUsageReport) {
  Picker p;
  p.Load();
  p.Show();
  p.Click(1);
  EXPECT_EQ(p.dlg->Current(), 1);
  EXPECT_EQ(p.Memo(), QStringLiteral("Name: b b"));
  EXPECT_DOUBLE_EQ(p.Opacity(16), 1);
  p.Click(0);
  EXPECT_EQ(p.Memo(), QStringLiteral("Not used\nName SVG: a"));

  // The symbol editor selects an entry and runs the click handler itself.
  p.View()->setCurrentRow(2);
  // No mouse event reaches the view here, so the handler has to take the entry from the view's
  // selection.
  p.dlg->lvIconsClick();
  EXPECT_EQ(p.dlg->Current(), 2);
  EXPECT_EQ(p.Memo(), QStringLiteral("Name: c c"));
}

TEST(SVGImageListDlg, AnEntryDraggedOntoAnotherMovesThereAndSymbolsFollowByName) {
  Picker p({"a", "b", "c", "d"});
  p.Load();
  p.Show();
  p.Click(0);
  ASSERT_EQ(p.View()->SelectedIndex(), 0);
  // DragData hands over a new object that the caller must delete.
  std::unique_ptr<QMimeData> data(p.View()->DragData());
  EXPECT_TRUE(p.Drop(data.get(), p.At(2)));
  // The target index counts after the entry is taken out: without "a" the list is b, c, d, and
  // inserting at 2 gives b, c, a, d.
  EXPECT_EQ(p.Ids(), (std::vector<std::string>{"b", "c", "a", "d"}));
  EXPECT_EQ(p.Captions(), (std::vector<QString>{"0", "1", "2", "3"}));
  EXPECT_EQ(p.dlg->Current(), 2) << "the moved drawing stays current";
  EXPECT_EQ(p.View()->SelectedIndex(), 2);
  EXPECT_EQ(p.Memo(), QStringLiteral("Not used\nName SVG: a"));
  // "b" moved from 1 to 0 and "c" from 2 to 1, though neither was dragged; "zz" still has no
  // drawing.
  EXPECT_EQ(p.Links(), (std::vector<std::int32_t>{0, 1, -1}));

  // Dropped on empty space: the last place.
  p.Click(0);
  data.reset(p.View()->DragData());
  EXPECT_TRUE(p.Drop(data.get(), QPoint(p.View()->viewport()->width() - 5, p.View()->viewport()->height() - 5)));
  EXPECT_EQ(p.Ids(), (std::vector<std::string>{"c", "a", "d", "b"}));
  // "b" went from the first place to the last, 3, and "c" moved up to 0.
  EXPECT_EQ(p.Links(), (std::vector<std::int32_t>{3, 0, -1}));

  // A drag from elsewhere (another view, another program) is refused.
  TSvgIconView other;
  other.addItem(QStringLiteral("0"));
  other.setCurrentRow(0);
  // This drag has the same format and row as one of the picker's own, so only its source view can
  // tell them apart.
  data.reset(other.DragData());
  EXPECT_FALSE(p.Drop(data.get(), p.At(0)));
  QMimeData text;
  text.setText(QStringLiteral("0"));
  EXPECT_FALSE(p.Drop(&text, p.At(0)));
  EXPECT_EQ(p.Ids(), (std::vector<std::string>{"c", "a", "d", "b"}));
}

TEST(SVGImageListDlg, ADoubleClickOrSelectPicksAndCancelKeepsTheCallersValue) {
  {
    Picker p;
    p.Load();
    p.dlg->IMageIndex = 65535;
    // Shown modally as the symbol editor shows it.
    QTimer::singleShot(0, p.dlg.get(), [&p] {
      ProcessUntil([] { return false; }, 50);
      QTest::mouseDClick(p.View()->viewport(), Qt::LeftButton, {}, p.At(2));
    });
    EXPECT_EQ(p.dlg->exec(), QDialog::Accepted);
    EXPECT_EQ(p.dlg->IMageIndex, 2);
  }
  struct Case {
    const char* what;
    int row;  // clicked first, -1 for none
    // A plain function pointer, so the lambdas below can't capture and get the Picker as an
    // argument.
    void (*close)(Picker&);
    int result;
    std::uint16_t picked;
  };
  const std::vector<Case> cases = {
      {"Select", 1, [](Picker& p) { QTest::mouseClick(p.Button("OKBtn"), Qt::LeftButton); }, QDialog::Accepted, 1},
      {"Enter", 0, [](Picker& p) { QTest::keyClick(p.View(), Qt::Key_Return); }, QDialog::Accepted, 0},
      {"Select, none", -1, [](Picker& p) { QTest::mouseClick(p.Button("OKBtn"), Qt::LeftButton); }, QDialog::Accepted,
       65535},
      {"Cancel", 1, [](Picker& p) { QTest::mouseClick(p.Button("CancelBtn"), Qt::LeftButton); }, QDialog::Rejected, 7},
      {"Esc", 2, [](Picker& p) { QTest::keyClick(p.View(), Qt::Key_Escape); }, QDialog::Rejected, 7},
  };
  for (const Case& c : cases) {
    Picker p;
    p.Load();
    p.Show();
    // 7 is neither a row of the three-item list nor the value for no pick, so finding it
    // afterwards proves that the dialog left it alone.
    p.dlg->IMageIndex = 7;
    if (c.row >= 0) p.Click(c.row);
    c.close(p);
    EXPECT_FALSE(p.dlg->isVisible()) << c.what;
    EXPECT_EQ(p.dlg->result(), c.result) << c.what;
    EXPECT_EQ(p.dlg->IMageIndex, c.picked) << c.what;
  }
}

TEST(SVGImageListDlg, AddAndReplaceReadTheFileThePromptNames) {
  Picker p;
  p.Load();
  p.Show();
  const auto gear = p.WriteFile("gear.svg", Joined(SvgDrawingLines("gear", "gray")).toStdString() + "\n");
  const auto bad = p.WriteFile("bad.svg", "<svg id=\"cut");

  p.chosen.clear();  // cancelled: nothing
  QTest::mouseClick(p.Button("Button1"), Qt::LeftButton);
  EXPECT_EQ(p.prompts, 1);
  EXPECT_EQ(p.Ids().size(), 3u);

  p.chosen = QString::fromStdString(gear.string());
  QTest::mouseClick(p.Button("Button1"), Qt::LeftButton);
  EXPECT_EQ(p.Ids(), (std::vector<std::string>{"a", "b", "c", "gear"}));
  // Exactly three lines: the line end closing the file doesn't add an empty fourth one.
  EXPECT_EQ(p.dlg->SVGImageList1.Items.back().Lines, SvgDrawingLines("gear", "gray"));
  EXPECT_EQ(p.dlg->Current(), 3);
  EXPECT_EQ(p.View()->count(), 4);
  EXPECT_EQ(p.View()->SelectedIndex(), 3);
  EXPECT_DOUBLE_EQ(p.Opacity(128), 1);
  EXPECT_EQ(p.Memo(), QStringLiteral("Not used\nName SVG: gear"));

  p.chosen = QString::fromStdString(bad.string());
  // The handlers are called directly because an exception must not travel through Qt's event
  // delivery, as it would after a simulated click.
  EXPECT_THROW(p.dlg->actAddExecute(), ETavraException);
  EXPECT_THROW(p.dlg->actReplaceExecute(), ETavraException);
  p.chosen = QString::fromStdString((p.folder / "missing.svg").string());
  EXPECT_THROW(p.dlg->actAddExecute(), tavra::TavraError);
  // "gear" was current during the failed replace and is still there: the file is read before the
  // list is touched.
  EXPECT_EQ(p.Ids(), (std::vector<std::string>{"a", "b", "c", "gear"}));

  // Replace: the current item takes the file's drawing; "zz" now names it.
  p.WriteFile("zz.svg", Joined(SvgDrawingLines("zz")).toStdString());
  p.chosen = QString::fromStdString((p.folder / "zz.svg").string());
  p.Click(0);
  QTest::mouseClick(p.Button("Button2"), Qt::LeftButton);
  EXPECT_EQ(p.Ids(), (std::vector<std::string>{"zz", "b", "c", "gear"}));
  EXPECT_EQ(p.Memo(), QStringLiteral("Name: zz zz"));
  // "zz" had no drawing until now and gets index 0, while "b" and "c" keep their places.
  EXPECT_EQ(p.Links(), (std::vector<std::int32_t>{1, 2, 0}));

  // Replace with no current item asks nothing.
  p.dlg->SetCurrent(-1);
  const int asked = p.prompts;
  QTest::mouseClick(p.Button("Button2"), Qt::LeftButton);
  EXPECT_EQ(p.prompts, asked);
}

TEST(SVGImageListDlg, DeleteTakesOnlyUnusedItemsAndClearEmptiesTheList) {
  Picker p;
  p.Load();
  p.Show();
  p.Click(1);  // "b": used by a symbol
  QTest::mouseClick(p.Button("Button3"), Qt::LeftButton);
  EXPECT_EQ(p.Ids(), (std::vector<std::string>{"a", "b", "c"}));

  p.Click(0);  // "a": not used
  QTest::mouseClick(p.Button("Button3"), Qt::LeftButton);
  EXPECT_EQ(p.Ids(), (std::vector<std::string>{"b", "c"}));
  // The index stays 0 but now means "b", which moved up into the freed place.
  EXPECT_EQ(p.dlg->Current(), 0);
  EXPECT_EQ(p.View()->SelectedIndex(), 0);
  EXPECT_EQ(p.Memo(), QStringLiteral("Name: b b")) << "the report of the item now current";
  EXPECT_EQ(p.Links(), (std::vector<std::int32_t>{0, 1, -1}));

  QTest::mouseClick(p.Button("Button4"), Qt::LeftButton);
  EXPECT_TRUE(p.Ids().empty());
  EXPECT_EQ(p.View()->count(), 0);
  EXPECT_EQ(p.dlg->Current(), -1);
  EXPECT_TRUE(p.Memo().isEmpty());
  EXPECT_DOUBLE_EQ(p.Opacity(32), 0.5);
  // Clearing, unlike deleting, also takes drawings in use, so "b" and "c" lose their links as
  // well.
  EXPECT_EQ(p.Links(), (std::vector<std::int32_t>{-1, -1, -1}));
}

TEST(SVGImageListDlg, DeletingTheOnlyItemShowsThePlaceholder) {
  Picker p({"only"});
  p.Load();
  p.Show();
  p.Click(0);
  EXPECT_DOUBLE_EQ(p.Opacity(16), 1);
  QTest::mouseClick(p.Button("Button3"), Qt::LeftButton);
  EXPECT_TRUE(p.Ids().empty());
  // No entry is left to move up, so the current index falls back to -1.
  EXPECT_EQ(p.dlg->Current(), -1);
  for (int side : {16, 32, 64, 128}) EXPECT_DOUBLE_EQ(p.Opacity(side), 0.5) << side;
  EXPECT_TRUE(p.Memo().isEmpty());
}

TEST(SVGImageListDlg, IconsAreRenderedOnceAndFollowTheirDrawing) {
  Picker p;
  p.Load();
  // Equal cache keys mean the very same icon data, so a drawing rendered anew would show up as a
  // different key even if it looked alike.
  const qint64 before = p.View()->item(2)->icon().cacheKey();
  const QImage red = p.View()->item(0)->icon().pixmap(128, 128).toImage();
  EXPECT_EQ(red.size(), QSize(128, 128));
  // Scaled from 24 to 128, the circle has a radius of about 53 around the middle: (64, 64) lies
  // inside it, (1, 1) about 89 away and so outside.
  EXPECT_EQ(red.pixelColor(64, 64), QColor(Qt::red));
  EXPECT_EQ(red.pixelColor(1, 1).alpha(), 0);
  p.dlg->UpdateListView();
  EXPECT_EQ(p.View()->item(2)->icon().cacheKey(), before) << "the same drawing is not rendered again";
  // Moves the drawing in the model alone; the view follows at the next UpdateListView. An icon
  // remembered by row would fail here, since "c" goes from row 2 to row 0.
  p.dlg->Model().Move(2, 0);
  p.dlg->UpdateListView();
  EXPECT_EQ(p.View()->item(0)->icon().cacheKey(), before) << "a moved drawing keeps its icon";
}
