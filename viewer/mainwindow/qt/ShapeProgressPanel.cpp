/*
 * Draws a small panel centred over its parent that reports an import: Step stores the caption and
 * the share, and paintEvent draws both from those two members. The work may hold the GUI thread,
 * so Step ends with repaint, which paints at once, where update would wait for the event loop. The
 * caption keeps the raw percentage, while the bar uses the one clamped to 0 to 100.
 */
#include "viewer/mainwindow/qt/ShapeProgressPanel.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tavra::viewer {

namespace {
constexpr int kShapeProgressWidth = 420;
constexpr int kShapeProgressHeight = 26;
constexpr int kShapeCaptionTop = 6;
}  // namespace

QString ShapeProgressCaption(const std::string& name, std::int32_t percent, std::int32_t seconds) {
  QString caption = QStringLiteral("Loading ") + QString::fromStdString(name) + QStringLiteral(".SHP");
  if (percent != 0) caption += QStringLiteral("        %1%   %2 s").arg(percent).arg(seconds);
  return caption;
}

QString ShapeProgressStatus(std::int32_t percent, std::int32_t seconds) {
  return QStringLiteral("%1%  %2 s").arg(percent).arg(seconds);
}

ShapeProgressPanel::ShapeProgressPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ShapeProgress"));
  resize(kShapeProgressWidth, kShapeProgressHeight);
  hide();
}

void ShapeProgressPanel::Step(const std::string& name, std::int32_t percent, std::int32_t seconds) {
  caption_ = ShapeProgressCaption(name, percent, seconds);
  percent_ = std::clamp(percent, 0, 100);
  if (QWidget* over = parentWidget()) move((over->width() - width()) / 2, (over->height() - height()) / 2);
  show();
  raise();
  repaint();
}

void ShapeProgressPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setPen(Qt::black);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  // At 50 percent of the 420 pixel width this gives 210, and the bar covers columns 1 to 209,
  // inside the frame. At 0 it gives 0 and no bar is drawn.
  const int filled = static_cast<int>(std::lround(percent_ * width() / 100.0));
  if (filled > 1)
    p.fillRect(QRect(QPoint(1, 1), QPoint(filled - 1, height() - 2)), QColor::fromRgb(kShapeProgressFill));
  const QRect text(0, kShapeCaptionTop, width(), height() - kShapeCaptionTop);
  p.drawText(text, Qt::AlignHCenter | Qt::AlignTop, caption_);
}

}  // namespace tavra::viewer
