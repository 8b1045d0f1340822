/*
 * Checks the node, line and area trees and the relation tree against the catalogue: which row a
 * rule is bound to, how a check spreads, and which rows a zoom band lists. A test loads a fixture,
 * usually calls UpdateVSTZoom to set what is listed, changes a check or a mode, and then compares
 * the rows, the rules and the display filters, which have to stay in step. The helpers walk a tree
 * with ForEach and hand out pointers into it, so the fixture must outlive them. Expected listings
 * are computed from the catalogue text file and not from the trees, so a loading error cannot
 * cancel itself out.
 */
#include "viewer/mainwindow/trees/FeatureTrees.h"
#include "support/paths/BuildTreePaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "viewer/mainwindow/trees/TreeFixtureSupport.h"

namespace tavra::viewer {
namespace {

using test::LoadCatalogueTrees;
constexpr StyleKind kKinds[] = {StyleKind::Node, StyleKind::Line, StyleKind::Area};

// Collects in ForEach order. The Parent test leaves out a root without children, which would
// otherwise count as a leaf, so a tree with nothing but its root gives an empty list.
std::vector<FeatureNode*> Leaves(FeatureTree& tree) {
  std::vector<FeatureNode*> out;
  tree.ForEach([&](FeatureNode& n) {
    if (n.IsLeaf() && n.Parent != nullptr) out.push_back(&n);
  });
  return out;
}

// Captions need not be unique: the first match in ForEach order wins, and nullptr means none was
// found.
FeatureNode* FindCaption(FeatureTree& tree, const std::string& caption) {
  FeatureNode* found = nullptr;
  tree.ForEach([&](FeatureNode& n) {
    if (found == nullptr && n.data.Caption == caption) found = &n;
  });
  return found;
}

// Returns the first row with this caption, or nullptr. Several callers dereference the result
// directly, so renaming a row used there crashes the test instead of failing it.
RelationNode* FindRow(RelationTree& tree, const std::string& caption) {
  RelationNode* found = nullptr;
  tree.ForEach([&](RelationNode& n) {
    if (found == nullptr && n.data.Caption == caption) found = &n;
  });
  return found;
}

// A leaf counts when both its data's Shown flag and the node's own Visible flag are set. The whole
// condition is evaluated before the addition, so a leaf adds 1 or 0.
std::size_t ListedLeaves(FeatureTree& tree) {
  std::size_t n = 0;
  for (FeatureNode* leaf : Leaves(tree)) n += leaf->data.Shown && leaf->Visible ? 1 : 0;
  return n;
}

// The catalogue file's rows read on their own: display name, level, the
// feature numbers and zoom columns per kind (node, line, area).
struct FileRow {
  std::string name;
  int level = 0;
  // Index 0 is node, 1 line, 2 area. An empty cell leaves the -1, which keeps "no entry" apart
  // from a real 0.
  std::array<long, 3> number{-1, -1, -1}, zoom{-1, -1, -1};
};
std::vector<FileRow> ReadCatalogueFile() {
  std::ifstream in(std::string(::tavra::test::SourceDir()) + "/data/NewTreeViewZoomFinal.txt");
  std::vector<FileRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) f.push_back(cell);
    // getline yields no cell for a missing trailing column, so short rows are padded with empty
    // text. The highest index read below is 9 + 2 = 11, which is why twelve cells are needed.
    f.resize(12);
    FileRow r;
    // An empty level makes stoi throw, and an empty name makes substr(1) throw, so a malformed or
    // blank line ends the test with an exception rather than a skipped row.
    r.level = std::stoi(f[1]);
    r.name = f[2].substr(1);
    for (int k = 0; k < 3; ++k) {
      // The numbers sit in cells 5 to 7 and the zooms in cells 9 to 11, in node, line, area order.
      if (!f[5 + k].empty()) r.number[k] = std::stol(f[5 + k]);
      if (!f[9 + k].empty()) r.zoom[k] = std::stol(f[9 + k]);
    }
    rows.push_back(r);
  }
  return rows;
}

