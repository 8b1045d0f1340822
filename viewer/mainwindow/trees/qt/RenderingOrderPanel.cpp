/*
 * Shows the rendering-order lists and turns mouse, keyboard and button input into calls on
 * RenderingOrder, which holds the order, checks, selection and drag state. The views keep only
 * what they need to tell a click from a drag. Changes come back through the list's OnChanged
 * callback, which makes the model tell its view to reload or redraw. The panel keeps one view per
 * kind, shows one at a time and sends search and reordering to that one.
 */
#include "viewer/mainwindow/trees/qt/RenderingOrderPanel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tavra::viewer {

namespace {
QColor Colour(OrderRgb c) {
  return QColor(c.R, c.G, c.B);
}
// Used both to draw the box and to decide whether a press hits it, so the two stay in agreement.
constexpr int kCheckBoxWidth = 16;
constexpr int kMarkerInset = 2;
constexpr int kTextLeft = 2;
// Room beside a button's text for its frame.
constexpr int kButtonTextMargin = 16;
}  // namespace

// --- Model -----------------------------------------------------------------------

OrderListModel::OrderListModel(RenderingOrder& list, FeatureTrees& trees, QObject* parent)
    : QAbstractListModel(parent), list_(list), trees_(trees), rows_(static_cast<int>(list.Count())) {
  list_.OnChanged = [this] { Refresh(); };
}

// Only a changed row count needs a reset, which makes the view drop its scroll position and
// current row. With an equal count, as after a move, the rows are just redrawn. An empty list has
// no first or last index to report.
void OrderListModel::Refresh() {
  const int rows = static_cast<int>(list_.Count());
  if (rows != rows_) {
    beginResetModel();
    // Changed only between the begin and end calls, because Qt expects the old row count to hold
    // until the reset starts.
    rows_ = rows;
    endResetModel();
    return;
  }
  if (rows > 0) Q_EMIT dataChanged(index(0), index(rows - 1));
}

// Gives the count last announced to the views, not the list's live one, which may already differ
// before Refresh runs. Rows have no children, hence 0 for a valid parent.
int OrderListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

QVariant OrderListModel::data(const QModelIndex& index, int role) const {
  // Tests against the live count: if the list shrank from 12 to 10 and Refresh has not run yet,
  // the view may still ask for row 11 and gets an empty value.
  if (!index.isValid() || index.row() >= static_cast<int>(list_.Count())) return {};
  const auto row = static_cast<std::size_t>(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(RenderingOrder::ItemCaption(index.row(), list_.Item(row).Text));
    case Qt::ToolTipRole:
      // The whole text without the position, useful where the narrow list cuts the caption off.
      return QString::fromStdString(list_.Item(row).Text);
    case Qt::CheckStateRole:
      return list_.Item(row).Checked ? Qt::Checked : Qt::Unchecked;
    default:
      return {};
  }
}

Qt::ItemFlags OrderListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
  if (list_.Enabled(static_cast<std::size_t>(index.row()))) f |= Qt::ItemIsEnabled;
  return f;
}

// Passes the wanted state on to the list and sends no dataChanged itself; in this model that
// signal comes from Refresh alone.
bool OrderListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole) return false;
  list_.ClickCheck(index.row(), static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked, trees_);
  return true;
}

// --- Delegate ----------------------------------------------------------------------

void OrderItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto row = static_cast<std::size_t>(index.row());
  if (row >= list_.Count()) return;
  painter->save();
  // Colours come from the list, not from the view's selection state, so the selected rule has to
  // be marked through Background and TextColour.
  painter->fillRect(option.rect, Colour(list_.Background(row)));
  QStyleOptionButton box;
  box.rect = QRect(option.rect.left(), option.rect.top(), kCheckBoxWidth, option.rect.height());
  // The box is drawn as enabled even for a disabled rule, and the press handler likewise passes a
  // click on it to the list without asking Enabled.
  box.state = (list_.Item(row).Checked ? QStyle::State_On : QStyle::State_Off) | QStyle::State_Enabled;
  QApplication::style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter);
  painter->setPen(Colour(list_.TextColour(row)));
  QFont font = option.font;
  font.setBold(false);
  font.setItalic(false);
  painter->setFont(font);
  // For an item starting at x = 0 the text begins at 16 + 2 = 18, just right of the check box.
  const QRect text = option.rect.adjusted(kCheckBoxWidth + kTextLeft, 0, 0, 0);
  painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    QString::fromStdString(RenderingOrder::ItemCaption(index.row(), list_.Item(row).Text)));
  painter->restore();
}

