/*
 * Runs the selection mode: a tree of choices whose check states and focus decide which rendering
 * rules, relation routes and searches are active. BuildVSTSelected makes the tree from kEntries
 * and links entries to rows of the feature trees, so it comes before Open. Open saves the user's
 * filters and checks and puts the mode's own in place; Close brings the saved ones back. In
 * between, a checked entry acts through VSTSelectedChecked on its linked row and the route filter,
 * and SelectRel turns the focused entry into a search request. FeatureTreesReady and
 * FeatureTreesBusy gate the reactions to checks.
 */
#include "viewer/mainwindow/selectionmode/SelectedFeatures.h"

#include <cmath>
#include <string_view>

namespace tavra::viewer {

namespace {

using R = pbf::TTypeRelation;
using RR = pbf::TTypeRelationRoute;

enum class Linked : std::uint8_t { None, Ways, WaysClosed, Nodes };

// One entry of the choice tree. Rows with Record set take the next slot of TabNodeSelected in
// table order, so inserting or moving one shifts the record numbers used further down.
struct EntryDef {
  // Indexes byCode while building, so codes are unique and below kSelectedEntries, and a parent's
  // row stands before its children's.
  std::int32_t Code;
  const char* Caption;
  std::int32_t Parent;  // code of the parent; -1: root
  std::uint16_t MinZoom;
  Linked Tree;
  const char* LinkCaption;  // null: the entry's own caption
  // -1: the entry starts no search; SelectRel and VSTSelectedClick stop at it.
  std::int32_t IndexSelectFeatureAll;
  std::int32_t BoundaryOther;
  R Relation;
  RR Route;
  std::uint8_t Population;
  bool Record;
  bool CheckBox;
  bool Checked;
};

constexpr R kNoRel = R::TNoneRelationSelected;
constexpr RR kNoRoute = RR::TroutenoneSelected;

// clang-format off
constexpr std::array<EntryDef, kSelectedEntries> kEntries{{
  {0, "Selection", -1, 0, Linked::None, nullptr, -1, -1, kNoRel, kNoRoute, kNoPopulation, false, false, false},
  {1, "Relations", 0, 0, Linked::None, nullptr, -1, -1, kNoRel, kNoRoute, kNoPopulation, false, false, false},
  {2, "Twaterway", 1, 3, Linked::Ways, "Water", 0, -1, R::Twaterway, kNoRoute, kNoPopulation, true, false, false},
  {3, "Tboundary", 1, 3, Linked::None, nullptr, 0, -1, R::Tboundary, kNoRoute, kNoPopulation, false, false, false},
  {4, "Admin_level 2", 3, 3, Linked::Ways, nullptr, 691, -1, R::Tboundary, kNoRoute, kNoPopulation, true, false, false},
  {5, "Admin_level 3", 3, 3, Linked::Ways, nullptr, 693, -1, R::Tboundary, kNoRoute, kNoPopulation, true, false, false},
  {6, "Admin_level 4", 3, 4, Linked::Ways, nullptr, 694, -1, R::Tboundary, kNoRoute, kNoPopulation, true, false, false},
  {7, "Admin_level 5", 3, 4, Linked::Ways, nullptr, 695, -1, R::Tboundary, kNoRoute, kNoPopulation, true, false, false},
  {8, "Admin_level 6", 3, 6, Linked::Ways, nullptr, 696, -1, R::Tboundary, kNoRoute, kNoPopulation, true, false, false},
  {9, "Admin_level 7", 3, 8, Linked::Ways, nullptr, 697, -1, R::Tboundary, kNoRoute, kNoPopulation, true, false, false},
  {10, "Admin_level 8", 3, 10, Linked::Ways, nullptr, 698, -1, R::Tboundary, kNoRoute, kNoPopulation, true, false, false},
  {11, "Admin_level 9", 3, 10, Linked::Ways, nullptr, 699, -1, R::Tboundary, kNoRoute, kNoPopulation, true, false, false},
  {12, "Admin_level 10", 3, 10, Linked::Ways, nullptr, 700, -1, R::Tboundary, kNoRoute, kNoPopulation, true, false, false},
  {13, "Other Admin_level", 3, 10, Linked::Ways, nullptr, 701, -1, R::Tboundary, kNoRoute, kNoPopulation, true, false, false},
  {14, "Political", 3, 7, Linked::None, nullptr, 702, -1, kNoRel, kNoRoute, kNoPopulation, true, false, false},
  {15, "Protected Area", 3, 3, Linked::None, nullptr, 705, -1, kNoRel, kNoRoute, kNoPopulation, true, false, false},
  {16, "National Park", 3, 3, Linked::None, nullptr, 704, -1, kNoRel, kNoRoute, kNoPopulation, true, false, false},
  {17, "Maritime", 3, 3, Linked::None, nullptr, 706, -1, kNoRel, kNoRoute, kNoPopulation, true, false, false},
  {18, "Local Authority", 3, 7, Linked::None, nullptr, 707, 0, kNoRel, kNoRoute, kNoPopulation, true, false, false},
  {19, "Religious Admin", 3, 7, Linked::None, nullptr, 707, 1, kNoRel, kNoRoute, kNoPopulation, true, false, false},
  {20, "Timezone", 3, 3, Linked::None, nullptr, 707, 2, kNoRel, kNoRoute, kNoPopulation, true, false, false},
  {21, "Aboriginal Lands", 3, 7, Linked::None, nullptr, 707, 3, kNoRel, kNoRoute, kNoPopulation, true, false, false},
  {22, "Educational", 3, 7, Linked::None, nullptr, 707, 4, kNoRel, kNoRoute, kNoPopulation, true, false, false},
  {23, "TRoute", 1, 3, Linked::None, nullptr, -1, -1, kNoRel, kNoRoute, kNoPopulation, false, false, false},
  {24, "Troad", 23, 3, Linked::Ways, "Streets", 0, -1, R::Troute, RR::Troad, kNoPopulation, true, false, false},
  {25, "Ttrain", 23, 3, Linked::Ways, "Rail", 0, -1, R::Troute, RR::Ttrain, kNoPopulation, true, false, false},
  {26, "Tbus", 23, 3, Linked::Ways, "Streets", 0, -1, R::Troute, RR::Tbus, kNoPopulation, true, false, false},
  {27, "Geography", 1, 3, Linked::None, nullptr, -1, -1, kNoRel, kNoRoute, kNoPopulation, false, false, false},
  {28, "Glacier", 27, 21, Linked::WaysClosed, nullptr, 730, -1, R::Tmultipoly, kNoRoute, kNoPopulation, true, false, false},
  {29, "Desert", 27, 21, Linked::WaysClosed, nullptr, 740, -1, R::Tmultipoly, kNoRoute, kNoPopulation, true, false, false},
  {30, "Water", 27, 3, Linked::WaysClosed, nullptr, 121, -1, R::Tmultipoly, kNoRoute, kNoPopulation, true, false, false},
  {31, "Bay", 27, 3, Linked::WaysClosed, nullptr, 127, -1, R::Tmultipoly, kNoRoute, kNoPopulation, true, false, false},
  {32, "Sea", 27, 3, Linked::WaysClosed, nullptr, 709, -1, R::Tmultipoly, kNoRoute, kNoPopulation, true, false, false},
  {33, "Population", 0, 0, Linked::None, nullptr, -1, -1, kNoRel, kNoRoute, kNoPopulation, false, false, false},
  {34, "Country population", 33, 3, Linked::None, nullptr, 1, -1, kNoRel, kNoRoute, kCountryPopulation, true, false, false},
  {35, "City population", 33, 3, Linked::None, nullptr, 4, -1, kNoRel, kNoRoute, kCityPopulation, true, false, false},
  {36, "Names", 0, 0, Linked::None, nullptr, -1, -1, kNoRel, kNoRoute, kNoPopulation, false, false, false},
  {37, "Country", 36, 0, Linked::Nodes, nullptr, -1, -1, kNoRel, kNoRoute, kNoPopulation, true, true, false},
  {38, "State", 36, 0, Linked::Nodes, nullptr, -1, -1, kNoRel, kNoRoute, kNoPopulation, true, true, false},
  {39, "Capital", 36, 0, Linked::Nodes, nullptr, -1, -1, kNoRel, kNoRoute, kNoPopulation, true, true, true},
  {40, "City", 36, 0, Linked::Nodes, nullptr, -1, -1, kNoRel, kNoRoute, kNoPopulation, true, true, true},
  {41, "Town", 36, 6, Linked::Nodes, nullptr, -1, -1, kNoRel, kNoRoute, kNoPopulation, true, true, false},
  {42, "Village", 36, 8, Linked::Nodes, nullptr, -1, -1, kNoRel, kNoRoute, kNoPopulation, true, true, false},
}};
// clang-format on

// Records without a linked tree that still name a feature-tree row: record
// 11 "Political" of the line tree, 12 to 14 of the area tree.
struct RecordLink {
  std::size_t Record;
  Linked Tree;
};
constexpr std::array<RecordLink, 4> kRecordLinks{{
    {11, Linked::Ways},
    {12, Linked::WaysClosed},
    {13, Linked::WaysClosed},
    {14, Linked::WaysClosed},
}};

// Records that SelectRel checks: the line tree's "Water" (waterways), the
// area tree's "Water" and "Bay".
constexpr std::size_t kWaterwayRecord = 0;
// Records count the Record rows from 0: code 2 is record 0, codes 4 to 22 are 1 to 19, 24 to 26
// are 20 to 22, and 28 to 30 are 23 to 25, which puts "Water" here.
constexpr std::size_t kWaterRecord = 25;
constexpr std::size_t kBayRecord = 26;
constexpr std::size_t kCityPopulationRecord = 29;
constexpr std::int32_t kBayFeature = 127;

constexpr int kNamesCode = 36;

// Captions are compared in this shortened form on both sides, so two long ones that agree in their
// first kTreeCaptionRoom bytes count as equal.
std::string Cut(std::string_view text) {
  return std::string(text.substr(0, kTreeCaptionRoom));
}

TCheckState StateOf(bool checked) noexcept {
  return checked ? TCheckState::Checked : TCheckState::Unchecked;
}

// Enumerator value to mask bit: value 3 gives 1 << 3 = 8. The masks are 8 bits wide here and 64
// and 32 in the two functions below, so values have to stay under those limits.
std::uint8_t ObjectBit(ObjectsOSM o) noexcept {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(o));
}
std::uint64_t RelationBit(R r) noexcept {
  return std::uint64_t{1} << static_cast<unsigned>(r);
}
std::uint32_t RouteBit(RR r) noexcept {
  return std::uint32_t{1} << static_cast<unsigned>(r);
}

}  // namespace

