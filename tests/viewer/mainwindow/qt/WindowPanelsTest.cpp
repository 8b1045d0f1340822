// The main window's panels and view options, offscreen on the least start
// data: the feature panel button and the order panel, the toolbar's switches
// reaching the map control, saved positions through the file dialog and the
// favourites menus built from the positions folder, the small globe, the tile
// export (its slot, and its own window "Tiles Mercator") and the speed
// measurement.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QDockWidget>
#include <QMenu>
#include <QRegularExpression>

#include <fstream>
#include <vector>

#include "ViewerStartSupport.h"
#include "viewer/mapview/ImageryPass.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/startup/PositionFile.h"
#include "viewer/mainwindow/trees/qt/ViewOptionsToolBar.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/tools/qt/SpinEdit.h"
#include "viewer/tools/tileexport/qt/TForm6.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

// Drives the main window through its buttons, lists and slots, then checks that the options, the
// map control, the docks and the files on disk agree. The fixture starts a fresh window for each
// test, and file dialogs and questions are answered from prompts_, so a test sets its answers
// there before it triggers a slot. Some tests put a ShownSlot in place of a later window and read
// its state from a flag of the fixture. kNile is the view that the position tests store and expect
// back through ExpectAt.
const ViewPosition kNile{1'200'000, 31.2357L, 30.0444L};

// A later window that remembers whether the main window shows it.
class ShownSlot final : public TLaterWindowSlot {
 public:
  explicit ShownSlot(bool& shown) : shown_(shown) {}
  void Open() override { shown_ = true; }
  void Close() override { shown_ = false; }
  bool Visible() const override { return shown_; }
  void Refresh() override {}

 private:
  // A reference, so the test can still read the state after the slot itself has been handed over
  // to LaterWindows().
  bool& shown_;
};

class WindowPanels : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = StartViewer(root_, prompts_);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use Tavra1()
    // without a null check of their own.
    ASSERT_NE(window_->Tavra1(), nullptr) << window_->InitResult().Message();
    // Tests write position files straight into this folder, which would fail if it did not exist
    // yet.
    fs::create_directories(window_->PositionFolder());
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed; window_ is still null if StartViewer threw.
    if (window_) window_->close();
  }
  TForm1& W() { return *window_; }
  ViewPosition View() { return PositionOf(W().Tavra1()->Projection()); }
  // Altitude must match exactly, while the angles may differ by 1e-6 degree, about 0.1 m on the
  // ground at the equator. The casts are there because EXPECT_NEAR compares doubles and the angles
  // are long double.
  void ExpectAt(const ViewPosition& p) {
    const ViewPosition v = View();
    EXPECT_EQ(v.Altitude, p.Altitude);
    EXPECT_NEAR(static_cast<double>(v.Longitude), static_cast<double>(p.Longitude), 1e-6);
    EXPECT_NEAR(static_cast<double>(v.Latitude), static_cast<double>(p.Latitude), 1e-6);
  }

  // The order of these members matters: they are destroyed from last to first, so the window goes
  // before the prompts, the root and the application it was started with.
  ViewerApp app_;
  ViewerRoot root_;
  // What later windows the test puts in the slots show; they outlive the window.
  bool globeShown_ = false;
  bool exportShown_ = false;
  RecordedPrompts prompts_;
  std::unique_ptr<TForm1> window_;
};

TEST_F(WindowPanels, TheFeaturePanelButtonShowsThePanelAndHidingItClosesTheOrderPanel) {
  EXPECT_FALSE(W().FeatureDock()->isVisible());
  // The trees are already filled while the dock is still hidden; the first showing does not have
  // to build them.
  EXPECT_TRUE(W().Trees().FeatureTreesReady);
  W().ToolButton22Click();
  EXPECT_TRUE(W().FeatureDock()->isVisible());
  W().Commands().OpenRenderingOrder(TreeId::Ways);
  EXPECT_TRUE(W().OrderDock()->isVisible());
  // The same button hides the panel again. The order panel was opened by a separate command, yet
  // it has to close too, and its flag in Commands() has to follow the dock.
  W().ToolButton22Click();
  EXPECT_FALSE(W().FeatureDock()->isVisible());
  EXPECT_FALSE(W().OrderDock()->isVisible());
  EXPECT_FALSE(W().Commands().OrderPanelVisible);
}

