/*
 * Shows a selection's attributes as a two-column grid under one kind button and the close button.
 * ShowFill is the way in: it sets the menu, puts the new rows into the model, then sizes grid,
 * scroll box and frame from the row count and places the panel in its parent. Painting bypasses
 * the model's data(): the delegate reads the row records through Rows(), so both share one vector.
 * Input leaves through OnPressed, OnRowChosen and OnClose, which are tested before use and may
 * stay unset.
 */
#include "viewer/mainwindow/selection/qt/SelectionPanelWidget.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QToolTip>

#include "viewer/foundation/style/ColorsImages.h"

namespace tavra::viewer {

class GridModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const GridRow& r = rows[static_cast<std::size_t>(index.row())];
    return QString::fromStdString(index.column() == 0 ? r.Key.Text : r.Value.Text);
  }
  // The swap has to sit between the two reset calls: they make attached views drop indexes into
  // the old rows, which may lie past the end of a shorter new list.
  void Replace(std::vector<GridRow> next) {
    beginResetModel();
    rows = std::move(next);
    endResetModel();
  }
  std::vector<GridRow> rows;
};

namespace {

// Reads the colour as 0xRRGGBB and ignores the top byte: 0xFF8000 gives red 255, green 128, blue
// 0.
QColor Rgb(std::uint32_t c) {
  return QColor(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF));
}

// Gives a null image when a side is not positive or the pixel buffer is short; a 16 by 16 bitmap
// needs 16 * 16 * 4 = 1024 bytes.
QImage IconOfBitmap(const TImageBGRA& b) {
  if (b.Width <= 0 || b.Height <= 0 || b.Pixels.size() < static_cast<std::size_t>(b.Width) * b.Height * 4)
    return QImage();
  // A QImage built over outside memory only points at it, so copy() is what lets the icon outlive
  // the bitmap.
  return QImage(b.Pixels.data(), b.Width, b.Height, b.Width * 4, QImage::Format_ARGB32).copy();
}

QPushButton* KindButtonWidget(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromLatin1(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

}  // namespace

// Draws the whole cell without calling the base class, in one of three layouts: plain shapefile
// value, icon with text, or coloured text. The early return comes before save(), so painter state
// stays balanced.
void GridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const std::vector<GridRow>& rows = panel_.Rows();
  if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows.size()) return;
  const GridRow& row = rows[static_cast<std::size_t>(index.row())];
  const GridCell& cell = index.column() == 0 ? row.Key : row.Value;
  QColor back = Rgb(cell.BrushColor);
  QColor text = Rgb(cell.FontColor);
  std::uint8_t style = cell.FontStyle;
  QString shown = QString::fromStdString(cell.Text);
  if (index.column() == 1) {
    // A link overrides the record's look: its colour becomes kLinkColour and its style is
    // replaced, so a bold link is drawn underlined but not bold.
    if (IsLinkValue(cell.Text)) {
      text = Rgb(kLinkColour);
      style = kFontUnderline;
    }
    shown = QLatin1Char(' ') + shown;
  }
  QFont font = option.font;
  font.setBold((style & kFontBold) != 0);
  font.setItalic((style & kFontItalic) != 0);
  font.setUnderline((style & kFontUnderline) != 0);
  font.setStrikeOut((style & kFontStrikeOut) != 0);
  painter->save();
  painter->setFont(font);
  const QRect r = option.rect;
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  const int line = r.height() - 4;
  // Tested first, so in this mode a value cell shows neither its icon nor its own brush colour.
  if (panel_.ShapeGridMode && index.column() == 1) {
    painter->fillRect(r, selected ? Rgb(kCellLightYellow) : Rgb(kCellButtonFace));
    painter->setPen(text);
    painter->drawText(QRect(r.left() + 2, r.top() + 2, r.width() - 2, line), Qt::AlignLeft | Qt::AlignTop, shown);
  } else if (cell.Icon != CellIcon::None) {
    painter->fillRect(r, selected ? Rgb(kCellLightYellow) : Rgb(kCellWindow));
    const QImage& icon = panel_.IconImage(cell.Icon);
    if (!icon.isNull()) painter->drawImage(QPoint(r.left() + 4, r.top() + 2), icon);
    painter->setPen(text);
    // Set after the icon is drawn, since the clip would cut it off; restore() lifts it again.
    painter->setClipRect(r.adjusted(20, 0, 0, 0));
    painter->drawText(QRect(r.left() + 22, r.top() + 2, r.width() - 22, line), Qt::AlignLeft | Qt::AlignTop, shown);
  } else {
    painter->fillRect(r, back);
    painter->setPen(text);
    const int width = painter->fontMetrics().horizontalAdvance(shown);
    // A 60 pixel text in a 100 pixel cell starts 40 pixels in; a text wider than the cell gives
    // max(0, negative) = 0, so its beginning stays in view.
    const int left = cell.RightAlign ? r.left() + std::max(0, r.width() - width) : r.left() + 2;
    painter->drawText(QRect(left, r.top() + 2, r.right() - left, line), Qt::AlignLeft | Qt::AlignTop, shown);
  }
  painter->restore();
}

