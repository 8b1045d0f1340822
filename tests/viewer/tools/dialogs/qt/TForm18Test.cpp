// The dialog "Miscellaneous" as the main window opens it from its settings
// menu, offscreen: its controls; a margin box writing the table of the
// projection class in use at the zoom in use, and the boxes following the
// projection; the collision display and its closing; the coordinate format,
// parallel work and the cache; the margins saved and loaded with a style
// configuration; and "Restore default fonts" installing and reloading a good
// set, or leaving StartData/Fonts/ byte-identical and naming the file.
#include "viewer/tools/dialogs/qt/TForm18.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "ViewerStartSupport.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/foundation/style/StyleFolders.h"
#include "viewer/mainwindow/options/ViewOptions.h"
#include "viewer/mainwindow/trees/qt/ViewOptionsToolBar.h"
#include "viewer/mapview/MapSelection.h"
#include "viewer/mapview/ReliefPasses.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/render/text/GlyphOutlines.h"
#include "viewer/tools/dialogs/qt/TForm2.h"
#include "viewer/tools/downloads/DefaultFonts.h"
#include "viewer/tools/qt/SpinEdit.h"
#include "support/common/FileSupport.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

// Drives the "Miscellaneous" dialog in a real main window against a fake server that holds the
// default fonts. Each test calls Start, then Open, and works the controls; results are read from
// the window's style parameters, the label settings of the map, the recorded prompts and the files
// under the root folder. The margins exist once per projection class and zoom, so what a box shows
// or writes depends on the state of the map at that moment.
std::string FileText(const fs::path& file) {
  return tavra::test::WholeFile(file);
}

