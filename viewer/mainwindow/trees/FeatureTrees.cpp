/*
 * Builds one check tree each for node, line and area features from the style tree, plus a relation
 * tree with fixed rows, and turns their checks into rule visibility, style flags and display
 * filters. A check by the user goes down to the rows below, then group states are worked out again
 * and the order list and hooks are told. FeatureTreesReady and FeatureTreesBusy are shared by all
 * of this: they keep check events raised by the code's own changes from starting another round. A
 * zoom change decides which leaves are listed, and a node-only mode saves the node checks, narrows
 * them to the focused row and later restores them. The feature rows hold raw pointers into the
 * style tree, so that tree must outlive them or be followed by a new BuildAll.
 */
#include "viewer/mainwindow/trees/FeatureTrees.h"

#include <algorithm>

#include "viewer/mainwindow/trees/RenderingOrder.h"

namespace tavra::viewer {

namespace {

constexpr std::size_t Kind(StyleKind k) noexcept {
  return static_cast<std::size_t>(k);
}
// The enum value is the bit position, so value 3 gives 8. The result is one byte, which leaves
// room for values 0 to 7.
constexpr std::uint8_t ObjectBit(ObjectsOSM o) noexcept {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(o));
}
// Widths of the relation and route filter masks. A shift by the full width or more is undefined in
// C++, so bits are tested against these before shifting.
constexpr std::size_t kRelationTypeBits = 64;
constexpr std::size_t kRouteTypeBits = 32;

// A caption longer than kTreeCaptionRoom is cut and a shorter one passes whole. Code that compares
// a row's caption with a constant therefore relies on that constant fitting the room.
std::string CutCaption(std::string_view text) {
  return std::string(text.substr(0, kTreeCaptionRoom));
}

TCheckState StateOf(bool checked) noexcept {
  return checked ? TCheckState::Checked : TCheckState::Unchecked;
}

// Some descendant (any depth) is checked / unchecked; mixed ones count as neither.
template <typename Node>
void TestAllChildren(const Node& node, bool& checked, bool& unchecked) {
  for (const auto& c : node.Children) {
    // Once both flags are set nothing further down can change the result, so the walk ends early.
    if (checked && unchecked) return;
    if (c->Check == TCheckState::Checked) checked = true;
    if (c->Check == TCheckState::Unchecked) unchecked = true;
    TestAllChildren(*c, checked, unchecked);
  }
}

// A group is mixed when both checked and unchecked rows lie below it, else
// checked or unchecked as they are; a group with only mixed rows below keeps
// its state. Written without a check event.
template <typename Tree>
void SetGroupState(Tree& tree, typename Tree::Node& node) {
  // A leaf has no rows below to derive a state from, so its own check stands.
  if (node.IsLeaf()) return;
  bool checked = false, unchecked = false;
  TestAllChildren(node, checked, unchecked);
  if (checked && unchecked)
    tree.SetCheckStateDirect(node, TCheckState::Mixed);
  else if (checked)
    tree.SetCheckStateDirect(node, TCheckState::Checked);
  else if (unchecked)
    tree.SetCheckStateDirect(node, TCheckState::Unchecked);
}

// Looks through groups at any depth and reads Shown from leaves alone; a group's own Shown flag
// plays no part.
template <typename Node>
bool HasShownLeaf(const Node& node) {
  for (const auto& c : node.Children)
    if (c->IsLeaf() ? c->data.Shown : HasShownLeaf(*c)) return true;
  return false;
}

// Changes the groups' visibility in the tree, not their Shown flag. The leaves' Shown must be
// settled before this runs.
template <typename Tree>
void ShowGroupsOfShownLeaves(Tree& tree) {
  tree.ForEach([&](auto& n) {
    if (!n.IsLeaf()) tree.SetVisible(n, HasShownLeaf(n));
  });
}

// Copies the style rows below one parent, depth first. The counter numbers groups as well as
// leaves in that order: with the root at 0, a first group gets 1, its two leaves 2 and 3, and the
// next group 4. ZoomShownNode and HintText use this number as a table position, so the order of
// the walk must not change.
void CopyStyleChildren(FeatureTree& tree, FeatureNode& parent, StyleNode& style, StyleKind kind, std::int32_t& counter,
                       std::unordered_map<const TJosm*, FeatureNode*>& bound) {
  for (auto& child : style.Children) {
    StyleNode& s = *child;
    FeatureNode& n = tree.AddChild(&parent);
    TFeatureTreeData& d = n.data;
    d.Caption = CutCaption(s.Data.Caption);
    d.ImageIndex = s.Data.ImageIndex;
    d.FeatureIndex = counter++;
    // The row points at the style node's own flag rather than holding a copy, so later checks
    // write straight into the style.
    d.PtrVisible = &s.Data.KindVisible[Kind(kind)];
    n.CheckType = TCheckType::CheckBox;
    n.Check = StateOf(*d.PtrVisible != 0);
    if (!s.Children.empty()) {
      CopyStyleChildren(tree, n, s, kind, counter, bound);
      continue;
    }
    // The leaf takes the rule entries read from its own style node.
    TJosm* rule = s.Data.KindRule[Kind(kind)];
    // No rule for this kind: the leaf keeps its number, so later rows still match their table
    // positions, but it is not shown.
    if (rule == nullptr) {
      d.Shown = false;
      continue;
    }
    // If two leaves carry the same rule, the later one replaces the earlier in the map.
    bound[rule] = &n;
    d.Josm = rule;
    // For a leaf the rule decides: its visible flag overrides the check taken from the style flag
    // above, and is then written back so that the two agree.
    n.Check = StateOf(rule->visible);
    *d.PtrVisible = rule->visible ? 1 : 0;
    d.TypeFeatures = TypeFeaturesOf(kind);
    d.MinZoom = s.Data.ExtractZoom[Kind(kind)];
    d.ByteTypeKVSpecial = s.Data.SpecialKinds;
    d.Idx = s.Data.RuleIdx[Kind(kind)];
    d.Shown = d.Idx != kNoTreeIdx;
  }
}

struct RelationRow {
  const char* caption;
  std::uint16_t minZoom;
  ObjectsOSM object;
  pbf::TTypeRelation relation;
};

// These routes get the lower-level row setting kMainRouteMinZoom; the remaining ones get
// kOtherRelationMinZoom.
bool IsMainRoute(pbf::TTypeRelationRoute r) noexcept {
  using R = pbf::TTypeRelationRoute;
  return r == R::Troad || r == R::Tbus || r == R::Ttrain || r == R::Trailway;
}

// Must name the same types as the first loop in BuildVSTRElations. A type in only one of the two
// places would get two rows or none.
bool HasOwnRow(pbf::TTypeRelation r) noexcept {
  using T = pbf::TTypeRelation;
  return r == T::Tmultipoly || r == T::Troute || r == T::Tboundary || r == T::Twaterway;
}

}  // namespace