SelectionPanelWidget::SelectionPanelWidget(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("PanelAffichSelect"));
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  const int gridWidth = kPanelWidth;
  buttons_[KindButton::Relation] = KindButtonWidget(this, "BitBtn1", "Selection : Relation");
  buttons_[KindButton::Way] = KindButtonWidget(this, "BitBtn2", "Selection : Way");
  buttons_[KindButton::Node] = KindButtonWidget(this, "BitBtn3", "Selection : Node");
  buttons_[KindButton::Shape] = KindButtonWidget(this, "BitBtn4", "Selection : Shp");
  for (auto& [kind, button] : buttons_) {
    // The four buttons lie on the same spot, which works because ShowFill shows at most the one
    // matching the fill; the 32 pixels left over hold the close button.
    button->setGeometry(0, 3, gridWidth - 32, 30);
    button->hide();
    QPushButton* b = button;
    connect(b, &QPushButton::clicked, this, [this, b] { PopMenu(b); });
  }
  close_ = new QPushButton(QStringLiteral("X"), this);
  close_->setObjectName(QStringLiteral("Button3"));
  close_->setGeometry(gridWidth - 32, 3, 30, 30);
  connect(close_, &QPushButton::clicked, this, [this] {
    if (OnClose) OnClose();
  });

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("ScrollBox1"));
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setGeometry(0, kGridScrollTop, gridWidth, 100);
  // Created without a parent because setWidget below hands it to the scroll area, which then owns
  // it; model and delegate go with the grid as its children.
  grid_ = new QTableView;
  grid_->setObjectName(QStringLiteral("StringGrid1"));
  model_ = new GridModel(grid_);
  grid_->setModel(model_);
  grid_->setItemDelegate(new GridCellDelegate(*this, grid_));
  grid_->horizontalHeader()->hide();
  grid_->verticalHeader()->hide();
  grid_->verticalHeader()->setDefaultSectionSize(kGridRowHeight);
  grid_->verticalHeader()->setMinimumSectionSize(kGridRowHeight);
  grid_->setShowGrid(false);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setMouseTracking(true);
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  grid_->setFont(font);
  grid_->setColumnWidth(0, kKeyColumnWidth);
  grid_->setColumnWidth(1, kValueColumnWidth);
  // This panel filters the grid, its viewport and the scroll box's viewport, so a wheel turn is
  // caught at whichever of them it reaches.
  grid_->viewport()->installEventFilter(this);
  grid_->installEventFilter(this);
  scroll_->setWidget(grid_);
  scroll_->viewport()->installEventFilter(this);
  // Connected after setModel, which gives the view a new selection model. Keyboard moves report
  // here as well as clicks.
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
    if (current.isValid() && OnRowChosen) OnRowChosen(current.row());
  });

  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("PopupMenu6"));
  const std::pair<const char*, const char*> items[] = {{"Fonts3", "Fonts"},
                                                       {"oogletonothing1", "Toogle style nothing"},
                                                       {"Featurechooser1", "Features"},
                                                       {"Feature1", "Feature symbol"},
                                                       {"UrlOSM1", "HTTP"},
                                                       {"JOSM2", "JOSM"},
                                                       {"Details1", "Details Relation"}};
  for (const auto& [name, caption] : items) {
    QAction* a = menu_->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    actions_[name] = a;
  }
  // The tick that ApplyMenu sets on this action shows only if the action is checkable.
  actions_["oogletonothing1"]->setCheckable(true);
  actions_["Feature1"]->setCheckable(true);
  actions_["Details1"]->setCheckable(false);
  hide();
}

SelectionPanelWidget::~SelectionPanelWidget() = default;

void SelectionPanelWidget::SetElementIcons(const TElementIcons& icons) {
  relationIcon_ = IconOfBitmap(icons.Relation);
  wayLineIcon_ = IconOfBitmap(icons.WayLine);
  grid_->viewport()->update();
}

const QImage& SelectionPanelWidget::IconImage(CellIcon icon) const {
  if (icon == CellIcon::Relation) return relationIcon_;
  if (icon == CellIcon::WayLine) return wayLineIcon_;
  return noIcon_;
}

// This is the model's live vector; the next written fill replaces its contents, so do not hold on
// to rows or iterators across ShowFill.
const std::vector<GridRow>& SelectionPanelWidget::Rows() const {
  return model_->rows;
}

// The name is the object name, not the caption; an unknown one makes at() throw std::out_of_range.
QAction& SelectionPanelWidget::Action(const char* name) const {
  return *actions_.at(name);
}