TEST_F(WindowPanels, ToolbarSwitchesReachTheMapControlAndRepaint) {
  ViewOptionsToolBar& bar = *W().ViewOptionsBar();
  // Two clicks, so that the agreement between map control, options and button image is tested
  // after a second change as well.
  for (int click = 0; click < 2; ++click) {
    const int asked = W().RepaintRequests();
    bar.Relief().click();
    // Compared with "greater than" because one click may ask for more than one repaint.
    EXPECT_GT(W().RepaintRequests(), asked);
    EXPECT_EQ(W().Tavra1()->ReliefTileON, W().Options().ReliefTileON);
    EXPECT_EQ(W().Tavra1()->TypeRelief, W().Options().TypeRelief);
    EXPECT_EQ(ViewOptionsToolBar::ImageIndex(bar.Relief()), W().Options().ReliefImage);
  }
  // The projection list changes the map control's projection.
  bar.Projection().setCurrentIndex(static_cast<int>(ProjectionEntry::Mercator));
  // QComboBox emits activated only for a choice by the user, not for setCurrentIndex, so the test
  // emits it to reach the window's handler.
  Q_EMIT bar.Projection().activated(static_cast<int>(ProjectionEntry::Mercator));
  EXPECT_EQ(W().Tavra1()->TypeProjection(), TTypeProjection::TypeMercator);
}

