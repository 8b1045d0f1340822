// The navigation on the real map widget, offscreen: wheel, keys, mouse
// gestures, status panels, attribution, idle pass and history.
#include <gtest/gtest.h>

#include <QLabel>
#include <QStatusBar>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "NavigationHostSupport.h"
#include "UnitCommune/ImageSat.h"
#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/QrstKey.h"
#include "support/TestFolders.h"

namespace tavra::viewer::test {
namespace {

// Widget points: the map's centre, a point well inside it.
const QPoint kCentre(kMapWidth / 2, kMapHeight / 2);

TEST(MapNavigation, WheelStepsByNotchOnlyOverTheMap) {
  struct Case {
    const char* name;
    std::vector<int> deltas;
    int expectedSteps;  // > 0: closer (altitude divided by 1.2 per step)
    bool overPanel;     // sent to the tree panel beside the map, or the panel over it
    bool overOverlay;
  };
  const Case cases[] = {
      {"one notch away from the user", {120}, 1, false, false},
      {"one notch towards the user", {-120}, -1, false, false},
      {"touchpad: four small deltas make one step", {30, 30, 30, 30}, 1, false, false},
      {"touchpad: three small deltas make none", {40, 40, 39}, 0, false, false},
      {"over the tree panel", {120}, 0, true, false},
      {"over the panel on the map", {120}, 0, false, true},
  };
  // A new host per case keeps a rest of wheel units from completing a notch in the next case: 40 +
  // 40 + 39 = 119 stays one unit short of a step.
  for (const Case& c : cases) {
    NavigationHost host;
    const std::int32_t before = host.Altitude();
    for (int d : c.deltas) {
      if (c.overPanel) {
        host.Wheel(host.tree, QPoint(10, 10), d);
      } else if (c.overOverlay) {
        // The overlay is a child of the map widget, and Qt passes a wheel event that its target
        // does not accept on to the parent. The case checks that the map does not zoom even though
        // the event can reach it that way.
        host.Wheel(host.overlay, QPoint(10, 10), d);
      } else {
        host.Wheel(host.map, kCentre, d);
      }
    }
    std::int32_t expected = before;
    // Stepped one notch at a time with the control's own bounds, because each step yields a whole
    // altitude and a single multiplication by a power of 1.2 could round differently.
    for (int i = 0; i < std::abs(c.expectedSteps); ++i)
      expected = WheelStepAltitude(expected, c.expectedSteps < 0, host.control.AltitudeMin, host.control.AltitudeMax);
    EXPECT_EQ(host.Altitude(), expected) << c.name;
  }
}

TEST(MapNavigation, WheelTowardsTheUserAtTheTopStaysThere) {
  NavigationHost host(kMinViewZoom);
  // Starts exactly on the upper bound, so a step of 1.2 times the altitude has to be cut back to
  // the same value.
  host.control.SetAltitude(host.control.AltitudeMax);
  host.Wheel(host.map, kCentre, -120);
  EXPECT_EQ(host.Altitude(), host.control.AltitudeMax);
}

TEST(MapNavigation, MapKeysActOnlyWhereTheWindowGetsThemAndNeverInATextField) {
  struct Case {
    const char* name;
    bool clickMapFirst;  // key preview goes on with the first left release on the map
    bool focusEdit;
    Qt::Key key;
    std::string call;  // "" : nothing; "fly" : the fly-in starts
  };
  const Case cases[] = {
      {"X after a click on the map", true, false, Qt::Key_X, "fly"},
      {"Enter after a click on the map", true, false, Qt::Key_Return, "enter"},
      {"Escape after a click on the map", true, false, Qt::Key_Escape, "escape"},
      {"X typed into an edit box", true, true, Qt::Key_X, ""},
      {"Enter in an edit box", true, true, Qt::Key_Return, ""},
      {"another key", true, false, Qt::Key_A, ""},
  };
  for (const Case& c : cases) {
    NavigationHost host;
    // A drag from a point to itself sends a press and a release without moves, and that release
    // turns the key preview on.
    if (c.clickMapFirst) host.Drag(Qt::LeftButton, kCentre, kCentre);
    EXPECT_EQ(host.nav->KeyPreview(), c.clickMapFirst) << c.name;
    QWidget* target = host.map;
    if (c.focusEdit) {
      host.edit->setFocus();
      target = host.edit;
    } else {
      host.map->setFocus();
    }
    // What a key does depends on the focused widget, so the test stops here if the focus does not
    // arrive.
    ASSERT_TRUE(ProcessUntil([&] { return QApplication::focusWidget() == target; })) << c.name;
    const std::int32_t before = host.Altitude();
    QTest::keyClick(target, c.key);
    // The fly-in is not reported through a hook. It shows in its own state and in an altitude that
    // has already changed when the key click returns.
    if (c.call == "fly") {
      EXPECT_TRUE(host.nav->FlyInState().Running()) << c.name;
      EXPECT_NE(host.Altitude(), before) << c.name;
    } else {
      EXPECT_FALSE(host.nav->FlyInState().Running()) << c.name;
      EXPECT_EQ(host.log.calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call})
          << c.name;
    }
    // The key must still reach the field as ordinary input: X without Shift types a lower-case
    // "x", and Return adds no text to a line edit.
    if (c.focusEdit) {
      EXPECT_EQ(host.edit->text(), c.key == Qt::Key_X ? "x" : "") << c.name;
    }
  }
}

TEST(MapNavigation, FlyInStepsOnATimerAndEndsWhereTheViewCannotGoCloser) {
  NavigationHost host;
  // The lower bound holds the view above zoom 20, as the offline start's floor does.
  host.control.AltitudeMin = ZoomAltitude(12);
  // The call leaves the fly-in running with no step done; the event loop inside ProcessUntil
  // drives the steps.
  host.nav->StartFlyIn();
  ASSERT_TRUE(host.nav->FlyInState().Running());
  EXPECT_EQ(host.nav->FlyInState().Steps(), 0);  // nothing ran before the event loop did
  ASSERT_TRUE(ProcessUntil([&] { return !host.nav->FlyInState().Running(); }, 60'000));
  // The run has to end by itself short of its target zoom, because the altitude bound stops it.
  // More than three steps show that it moved gradually.
  EXPECT_LT(host.nav->FlyInState().Zoom(), kFlyInTargetZoom);
  EXPECT_GT(host.nav->FlyInState().Steps(), 3);
}

TEST(MapNavigation, RightButtonGestures) {
  struct Case {
    const char* name;
    QPoint from, to;
    Qt::KeyboardModifiers modifiers;
    bool pasFini;
    std::vector<std::string> calls;
    bool zoomed;
  };
  const QPoint c = kCentre;
  // The select strings hold the release point in widget pixels. The centre is 700 / 2 = 350 and
  // 420 / 2 = 210, so the drag by (-40, -30) ends at 310 180 and the small one by (9, 30) at 359
  // 240. The small drag still selects although it goes 30 down, as it is just 9 wide.
  const Case cases[] = {
      {"a click selects", c, c, Qt::NoModifier, false, {"select 350 210"}, false},
      {"a drag to the lower right zooms", c, c + QPoint(40, 30), Qt::NoModifier, false, {}, true},
      {"a drag to the upper left selects at the release",
       c,
       c - QPoint(40, 30),
       Qt::NoModifier,
       false,
       {"select 310 180"},
       false},
      {"a small drag selects", c, c + QPoint(9, 30), Qt::NoModifier, false, {"select 359 240"}, false},
      {"Shift only closes the GPX overlay", c, c, Qt::ShiftModifier, false, {"close gpx"}, false},
      {"nothing while tiles load", c, c, Qt::NoModifier, true, {}, false},
  };
  for (const Case& k : cases) {
    NavigationHost host;
    const std::int32_t before = host.Altitude();
    // Set after the host has settled. The gesture's events are sent directly, not through the
    // event loop, so the press finds this value.
    host.control.PasFini = k.pasFini;
    host.Drag(Qt::RightButton, k.from, k.to, k.modifiers);
    EXPECT_EQ(host.log.calls, k.calls) << k.name;
    EXPECT_EQ(host.control.ZoomRect, k.zoomed) << k.name;
    // ZoomRect alone would not show that the view moved, so a zooming drag must also bring the
    // altitude down.
    if (k.zoomed) {
      EXPECT_LT(host.Altitude(), before) << k.name;
    }
  }
}

TEST(MapNavigation, ExtractionBoxAndPolygonOnTheMap) {
  NavigationHost host;
  // The hook now reports the extraction dialog as visible, and the Control and Alt gestures below
  // are made under that condition.
  host.log.extractVisible = true;
  host.Drag(Qt::LeftButton, kCentre, kCentre + QPoint(50, 40), Qt::ControlModifier);
  // A box has four corners; the fifth point repeats the first and closes the outline.
  EXPECT_EQ(host.log.outline.size(), 5u);
  EXPECT_EQ(host.log.outline.front(), host.log.outline.back());
  EXPECT_EQ(host.log.extractActive, std::vector<bool>{true});

  // Drops the box's entry, so that the list below holds the polygon's notifications alone.
  host.log.extractActive.clear();
  QTest::keyClick(host.map, Qt::Key_Alt);  // any key release ends a capture
  for (int i = 0; i < 3; ++i) {
    // The offsets are (0, 0), (30, 25) and (60, 0), so the three points form a triangle and do not
    // lie on one line.
    const QPoint p = kCentre + QPoint(30 * i, (i % 2) * 25);
    host.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, p, Qt::AltModifier);
    host.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, p, Qt::AltModifier);
  }
  // One or two points enclose no area, so the dialog is told false twice and true at the third
  // point. The outline then has one point more than the three captured vertices, like the closed
  // box above.
  EXPECT_EQ(host.log.extractActive, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(host.log.outline.size(), 4u);
  EXPECT_EQ(host.nav->Capture().Vertices().size(), 3u);
}

TEST(MapNavigation, StatusPanelsAfterAPaint) {
  NavigationHost host;
  StatusPanels& panels = host.nav->Panels();
  for (int i = 0; i < kStatusPanelCount; ++i) {
    ASSERT_NE(panels.Label(i), nullptr);
    EXPECT_EQ(panels.Label(i)->width(), kStatusPanelWidths[static_cast<std::size_t>(i)]) << i;
    // Comparing the two truth values checks both directions: a red panel must be red, and a panel
    // that is not meant to be red must have another colour.
    EXPECT_EQ(panels.Label(i)->palette().color(QPalette::WindowText) == QColor(Qt::red), IsRedStatusPanel(i)) << i;
  }
  EXPECT_EQ(panels.Text(kPanelZoom), "Zoom : 14");
  // Half-zoom 27 or 28 draws the relief level of 1 arc-second and 50 m polar tiles.
  ASSERT_TRUE(host.control.DemiZoom == 27 || host.control.DemiZoom == 28) << int{host.control.DemiZoom};
  // The band's name is read from the control's active band instead of being written out, so the
  // check holds whichever band the view starts in.
  EXPECT_TRUE(panels.Text(kPanelBand)
                  .startsWith(" " +
                              QString::fromStdString(host.control.Bands()[host.control.FctBaseOSMActif()].ZoomBase) +
                              " 1s 50m Alt: "))
      << panels.Text(kPanelBand).toStdString();
  EXPECT_EQ(panels.Text(kPanelMessages), "0 0 Mo");
  EXPECT_EQ(panels.Text(kPanelOverview), "");
  EXPECT_TRUE(panels.Text(kPanelMemory).startsWith("Memory: Avail ")) << panels.Text(kPanelMemory).toStdString();

  // A move without a button feeds the position panels. The checks compare just the leading digits,
  // which leaves room for the pixel not falling exactly on the view's centre.
  host.Mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, kCentre);
  EXPECT_TRUE(panels.Text(kPanelLongitude).startsWith(" 007.4")) << panels.Text(kPanelLongitude).toStdString();
  EXPECT_TRUE(panels.Text(kPanelLatitude).startsWith(" 043.7")) << panels.Text(kPanelLatitude).toStdString();
}

// Tiles of the view that fail to load are counted in the download panel's
// hint after the paint; the panel's text stays the download figures.
TEST(MapNavigation, TheDownloadPanelsHintCountsFailedTiles) {
  ScratchFolder folder("failed-tiles");
  // A store whose one tile, at the view's centre, is not a tile at all.
  const auto centre = pbf::ImageSat::DegreesToTile(kViewLon, kViewLat, kGridZoom);
  std::vector<pbf::TPackedTileSource> tiles;
  // The key is that of a real grid tile, so the store does offer the tile for this view, and it is
  // the content that fails to load.
  tiles.push_back({pbf::TileToQRST(centre.Column, centre.Row, kGridZoom), {}, std::vector<std::uint8_t>(64, 0xFF)});
  const std::filesystem::path store = folder.Path() / "damaged.osmtile.pbf";
  pbf::WritePackedStoreFile(store, std::move(tiles));
  NavigationHost host;
  StatusPanels& panels = host.nav->Panels();
  EXPECT_EQ(panels.Hint(kPanelMessages), "");
  // The store is opened after the first paints, so the empty hint checked above belongs to a view
  // without failed tiles.
  host.control.Bands().OpenStore(store.string());
  host.control.Owner().FileMode = true;
  host.control.OSMTileSatON = true;
  // A paint can come before the failed load has been counted, so each round of the wait settles
  // the view again and then looks at the hint.
  EXPECT_TRUE(ProcessUntil([&] {
    host.Settle();
    return panels.Hint(kPanelMessages) == QString::fromStdString(FailedTilesHint(1));
  })) << panels.Hint(kPanelMessages).toStdString();
  EXPECT_EQ(panels.Text(kPanelMessages), "0 0 Mo");
}

// Imagery whose tiles never arrive: three downloads stay in flight.
class TDownloadingImagery final : public TImageryLayer {
 public:
  // False reports the layer as incomplete at each paint, which keeps the view unfinished for as
  // long as this layer is installed.
  bool Draw(Ttavra&) override { return false; }
  std::int32_t DownloadsInFlight() const override { return 3; }
};

TEST(MapNavigation, AnUnfinishedViewSaysHowManyTileDownloadsItWaitsFor) {
  NavigationHost host;
  StatusPanels& panels = host.nav->Panels();
  host.control.Layers().Imagery = std::make_unique<TDownloadingImagery>();
  host.control.Affich_Maps = true;
  EXPECT_TRUE(ProcessUntil([&] {
    host.Settle();
    return panels.Text(kStatusPanelWait) == QString::fromStdString(WaitDownloadText(3));
  })) << panels.Text(kStatusPanelWait).toStdString();
  // Once every layer is complete, the panel is empty again.
  host.control.Layers().Imagery = std::make_unique<TNoImagery>();
  // Affich_Maps stays on, so it is the exchanged layer that lets the view become complete and
  // empties the panel.
  EXPECT_TRUE(ProcessUntil([&] {
    host.control.RedrawTavra();
    host.Settle();
    return panels.Text(kStatusPanelWait).isEmpty();
  })) << panels.Text(kStatusPanelWait).toStdString()
      << " PasFini " << host.control.PasFini << " sat " << host.control.TileSatComplet << " osm "
      << host.control.TileOSMComplet << " relief " << host.control.TileReliefComplet;
}

TEST(MapNavigation, StatusTextFromAnotherThreadArrivesOnTheGuiThread) {
  NavigationHost host;
  StatusPanels& panels = host.nav->Panels();
  const int repaints = panels.Repaints();
  panels.OnDoneFileStat("Tiles Osm: 3", kPanelOsmTiles);  // on the GUI thread: repainted at once
  EXPECT_EQ(panels.Text(kPanelOsmTiles), "Tiles Osm: 3");
  EXPECT_EQ(panels.Repaints(), repaints + 1);
  // Joining the worker first means its call has returned before the text is read. An empty panel
  // therefore shows that the text was queued, not that the worker was late.
  std::thread worker([&] { panels.OnDoneFileStat("Tiles Relief: 7", kPanelReliefTiles); });
  worker.join();
  EXPECT_EQ(panels.Text(kPanelReliefTiles), "");  // queued, not written from the worker
  ASSERT_TRUE(ProcessUntil([&] { return panels.Text(kPanelReliefTiles) == "Tiles Relief: 7"; }));
  // The index is one past the last panel, so there is no label to write to and the call must
  // simply return.
  panels.OnDoneFileStat("ignored", kStatusPanelCount);
}

TEST(MapNavigation, AttributionPerSourceIsDrawnOnTheCanvas) {
  struct Case {
    const char* name;
    int mapSource, imagery;
    bool exporting;
    bool drawn;
  };
  const Case cases[] = {
      {"world OSM map", kMapSourceOsm, 0, false, true},
      {"a store file", kMapSourceFirstStore, 0, false, true},
      {"relief only", kMapSourceRelief, 0, false, false},
      {"relief with Google imagery", kMapSourceRelief, 2, false, true},
      // The export's page credits the data: no line in the tiles.
      {"a store file exported as tiles", kMapSourceFirstStore, 0, true, false},
  };
  for (const Case& c : cases) {
    NavigationHost host;
    host.log.mapSource = c.mapSource;
    host.log.imagery = c.imagery;
    host.log.exporting = c.exporting;
    host.control.Redraw = true;
    host.Settle();
    TTavraCanvas& canvas = host.control.GlobeCanvas();
    // The attribution is looked for in a box of 200 by 14 pixels that starts 320 pixels from the
    // right edge and 150 above the bottom edge of the canvas. If the line is drawn elsewhere,
    // these offsets have to follow.
    const int left = canvas.CanvasWidth() - 320;
    const int top = canvas.CanvasHeight() - 150;
    int dark = 0;
    for (int y = top; y < top + 14; ++y)
      for (int x = left; x < left + 200; ++x) {
        const std::uint32_t p = canvas.MapPixel(x, y);
        // A pixel counts as dark when its three lowest bytes are all below 0x60, which gives the
        // same answer for either order of red and blue.
        dark += (p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && ((p >> 16) & 0xFF) < 0x60 ? 1 : 0;
      }
    // The box holds 2800 pixels. More than 20 dark ones are taken as text, so a few dark pixels of
    // the map do not count as an attribution.
    EXPECT_EQ(dark > 20, c.drawn) << c.name << ": " << dark << " dark pixels";
  }
}

// Counts the contour task's runs with and without altitude labels.
class CountingContours final : public TContourLayer {
 public:
  void Compute(TContourMapView& map) override { ++(map.ContourViewState().Labelled ? labelled : plain); }
  void Draw(TContourMapView&) override {}
  // The counters are atomic because Compute runs in a task while the test reads them on the GUI
  // thread.
  std::atomic<int> plain{0};
  std::atomic<int> labelled{0};
};

TEST(MapNavigation, ATurningViewGetsPlainContoursAndTheSettledViewOneLabelledPaint) {
  NavigationHost host;
  auto layer = std::make_unique<CountingContours>();
  // The reference is taken before the pointer is moved into the control. The object keeps its
  // address, so the counts stay readable while the control owns the layer.
  CountingContours& contours = *layer;
  host.control.Layers().Contours = std::move(layer);
  host.control.ReliefTileON = true;
  host.control.Isoline = true;
  host.control.Redraw = true;
  host.Settle();
  EXPECT_GE(contours.plain, 1);
  EXPECT_EQ(contours.labelled, 1) << "the settled view gets its labelled paint, once";
  // Turning the map with the button held: every paint plain, no labelled one until the release.
  const int plain = contours.plain;
  host.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, kCentre);
  for (int k = 1; k <= 4; ++k) {
    host.Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, kCentre + QPoint(20 * k, 0));
    // Waits for a plain run for this move before the next one is sent, so quick moves cannot merge
    // into a single paint and hide a missing one.
    ASSERT_TRUE(ProcessUntil([&] { return contours.plain >= plain + k; }));
    // Holding still with the button down gives an idle pass time to ask for a labelled paint,
    // which must not happen before the release.
    QTest::qWait(kQuietMs);
  }
  EXPECT_EQ(contours.labelled, 1);
  host.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, kCentre + QPoint(80, 0));
  host.Settle();
  EXPECT_EQ(contours.labelled, 2) << "stopping gives exactly one more labelled paint";
  // A second labelled paint would come late, from another idle pass, so the count is read again
  // after some quiet time.
  QTest::qWait(200);
  EXPECT_EQ(contours.labelled, 2);
}