// Codes whose entry acts on its check state even without a check box. VSTSelectedFocusChanging
// also unchecks these when focus leaves them.
bool DrivingCode(std::int32_t code) noexcept {
  return code == 2 || (code >= 4 && code <= 12) || (code >= 24 && code <= 26) || (code >= 28 && code <= 30) ||
         (code >= 37 && code <= 42);
}

// Group headings, and the name entries 37 to 42, which are worked by their check boxes instead. An
// unlisted code can take the focus.
bool RefusesFocus(std::int32_t code) noexcept {
  switch (code) {
    case 0:
    case 1:
    case 3:
    case 23:
    case 27:
    case 33:
    case 36:
      return true;
    default:
      return code >= 37 && code <= 42;
  }
}

std::array<std::uint64_t, 4> PlacePopulationSet(std::uint8_t kind) noexcept {
  std::array<std::uint64_t, 4> set{};
  // Four 64-bit words hold rule numbers below 256: rule 70 lands in word 70 / 64 = 1 at bit 70 %
  // 64 = 6.
  const auto add = [&](std::uint16_t rule) { set[rule / 64] |= std::uint64_t{1} << (rule % 64); };
  switch (kind) {
    case kCountryPopulation:
      add(kCountryRule);
      break;
    case kCapitalPopulation:
      add(kCapitalRule);
      break;
    case kCityPopulation:
      add(kVillageRule);
      add(kTownRule);
      add(kCityRule);
      add(kCapitalRule);
      break;
    default:
      break;
  }
  return set;
}

