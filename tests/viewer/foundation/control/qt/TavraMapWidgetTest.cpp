#include "viewer/foundation/control/qt/TavraMapWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QtGlobal>

#include "viewer/foundation/control/qt/QtAppSupport.h"

#include <stdexcept>

namespace tavra::viewer {
namespace {

constexpr std::uint32_t kRed = 0x00FF0000u;  // blue 0, green 0, red 0xFF (and a tag byte 0)

// A control that paints its whole map red, or fails when told to.
class RedControl : public TtavraBase {
 public:
  int painted = 0;
  bool fail = false;

 protected:
  void PaintWindowBackground() override {
    if (fail) throw std::runtime_error("layer failed");
    GlobeCanvas().FillMap(kRed);
    ++painted;
  }
};

void SendMouse(QWidget& w, QEvent::Type type, Qt::MouseButton button, QPoint at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent event(type, QPointF(at), w.mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(&w, &event);
}

TEST(TavraMapWidget, ShowsTheInnerCanvasAfterADeferredPaintAndZoomsByADraggedRectangle) {
  QtApp app;
  RedControl control;
  int paints = 0;
  control.OnPaint = [&](TtavraBase&) { ++paints; };
  {
    TavraMapWidget widget(control);
    widget.resize(400, 300);
    widget.show();
    ASSERT_TRUE(ProcessUntil([&] { return paints > 0; }));
    EXPECT_EQ(control.painted, 1);
    const QImage shown = widget.grab().toImage();
    EXPECT_EQ(shown.pixel(200, 150) & 0xFFFFFFu, 0xFF0000u);  // inside: the red map
    EXPECT_EQ(shown.pixel(10, 10) & 0xFFFFFFu, 0u);           // the canvas margin is never shown

    // A right-button drag of 100 x 80 pixels zooms in; the next paint follows.
    const long double before = control.Projection().ScaleFactor();
    SendMouse(widget, QEvent::MouseButtonPress, Qt::RightButton, QPoint(150, 110));
    SendMouse(widget, QEvent::MouseMove, Qt::RightButton, QPoint(250, 190));
    EXPECT_TRUE(control.Zooming);
    SendMouse(widget, QEvent::MouseButtonRelease, Qt::RightButton, QPoint(250, 190));
    EXPECT_TRUE(control.ZoomRect);
    EXPECT_GT(control.Projection().ScaleFactor(), before);
    ASSERT_TRUE(ProcessUntil([&] { return control.painted == 2; }));

    // A failing paint is reported, not thrown through the event loop.
    control.fail = true;
    control.RedrawTavra();
    ASSERT_TRUE(ProcessUntil([&] { return !control.LayersStale(); }));
    control.fail = false;
  }
  EXPECT_EQ(control.Host(), nullptr);
}

}  // namespace
}  // namespace tavra::viewer
