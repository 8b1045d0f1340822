// The Qt window of a map control. It shows the last canvas the control
// finished, runs the control's paint sequence from a deferred call (never from
// inside paintEvent, never re-entrantly), draws the zoom drag's focus
// rectangle over the shown map without painting the layers again, and passes
// mouse, size and enter/leave events to the control. No exception leaves a
// Qt event handler.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include "platform/MapHost.h"
#include "viewer/foundation/control/MapControlBase.h"

namespace tavra::viewer {

// A Qt mouse button and modifiers as the map control takes them.
TTavraMouseButton MouseButtonOf(Qt::MouseButton button);
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, bool doubleClick);

class TavraMapWidget : public QWidget, public platform::MapHost {
  Q_OBJECT

 public:
  // The widget hosts `control`, which must outlive it.
  explicit TavraMapWidget(TtavraBase& control, QWidget* parent = nullptr);
  ~TavraMapWidget() override;

  TtavraBase& Control() const noexcept { return *control_; }
  // The picture the window shows (the copied canvas, without the focus rectangle).
  const QImage& Shown() const noexcept { return shown_; }

  // platform::MapHost
  void Invalidate() override;
  void SetMouseCapture(bool capture) override;
  platform::HostSize ClientSize() const override;
  void CopyToWindow(const platform::PixelBlockView& source, const platform::HostRect& sourceRect, std::int32_t destX,
                    std::int32_t destY) override;
  void ShowFocusRect(const platform::HostRect& rect) override;
  void HideFocusRect() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // Runs one step of the control, reporting instead of letting an error out.
  template <typename Step>
  void Guarded(const char* what, Step&& step) noexcept;
  void RunPaint();

  TtavraBase* control_;
  QImage shown_;
  QRect focus_;
  bool focusVisible_ = false;
  bool paintPending_ = false;
  bool captured_ = false;
};

}  // namespace tavra::viewer