TEST(FeatureTrees, EveryRuleIsBoundToTheLeafOfItsOwnStyleNode) {
  auto t = LoadCatalogueTrees();
  for (const StyleKind k : kKinds) {
    SCOPED_TRACE(static_cast<int>(k));
    FeatureTree& tree = t->trees.Tree(k);
    // If the wrong root caption is found, the assertion leaves the test before the rows are
    // compared.
    ASSERT_EQ(tree.FirstRoot()->data.Caption, FeatureTreeRootCaption(k));
    EXPECT_EQ(tree.FirstRoot()->data.FeatureIndex, 0);
    EXPECT_EQ(tree.FirstRoot()->Children.front()->data.FeatureIndex, 1);
    // FeatureIndex is the position in the catalogue rows, so a leaf leads straight to its row.
    std::size_t bound = 0;
    std::map<std::int32_t, int> imageUse;
    for (FeatureNode* leaf : Leaves(tree)) {
      const TFeatureTreeData& d = leaf->data;
      const TFeatureBase1& row = t->rows.at(static_cast<std::size_t>(d.FeatureIndex));
      // The row's text loses its first character and is cut to kTreeCaptionRoom characters, so a
      // longer name is compared by that prefix.
      EXPECT_EQ(d.Caption, row.NoeudText.substr(1, kTreeCaptionRoom)) << d.FeatureIndex;
      // Leaves without a rule are allowed and not counted. The count must still equal the size of
      // the rule table, so no rule may be left without a leaf.
      if (d.Josm == nullptr) continue;
      ++bound;
      const std::uint16_t number = k == StyleKind::Node ? row.N : k == StyleKind::Line ? row.L : row.A;
      EXPECT_EQ(d.Idx, number);
      EXPECT_EQ(d.Josm->Idx, number);
      EXPECT_EQ(d.Josm->IndexAbsolute, d.FeatureIndex);
      EXPECT_EQ(d.TypeFeatures, TypeFeaturesOf(k));
      // The way back from rule to leaf must give this same leaf. Two leaves sharing one rule would
      // fail here, because the lookup returns a single node.
      EXPECT_EQ(t->trees.NodeOfEntry(k, d.Josm), leaf);
      ++imageUse[d.ImageIndex];
    }
    EXPECT_EQ(bound, t->Table(k).size());
    // Many style nodes share an image index; each still has its own rule.
    EXPECT_GT(std::max_element(imageUse.begin(), imageUse.end(), [](auto& a, auto& b) { return a.second < b.second; })
                  ->second,
              1);
  }
  EXPECT_EQ(t->style.Tree.Roots.front()->Data.Caption, kStyleRootCaption);
}

TEST(FeatureTrees, RelationTreeHasItsRowsAndLimits) {
  auto t = LoadCatalogueTrees();
  RelationTree& tree = t->trees.VSTRElations;
  EXPECT_EQ(tree.Count(), kRelationTreeRows);
  // Rows are looked up by caption, and the parent's caption is compared as well, so a row that
  // moved to another group fails even if its zoom is right.
  struct Row {
    const char* caption;
    const char* parent;
    std::uint16_t minZoom;
  };
  for (const Row& r :
       {Row{"Nodes", "Objects", 0}, Row{"Relations", "Objects", 0}, Row{"Tboundary", "Relations", 3},
        Row{"Troute", "Relations", 3}, Row{"Ttrain", "Troute", 3}, Row{"Trailway", "Troute", 3},
        Row{"Tferry", "Troute", 15}, Row{"Troutenone", "Troute", 15}, Row{"Other Types", "Relations", 15},
        Row{"Tsite", "Other Types", 15}, Row{"Tother", "Other Types", 15}}) {
    SCOPED_TRACE(r.caption);
    RelationNode* n = FindRow(tree, r.caption);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Parent->data.Caption, r.parent);
    EXPECT_EQ(n->data.MinZoom, r.minZoom);
    EXPECT_EQ(n->Check, TCheckState::Checked);
  }
  // These sizes count direct children, not deeper descendants.
  EXPECT_EQ(FindRow(tree, "Other Types")->Children.size(), 56u);
  EXPECT_EQ(FindRow(tree, "Troute")->Children.size(), 28u);
}

