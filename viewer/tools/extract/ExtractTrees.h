// The two trees of the extract dialog, free of any window: the relation tree
// (object kinds, relation types and route types, each leaf one filter line
// of the request) and the tag tree (the style tree's feature kinds, each
// checked leaf giving its area, line and node feature numbers). Both follow
// the dialog's rules: a check reaches every row below, a row with children
// shows whether the leaves below it are all checked, none or some (mixed),
// and the tag row "Global Forest" always follows the dialog's forest switch.
// The rows offered follow the zoom code; rows hidden keep their checks and
// still count in the request.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "UnitCommune/ExtractionRequest.h"
#include "UnitCommune/pbPBFMessages.h"
#include "viewer/foundation/style/StyleTree.h"
#include "viewer/foundation/base/VirtualTree.h"
#include "viewer/tools/extract/ExtractRequest.h"

namespace tavra::viewer {

inline constexpr std::uint16_t kNoExtractNumber = 65535;
inline constexpr const char* kGlobalForestRow = "Global Forest";
// The relation tree's leaves, one per filter line.
inline constexpr std::size_t kRelationExtractLeaves = 90;

struct TRelationExtractNode {
  std::string Caption;  // the text shown (Name)
  std::uint16_t MinZoom = 0;
  bool Visible = true;  // offered at the current zoom code
  pbf::ObjectsOSM TypeObject = pbf::ObjectsOSM::ObObjects;
  pbf::TTypeRelation TypeRelation = pbf::TTypeRelation::Tother;
  pbf::TTypeRelationRoute TypeRelationRoute = pbf::TTypeRelationRoute::Troutenone;
};

// Kinds in the style tree's order: node, line, area.
struct TTagExtractNode {
  std::string Caption;
  std::int32_t ImageIndex = 0;
  std::array<std::uint16_t, kStyleKindCount> Number{kNoExtractNumber, kNoExtractNumber, kNoExtractNumber};
  std::array<std::uint16_t, kStyleKindCount> MinZoom{kNoExtractNumber, kNoExtractNumber, kNoExtractNumber};
};

using RelationExtractTree = VirtualTree<TRelationExtractNode>;
using TagExtractTree = VirtualTree<TTagExtractNode>;

// The smallest zoom code at which a relation or route type is offered.
std::uint16_t RelationTypeMinZoom(pbf::TTypeRelation type) noexcept;
std::uint16_t RouteTypeMinZoom(pbf::TTypeRelationRoute type) noexcept;
// The smallest of a tag row's minimum zoom codes (their low bytes); 255 when it has none.
std::uint16_t TagRowMinZoom(const TTagExtractNode& row) noexcept;

// Clears and builds the relation tree, every row checked.
void BuildRelationsExtract(RelationExtractTree& tree);
// Clears and fills the tag tree from a style tree (every row checked).
void BuildTagsExtract(TagExtractTree& tree, const StyleTree& style);

// The rows offered at a zoom code; "Only Checked" also hides unchecked tag
// leaves. Checks are left as they are. Rows with children are expanded.
void UpdateVSTZoom(RelationExtractTree& relations, TagExtractTree& tags, std::int32_t zoomCode, bool onlyChecked);

// The request's feature part: one filter line per relation leaf (tree
// order), the feature numbers of the checked tag leaves (tree order, at most
// pbf::kMaxFeatureNumbers per kind, 65535 left out).
TExtractFeatures FeaturesExtract(const RelationExtractTree& relations, const TagExtractTree& tags);

// Expands the rows of levels below `levels` and collapses the others.
template <typename Data>
void ExpandLevels(VirtualTree<Data>& tree, std::size_t levels) {
  TreeUpdate<VirtualTree<Data>> bracket(tree);
  tree.ForEach([&](VirtualNode<Data>& n) { tree.SetExpanded(n, n.Level() < levels); });
}

// The check rules of both trees. Installs itself as both trees' check event;
// acts while the trees are ready and no change of its own runs.
class ExtractCheckRules {
 public:
  // `forestSwitch` says whether the dialog's forest switch is on.
  ExtractCheckRules(RelationExtractTree& relations, TagExtractTree& tags, std::function<bool()> forestSwitch);
  ~ExtractCheckRules();
  ExtractCheckRules(const ExtractCheckRules&) = delete;
  ExtractCheckRules& operator=(const ExtractCheckRules&) = delete;

  bool Ready = false;  // the trees-ready flag
  bool Busy() const noexcept { return busy_; }
  // The forest switch changed: the tag row "Global Forest" follows (with its
  // check event); nothing when there is no such row.
  void ForestSwitchChanged();

 private:
  template <typename Data>
  void OnChecked(VirtualTree<Data>& tree, VirtualNode<Data>& node);
  void ApplyForest();

  RelationExtractTree& relations_;
  TagExtractTree& tags_;
  std::function<bool()> forestSwitch_;
  bool busy_ = false;
};

}  // namespace tavra::viewer
