// The rendering-order list of one rule kind: every rule of the kind at its
// drawing position, with a check mark that switches the rule. The user moves
// a rule one place, drags it or types its target; each move swaps the orders
// of neighbouring entries, in the rule entries and in their rule records, and
// re-sorts the kind's drawing-order list, so that within a kind the orders
// stay 0 to n - 1 and list position i always shows the entry of order i.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "viewer/foundation/style/JosmRules.h"
#include "viewer/mainwindow/trees/FeatureTrees.h"

namespace tavra::viewer {

// Line positions above this can be neither dragged nor targeted.
inline constexpr int kLastDraggableLine = 138;
// A rule shown in its list gets up to this many entries above it.
inline constexpr int kOrderRowsAbove = 5;
inline constexpr std::size_t kOrderPositionWidth = 3;

struct OrderItem {
  std::string Text;             // the rule's text without its prefix, "_" shown as blanks
  FeatureNode* Node = nullptr;  // the rule's row in its feature tree
  TJosm* Josm = nullptr;
  bool Checked = false;
};

struct OrderRgb {
  std::uint8_t R = 0, G = 0, B = 0;
  friend bool operator==(const OrderRgb&, const OrderRgb&) = default;
};
inline constexpr OrderRgb kOrderBackground{249, 249, 249};
inline constexpr OrderRgb kOrderMarkedBackground{192, 220, 192};
inline constexpr OrderRgb kOrderSelectedBackground{145, 201, 247};
inline constexpr OrderRgb kOrderText{0, 0, 0};
inline constexpr OrderRgb kOrderUncheckedSelectedText{255, 255, 255};
inline constexpr OrderRgb kOrderUncheckedText{150, 150, 150};
inline constexpr OrderRgb kOrderDisabledText{150, 150, 250};

inline constexpr const char* kOrderTitleArea = "Rendering Order Areas";
inline constexpr const char* kOrderTitleLine = "Rendering Order Lines";
inline constexpr const char* kOrderTitleNode = "Rendering Order Nodes";
const char* RenderingOrderTitle(StyleKind kind) noexcept;

class RenderingOrder {
 public:
  explicit RenderingOrder(StyleKind kind) : kind_(kind) {}

  // Fired after the list changed (the view repaints).
  std::function<void()> OnChanged;
  // Fired after two entries swapped their drawing orders (the map repaints).
  std::function<void()> OnOrderChanged;

  StyleKind Kind() const noexcept { return kind_; }
  // Fills the list from the kind's table and drawing-order list, each item
  // bound to its entry's row in `tree`. Entries whose orders are not 0 to
  // n - 1 are listed by (order, feature number) and renumbered.
  void Fill(TabJosm& table, PtTabJosm& order, const FeatureTrees& trees);

  std::size_t Count() const noexcept { return items_.size(); }
  const OrderItem& Item(std::size_t i) const { return items_.at(i); }
  // An item is enabled while its row is listed at the current zoom band.
  bool Enabled(std::size_t i) const;
  int Last() const noexcept { return static_cast<int>(items_.size()) - 1; }

  int Selected() const noexcept { return selected_; }
  void Select(int position);
  int TopItem() const noexcept { return top_; }
  void SetTopItem(int top) { top_ = top; }
  // Shows the rule of that order with up to five entries above it and selects it.
  void ShowOrder(int position);

  // Swaps the entries at two positions; nothing without a selected item.
  bool MoveDragDrop(int dep, int arr);
  // Ctrl+U and Ctrl+D: one place with the selected item.
  bool MoveUp();
  bool MoveDown();

  // Dragging: start on the selected item, pass over a target (-1: no item),
  // drop on a target (-1: the empty space below the last item, which means
  // the last position).
  void StartDrag();
  bool DragFlag() const noexcept { return dragFlag_; }
  int DragIndex() const noexcept { return dragIndex_; }
  int DropIndex() const noexcept { return dropIndex_; }
  // True while the drop is accepted; the marker line stands at DropIndex().
  bool DragOver(int target);
  bool Drop(int target);
  // The typed target; clamps to the list.
  bool MoveToPosition(int target);

  // Marks the enabled items whose text contains `text` (case-sensitive);
  // returns how many. An empty text marks none.
  std::size_t Search(const std::string& text);

  // The rule at a position (null outside the list).
  TJosm* RuleAt(int position) const noexcept;

  // The check mark of an item from the user: switches the rule and checks
  // or unchecks its row through the trees' check handling.
  void ClickCheck(int position, bool checked, FeatureTrees& trees);
  // The trees keep the item of an order in step: check mark and enabling.
  void SyncItem(std::uint16_t ordre, bool checked, bool enabled);
  // Tells the view to repaint.
  void Repaint();

  // What a view draws for an item.
  static std::string ItemCaption(int position, const std::string& text);
  OrderRgb Background(std::size_t i) const;
  OrderRgb TextColour(std::size_t i) const;

 private:
  bool LineLimited(int position) const noexcept;
  void SetOrder(TJosm& entry, const FeatureNode* node, std::uint16_t ordre) const;
  void MoveStepwise(int from, int to);

  StyleKind kind_;
  TabJosm* table_ = nullptr;
  PtTabJosm* order_ = nullptr;
  std::vector<OrderItem> items_;
  int selected_ = -1;
  int top_ = 0;
  int dragIndex_ = -1;
  int dropIndex_ = -1;
  int dropIndexPrev_ = -1;
  bool dragFlag_ = false;
};

// The line rule shown at a position of the line list (the style editor's look-up).
TJosm* SearchRuleLine(const RenderingOrder& lineList, int position) noexcept;

}  // namespace tavra::viewer