TEST(FeatureTrees, GroupChecksReachEveryDescendantInOneRepaint) {
  auto t = LoadCatalogueTrees();
  FeatureTree& lines = t->trees.VSTWays;
  t->trees.UpdateVSTZoom(6, 4);  // most leaves hidden
  FeatureNode* highways = FindCaption(lines, "Highways");
  ASSERT_NE(highways, nullptr);
  // The counter is read just before the change, so the repaint caused by UpdateVSTZoom is not
  // counted.
  const std::size_t before = lines.Refreshes();
  lines.SetCheckState(*highways, TCheckState::Unchecked);
  EXPECT_EQ(lines.Refreshes(), before + 1);
  std::size_t hiddenReached = 0;
  for (FeatureNode* leaf : Leaves(lines)) {
    bool below = false;
    // Climbs from the leaf's parent to the root, so a leaf at any depth below the group is found.
    for (FeatureNode* p = leaf->Parent; p != nullptr; p = p->Parent) below |= p == highways;
    if (!below) continue;
    EXPECT_EQ(leaf->Check, TCheckState::Unchecked);
    // An uncheck is held in three places: the row's Check, the value behind PtrVisible and the
    // rule's visible flag. All three must agree, or the tree and the drawing would show different
    // things.
    EXPECT_EQ(*leaf->data.PtrVisible, 0);
    if (leaf->data.Josm != nullptr) {
      EXPECT_FALSE(leaf->data.Josm->visible);
    }
    if (!leaf->Visible) ++hiddenReached;
  }
  // Leaves that the zoom hides must be changed too. This makes sure the loop met at least one, as
  // otherwise the checks above would prove nothing about them.
  EXPECT_GT(hiddenReached, 0u);
  EXPECT_EQ(lines.FirstRoot()->Check, TCheckState::Mixed);
  // A mixed group still stores 1: the value turns 0 for an unchecked group, not for a partly
  // checked one.
  EXPECT_EQ(*lines.FirstRoot()->data.PtrVisible, 1);
  EXPECT_EQ(lines.Focused(), highways);
  // The line list follows: the items of those rules lose their marks.
  for (FeatureNode* leaf : Leaves(lines)) {
    if (leaf->data.Josm != nullptr) {
      // The rule's Ordre is its position in the line list, so it serves as the item index.
      EXPECT_EQ(t->lineList.Item(leaf->data.Josm->Ordre).Checked, leaf->data.Josm->visible);
    }
  }

  // Checking the now mixed root checks them all again.
  lines.SetCheckState(*lines.FirstRoot(), TCheckState::Checked);
  for (FeatureNode* leaf : Leaves(lines)) EXPECT_EQ(leaf->Check, TCheckState::Checked);
  EXPECT_EQ(lines.FirstRoot()->Check, TCheckState::Checked);
}

TEST(FeatureTrees, ChecksAreIgnoredUntilReadyAndDuringAPropagation) {
  auto t = LoadCatalogueTrees();
  FeatureNode* leaf = nullptr;
  for (FeatureNode* l : Leaves(t->trees.VSTNodes))
    if (leaf == nullptr && l->data.Josm != nullptr) leaf = l;
  ASSERT_NE(leaf, nullptr);
  for (const bool ready : {false, true}) {
    t->trees.FeatureTreesReady = ready;
    t->trees.FeatureTreesBusy = true;
    t->trees.VSTNodes.SetCheckState(*leaf, TCheckState::Unchecked);
    EXPECT_TRUE(leaf->data.Josm->visible) << "the rule changed while ready=" << ready << " and busy";
    // Puts the row back to Checked, so that the second round's uncheck is a change again.
    t->trees.VSTNodes.SetCheckStateDirect(*leaf, TCheckState::Checked);
  }
}

