// The contour layer in the map control's paint: when the task runs, the
// interval of the zoom, the drawn lines, the labelled paint and a task that
// raises.
#include "viewer/layers/contours/ContourLayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "support/common/SharedFixturesSupport.h"
#include "support/common/RealDataSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/mapview/MapViewTestSupport.h"

namespace tavra::viewer::test {
namespace {

// A relief that is complete or not as the test says, and draws nothing.
class SwitchRelief final : public TNoRelief {
 public:
  // Returning false stands for relief that isn't complete yet: the paint then starts no contour
  // task and asks for another paint.
  bool ChooseTiles(Ttavra&) override { return complete; }
  bool complete = true;
};

// Heights of a test terrain, counting its calls; raises while `fail` is set.
class CountingSource final : public THeightRasterSource {
 public:
  // The call is counted before anything is raised, so a failing task counts as well. `fail` is
  // tested first and hides `failOddly` while both are set.
  THeightRaster Raster(TContourMapView& map) override {
    ++calls;
    if (fail) throw std::runtime_error("height raster torn");
    // An int doesn't derive from std::exception, so a handler for that class alone would let it
    // through.
    if (failOddly) throw 42;
    return terrain.Raster(map);
  }
  // A cone with its 1500 m summit at the canvas centre, falling 3 m per pixel: 100 pixels out the
  // height is 1200 m. At an interval of 50 m the rings lie about 17 pixels apart.
  TTestTerrain terrain{[](double x, double y, std::int32_t w, std::int32_t h) {
    return 1500 - 3.0 * std::hypot(x - w / 2.0, y - h / 2.0);
  }};
  // Atomic, so that the task may use the counter and the switches from another thread than the
  // test's.
  std::atomic<int> calls{0};
  std::atomic<bool> fail{false};
  std::atomic<bool> failOddly{false};
};

class ContourLayer : public GridStoreTest {
 protected:
  void SetUp() override {
    GridStoreTest::SetUp();
    view = std::make_unique<MapOnFakeHost>(Owner());
    auto relief = std::make_unique<SwitchRelief>();
    // The raw pointer is taken before the move, which leaves `relief` empty. The layers own the
    // object from then on; the test only steers it.
    reliefLayer = relief.get();
    map().Layers().Relief = std::move(relief);
    auto src = std::make_unique<CountingSource>();
    source = src.get();
    auto layer = std::make_unique<TIsolineLayer>(std::move(src));
    contours = layer.get();
    map().Layers().Contours = std::move(layer);
    map().ReliefTileON = true;
    map().Isoline = true;
    map().AltitudeMin = 0;
  }
  void TearDown() override {
    // The view was built on Owner() from the base fixture, so it goes first, in the reverse order
    // of SetUp. The raw layer pointers must not be used after this.
    view.reset();
    GridStoreTest::TearDown();
  }
  Ttavra& map() { return *view->map; }
  void PaintAtZoom(std::int32_t zoom, long double closer = 1) {
    map().ScaleToZoom(zoom);
    // Applied after ScaleToZoom, which would otherwise override it. A zoom step doubles the scale,
    // so 1.5 lands between two whole zooms.
    if (closer != 1) map().SetScaleFactor(map().Projection().ScaleFactor() * closer);
    map().RedrawTavra();
    map().PaintNow();
  }
  // Canvas pixels in a contour colour.
  std::size_t ContourPixels() {
    const TRasterSettings& s = map().Raster();
    std::size_t n = 0;
    const TTavraCanvas& c = map().GlobeCanvas();
    for (std::int32_t y = 0; y < c.CanvasHeight(); ++y) {
      for (std::int32_t x = 0; x < c.CanvasWidth(); ++x) {
        // The mask drops the top byte, so only the colour is compared. The match is exact: a pixel
        // blended with its background isn't counted.
        const std::uint32_t p = c.MapPixel(x, y) & 0xFFFFFFu;
        // A pixel adds one for each shade it equals, so shades that coincide count it twice. The
        // sum serves for zero, for a lower bound and for comparing paints, not as an exact area.
        for (const std::int32_t d : {10, -10, -20}) n += p == (DarkenColor(s.ContourColorMain, d) & 0xFFFFFFu);
        for (const std::int32_t d : {-20, -30, -50}) n += p == (DarkenColor(s.ContourColorMinor, d) & 0xFFFFFFu);
      }
    }
    return n;
  }