TTypeFeatures TypeFeaturesOf(StyleKind kind) noexcept {
  switch (kind) {
    case StyleKind::Node:
      return TTypeFeatures::TNode1;
    case StyleKind::Line:
      return TTypeFeatures::TLine1;
    case StyleKind::Area:
      return TTypeFeatures::TArea1;
  }
  return TTypeFeatures::TNone1;
}

const char* FeatureTreeRootCaption(StyleKind kind) noexcept {
  switch (kind) {
    case StyleKind::Node:
      return "Features Nodes";
    case StyleKind::Line:
      return "Features Lines";
    case StyleKind::Area:
      return "Features Areas";
  }
  return "";
}

// Bands 1 to 6 map to fixed limits, so band 2 gives 12 and band 6 gives 3. Band 0 or anything
// above 6 falls back to the current zoom.
std::uint8_t ListingLimit(std::uint8_t activeZoomBand, std::uint8_t currentZoom) noexcept {
  static constexpr std::uint8_t kLimits[] = {15, 12, 10, 8, 6, 3};
  if (activeZoomBand >= 1 && activeZoomBand <= 6) return kLimits[activeZoomBand - 1];
  return currentZoom;
}

// The three switches are loaded one after another, in the field order Objects, Relations, Routes,
// not as one combined snapshot.
DisplayFilters CurrentDisplayFilters(const TViewFilters& view) noexcept {
  return {view.ElementKindSwitches.load(), view.RelationTypeSwitches.load(), view.RouteTypeSwitches.load()};
}

void PublishDisplayFilters(const DisplayFilters& filters, TViewFilters& view) noexcept {
  view.ElementKindSwitches.store(filters.Objects);
  view.RelationTypeSwitches.store(filters.Relations);
  view.RouteTypeSwitches.store(filters.Routes);
}

// Drops the first two characters and cuts at the first underscore only: "xxhighway_bus_stop" gives
// key "highway" and value "bus_stop". Without an underscore the key is empty and the whole rest is
// the value; a text of two characters or fewer gives two empty parts.
RuleKeyValue SplitRuleText(const std::string& strKVOldTavra) {
  const std::string text = strKVOldTavra.size() > 2 ? strKVOldTavra.substr(2) : std::string();
  const std::size_t cut = text.find('_');
  if (cut == std::string::npos) return {{}, text};
  return {text.substr(0, cut), text.substr(cut + 1)};
}