TEST(FeatureTrees, RelationChecksSwitchTheDisplayFilters) {
  using T = pbf::TTypeRelation;
  using R = pbf::TTypeRelationRoute;
  // A filter bit is the enumerator's value used as a shift. The 64-bit one is needed because
  // relation values may pass 31.
  const auto relationBit = [](T v) { return std::uint64_t{1} << static_cast<unsigned>(v); };
  const auto routeBit = [](R v) { return std::uint32_t{1} << static_cast<unsigned>(v); };
  struct Case {
    const char* row;
    std::uint8_t zoom;
    DisplayFilters cleared;  // the bits the uncheck removes
  };
  // Starts with four object bits, 60 relation bits and 32 route bits set, so a bit missing
  // afterwards was cleared by the uncheck.
  const DisplayFilters all{0x0F, (std::uint64_t{1} << 60) - 1, ~std::uint32_t{0}};
  const Case cases[] = {
      {"Ways Lines", 10, {0x01, 0, 0}},
      {"Nodes", 10, {0x08, 0, 0}},
      {"Tboundary", 10, {0, relationBit(T::Tboundary), 0}},
      {"Troutenone", 15, {0, relationBit(T::Troute), 0}},  // all route relations go
      {"Tbicycle", 15, {0, 0, routeBit(R::Tbicycle)}},
      {"Tsite", 10, {0, 0, 0}},  // hidden at zoom 10: the filter stays
      {"Relations", 15, {0x04, relationBit(T::Tboundary) | relationBit(T::Tsite) | relationBit(T::Troute), 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // A fresh fixture per case keeps the bits cleared by one case out of the next.
    auto t = LoadCatalogueTrees();
    t->trees.Filters = all;
    t->trees.UpdateVSTZoom(2, c.zoom);
    RelationNode* row = FindRow(t->trees.VSTRElations, c.row);
    t->trees.VSTRElations.SetCheckState(*row, TCheckState::Unchecked);
    EXPECT_EQ(row->Check, TCheckState::Unchecked);
    const DisplayFilters now = t->trees.Filters;
    // The masks ask whether the named bits are gone. For "Nodes" the start is 0x0F and bit 0x08
    // must be cleared, so 0x07 & 0x08 gives 0.
    EXPECT_EQ(now.Objects & c.cleared.Objects, 0);
    EXPECT_EQ(now.Relations & c.cleared.Relations, 0u);
    EXPECT_EQ(now.Routes & c.cleared.Routes, 0u);
    if (c.cleared == DisplayFilters{}) {
      EXPECT_EQ(now, all);
    }
    // The trees keep their own copy of the filters next to the view's, and a check must update
    // both.
    EXPECT_EQ(CurrentDisplayFilters(t->viewFilters), now);
    // Checking a route row brings the route relations back.
    if (std::string(c.row) == "Troutenone") {
      // "Tbus" is unchecked first so that checking it is a real change. That change must bring
      // back the relation bit which "Troutenone" removed.
      t->trees.VSTRElations.SetCheckState(*FindRow(t->trees.VSTRElations, "Tbus"), TCheckState::Unchecked);
      t->trees.VSTRElations.SetCheckState(*FindRow(t->trees.VSTRElations, "Tbus"), TCheckState::Checked);
      EXPECT_NE(t->trees.Filters.Relations & relationBit(T::Troute), 0u);
    }
  }
}

TEST(FeatureTrees, RebuildingChecksEveryRelationRowAndKeepsTheFilters) {
  auto t = LoadCatalogueTrees();
  t->trees.UpdateVSTZoom(1, 16);
  t->trees.VSTRElations.SetCheckState(*FindRow(t->trees.VSTRElations, "Ways Polys"), TCheckState::Unchecked);
  const DisplayFilters filters = t->trees.Filters;
  t->trees.BuildVSTRElations();
  // After a rebuild the row and the filter may disagree: the row is checked again while object bit
  // 0x02 stays cleared. Code that needs the real state has to read the filters.
  EXPECT_EQ(FindRow(t->trees.VSTRElations, "Ways Polys")->Check, TCheckState::Checked);
  EXPECT_EQ(t->trees.Filters, filters);
  EXPECT_EQ(filters.Objects & 0x02, 0);
}

TEST(FeatureTrees, EachBandListsTheLeavesOfItsZoomColumns) {
  auto t = LoadCatalogueTrees();
  const std::vector<FileRow> file = ReadCatalogueFile();
  ASSERT_EQ(file.size(), t->rows.size());
  // The highest minimum zoom a band lists, at index band - 1: band 1 goes up to 15, band 6 up to
  // 3.
  const int limits[] = {15, 12, 10, 8, 6, 3};
  for (std::uint8_t band = 1; band <= 6; ++band) {
    t->trees.UpdateVSTZoom(band, 12);
    for (const StyleKind k : kKinds) {
      // The value indexes the number and zoom arrays, so StyleKind has to run 0, 1, 2 in the order
      // node, line, area.
      const auto kind = static_cast<std::size_t>(k);
      std::size_t expected = 0;
      // Row 0 belongs to the root and is skipped.
      for (std::size_t i = 1; i < file.size(); ++i) {
        // A row is a leaf when the next one is not deeper. With levels 2, 3, 3, 2 the first row is
        // a group and both rows at level 3 are leaves; the last row of the file has nothing below
        // it.
        const bool leaf = i + 1 == file.size() || file[i + 1].level <= file[i].level;
        const FileRow& r = file[i];
        // The low byte of the zoom column is what counts: 0x10A gives 10, listed in bands 1 to 3
        // and not in band 4 with its limit of 8. An empty cell gives -1 & 0xFF = 255, which is
        // above every limit.
        if (leaf && r.number[kind] >= 0 && r.number[kind] != 65535 && (r.zoom[kind] & 0xFF) <= limits[band - 1] &&
            r.name != kPostalCodeCaption)
          ++expected;
      }
      EXPECT_EQ(ListedLeaves(t->trees.Tree(k)), expected) << "band " << int(band) << " kind " << kind;
    }
    // The postal code row is left out of the expected count, so its own state is checked in each
    // band.
    FeatureNode* postal = FindCaption(t->trees.VSTWays, kPostalCodeCaption);
    ASSERT_NE(postal, nullptr);
    EXPECT_FALSE(postal->data.Shown);
    EXPECT_FALSE(postal->Visible);
  }
  // One entry per node leaf, by feature number, as the label drawing reads it.
  const auto& table = t->trees.NodeRuleZoomTable;
  // UpdateVSTZoom has run six times by now, so an equal size also shows that a refresh replaces
  // the entries and does not add to them.
  EXPECT_EQ(table.size(), Leaves(t->trees.VSTNodes).size());
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(), [](auto& a, auto& b) { return a.Key < b.Key; }));
  EXPECT_EQ(t->nodeRuleChecks.size(), table.size());
}

