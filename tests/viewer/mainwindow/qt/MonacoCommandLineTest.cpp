// Tavra_OSM monaco.osmtile.pbf, offscreen: the store opens from the command
// line and the first complete paint shows the map.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QHash>

#include <fstream>
#include <string>
#include <vector>

#include "MapViewTestSupport.h"
#include "ViewerStartSupport.h"
#include "support/common/RealDataSupport.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/foundation/control/qt/TavraMapWidget.h"
#include "viewer/mainwindow/qt/StartBench.h"
#include "viewer/mainwindow/qt/TForm1.h"
#include "viewer/mainwindow/qt/TavraApplication.h"
#include "viewer/mapview/Ttavra.h"
#include "support/paths/BuildTreePaths.h"
#include "support/common/SharedFixturesSupport.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

TEST(MonacoCommandLine, TheFirstCompletePaintShowsTheStore) {
  const fs::path input = fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
  if (!tavra::test::RequireInputOrSkip(input)) return;
  const fs::path store = ::tavra::test::MonacoStore();
  ViewerApp app;
  ViewerRoot root;
  RecordedPrompts prompts;
  // The start's bench ends the viewer at its first view: once, at the store's complete paint.
  int firstViews = 0;
  bool storeShown = false;
  const auto firstViewShown = [&] {
    ++firstViews;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (const auto* form = qobject_cast<TForm1*>(top); form != nullptr && form->Tavra1() != nullptr)
        storeShown = form->Tavra1()->Owner().FileMode && form->Tavra1()->TileOSMComplet;
  };
  auto window = StartViewer(root, prompts, {QString::fromStdString(store.string())}, nullptr, firstViewShown);
  Ttavra* map = window->Tavra1();
  ASSERT_NE(map, nullptr) << window->InitResult().Message();
  ASSERT_TRUE(map->Owner().FileMode);
  // The start may have painted the globe before the store opened: the paint of the store comes after.
  const int startPaints = window->CompletePaints();
  // A paint decodes the store's tiles first: seconds in a sanitizer build on a busy machine.
  constexpr qint64 kPaintTimeoutMs = 180'000;
  ASSERT_TRUE(ProcessUntil([&] { return window->CompletePaints() > startPaints; }, kPaintTimeoutMs))
      << "no paint found every tile ready";
  ProcessUntil([&] { return window->CompletePaints() > startPaints + 1; }, 200);  // later paints call it no more
  EXPECT_EQ(firstViews, 1);
  EXPECT_TRUE(storeShown) << "the first view was reported before the store's paint";
  const QImage shown = window->MapWidget()->Shown().copy(kCanvasMarginX, kCanvasMarginY,
                                                         window->MapWidget()->width() - 2 * kCanvasMarginX,
                                                         window->MapWidget()->height() - 2 * kCanvasMarginY);
  ScratchFolder out{"viewer-monaco"};
  const fs::path png = out.Path() / "first-paint.png";
  ASSERT_TRUE(shown.save(QString::fromStdString(png.string()), "PNG"));
  EXPECT_GT(fs::file_size(png), 0u);
  // The view fits the store's tiles (one zoom-3 tile for monaco): the town's
  // features are a few pixels of other colours on the map's background.
  QHash<QRgb, int> colours;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) ++colours[shown.pixel(x, y)];
  EXPECT_GT(colours.size(), 1) << "the first paint shows no map";
  window->close();
}

// The start's bench is told why when the command line's file cannot be
// shown, missing or damaged, instead of waiting for a first view that never
// comes.
TEST(MonacoCommandLine, TheBenchIsToldWhyWhenTheFileCannotBeShown) {
  ViewerApp app;
  ViewerRoot root;
  ScratchFolder out{"viewer-bench-failure"};
  const fs::path damaged = out.Path() / "damaged.osmtile.pbf";
  std::ofstream(damaged, std::ios::binary) << "not a store file at all";
  const struct {
    const char* name;
    fs::path file;
    const char* says;
  } cases[] = {{"missing", out.Path() / "missing.osmtile.pbf", "no file"}, {"damaged", damaged, "damaged.osmtile.pbf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TForm1Setup setup;
    setup.ProgramFile = root.ProgramFile();
    setup.Arguments = {QString::fromStdString(c.file.string())};
    setup.ExitOnFailedStart = false;
    int views = 0;
    std::vector<std::string> failures;
    WireStartBench(
        setup, [&] { ++views; }, [&](const std::string& why) { failures.push_back(why); });
    auto window = std::make_unique<TForm1>(std::move(setup));
    window->resize(800, 600);
    window->show();
    ASSERT_TRUE(ProcessUntil([&] { return !failures.empty(); }, 60'000)) << "the bench was never told";
    EXPECT_EQ(views, 0);
    EXPECT_NE(failures.front().find(c.says), std::string::npos) << failures.front();
    window->close();
  }
  TavraApplication::SetExceptionBox({});
}

}  // namespace
}  // namespace tavra::viewer::test
