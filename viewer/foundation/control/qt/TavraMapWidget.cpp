/*
 * Connects a map control to a Qt window through two separate paint paths. Invalidate queues one
 * run of the control's paint, and CopyToWindow puts the pixels it is given into the image shown_
 * and asks Qt to repaint that area. paintEvent then only draws shown_ and the focus rectangle,
 * without calling the control. Calls from the event handlers into the control go through Guarded,
 * which turns exceptions into warnings.
 */
#include "viewer/foundation/control/qt/TavraMapWidget.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <exception>

namespace tavra::viewer {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

}  // namespace

// Buttons the control has no value for, such as back and forward, become mzbNone.
TTavraMouseButton MouseButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return TTavraMouseButton::mzbLeft;
    case Qt::RightButton:
      return TTavraMouseButton::mzbRight;
    case Qt::MiddleButton:
      return TTavraMouseButton::mzbMiddle;
    default:
      return TTavraMouseButton::mzbNone;
  }
}

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, bool doubleClick) {
  TShiftState s;
  s.Shift = modifiers.testFlag(Qt::ShiftModifier);
  s.Alt = modifiers.testFlag(Qt::AltModifier);
  s.Ctrl = modifiers.testFlag(Qt::ControlModifier);
  s.Double = doubleClick;
  return s;
}

TavraMapWidget::TavraMapWidget(TtavraBase& control, QWidget* parent) : QWidget(parent), control_(&control) {
  // The canvas covers the whole window: no background erase, opaque paints.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  // Without tracking, Qt reports moves only while a button is held, and the control would miss
  // plain hovering.
  setMouseTracking(true);
  control_->SetHost(this);
}

TavraMapWidget::~TavraMapWidget() {
  // The control outlives the widget, so it must let go of the host pointer here.
  control_->SetHost(nullptr);
}

// Qt does not support exceptions thrown through its event loop, so everything is caught, including
// types not derived from std::exception. The label what serves only the log text.
template <typename Step>
void TavraMapWidget::Guarded(const char* what, Step&& step) noexcept {
  try {
    step();
  } catch (const std::exception& e) {
    qWarning("map control: %s failed: %s", what, e.what());
  } catch (...) {
    qWarning("map control: %s failed", what);
  }
}

// Merges requests: however many arrive before the queued call runs, there is one paint. With this
// as context object, Qt drops the queued call if the widget is destroyed first.
void TavraMapWidget::Invalidate() {
  if (paintPending_) return;
  paintPending_ = true;
  QMetaObject::invokeMethod(
      this, [this] { RunPaint(); }, Qt::QueuedConnection);
}

void TavraMapWidget::RunPaint() {
  // Cleared before painting, so that an Invalidate made during the paint queues another run
  // instead of being lost, and a paint that fails does not block later ones.
  paintPending_ = false;
  Guarded("paint", [this] { control_->Paint(); });
}

void TavraMapWidget::SetMouseCapture(bool capture) {
  // Qt sends every move to the widget that got the press while a button is held.
  captured_ = capture;
}

platform::HostSize TavraMapWidget::ClientSize() const {
  return platform::HostSize{width(), height()};
}

void TavraMapWidget::CopyToWindow(const platform::PixelBlockView& source, const platform::HostRect& sourceRect,
                                  std::int32_t destX, std::int32_t destY) {
  // Usually resizeEvent has already made the image; this covers a copy that arrives while the
  // sizes differ. Areas not copied to stay black.
  if (shown_.size() != size()) {
    shown_ = QImage(size(), QImage::Format_RGB32);
    shown_.fill(Qt::black);
  }
  // Clips in source coordinates against the rectangle, the source and the window. For source
  // columns 0 to 400, destX -10 and a window 300 wide, left is 10 and right is 310, so 300 columns
  // land at window columns 0 to 299.
  const std::int32_t left = std::max({sourceRect.Left, 0, -destX + sourceRect.Left});
  const std::int32_t top = std::max({sourceRect.Top, 0, -destY + sourceRect.Top});
  const std::int32_t right = std::min({sourceRect.Right, source.Width, shown_.width() - destX + sourceRect.Left});
  const std::int32_t bottom = std::min({sourceRect.Bottom, source.Height, shown_.height() - destY + sourceRect.Top});
  if (right <= left || bottom <= top) return;
  for (std::int32_t y = top; y < bottom; ++y) {
    // Format_RGB32 holds one 32-bit value per pixel with red, green and blue in the same places as
    // a map pixel, so only the top byte has to be changed.
    auto* out = reinterpret_cast<std::uint32_t*>(shown_.scanLine(destY + y - sourceRect.Top)) +
                (destX + left - sourceRect.Left);
    const std::uint8_t* in = source.Pixel(left, y);
    for (std::int32_t x = 0; x < right - left; ++x) {
      std::uint32_t v;
      std::memcpy(&v, in + 4 * x, sizeof v);
      out[x] = v | kOpaque;  // the fourth byte of a map pixel is a tag, not an opacity
    }
  }
  update(QRect(destX + left - sourceRect.Left, destY + top - sourceRect.Top, right - left, bottom - top));
}