// For 10 entries h is 188, so the result is 240 and 176; for 1 entry 18.8 rounds to 19, giving 71
// and 7. With 0 the second value would be negative, which ListedEntries avoids for a built tree by
// counting the first entry regardless.
TSelectedPanelSize SelectedPanelSize(int listedEntries) noexcept {
  // 18.8 pixels an entry, to the nearest pixel (halves to even).
  const int h = static_cast<int>(std::nearbyint(listedEntries * 18.8));
  return {h + 52, h - 12};
}

// Filters in force while the mode is open. Routes starts empty: VSTSelectedCheckedwithoutRebuild
// adds the route bits as their entries are checked.
DisplayFilters SelectionModeFilters() noexcept {
  DisplayFilters f;
  f.Objects = static_cast<std::uint8_t>(ObjectBit(ObjectsOSM::ObRelations) | ObjectBit(ObjectsOSM::ObNodes));
  f.Relations = RelationBit(R::Tmultipoly) | RelationBit(R::Troute) | RelationBit(R::Tboundary) |
                RelationBit(R::Troute_master) | RelationBit(R::Twaterway) | RelationBit(R::Trailway1);
  f.Routes = 0;
  return f;
}

SelectedFeatures::SelectedFeatures(FeatureTrees& trees) : trees_(trees) {
  VSTSelected.OnChecked = [this](SelectedTree&, SelectedNode& node) { VSTSelectedChecked(node); };
}

