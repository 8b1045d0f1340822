// A small main window for the navigation tests: a tree panel (with a text
// field) beside the map widget, a panel over the map, a map control over
// Monaco in Mercator and the navigation installed with recording hooks.
#pragma once

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <string>
#include <vector>

#include "MapViewTestSupport.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/foundation/control/qt/TavraMapWidget.h"
#include "viewer/mainwindow/navigation/Attribution.h"
#include "viewer/mainwindow/navigation/qt/MapNavigation.h"

namespace tavra::viewer::test {

// The tests' expected select strings, such as "select 350 210", follow from this size, so a change
// here changes them as well.
inline constexpr int kMapWidth = 700;
inline constexpr int kMapHeight = 420;
inline constexpr int kQuietMs = 150;

// What the hooks saw.
struct HookLog {
  std::vector<std::string> calls;
  std::vector<std::uint8_t> bands;
  std::vector<bool> extractActive;
  std::vector<TCoordLL> outline;
  // This field and the three flags and numbers below it are answers: the tests set them and the
  // hooks return them. The other fields record what the hooks were told.
  int mapSource = kMapSourceOsm;
  int imagery = 0;
  bool exporting = false;  // tiles are being exported
  bool extractVisible = false;
  int painted = 0;
  std::vector<int> zoomsAfterPaint;
  std::vector<int> isolineImages;
  int count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call ? 1 : 0;
    return n;
  }
};

// The hooks keep a reference to the log, so the log must outlive the navigation they are given to.
inline NavigationHooks RecordingHooks(HookLog& log) {
  NavigationHooks h;
  h.BandChanged = [&log](std::uint8_t band) { log.bands.push_back(band); };
  h.MapSource = [&log] { return log.mapSource; };
  h.ImagerySource = [&log] { return log.imagery; };
  h.Exporting = [&log] { return log.exporting; };
  h.ExtractDialogVisible = [&log] { return log.extractVisible; };
  h.ExtractDialogActive = [&log](bool active) { log.extractActive.push_back(active); };
  h.OutlineChanged = [&log](const std::vector<TCoordLL>& outline) { log.outline = outline; };
  h.CloseGpx = [&log] { log.calls.push_back("close gpx"); };
  h.Select = [&log](int x, int y) { log.calls.push_back("select " + std::to_string(x) + " " + std::to_string(y)); };
  h.EnterKey = [&log] { log.calls.push_back("enter"); };
  h.EscapeKey = [&log] { log.calls.push_back("escape"); };
  h.Painted = [&log] { ++log.painted; };
  h.ZoomChangedAfterPaint = [&log](int zoom) { log.zoomsAfterPaint.push_back(zoom); };
  h.IsolineButton = [&log](int image) { log.isolineImages.push_back(image); };
  return h;
}

struct NavigationHost {
  explicit NavigationHost(int zoom = kViewZoom) {
    control.SetFeatureDrawer(std::make_unique<RecordingDrawer>());
    control.SetTypeProjection(TTypeProjection::TypeMercator);
    // Raises the upper bound to the altitude of the smallest view zoom before Init places the
    // view, so hosts that start far out fit within it.
    control.AltitudeMax = ZoomAltitude(kMinViewZoom);
    auto* central = new QWidget(&window);
    auto* row = new QHBoxLayout(central);
    tree = new QWidget(central);
    tree->setFixedWidth(150);
    edit = new QLineEdit(tree);
    row->addWidget(tree);
    map = new TavraMapWidget(control, central);
    map->setFixedSize(kMapWidth, kMapHeight);
    row->addWidget(map);
    overlay = new QWidget(map);
    // Covers the map's upper left corner alone, well away from the centre at (350, 210) where the
    // tests send their gestures.
    overlay->setGeometry(0, 0, 60, 60);
    window.setCentralWidget(central);
    nav = &InstallNavigation(window, *map, control, RecordingHooks(log));
    window.show();
    control.Init(ZoomAltitude(zoom), kViewLat, kViewLon);
    control.ScaleToZoom(zoom);
    control.SetCenterLatitude(kViewLat);
    control.SetCenterLongitude(kViewLon);
    window.activateWindow();
    (void)QTest::qWaitForWindowActive(&window);
    // Tests start from a painted, quiet view, so the counters they read first no longer change by
    // themselves.
    Settle();
  }
  // Takes things down in the order of their use: the navigation first, then the map widget with
  // its child overlay, then the control's pointer to its host. The map is detached from its parent
  // before it is deleted. The members follow in reverse order, so the window goes before the
  // control and the application object last.
  ~NavigationHost() {
    delete nav;
    map->setParent(nullptr);
    delete map;
    control.SetHost(nullptr);
  }

  // Runs the event loop until a paint and the idle passes after it are done.
  void Settle() {
    control.RedrawTavra();
    const int before = log.painted;
    ProcessUntil([&] { return log.painted > before; });
    // Quiet: neither a paint nor an idle pass for a while (sanitizer builds paint slowly).
    int passes = -1, paints = -1;
    // Starting both values at -1 forces at least one round. The loop ends once a whole quiet time
    // of 150 ms passes with neither counter changed; a paint or a pass in that time starts another
    // round.
    while (passes != nav->IdlePasses() || paints != log.painted) {
      passes = nav->IdlePasses();
      paints = log.painted;
      QTest::qWait(kQuietMs);
    }
  }

  void Wheel(QWidget* target, QPoint at, int delta) {
    // The delta goes into the vertical angle and the pixel delta stays empty, as with a plain
    // mouse wheel. A positive value means away from the user.
    QWheelEvent e(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
  }

  // `button` is the one that caused the event and `held` the ones down after it. A press therefore
  // names its button twice, a release passes no held button, and a move has no causing button.
  void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(at), QPointF(map->mapToGlobal(at)), button, held, modifiers);
    QApplication::sendEvent(map, &e);
  }
  // A press, moves to `to` and a release of one button.
  void Drag(Qt::MouseButton button, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Mouse(QEvent::MouseButtonPress, button, button, from, modifiers);
    // Equal points send no move, which makes the gesture a click. Otherwise one move goes to the
    // halfway point and one to the end, so the drag is seen on its way before the release.
    if (to != from) {
      Mouse(QEvent::MouseMove, Qt::NoButton, button, (from + to) / 2, modifiers);
      Mouse(QEvent::MouseMove, Qt::NoButton, button, to, modifiers);
    }
    Mouse(QEvent::MouseButtonRelease, button, Qt::NoButton, to, modifiers);
  }

  std::int32_t Altitude() const { return control.Projection().Altitude(); }

  // Declared first because Qt needs its application object before a widget is built and until the
  // last one is gone.
  QtApp app;
  HookLog log;
  Ttavra control;
  QMainWindow window;
  QWidget* tree = nullptr;
  QLineEdit* edit = nullptr;
  TavraMapWidget* map = nullptr;
  QWidget* overlay = nullptr;
  MapNavigation* nav = nullptr;
};

}  // namespace tavra::viewer::test