// Prefers the catalogue's condition, where key and value are clearly delimited, and falls back to
// the rule's own text. "[highway]=bus_stop" has "]=" at position 8, so the key is the 7 characters
// from 1 and the value starts at 10.
RuleKeyValue KeyValueOfRule(const TJosm& rule, const TabTFeatureBase1& catalogue) {
  if (rule.IndexAbsolute < catalogue.size()) {
    const TFeatureBase1& row = catalogue[rule.IndexAbsolute];
    // The position alone is not enough: the row counts only if its node, line or area number
    // equals the rule's Idx.
    const bool ownRow = row.N == rule.Idx || row.L == rule.Idx || row.A == rule.Idx;
    // One condition "[key]=value": no blank between conditions.
    const std::string_view kv = row.KV;
    const std::size_t close = kv.find("]=");
    if (ownRow && !kv.empty() && kv.front() == '[' && close != std::string_view::npos &&
        kv.find(' ') == std::string_view::npos)
      return {std::string(kv.substr(1, close - 1)), std::string(kv.substr(close + 2))};
  }
  return SplitRuleText(rule.StrKVOldTavra);
}

// The three feature trees share one handler, which learns from its tree argument which of them was
// checked. The handlers capture this, so the object must stay at its address while the trees can
// raise events.
FeatureTrees::FeatureTrees() {
  VSTNodes.OnChecked = [this](FeatureTree& t, FeatureNode& n) { VSTRElationsChecked(t, n); };
  VSTWays.OnChecked = VSTNodes.OnChecked;
  VSTWaysClosed.OnChecked = VSTNodes.OnChecked;
  VSTRElations.OnChecked = [this](RelationTree& t, RelationNode& n) { VSTRElationsChecked(t, n); };
}

FeatureTree& FeatureTrees::Tree(StyleKind kind) noexcept {
  return kind == StyleKind::Node ? VSTNodes : kind == StyleKind::Line ? VSTWays : VSTWaysClosed;
}
const FeatureTree& FeatureTrees::Tree(StyleKind kind) const noexcept {
  return kind == StyleKind::Node ? VSTNodes : kind == StyleKind::Line ? VSTWays : VSTWaysClosed;
}

// Identifies the tree by address. When it is none of the three, kind is left untouched and the
// result is false.
bool FeatureTrees::KindOf(const FeatureTree& tree, StyleKind& kind) const noexcept {
  for (const StyleKind k : {StyleKind::Node, StyleKind::Line, StyleKind::Area})
    if (&Tree(k) == &tree) {
      kind = k;
      return true;
    }
  return false;
}

// --- Building -----------------------------------------------------------------

void FeatureTrees::BuildAll(StyleTree& style) {
  // Check events are ignored until all four trees stand. Group states are worked out only
  // afterwards, because they depend on complete subtrees.
  FeatureTreesReady = false;
  BuildFeatureTree(StyleKind::Area, style);
  BuildFeatureTree(StyleKind::Line, style);
  BuildFeatureTree(StyleKind::Node, style);
  BuildVSTRElations();
  FeatureTreesReady = true;
  UpDateVSTChecked();
}

void FeatureTrees::BuildFeatureTree(StyleKind kind, StyleTree& style) {
  FeatureTree& tree = Tree(kind);
  TreeUpdate<FeatureTree> bracket(tree);
  tree.Clear();
  // These pointers lead to the nodes just cleared, so the map has to be emptied along with the
  // tree.
  boundNodes_[Kind(kind)].clear();
  FeatureNode& root = tree.AddChild(nullptr);
  root.data.Caption = FeatureTreeRootCaption(kind);
  root.data.FeatureIndex = 0;
  root.CheckType = TCheckType::CheckBox;
  // An empty style still leaves a root row, hidden and without a style flag, so FirstRoot finds a
  // row in every case.
  if (style.Roots.empty()) {
    root.data.Shown = false;
    tree.SetVisible(root, false);
    return;
  }
  // Only the first style root is copied; it becomes the tree's root row and its children the rows
  // below.
  StyleNode& first = *style.Roots.front();
  SetStyleCaption(first, kStyleRootCaption);
  root.data.PtrVisible = &first.Data.KindVisible[Kind(kind)];
  root.Check = StateOf(*root.data.PtrVisible != 0);
  std::int32_t counter = 1;
  CopyStyleChildren(tree, root, first, kind, counter, boundNodes_[Kind(kind)]);
  // Every row first follows its own Shown flag; the next call then corrects the groups by the
  // leaves below them.
  tree.ForEach([&](FeatureNode& n) { tree.SetVisible(n, n.data.Shown); });
  ShowGroupIfShownLeaf(tree);
}