// Returns the first match in visiting order, later duplicates being ignored, or null when the tree
// has no such row.
FeatureNode* SelectedFeatures::SearchVSTSelectedCheckedTag(const std::string& caption, FeatureTree& tree) {
  const std::string wanted = Cut(caption);
  FeatureNode* found = nullptr;
  tree.ForEach([&](FeatureNode& n) {
    if (found == nullptr && Cut(n.data.Caption) == wanted) found = &n;
  });
  return found;
}

void SelectedFeatures::VSTSelectedCheckedTag(const std::string& caption, FeatureTree& tree, TCheckState state) {
  if (FeatureNode* n = SearchVSTSelectedCheckedTag(caption, tree)) tree.SetCheckState(*n, state);
}

void SelectedFeatures::CheckRecord(std::size_t record, TCheckState state) {
  if (record >= TabNodeSelected.size()) return;
  const TNodeSelected& r = TabNodeSelected[record];
  // A style without the row has no node here: nothing to check.
  if (r.NodeTavra == nullptr || r.Sender == nullptr) return;
  r.Sender->SetCheckState(*r.NodeTavra, state);
}

void SelectedFeatures::NewVSTSelectedCheckedTag(TCheckState state) {
  CheckRecord(11, state);
  // Without a row for record 12 there is no tree at hand to bracket; the records are then switched
  // one by one, and those without a row are skipped by CheckRecord.
  if (TabNodeSelected.size() <= 12 || TabNodeSelected[12].Sender == nullptr) {
    for (std::size_t r : {12u, 13u, 14u, 25u, 26u, 27u}) CheckRecord(r, state);
    return;
  }
  TreeUpdate<FeatureTree> bracket(*TabNodeSelected[12].Sender);
  for (std::size_t r : {12u, 13u, 14u, 25u, 26u, 27u}) CheckRecord(r, state);
}

