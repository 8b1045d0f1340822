// The viewer's start paths on a program root with the least start data: a
// normal offline start, the starts that end without a map control, a failed
// start, and opening files from the command line and the open dialog (a
// shapefile's progress panel while it is read).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include <shapefil.h>
#include <fstream>

#include "MapViewTestSupport.h"
#include "ViewerStartSupport.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/foundation/control/qt/TavraMapWidget.h"
#include "viewer/mainwindow/qt/ShapeProgressPanel.h"
#include "viewer/mapview/Ttavra.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

// The position in degrees on which an offline start must centre the view. The shapefile tests lay
// their lines from it too, so that the lines fall inside that view without moving the map.
constexpr long double kHomeLat = 43.645058148L;
constexpr long double kHomeLon = 5.0973572222L;

// Member order matters: the application object is built before the root, whose constructor
// initialises the viewer's units, and is destroyed after it. Each test keeps its window in a local
// variable, so the window goes before the prompts and the URL catcher that it still refers to.
class ViewerStart : public ::testing::Test {
 protected:
  ViewerApp app;
  ViewerRoot root;
  RecordedPrompts prompts;
  UrlCatcher urls;
};

TEST_F(ViewerStart, AnOfflineStartShowsTheGlobeAtItsGreatestAltitude) {
  auto window = StartViewer(root, prompts);
  Ttavra* map = window->Tavra1();
  ASSERT_NE(map, nullptr) << (window->InitResult().Message());
  EXPECT_EQ(window->StartExitCode(), 0);
  EXPECT_TRUE(window->Checks()->OfflineMode);
  EXPECT_TRUE(map->Owner().Offline);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Tavra OSM"));
  EXPECT_EQ(map->TypeProjection(), TTypeProjection::TypeSpherical);
  EXPECT_EQ(map->AltitudeMin, 4);
  EXPECT_GT(map->AltitudeMax, 217'138);
  EXPECT_EQ(map->Projection().Altitude(), map->AltitudeMax);
  // The tolerance of 1e-6 degrees is 5.4 map units at 5,400,000 units per degree, which leaves
  // room for rounding but not for another centre.
  EXPECT_NEAR(static_cast<double>(map->Projection().CenterLatitude()), static_cast<double>(kHomeLat), 1e-6);
  EXPECT_NEAR(static_cast<double>(map->Projection().CenterLongitude()), static_cast<double>(kHomeLon), 1e-6);
  EXPECT_EQ(window->StatusPanel(1), QStringLiteral(" Z3Z6 432s 6400m Alt: ") + QString::number(map->AltitudeMax));
  EXPECT_TRUE(map->OSMTileSatON);
  EXPECT_EQ(map->TypeRelief, TRelief::ReliefGris);
  EXPECT_TRUE(ProcessUntil([&] { return window->CompletePaints() > 0; }, 60'000)) << "no complete first paint";
  EXPECT_TRUE(prompts.errors.empty());
  // The whole Mercator map fits within 350 degrees just above the greatest altitude.
  map->SetTypeProjection(TTypeProjection::TypeMercator);
  map->SetCenterLongitude(0);
  map->SetAltitude(map->AltitudeMax + 20'000);
  const TRect& r = map->Projection().View.ViewExtentsFull;
  // The limit is 350 x 5,400,000 = 1,890,000,000 units. The left side is widened to 64 bits before
  // the subtraction because a 32-bit difference would overflow from about 398 degrees on.
  EXPECT_LE(static_cast<std::int64_t>(r.Right) - r.Left, 350LL * 5'400'000);
  window->close();
  EXPECT_TRUE(window->ShutdownWasIdle());
}

TEST_F(ViewerStart, StartsForMaintenanceOrFirstRunEndWithoutAMapControl) {
  FakeServer maintenance;
  // Paths without an entry of their own get an empty 200 answer here instead of the usual 404, so
  // only the page's text can mark the server as under maintenance.
  maintenance.Default = {200, ""};
  maintenance.replies["/public/maintenance.html"] = {200, "<html>\ntavra-maintenance\n</html>\n"};
  struct Case {
    const char* name;
    QStringList arguments;
    FakeServer* server;
    std::size_t pagesOpened;
  } cases[] = {
      {"FirstRUN", {QStringLiteral("FirstRUN")}, nullptr, 0},
      {"maintenance", {}, &maintenance, 1},
  };
  // Each round starts its own viewer on the same root. The server setting is rewritten and the
  // caught addresses are cleared first, so that nothing from one case counts in the next.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    root.SetServer(c.server ? kFakeServer : "");
    urls.opened.clear();
    auto window = StartViewer(root, prompts, c.arguments, c.server);
    EXPECT_EQ(window->Tavra1(), nullptr);
    EXPECT_EQ(window->MapWidget(), nullptr);
    EXPECT_TRUE(window->EarlyClose());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->StartExitCode(), 0);
    EXPECT_EQ(urls.opened.size(), c.pagesOpened);
  }
  // The list still holds what the last case opened, so the maintenance case must stay last in the
  // table. The assertion guards the index below.
  ASSERT_FALSE(urls.opened.empty());
  EXPECT_EQ(urls.opened[0], QString::fromLatin1(kFakeServer) + "/public/maintenance.html");
  EXPECT_TRUE(prompts.informs.empty());
}

TEST_F(ViewerStart, AnotherViewerVersionOnTheServerIsToldAndTheStartGoesOn) {
  FakeServer server;
  server.Default = {200, ""};
  // This entry overrides the default 200, so the start finds no maintenance page and reaches the
  // version check.
  server.replies["/public/maintenance.html"] = {404, ""};
  // The version stands between blank lines with CR LF ends, so the message is expected only if the
  // reader copes with the empty lines around "2.0".
  server.replies["/public/OSMtilepbf/Version.txt"] = {200, "\r\n\r\n2.0\r\n\r\n\r\n"};
  root.SetServer(kFakeServer);
  auto window = StartViewer(root, prompts, {}, &server);
  EXPECT_NE(window->Tavra1(), nullptr) << window->InitResult().Message();
  EXPECT_FALSE(window->Checks()->OfflineMode);
  ASSERT_EQ(prompts.informs.size(), 1u);
  EXPECT_EQ(prompts.informs[0], QString::fromLatin1(kNewViewerVersionText));
  window->close();
}

TEST_F(ViewerStart, AFailedStartNamesItsStepAndFileAndEndsWithCodeOne) {
  // The folder is removed after the fixture has filled the root and before the viewer starts, so
  // the start data is complete except for this one element.
  fs::remove_all(root.Root() / "StartData" / "Icons");
  auto window = StartViewer(root, prompts);
  // The exit code can be read from the living window because StartViewer turns off
  // ExitOnFailedStart.
  EXPECT_EQ(window->StartExitCode(), 1);
  EXPECT_EQ(window->Tavra1(), nullptr);
  EXPECT_FALSE(window->isVisible());
  ASSERT_EQ(prompts.errors.size(), 1u);
  EXPECT_TRUE(prompts.errors[0].startsWith(QStringLiteral("Start failed at element icons (StartData/Icons/)")))
      << prompts.errors[0].toStdString();
}

// Adds a small tile store to the start fixture. The scratch folder must be declared before the
// store path, since the path's initialiser writes into that folder. Tests also put their own input
// files there, outside the program root.
class ViewerWithStore : public ViewerStart {
 protected:
  ScratchFolder stores{"viewer-stores"};
  fs::path store = WriteGridStore(stores.Path(), 4);
};

TEST_F(ViewerWithStore, AStoreOnTheCommandLineIsOpenedAndTheViewFitsItsData) {
  auto window = StartViewer(root, prompts, {QString::fromStdString(store.string())});
  Ttavra* map = window->Tavra1();
  ASSERT_NE(map, nullptr) << window->InitResult().Message();
  EXPECT_TRUE(map->Owner().FileMode);
  EXPECT_EQ(map->Bands()[0].FileUNPbf, store.string());
  EXPECT_EQ(map->Bands()[0].ListPbf.size(), 4u);
  ASSERT_NE(map->MapPbfTile, nullptr);
  EXPECT_EQ(map->MapPbfTile->Count(), 4);
  // Without an opened store the list has two entries, as the tests of refused files show. The
  // store is appended as the third and selected, hence index 2.
  ASSERT_EQ(window->ComboBox2()->count(), 3);
  EXPECT_EQ(window->ComboBox2()->currentIndex(), 2);
  EXPECT_EQ(window->ComboBox2()->currentText().toStdString(), store.string());
  // Four zoom-16 tiles in a row near Monaco: the view is centred on the data they hold, and close.
  const auto box = StoreDataBox(store);
  ASSERT_TRUE(box);
  // The box is in map units, so its middle is halved and divided by 5,400,000 to get degrees.
  // Edges at 39,960,000 and 40,176,000, for example, give 80,136,000 / 2 / 5,400,000 = 7.42.
  // Dividing by 2.0 keeps the arithmetic in floating point, so no half unit is lost.
  EXPECT_NEAR(static_cast<double>(map->Projection().CenterLongitude()), (box->MinLon + box->MaxLon) / 2.0 / 5'400'000,
              1e-6);
  EXPECT_NEAR(static_cast<double>(map->Projection().CenterLatitude()), (box->MinLat + box->MaxLat) / 2.0 / 5'400'000,
              1e-6);
  EXPECT_LT(map->Projection().Altitude(), 20'000);
  window->close();
}

TEST_F(ViewerWithStore, AStandardPbfIsImportedByTheBuilderWhileTheWindowKeepsRunning) {
  // A builder that takes a while and writes the store of its output base.
  const fs::path builder = root.Root() / "PRG" / "Tavsplit";
  // The script stands in for the real builder and uses only its second argument, the output base
  // without the ending. The sleep keeps the import running long enough for the checks of
  // Importing() and the disabled map. Both paths are quoted because the input's name holds a
  // space.
  std::ofstream(builder) << "#!/bin/sh\nsleep 0.3\ncp '" << store.string() << "' \"$2.osmtile.pbf\"\n";
  // A file written through a stream is not executable, so the viewer could not run the script
  // without this.
  fs::permissions(builder, fs::perms::owner_all);
  const fs::path input = stores.Path() / "my maps.osm.pbf";
  // The content does not matter, because the script never reads its input; only the name's ending
  // makes the window treat the file as one to import.
  std::ofstream(input) << "x";
  // This takes the name the import would use first. The new store must therefore become "my
  // maps_1.osmtile.pbf" and leave the earlier one alone.
  std::ofstream(stores.Path() / "my maps.osmtile.pbf") << "an earlier store";
  auto window = StartViewer(root, prompts);
  ASSERT_NE(window->Tavra1(), nullptr) << window->InitResult().Message();
  window->OpenChosenFile(QString::fromStdString(input.string()));
  // OpenChosenFile returns while the builder is still at work. Were it to wait for the end,
  // Importing() would already be false here.
  ASSERT_TRUE(window->Importing());
  EXPECT_FALSE(window->MapWidget()->isEnabled());
  // The finish is handled in the event loop, so the test has to keep processing events; sleeping
  // instead would never let the import end.
  EXPECT_TRUE(ProcessUntil([&] { return !window->Importing(); }, 30'000));
  EXPECT_TRUE(window->MapWidget()->isEnabled());
  const fs::path made = stores.Path() / "my maps_1.osmtile.pbf";
  ASSERT_TRUE(fs::exists(made));
  EXPECT_EQ(window->ComboBox2()->count(), 3);
  EXPECT_EQ(window->ComboBox2()->currentText().toStdString(), made.string());
  EXPECT_EQ(window->Tavra1()->Bands()[0].FileUNPbf, made.string());
  EXPECT_TRUE(window->Tavra1()->Owner().FileMode);
  EXPECT_TRUE(prompts.informs.empty());
  window->close();
}

TEST_F(ViewerWithStore, OfflineTheAltitudeIsHeldOnlyForTheWorldBands) {
  auto window = StartViewer(root, prompts);
  Ttavra* map = window->Tavra1();
  ASSERT_NE(map, nullptr) << window->InitResult().Message();
  ASSERT_TRUE(map->Owner().Offline);
  window->OpenChosenFile(QString::fromStdString(store.string()));
  ASSERT_TRUE(map->Owner().FileMode);
  constexpr std::int32_t kClose = 50'000;
  // The altitude must lie below kOfflineMinAltitude for this test to tell the two modes apart.
  // With the store open it has to survive a paint unchanged.
  map->SetAltitude(kClose);
  map->PaintNow();
  EXPECT_EQ(map->Projection().Altitude(), kClose) << "a local store is on disk at every zoom";
  window->ComboBox2Change(1);  // back to the world bands
  EXPECT_FALSE(map->Owner().FileMode);
  // The test sets no new altitude after the switch, so the 50,000 left from before must be raised
  // to the offline minimum by the time this paint ends.
  map->PaintNow();
  EXPECT_EQ(map->Projection().Altitude(), kOfflineMinAltitude);
  window->close();
}

TEST_F(ViewerWithStore, OnlyFilesOfTheFourKindsAreOpenedAndAFileThatIsNoShapefileIsSaid) {
  auto window = StartViewer(root, prompts);
  ASSERT_NE(window->Tavra1(), nullptr) << window->InitResult().Message();
  const struct {
    const char* name;
    const char* said;  // what the window says, or nothing
  } cases[] = {
      {"map", nullptr},
      {"a.pbf", nullptr},
      {"roads.shp", "cannot open the shapefile "},
      {"track.gpx", nullptr},  // not GPX: an empty overlay, without a message
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = stores.Path() / c.name;
    // Every file exists and holds one byte, so the outcome depends on the name and the content and
    // not on a file being absent. That case follows after the loop.
    std::ofstream(file) << "x";
    // Cleared in each round so that the count of one message belongs to this file alone.
    prompts.informs.clear();
    window->OpenChosenFile(QString::fromStdString(file.string()));
    if (c.said) {
      ASSERT_EQ(prompts.informs.size(), 1u);
      EXPECT_TRUE(prompts.informs[0].startsWith(QString::fromLatin1(c.said))) << prompts.informs[0].toStdString();
    } else {
      EXPECT_TRUE(prompts.informs.empty());
    }
    // Two is the count without a store: none of these files may add an entry to the list or switch
    // the map to file mode.
    EXPECT_EQ(window->ComboBox2()->count(), 2);
    EXPECT_FALSE(window->Tavra1()->Owner().FileMode);
  }
  // A missing file is passed over too.
  window->OpenChosenFile(QString::fromStdString((stores.Path() / "gone.osmtile.pbf").string()));
  EXPECT_EQ(window->ComboBox2()->count(), 2);
  // The empty overlay comes from track.gpx, the last case of the table. The missing file opened
  // after it must leave that overlay in place.
  ASSERT_NE(window->Tavra1()->ChainGPX, nullptr);
  EXPECT_EQ(window->Tavra1()->ChainGPX->Count(), 0);
  window->close();
}

TEST_F(ViewerWithStore, AGpxFileShowsItsTracksAndRoutesAndTheViewFitsThem) {
  auto window = StartViewer(root, prompts);
  Ttavra* map = window->Tavra1();
  ASSERT_NE(map, nullptr) << window->InitResult().Message();
  // The upper-case ending checks that the file kind is found without regard to case.
  const fs::path file = stores.Path() / "walk.GPX";
  // Tab-indented attributes, two segments, a route and a waypoint (not drawn).
  std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx\n\tversion=\"1.1\"\n\tcreator=\"t\">"
                         "<wpt lat=\"50\" lon=\"50\"/>"
                         "<trk><trkseg><trkpt lat=\"43.72\" lon=\"7.40\"/><trkpt lat=\"43.74\" lon=\"7.42\"/></trkseg>"
                         "<trkseg><trkpt lat=\"43.74\" lon=\"7.42\"/><trkpt lat=\"43.75\" lon=\"7.43\"/></trkseg></trk>"
                         "<rte><rtept lat=\"43.73\" lon=\"7.41\"/><rtept lat=\"43.74\" lon=\"7.44\"/></rte></gpx>\n";
  prompts.informs.clear();
  window->OpenChosenFile(QString::fromStdString(file.string()));
  EXPECT_TRUE(prompts.informs.empty());
  ASSERT_NE(map->ChainGPX, nullptr);
  // Each track segment and each route becomes one chain: two segments and one route make three.
  // The waypoint adds none, and at 50, 50 it would pull the centre far off if it counted towards
  // the box.
  ASSERT_EQ(map->ChainGPX->Count(), 3);
  // Coordinates are stored as whole map units: 7.40 x 5,400,000 = 39,960,000, and 43.74 x
  // 5,400,000 = 236,196,000. Index 2 is the route, which comes after both segments.
  EXPECT_EQ(map->ChainGPX->At(0)->GetCoordLL(0).XLo, 39'960'000);   // 7.40 degrees
  EXPECT_EQ(map->ChainGPX->At(2)->GetCoordLL(1).YLa, 236'196'000);  // 43.74 degrees
  // The view is centred on the box of the track and route points (7.40 .. 7.44, 43.72 .. 43.75).
  EXPECT_NEAR(static_cast<double>(map->Projection().CenterLongitude()), 7.42, 1e-3);
  EXPECT_NEAR(static_cast<double>(map->Projection().CenterLatitude()), 43.735, 1e-3);
  // A right click with Shift on the map closes the overlay.
  ASSERT_NE(window->MapWidget(), nullptr);
  const QPoint centre = window->MapWidget()->rect().center();
  // A click is a press followed by a release. In Qt the held buttons describe the state after the
  // event, so the release names the right button as its cause but lists no button as held. Shift
  // is set on both.
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent click(type, centre, window->MapWidget()->mapToGlobal(centre), Qt::RightButton,
                      type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::ShiftModifier);
    // sendEvent delivers before it returns and takes no ownership, so the event can live on the
    // stack and the overlay can be checked straight after the loop.
    QCoreApplication::sendEvent(window->MapWidget(), &click);
  }
  EXPECT_EQ(map->ChainGPX, nullptr);
  window->OpenChosenFile(QString::fromStdString(file.string()));
  ASSERT_NE(map->ChainGPX, nullptr);
  EXPECT_EQ(map->ChainGPX->Count(), 3);
  // Another file replaces the overlay; one that cannot be read leaves it empty, without a message.
  const fs::path broken = stores.Path() / "broken.gpx";
  // The XML is well formed, but a latitude of 95 lies outside -90 to 90. A count of 0 afterwards
  // shows that the three earlier chains were dropped and that no part of this file was kept.
  std::ofstream(broken) << "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\"><trk><trkseg><trkpt lat=\"95\" "
                           "lon=\"7\"/></trkseg></trk></gpx>";
  window->OpenChosenFile(QString::fromStdString(broken.string()));
  EXPECT_TRUE(prompts.informs.empty());
  ASSERT_NE(map->ChainGPX, nullptr);
  EXPECT_EQ(map->ChainGPX->Count(), 0);
  window->close();
}

TEST_F(ViewerWithStore, AShapefileOpenedIsDrawnOverTheMapUntilItIsClosed) {
  auto window = StartViewer(root, prompts);
  Ttavra* map = window->Tavra1();
  ASSERT_NE(map, nullptr) << window->InitResult().Message();
  // A line through the home view, in degrees.
  const fs::path base = stores.Path() / "line";
  // SHPCreate makes the .shp and .shx files from the base name. The attribute table is a separate
  // .dbf file, which has to share that name to belong to the shapes.
  SHPHandle shp = SHPCreate(base.c_str(), SHPT_ARC);
  DBFHandle dbf = DBFCreate((base.string() + ".dbf").c_str());
  ASSERT_TRUE(shp != nullptr && dbf != nullptr);
  DBFAddField(dbf, "NAME", FTString, 10, 0);
  // The line runs 20 degrees to either side of the home longitude on the home latitude, so it
  // passes through the centre of the view.
  double x[] = {static_cast<double>(kHomeLon) - 20, static_cast<double>(kHomeLon) + 20};
  double y[] = {static_cast<double>(kHomeLat), static_cast<double>(kHomeLat)};
  SHPObject* o = SHPCreateSimpleObject(SHPT_ARC, 2, x, y, nullptr);
  // Index -1 appends a new shape. It becomes shape 0, which is why its name is written to record 0
  // of the attribute table below.
  SHPWriteObject(shp, -1, o);
  SHPDestroyObject(o);
  DBFWriteStringAttribute(dbf, 0, 0, "line");
  // Both files are closed before the viewer opens them, since the library completes their headers
  // and buffered records on closing.
  SHPClose(shp);
  DBFClose(dbf);
  // Paints the map anew on each call and then counts, so every call reflects the current overlays
  // and can be used for polling.
  const auto bluePixels = [&] {
    map->RedrawTavra();
    map->PaintNow();
    const TTavraCanvas& c = map->GlobeCanvas();
    int n = 0;
    for (std::int32_t yy = 0; yy < c.CanvasHeight(); ++yy)
      for (std::int32_t xx = 0; xx < c.CanvasWidth(); ++xx) {
        // Blue and its anti-aliased blends with the map (pixel byte order: blue lowest).
        const std::uint32_t p = c.MapPixel(xx, yy);
        // All three conditions must hold. Pure blue, 0x0000FF, counts; white, 0xFFFFFF, also has a
        // blue byte of 255 but fails on green and red.
        n += (p & 0xFFu) > 200 && ((p >> 8) & 0xFFu) < 150 && ((p >> 16) & 0xFFu) < 150;
      }
    return n;
  };
  // Without the OSM layer every paint is complete offline, and overlays come with complete paints.
  map->OSMTileSatON = false;
  // The map may hold blue pixels of its own, so the later checks compare against this count and
  // not against zero.
  const int before = bluePixels();
  window->OpenChosenFile(QString::fromStdString(base.string() + ".shp"));
  EXPECT_TRUE(prompts.informs.empty());
  EXPECT_TRUE(window->ShapeCells().HasShapes());
  // Each poll repaints, because the line may not be in the first paint after opening. The margin
  // of 50 pixels keeps a few stray ones from passing as the line.
  EXPECT_TRUE(ProcessUntil([&] { return bluePixels() > before + 50; }, 60'000))
      << "the line is not drawn: " << bluePixels() << " blue pixels, " << before << " before; complete "
      << map->TileOSMComplet << map->TileReliefComplet << ", zoom " << int(map->ZoomActif) << ", globe " << map->GlobeT;
  window->ToolButton21Click();
  EXPECT_FALSE(window->ShapeCells().HasShapes());
  // Exact equality holds only if the line is wholly gone and the view is the same as when the
  // first count was taken.
  EXPECT_EQ(bluePixels(), before);
  window->close();
}

// Every paint of the shapefile's progress panel: its caption and whether it was shown.
class ProgressPaints final : public QObject {
 public:
  // A filter on the application object sees the events of every object in the main thread, so the
  // panel need not be known in advance.
  ProgressPaints() { QCoreApplication::instance()->installEventFilter(this); }
  ~ProgressPaints() override { QCoreApplication::instance()->removeEventFilter(this); }
  std::vector<std::pair<QString, bool>> paints;

 protected:
  // Runs before the panel handles the event, so it records the caption and visibility that this
  // paint is about to show. The cast drops paints of other widgets, and returning false lets every
  // event go on to its receiver.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      if (const auto* panel = dynamic_cast<const ShapeProgressPanel*>(watched))
        paints.emplace_back(panel->Caption(), panel->isVisible());
    return false;
  }
};

TEST_F(ViewerWithStore, TheShapefilesProgressPanelShowsItsCaptionWhileTheFileIsRead) {
  auto window = StartViewer(root, prompts);
  ASSERT_NE(window->Tavra1(), nullptr) << window->InitResult().Message();
  // Forty short lines: the import tells its progress every other shape.
  const fs::path base = stores.Path() / "lines";
  {
    SHPHandle shp = SHPCreate(base.c_str(), SHPT_ARC);
    DBFHandle dbf = DBFCreate((base.string() + ".dbf").c_str());
    ASSERT_TRUE(shp != nullptr && dbf != nullptr);
    DBFAddField(dbf, "NAME", FTString, 10, 0);
    for (int i = 0; i < 40; ++i) {
      // Each line is 0.005 degrees long and starts 0.01 degrees east of the one before, so they do
      // not touch; the last starts 0.39 degrees from home.
      double x[] = {static_cast<double>(kHomeLon) + i * 0.01, static_cast<double>(kHomeLon) + i * 0.01 + 0.005};
      double y[] = {static_cast<double>(kHomeLat), static_cast<double>(kHomeLat) + 0.005};
      SHPObject* o = SHPCreateSimpleObject(SHPT_ARC, 2, x, y, nullptr);
      SHPWriteObject(shp, -1, o);
      SHPDestroyObject(o);
      DBFWriteStringAttribute(dbf, i, 0, "line");
    }
    SHPClose(shp);
    DBFClose(dbf);
  }
  // Installed after the start has ended, so it records only paints that belong to opening the
  // file.
  ProgressPaints recorded;
  window->OpenChosenFile(QString::fromStdString(base.string() + ".shp"));
  // The message is evaluated only when the assertion fails, that is when the list is not empty, so
  // front() is valid there.
  ASSERT_TRUE(prompts.informs.empty()) << prompts.informs.front().toStdString();
  ASSERT_FALSE(recorded.paints.empty()) << "the progress panel was never drawn";
  // The first paint must come before any progress is told: the caption has no percentage yet, and
  // it shows the ending in capitals although the file is named in lower case.
  EXPECT_EQ(recorded.paints.front(), std::make_pair(QStringLiteral("Loading lines.SHP"), true));
  // Accepts 1 to 99 percent, so neither a 0 nor a 100 percent caption can stand for an
  // intermediate step. With forty shapes, two of them make 5 percent.
  const QRegularExpression step(QStringLiteral("^Loading lines\\.SHP {8}[1-9][0-9]?%   [0-9]+ s$"));
  // One visible intermediate paint is enough, which keeps the test independent of how many steps
  // are actually painted.
  EXPECT_TRUE(std::any_of(recorded.paints.begin(), recorded.paints.end(), [&](const auto& p) {
    return p.second && step.match(p.first).hasMatch();
  })) << recorded.paints.back().first.toStdString();
  // Done: the panel has gone and the status bar names the file.
  auto* panel = window->findChild<ShapeProgressPanel*>(QStringLiteral("ShapeProgress"));
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(window->StatusPanel(10), QString::fromStdString(base.string() + ".shp"));
  // Half way the bar fills the panel's left half.
  panel->Step("lines", 50, 3);
  // The panel is hidden by now; grab() renders a widget into a pixmap even when it is not on the
  // screen.
  const QImage drawn = panel->grab().toImage();
  // The samples lie at a quarter and three quarters of the width, well away from the bar's edge at
  // the middle: for a width of 200 they are at 50 and 150 with the edge at 100. The mask removes
  // the alpha byte before comparing.
  EXPECT_EQ(drawn.pixel(drawn.width() / 4, drawn.height() - 3) & 0xFFFFFFu, kShapeProgressFill);
  EXPECT_EQ(drawn.pixel(drawn.width() * 3 / 4, drawn.height() - 3) & 0xFFFFFFu, 0xFFFFFFu);
  window->close();
}

}  // namespace
}  // namespace tavra::viewer::test
