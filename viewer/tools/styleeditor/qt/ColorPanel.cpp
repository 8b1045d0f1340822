/*
 * A frame fills its whole background with one colour, set through its palette, and emits Clicked
 * when the left button is pressed. SetColor takes red from the low byte, so 0x0000FF shows pure
 * red. A press leaves the bevel as it is; the owner changes that with SetLowered.
 */
#include "viewer/tools/styleeditor/qt/ColorPanel.h"

#include <QMouseEvent>

namespace tavra::viewer::qt {

TColorPanelWidget::TColorPanelWidget(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Raised);
  setLineWidth(2);
  setAutoFillBackground(true);
  setMinimumSize(40, 20);
  setCursor(Qt::PointingHandCursor);
  SetColor(0);
}

void TColorPanelWidget::SetColor(std::uint32_t panelColor) {
  color_ = panelColor;
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(static_cast<int>(panelColor & 0xFF), static_cast<int>((panelColor >> 8) & 0xFF),
                                      static_cast<int>((panelColor >> 16) & 0xFF)));
  setPalette(p);
}

void TColorPanelWidget::SetLowered(bool lowered) {
  setFrameShadow(lowered ? QFrame::Sunken : QFrame::Raised);
}

void TColorPanelWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Q_EMIT Clicked();
  QFrame::mousePressEvent(event);
}

}  // namespace tavra::viewer::qt

// The meta-object code of ColorPanel.h, compiled with this source.
#include "moc_ColorPanel.cpp"
