#include "viewer/mainwindow/navigation/qt/StatusPanels.h"

#include <QLabel>
#include <QMetaObject>
#include <QPalette>
#include <QStatusBar>
#include <QThread>

namespace tavra::viewer {

namespace {
// The text stands two pixels below the panel's top.
constexpr int kTextTopMargin = 2;
}  // namespace

StatusPanels::StatusPanels(QStatusBar& bar, QObject* parent) : QObject(parent) {
  for (int i = 0; i < kStatusPanelCount; ++i) {
    auto* label = new QLabel(&bar);
    label->setFixedWidth(kStatusPanelWidths[static_cast<std::size_t>(i)]);
    label->setContentsMargins(0, kTextTopMargin, 0, 0);
    label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    if (IsRedStatusPanel(i)) {
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText, Qt::red);
      label->setPalette(palette);
    }
    bar.addWidget(label);
    labels_[static_cast<std::size_t>(i)] = label;
  }
}

void StatusPanels::OnDoneFileStat(const std::string& text, int panel) {
  if (panel < 0 || panel >= kStatusPanelCount) return;
  const QString q = QString::fromStdString(text);
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, q, panel] { SetNow(q, panel); }, Qt::QueuedConnection);
    return;
  }
  SetNow(q, panel);
}

void StatusPanels::SetHint(const std::string& text, int panel) {
  if (panel < 0 || panel >= kStatusPanelCount) return;
  labels_[static_cast<std::size_t>(panel)]->setToolTip(QString::fromStdString(text));
}

QString StatusPanels::Hint(int panel) const {
  if (panel < 0 || panel >= kStatusPanelCount) return {};
  return labels_[static_cast<std::size_t>(panel)]->toolTip();
}

void StatusPanels::SetNow(const QString& text, int panel) {
  QLabel* label = labels_[static_cast<std::size_t>(panel)];
  if (label->text() == text) return;
  label->setText(text);
  // At once, not at the next turn of the event loop: the paint may still run a while.
  if (label->isVisible()) {
    label->repaint();
    ++repaints_;
  }
}

QString StatusPanels::Text(int panel) const {
  const QLabel* label = Label(panel);
  return label != nullptr ? label->text() : QString();
}

QLabel* StatusPanels::Label(int panel) const {
  if (panel < 0 || panel >= kStatusPanelCount) return nullptr;
  return labels_[static_cast<std::size_t>(panel)];
}

}  // namespace tavra::viewer

// The meta-object code of StatusPanels.h, compiled with this source.
#include "moc_StatusPanels.cpp"
