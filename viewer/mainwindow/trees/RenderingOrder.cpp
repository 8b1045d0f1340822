/*
 * Keeps a list of rules in drawing order in step with the rule entries, their rule records and the
 * drawing list built from them. Fill must run first, because the moves work on the table, order
 * and entry pointers it stores. Keyboard steps, drops and typed targets all end in MoveDragDrop,
 * where two entries trade orders and the drawing list is rebuilt. Search marks live in the feature
 * tree's rows, and a clicked check mark is passed on to that tree.
 */
#include "viewer/mainwindow/trees/RenderingOrder.h"

#include <algorithm>
#include <numeric>

#include "viewer/foundation/style/StyleFolders.h"

namespace tavra::viewer {

const char* RenderingOrderTitle(StyleKind kind) noexcept {
  switch (kind) {
    case StyleKind::Area:
      return kOrderTitleArea;
    case StyleKind::Line:
      return kOrderTitleLine;
    case StyleKind::Node:
      return kOrderTitleNode;
  }
  return "";
}

void RenderingOrder::Fill(TabJosm& table, PtTabJosm& order, const FeatureTrees& trees) {
  table_ = &table;
  order_ = &order;
  items_.clear();
  // Position i shows the entry of order i: rank the entries by (order, number)
  // so that a table whose orders are not 0..n-1 still lists each entry once.
  std::vector<std::size_t> rank(table.size());
  std::iota(rank.begin(), rank.end(), std::size_t{0});
  // Sorts indices, not entries, so the entries keep their addresses. Orders 4, 4 and 9 end up as
  // 0, 1 and 2, the two equal ones going by feature number.
  std::stable_sort(rank.begin(), rank.end(), [&](std::size_t a, std::size_t b) {
    return std::pair(table[a].Ordre, table[a].Idx) < std::pair(table[b].Ordre, table[b].Idx);
  });
  bool renumbered = false;
  for (std::size_t i = 0; i < rank.size(); ++i) {
    // The item keeps this address, so the table's entries must stay in place while the list is in
    // use.
    TJosm& e = table[rank[i]];
    FeatureNode* node = trees.NodeOfEntry(kind_, &e);
    if (e.Ordre != i) {
      SetOrder(e, node, static_cast<std::uint16_t>(i));
      renumbered = true;
    }
    OrderItem item;
    item.Text = e.StrKVOldTavra.size() > 2 ? e.StrKVOldTavra.substr(2) : std::string();
    std::replace(item.Text.begin(), item.Text.end(), '_', ' ');
    item.Node = node;
    item.Josm = &e;
    item.Checked = e.visible;
    items_.push_back(std::move(item));
  }
  // The drawing list is rebuilt only when an order changed or its length doesn't match the table.
  if (renumbered || order.size() != table.size()) order = DrawingOrder(table);
  selected_ = items_.empty() ? -1 : 0;
  top_ = 0;
  dragFlag_ = false;
  Repaint();
}

// An entry without a tree row counts as disabled. An index past the end throws, through at().
bool RenderingOrder::Enabled(std::size_t i) const {
  const OrderItem& item = items_.at(i);
  return item.Node != nullptr && item.Node->data.Shown;
}

void RenderingOrder::Select(int position) {
  selected_ = position >= 0 && position <= Last() ? position : -1;
  // The typed move acts on dragIndex_, not on selected_, so selecting an enabled item also makes
  // it the one to move.
  if (selected_ >= 0 && Enabled(static_cast<std::size_t>(selected_))) dragIndex_ = selected_;
  Repaint();
}

void RenderingOrder::ShowOrder(int position) {
  // Position 12 puts item 7 at the top; positions up to 5 start the view at item 0.
  top_ = position <= kOrderRowsAbove ? 0 : position - kOrderRowsAbove;
  Select(position);
}

void RenderingOrder::SetOrder(TJosm& entry, const FeatureNode* node, std::uint16_t ordre) const {
  entry.Ordre = ordre;
  switch (kind_) {
    case StyleKind::Area:
      if (entry.RuleArea) entry.RuleArea->Ordre = ordre;
      break;
    case StyleKind::Line:
      if (entry.RuleLine) entry.RuleLine->Ordre = ordre;
      break;
    case StyleKind::Node: {
      // The row's special byte takes precedence over the entry's. It decides whether the
      // place-population record or the plain node record receives the order.
      const std::uint8_t special = node != nullptr ? node->data.ByteTypeKVSpecial : entry.ByteTypeKVSpecial;
      if (KVSpecialFromByte(special).Has(TTypeKVSpecial::typenodeplacepop) && entry.RuleNodePlacePop)
        entry.RuleNodePlacePop->Ordre = ordre;
      else if (entry.RuleNode)
        entry.RuleNode->Ordre = ordre;
      break;
    }
  }
}

// Each entry first takes the other's position as its order, then the items change places, so the
// item at position i still holds order i. The drawing list is rebuilt before OnOrderChanged fires,
// so the listener sees the new order.
bool RenderingOrder::MoveDragDrop(int dep, int arr) {
  if (selected_ < 0 || dep < 0 || arr < 0 || dep > Last() || arr > Last() || dep == arr) return false;
  OrderItem& p = items_[static_cast<std::size_t>(dep)];
  OrderItem& q = items_[static_cast<std::size_t>(arr)];
  SetOrder(*p.Josm, p.Node, static_cast<std::uint16_t>(arr));
  SetOrder(*q.Josm, q.Node, static_cast<std::uint16_t>(dep));
  std::swap(p, q);
  if (table_ != nullptr && order_ != nullptr) *order_ = DrawingOrder(*table_);
  Repaint();
  if (OnOrderChanged) OnOrderChanged();
  return true;
}

bool RenderingOrder::MoveUp() {
  if (selected_ <= 0) return false;
  MoveDragDrop(selected_, selected_ - 1);
  // MoveDragDrop leaves the selection where it was, so it has to follow the moved rule here.
  Select(selected_ - 1);
  return true;
}

bool RenderingOrder::MoveDown() {
  if (selected_ < 0 || selected_ >= Last()) return false;
  MoveDragDrop(selected_, selected_ + 1);
  Select(selected_ + 1);
  return true;
}

bool RenderingOrder::LineLimited(int position) const noexcept {
  return kind_ == StyleKind::Line && position > kLastDraggableLine;
}

void RenderingOrder::StartDrag() {
  dragIndex_ = dropIndexPrev_ = selected_;
  dropIndex_ = -1;
  dragFlag_ = selected_ >= 0 && !LineLimited(selected_);
}

bool RenderingOrder::DragOver(int target) {
  if (!dragFlag_) return false;
  dropIndex_ = target;
  if (LineLimited(target)) {
    // Touching a limited line position ends the drag, not just this target: later DragOver and
    // Drop calls return false until StartDrag runs again.
    dragFlag_ = false;
    dropIndex_ = -1;
    Repaint();
    return false;
  }
  if (target != dragIndex_) dropIndexPrev_ = target;
  Repaint();
  return true;
}

// Moves by neighbour swaps so that the entries in between keep their relative order. Going from 2
// to 5 swaps 2-3, 3-4 and 4-5, and the former 3, 4 and 5 land on 2, 3 and 4; one direct swap would
// throw entry 5 back to 2. Every swap fires OnOrderChanged.
void RenderingOrder::MoveStepwise(int from, int to) {
  // The moving entry stays selected while it passes its neighbours.
  selected_ = from;
  for (int at = from; at < to; ++at) MoveDragDrop(at, at + 1);
  for (int at = from; at > to; --at) MoveDragDrop(at, at - 1);
  selected_ = to;
  dragIndex_ = to;
}

bool RenderingOrder::Drop(int target) {
  if (!dragFlag_) return false;
  dropIndex_ = -1;
  if (dragIndex_ < 0 || dragIndex_ > Last() || !Enabled(static_cast<std::size_t>(dragIndex_))) {
    Repaint();
    return false;
  }
  // Below the last item means the last position.
  if (target < 0 || target > Last()) target = Last();
  dragFlag_ = false;
  if (LineLimited(target)) {
    Repaint();
    return false;
  }
  MoveStepwise(dragIndex_, target);
  Repaint();
  return true;
}

bool RenderingOrder::MoveToPosition(int target) {
  if (target == dragIndex_) return false;
  const bool movable = dragIndex_ >= 0 && dragIndex_ <= Last() && Enabled(static_cast<std::size_t>(dragIndex_));
  // The line limit is tested on the target as typed, before clamping: 500 is refused in a line
  // list but means the last position in an area or node list.
  if (!movable || (kind_ == StyleKind::Line && (target > kLastDraggableLine || LineLimited(dragIndex_)))) {
    Repaint();
    return false;
  }
  target = std::clamp(target, 0, Last());
  MoveStepwise(dragIndex_, target);
  dragFlag_ = false;
  Repaint();
  return true;
}

// Every item with a row is rewritten, so marks from an earlier search disappear. Disabled items
// are neither marked nor counted.
std::size_t RenderingOrder::Search(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    FeatureNode* node = items_[i].Node;
    if (node == nullptr) continue;
    node->data.Marked = !text.empty() && Enabled(i) && items_[i].Text.find(text) != std::string::npos;
    if (node->data.Marked) ++count;
  }
  Repaint();
  return count;
}