// The fixed height makes all items equally tall, which setUniformItemSizes in the list view relies
// on.
QSize OrderItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return {QStyledItemDelegate::sizeHint(option, index).width(), kOrderRowHeight};
}

// --- List view ---------------------------------------------------------------------

OrderListView::OrderListView(RenderingOrder& list, FeatureTrees& trees, QWidget* parent)
    : QListView(parent), list_(list), trees_(trees), model_(list, trees, this), delegate_(list, this) {
  setModel(&model_);
  setItemDelegate(&delegate_);
  setUniformItemSizes(true);
  // Selecting and dragging are done by RenderingOrder through the mouse handlers below, so Qt's
  // own versions are switched off to avoid a second, differing state.
  setSelectionMode(QAbstractItemView::NoSelection);
  setDragEnabled(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Gives -1 where there is no item; DragOver and Drop receive that value too when the pointer is
// off the rows.
int OrderListView::RowAt(const QPoint& at) const {
  const QModelIndex index = indexAt(at);
  return index.isValid() ? index.row() : -1;
}

void OrderListView::FollowList() {
  // An empty list has no row to scroll to, and clamp needs an upper bound that is not below its
  // lower one.
  if (list_.Count() == 0) return;
  scrollTo(model_.index(std::clamp(list_.TopItem(), 0, list_.Last())), QAbstractItemView::PositionAtTop);
}

// A left press does not reach QListView, and neither does the release, so the delegate's built-in
// check box handling cannot toggle the same box again.
void OrderListView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QListView::mousePressEvent(event);
  const QPoint at = event->position().toPoint();
  const int row = RowAt(at);
  pressAt_ = at;
  pressed_ = true;
  dragging_ = false;
  if (row < 0) return;
  // With the item's left edge at 0, x from 0 to 15 toggles the box and 16 onwards selects the
  // rule. Clearing pressed_ keeps a press on the box from turning into a drag.
  if (at.x() < visualRect(model_.index(row)).left() + kCheckBoxWidth) {
    list_.ClickCheck(row, !list_.Item(static_cast<std::size_t>(row)).Checked, trees_);
    pressed_ = false;
    return;
  }
  list_.Select(row);
  if (OnItemClicked) OnItemClicked(row);
}

// A drag starts only once the pointer has moved far enough, so a slightly shaky click stays a
// click. With a distance of 10, going from (50, 40) to (54, 43) adds up to 7 and does nothing,
// while (57, 44) gives 11 and starts it. StartDrag runs once, before the first DragOver.
void OrderListView::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
  const QPoint at = event->position().toPoint();
  if (!dragging_) {
    if ((at - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
    dragging_ = true;
    list_.StartDrag();
  }
  list_.DragOver(RowAt(at));
  viewport()->update();
}

// Drop is called only if a drag really began; a plain click was already dealt with on the press.
void OrderListView::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_ && event->button() == Qt::LeftButton) list_.Drop(RowAt(event->position().toPoint()));
  pressed_ = dragging_ = false;
  viewport()->update();
}

void OrderListView::keyPressEvent(QKeyEvent* event) {
  // Every key pressed with Ctrl ends here, whether it moves a rule or not; other keys keep
  // QListView's behaviour.
  if (event->modifiers() & Qt::ControlModifier) {
    if (event->key() == Qt::Key_U) list_.MoveUp();
    if (event->key() == Qt::Key_D) list_.MoveDown();
    viewport()->update();
    return;
  }
  QListView::keyPressEvent(event);
}

void OrderListView::paintEvent(QPaintEvent* event) {
  // The items are painted first, so that the marker lies on top of them.
  QListView::paintEvent(event);
  const int target = list_.DropIndex();
  // No marker without a valid target, or while the pointer is over the dragged item itself, where
  // a drop would change nothing.
  if (!dragging_ || !list_.DragFlag() || target < 0 || target == list_.DragIndex()) return;
  // The red line across the target: inside its bottom edge when moving down, its top edge when moving up.
  const QRect r = visualRect(model_.index(target));
  // With unscrolled rows of 16 pixels, dragging item 2 down to 5 draws at 95 - 2 = 93, and
  // dragging 5 up to 2 draws at 32 + 2 = 34.
  const int y = list_.DragIndex() < target ? r.bottom() - kMarkerInset : r.top() + kMarkerInset;
  QPainter painter(viewport());
  painter.setPen(QPen(Qt::red, 1));
  painter.drawLine(r.left(), y, r.right(), y);
  ++markers_;
}

// --- Panel -------------------------------------------------------------------------