// The files of a folder by name with the size and a hash of their bytes.
std::map<std::string, std::string> FolderFiles(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    // Subfolders are skipped, since only regular files have bytes to read.
    if (!e.is_regular_file()) continue;
    const std::string bytes = FileText(e.path());
    // std::hash is only sure to repeat within one run of the program, which is enough here: both
    // listings of a comparison are made in the same test.
    files[e.path().filename().string()] =
        std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

// SetUp prepares the server and the files but opens no window. Each test calls Start itself, so it
// can first change a reply or choose to have no server.
class Miscellaneous : public ::testing::Test {
 protected:
  void SetUp() override {
    // A connected start whose versions agree with the server's: nothing else is fetched.
    const std::string versions = "build 2026-12\r\n1\r\n1\r\n1\r\n1\r\n";
    // Paths without a reply of their own get an empty 200. The maintenance page must be a 404
    // here, and the version reply must equal the local version.txt written below.
    server_.Default = {200, ""};
    server_.replies["/public/maintenance.html"] = {404, ""};
    server_.replies["/public/OSMtilepbf/Version.txt"] = {200, versions};
    std::ofstream(root_.Root() / "version.txt") << versions;
    // The default fonts on the server: the block-font file and six glyph files
    // whose 'A' carries a polygon marked by the file's place.
    std::string blocks;
    // The restore expects exactly 162 block lines; a file of 161 is refused as damaged.
    for (std::size_t i = 0; i < 162; ++i) blocks += std::to_string(i) + "\tDejaVu Sans\tLatin.\tBlock\r\n";
    served_[kDefaultFontFiles[0]] = blocks;
    const fs::path made = root_.Root() / "made";
    fs::create_directories(made);
    // Starts at 1 because file 0 is the block text made above. Each glyph file gets its own index
    // as the first X of the polygon of 'A', so a mixed-up file can be told from the right one.
    for (std::size_t i = 1; i < kDefaultFontFiles.size(); ++i) {
      TStyleOutlines table(kGlyphRecordCount);
      table['A'].pts = {{{static_cast<std::int32_t>(i), 1}, {2, 3}, {4, 5}}};
      SaveFontFile(table, made / kDefaultFontFiles[i]);
      // The bytes are kept in memory, since the folder they were made in is removed after the
      // loop.
      served_[kDefaultFontFiles[i]] = FileText(made / kDefaultFontFiles[i]);
    }
    fs::remove_all(made);
    for (const auto& [name, bytes] : served_)
      server_.replies[std::string(kDefaultFontsServerPath) + name] = {200, bytes};
  }
  void Start(bool withServer = true) {
    // The server has to be set in the root before the viewer starts on it. The fake server is
    // passed in either case; only the setting decides whether one is configured.
    if (withServer) root_.SetServer(kFakeServer);
    window_ = StartViewer(root_, prompts_, {}, &server_);
    ASSERT_NE(window_->Tavra1(), nullptr) << window_->InitResult().Message();
    // Drops the messages of the start itself, so that a test can count those its own actions
    // cause.
    prompts_.informs.clear();
  }
  void TearDown() override {
    if (window_) window_->close();
  }
  // Opens the dialog by its menu action, as a user would. The form is fetched only afterwards, and
  // a missing action shows up as a failed visibility check or a null form.
  qt::TForm18& Open() {
    for (QAction* a : window_->ViewOptionsBar()->findChildren<QAction*>())
      if (a->text() == QStringLiteral("Miscellaneous")) a->trigger();
    qt::TForm18& form = *window_->Form18();
    EXPECT_TRUE(form.isVisible());
    return form;
  }
  int Zoom() const { return window_->Tavra1()->ZoomActif; }
  // The margin tables begin at zoom 3: zoom 3 is entry 0 and zoom 10 is entry 7. Read it again
  // after a change of zoom.
  std::size_t At() const { return static_cast<std::size_t>(Zoom() - 3); }
  // Returns a reference to the settings in force, so a later call sees what a box has just
  // written.
  const TLabelMargins& Current() const { return window_->Tavra1()->LabelSettings().Placement.Margins; }
  fs::path Fonts() const { return root_.Root() / "StartData" / "Fonts"; }

  // The window is the last member and so is destroyed first, before the server, the prompts and
  // the root folder it was started with.
  ViewerApp app_;
  ViewerRoot root_;
  FakeServer server_;
  std::map<std::string, std::string> served_;
  RecordedPrompts prompts_;
  std::unique_ptr<TForm1> window_;
};

TEST_F(Miscellaneous, OpensFromTheSettingsMenuWithItsControls) {
  Start();
  qt::TForm18& form = Open();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Miscellaneous"));
  EXPECT_EQ(form.size(), QSize(225, 295));
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(form.CheckBox2()->text(), QStringLiteral("collision margin"));
  EXPECT_FALSE(form.CheckBox2()->isChecked());
  EXPECT_EQ(form.CheckBox1()->text(), QStringLiteral("Mode Multitask"));
  EXPECT_TRUE(form.CheckBox1()->isChecked());
  EXPECT_EQ(form.Button1()->text(), QStringLiteral("Empty the cache"));
  EXPECT_EQ(form.Button3()->text(), QStringLiteral("Restore default fonts"));
  EXPECT_TRUE(form.Edit1()->isReadOnly());
  ASSERT_EQ(form.ComboBox1()->count(), 2);
  EXPECT_EQ(form.ComboBox1()->itemText(0), QStringLiteral("Deg Min Sec"));
  EXPECT_EQ(form.ComboBox1()->itemText(1), QStringLiteral("Decimal degrees"));
  QStringList labels;
  for (const QLabel* label : form.findChildren<QLabel*>()) labels << label->text();
  // The comparison includes the order in which the form's child labels are found, so adding or
  // reordering labels changes this result.
  EXPECT_EQ(labels, (QStringList{"Ref", "Text", "Place", "Icon"}));
  struct Box {
    TMarginKind kind;
    const char* name;
    int min, max, shown;
    bool enabled;
  };
  const TLabelMargins& m = Current();
  // Only the icon margin may be 0. "Ref" is open from the start; the other three wait for
  // "collision margin" to be ticked.
  for (const Box& b : {Box{TMarginKind::Ref, "SpinEdit4", 1, 20, m.Ref, true},
                       Box{TMarginKind::Text, "SpinEdit1", 1, 20, m.Text, false},
                       Box{TMarginKind::Place, "SpinEdit2", 1, 20, m.Place, false},
                       Box{TMarginKind::Icon, "SpinEdit3", 0, 20, m.Icon, false}}) {
    SCOPED_TRACE(b.name);
    const qt::TSpinEdit& spin = *form.SpinEdit(b.kind);
    EXPECT_EQ(spin.objectName(), QString::fromUtf8(b.name));
    EXPECT_EQ(spin.MinValue(), b.min);
    EXPECT_EQ(spin.MaxValue(), b.max);
    EXPECT_EQ(spin.Value(), b.shown);  // the margins in use
    EXPECT_EQ(spin.isEnabled(), b.enabled);
  }
}

TEST_F(Miscellaneous, AMarginBoxWritesTheTableOfTheProjectionAtTheZoomAndTheBoxesFollow) {
  Start();
  qt::TForm18& form = Open();
  ASSERT_EQ(window_->Tavra1()->TypeProjection(), TTypeProjection::TypeSpherical);
  const StyleParams before = window_->Params();
  // "Ref" can change while "collision margin" is unticked.
  form.SpinEdit(TMarginKind::Ref)->SetValue(9);
  form.CheckBox2()->click();
  form.SpinEdit(TMarginKind::Text)->SetValue(7);
  // Comparing the whole parameter set shows more than the two edits: no other zoom, no flat table
  // and no other setting may have changed.
  StyleParams expected = before;
  expected.Globe.Ref[At()] = 9;
  expected.Globe.Text[At()] = 7;
  EXPECT_EQ(window_->Params(), expected);  // the globe's tables at this zoom only
  EXPECT_EQ(Current().Ref, 9);
  EXPECT_EQ(Current().Text, 7);

  // On Mercator the boxes show the flat tables after the next paint, and write there.
  ViewOptionsToolBar& bar = *window_->ViewOptionsBar();
  bar.Projection().setCurrentIndex(static_cast<int>(ProjectionEntry::Mercator));
  // The signal is emitted by hand because Qt does not send activated for an index set from code.
  Q_EMIT bar.Projection().activated(static_cast<int>(ProjectionEntry::Mercator));
  // The boxes are refreshed by a paint and not by the choice itself, so the test runs the event
  // loop until the flat value appears, for 20 seconds at most.
  ASSERT_TRUE(ProcessUntil([&] { return form.SpinEdit(TMarginKind::Text)->Value() == before.Flat.Text[At()]; }, 20'000))
      << "the boxes did not follow the projection";
  EXPECT_EQ(form.SpinEdit(TMarginKind::Ref)->Value(), before.Flat.Ref[At()]);
  // Taken afresh after the switch, so that the one difference expected next is the flat place
  // margin.
  expected = window_->Params();
  form.SpinEdit(TMarginKind::Place)->SetValue(12);
  expected.Flat.Place[At()] = 12;
  EXPECT_EQ(window_->Params(), expected);
  EXPECT_EQ(Current().Place, 12);
  form.close();
}

TEST_F(Miscellaneous, TheMarginsAreSavedAndLoadedWithAConfiguration) {
  Start();
  qt::TForm18& form = Open();
  form.SpinEdit(TMarginKind::Ref)->SetValue(11);
  const StyleParams saved = window_->Params();
  window_->SaveConfig(QStringLiteral("Winter"));
  ASSERT_TRUE(prompts_.informs.empty()) << prompts_.informs.front().toStdString();
  const fs::path winter = root_.Root() / "StartData" / "Config" / "Winter.cfg";
  TMarginTables onDisk;
  ASSERT_TRUE(LoadMarges(winter / kMarginsFileName, onDisk));
  // Reads the saved file back on its own, apart from the window, to show that all the margin
  // tables reached the disk.
  EXPECT_EQ(onDisk, MarginTablesOf(saved));
  EXPECT_EQ(onDisk.MargeRefSpherical[At()], 11);

  form.SpinEdit(TMarginKind::Ref)->SetValue(4);
  // Makes sure the tables really differ from the saved ones; otherwise the wait after loading
  // would succeed at once and prove nothing.
  ASSERT_NE(window_->Params().Globe.Ref, saved.Globe.Ref);
  window_->Loadconfig(QStringLiteral("Winter"));
  // Loading may finish after the call returns, so the event loop runs until the saved table is
  // back in force.
  ASSERT_TRUE(ProcessUntil([&] { return window_->Params().Globe.Ref == saved.Globe.Ref; }, 30'000))
      << "the configuration's margins were not put in force";
  EXPECT_EQ(MarginTablesOf(window_->Params()), MarginTablesOf(saved));
  // The open dialog must follow too: the box returns from 4 to the saved 11 without being
  // reopened.
  EXPECT_EQ(form.SpinEdit(TMarginKind::Ref)->Value(), 11);
  EXPECT_EQ(Current().Ref, 11);
  EXPECT_TRUE(prompts_.informs.empty()) << prompts_.informs.front().toStdString();
}

TEST_F(Miscellaneous, CollisionBoxesCoordinatesParallelWorkAndTheCache) {
  Start();
  qt::TForm18& form = Open();
  Ttavra& map = *window_->Tavra1();
  form.CheckBox2()->click();
  EXPECT_TRUE(map.LabelSettings().Placement.CollisionMargin);
  for (const TMarginKind kind : {TMarginKind::Text, TMarginKind::Place, TMarginKind::Icon})
    EXPECT_TRUE(form.SpinEdit(kind)->isEnabled());
  form.close();  // closing clears the display
  EXPECT_FALSE(map.LabelSettings().Placement.CollisionMargin);
  EXPECT_FALSE(form.CheckBox2()->isChecked());

  // Ticked, it switches the tile outlines off; closing the tile outlines clears the display.
  form.show();
  // The two displays exclude each other, so both dialogs are open for this part. Ticking the box
  // turns the outlines off, and closing the outline dialog unticks the box again.
  window_->LaterWindows().Open(TLaterWindow::Tiles);
  window_->Form2()->RadioButton(qt::TTileOutlineKind::Osm)->click();
  form.CheckBox2()->click();
  EXPECT_EQ(map.Tcontour, Type_Contour::TContourNone);
  EXPECT_TRUE(map.LabelSettings().Placement.CollisionMargin);
  window_->Form2()->close();
  EXPECT_FALSE(map.LabelSettings().Placement.CollisionMargin);
  EXPECT_FALSE(form.CheckBox2()->isChecked());

  const bool dms = window_->Params().ModeDMS;
  // Entry 0 is degrees, minutes and seconds, entry 1 decimal degrees. The test picks whichever is
  // not in use, so it does not depend on the default.
  EXPECT_EQ(form.ComboBox1()->currentIndex(), dms ? 0 : 1);
  form.ComboBox1()->setCurrentIndex(dms ? 1 : 0);
  Q_EMIT form.ComboBox1()->activated(dms ? 1 : 0);
  EXPECT_EQ(window_->Params().ModeDMS, !dms);

  // The layer is held by its base type; the cast reaches the relief passes' own setting and gives
  // null for any other kind.
  const auto* relief = dynamic_cast<const TReliefPasses*>(map.Layers().Relief.get());
  ASSERT_NE(relief, nullptr);
  // The box starts ticked, so the first click turns parallel work off and the second turns it on
  // again. Both the map's owner and the relief passes must follow each time.
  form.CheckBox1()->click();
  EXPECT_FALSE(map.Owner().ParallelPasses);
  EXPECT_FALSE(relief->Parallel());
  form.CheckBox1()->click();
  EXPECT_TRUE(map.Owner().ParallelPasses);
  EXPECT_TRUE(relief->Parallel());

  const fs::path cache = root_.Root() / "CACHE_Tavra";
  fs::create_directories(cache / "osm" / "12");
  // One file deep in the tree and one at the top show that emptying reaches every level, while the
  // folders themselves are kept.
  std::ofstream(cache / "osm" / "12" / "1_2.png") << "tile";
  std::ofstream(cache / "index.txt") << "x";
  form.Button1()->click();
  EXPECT_TRUE(form.isEnabled());
  EXPECT_TRUE(fs::is_directory(cache / "osm" / "12"));  // the folders stay
  EXPECT_FALSE(fs::exists(cache / "osm" / "12" / "1_2.png"));
  EXPECT_FALSE(fs::exists(cache / "index.txt"));
}

TEST_F(Miscellaneous, RestoreInstallsAGoodSetAndReloadsTheFonts) {
  Start();
  qt::TForm18& form = Open();
  // Ticked beforehand so that the check after the restore can show that it was cleared.
  form.CheckBox2()->click();
  // The click returns only when the restore is over, so the results can be read directly.
  form.Button3()->click();
  EXPECT_TRUE(form.FontsRestored());
  EXPECT_TRUE(prompts_.informs.empty()) << prompts_.informs.front().toStdString();
  EXPECT_EQ(form.Edit1()->text(), QStringLiteral("download complete"));
  EXPECT_FALSE(form.CheckBox2()->isChecked());
  EXPECT_TRUE(window_->isEnabled());
  EXPECT_TRUE(form.isEnabled());
  // Wrapping the comparison in EXPECT_TRUE keeps a mismatch from printing whole binary files; only
  // the file's name is shown.
  for (const auto& [name, bytes] : served_) EXPECT_TRUE(FileText(Fonts() / name) == bytes) << name;
  // The renderer reads the new outlines: NormalFont.bin, the fifth file, is marked 4.
  const TGlyphInfo* a = GetGlyphOutline(TStyle::GNormal, 'A');
  ASSERT_NE(a, nullptr);
  // The first index of pts is the polygon and the second its point, so the mark sits in the first
  // point of the only polygon.
  ASSERT_EQ(a->pts.size(), 1u);
  EXPECT_EQ(a->pts[0][0].X, 4);
}

TEST_F(Miscellaneous, ARestoreThatFailsLeavesTheFontsAndNamesTheFile) {
  // Replaces the good reply from SetUp for one file; the other six can still be fetched, so this
  // checks that a partial set is not installed.
  server_.replies[std::string(kDefaultFontsServerPath) + "NormalFont.bin"] = {404, ""};
  Start();
  // A stale copy in TMP/ from an earlier run is not taken in its place.
  fs::create_directories(root_.Root() / "TMP");
  std::ofstream(root_.Root() / "TMP" / "NormalFont.bin", std::ios::binary) << served_["NormalFont.bin"];
  // Taken after the start, so that only changes made by the restore can show up in the comparison.
  const std::map<std::string, std::string> before = FolderFiles(Fonts());
  qt::TForm18& form = Open();
  form.Button3()->click();
  EXPECT_FALSE(form.FontsRestored());
  ASSERT_EQ(prompts_.informs.size(), 1u);
  // The message begins with the HTTP status and the file's name; the rest of the text is left
  // open.
  EXPECT_TRUE(prompts_.informs[0].startsWith(QStringLiteral("err404 NormalFont.bin")))
      << prompts_.informs[0].toStdString();
  EXPECT_EQ(FolderFiles(Fonts()), before);
  EXPECT_TRUE(window_->isEnabled());
}

TEST_F(Miscellaneous, WithoutAServerTheRestoreSaysSoAndTouchesNothing) {
  // Leaves the server out of the root's settings, so the restore ends with a single message and
  // the font folder stays as it was.
  Start(false);
  const std::map<std::string, std::string> before = FolderFiles(Fonts());
  qt::TForm18& form = Open();
  form.Button3()->click();
  ASSERT_EQ(prompts_.informs.size(), 1u);
  EXPECT_EQ(prompts_.informs[0], QStringLiteral("no tile-data server is set: the default fonts cannot be restored"));
  EXPECT_EQ(FolderFiles(Fonts()), before);
}

}  // namespace
}  // namespace tavra::viewer::test
