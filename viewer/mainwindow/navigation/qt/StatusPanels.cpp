#include "viewer/mainwindow/navigation/qt/StatusPanels.h"

#include <QLabel>
#include <QMetaObject>
#include <QPalette>
#include <QStatusBar>
#include <QThread>
#include <QWidget>

#include <algorithm>

namespace tavra::viewer {

namespace {
// The text stands two pixels below the panel's top.
constexpr int kTextTopMargin = 2;

// The panels side by side at their widths from the bar's left edge, as one
// widget: a window narrower than their sum cuts the last ones at its right
// edge instead of laying them over each other.
class PanelStrip final : public QWidget {
 public:
  explicit PanelStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StatusPanelStrip"));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  void Add(QLabel* label, int width) {
    label->setParent(this);
    label->setGeometry(right_, 0, width, height());
    right_ += width;
  }
  QSize sizeHint() const override {
    int h = 0;
    for (const QObject* child : children())
      if (const auto* label = qobject_cast<const QLabel*>(child)) h = std::max(h, label->sizeHint().height());
    return {right_, h};
  }
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    for (QObject* child : children())
      if (auto* label = qobject_cast<QLabel*>(child)) label->resize(label->width(), height());
  }

 private:
  int right_ = 0;
};
}  // namespace

StatusPanels::StatusPanels(QStatusBar& bar, QObject* parent) : QObject(parent) {
  auto* strip = new PanelStrip(&bar);
  for (int i = 0; i < kStatusPanelCount; ++i) {
    auto* label = new QLabel(strip);
    label->setContentsMargins(0, kTextTopMargin, 0, 0);
    label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    if (IsRedStatusPanel(i)) {
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText, Qt::red);
      label->setPalette(palette);
    }
    strip->Add(label, kStatusPanelWidths[static_cast<std::size_t>(i)]);
    labels_[static_cast<std::size_t>(i)] = label;
  }
  bar.addWidget(strip, 1);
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