RenderingOrderPanel::RenderingOrderPanel(FeatureTrees& trees, std::array<RenderingOrder*, kStyleKindCount> lists,
                                         QWidget* parent)
    : QWidget(parent) {
  setFixedWidth(kOrderPanelWidth);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* head = new QHBoxLayout();
  title_ = new QLabel(this);
  close_ = new QPushButton(QStringLiteral("X"), this);
  close_->setFixedWidth(24);
  head->addWidget(title_, 1);
  head->addWidget(close_);
  layout->addLayout(head);
  auto* searchBar = new QHBoxLayout();
  search_ = new QLineEdit(this);
  auto* find = new QPushButton(QStringLiteral("Search"), this);
  count_ = new QLineEdit(this);
  count_->setReadOnly(true);
  count_->setFixedWidth(40);
  searchBar->addWidget(search_, 1);
  searchBar->addWidget(find);
  searchBar->addWidget(count_);
  layout->addLayout(searchBar);
  auto* moveBar = new QHBoxLayout();
  selected_ = new QLineEdit(this);
  selected_->setReadOnly(true);
  target_ = new QSpinBox(this);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  auto* reorder = new QLabel(QStringLiteral("reorder to"), this);
  // In the panel's narrow width the label and the button keep their whole texts; the item's name gives way.
  reorder->setMinimumWidth(reorder->sizeHint().width());
  ok_->setFixedWidth(ok_->fontMetrics().horizontalAdvance(ok_->text()) + kButtonTextMargin);
  moveBar->addWidget(selected_, 1);
  moveBar->addWidget(reorder);
  moveBar->addWidget(target_);
  moveBar->addWidget(ok_);
  layout->addLayout(moveBar);
  for (const StyleKind k : {StyleKind::Node, StyleKind::Line, StyleKind::Area}) {
    auto* view = new OrderListView(*lists[static_cast<std::size_t>(k)], trees, this);
    views_[static_cast<std::size_t>(k)] = view;
    layout->addWidget(view, 1);
    // Runs for clicks on an item's text, not on its check box. A disabled rule greys out the
    // reorder controls and leaves their old contents in place.
    view->OnItemClicked = [this, view](int position) {
      const bool enabled = view->List().Enabled(static_cast<std::size_t>(position));
      selected_->setEnabled(enabled);
      target_->setEnabled(enabled);
      ok_->setEnabled(enabled);
      if (!enabled) return;
      selected_->setText(QString::fromStdString(view->List().Item(static_cast<std::size_t>(position)).Text));
      // The range must come before the value, since a spin box limits the value to its present
      // range. With the default maximum of 99, position 150 would otherwise show as 99.
      target_->setRange(0, view->List().Last());
      target_->setValue(position);
    };
  }
  QObject::connect(close_, &QPushButton::clicked, this, [this] {
    // Tested at the time of the click, so the owner can set OnClose after building the panel.
    if (OnClose) {
      OnClose();
    } else {
      hide();
    }
  });
  QObject::connect(find, &QPushButton::clicked, this, [this] { Search(); });
  QObject::connect(ok_, &QPushButton::clicked, this, [this] { MoveToTarget(); });
  // Has to follow the loop above, because it uses the title and all the views.
  ShowKind(StyleKind::Area);
}

// kind_ is set first because Visible() depends on it, as do later searches and moves. The hidden
// views take no room in the layout, so the shown one gets the full height.
void RenderingOrderPanel::ShowKind(StyleKind kind) {
  kind_ = kind;
  title_->setText(QString::fromUtf8(RenderingOrderTitle(kind)));
  for (const StyleKind k : {StyleKind::Node, StyleKind::Line, StyleKind::Area}) ListView(k).setVisible(k == kind);
  Visible().FollowList();
}

void RenderingOrderPanel::Search() {
  const std::size_t found = Visible().List().Search(search_->text().toStdString());
  count_->setText(QString::number(found));
}

// The target's range was set by the last click on an enabled item, from 0 to that list's last
// position.
void RenderingOrderPanel::MoveToTarget() {
  Visible().List().MoveToPosition(target_->value());
  Visible().viewport()->update();
}

// The parent owns the panel; without one the caller has to delete it. The lists and trees are held
// by reference and must outlive it.
RenderingOrderPanel* CreateRenderingOrderPanel(FeatureTrees& trees, std::array<RenderingOrder*, kStyleKindCount> lists,
                                               QWidget* parent) {
  return new RenderingOrderPanel(trees, lists, parent);
}

}  // namespace tavra::viewer