TEST(MapNavigation, IdlePassRunsAfterPaintsAndNeverRearmsItself) {
  NavigationHost host;
  // At zoom 14 the settled view got its contour pass: one more paint, then quiet.
  EXPECT_TRUE(host.nav->IsolinePassDone());
  // The host has settled, so this count may only change through new input. A pass that armed the
  // next one would raise it during the wait.
  const int passes = host.nav->IdlePasses();
  QTest::qWait(200);
  EXPECT_EQ(host.nav->IdlePasses(), passes);
  EXPECT_EQ(host.nav->History().Count(), 1u);
  host.Mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, kCentre);  // input arms one pass
  ASSERT_TRUE(ProcessUntil([&] { return host.nav->IdlePasses() == passes + 1; }));
  QTest::qWait(100);
  EXPECT_EQ(host.nav->IdlePasses(), passes + 1);

  // A load's time shows in panel 8 after the next complete paint.
  host.nav->StartLoadingClock();
  // The wait sets a lower limit for the measured time, which the check below compares with 30
  // milliseconds.
  QTest::qWait(30);
  host.Settle();
  const QString time = host.nav->Panels().Text(kLoadingTimePanel);
  ASSERT_TRUE(time.startsWith("T:")) << time.toStdString();
  // mid(2) cuts off the "T:". toInt gives 0 for text that is not a whole number, so a wrongly
  // formed time fails here too.
  EXPECT_GE(time.mid(2).toInt(), 30) << time.toStdString();
}

