// What the feature trees do apart from their check boxes: a click makes a
// row the one current row across the trees and ties it to the
// rendering-order panel, a double click hands the row's rule to the style
// editor, the pop-up menus expand levels and switch the node-only mode.
// Kept free of widgets: the views call these and show the resulting state.
#pragma once

#include <functional>
#include <optional>

#include "viewer/mainwindow/trees/FeatureTrees.h"
#include "viewer/mainwindow/trees/RenderingOrder.h"

namespace tavra::viewer {

enum class TreeId : std::uint8_t { Nodes, Ways, WaysClosed, Relations };

// The items of the feature trees' pop-up menu.
struct TreeMenuState {
  bool RenderingOrderEnabled = false;
  bool OnlyOneEnabled = false, OnlyOneVisible = true, OnlyOneChecked = false;
  bool AllNodesEnabled = false, AllNodesVisible = true, AllNodesChecked = false;
  bool ExpandFirstEnabled = true, ExpandSecondEnabled = true, FocusedEnabled = true;
};

inline constexpr const char* kMenuRenderingOrder = "Rendering order";
inline constexpr const char* kMenuExpandFirst = "Expand First Level";
inline constexpr const char* kMenuExpandSecond = "Expand Second Level";
inline constexpr const char* kMenuFocusedNode = "Focused node";
inline constexpr const char* kMenuOnlyOneNode = "Only one Node";
inline constexpr const char* kMenuAllNodes = "All Nodes";

// The rule the style editor opens on.
struct EditorRequest {
  TTypeFeatures Kind = TTypeFeatures::TNone1;
  TJosm* Rule = nullptr;
  RuleKeyValue KeyValue;
};

class TreeCommands {
 public:
  TreeCommands(FeatureTrees& trees, RenderingOrder& nodes, RenderingOrder& lines, RenderingOrder& areas)
      : trees_(trees), lists_{&nodes, &lines, &areas} {}

  TreeMenuState Menu;
  bool OrderPanelVisible = false;
  StyleKind OrderPanelKind = StyleKind::Area;
  // Asked to end the window's multiple-selection mode (a click, double click,
  // rendering-order opening or level expansion in a tree ends it).
  std::function<void()> LeaveSelectionMode;
  TTypeFeatures EditorKind = TTypeFeatures::TNone1;
  // Asked to open the style editor.
  std::function<void(const EditorRequest&)> OpenEditor;
  // Fired when OrderPanelVisible or OrderPanelKind changed (the window shows or hides the list).
  std::function<void()> OrderPanelChanged;

  void Click(TreeId tree);
  void MouseDown(TreeId tree);
  // A double click; the view also toggles the row's expansion.
  void DoubleClick(TreeId tree);
  // "Rendering order" on the menu's tree.
  void OpenRenderingOrder(TreeId tree);
  void ExpandLevels(TreeId tree, std::size_t deepestExpandedLevel);
  void ExpandFocused(TreeId tree);
  // "Only one Node" and "All Nodes" with their menu states.
  bool OnlyOneNode();
  bool AllNodes();
  // The roots cannot collapse.
  static bool CanCollapse(const FeatureNode& node) noexcept { return node.data.FeatureIndex != 0; }
  static bool CanCollapse(const RelationNode& node) noexcept { return node.data.Number != 0; }
  // Scrolls a list to the row's rule with up to five rules above and selects it.
  static void ShowRuleInOrderList(RenderingOrder& list, const FeatureNode& node);

  RenderingOrder& List(StyleKind kind) noexcept { return *lists_[static_cast<std::size_t>(kind)]; }

 private:
  FeatureTree* Feature(TreeId tree) noexcept;
  void DropFocusExcept(TreeId keep);
  void SetOrderPanelVisible(bool visible);
  void EnableByFocusedLeaf(TreeId tree);

  FeatureTrees& trees_;
  std::array<RenderingOrder*, kStyleKindCount> lists_;
};

}  // namespace tavra::viewer