// The corners may come in either order, as in a drag up or to the left, hence normalized. The old
// area is updated before focus_ is replaced; otherwise the former outline would stay on the
// screen.
void TavraMapWidget::ShowFocusRect(const platform::HostRect& rect) {
  const QRect r = QRect(QPoint(rect.Left, rect.Top), QPoint(rect.Right, rect.Bottom)).normalized();
  if (focusVisible_) update(focus_.adjusted(-1, -1, 1, 1));
  focus_ = r;
  focusVisible_ = true;
  // The margin of 1 is needed because drawRect with a thin pen reaches one pixel past the right
  // and bottom of a QRect: columns 10 to 50 get their right edge at column 51.
  update(focus_.adjusted(-1, -1, 1, 1));
}

void TavraMapWidget::HideFocusRect() {
  if (!focusVisible_) return;
  focusVisible_ = false;
  update(focus_.adjusted(-1, -1, 1, 1));
}

// Covers the whole window on each call, as WA_OpaquePaintEvent demands; black stands in until
// there is an image.
void TavraMapWidget::paintEvent(QPaintEvent*) {
  Guarded("show", [this] {
    QPainter painter(this);
    if (shown_.isNull()) {
      painter.fillRect(rect(), Qt::black);
    } else {
      painter.drawImage(0, 0, shown_);
    }
    if (focusVisible_) {
      QPen pen(Qt::white);
      pen.setStyle(Qt::DotLine);
      painter.setPen(pen);
      painter.drawRect(focus_);
    }
  });
}

// The image gets its new size before the control is told, so that anything copied during Resize
// already fits the window.
void TavraMapWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  shown_ = QImage(size(), QImage::Format_RGB32);
  shown_.fill(Qt::black);
  Guarded("resize", [this] { control_->Resize(width(), height()); });
}

void TavraMapWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  Guarded("mouse press", [&] {
    control_->MouseDown(MouseButtonOf(event->button()), ShiftStateOf(event->modifiers(), false), p.x(), p.y());
  });
}

// Qt sends the second press of a double click as this event instead of a press, so it goes on as a
// MouseDown with Double set; its release arrives as usual.
void TavraMapWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  Guarded("double click", [&] {
    control_->MouseDown(MouseButtonOf(event->button()), ShiftStateOf(event->modifiers(), true), p.x(), p.y());
  });
}

// Passes modifiers only, without held buttons, so the control has to remember a drag from its own
// MouseDown and MouseUp.
void TavraMapWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  Guarded("mouse move", [&] { control_->MouseMove(ShiftStateOf(event->modifiers(), false), p.x(), p.y()); });
}

void TavraMapWidget::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  Guarded("mouse release", [&] {
    control_->MouseUp(MouseButtonOf(event->button()), ShiftStateOf(event->modifiers(), false), p.x(), p.y());
  });
}

void TavraMapWidget::enterEvent(QEnterEvent*) {
  Guarded("mouse enter", [this] { control_->MouseEnter(); });
}

void TavraMapWidget::leaveEvent(QEvent*) {
  Guarded("mouse leave", [this] { control_->MouseLeave(); });
}

}  // namespace tavra::viewer

// The meta-object code of TavraMapWidget.h, compiled with this source.
#include "moc_TavraMapWidget.cpp"