QPushButton& SelectionPanelWidget::KindButtonOf(KindButton kind) const {
  return *buttons_.at(kind);
}

void SelectionPanelWidget::PopMenu(QPushButton* button) {
  if (button == nullptr) return;
  menu_->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void SelectionPanelWidget::ApplyMenu(const PanelMenu& m) {
  Action("Fonts3").setEnabled(m.FontsEnabled);
  Action("Featurechooser1").setVisible(m.FeaturechooserVisible);
  Action("Featurechooser1").setEnabled(m.FeaturechooserEnabled);
  Action("Feature1").setVisible(m.FeatureVisible);
  Action("oogletonothing1").setVisible(m.ToggleNothingVisible);
  Action("oogletonothing1").setChecked(m.ToggleNothingChecked);
  Action("Details1").setVisible(m.DetailsVisible);
  Action("UrlOSM1").setVisible(m.UrlVisible);
  Action("JOSM2").setVisible(m.JosmVisible);
  Action("UrlOSM1").setText(QString::fromStdString(m.UrlCaption));
  Action("JOSM2").setText(QString::fromStdString(m.JosmCaption));
}

// Uses the current width, so resize first; call it again when the parent's width changes. Without
// a parent the position stays as it is.
void SelectionPanelWidget::Place() {
  if (QWidget* p = parentWidget()) move(p->width() - width() - kPanelRight, kPanelTop);
}

// The menu is applied even when fill.Written is false; rows, size and visibility are then left
// alone.
void SelectionPanelWidget::ShowFill(const PanelFill& fill, int maxHPanel) {
  ApplyMenu(fill.Menu);
  if (!fill.Written) return;
  grid_->setUpdatesEnabled(false);
  model_->Replace(fill.Rows);
  grid_->clearSelection();
  for (auto& [kind, button] : buttons_) button->setVisible(kind == fill.Button);
  grid_->setUpdatesEnabled(true);
  const PanelGeometry g = FitSelectionPanel(static_cast<int>(fill.Rows.size()), maxHPanel);
  scroll_->setVerticalScrollBarPolicy(g.ScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  if (g.ScrollBar) scroll_->verticalScrollBar()->setValue(0);
  const int gridWidth = kPanelWidth;
  // With a bar shown the grid gives up the bar's width, so that no part of it lies under the bar.
  grid_->setFixedSize(gridWidth - (g.ScrollBar ? scroll_->verticalScrollBar()->sizeHint().width() : 0), g.GridHeight);
  grid_->setColumnWidth(0, kKeyColumnWidth);
  grid_->setColumnWidth(1, kValueColumnWidth);
  scroll_->setGeometry(0, kGridScrollTop, gridWidth, g.ScrollHeight);
  resize(gridWidth, g.PanelHeight);
  Place();
  show();
  raise();
}

// Returning true swallows the event; the other paths hand it on, so the view still does its own
// selecting after the callbacks here.
bool SelectionPanelWidget::eventFilter(QObject* watched, QEvent* event) {
  const bool gridArea = watched == grid_->viewport() || watched == grid_ || watched == scroll_->viewport();
  if (!gridArea) return QFrame::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Wheel:
      event->accept();  // neither the grid scrolls nor the map zooms
      return true;
    case QEvent::MouseButtonPress:
      if (watched == grid_->viewport()) {
        const auto* m = static_cast<QMouseEvent*>(event);
        const QModelIndex at = grid_->indexAt(m->position().toPoint());
        // A press below the last row reports row -1. OnPressed runs before the view handles the
        // press, hence before OnRowChosen.
        if (OnPressed) OnPressed(at.isValid() ? at.row() : -1, m->button());
      }
      break;
    case QEvent::MouseMove:
      if (watched == grid_->viewport()) {
        const auto* m = static_cast<QMouseEvent*>(event);
        const QModelIndex at = grid_->indexAt(m->position().toPoint());
        if (!at.isValid()) break;
        const GridRow& row = model_->rows[static_cast<std::size_t>(at.row())];
        if (at.column() == 1)
          grid_->viewport()->setCursor(IsLinkValue(row.Value.Text) ? Qt::PointingHandCursor : Qt::ArrowCursor);
        const QString hint = QString::fromStdString(GridHint(row.Key.Text, row.Value.Text));
        grid_->setToolTip(hint);
        if (!hint.isEmpty())
          QToolTip::showText(m->globalPosition().toPoint(), hint, grid_);
        else
          QToolTip::hideText();
      }
      break;
    case QEvent::Leave:
      if (watched == grid_->viewport()) grid_->viewport()->setCursor(Qt::ArrowCursor);
      break;
    default:
      break;
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace tavra::viewer

// The meta-object code of SelectionPanelWidget.h, compiled with this source.
#include "moc_SelectionPanelWidget.cpp"