// Rebuilds the entries and their links from kEntries. The links are plain node pointers, so run it
// again whenever the feature trees are rebuilt. FeatureTreesBusy is up meanwhile, which makes
// VSTSelectedChecked ignore changes.
void SelectedFeatures::BuildVSTSelected() {
  trees_.FeatureTreesBusy = true;
  // 50 slots leave room above the 36 Record rows of the table; the tail is cut off at the end. The
  // loop does not test the limit, so more than 50 such rows need a larger number.
  TabNodeSelected.assign(50, TNodeSelected{});
  std::size_t record = 0;
  const auto treeOf = [&](Linked l) -> FeatureTree* {
    switch (l) {
      case Linked::Ways:
        return &trees_.VSTWays;
      case Linked::WaysClosed:
        return &trees_.VSTWaysClosed;
      case Linked::Nodes:
        return &trees_.VSTNodes;
      case Linked::None:
        break;
    }
    return nullptr;
  };
  {
    TreeUpdate<SelectedTree> bracket(VSTSelected);
    VSTSelected.Clear();
    std::array<SelectedNode*, kSelectedEntries> byCode{};
    for (const EntryDef& e : kEntries) {
      SelectedNode& n = VSTSelected.AddChild(e.Parent < 0 ? nullptr : byCode[static_cast<std::size_t>(e.Parent)]);
      byCode[static_cast<std::size_t>(e.Code)] = &n;
      TSelectedTreeData& d = n.data;
      d.Caption = e.Caption;
      d.MinZoom = e.MinZoom;
      d.Code = e.Code;
      d.IndexSelectFeatureAll = e.IndexSelectFeatureAll;
      d.IndexSelectBoundaryOther = e.BoundaryOther;
      d.TypeRelationSelect = e.Relation;
      d.TypeRelationSelectRoute = e.Route;
      d.PopulationKind = e.Population;
      d.ImageIndex = e.Code == kNamesCode ? -1 : e.Code;
      d.Shown = true;
      FeatureTree* tree = treeOf(e.Tree);
      FeatureNode* node = nullptr;
      if (tree != nullptr) {
        node = SearchVSTSelectedCheckedTag(e.LinkCaption != nullptr ? e.LinkCaption : e.Caption, *tree);
        // Only a row listed at build time is driven.
        if (node != nullptr && node->data.Shown) {
          d.LinkedTree = tree;
          d.LinkedNode = node;
        }
      }
      if (e.CheckBox) {
        n.CheckType = TCheckType::CheckBox;
        n.Check = StateOf(e.Checked);
      }
      if (e.Record) {
        TNodeSelected& r = TabNodeSelected[record];
        r.Nom = e.Caption;
        r.NodeSelect = &n;
        // The record keeps the row even when it is not shown, whereas the entry's own link above
        // needs a shown one; CheckRecord can therefore switch rows that the entry itself does not
        // drive.
        r.NodeTavra = node;
        r.Sender = node != nullptr ? tree : nullptr;
        // Records 11 to 14 get their row here, searched by caption in the tree that kRecordLinks
        // names; Sender and NodeTavra end up both set or both null.
        for (const RecordLink& link : kRecordLinks) {
          if (link.Record != record) continue;
          r.Sender = treeOf(link.Tree);
          r.NodeTavra = SearchVSTSelectedCheckedTag(e.Caption, *r.Sender);
          if (r.NodeTavra == nullptr) r.Sender = nullptr;
        }
        ++record;
      }
    }
    VSTSelected.ExpandAll();
  }
  trees_.FeatureTreesBusy = false;
  TabNodeSelected.resize(record);
}

SelectedNode* SelectedFeatures::EntryOfCode(std::int32_t code) const {
  SelectedNode* found = nullptr;
  VSTSelected.ForEach([&](const SelectedNode& n) {
    if (found == nullptr && n.data.Code == code) found = const_cast<SelectedNode*>(&n);
  });
  return found;
}

void SelectedFeatures::SetFilters(const DisplayFilters& filters) {
  trees_.Filters = filters;
  if (trees_.hooks.FiltersChanged) trees_.hooks.FiltersChanged(trees_.Filters);
}

// Checks are stored by visiting order alone, groups included, so they fit only trees of unchanged
// shape. Rule visibility is kept apart, by rule pointer, for leaves that have a rule.
void SelectedFeatures::SaveUserChecks() {
  savedRules_.clear();
  for (const StyleKind k : {StyleKind::Node, StyleKind::Line, StyleKind::Area}) {
    auto& checks = savedChecks_[static_cast<std::size_t>(k)];
    checks.clear();
    trees_.Tree(k).ForEach([&](const FeatureNode& n) {
      checks.push_back(n.Check);
      if (n.IsLeaf() && n.data.Josm != nullptr) savedRules_.emplace_back(n.data.Josm, n.data.Josm->visible);
    });
  }
}