void FeatureTrees::BuildVSTRElations() {
  using T = pbf::TTypeRelation;
  using R = pbf::TTypeRelationRoute;
  RelationTree& tree = VSTRElations;
  // The former value is put back at the end instead of false, so a build started while the trees
  // are busy does not unlock them early.
  const bool busy = FeatureTreesBusy;
  FeatureTreesBusy = true;
  {
    TreeUpdate<RelationTree> bracket(tree);
    tree.Clear();
    std::int32_t number = 0;
    // Rows start checked and shown, numbered in the order they are added. Check is written as a
    // plain field, which raises no event.
    auto add = [&](RelationNode* parent, std::string_view caption, std::uint16_t minZoom, ObjectsOSM object, T relation,
                   R route) -> RelationNode& {
      RelationNode& n = tree.AddChild(parent);
      n.data = {CutCaption(caption), minZoom, true, number++, object, relation, route};
      n.CheckType = TCheckType::CheckBox;
      n.Check = TCheckState::Checked;
      return n;
    };
    RelationNode& objects = add(nullptr, kRelationTreeRoot, 0, ObjectsOSM::ObNodes, T::Tother, R::Troutenone);
    add(&objects, "Nodes", 0, ObjectsOSM::ObNodes, T::Tother, R::Troutenone);
    add(&objects, "Ways Lines", 0, ObjectsOSM::ObWaysLine, T::Tother, R::Troutenone);
    add(&objects, "Ways Polys", 0, ObjectsOSM::ObWaysPoly, T::Tother, R::Troutenone);
    RelationNode& relations = add(&objects, kRelationsRow, 0, ObjectsOSM::ObRelations, T::Tother, R::Troutenone);
    RelationNode* route = nullptr;
    for (const T t : {T::Tboundary, T::Tmultipoly, T::Twaterway, T::Troute}) {
      RelationNode& row =
          add(&relations, pbf::EnumName(t), kMainRouteMinZoom, ObjectsOSM::ObRelations, t, R::Troutenone);
      // The route row is remembered because the route kinds become its children, which makes it a
      // group and not a leaf.
      if (t == T::Troute) route = &row;
    }
    // The loop includes Troutenone. SelectChildren treats that leaf by its relation type, so it
    // switches the Troute bit in Relations instead of a bit in Routes.
    for (unsigned r = 0; r <= static_cast<unsigned>(R::Troutenone); ++r) {
      const auto value = static_cast<R>(r);
      add(route, pbf::EnumName(value), IsMainRoute(value) ? kMainRouteMinZoom : kOtherRelationMinZoom,
          ObjectsOSM::ObRelations, T::Troute, value);
    }
    RelationNode& other =
        add(&relations, "Other Types", kOtherRelationMinZoom, ObjectsOSM::ObRelations, T::Tother, R::Troutenone);
    for (unsigned t = 0; t <= static_cast<unsigned>(T::Tother); ++t) {
      const auto value = static_cast<T>(t);
      if (HasOwnRow(value)) continue;
      add(&other, pbf::EnumName(value), kOtherRelationMinZoom, ObjectsOSM::ObRelations, value, R::Troutenone);
    }
  }
  FeatureTreesBusy = busy;
}

// Gives null for a rule that no leaf of this kind carries. The returned node is valid until the
// next build of that tree.
FeatureNode* FeatureTrees::NodeOfEntry(StyleKind kind, const TJosm* entry) const noexcept {
  const auto& map = boundNodes_[Kind(kind)];
  const auto found = map.find(entry);
  return found == map.end() ? nullptr : found->second;
}

// A negative number or one past the end of the table gives an empty hint.
std::string FeatureTrees::HintText(const TFeatureTreeData& row, const TabTFeatureBase& table) {
  if (row.FeatureIndex < 0 || static_cast<std::size_t>(row.FeatureIndex) >= table.size()) return {};
  return table[static_cast<std::size_t>(row.FeatureIndex)].StrHint;
}

// --- Checks ---------------------------------------------------------------------

void FeatureTrees::VSTRElationsChecked(FeatureTree& tree, FeatureNode& node) {
  // This test comes before the busy test, so during the mode even events raised by code end here.
  // EnterNodeOnly and LeaveNodeOnly set OnlyNode with that in mind.
  if (NodeOnly.OnlyNode) {
    // Only the node tree is enabled, and its checks cannot be removed.
    if (&tree == &VSTNodes) tree.SetCheckStateDirect(node, TCheckState::Checked);
    return;
  }
  if (!FeatureTreesReady || FeatureTreesBusy) return;
  StyleKind kind{};
  if (!KindOf(tree, kind)) return;
  Propagate(tree, node, [&] {
    // The order matters: checks go down first, then the pass over all rows derives the groups and
    // writes each row's style flag, and only then can the order list read those flags.
    SelectChildren(tree, node, node.Check);
    tree.ForEach([&](FeatureNode& n) { UpdateGroupCheck(tree, n); });
    SyncOrderList(kind);
  });
}