TEST(FeatureTrees, GroupsWithoutListedLeavesAreHiddenRootIncluded) {
  auto t = LoadCatalogueTrees();
  t->trees.UpdateVSTZoom(6, 4);
  FeatureTree& areas = t->trees.VSTWaysClosed;
  areas.ForEach([&](FeatureNode& n) {
    if (n.IsLeaf()) return;
    bool shown = false;
    // Works out the expected state from the leaves' Shown flags alone: a group is visible when at
    // least one shown leaf has it among its ancestors. The tree is walked again for each group.
    areas.ForEach([&](FeatureNode& m) {
      for (FeatureNode* p = m.Parent; p != nullptr; p = p->Parent) shown |= p == &n && m.IsLeaf() && m.data.Shown;
    });
    EXPECT_EQ(n.Visible, shown) << n.data.Caption;
  });
  // A style with no rules at all hides the whole tree, root included.
  StyleTree bare;
  SetStyleCaption(bare.AddRoot().AddChild(), "Lonely");
  FeatureTrees trees;
  // UpdateVSTZoom is not called here, so building the tree must hide the empty groups by itself.
  trees.BuildFeatureTree(StyleKind::Area, bare);
  EXPECT_FALSE(trees.VSTWaysClosed.FirstRoot()->Visible);
  EXPECT_FALSE(trees.VSTWaysClosed.FirstRoot()->Children.front()->data.Shown);
}

TEST(FeatureTrees, RowsPastTheCatalogueHaveNoHintAndNoZoomLimit) {
  auto t = LoadCatalogueTrees();
  // The catalogue ends early: the trees' later rows have no catalogue row.
  t->rows.resize(100);
  TabTFeatureBase features(50);
  for (auto& f : features) f.StrHint = "hint";
  // The update has to follow the cut, so that the zooms compared below come from a run in which
  // rows 100 and up were missing.
  t->trees.UpdateVSTZoom(1, 16);
  std::size_t past = 0;
  for (FeatureNode* leaf : Leaves(t->trees.VSTWays)) {
    const auto& d = leaf->data;
    if (d.FeatureIndex < 100 || d.Josm == nullptr) continue;
    ++past;
    // For index 125 the expected low byte is 3 + 125 % 12 = 3 + 5 = 8.
    EXPECT_EQ(d.MinZoom & 0xFF, (3 + d.FeatureIndex % 12)) << "the style's own zoom stays";
    EXPECT_EQ(FeatureTrees::HintText(d, features), "");
  }
  EXPECT_GT(past, 0u);
  // The first line leaf has an index below 50, so it still finds its hint.
  EXPECT_EQ(FeatureTrees::HintText(Leaves(t->trees.VSTWays).front()->data, features), "hint");
}

