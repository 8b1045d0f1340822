/*
 * Shows the selected tile's label and value pairs in a two-column, read-only grid. FormUpdate asks
 * the host for the tile, rebuilds the rows and fits the window height to them; showEvent calls it
 * after reporting the window open, and closeEvent reports it closed. While the window stays open,
 * a new selection appears only when FormUpdate is called again.
 */
#include "viewer/tools/dialogs/qt/TForm24.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "viewer/tools/dialogs/SmallDialogs.h"

namespace tavra::viewer::qt {

TForm24::TForm24(TTileInfoHost host, QWidget* parent) : QWidget(parent, Qt::Tool), host_(std::move(host)) {
  setObjectName(QStringLiteral("Form24"));
  setWindowTitle(QStringLiteral(" Info Tile"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  StringGrid3_ = new QTableWidget(0, 2, this);
  StringGrid3_->setObjectName(QStringLiteral("StringGrid3"));
  QFont small = StringGrid3_->font();
  small.setPointSize(8);
  StringGrid3_->setFont(small);
  StringGrid3_->horizontalHeader()->hide();
  StringGrid3_->verticalHeader()->hide();
  StringGrid3_->setColumnWidth(0, 100);
  StringGrid3_->setColumnWidth(1, 120);
  StringGrid3_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(StringGrid3_);
  resize(224, 200);
}

void TForm24::FormUpdate() {
  std::int32_t area = 0;
  const MapTileOSM* tile = host_.SelectedTile ? host_.SelectedTile(area) : nullptr;
  StringGrid3_->setUpdatesEnabled(false);
  // decltype does not evaluate its operand, so a null tile is not dereferenced; it only names the
  // type of an empty result, which leaves the grid with zero rows.
  const auto rows = tile != nullptr ? TileInfoRows(*tile, area) : decltype(TileInfoRows(*tile, area)){};
  StringGrid3_->setRowCount(static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const QString label = QString::fromStdString(rows[r].first);
    const QString value = QString::fromStdString(rows[r].second);
    const QString hint = label + QStringLiteral("  ") + value;
    auto* a = new QTableWidgetItem(label);
    auto* b = new QTableWidgetItem(value);
    a->setToolTip(hint);
    b->setToolTip(hint);
    // The grid takes ownership of the items and deletes the ones they replace.
    StringGrid3_->setItem(static_cast<int>(r), 0, a);
    StringGrid3_->setItem(static_cast<int>(r), 1, b);
  }
  StringGrid3_->setUpdatesEnabled(true);
  const int rowHeight = StringGrid3_->verticalHeader()->defaultSectionSize();
  // One row height is added beyond the rows: 9 rows of 30 pixels with the grid at y 0 give 10 * 30
  // + 24 = 324.
  resize(width(), (static_cast<int>(rows.size()) + 1) * rowHeight + StringGrid3_->y() + 24);
}

void TForm24::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (host_.SetOpen) host_.SetOpen(true);
  FormUpdate();
}

void TForm24::closeEvent(QCloseEvent* event) {
  if (host_.SetOpen) host_.SetOpen(false);
  QWidget::closeEvent(event);
}

}  // namespace tavra::viewer::qt

// The meta-object code of TForm24.h, compiled with this source.
#include "moc_TForm24.cpp"
