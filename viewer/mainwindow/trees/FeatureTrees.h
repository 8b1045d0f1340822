// The feature panel's trees: the relation tree, whose checks switch the map's
// display filters for object kinds, relation types and route types, and the
// area, line and node trees, copies of the style tree whose leaves are bound
// to the style rules of their kind and whose checks switch those rules.
//
// Every check handler acts only while the trees are ready and no propagation
// runs (FeatureTreesReady, FeatureTreesBusy); the changes a propagation makes
// fire check events that find the trees busy and do nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "UnitCommune/pbPBFMessages.h"
#include "viewer/foundation/style/FeatureCatalogue.h"
#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/foundation/tiles/ViewFilters.h"
#include "viewer/foundation/style/StyleTree.h"
#include "viewer/foundation/base/VirtualTree.h"

namespace tavra::viewer {

class RenderingOrder;

TTypeFeatures TypeFeaturesOf(StyleKind kind) noexcept;

inline constexpr std::size_t kTreeCaptionRoom = 40;
inline constexpr std::uint16_t kNoTreeZoom = 65535;
inline constexpr std::uint16_t kNoTreeIdx = 65535;

// The row of an area, line or node tree.
struct TFeatureTreeData {
  std::string Caption;
  std::int32_t ImageIndex = 0;
  std::uint16_t MinZoom = kNoTreeZoom;  // low byte: lowest zoom at which the leaf is listed
  std::uint16_t Idx = kNoTreeIdx;       // feature number of the bound rule
  TJosm* Josm = nullptr;                // the bound rule entry
  TTypeFeatures TypeFeatures = TTypeFeatures::TNone1;
  bool Shown = true;                   // listed at the current zoom band
  bool Marked = false;                 // marked by the rendering-order search
  std::uint8_t* PtrVisible = nullptr;  // the style node's KindVisible flag of the tree's kind
  std::int32_t FeatureIndex = 0;       // pre-order position in the tree: the catalogue row
  std::uint8_t ByteTypeKVSpecial = 0;
};

// The row of the relation tree.
struct TRelationTreeData {
  std::string Caption;
  std::uint16_t MinZoom = 0;
  bool Shown = true;
  std::int32_t Number = 0;
  ObjectsOSM TypeObject = ObjectsOSM::ObNodes;
  pbf::TTypeRelation TypeRelation = pbf::TTypeRelation::Tother;
  pbf::TTypeRelationRoute TypeRelationRoute = pbf::TTypeRelationRoute::Troutenone;
};

using FeatureTree = VirtualTree<TFeatureTreeData>;
using FeatureNode = FeatureTree::Node;
using RelationTree = VirtualTree<TRelationTreeData>;
using RelationNode = RelationTree::Node;

inline constexpr const char* kRelationTreeRoot = "Objects";
inline constexpr const char* kRelationsRow = "Relations";
inline constexpr const char* kStyleRootCaption = "Tags";
inline constexpr const char* kPostalCodeCaption = "Postal Code";
inline constexpr std::size_t kRelationTreeRows = 94;
// Route rows listed from zoom 3 (the others from 15).
inline constexpr std::uint16_t kMainRouteMinZoom = 3;
inline constexpr std::uint16_t kOtherRelationMinZoom = 15;
// The node-only mode is offered from this zoom, and lowers the chosen rule's
// symbol zoom to it.
inline constexpr std::uint8_t kNodeOnlyMinZoom = 11;

// The root caption of a feature tree.
const char* FeatureTreeRootCaption(StyleKind kind) noexcept;
// The highest minimum zoom listed at a zoom band (1 Z15Z20 ... 6 Z3Z6);
// any other band lists up to the current zoom.
std::uint8_t ListingLimit(std::uint8_t activeZoomBand, std::uint8_t currentZoom) noexcept;

// The display filters the relation tree switches: object kinds (bit per
// ObjectsOSM member), relation types and route types (bit per ordinal).
struct DisplayFilters {
  std::uint8_t Objects = 0;
  std::uint64_t Relations = 0;
  std::uint32_t Routes = 0;
  friend bool operator==(const DisplayFilters&, const DisplayFilters&) = default;
};
// What a map's view filters show now, and the filters taking the tree's values.
DisplayFilters CurrentDisplayFilters(const TViewFilters& view) noexcept;
void PublishDisplayFilters(const DisplayFilters& filters, TViewFilters& view) noexcept;

// The node-only mode ("Only one Node"): one node rule shown alone.
struct NodeOnlyState {
  bool OnlyNode = false;
  std::string OnlyNodeStr;          // key and value of the chosen rule, for hover texts
  TJosm* IJosm1 = nullptr;          // the chosen rule
  std::uint8_t MinZoomSymbol1 = 0;  // its symbol zoom before the mode
  // The node tree's checks and rule switches from before the mode, restored on leaving it.
  std::vector<TCheckState> SavedChecks;
  std::vector<std::pair<TJosm*, bool>> SavedRules;
};

// Key and value of a rule for the style editor and the hover texts: from the
// rule's catalogue row when that row has one condition, else the rule's text
// from its third character split at the first "_" (without one, the key is
// empty and the value the whole text).
struct RuleKeyValue {
  std::string Key, Value;
  friend bool operator==(const RuleKeyValue&, const RuleKeyValue&) = default;
};
RuleKeyValue SplitRuleText(const std::string& strKVOldTavra);
RuleKeyValue KeyValueOfRule(const TJosm& rule, const TabTFeatureBase1& catalogue);

class FeatureTrees {
 public:
  // What the trees ask of the window and the map.
  struct Hooks {
    std::function<void()> RequestRedraw;            // set the map's Redraw and ask for a paint
    std::function<void()> RebuildAllObjectVisible;  // tiles take the new rule and filter states
    // The map takes the filters the relation tree switched, before RebuildAllObjectVisible.
    std::function<void(const DisplayFilters& filters)> FiltersChanged;
    // The map's label pass takes the node-rule check table of a new listing.
    std::function<void(const std::vector<TNodeRuleCheckEntry>& table)> NodeRulesChanged;
  };