TJosm* RenderingOrder::RuleAt(int position) const noexcept {
  if (position < 0 || position > Last()) return nullptr;
  return items_[static_cast<std::size_t>(position)].Josm;
}

void RenderingOrder::ClickCheck(int position, bool checked, FeatureTrees& trees) {
  if (position < 0 || position > Last()) return;
  OrderItem& item = items_[static_cast<std::size_t>(position)];
  item.Checked = checked;
  // The rule is switched directly so that an entry without a tree row follows the click as well.
  item.Josm->visible = checked;
  if (item.Node != nullptr)
    trees.Tree(kind_).SetCheckState(*item.Node, checked ? TCheckState::Checked : TCheckState::Unchecked);
  Repaint();
}

void RenderingOrder::SyncItem(std::uint16_t ordre, bool checked, bool /*enabled*/) {
  // Enabling follows the row's Shown flag, which the item reads.
  if (ordre < items_.size()) items_[ordre].Checked = checked;
}

void RenderingOrder::Repaint() {
  if (OnChanged) OnChanged();
}

// Pads the number on the left to three characters, so 7 becomes two blanks and a 7; longer numbers
// are not cut.
std::string RenderingOrder::ItemCaption(int position, const std::string& text) {
  std::string number = std::to_string(position);
  if (number.size() < kOrderPositionWidth) number.insert(0, kOrderPositionWidth - number.size(), ' ');
  return number + " " + text;
}

// Selection wins over a search mark, but a disabled selected item shows its mark or the plain
// background.
OrderRgb RenderingOrder::Background(std::size_t i) const {
  if (static_cast<int>(i) == selected_ && Enabled(i)) return kOrderSelectedBackground;
  const FeatureNode* node = items_.at(i).Node;
  if (node != nullptr && node->data.Marked) return kOrderMarkedBackground;
  return kOrderBackground;
}

OrderRgb RenderingOrder::TextColour(std::size_t i) const {
  // Disabled is tested first, so a disabled item looks the same whether checked or not.
  if (!Enabled(i)) return kOrderDisabledText;
  if (!items_.at(i).Checked)
    return static_cast<int>(i) == selected_ ? kOrderUncheckedSelectedText : kOrderUncheckedText;
  return kOrderText;
}

TJosm* SearchRuleLine(const RenderingOrder& lineList, int position) noexcept {
  return lineList.RuleAt(position);
}

}  // namespace tavra::viewer