void SelectedFeatures::RestoreUserChecks() {
  // A differing node count in one of the three trees shows that positions no longer match, and the
  // saved rule pointers are then not touched.
  bool whole = true;
  for (const StyleKind k : {StyleKind::Node, StyleKind::Line, StyleKind::Area})
    whole = whole && savedChecks_[static_cast<std::size_t>(k)].size() == trees_.Tree(k).Count();
  if (!whole || !trees_.FeatureTreesReady) {
    // The trees were rebuilt while the mode was on: every rule comes back on.
    trees_.SetAllFeatureChecks(TCheckState::Checked);
    return;
  }
  for (const StyleKind k : {StyleKind::Node, StyleKind::Line, StyleKind::Area}) {
    FeatureTree& tree = trees_.Tree(k);
    const auto& checks = savedChecks_[static_cast<std::size_t>(k)];
    TreeUpdate<FeatureTree> bracket(tree);
    std::size_t i = 0;
    tree.ForEach([&](FeatureNode& n) { tree.SetCheckStateDirect(n, checks[i++]); });
  }
  for (auto& [rule, visible] : savedRules_) rule->visible = visible;
  // Group states and the style's flags follow the leaves again.
  trees_.UpDateVSTChecked();
  for (auto& c : savedChecks_) c.clear();
  savedRules_.clear();
}

// Clears the whole style first, then switches on what the mode needs; the other way round the
// clearing would undo it.
void SelectedFeatures::SelectionModeChecks() {
  trees_.SetAllFeatureChecks(TCheckState::Unchecked);
  NewVSTSelectedCheckedTag(TCheckState::Checked);
  VSTSelectedCheckedTag("Other Boundary", trees_.VSTWays, TCheckState::Checked);
  {
    TreeUpdate<SelectedTree> bracket(VSTSelected);
    bool first = true;
    VSTSelected.ForEach([&](SelectedNode& n) {
      if (first) {
        first = false;
        return;
      }
      // Check boxes, and a radio entry left from an earlier focus, reapply their state. The
      // variant without rebuild lets RebuildAllObjectVisible run once after the loop instead of
      // once per entry.
      if (n.CheckType != TCheckType::None) VSTSelectedCheckedwithoutRebuild(n);
    });
  }
  if (hooks.RebuildAllObjectVisible) hooks.RebuildAllObjectVisible();
  // Unless ToggleSelectTavra is set, the mode starts on "City population".
  if (!ToggleSelectTavra && TabNodeSelected.size() > kCityPopulationRecord) {
    SelectedNode* city = TabNodeSelected[kCityPopulationRecord].NodeSelect;
    VSTSelected.SetFocused(city);
    VSTSelected.SetSelected(*city, true);
  }
}

// Call it only while the mode is closed: the first two steps save filters and checks, and a second
// Open would save the mode's own in place of the user's.
void SelectedFeatures::Open() {
  saved_ = trees_.Filters;
  SaveUserChecks();
  SetFilters(SelectionModeFilters());
  if (hooks.RebuildAllObjectVisible) hooks.RebuildAllObjectVisible();
  ModeOpen = true;
  SelectionModeChecks();
}

// Filters come back before the checks, and the rebuild waits for both, so it does not run on a
// mixture of old and new settings.
void SelectedFeatures::Close() {
  ModeOpen = false;
  ModeSelectFeatures = false;
  SetFilters(saved_);
  // The user's checks from before the mode come back (not every rule switched on).
  RestoreUserChecks();
  if (hooks.RebuildAllObjectVisible) hooks.RebuildAllObjectVisible();
  if (hooks.RequestRedraw) hooks.RequestRedraw();
}

