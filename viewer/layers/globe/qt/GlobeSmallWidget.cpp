/*
 * Hosts the small globe in a Qt window and sorts its mouse events into two uses. A left press with
 * Ctrl starts a drag that moves the window itself; without Ctrl the press goes to the globe, which
 * turns. The dragging flag decides where later moves and the release go. Follow prepares the
 * globe, its place and its mask.
 */
#include "viewer/layers/globe/qt/GlobeSmallWidget.h"

#include <QMouseEvent>
#include <QRegion>
#include <QtGlobal>

#include <exception>

namespace tavra::viewer {

namespace {

// No exception leaves a Qt event handler.
template <typename Step>
void Shielded(Step&& step) noexcept {
  try {
    step();
  } catch (const std::exception& e) {
    qWarning("small globe: %s", e.what());
  } catch (...) {
    qWarning("small globe: unknown failure");
  }
}

}  // namespace

GlobeSmallWidget::GlobeSmallWidget(TGlobeSmall& globe, QWidget* parent) : TavraMapWidget(globe, parent), globe_(globe) {
  resize(kSmallGlobeSize, kSmallGlobeSize);
}

void GlobeSmallWidget::Follow(TtavraBase& big, QWidget& bigWindow) {
  if (parentWidget() != bigWindow.parentWidget()) setParent(bigWindow.parentWidget());
  resize(kSmallGlobeSize, kSmallGlobeSize);
  // Init has to run before ApplyMask, which reads the radius and centre it sets.
  globe_.Init(big);
  const TGlobePlace first = TGlobeSmall::FirstPlace(bigWindow.width(), bigWindow.y());
  move(first.Left, first.Top);
  ApplyMask();
}

void GlobeSmallWidget::ApplyMask() {
  const TPointXY c = globe_.RegionCentre();
  const std::int32_t r = globe_.Rayon();
  // With centre 55 and radius 51 the ellipse fills a box from 4 to 105, the same span as InRegion.
  setMask(QRegion(c.X - r, c.Y - r, 2 * r, 2 * r, QRegion::Ellipse));
}

void GlobeSmallWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (event->modifiers().testFlag(Qt::ControlModifier)) {
    dragging_ = true;
    // Global coordinates, because the window moves under the pointer and local ones would shift
    // with it.
    dragStart_ = event->globalPosition().toPoint();
    startPos_ = pos();
    return;
  }
  const QPoint p = event->position().toPoint();
  Shielded([&] {
    globe_.SmallMouseDown(TTavraMouseButton::mzbLeft, ShiftStateOf(event->modifiers(), false), p.x(), p.y());
  });
}

// Qt sends the second press of a double click here instead of to mousePressEvent, so it is
// forwarded as a press too.
void GlobeSmallWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || event->modifiers().testFlag(Qt::ControlModifier)) return;
  const QPoint p = event->position().toPoint();
  Shielded(
      [&] { globe_.SmallMouseDown(TTavraMouseButton::mzbLeft, ShiftStateOf(event->modifiers(), true), p.x(), p.y()); });
}

void GlobeSmallWidget::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) {
    // Computed from the start of the drag, so steps do not add up errors. The place is not clamped
    // until the release.
    move(startPos_ + (event->globalPosition().toPoint() - dragStart_));
    return;
  }
  const QPoint p = event->position().toPoint();
  Shielded([&] { globe_.SmallMouseMove(ShiftStateOf(event->modifiers(), false), p.x(), p.y()); });
}

void GlobeSmallWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_) {
    // Releasing another button does not end the drag.
    if (event->button() != Qt::LeftButton) return;
    dragging_ = false;
    move(startPos_ + (event->globalPosition().toPoint() - dragStart_));
    if (const QWidget* parent = parentWidget()) {
      const TGlobePlace place = ClampGlobePlace({x(), y()}, width(), height(), parent->width(), parent->height());
      move(place.Left, place.Top);
    }
    globe_.WindowMoved();
    return;
  }
  TavraMapWidget::mouseReleaseEvent(event);
}

}  // namespace tavra::viewer

// The meta-object code of GlobeSmallWidget.h, compiled with this source.
#include "moc_GlobeSmallWidget.cpp"
