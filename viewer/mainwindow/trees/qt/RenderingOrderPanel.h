// The rendering-order panel: one list per rule kind, of which the panel
// shows the one of the chosen kind. Items are drawn in the list's colours
// with their position padded to three characters; a drag is handled by the
// list itself, which draws a red marker line across the target item; Ctrl+U
// and Ctrl+D move the selected rule one place. The main window adds it with
// CreateRenderingOrderPanel.
#pragma once

#include <QAbstractListModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QWidget>

#include <array>
#include <functional>

#include "viewer/mainwindow/trees/FeatureTrees.h"
#include "viewer/mainwindow/trees/RenderingOrder.h"

namespace tavra::viewer {

inline constexpr int kOrderPanelWidth = 200;
inline constexpr int kOrderRowHeight = 16;

class OrderListModel : public QAbstractListModel {
 public:
  OrderListModel(RenderingOrder& list, FeatureTrees& trees, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  RenderingOrder& List() noexcept { return list_; }
  // Tells the views the list changed.
  void Refresh();

 private:
  RenderingOrder& list_;
  FeatureTrees& trees_;
  int rows_ = 0;
};

// Draws an item: background and text colours of the list, "  3 text".
class OrderItemDelegate : public QStyledItemDelegate {
 public:
  explicit OrderItemDelegate(RenderingOrder& list, QObject* parent = nullptr)
      : QStyledItemDelegate(parent), list_(list) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  RenderingOrder& list_;
};

class OrderListView : public QListView {
 public:
  OrderListView(RenderingOrder& list, FeatureTrees& trees, QWidget* parent = nullptr);
  OrderListModel& Model() noexcept { return model_; }
  RenderingOrder& List() noexcept { return list_; }
  // Scrolls so that the list's top item is the first row shown.
  void FollowList();
  // Fired after a click on an item (the window hands its rule to the editor).
  std::function<void(int position)> OnItemClicked;
  // How often the marker line was drawn (a drag in progress).
  int MarkersDrawn() const noexcept { return markers_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int RowAt(const QPoint& at) const;
  RenderingOrder& list_;
  FeatureTrees& trees_;
  OrderListModel model_;
  OrderItemDelegate delegate_;
  QPoint pressAt_;
  bool pressed_ = false;
  bool dragging_ = false;
  int markers_ = 0;
};

class RenderingOrderPanel : public QWidget {
 public:
  RenderingOrderPanel(FeatureTrees& trees, std::array<RenderingOrder*, kStyleKindCount> lists,
                      QWidget* parent = nullptr);
  // Shows the list of a kind under its title.
  void ShowKind(StyleKind kind);
  OrderListView& ListView(StyleKind kind) const { return *views_[static_cast<std::size_t>(kind)]; }
  QLabel& Title() const { return *title_; }
  QLineEdit& SearchText() const { return *search_; }
  QLineEdit& MatchCount() const { return *count_; }
  QSpinBox& Target() const { return *target_; }
  QPushButton& CloseButton() const { return *close_; }
  // The "X" button: the window closes the panel's dock (empty: the panel hides).
  std::function<void()> OnClose;
  void Search();
  void MoveToTarget();

 private:
  OrderListView& Visible() const { return ListView(kind_); }
  std::array<OrderListView*, kStyleKindCount> views_{};
  StyleKind kind_ = StyleKind::Area;
  QLabel* title_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLineEdit* count_ = nullptr;
  QLineEdit* selected_ = nullptr;
  QSpinBox* target_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* close_ = nullptr;
};

RenderingOrderPanel* CreateRenderingOrderPanel(FeatureTrees& trees, std::array<RenderingOrder*, kStyleKindCount> lists,
                                               QWidget* parent);

}  // namespace tavra::viewer