void FeatureTrees::VSTRElationsChecked(RelationTree& tree, RelationNode& node) {
  if (NodeOnly.OnlyNode || !FeatureTreesReady || FeatureTreesBusy) return;
  Propagate(tree, node, [&] {
    // Filters changes bit by bit while the leaves are visited; the hook gets it once, when it is
    // complete.
    SelectChildren(node, node.Check, tree);
    tree.ForEach([&](RelationNode& n) { UpdateGroupCheck(tree, n); });
    if (hooks.FiltersChanged) hooks.FiltersChanged(Filters);
  });
}

// One check's effect within one update bracket of its tree; the check
// events its own changes fire find the trees busy.
template <typename AnyTree, typename Apply>
void FeatureTrees::Propagate(AnyTree& tree, typename AnyTree::Node& node, Apply&& apply) {
  // Busy stays set until EndUpdate has run, and RebuildAllObjectVisible is called after it is
  // cleared, when rules and filters hold their final values.
  FeatureTreesBusy = true;
  tree.BeginUpdate();
  apply();
  if (hooks.RequestRedraw) hooks.RequestRedraw();
  tree.SetSelected(node, true);
  tree.SetFocused(&node);
  tree.EndUpdate();
  FeatureTreesBusy = false;
  if (hooks.RebuildAllObjectVisible) hooks.RebuildAllObjectVisible();
}

// The node's own check must be set before the call, since a leaf passes its Check, not the state
// argument, to the rule. A mixed state counts as on for everything below, so the children end up
// plainly checked or unchecked.
void FeatureTrees::SelectChildren(FeatureTree& tree, FeatureNode& node, TCheckState state) {
  if (node.IsLeaf()) {
    if (node.data.Josm != nullptr) node.data.Josm->visible = node.Check == TCheckState::Checked;
    return;
  }
  for (auto& c : node.Children) {
    const bool on = CheckedOrMixed(state);
    tree.SetCheckState(*c, StateOf(on));
    if (c->data.PtrVisible != nullptr) *c->data.PtrVisible = on ? 1 : 0;
    SelectChildren(tree, *c, state);
  }
}

void FeatureTrees::SelectChildren(RelationNode& node, TCheckState state, RelationTree& tree) {
  const TRelationTreeData& d = node.data;
  const bool add = node.Check == TCheckState::Checked;
  if (node.IsLeaf()) {
    if (!d.Shown) return;  // rows hidden by the zoom rule change no filter
    auto setObject = [&](ObjectsOSM o) {
      // The bit operations work in int, so the result is cast back to the byte. With bit value 8,
      // objects 0x05 become 0x0D when added and return to 0x05 when removed.
      Filters.Objects =
          static_cast<std::uint8_t>(add ? Filters.Objects | ObjectBit(o) : Filters.Objects & ~ObjectBit(o));
    };
    if (d.TypeObject != ObjectsOSM::ObRelations) {
      setObject(d.TypeObject);
      return;
    }
    // A leaf without a route kind stands for a relation type: type value 3 sets or clears mask 8
    // in Relations.
    if (d.TypeRelationRoute == pbf::TTypeRelationRoute::Troutenone) {
      const auto bit = static_cast<std::size_t>(d.TypeRelation);
      if (bit < kRelationTypeBits) {
        const std::uint64_t mask = std::uint64_t{1} << bit;
        Filters.Relations = add ? Filters.Relations | mask : Filters.Relations & ~mask;
      }
      return;
    }
    const auto bit = static_cast<std::size_t>(d.TypeRelationRoute);
    if (bit < kRouteTypeBits) {
      const std::uint32_t mask = std::uint32_t{1} << bit;
      Filters.Routes = add ? Filters.Routes | mask : Filters.Routes & ~mask;
    }
    // A route kind can show only if relations of type route pass too, so checking one sets that
    // bit as well. Unchecking one leaves it set, as other route kinds may still need it.
    if (add) Filters.Relations |= std::uint64_t{1} << static_cast<unsigned>(pbf::TTypeRelation::Troute);
    return;
  }
  // This group has a filter bit of its own besides those of its leaves. It is recognised by its
  // caption, so the row and this test must keep using the same constant.
  if (d.Caption == kRelationsRow) {
    const std::uint8_t bit = ObjectBit(ObjectsOSM::ObRelations);
    Filters.Objects = static_cast<std::uint8_t>(add ? Filters.Objects | bit : Filters.Objects & ~bit);
  }
  for (auto& c : node.Children) {
    tree.SetCheckState(*c, StateOf(CheckedOrMixed(state)));
    SelectChildren(*c, state, tree);
  }
}