TEST(FeatureTrees, KeyAndValueComeFromTheCatalogueRow) {
  TabTFeatureBase1 rows;
  BuildFeatureBase1(rows);
  const auto rowOf = [&](const std::string& checkList) {
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].CheckList == checkList) return i;
    // A missing row gives rows.size(), which the ASSERT_LT below turns into a clear failure
    // instead of a read past the end.
    return rows.size();
  };
  struct Case {
    const char* checkList;  // the catalogue row, or none
    const char* text;       // the rule's text
    RuleKeyValue expected;
  };
  const Case cases[] = {
      {"public_transport_platform", "1_public_transport_platform", {"public_transport", "platform"}},
      {"amenity_bar", "1_amenity_bar", {"amenity", "bar"}},
      {"bicycle_road", "1_bicycle_road", {"bicycle", "road"}},  // two conditions: split at "_"
      {nullptr, "1_amenity_bar", {"amenity", "bar"}},
      {nullptr, "1_nounderscore", {"", "nounderscore"}},
      {nullptr, "1_", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TJosm rule;
    rule.StrKVOldTavra = c.text;
    // 65535 lies past the end of the catalogue, so a case without a row has to get its key and
    // value from the text.
    rule.IndexAbsolute = 65535;
    if (c.checkList != nullptr) {
      const std::size_t i = rowOf(c.checkList);
      ASSERT_LT(i, rows.size());
      rule.IndexAbsolute = static_cast<std::uint16_t>(i);
      // Takes the node number, or the line number for a row that has no node number.
      rule.Idx = rows[i].N != kNoFeatureNumber ? rows[i].N : rows[i].L;
    }
    EXPECT_EQ(KeyValueOfRule(rule, rows), c.expected);
  }
  // Without the catalogue, the text is split at the first "_" after the "1_" prefix, which breaks
  // the key "public_transport" in two. This is why the catalogue row is asked first.
  EXPECT_EQ(SplitRuleText("1_public_transport_platform"), (RuleKeyValue{"public", "transport_platform"}));
}

TEST(FeatureTrees, NodeOnlyModeShowsOneRuleAndGivesTheChecksBack) {
  auto t = LoadCatalogueTrees();
  FeatureTrees& trees = t->trees;
  trees.UpdateVSTZoom(1, 16);
  FeatureTree& nodes = trees.VSTNodes;
  std::vector<FeatureNode*> leaves;
  for (FeatureNode* l : Leaves(nodes))
    if (l->data.Josm != nullptr && l->data.Josm->RuleNode != nullptr) leaves.push_back(l);
  ASSERT_GT(leaves.size(), 3u);
  FeatureNode* chosen = leaves[0];
  // 14 differs from the 11 that the mode sets, so both the lowering and the later restoring can be
  // seen.
  chosen->data.Josm->RuleNode->MinZoomSymbol = 14;
  // The user's own checks before the mode: one rule off.
  nodes.SetCheckState(*leaves[1], TCheckState::Unchecked);
  ASSERT_FALSE(leaves[1]->data.Josm->visible);

  // At zoom 10 the mode is not entered.
  nodes.SetFocused(chosen);
  trees.CurrentZoom = 10;
  EXPECT_FALSE(trees.EnterNodeOnly());
  trees.CurrentZoom = 16;
  ASSERT_TRUE(trees.EnterNodeOnly());
  EXPECT_TRUE(trees.NodeOnly.OnlyNode);
  EXPECT_EQ(chosen->data.Josm->RuleNode->MinZoomSymbol, 11);
  EXPECT_EQ(trees.NodeOnly.IJosm1, chosen->data.Josm);
  std::size_t on = 0, listed = 0;
  for (FeatureNode* l : Leaves(nodes)) {
    on += l->data.Josm != nullptr && l->data.Josm->visible ? 1 : 0;
    listed += l->data.Shown ? 1 : 0;
  }
  // Every other rule is switched off and unlisted, whatever its check was before.
  EXPECT_EQ(on, 1u);
  EXPECT_EQ(listed, 1u);
  // Its check cannot be removed while the mode is on.
  nodes.SetCheckState(*chosen, TCheckState::Unchecked);
  EXPECT_EQ(chosen->Check, TCheckState::Checked);

  ASSERT_TRUE(trees.LeaveNodeOnly());
  EXPECT_EQ(chosen->data.Josm->RuleNode->MinZoomSymbol, 14);
  EXPECT_FALSE(leaves[1]->data.Josm->visible) << "the check from before the mode is lost";
  EXPECT_EQ(leaves[1]->Check, TCheckState::Unchecked);
  EXPECT_EQ(*leaves[1]->data.PtrVisible, 0);
  EXPECT_TRUE(leaves[2]->data.Josm->visible);
  EXPECT_TRUE(chosen->data.Josm->visible);
  // Leaving restores the saved checks rather than checking everything: leaves[1] stays off and the
  // others are on, so the root is mixed.
  EXPECT_EQ(nodes.FirstRoot()->Check, TCheckState::Mixed);
  // The mode is already off, so there is nothing to restore a second time.
  EXPECT_FALSE(trees.LeaveNodeOnly());
}

}  // namespace
}  // namespace tavra::viewer
