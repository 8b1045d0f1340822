// The selection panel over the map's right edge: the four kind buttons
// ("Selection : Relation", "Selection : Way", "Selection : Node",
// "Selection : Shp") that open the panel menu, the close button, and the
// attribute grid in a scroll box: two columns drawn cell by cell from their
// records (links blue and underlined, icons, the id row), a hand cursor and
// a hint over the rows, no scrolling by the wheel.
#pragma once

#include <QFrame>
#include <QImage>
#include <QStyledItemDelegate>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "viewer/mainwindow/selection/SelectionPanel.h"

class QAction;
class QMenu;
class QPushButton;
class QScrollArea;
class QTableView;

namespace tavra::viewer {

class GridModel;
struct TElementIcons;

class SelectionPanelWidget : public QFrame {
  Q_OBJECT

 public:
  explicit SelectionPanelWidget(QWidget* parent);
  ~SelectionPanelWidget() override;

  // Writes a fill's rows and menu state and shows the panel fitted to them
  // (a fill that wrote nothing changes nothing).
  void ShowFill(const PanelFill& fill, int maxHPanel);
  void ApplyMenu(const tavra::viewer::PanelMenu& menu);
  // Places the panel at the right edge of its parent.
  void Place();

  const std::vector<GridRow>& Rows() const;
  // The element icons the grid draws beside member rows (none until set).
  void SetElementIcons(const TElementIcons& icons);
  const QImage& IconImage(CellIcon icon) const;
  QTableView& Grid() const { return *grid_; }
  QScrollArea& ScrollBox() const { return *scroll_; }
  QMenu& PopupMenu6() const { return *menu_; }
  QAction& Action(const char* name) const;
  QPushButton& KindButtonOf(KindButton kind) const;
  QPushButton& CloseButton() const { return *close_; }

  // The grid shows a shapefile record (its value cells drawn plainly).
  bool ShapeGridMode = false;
  // A press on a row (any button), a row chosen, the close button.
  std::function<void(int row, Qt::MouseButton button)> OnPressed;
  std::function<void(int row)> OnRowChosen;
  std::function<void()> OnClose;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PopMenu(QPushButton* button);

  QScrollArea* scroll_ = nullptr;
  QTableView* grid_ = nullptr;
  GridModel* model_ = nullptr;
  QMenu* menu_ = nullptr;
  QPushButton* close_ = nullptr;
  std::map<KindButton, QPushButton*> buttons_;
  std::map<std::string, QAction*> actions_;
  QImage relationIcon_;
  QImage wayLineIcon_;
  QImage noIcon_;
};

// Draws one grid cell from its record.
class GridCellDelegate : public QStyledItemDelegate {
 public:
  GridCellDelegate(const SelectionPanelWidget& panel, QObject* parent) : QStyledItemDelegate(parent), panel_(panel) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const SelectionPanelWidget& panel_;
};

}  // namespace tavra::viewer