void FeatureTrees::UpdateGroupCheck(FeatureTree& tree, FeatureNode& node) {
  SetGroupState(tree, node);
  // Runs for leaves too: their check is unchanged by the call above, but it still reaches the
  // style flag here. A mixed group is stored as visible.
  if (node.data.PtrVisible != nullptr) *node.data.PtrVisible = CheckedOrMixed(node.Check) ? 1 : 0;
}

void FeatureTrees::UpdateGroupCheck(RelationTree& tree, RelationNode& node) {
  SetGroupState(tree, node);
}

// Groups and leaves without a rule have no item in the order list. The item is addressed by the
// rule's Ordre, and the style flag is preferred over the rule's own when the row has one.
void FeatureTrees::SyncOrderListItem(StyleKind kind, const FeatureNode& node) {
  RenderingOrder* list = OrderLists[Kind(kind)];
  if (list == nullptr || node.data.Josm == nullptr) return;
  const bool checked = node.data.PtrVisible != nullptr ? *node.data.PtrVisible != 0 : node.data.Josm->visible;
  list->SyncItem(node.data.Josm->Ordre, checked, node.data.Shown);
}

void FeatureTrees::SyncOrderList(StyleKind kind) {
  Tree(kind).ForEach([&](const FeatureNode& n) { SyncOrderListItem(kind, n); });
  // Repaints once after all items are synced, not for each.
  if (RenderingOrder* list = OrderLists[Kind(kind)]) list->Repaint();
}

// Writes group states directly, so it works without check events and does not depend on the ready
// and busy flags.
void FeatureTrees::UpDateVSTChecked() {
  for (const StyleKind k : {StyleKind::Node, StyleKind::Line, StyleKind::Area}) {
    FeatureTree& tree = Tree(k);
    TreeUpdate<FeatureTree> bracket(tree);
    tree.ForEach([&](FeatureNode& n) { UpdateGroupCheck(tree, n); });
  }
  AfterPropagation();
}

void FeatureTrees::AfterPropagation() {
  if (hooks.RebuildAllObjectVisible) hooks.RebuildAllObjectVisible();
  if (hooks.RequestRedraw) hooks.RequestRedraw();
}

// Gives the whole tree one state and does nothing while the trees are unready or busy. The root is
// set directly because SelectChildren writes only the rows below it. No hook is called, so
// EnterNodeOnly and LeaveNodeOnly call AfterPropagation themselves.
void FeatureTrees::VSTUnChecked(FeatureTree& tree, TCheckState state) {
  if (!FeatureTreesReady || FeatureTreesBusy) return;
  FeatureNode* root = tree.FirstRoot();
  if (root == nullptr) return;
  FeatureTreesBusy = true;
  tree.SetCheckStateDirect(*root, state);
  {
    TreeUpdate<FeatureTree> bracket(tree);
    SelectChildren(tree, *root, state);
  }
  FeatureTreesBusy = false;
}

void FeatureTrees::SetAllFeatureChecks(TCheckState state) {
  VSTUnChecked(VSTNodes, state);
  VSTUnChecked(VSTWays, state);
  VSTUnChecked(VSTWaysClosed, state);
}

// --- Zoom listing -------------------------------------------------------------------