  std::unique_ptr<MapOnFakeHost> view;
  SwitchRelief* reliefLayer = nullptr;
  CountingSource* source = nullptr;
  TIsolineLayer* contours = nullptr;
};

TEST_F(ContourLayer, TracedFromZoom13WithTheIntervalOfTheZoom) {
  // The zoom the view settles on for each asked Web-Mercator zoom decides.
  const std::map<std::int32_t, std::int32_t> intervals{{13, 100}, {14, 50}, {16, 50}, {17, 25}, {18, 50}};
  std::set<std::int32_t> seen;
  // Half zooms: 22 asks for zoom 11, 23 for zoom 11 drawn 1.5 times closer, and so on up to 38 for
  // zoom 19.
  for (std::int32_t half = 22; half <= 38; ++half) {
    const int before = source->calls;
    PaintAtZoom(half / 2, half % 2 ? 1.5L : 1.0L);
    const std::int32_t zoom = map().ZoomActif;
    seen.insert(zoom);

    const bool traced = zoom > 12;
    EXPECT_EQ(source->calls - before, traced ? 1 : 0) << "zoom " << zoom;
    EXPECT_EQ(map().TestIsoline, traced);
    if (traced) {
      // Zooms outside the table, such as 15, are still checked for the task and the drawn lines,
      // but not for their interval.
      if (intervals.count(zoom)) {
        EXPECT_EQ(contours->Interval(), intervals.at(zoom)) << "zoom " << zoom;
      }
      EXPECT_GT(ContourPixels(), 1000u) << "zoom " << zoom;
      EXPECT_TRUE(contours->Segments().empty()) << "the list is emptied once drawn";
    } else {
      EXPECT_EQ(ContourPixels(), 0u);
    }
  }
  // Guards the loop itself: without it the run could pass without ever settling on both sides of
  // the 12/13 limit or on the 17 to 18 change of interval.
  for (const std::int32_t zoom : {12, 13, 14, 17, 18}) EXPECT_TRUE(seen.count(zoom)) << "zoom " << zoom;
  // Switched off, or in select-all mode: no task.
  for (const bool selectAll : {false, true}) {
    // The first round turns contours off; the second turns them on again together with select-all,
    // so only that mode can hold the task back.
    map().Isoline = selectAll;
    map().ModeSelectFeatureAll = selectAll;
    const int before = source->calls;
    PaintAtZoom(14);
    EXPECT_EQ(source->calls, before);
    EXPECT_EQ(ContourPixels(), 0u);
  }
  EXPECT_TRUE(view->errors.empty());
}

TEST_F(ContourLayer, AnIncompleteReliefStartsNoTaskTheNextCompletePaintDoes) {
  reliefLayer->complete = false;
  PaintAtZoom(14);
  EXPECT_EQ(source->calls, 0);
  EXPECT_TRUE(map().PaintAborted()) << "a paint waiting for relief asks for the next one";
  reliefLayer->complete = true;
  // No RedrawTavra here: the aborted paint alone must leave the map ready to start the task on the
  // next PaintNow.
  map().PaintNow();
  EXPECT_EQ(source->calls, 1);
  EXPECT_GT(ContourPixels(), 1000u);
}

TEST_F(ContourLayer, AFailingTaskIsReportedOnceAndThatPaintDrawsNoContours) {
  source->fail = true;
  // Both paints fail, yet a single error is expected below: a failure that repeats isn't reported
  // again.
  for (int k = 0; k < 2; ++k) {
    PaintAtZoom(14);
    EXPECT_EQ(ContourPixels(), 0u);
    EXPECT_FALSE(map().PaintAborted()) << "the rest of the paint ended well";
  }
  ASSERT_EQ(view->errors.size(), 1u);
  EXPECT_EQ(view->errors[0], "The contour lines could not be traced: height raster torn");
  source->fail = false;
  PaintAtZoom(14);
  EXPECT_GT(ContourPixels(), 1000u);
  source->fail = true;
  PaintAtZoom(14);
  EXPECT_EQ(view->errors.size(), 2u) << "a failure after a good paint is told again";
  // Something that is no exception class is caught at the wait too.
  source->fail = false;
  // A good paint in between is what lets the next failure be reported; without it the error count
  // would stay at 2.
  PaintAtZoom(14);
  source->failOddly = true;
  PaintAtZoom(14);
  ASSERT_EQ(view->errors.size(), 3u);
  EXPECT_EQ(view->errors[2], "The contour lines could not be traced: unknown error");
  EXPECT_EQ(ContourPixels(), 0u);
}

TEST_F(ContourLayer, TheLabelledPaintJoinsTheLinesAndMarksItselfDone) {
  PaintAtZoom(14);
  EXPECT_FALSE(map().IsolineLabelsDone) << "a paint without labels asks for the labelled one";
  const std::size_t plain = ContourPixels();
  map().IsolineLabels = map().IsolineLabelsDone = true;
  // Zoom and terrain stay the same, so a different pixel count comes from the labelled way of
  // drawing.
  map().RedrawTavra();
  map().PaintNow();
  EXPECT_TRUE(map().IsolineLabelsDone);
  const std::size_t joined = ContourPixels();
  EXPECT_GT(joined, 1000u);
  EXPECT_NE(joined, plain) << "smoothed lines differ from the raw segments";
}

// tavra-render draws the contour paint of monaco over a test cone, labelled or not.
TEST(ContourRenderTool, DrawsContoursOnATestTerrainAndRefusesBadOptions) {
  namespace fs = std::filesystem;
  if (!tavra::test::RequireInputOrSkip(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf")) return;
  const fs::path store = ::tavra::test::MonacoStore();
  ScratchFolder folder("tavra-render-contours");
  // Ends in a space because the output name is appended directly; the options in turn bring their
  // own leading space. Zoom 14 is deep enough for contours.
  const std::string view = tavra::test::ShellQuoted(::tavra::test::BuiltProgram("tavra-render")) + " " +
                           tavra::test::ShellQuoted(store) + " 7.42 43.735 14 mercator 320 200 ";
  auto render = [&](const std::string& name, const std::string& options) {
    const auto run = tavra::test::RunToolCommand(view + tavra::test::ShellQuoted(folder.Path() / name) + options);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    std::int32_t w = 0, h = 0;
    return ReadPngRgb(folder.Path() / name, w, h);
  };
  const auto plain = render("plain.png", "");
  const auto segments = render("segments.png", " --contours --contours-terrain cone:1500,3");
  const auto joined = render("joined.png", " --contours --labels --contours-terrain cone:1500,3");
  const auto none = render("none.png", " --contours");
  // An assertion, since `differing` reads the other image at every index of `plain`.
  ASSERT_EQ(plain.size(), segments.size());
  auto differing = [&](const std::vector<std::uint32_t>& image) {
    std::size_t n = 0;
    for (std::size_t k = 0; k < plain.size(); ++k) n += image[k] != plain[k];
    return n;
  };
  EXPECT_GT(differing(segments), 1000u);
  EXPECT_GT(differing(joined), 1000u);
  EXPECT_NE(segments, joined) << "the labelled paint draws the joined lines";
  EXPECT_EQ(differing(none), 0u) << "no relief: no heights, no contours";
  // In order: labels without contours, a terrain without contours, an unknown shape, and a terrain
  // option without its value.
  for (const char* bad : {" --labels", " --contours-terrain cone:1,1", " --contours --contours-terrain hill:1,1",
                          " --contours --contours-terrain"}) {
    const auto run = tavra::test::RunToolCommand(view + tavra::test::ShellQuoted(folder.Path() / "bad.png") + bad);
    EXPECT_EQ(run.exitCode, 2) << bad << ": " << run.out;
  }
}

TEST(ContourTestTerrain, ParsesAConeAndRefusesTheRest) {
  std::string error;
  EXPECT_NE(ParseTestTerrain("cone:1500,3.5", error), nullptr);
  // 1e9 is a valid number refused for its size. NaN needs care in the parser, as it compares false
  // with any bound.
  for (const char* bad : {"cone:1500", "cone:x,1", "hill:1,1", "cone:1e9,1", "cone:100,-1", "cone:nan,1", ""}) {
    // Cleared each time, so that a message left by the previous case can't satisfy the check.
    error.clear();
    EXPECT_EQ(ParseTestTerrain(bad, error), nullptr) << bad;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace tavra::viewer::test
