// The selection panel "PanelVSTSelected": the button "Mode Selection", the
// close button "X", the candidate list and the tree of feature kinds (a
// QTreeView whose delegate draws the current entry's radio mark), and the
// multiple-selection cycle over the map control: the pointer's moves search
// the candidates of the chosen kind, the timer steps through them, Enter and
// Escape (or the map's right press and left double click) step and fix.
#pragma once

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <memory>

#include "viewer/mainwindow/selectionmode/SelectedFeatures.h"
#include "viewer/mainwindow/selectionmode/SelectionCycle.h"
#include "viewer/mapview/SelectionTavra.h"
#include "viewer/tools/qt/TreeItemModel.h"

namespace tavra::viewer {

class Ttavra;
class TMapSelection;

inline constexpr int kSelectionStatusPanel = kPanelMessages;
inline constexpr int kMapCornerClick = 5;

// What the panel asks of the main window.
struct SelectionModeHooks {
  std::function<void(int panel, const QString& text)> Status;
  // Clears the map's selection (and what shows it); none: the map's record is emptied.
  std::function<void()> CleanSelection;
  // The fixed candidate's information in the selection panel (a node, a relation).
  std::function<void()> ShowNode;
  std::function<void()> ShowRelation;
  // The member row of a sub-area in the selection panel.
  std::function<void(std::int64_t id)> ShowSubArea;
  // Asks for a paint with every layer drawn again.
  std::function<void()> Redraw;
};

// Draws a radio mark before the current entry.
class SelectedTreeDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The radio mark is no check box: a click on it changes nothing.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

class SelectionModePanel : public QWidget {
 public:
  SelectionModePanel(SelectedFeatures& features, Ttavra& map, QWidget& mapWidget, SelectionModeHooks hooks,
                     QWidget* parent = nullptr);
  ~SelectionModePanel() override;

  QTreeView& VSTSelected() const noexcept { return *view_; }
  QComboBox& ComboBox6() const noexcept { return *list_; }
  QPushButton& CloseButton() const noexcept { return *close_; }
  QPushButton& ModeButton() const noexcept { return *mode_; }
  QTimer& Timer1() noexcept { return timer_; }
  SelectionCycle& Cycle() noexcept { return cycle_; }
  // The hits of the last search under the pointer, in the cycle's order.
  const TSelectionHits& Hits() const noexcept { return hits_; }
  SelectedFeatures& Features() noexcept { return features_; }
  TreeItemModel<TSelectedTreeData>& Model() noexcept { return *model_; }
  // The cycle's step interval (500 ms in use; tests shorten it).
  void SetCycleInterval(int ms) { timer_.setInterval(ms); }
  // The row of an entry (invalid when none).
  QModelIndex RowOf(const SelectedNode* node) const { return model_->IndexOf(node); }
  // Mouse presses posted to the map by ClickMapCorner.
  int CornerClicks() const noexcept { return cornerClicks_; }

  bool SubAreaMode = false;

  // The view follows the tree again (after a build).
  void FollowTree();
  // The tree's entries listed at the zoom, and the panel sized to them.
  void UpdateVSTSelected(std::uint16_t zoom);
  void FitSelectedPanel();
  // A click on the tree: the focused entry becomes current and its kind is searched.
  void VSTSelectedClick();
  void SelectRel();
  void SearchCandidatesAtMouse(int x, int y);
  void HoverSubArea(int x, int y);
  void Timer1Timer();
  void EnterKey();
  void EscapeKey();
  void ComboBox5Change(int index);
  void FillCandidateList();
  void ResetCandidates();
  void ClickMapCorner();
  // Stops the cycle and clears its hint (the mode closes).
  void StopCycle();
  // A double click may fix: a sub-area is shown or a candidate is under the mouse.
  bool SubAreaOrCandidate() const { return SubAreaMode || !cycle_.Hint.empty(); }
  // The pointer's hint text (empty: none shown).
  QString HintText() const;

 private:
  TMapSelection* Map() const;
  std::int32_t FeatureIndex() const;
  bool ShowCurrent(TCandidateMode mode);
  void ShowHint();
  void Status(const char* text);
  void Redraw();
  void CleanSelection();

  SelectedFeatures& features_;
  Ttavra& map_;
  QPointer<QWidget> mapWidget_;
  SelectionModeHooks hooks_;
  SelectionCycle cycle_;
  TSelectionHits hits_;
  QTreeView* view_ = nullptr;
  QComboBox* list_ = nullptr;
  QPushButton* close_ = nullptr;
  QPushButton* mode_ = nullptr;
  TreeItemModel<TSelectedTreeData>* model_ = nullptr;
  QTimer timer_;
  bool following_ = false;
  int cornerClicks_ = 0;
  QPoint hintAt_;
};

}  // namespace tavra::viewer
