/*
 * Checks what the tree commands do with the focused row: menu items, the rendering order panel,
 * the rule editor, the node-only mode and level expansion. The commands are told just which tree
 * they act on, so a test sets that tree's focus first and then calls the command. Results are read
 * from the menu and panel state, from the trees and lists, and from callbacks that the tests
 * install in place of the window.
 */
#include "viewer/mainwindow/trees/TreeCommands.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "viewer/mainwindow/trees/TreeFixtureSupport.h"

namespace tavra::viewer {
namespace {

using test::LoadCatalogueTrees;

// The members are initialised in this order, and commands is built from references into t, so t
// must come first. The editor callback holds this, so a Panel has to stay where it was
// constructed.
struct Panel {
  std::unique_ptr<test::LoadedTrees> t = LoadCatalogueTrees();
  TreeCommands commands{t->trees, t->nodeList, t->lineList, t->areaList};
  std::vector<EditorRequest> opened;
  Panel() {
    commands.OpenEditor = [this](const EditorRequest& r) { opened.push_back(r); };
    t->trees.UpdateVSTZoom(1, 16);
  }
  // Finds the first leaf that has a rule and meets the condition, or nullptr. The rule is tested
  // before want is called, so conditions may dereference Josm freely.
  FeatureNode* Leaf(FeatureTree& tree, const std::function<bool(const FeatureNode&)>& want = nullptr) {
    FeatureNode* found = nullptr;
    tree.ForEach([&](FeatureNode& n) {
      if (!found && n.IsLeaf() && n.data.Josm && (!want || want(n))) found = &n;
    });
    return found;
  }
};

TEST(TreeCommands, OneCurrentRowAcrossTheTrees) {
  Panel p;
  FeatureTrees& trees = p.t->trees;
  FeatureNode* node = p.Leaf(trees.VSTNodes);
  // All four trees get a focused row, so the click has something to clear in each of the other
  // three.
  trees.VSTNodes.SetFocused(node);
  trees.VSTNodes.SetSelected(*node, true);
  trees.VSTWaysClosed.SetFocused(p.Leaf(trees.VSTWaysClosed));
  trees.VSTRElations.SetFocused(trees.VSTRElations.FirstRoot());
  trees.VSTWays.SetFocused(p.Leaf(trees.VSTWays));
  // Clicking takes both focus and selection from the other trees and leaves its own focus alone.
  p.commands.Click(TreeId::Ways);
  EXPECT_EQ(trees.VSTNodes.Focused(), nullptr);
  EXPECT_FALSE(node->Selected);
  EXPECT_EQ(trees.VSTWaysClosed.Focused(), nullptr);
  EXPECT_EQ(trees.VSTRElations.Focused(), nullptr);
  EXPECT_NE(trees.VSTWays.Focused(), nullptr);
  EXPECT_TRUE(p.commands.Menu.RenderingOrderEnabled);
  EXPECT_FALSE(p.commands.Menu.OnlyOneVisible) << "only the node tree offers the node-only mode";
  EXPECT_EQ(p.commands.EditorKind, TTypeFeatures::TLine1);
}

TEST(TreeCommands, AClickOnAGroupHidesTheOrderPanelAndDisablesTheRuleItems) {
  Panel p;
  p.commands.OrderPanelVisible = true;
  // The items are switched on first, so that finding them off afterwards is the work of the click.
  p.commands.Menu.RenderingOrderEnabled = p.commands.Menu.OnlyOneEnabled = p.commands.Menu.AllNodesEnabled = true;
  FeatureTree& areas = p.t->trees.VSTWaysClosed;
  // The root's first child is a group and has no rule.
  areas.SetFocused(areas.FirstRoot()->Children.front().get());
  p.commands.Click(TreeId::WaysClosed);
  EXPECT_FALSE(p.commands.OrderPanelVisible);
  EXPECT_FALSE(p.commands.Menu.RenderingOrderEnabled || p.commands.Menu.OnlyOneEnabled ||
               p.commands.Menu.AllNodesEnabled);
}

TEST(TreeCommands, AClickShowsTheRuleInTheOpenOrderList) {
  Panel p;
  FeatureTree& areas = p.t->trees.VSTWaysClosed;
  for (const auto& [order, top] : {std::pair{3, 0}, std::pair{40, 35}}) {
    // The leaf is chosen by its rule's Ordre, so the list position expected below is known
    // beforehand.
    FeatureNode* leaf = p.Leaf(areas, [&](const FeatureNode& n) { return n.data.Josm->Ordre == order; });
    ASSERT_NE(leaf, nullptr);
    p.commands.OrderPanelVisible = true;
    areas.SetFocused(leaf);
    p.commands.Click(TreeId::WaysClosed);
    EXPECT_EQ(p.commands.OrderPanelKind, StyleKind::Area);
    // The list scrolls to the order minus 5, but not below 0: order 40 puts item 35 on top, and
    // order 3 leaves the list at 0.
    EXPECT_EQ(p.t->areaList.TopItem(), top);
    EXPECT_EQ(p.t->areaList.Selected(), order);
  }
  // "Rendering order" on a line leaf opens the panel on the line list.
  FeatureTree& lines = p.t->trees.VSTWays;
  FeatureNode* line = p.Leaf(lines, [](const FeatureNode& n) { return n.data.Josm->Ordre == 12; });
  lines.SetFocused(line);
  // The panel starts closed and on another kind, so the command must both open it and switch it to
  // the lines.
  p.commands.OrderPanelVisible = false;
  p.commands.OpenRenderingOrder(TreeId::Ways);
  EXPECT_TRUE(p.commands.OrderPanelVisible);
  EXPECT_EQ(p.commands.OrderPanelKind, StyleKind::Line);
  // 12 - 5 = 7.
  EXPECT_EQ(p.t->lineList.TopItem(), 7);
  EXPECT_STREQ(RenderingOrderTitle(p.commands.OrderPanelKind), "Rendering Order Lines");
}

TEST(TreeCommands, DoubleClickOpensTheEditorOnlyOnARule) {
  Panel p;
  FeatureTree& nodes = p.t->trees.VSTNodes;
  // A group has no rule to edit, so this double click must send no request.
  nodes.SetFocused(nodes.FirstRoot()->Children.front().get());
  p.commands.DoubleClick(TreeId::Nodes);
  EXPECT_TRUE(p.opened.empty());
  FeatureNode* platform = p.Leaf(nodes, [](const FeatureNode& n) { return n.data.Caption == "Platform"; });
  ASSERT_NE(platform, nullptr);
  nodes.SetFocused(platform);
  p.commands.DoubleClick(TreeId::Nodes);
  ASSERT_EQ(p.opened.size(), 1u);
  EXPECT_EQ(p.opened[0].Rule, platform->data.Josm);
  EXPECT_EQ(p.opened[0].Kind, TTypeFeatures::TNode1);
  // The key is "public_transport" and not "public": the request must carry the pair from the
  // catalogue row, not one split at the first "_".
  EXPECT_EQ(p.opened[0].KeyValue, (RuleKeyValue{"public_transport", "platform"}));
}

TEST(TreeCommands, NodeOnlyItemsFollowTheRowAndTheZoom) {
  struct Case {
    std::uint8_t zoom;
    bool withNodeRule;
    bool offered;
  };
  // The item is offered from zoom 11 up, and only for a rule with a RuleNode: 11 passes, 10 does
  // not, and 16 without that record does not either.
  for (const Case& c : {Case{16, true, true}, Case{11, true, true}, Case{10, true, false}, Case{16, false, false}}) {
    Panel p;
    FeatureTrees& trees = p.t->trees;
    // The zoom has to be set before the press, because MouseDown is what updates the menu.
    trees.CurrentZoom = c.zoom;
    FeatureNode* leaf = p.Leaf(
        trees.VSTNodes, [&](const FeatureNode& n) { return (n.data.Josm->RuleNode != nullptr) == c.withNodeRule; });
    ASSERT_NE(leaf, nullptr);
    trees.VSTNodes.SetFocused(leaf);
    p.commands.MouseDown(TreeId::Nodes);
    // Hidden and disabled both count as not offered.
    EXPECT_EQ(p.commands.Menu.OnlyOneVisible && p.commands.Menu.OnlyOneEnabled, c.offered)
        << int(c.zoom) << " " << c.withNodeRule;
  }
}

TEST(TreeCommands, InTheNodeOnlyModeAClickOnlyDisablesOnlyOneNode) {
  Panel p;
  FeatureTrees& trees = p.t->trees;
  FeatureNode* leaf = p.Leaf(trees.VSTNodes, [](const FeatureNode& n) { return n.data.Josm->RuleNode != nullptr; });
  trees.VSTNodes.SetFocused(leaf);
  ASSERT_TRUE(p.commands.OnlyOneNode());
  EXPECT_TRUE(p.commands.Menu.OnlyOneChecked);
  EXPECT_FALSE(p.commands.Menu.RenderingOrderEnabled || p.commands.Menu.FocusedEnabled);
  // Switched on by hand to show that a click during the mode turns it off again.
  p.commands.Menu.OnlyOneEnabled = true;
  trees.VSTWays.SetFocused(p.Leaf(trees.VSTWays));
  // Outside the mode this click would clear the focus in the other trees. Here the line tree must
  // keep it, as the last check shows.
  p.commands.Click(TreeId::Nodes);
  EXPECT_FALSE(p.commands.Menu.OnlyOneEnabled);
  EXPECT_NE(trees.VSTWays.Focused(), nullptr) << "nothing else happens";
  ASSERT_TRUE(p.commands.AllNodes());
  EXPECT_TRUE(p.commands.Menu.AllNodesChecked && p.commands.Menu.RenderingOrderEnabled);
}

TEST(TreeCommands, LevelsExpandAndRootsCannotCollapse) {
  Panel p;
  FeatureTree& lines = p.t->trees.VSTWays;
  p.commands.ExpandLevels(TreeId::Ways, 0);
  // Level 0 leaves just the root open; in general a row is expanded when its level is at most the
  // one given.
  lines.ForEach([](const FeatureNode& n) { EXPECT_EQ(n.Expanded, n.Level() == 0); });
  p.commands.ExpandLevels(TreeId::Relations, 1);
  p.t->trees.VSTRElations.ForEach([](const RelationNode& n) { EXPECT_EQ(n.Expanded, n.Level() <= 1); });
  EXPECT_FALSE(TreeCommands::CanCollapse(*lines.FirstRoot()));
  EXPECT_TRUE(TreeCommands::CanCollapse(*lines.FirstRoot()->Children.front()));
  EXPECT_FALSE(TreeCommands::CanCollapse(*p.t->trees.VSTRElations.FirstRoot()));
}

// A click, a double click, the rendering order and a level expansion each end the
// window's multiple-selection mode (the window keeps the one flag); a right-button
// press and "Expand focused" leave it.
TEST(TreeCommands, TheCommandsThatEndTheSelectionModeAskTheWindowOnce) {
  Panel p;
  int asked = 0;
  // Stands in for the window, which owns the mode, and merely counts the requests.
  p.commands.LeaveSelectionMode = [&] { ++asked; };
  p.t->trees.VSTWays.SetFocused(p.Leaf(p.t->trees.VSTWays));
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"click", [&] { p.commands.Click(TreeId::Ways); }},
      {"double click", [&] { p.commands.DoubleClick(TreeId::Ways); }},
      {"rendering order", [&] { p.commands.OpenRenderingOrder(TreeId::Ways); }},
      {"expand levels", [&] { p.commands.ExpandLevels(TreeId::Ways, 0); }},
  };
  for (const auto& [name, run] : cases) {
    // Reset for each command, so one that asks twice cannot be hidden by another that does not
    // ask.
    asked = 0;
    run();
    EXPECT_EQ(asked, 1) << name;
  }
  asked = 0;
  p.commands.MouseDown(TreeId::Ways);
  p.commands.ExpandFocused(TreeId::Ways);
  EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace tavra::viewer
