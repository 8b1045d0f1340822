/*
 * Turns clicks and menu commands on the four trees into focus changes, menu states, editor
 * requests and the state of the rendering-order panel. Clicking a leaf leaves focus in that tree
 * alone and, if the panel is open, brings the matching order list to the leaf's rule. The relation
 * tree has no rule kind and no order list, so its commands branch off early. While the node-only
 * mode runs, clicks and mouse presses merely disable its menu entry.
 */
#include "viewer/mainwindow/trees/TreeCommands.h"

namespace tavra::viewer {

namespace {
// Relations would fall through to Area, so callers have to sort that tree out first, as Feature
// does by returning null.
StyleKind KindOfTree(TreeId tree) noexcept {
  return tree == TreeId::Nodes ? StyleKind::Node : tree == TreeId::Ways ? StyleKind::Line : StyleKind::Area;
}
bool HasNodeRule(const FeatureNode* node) noexcept {
  return node != nullptr && node->data.Josm != nullptr && node->data.Josm->RuleNode != nullptr;
}
}  // namespace

FeatureTree* TreeCommands::Feature(TreeId tree) noexcept {
  return tree == TreeId::Relations ? nullptr : &trees_.Tree(KindOfTree(tree));
}

void TreeCommands::DropFocusExcept(TreeId keep) {
  for (const TreeId id : {TreeId::Nodes, TreeId::Ways, TreeId::WaysClosed})
    if (id != keep) Feature(id)->DropFocus();
  if (keep != TreeId::Relations) {
    RelationTree& r = trees_.VSTRElations;
    // Deselecting needs the focused row, so it comes before the focus is cleared.
    if (r.Focused() != nullptr) r.SetSelected(*r.Focused(), false);
    r.SetFocused(nullptr);
  }
}

void TreeCommands::EnableByFocusedLeaf(TreeId tree) {
  const bool leaf = tree == TreeId::Relations
                        ? trees_.VSTRElations.Focused() != nullptr && trees_.VSTRElations.Focused()->IsLeaf()
                        : Feature(tree)->FocusedLeaf() != nullptr;
  Menu.RenderingOrderEnabled = Menu.OnlyOneEnabled = Menu.AllNodesEnabled = leaf;
}

// Groups and unbound leaves leave the list as it was. An entry's order is also its list position,
// so it can be passed straight to ShowOrder.
void TreeCommands::ShowRuleInOrderList(RenderingOrder& list, const FeatureNode& node) {
  if (!node.IsLeaf() || node.data.Josm == nullptr) return;
  list.ShowOrder(node.data.Josm->Ordre);
}

void TreeCommands::Click(TreeId tree) {
  if (trees_.NodeOnly.OnlyNode) {
    Menu.OnlyOneEnabled = false;
    return;
  }
  if (LeaveSelectionMode) LeaveSelectionMode();
  // Reads the focus of the clicked tree, which DropFocusExcept then leaves alone.
  EnableByFocusedLeaf(tree);
  DropFocusExcept(tree);
  if (tree == TreeId::Relations) {
    SetOrderPanelVisible(false);
    return;
  }
  FeatureTree& t = *Feature(tree);
  FeatureNode* leaf = t.FocusedLeaf();
  if (leaf == nullptr) {
    SetOrderPanelVisible(false);
    return;
  }
  const StyleKind kind = KindOfTree(tree);
  const bool nodes = kind == StyleKind::Node;
  Menu.OnlyOneVisible = Menu.AllNodesVisible = nodes && trees_.CurrentZoom >= kNodeOnlyMinZoom;
  // The node-only entries need a plain node rule; a leaf without one hides them even from zoom 11
  // on.
  if (nodes && !HasNodeRule(leaf)) Menu.OnlyOneVisible = Menu.AllNodesVisible = false;
  EditorKind = TypeFeaturesOf(kind);
  t.SetSelected(*leaf, true);
  if (!OrderPanelVisible) return;
  OrderPanelKind = kind;
  if (OrderPanelChanged) OrderPanelChanged();
  RenderingOrder& list = List(kind);
  // Brings the item's check mark up to date from the style flag before the list scrolls to it,
  // since the panel may have been closed until now.
  if (leaf->data.Josm != nullptr && leaf->data.PtrVisible != nullptr)
    list.SyncItem(leaf->data.Josm->Ordre, *leaf->data.PtrVisible != 0, leaf->data.Shown);
  ShowRuleInOrderList(list, *leaf);
  list.Repaint();
}

void TreeCommands::MouseDown(TreeId tree) {
  if (trees_.NodeOnly.OnlyNode) {
    Menu.OnlyOneEnabled = false;
    return;
  }
  EnableByFocusedLeaf(tree);
  if (tree == TreeId::Ways || tree == TreeId::WaysClosed) {
    Menu.OnlyOneVisible = Menu.AllNodesVisible = false;
  } else if (tree == TreeId::Nodes) {
    Menu.OnlyOneVisible = Menu.AllNodesVisible = trees_.CurrentZoom >= kNodeOnlyMinZoom;
    // Unlike in Click, the focused row may be a group here; a group without a node rule hides the
    // entries as well.
    FeatureNode* focused = trees_.VSTNodes.Focused();
    if (focused != nullptr && !HasNodeRule(focused)) Menu.OnlyOneVisible = Menu.AllNodesVisible = false;
  }
}

void TreeCommands::DoubleClick(TreeId tree) {
  if (LeaveSelectionMode) LeaveSelectionMode();
  FeatureTree* t = Feature(tree);
  // The other trees only lose their selection here and keep their focus, unlike with
  // DropFocusExcept.
  for (const TreeId id : {TreeId::Nodes, TreeId::Ways, TreeId::WaysClosed})
    if (id != tree && Feature(id)->Focused() != nullptr) Feature(id)->SetSelected(*Feature(id)->Focused(), false);
  if (trees_.VSTRElations.Focused() != nullptr) trees_.VSTRElations.SetSelected(*trees_.VSTRElations.Focused(), false);
  // The relation tree, an empty focus and rows without a rule open no editor.
  if (t == nullptr || t->Focused() == nullptr || t->Focused()->data.Josm == nullptr) return;
  const FeatureNode& row = *t->Focused();
  EditorRequest request{row.data.TypeFeatures, row.data.Josm, KeyValueOfRule(*row.data.Josm, *trees_.Catalogue)};
  if (OpenEditor) OpenEditor(request);
}

void TreeCommands::OpenRenderingOrder(TreeId tree) {
  if (LeaveSelectionMode) LeaveSelectionMode();
  FeatureTree* t = Feature(tree);
  if (t == nullptr) return;
  FeatureNode* focused = t->Focused();
  // A focused group does nothing, whereas no focus at all opens the panel with nothing selected.
  if (focused != nullptr && !focused->IsLeaf()) return;
  const StyleKind kind = KindOfTree(tree);
  DropFocusExcept(tree);
  RenderingOrder& list = List(kind);
  if (focused != nullptr)
    ShowRuleInOrderList(list, *focused);
  else
    list.Select(-1);
  // Kind and selection are set before the panel is shown, because OrderPanelChanged fires at once
  // and its listener may read them.
  OrderPanelKind = kind;
  SetOrderPanelVisible(true);
}

void TreeCommands::SetOrderPanelVisible(bool visible) {
  OrderPanelVisible = visible;
  if (OrderPanelChanged) OrderPanelChanged();
}

// Sets every row both ways: rows up to the given level are expanded and deeper ones collapsed,
// whatever their state was. The lambda is generic because relation and feature trees have
// different row types.
void TreeCommands::ExpandLevels(TreeId tree, std::size_t deepestExpandedLevel) {
  if (LeaveSelectionMode) LeaveSelectionMode();
  const auto apply = [&](auto& t) {
    TreeUpdate bracket(t);
    t.ForEach([&](auto& n) { t.SetExpanded(n, n.Level() <= deepestExpandedLevel); });
  };
  if (tree == TreeId::Relations)
    apply(trees_.VSTRElations);
  else
    apply(*Feature(tree));
}

// With a focused row only its branch is expanded; without one the whole tree is.
void TreeCommands::ExpandFocused(TreeId tree) {
  const auto apply = [](auto& t) {
    TreeUpdate bracket(t);
    if (auto* f = t.Focused()) {
      t.SetSelected(*f, false);
      t.SetSelected(*f, true);
      t.ExpandAllBelow(*f);
    } else {
      t.ExpandAll();
    }
  };
  if (tree == TreeId::Relations)
    apply(trees_.VSTRElations);
  else
    apply(*Feature(tree));
}

bool TreeCommands::OnlyOneNode() {
  // A refused entry into the mode returns before any menu state changes.
  if (!trees_.EnterNodeOnly()) return false;
  EditorKind = TTypeFeatures::TNode1;
  Menu.OnlyOneChecked = true;
  Menu.OnlyOneEnabled = false;
  Menu.AllNodesChecked = false;
  Menu.RenderingOrderEnabled = Menu.ExpandFirstEnabled = Menu.ExpandSecondEnabled = Menu.FocusedEnabled = false;
  return true;
}

// Reverses the menu changes of OnlyOneNode except for OnlyOneEnabled, which the next click or
// mouse press sets again from the focused leaf.
bool TreeCommands::AllNodes() {
  if (!trees_.LeaveNodeOnly()) return false;
  Menu.OnlyOneChecked = false;
  Menu.AllNodesChecked = true;
  Menu.RenderingOrderEnabled = Menu.ExpandFirstEnabled = Menu.ExpandSecondEnabled = Menu.FocusedEnabled = true;
  return true;
}

}  // namespace tavra::viewer