TEST(MapNavigation, BackAndForwardWalkTheHistory) {
  NavigationHost host;
  const std::int32_t first = host.Altitude();
  host.Wheel(host.map, kCentre, 120);
  host.Settle();
  const std::int32_t second = host.Altitude();
  ASSERT_EQ(host.nav->History().Count(), 2u);
  host.nav->Back();
  host.Settle();
  EXPECT_EQ(host.Altitude(), first);
  EXPECT_EQ(host.nav->History().Count(), 2u);  // the restored view is not recorded again
  host.nav->Back();                            // nothing before the first entry
  // Reaching the second view from here shows that the extra Back left the position on the first
  // entry instead of moving before it.
  host.nav->Forward();
  host.Settle();
  EXPECT_EQ(host.Altitude(), second);
  // The index counts from 1: with two entries, 2 is the newest one.
  EXPECT_EQ(host.nav->History().Index(), 2u);
  host.nav->WorldView();
  host.Settle();
  EXPECT_EQ(host.Altitude(), host.control.AltitudeMax);
  EXPECT_EQ(host.nav->History().Count(), 3u);
}

TEST(MapNavigation, BandChangesActOncePerCrossing) {
  NavigationHost host(kMinViewZoom + 1);
  // Forgets the bands reported while the host was set up, so that the log holds just the crossings
  // made by the wheel.
  host.log.bands.clear();
  std::vector<std::uint8_t> seen{host.control.FctBaseOSMActif()};
  // The limit of 80 notches ends the loop even if the zoom stops rising.
  for (int i = 0; i < 80 && host.control.ZoomActif < 17; ++i) {
    host.Wheel(host.map, kCentre, 120);
    host.Settle();
    if (host.control.FctBaseOSMActif() != seen.back()) seen.push_back(host.control.FctBaseOSMActif());
  }
  // The first entry is the band the view started in. It was not crossed into, so the hook has no
  // event for it.
  seen.erase(seen.begin());
  EXPECT_GE(seen.size(), 3u);
  // Equal lists mean one event per crossing in the same order; a repeated event for one band would
  // make the log longer.
  EXPECT_EQ(host.log.bands, seen);
}