// Lists entries by zoom and returns how many are listed. At zoom 5 "Admin_level 5" (from 4) is
// shown while "Town" (from 6) and "Village" (from 8) are hidden.
int SelectedFeatures::UpdateVSTSelected() {
  {
    TreeUpdate<SelectedTree> bracket(VSTSelected);
    VSTSelected.ForEach([&](SelectedNode& n) {
      if (!n.IsLeaf()) return;
      n.data.Shown = n.data.MinZoom <= CurrentZoom;
      VSTSelected.SetVisible(n, n.data.Shown);
    });
  }
  {
    TreeUpdate<SelectedTree> bracket(VSTSelected);
    // Groups from the deepest up: a group is listed when a listed entry lies below it.
    std::function<bool(SelectedNode&)> below = [&](SelectedNode& n) -> bool {
      if (n.IsLeaf()) return n.data.Shown;
      bool any = false;
      // below() has to stand first: with any in front, || would skip the remaining children once
      // one is listed, and groups among them would keep an old visibility.
      for (auto& c : n.Children) any = below(*c) || any;
      VSTSelected.SetVisible(n, any);
      return any;
    };
    for (auto& r : VSTSelected.Roots()) below(*r);
    VSTSelected.ExpandAll();
  }
  return ListedEntries();
}

int SelectedFeatures::ListedEntries() const {
  // The first entry and every following visible one.
  int count = 0;
  bool first = true;
  VSTSelected.ForEach([&](const SelectedNode& n) {
    bool visible = n.Visible;
    for (const SelectedNode* p = n.Parent; p != nullptr && visible; p = p->Parent) visible = p->Visible;
    if (first || visible) ++count;
    first = false;
  });
  return count;
}

// Turns the focused entry into a checked radio button and applies it. False means that nothing was
// applied: no focus, trees being built, or an entry without a search index. In the last two cases
// the entry has become a radio button all the same.
bool SelectedFeatures::VSTSelectedClick() {
  SelectedNode* n = VSTSelected.Focused();
  if (n == nullptr) return false;
  n->CheckType = TCheckType::RadioButton;
  VSTSelected.Changed();
  if (trees_.FeatureTreesBusy || n->data.IndexSelectFeatureAll == -1) return false;
  VSTSelected.SetCheckStateDirect(*n, TCheckState::Checked);
  VSTSelectedChecked(*n);
  return true;
}

void SelectedFeatures::VSTSelectedChecked(SelectedNode& node) {
  if (!trees_.FeatureTreesReady || trees_.FeatureTreesBusy) return;
  VSTSelectedCheckedwithoutRebuild(node);
  if (hooks.RebuildAllObjectVisible) hooks.RebuildAllObjectVisible();
  if (hooks.RequestRedraw) hooks.RequestRedraw();
}

void SelectedFeatures::VSTSelectedCheckedwithoutRebuild(SelectedNode& node) {
  if (!trees_.FeatureTreesReady || trees_.FeatureTreesBusy) return;
  const TSelectedTreeData& d = node.data;
  if (node.CheckType != TCheckType::CheckBox && !DrivingCode(d.Code)) return;
  if (d.LinkedTree != nullptr && d.LinkedNode != nullptr) {
    TreeUpdate<FeatureTree> bracket(*d.LinkedTree);
    // A state other than Checked, a mixed one included, is passed on as Unchecked.
    d.LinkedTree->SetCheckState(*d.LinkedNode,
                                node.Check == TCheckState::Checked ? TCheckState::Checked : TCheckState::Unchecked);
  }
  const bool checked = node.Check == TCheckState::Checked;
  if (!checked) {
    // "Troad" and "Tbus" both drive "Streets": it stays on while either is checked.
    const auto other = [&](const char* caption) -> SelectedNode* {
      SelectedNode* found = nullptr;
      VSTSelected.ForEach([&](SelectedNode& n) {
        if (found == nullptr && n.data.Caption == caption) found = &n;
      });
      return found;
    };
    // With "Troad" checked, unchecking "Tbus" has just switched "Streets" off; applying "Troad"
    // again switches it back on. The recursion ends there, because the second entry is checked and
    // skips this branch.
    if (d.Caption == "Tbus") {
      if (SelectedNode* road = other("Troad"); road != nullptr && road->Check == TCheckState::Checked)
        VSTSelectedCheckedwithoutRebuild(*road);
    } else if (d.Caption == "Troad") {
      if (SelectedNode* bus = other("Tbus"); bus != nullptr && bus->Check == TCheckState::Checked)
        VSTSelectedCheckedwithoutRebuild(*bus);
    }
  }
  std::uint32_t bits = 0;
  if (d.Caption == "Troad") bits = RouteBit(RR::Troad);
  if (d.Caption == "Tbus") bits = RouteBit(RR::Tbus);
  if (d.Caption == "Ttrain") bits = RouteBit(RR::Ttrain) | RouteBit(RR::Trailway);
  if (bits != 0) {
    // Read here rather than earlier, as the nested call above may have changed the filters. With
    // Routes 0b101 and bits 0b100, unchecking leaves 0b001.
    DisplayFilters f = trees_.Filters;
    f.Routes = checked ? (f.Routes | bits) : (f.Routes & ~bits);
    SetFilters(f);
  }
  if (hooks.RequestRedraw) hooks.RequestRedraw();
}