void FeatureTrees::ZoomShownNode(StyleKind kind, FeatureTree& tree, FeatureNode& node) {
  if (!node.IsLeaf()) return;
  TFeatureTreeData& d = node.data;
  // Catalogue must be set before the first zoom pass, as it is read here for every leaf.
  const TabTFeatureBase1& rows = *Catalogue;
  // A style tree longer than the catalogue has rows without a catalogue zoom.
  const bool inCatalogue = d.FeatureIndex >= 0 && static_cast<std::size_t>(d.FeatureIndex) < rows.size();
  std::uint16_t featureNumber = kNoFeatureNumber;
  if (inCatalogue) {
    const TFeatureBase1& row = rows[static_cast<std::size_t>(d.FeatureIndex)];
    const std::uint16_t zoom = kind == StyleKind::Node ? row.ZoomN : kind == StyleKind::Line ? row.ZoomL : row.ZoomA;
    // Only the low byte is the zoom; the high byte is kept. A MinZoom of 0x0A0F with catalogue
    // zoom 12 becomes 0x0A0C.
    if (zoom != kNoFeatureNumber) d.MinZoom = static_cast<std::uint16_t>((d.MinZoom & 0xFF00u) | (zoom & 0xFFu));
    featureNumber = row.N;
  }
  // A leaf without a rule of the tree's kind stays unlisted: its check would switch nothing.
  d.Shown = d.Josm != nullptr && ListingLimit(ActiveZoomBand, CurrentZoom) >= (d.MinZoom & 0xFFu);
  // The entry records what the zoom decided, so it is added before the caption test below can hide
  // the row. Leaves beyond the catalogue use their own Idx as key.
  if (kind == StyleKind::Node) {
    const std::uint16_t key = inCatalogue ? featureNumber : d.Idx;
    NodeRuleZoomTable.push_back({key, static_cast<std::uint8_t>(d.Shown ? 1 : 0)});
  }
  // Hidden from the tree at every zoom, while the entry already added to the node rule table keeps
  // its value.
  if (d.Caption == kPostalCodeCaption) d.Shown = false;
  tree.SetVisible(node, d.Shown);
}

void FeatureTrees::ShowGroupIfShownLeaf(FeatureTree& tree) {
  ShowGroupsOfShownLeaves(tree);
}

void FeatureTrees::RefocusExpanded(FeatureTree& tree) {
  FeatureNode* focused = tree.Focused();
  if (focused == nullptr) return;
  tree.SetSelected(*focused, false);
  tree.SetSelected(*focused, true);
  tree.ExpandAllBelow(*focused);
}

// Lists the rows for a new zoom. Relation leaves compare with the current zoom alone, feature
// leaves with the limit of the band: at band 3 the limit is 10, so a leaf of zoom 10 is listed and
// one of 11 is not. Each tree settles its leaves first, then its groups and order list.
void FeatureTrees::UpdateVSTZoom(std::uint8_t activeZoomBand, std::uint8_t currentZoom) {
  ActiveZoomBand = activeZoomBand;
  CurrentZoom = currentZoom;
  {
    TreeUpdate<RelationTree> bracket(VSTRElations);
    VSTRElations.ForEach([&](RelationNode& n) {
      if (!n.IsLeaf()) return;
      n.data.Shown = n.data.MinZoom <= CurrentZoom;
      VSTRElations.SetVisible(n, n.data.Shown);
    });
    ShowGroupsOfShownLeaves(VSTRElations);
    // Rows at levels 0 and 1 are opened and deeper ones closed, so the long lists of kinds start
    // folded.
    VSTRElations.ForEach([&](RelationNode& n) { VSTRElations.SetExpanded(n, n.Level() <= 1); });
  }
  for (const StyleKind k : {StyleKind::Node, StyleKind::Line, StyleKind::Area}) {
    FeatureTree& tree = Tree(k);
    TreeUpdate<FeatureTree> bracket(tree);
    if (k == StyleKind::Node) NodeRuleZoomTable.clear();
    tree.ForEach([&](FeatureNode& n) { ZoomShownNode(k, tree, n); });
    if (k == StyleKind::Node) {
      // The table was filled in tree order and is handed on sorted by key; the stable sort keeps
      // rows with equal keys in tree order.
      std::stable_sort(NodeRuleZoomTable.begin(), NodeRuleZoomTable.end(),
                       [](const TNodeRuleCheckEntry& a, const TNodeRuleCheckEntry& b) { return a.Key < b.Key; });
      if (hooks.NodeRulesChanged) hooks.NodeRulesChanged(NodeRuleZoomTable);
    }
    ShowGroupIfShownLeaf(tree);
    SyncOrderList(k);
    tree.ExpandAll();
  }
  for (const StyleKind k : {StyleKind::Node, StyleKind::Line, StyleKind::Area}) {
    TreeUpdate<FeatureTree> bracket(Tree(k));
    RefocusExpanded(Tree(k));
  }
  // The zoom pass has just overwritten Shown, so the node-only listing has to be applied again on
  // top.
  if (NodeOnly.OnlyNode) UpdateVSTZoomVisible();
}

// Lists node leaves by their check instead of the zoom: anything not unchecked is shown, and the
// groups follow.
void FeatureTrees::UpdateVSTZoomVisible() {
  FeatureTree& tree = VSTNodes;
  {
    TreeUpdate<FeatureTree> bracket(tree);
    tree.ForEach([&](FeatureNode& n) {
      if (!n.IsLeaf()) return;
      n.data.Shown = n.Check != TCheckState::Unchecked;
      tree.SetVisible(n, n.data.Shown);
    });
    ShowGroupIfShownLeaf(tree);
    SyncOrderList(StyleKind::Node);
    tree.ExpandAll();
    RefocusExpanded(tree);
  }
}