TEST(MapNavigation, ZoomChangesReachTheStyleEditorAfterThePaintAndTheIsolineButtonFollows) {
  NavigationHost host;
  // Setting up the host takes at least one paint, yet the start zoom is reported a single time.
  EXPECT_EQ(host.log.zoomsAfterPaint, std::vector<int>{kViewZoom});
  ASSERT_FALSE(host.log.isolineImages.empty());
  EXPECT_EQ(host.log.isolineImages.back(), IsolineButtonImage(kViewZoom));
  for (int i = 0; i < 30 && host.control.ZoomActif > 11; ++i) {
    host.Wheel(host.map, kCentre, -120);
    host.Settle();
  }
  ASSERT_EQ(host.control.ZoomActif, 11);
  EXPECT_EQ(host.log.zoomsAfterPaint, (std::vector<int>{14, 13, 12, 11}));  // once per zoom, not per paint
  EXPECT_EQ(host.log.isolineImages.back(), kIsolineOffImage);
}

TEST(MapNavigation, NewRulesWaitForAnIdlePass) {
  NavigationHost host;
  int swapped = 0;
  host.nav->RequestRuleSwap([&] { ++swapped; });
  // The request itself must not run the swap; that is left to the event loop in the wait below.
  EXPECT_EQ(swapped, 0);
  ASSERT_TRUE(ProcessUntil([&] { return swapped == 1; }));
  EXPECT_FALSE(host.nav->RuleSwapWaiting());
}

