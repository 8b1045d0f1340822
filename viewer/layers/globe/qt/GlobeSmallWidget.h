// The small globe's window: the map control's Qt host around TGlobeSmall,
// made round by an elliptic mask (clicks outside the disc reach the window
// below), moved over its parent by a left drag with Ctrl held, which our own
// mouse tracking follows and which ends clamped inside the parent.
#pragma once

#include <QPoint>

#include "viewer/foundation/control/qt/TavraMapWidget.h"
#include "viewer/layers/globe/TGlobeSmall.h"

namespace tavra::viewer {

class GlobeSmallWidget : public TavraMapWidget {
  Q_OBJECT

 public:
  // `globe` must outlive the widget; `parent` is the main view's parent.
  GlobeSmallWidget(TGlobeSmall& globe, QWidget* parent);

  // Follows the main view and its window: Init of the globe, the first
  // place, the size and the round mask.
  void Follow(TtavraBase& big, QWidget& bigWindow);
  bool Dragging() const noexcept { return dragging_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void ApplyMask();

  TGlobeSmall& globe_;
  bool dragging_ = false;
  QPoint dragStart_;  // global position of the press
  QPoint startPos_;   // window position at the press
};

}  // namespace tavra::viewer