// --- The node-only mode --------------------------------------------------------------

bool FeatureTrees::EnterNodeOnly() {
  // Refuses when the mode is already on, so the saved checks cannot be overwritten by narrowed
  // ones, or when the zoom is below kNodeOnlyMinZoom.
  if (NodeOnly.OnlyNode || CurrentZoom < kNodeOnlyMinZoom) return false;
  FeatureTree& tree = VSTNodes;
  FeatureNode* node = tree.Focused();
  NodeOnly.SavedChecks.clear();
  NodeOnly.SavedRules.clear();
  // Saved before anything is unchecked. The checks are kept by position in the walk, the rules by
  // pointer with their visible flag.
  tree.ForEach([&](const FeatureNode& n) {
    NodeOnly.SavedChecks.push_back(n.Check);
    if (n.data.Josm != nullptr) NodeOnly.SavedRules.emplace_back(n.data.Josm, n.data.Josm->visible);
  });
  VSTUnChecked(tree, TCheckState::Unchecked);
  NodeOnly.OnlyNodeStr.clear();
  NodeOnly.IJosm1 = nullptr;
  if (node != nullptr) {
    // Goes through the normal check handler, which passes the check to the rows below and updates
    // the groups. This works only while OnlyNode is still false.
    tree.SetCheckState(*node, TCheckState::Checked);
    tree.SetSelected(*node, true);
    tree.SetFocused(node);
    for (FeatureNode* p = node->Parent; p != nullptr; p = p->Parent) tree.SetExpanded(*p, true);
    TJosm* rule = node->data.Josm;
    if (rule != nullptr && rule->RuleNode != nullptr) {
      const RuleKeyValue kv = KeyValueOfRule(*rule, *Catalogue);
      std::string text = kv.Key + " " + kv.Value;
      // Makes readable text: key "highway" and value "bus_stop" become "highway bus stop".
      std::replace(text.begin(), text.end(), '_', ' ');
      NodeOnly.OnlyNodeStr = text;
      // The rule's zoom is saved before being lowered to at most kNodeOnlyMinZoom, so that the
      // symbol appears throughout the mode; LeaveNodeOnly puts it back.
      NodeOnly.MinZoomSymbol1 = rule->RuleNode->MinZoomSymbol;
      rule->RuleNode->MinZoomSymbol = std::min(rule->RuleNode->MinZoomSymbol, kNodeOnlyMinZoom);
      NodeOnly.IJosm1 = rule;
    }
  }
  AfterPropagation();
  // Set only now, because from here on the check handler holds node checks on and passes nothing
  // down.
  NodeOnly.OnlyNode = true;
  UpdateVSTZoomVisible();
  return true;
}

bool FeatureTrees::LeaveNodeOnly() {
  if (!NodeOnly.OnlyNode) return false;
  // Cleared first: otherwise the handler would turn rows back to checked while the code below
  // changes them.
  NodeOnly.OnlyNode = false;
  FeatureTree& tree = VSTNodes;
  // The saved checks are matched by position, so they are used only if the row count is the same.
  // After a rebuild with another count all node rows are checked instead.
  if (NodeOnly.SavedChecks.size() == tree.Count()) {
    // The user's checks from before the mode come back, rules and style flags with them.
    TreeUpdate<FeatureTree> bracket(tree);
    std::size_t i = 0;
    tree.ForEach([&](FeatureNode& n) { tree.SetCheckStateDirect(n, NodeOnly.SavedChecks[i++]); });
    for (auto& [rule, visible] : NodeOnly.SavedRules) rule->visible = visible;
    // Entering the mode cleared the style flags as well; this pass writes them again from the
    // restored checks.
    tree.ForEach([&](FeatureNode& n) { UpdateGroupCheck(tree, n); });
  } else {
    VSTUnChecked(tree, TCheckState::Checked);
  }
  NodeOnly.SavedChecks.clear();
  NodeOnly.SavedRules.clear();
  NodeOnly.OnlyNodeStr.clear();
  if (NodeOnly.IJosm1 != nullptr && NodeOnly.IJosm1->RuleNode != nullptr)
    NodeOnly.IJosm1->RuleNode->MinZoomSymbol = NodeOnly.MinZoomSymbol1;
  AfterPropagation();
  // The mode listed leaves by their checks, so the zoom rule has to decide their Shown flags anew.
  UpdateVSTZoom(ActiveZoomBand, CurrentZoom);
  return true;
}

}  // namespace tavra::viewer