  FeatureTrees();
  // The trees' check events point back here.
  FeatureTrees(const FeatureTrees&) = delete;
  FeatureTrees& operator=(const FeatureTrees&) = delete;

  FeatureTree VSTNodes, VSTWays, VSTWaysClosed;
  RelationTree VSTRElations;
  bool FeatureTreesReady = false;
  bool FeatureTreesBusy = false;
  // Every kind shown until the relation tree switches some off.
  DisplayFilters Filters{kAllElementKinds, kDefaultRelationTypeSwitches, kDefaultRouteTypeSwitches};
  std::uint8_t ActiveZoomBand = 0;
  std::uint8_t CurrentZoom = 0;
  // One entry per leaf of the node tree, sorted by feature number after each refill.
  std::vector<TNodeRuleCheckEntry> NodeRuleZoomTable;
  NodeOnlyState NodeOnly;
  Hooks hooks;
  // The catalogue rows the zoom listing reads (the program's table by default).
  const TabTFeatureBase1* Catalogue = &FeatureBase1Table;
  // The rendering-order lists kept in step with the checks (node, line, area).
  std::array<RenderingOrder*, kStyleKindCount> OrderLists{};

  FeatureTree& Tree(StyleKind kind) noexcept;
  const FeatureTree& Tree(StyleKind kind) const noexcept;
  // The kind of a feature tree; false for another object.
  bool KindOf(const FeatureTree& tree, StyleKind& kind) const noexcept;

  // Builds all trees from the style tree (whose first root is renamed
  // "Tags"), then sets FeatureTreesReady and recomputes the group states.
  // The caller fills the rendering-order lists afterwards.
  void BuildAll(StyleTree& style);
  void BuildFeatureTree(StyleKind kind, StyleTree& style);
  void BuildVSTRElations();
  // The feature-tree row bound to a rule entry; null when none.
  FeatureNode* NodeOfEntry(StyleKind kind, const TJosm* entry) const noexcept;

  // The check event of every tree.
  void VSTRElationsChecked(FeatureTree& tree, FeatureNode& node);
  void VSTRElationsChecked(RelationTree& tree, RelationNode& node);
  // Group states and style flags of the three feature trees, then visibility and a redraw.
  void UpDateVSTChecked();
  // Sets one state on a whole feature tree (no redraw).
  void VSTUnChecked(FeatureTree& tree, TCheckState state);
  void SetAllFeatureChecks(TCheckState state);
  // Lists the rows of the current zoom band.
  void UpdateVSTZoom(std::uint8_t activeZoomBand, std::uint8_t currentZoom);
  // The node-only listing: exactly the checked leaves of the node tree.
  void UpdateVSTZoomVisible();
  // "Only one Node" on the focused row of the node tree (zoom 11 or more,
  // mode off); false when nothing was done.
  bool EnterNodeOnly();
  // "All Nodes": leaves the mode and gives back the checks from before it.
  bool LeaveNodeOnly();

  // The hint text of a feature-tree row: the feature table's text of its
  // catalogue row; empty past the table's end.
  static std::string HintText(const TFeatureTreeData& row, const TabTFeatureBase& table);

 private:
  template <typename AnyTree, typename Apply>
  void Propagate(AnyTree& tree, typename AnyTree::Node& node, Apply&& apply);
  void SelectChildren(FeatureTree& tree, FeatureNode& node, TCheckState state);
  void SelectChildren(RelationNode& node, TCheckState state, RelationTree& tree);
  void UpdateGroupCheck(FeatureTree& tree, FeatureNode& node);
  void UpdateGroupCheck(RelationTree& tree, RelationNode& node);
  void SyncOrderListItem(StyleKind kind, const FeatureNode& node);
  void SyncOrderList(StyleKind kind);
  void ZoomShownNode(StyleKind kind, FeatureTree& tree, FeatureNode& node);
  void ShowGroupIfShownLeaf(FeatureTree& tree);
  void RefocusExpanded(FeatureTree& tree);
  void AfterPropagation();

  std::array<std::unordered_map<const TJosm*, FeatureNode*>, kStyleKindCount> boundNodes_;
};

}  // namespace tavra::viewer