// Returns false to refuse the change. Otherwise the entry losing focus gives up its radio button
// and, if its code drives something, its effect; a null next clears the old entry in the same way.
bool SelectedFeatures::VSTSelectedFocusChanging(SelectedNode* next) {
  if (next != nullptr && RefusesFocus(next->data.Code)) return false;
  SelectedNode* old = VSTSelected.Focused();
  if (old != nullptr && old != next && old->CheckType == TCheckType::RadioButton) {
    old->CheckType = TCheckType::None;
    VSTSelected.Changed();
    if (DrivingCode(old->data.Code)) {
      VSTSelected.SetCheckStateDirect(*old, TCheckState::Unchecked);
      // CheckType is already None, so the call takes effect only because DrivingCode holds for
      // this code.
      VSTSelectedChecked(*old);
    }
  }
  return true;
}

// Nothing changes when the focus is refused. VSTSelectedFocusChanging has to run before
// SetFocused, since it finds the entry being left through Focused().
bool SelectedFeatures::FocusEntry(SelectedNode* next) {
  if (!VSTSelectedFocusChanging(next)) return false;
  if (SelectedNode* old = VSTSelected.Focused()) VSTSelected.SetSelected(*old, false);
  VSTSelected.SetFocused(next);
  if (next != nullptr) VSTSelected.SetSelected(*next, true);
  return true;
}

TSelectRequest SelectedFeatures::SelectRel() {
  TSelectRequest q;
  SelectedNode* n = VSTSelected.Focused();
  // Without a focused entry the filters saved by Open return, but the mode stays open and the
  // feature trees keep the mode's checks.
  if (n == nullptr) {
    SetFilters(saved_);
    if (hooks.RebuildAllObjectVisible) hooks.RebuildAllObjectVisible();
    VSTSelected.ForEach([&](SelectedNode& e) { VSTSelected.SetSelected(e, false); });
    q.RestoreFilters = true;
    return q;
  }
  const TSelectedTreeData& d = n->data;
  q.IndexSelectBoundaryOther = d.IndexSelectBoundaryOther;
  q.TypeRelationSelect = d.TypeRelationSelect;
  q.TypeRelationSelectRoute = d.TypeRelationSelectRoute;
  q.SetPlacePop = PlacePopulationSet(d.PopulationKind);
  if (d.IndexSelectFeatureAll == -1) return q;
  ModeSelectFeatures = true;
  q.Search = true;
  q.IndexSelectFeatureAll = d.IndexSelectFeatureAll;
  if (d.IndexSelectFeatureAll == kBayFeature) {
    CheckRecord(kBayRecord, TCheckState::Checked);
  } else if (d.IndexSelectFeatureAll == 1 || d.IndexSelectFeatureAll == 4) {
    CheckRecord(kWaterRecord, TCheckState::Checked);
    CheckRecord(kWaterwayRecord, TCheckState::Checked);
  } else {
    CheckRecord(kWaterRecord, TCheckState::Checked);
    // "Twaterway" turns the line tree's "Water" on, while "Glacier" or an admin level turns it
    // off.
    CheckRecord(kWaterwayRecord, d.TypeRelationSelect == R::Twaterway ? TCheckState::Checked : TCheckState::Unchecked);
  }
  q.ModeSelectPopulation = d.PopulationKind != kNoPopulation;
  return q;
}

}  // namespace tavra::viewer