TEST_F(WindowPanels, PositionsAreSavedAndLoadedThroughTheDialog) {
  const fs::path folder = W().PositionFolder();
  ApplyPosition(*W().Tavra1(), kNile);
  // "home.POS" keeps its name and gets the extension.
  prompts_.positionFiles = {QString::fromStdString((folder / "home.POS").string())};
  W().Save2Click();
  // The upper-case ".POS" does not count as the extension, so ".pos" is appended and not swapped
  // in.
  const fs::path saved = folder / "home.POS.pos";
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_EQ(fs::file_size(saved), kPositionFileBytes);
  EXPECT_EQ(prompts_.positionFilters.back(), QStringLiteral("files (*.pos)"));
  EXPECT_TRUE(prompts_.confirms.empty());
  // An existing file is replaced only after an OK.
  ApplyPosition(*W().Tavra1(), {900'000, 5.0L, 43.0L});
  prompts_.confirmAnswer = false;
  prompts_.positionFiles = {QString::fromStdString(saved.string())};
  W().Save2Click();
  // Fatal, because front() on an empty list is undefined.
  ASSERT_EQ(prompts_.confirms.size(), 1u);
  EXPECT_EQ(prompts_.confirms.front(), QString::fromLatin1(kOverwriteQuestion));
  EXPECT_EQ(ReadPositionFile(saved).Altitude, kNile.Altitude);

  // Loading moves the view back; a short file is refused with a message and leaves the view.
  prompts_.positionFiles = {QString::fromStdString(saved.string())};
  // The map still stands at the second view here, so arriving at kNile can only come from the
  // file.
  W().Load3Click();
  ExpectAt(kNile);
  const fs::path shortFile = folder / "short.pos";
  // The temporary stream is closed at the end of this statement, so the 20 bytes are on disk
  // before the load starts.
  std::ofstream(shortFile, std::ios::binary) << std::string(20, '\0');
  prompts_.positionFiles = {QString::fromStdString(shortFile.string())};
  W().Load3Click();
  ASSERT_EQ(prompts_.informs.size(), 1u);
  EXPECT_TRUE(prompts_.informs.front().contains(QStringLiteral("short.pos"))) << prompts_.informs.front().toStdString();
  ExpectAt(kNile);
}

TEST_F(WindowPanels, AFavouriteWithAnAmpersandIsListedSelectedAndDeleted) {
  const fs::path folder = W().PositionFolder();
  // Written directly to disk, so the menus cannot know of it until something rebuilds them.
  WritePositionFile(folder / "A&B.fav", kNile);
  // "Add to favorites" rebuilds the menus also when its dialog is cancelled.
  W().AddFavorites1Click();
  QMenu& favourites = W().ViewOptionsBar()->Favourites();
  ASSERT_EQ(favourites.actions().size(), 1);
  QAction* entry = favourites.actions().front();
  // Qt menus read a single "&" as a shortcut mark and show "&&" as one ampersand. The caption is
  // therefore escaped, and the real file name travels in data(), from where it can be used
  // unchanged.
  EXPECT_EQ(entry->text(), QStringLiteral("A&&B"));
  EXPECT_EQ(entry->data().toString(), QStringLiteral("A&B.fav"));
  // Set to another value first, so that ReliefGris below must come from triggering the favourite.
  W().Tavra1()->TypeRelief = TRelief::ReliefCouleur;
  entry->trigger();
  ExpectAt(kNile);
  EXPECT_EQ(W().Tavra1()->TypeRelief, TRelief::ReliefGris);
  EXPECT_TRUE(prompts_.informs.empty());

  // Adding one under a chosen name lists it beside the first.
  prompts_.positionFiles = {QString::fromStdString((folder / "Nile").string())};
  W().AddFavorites1Click();
  EXPECT_TRUE(fs::exists(folder / "Nile.fav"));
  // The reference taken above is still used here: a rebuild has to refill the same QMenu, not
  // replace it.
  EXPECT_EQ(favourites.actions().size(), 2);

  QMenu& deletes = W().ViewOptionsBar()->DeleteFavourites();
  ASSERT_EQ(deletes.actions().size(), 2);
  // The first entry stands for "A&B.fav". Triggering it has to remove the file and also take the
  // entry out of the other menu, with no rebuild asked for by the test.
  deletes.actions().front()->trigger();
  EXPECT_FALSE(fs::exists(folder / "A&B.fav"));
  EXPECT_EQ(favourites.actions().size(), 1);
}

TEST_F(WindowPanels, TheSmallGlobeButtonShowsAndHidesTheGlobe) {
  W().LaterWindows().Set(TLaterWindow::SmallGlobe, std::make_unique<ShownSlot>(globeShown_));
  // Three clicks from the hidden state: shown, hidden, shown again. The old-visible option has to
  // move together with the visible one each time.
  for (const bool expected : {true, false, true}) {
    W().ViewOptionsBar()->SmallGlobe().click();
    EXPECT_EQ(W().Options().SmallGlobeVisible, expected);
    EXPECT_EQ(W().Options().SmallGlobeOldVisible, expected);
    EXPECT_EQ(globeShown_, expected);
  }
}

TEST_F(WindowPanels, TheImageryListChoosesWhatTheMapsImageryLayerDraws) {
  ViewOptionsToolBar& bar = *W().ViewOptionsBar();
  // The layer is held through a base type, and SrcSat is reached only through the cast. The
  // pointer just observes; the map control's layers keep ownership.
  const auto* imagery = dynamic_cast<const TImageryPass*>(W().Tavra1()->Layers().Imagery.get());
  ASSERT_NE(imagery, nullptr);
  struct Case {
    ImageryEntry entry;
    MapSat source;
  };
  using E = ImageryEntry;
  // An entry with "Osm" in its name shares its source with the plain one: GoogleSatellite and
  // GoogleOsm both give SRC_GOOGLE. SrcSat alone therefore does not tell the two apart.
  for (const Case& c : {Case{E::OpenStreetMap, MapSat::SRC_OSM}, Case{E::GoogleSatellite, MapSat::SRC_GOOGLE},
                        Case{E::GoogleOsm, MapSat::SRC_GOOGLE}, Case{E::MsEarth, MapSat::SRC_MSVE_A},
                        Case{E::MsEarthOsm, MapSat::SRC_MSVE_A}}) {
    bar.Imagery().setCurrentIndex(static_cast<int>(c.entry));
    Q_EMIT bar.Imagery().activated(static_cast<int>(c.entry));
    EXPECT_TRUE(W().Tavra1()->Affich_Maps);
    // The names are looked up by the entry's number, so kImageryEntries has to keep the order of
    // the enum.
    EXPECT_EQ(imagery->SrcSat, c.source) << kImageryEntries[static_cast<std::size_t>(c.entry)];
  }
  // This entry stands for no imagery: it clears Affich_Maps, which every entry in the loop had
  // set.
  bar.Imagery().setCurrentIndex(static_cast<int>(E::Imagery));
  Q_EMIT bar.Imagery().activated(static_cast<int>(E::Imagery));
  EXPECT_FALSE(W().Tavra1()->Affich_Maps);
  EXPECT_FALSE(W().Tavra1()->Layers().Imagery->FinLoaded());
}

TEST_F(WindowPanels, TileExportGoesToMercatorWithoutImageryAndItsCloseGivesTheProjectionBack) {
  W().LaterWindows().Set(TLaterWindow::TilesMercator, std::make_unique<ShownSlot>(exportShown_));
  ViewOptionsToolBar& bar = *W().ViewOptionsBar();
  // On the globe with imagery and hints on, the relief button off.
  bar.Imagery().setCurrentIndex(static_cast<int>(ImageryEntry::OpenStreetMap));
  Q_EMIT bar.Imagery().activated(static_cast<int>(ImageryEntry::OpenStreetMap));
  bar.Hints().click();
  // Set by hand, so that the "on" image checked after the export click must have been put there by
  // the export.
  W().Options().ReliefImage = kReliefOffImage;
  // Starting from Spherical makes the switch to Mercator and the way back visible. An index below
  // kFirstStoreItem means that no store file is the map's source.
  ASSERT_EQ(W().Options().ProjectionIndex, static_cast<int>(ProjectionEntry::Spherical));
  ASSERT_LT(W().ComboBox2()->currentIndex(), kFirstStoreItem);

  bar.Screenshot().click();
  EXPECT_TRUE(exportShown_);
  // The projection in use before the export is kept here while the list already shows Mercator.
  EXPECT_EQ(W().TmpComboBox1ItemIndex(), static_cast<int>(ProjectionEntry::Spherical));
  EXPECT_EQ(W().Tavra1()->TypeProjection(), TTypeProjection::TypeMercator);
  EXPECT_EQ(bar.Projection().currentIndex(), static_cast<int>(ProjectionEntry::Mercator));
  EXPECT_EQ(bar.Imagery().currentIndex(), static_cast<int>(ImageryEntry::Imagery));
  EXPECT_FALSE(W().Tavra1()->Affich_Maps);
  EXPECT_FALSE(W().Options().ModeHint);
  EXPECT_EQ(ViewOptionsToolBar::ImageIndex(bar.Hints()), kHintsOffImage);
  EXPECT_EQ(ViewOptionsToolBar::ImageIndex(bar.Relief()), kReliefOnImage);

  // A ShownSlot has no real window to close, so the test makes the closing call itself.
  W().TilesMercatorClosed();
  EXPECT_EQ(W().Tavra1()->TypeProjection(), TTypeProjection::TypeSpherical);
  EXPECT_EQ(bar.Projection().currentIndex(), static_cast<int>(ProjectionEntry::Spherical));
}

TEST_F(WindowPanels, TheScreenshotButtonOpensTheTilesMercatorWindowWhoseCloseGivesTheProjectionBack) {
  // No ShownSlot is set in this test, so the click has to open the window's own form.
  qt::TForm6* form = W().Form6();
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(W().Options().ProjectionIndex, static_cast<int>(ProjectionEntry::Spherical));
  W().ViewOptionsBar()->Screenshot().click();
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(W().LaterWindows().Visible(TLaterWindow::TilesMercator));
  EXPECT_EQ(W().Tavra1()->TypeProjection(), TTypeProjection::TypeMercator);
  // The offline map goes no closer than its least altitude: the minimum zoom follows the map's zoom.
  QApplication::processEvents();
  // Read only after the pending events have been handled, so that the spin box has had its chance
  // to follow the map's zoom.
  EXPECT_EQ(form->SpinEdit1()->Value(), W().Tavra1()->ZoomActif);
  // Nothing but the form's own close is triggered here; the form must report it so that the
  // projection is restored.
  form->close();
  EXPECT_FALSE(W().LaterWindows().Visible(TLaterWindow::TilesMercator));
  EXPECT_EQ(W().Tavra1()->TypeProjection(), TTypeProjection::TypeSpherical);
  EXPECT_EQ(W().Options().ProjectionIndex, static_cast<int>(ProjectionEntry::Spherical));
}

// A store file open as the map's source is exported as the map draws it
// (once the button did nothing and said nothing).
TEST_F(WindowPanels, TileExportOpensWhileAStoreFileIsTheMapSource) {
  W().LaterWindows().Set(TLaterWindow::TilesMercator, std::make_unique<ShownSlot>(exportShown_));
  // addItem appends, so the new entry gets the index kFirstStoreItem only as long as the list
  // holds just its fixed entries.
  W().ComboBox2()->addItem(QStringLiteral("monaco.osmtile.pbf"));
  W().ComboBox2()->setCurrentIndex(kFirstStoreItem);
  W().ViewOptionsBar()->Screenshot().click();
  EXPECT_TRUE(exportShown_);
  EXPECT_EQ(W().Tavra1()->TypeProjection(), TTypeProjection::TypeMercator);
  EXPECT_EQ(W().Options().ProjectionIndex, static_cast<int>(ProjectionEntry::Mercator));
}

TEST_F(WindowPanels, SpeedShowsTheAveragePaintTimeUntilTheMouseLeavesTheButton) {
  QToolButton& speed = W().ViewOptionsBar()->Speed();
  const int paints = W().CompletePaints();
  speed.click();
  // Checked straight after the click with no event loop in between: the measured paints have to be
  // complete when click() returns.
  EXPECT_GE(W().CompletePaints(), paints + kSpeedPaints);
  const QString text = W().StatusPanel(kPanelTime);
  // The number may be missing but may not be zero or start with one: "Speed: 12 ms " and "Speed:
  // ms " match, "Speed: 0 ms " does not.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Speed: ([1-9][0-9]*)? ms $")).match(text).hasMatch())
      << text.toStdString();
  QEvent leave(QEvent::Leave);
  // sendEvent delivers at once and does not take ownership, so an event on the stack will do.
  QCoreApplication::sendEvent(&speed, &leave);
  EXPECT_TRUE(W().StatusPanel(kPanelTime).isEmpty());
}

}  // namespace
}  // namespace tavra::viewer::test