TEST(MapNavigation, AStyleLoadIsReadAtOnceAndPutInForceAtAnIdlePass) {
  const std::filesystem::path root = tavra::testing::FreshTestFolder("navigation-style");
  {
    const StyleFolders folders(root);
    StyleParams winter = DefaultStyleParams();
    winter.Name = "Winter";
    std::filesystem::create_directories(folders.Folder("Winter"));
    // The temporary streams create both files empty, so the folder already holds them when the
    // style is read.
    for (const char* file : {kMarginsFileName, kSvgImageListFileName}) std::ofstream(folders.Folder("Winter") / file);
    folders.Save(winter, StyleTree{});

    NavigationHost host;
    std::vector<std::string> loaded;
    // The style is read inside the request, so a missing folder throws to the caller here and not
    // later from an idle pass.
    EXPECT_THROW(host.nav->RequestStyleLoad(folders, "Nowhere", DefaultStyleParams(), false, nullptr),
                 StyleFolderError);
    EXPECT_FALSE(host.nav->RuleSwapWaiting());  // a failed read queues nothing
    host.nav->RequestStyleLoad(folders, "Winter", DefaultStyleParams(), false,
                               [&](const StyleParams& p) { loaded.push_back(p.Name); });
    EXPECT_TRUE(loaded.empty());  // not inside the request: at an idle pass
    ASSERT_TRUE(ProcessUntil([&] { return !loaded.empty(); }));
    EXPECT_EQ(loaded, std::vector<std::string>{"Winter"});
  }
  // Runs after the inner block has ended, so the host is destroyed before the folder its style
  // came from is removed.
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tavra::viewer::test
