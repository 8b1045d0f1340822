/*
 * Builds the relation and tag trees, filters their rows by zoom code, keeps their checks
 * consistent and reads the checks back as request features. The two build functions fill the
 * trees, UpdateVSTZoom changes visibility and expansion but no check, and FeaturesExtract reads
 * checks without looking at visibility. ExtractCheckRules sits on the check events of both trees
 * and repairs the rows below and above a changed one; a busy flag shared by both trees keeps it
 * from handling its own changes again.
 */
#include "viewer/tools/extract/ExtractTrees.h"

#include <algorithm>
#include <utility>

namespace tavra::viewer {

namespace {

using R = pbf::TTypeRelation;
using Route = pbf::TTypeRelationRoute;
using Obj = pbf::ObjectsOSM;

constexpr std::size_t kRelationTypesWritten = 60;  // TTypeRelation ordinals 0 .. Tother
constexpr std::size_t kRouteTypesWritten = 28;     // TTypeRelationRoute ordinals 0 .. Troutenone
constexpr std::uint16_t kObjectRowsMinZoom = 3;
constexpr std::uint16_t kOtherTypesMinZoom = 8;
// Above the highest dialog code (20), so a tag leaf without a minimum zoom is not offered at any
// of them.
constexpr std::uint16_t kNoTagZoom = 255;

template <typename Data>
bool LeavesBelow(const VirtualNode<Data>& node, bool& checked, bool& unchecked) {
  // The flags only ever go from false to true and gather over the whole recursion, so the caller
  // must pass both as false. A mixed leaf counts as checked. The result is false only when no leaf
  // was found.
  for (const auto& c : node.Children) {
    if (c->IsLeaf()) {
      (c->Check == TCheckState::Unchecked ? unchecked : checked) = true;
    } else {
      LeavesBelow(*c, checked, unchecked);
    }
  }
  return checked || unchecked;
}

template <typename Data>
void SetBelow(VirtualTree<Data>& tree, VirtualNode<Data>& node, TCheckState state) {
  // Writes the rows below the node but not the node itself; callers set that one or leave it to
  // Recompute.
  for (auto& c : node.Children) {
    tree.SetCheckStateDirect(*c, state);
    SetBelow(tree, *c, state);
  }
}

// Every row with children shows the checks of the leaves below it.
template <typename Data>
void Recompute(VirtualTree<Data>& tree) {
  tree.ForEach([&](VirtualNode<Data>& n) {
    bool checked = false;
    bool unchecked = false;
    // Leaves are the source of the state and stay untouched. Each parent is computed from its
    // leaves, not from its child rows, so the order in which parents are visited does not matter:
    // two checked leaves and one unchecked give Mixed on every row above all three.
    if (n.IsLeaf() || !LeavesBelow(n, checked, unchecked)) return;
    tree.SetCheckStateDirect(n, checked && unchecked ? TCheckState::Mixed
                                : checked            ? TCheckState::Checked
                                                     : TCheckState::Unchecked);
  });
}

template <typename Data, typename Pred>
bool AnyLeafBelow(const VirtualNode<Data>& node, Pred&& pred) {
  for (const auto& c : node.Children) {
    if (c->IsLeaf() ? pred(*c) : AnyLeafBelow(*c, pred)) return true;
  }
  return false;
}

template <typename Data, typename Pred>
void UpdateVisibility(VirtualTree<Data>& tree, Pred&& leafVisible) {
  TreeUpdate<VirtualTree<Data>> bracket(tree);
  // Two passes are needed: the second decides each parent from the Visible flags of its leaves, so
  // all leaves must be up to date first. In a single pass a parent could be judged by its leaves'
  // old flags.
  tree.ForEach([&](VirtualNode<Data>& n) {
    if (n.IsLeaf()) tree.SetVisible(n, leafVisible(n));
  });
  tree.ForEach([&](VirtualNode<Data>& n) {
    if (!n.IsLeaf()) tree.SetVisible(n, AnyLeafBelow(n, [](const VirtualNode<Data>& l) { return l.Visible; }));
  });
  // Reopens rows that were collapsed before, so each zoom change leaves the whole tree open.
  tree.ExpandAll();
}

}  // namespace

std::uint16_t RelationTypeMinZoom(pbf::TTypeRelation type) noexcept {
  // A type is offered when its value is at most the chosen code. With the dialog's codes, 3 means
  // all of them, 8 means 9 and above, 10 means 11 and above, 12 means 14 and 20, and 15 means 20
  // alone.
  switch (type) {
    case R::Tmultipoly:
    case R::Troute:
    case R::Tboundary:
    case R::Twaterway:
    case R::TNoneRelation:
      return 3;
    case R::Tpublic_transport:
    case R::Tsite:
    case R::Troute_master:
      return 8;
    case R::Tbuilding:
    case R::Tstreet:
    case R::TNoneRelationSelected:
      return 12;
    case R::Tcollection:
      return 10;
    default:
      return 15;
  }
}

std::uint16_t RouteTypeMinZoom(pbf::TTypeRelationRoute type) noexcept {
  switch (type) {
    case Route::Troad:
    case Route::Ttrain:
    case Route::Trailway:
      return 3;
    case Route::Tmtb:
      return 6;
    case Route::Tbus:
    case Route::Ttrolleybus:
    case Route::Tferry:
    case Route::Tpipeline:
    case Route::Tpower:
      return 8;
    case Route::Thiking:
      return 10;
    case Route::Tfoot:
      return 15;
    case Route::TroutenoneSelected:
      // Higher than every code of the dialog, so a leaf of this type would stay hidden.
      return 108;
    default:
      return 12;
  }
}

std::uint16_t TagRowMinZoom(const TTagExtractNode& row) noexcept {
  std::uint16_t m = kNoTagZoom;
  for (std::uint16_t z : row.MinZoom) {
    // 65535 marks a kind without a value and has to be skipped before masking, since its low byte
    // would read as 255. Only the low byte is the zoom: 0x010B counts as 11.
    if (z != kNoExtractNumber) m = std::min<std::uint16_t>(m, z & 0xFFu);
  }
  return m;
}

void BuildRelationsExtract(RelationExtractTree& tree) {
  // The order in which leaves are added here is the order of the request's filter lines. The
  // leaves are 3 object kinds, 3 relation types, 28 route types and 56 other types, together the
  // 90 of kRelationExtractLeaves.
  TreeUpdate<RelationExtractTree> bracket(tree);
  tree.Clear();
  using Node = RelationExtractTree::Node;
  // The returned reference serves as parent while more rows are added, so AddChild must not move
  // existing nodes.
  const auto add = [&](Node* parent, std::string caption, std::uint16_t minZoom, Obj object, R relation = R::Tother,
                       Route route = Route::Troutenone) -> Node& {
    Node& n = tree.AddChild(parent);
    n.data = TRelationExtractNode{std::move(caption), minZoom, true, object, relation, route};
    n.CheckType = TCheckType::CheckBox;
    n.Check = TCheckState::Checked;
    return n;
  };
  Node& objects = add(nullptr, "Objects", 0, Obj::ObObjects);
  add(&objects, "Nodes", kObjectRowsMinZoom, Obj::ObNodes);
  add(&objects, "Ways Lines", kObjectRowsMinZoom, Obj::ObWaysLine);
  add(&objects, "Ways Polys", kObjectRowsMinZoom, Obj::ObWaysPoly);
  Node& relations = add(&objects, "Relations", kObjectRowsMinZoom, Obj::ObRelations);
  for (R type : {R::Tboundary, R::Tmultipoly, R::Twaterway}) {
    add(&relations, std::string(pbf::EnumName(type)), RelationTypeMinZoom(type), Obj::ObRelations, type);
  }
  Node& routes = add(&relations, std::string(pbf::EnumName(R::Troute)), RelationTypeMinZoom(R::Troute),
                     Obj::ObRelations, R::Troute);
  for (std::size_t i = 0; i < kRouteTypesWritten; ++i) {
    const auto route = static_cast<Route>(i);
    add(&routes, std::string(pbf::EnumName(route)), RouteTypeMinZoom(route), Obj::ObRelations, R::Troute, route);
  }
  Node& other = add(&relations, "Other Types", kOtherTypesMinZoom, Obj::ObRelations);
  for (std::size_t i = 1; i < kRelationTypesWritten; ++i) {
    const auto type = static_cast<R>(i);
    // These three already have rows of their own above; a second leaf would give a second filter
    // line for the same type. The loop starts at 1, so ordinal 0 is left out as well.
    if (type == R::Troute || type == R::Tboundary || type == R::Twaterway) continue;
    add(&other, std::string(pbf::EnumName(type)), RelationTypeMinZoom(type), Obj::ObRelations, type);
  }
}

void BuildTagsExtract(TagExtractTree& tree, const StyleTree& style) {
  TreeUpdate<TagExtractTree> bracket(tree);
  tree.Clear();
  using Node = TagExtractTree::Node;
  std::vector<Node*> parents;  // by depth
  style.ForEach([&](const StyleNode& s, std::size_t depth) {
    // Drops the rows of the branch just left, so that the last entry is this row's parent. For
    // depths 0, 1, 2, 1 the fourth row cuts the list to the root and is hung below it. This needs
    // a visit order with parents before their children.
    parents.resize(depth);
    Node& n = tree.AddChild(depth == 0 ? nullptr : parents[depth - 1]);
    n.CheckType = TCheckType::CheckBox;
    n.Check = TCheckState::Checked;
    n.data.Caption = s.Data.Caption;
    n.data.ImageIndex = s.Data.ImageIndex;
    // Without data the numbers and zooms keep their 65535 defaults, so the row gives no feature
    // number.
    if (s.HasData) {
      n.data.Number = s.Data.RuleIdx;
      n.data.MinZoom = s.Data.ExtractZoom;
    }
    parents.push_back(&n);
  });
}

void UpdateVSTZoom(RelationExtractTree& relations, TagExtractTree& tags, std::int32_t zoomCode, bool onlyChecked) {
  relations.ForEach([&](RelationExtractTree::Node& n) {
    // Only leaves are tested against the zoom; the MinZoom of a row with children has no effect on
    // what is shown. At code 9 a bus route (8) is offered and a hiking route (10) is not.
    if (n.IsLeaf()) n.data.Visible = n.data.MinZoom <= zoomCode;
  });
  UpdateVisibility(relations, [](const RelationExtractTree::Node& n) { return n.data.Visible; });
  UpdateVisibility(tags, [&](const TagExtractTree::Node& n) {
    // The check is read at this moment only: a leaf unchecked later stays in view until the next
    // update.
    return TagRowMinZoom(n.data) <= zoomCode && (!onlyChecked || n.Check != TCheckState::Unchecked);
  });
}

TExtractFeatures FeaturesExtract(const RelationExtractTree& relations, const TagExtractTree& tags) {
  TExtractFeatures f;
  // Only the first root is walked, which is the "Objects" row made by BuildRelationsExtract.
  if (const auto* first = relations.FirstRoot()) {
    const std::function<void(const RelationExtractTree::Node&)> walk = [&](const RelationExtractTree::Node& n) {
      if (n.IsLeaf()) {
        // Unchecked leaves are written too, with a false flag, so the number and order of the
        // lines do not depend on the checks.
        f.Filters.push_back(
            {n.Check != TCheckState::Unchecked, n.data.TypeObject, n.data.TypeRelation, n.data.TypeRelationRoute});
      }
      for (const auto& c : n.Children) walk(*c);
    };
    walk(*first);
  }
  const auto keep = [](std::vector<std::uint16_t>& list, std::uint16_t number) {
    // Numbers beyond the limit are dropped without a message, so the leaves first in tree order
    // win. Duplicates are kept.
    if (number != kNoExtractNumber && list.size() < pbf::kMaxFeatureNumbers) list.push_back(number);
  };
  tags.ForEach([&](const TagExtractTree::Node& n) {
    if (!n.IsLeaf() || n.Check != TCheckState::Checked) return;
    keep(f.AreaNumbers, n.data.Number[static_cast<std::size_t>(StyleKind::Area)]);
    keep(f.LineNumbers, n.data.Number[static_cast<std::size_t>(StyleKind::Line)]);
    keep(f.NodeNumbers, n.data.Number[static_cast<std::size_t>(StyleKind::Node)]);
  });
  return f;
}

ExtractCheckRules::ExtractCheckRules(RelationExtractTree& relations, TagExtractTree& tags,
                                     std::function<bool()> forestSwitch)
    : relations_(relations), tags_(tags), forestSwitch_(std::move(forestSwitch)) {
  // The handlers capture this object, so both trees must outlive it and the destructor has to take
  // the handlers out again.
  relations_.OnChecked = [this](RelationExtractTree& t, RelationExtractTree::Node& n) { OnChecked(t, n); };
  tags_.OnChecked = [this](TagExtractTree& t, TagExtractTree::Node& n) { OnChecked(t, n); };
}

ExtractCheckRules::~ExtractCheckRules() {
  relations_.OnChecked = nullptr;
  tags_.OnChecked = nullptr;
}

template <typename Data>
void ExtractCheckRules::OnChecked(VirtualTree<Data>& tree, VirtualNode<Data>& node) {
  // Both trees share busy_, so a change made by the rules in one tree cannot start them again from
  // the other.
  if (!Ready || busy_) return;
  busy_ = true;
  TreeUpdate<VirtualTree<Data>> bracket(tree);
  // A mixed row counts as checked and fills the rows below it. Recompute must follow, because it
  // derives the parents from the leaves set here.
  SetBelow(tree, node, CheckedOrMixed(node.Check) ? TCheckState::Checked : TCheckState::Unchecked);
  Recompute(tree);
  if (tree.Focused() != nullptr) tree.SetSelected(*tree.Focused(), false);
  tree.SetSelected(node, true);
  tree.SetFocused(&node);
  // Runs last so that the switch overrides the change just made. Checking a parent of the forest
  // row while the switch is off unchecks that row again, and the parent turns mixed if other
  // leaves below it are checked.
  ApplyForest();
  busy_ = false;
}

void ExtractCheckRules::ApplyForest() {
  TagExtractTree::Node* forest = nullptr;
  tags_.ForEach([&](TagExtractTree::Node& n) {
    // The first row with this caption in tree order wins.
    if (forest == nullptr && n.data.Caption == kGlobalForestRow) forest = &n;
  });
  if (forest == nullptr) return;
  const TCheckState state = forestSwitch_ && forestSwitch_() ? TCheckState::Checked : TCheckState::Unchecked;
  // Ends the chain as well: the event raised by SetCheckState below leads back here through
  // OnChecked, and by then the state already matches.
  if (forest->Check == state) return;
  if (!busy_) {
    tags_.SetCheckState(*forest, state);  // the check event does the rest
    return;
  }
  // Inside a change of the rules' own: the row, the rows below and above.
  TreeUpdate<TagExtractTree> bracket(tags_);
  tags_.SetCheckStateDirect(*forest, state);
  SetBelow(tags_, *forest, state);
  Recompute(tags_);
}

void ExtractCheckRules::ForestSwitchChanged() {
  ApplyForest();
}

}  // namespace tavra::viewer
