// The extract dialog's trees without a window: the relation tree's leaves
// and their order, what each zoom code offers, the check rules (down to every
// row below, up as checked, unchecked or mixed, the forest row following the
// switch) and the feature part they give.
#include "viewer/tools/extract/ExtractTrees.h"

#include <gtest/gtest.h>

using namespace tavra;
using namespace tavra::viewer;

namespace {

using R = pbf::TTypeRelation;
using Route = pbf::TTypeRelationRoute;

template <typename Tree>
typename Tree::Node* Row(Tree& tree, const std::string& caption) {
  typename Tree::Node* found = nullptr;
  tree.ForEach([&](typename Tree::Node& n) {
    if (found == nullptr && n.data.Caption == caption) found = &n;
  });
  return found;
}

// Tags: Nature (Global Forest, Wood), Roads (Primary) and a row without numbers.
StyleTree SmallStyle() {
  StyleTree style;
  StyleNode& root = style.AddRoot();
  SetStyleCaption(root, "Tags");
  const auto leaf = [](StyleNode& parent, const std::string& caption, std::array<std::uint16_t, 3> idx,
                       std::array<std::uint16_t, 3> zoom) {
    StyleNode& n = parent.AddChild();
    SetStyleCaption(n, caption);
    n.Data.RuleIdx = idx;
    n.Data.ExtractZoom = zoom;
    n.Data.ImageIndex = 7;
  };
  StyleNode& nature = root.AddChild();
  SetStyleCaption(nature, "Nature");
  leaf(nature, kGlobalForestRow, {65535, 65535, 400}, {65535, 65535, 5});
  leaf(nature, "Wood", {11, 65535, 30}, {0x0E0E, 65535, 12});  // high byte ignored: zoom 14 and 12
  StyleNode& roads = root.AddChild();
  SetStyleCaption(roads, "Roads");
  leaf(roads, "Primary", {65535, 12, 65535}, {65535, 9, 65535});
  leaf(roads, "Nothing", {65535, 65535, 65535}, {65535, 65535, 65535});
  return style;
}

class ExtractTreesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildRelationsExtract(relations_);
    BuildTagsExtract(tags_, SmallStyle());
    rules_.Ready = true;
  }
  TExtractFeatures Features() const { return FeaturesExtract(relations_, tags_); }
  RelationExtractTree relations_;
  TagExtractTree tags_;
  bool forest_ = true;
  ExtractCheckRules rules_{relations_, tags_, [this] { return forest_; }};
};

TEST_F(ExtractTreesTest, RelationLeavesAreTheNinetyFilterLines) {
  const TExtractFeatures f = Features();
  EXPECT_EQ(f.Filters, pbf::StandardRelationTreeLeaves(true));
  EXPECT_EQ(relations_.FirstRoot()->data.Caption, "Objects");
  EXPECT_EQ(Row(relations_, "Troute")->Children.size(), 28u);
  EXPECT_EQ(Row(relations_, "Other Types")->Children.size(), 56u);
  EXPECT_EQ(Row(relations_, "Other Types")->Children.front()->data.Caption, "Trestriction");
  EXPECT_EQ(Row(relations_, "Other Types")->Children.back()->data.Caption, "Tother");
  // The checked tag leaves give their numbers in tree order; 65535 is none.
  EXPECT_EQ(f.AreaNumbers, (std::vector<std::uint16_t>{400, 30}));
  EXPECT_EQ(f.LineNumbers, (std::vector<std::uint16_t>{12}));
  EXPECT_EQ(f.NodeNumbers, (std::vector<std::uint16_t>{11}));
}

TEST_F(ExtractTreesTest, MinimumZoomTables) {
  struct Case {
    R type;
    std::uint16_t zoom;
  };
  for (const Case& c : std::vector<Case>{{R::Tmultipoly, 3},
                                         {R::Trestriction, 15},
                                         {R::Tpublic_transport, 8},
                                         {R::Tbuilding, 12},
                                         {R::Tcollection, 10},
                                         {R::Tturnlanes_turns, 15},
                                         {R::Tother, 15},
                                         {R::TNoneRelation, 3},
                                         {R::TNoneRelationSelected, 12}})
    EXPECT_EQ(RelationTypeMinZoom(c.type), c.zoom) << pbf::EnumName(c.type);
  EXPECT_EQ(RouteTypeMinZoom(Route::Tmtb), 6);
  EXPECT_EQ(RouteTypeMinZoom(Route::Thiking), 10);
  EXPECT_EQ(RouteTypeMinZoom(Route::Thorse), 12);
  EXPECT_EQ(RouteTypeMinZoom(Route::Troutenone), 12);
  EXPECT_EQ(RouteTypeMinZoom(Route::TroutenoneSelected), 108);
}

// Zoom code 5 offers the object leaves, Tboundary, Tmultipoly, Twaterway,
// Troad, Ttrain and Trailway; hidden leaves still write their checks.
TEST_F(ExtractTreesTest, ZoomCodeFiveOffersTheCoarseLeavesOnly) {
  Row(relations_, "Tbus")->Check = TCheckState::Unchecked;
  UpdateVSTZoom(relations_, tags_, 5, false);
  std::vector<std::string> visible;
  relations_.ForEach([&](RelationExtractTree::Node& n) {
    if (n.IsLeaf() && n.Visible) visible.push_back(n.data.Caption);
  });
  EXPECT_EQ(visible, (std::vector<std::string>{"Nodes", "Ways Lines", "Ways Polys", "Tboundary", "Tmultipoly",
                                               "Twaterway", "Troad", "Ttrain", "Trailway"}));
  EXPECT_FALSE(Row(relations_, "Other Types")->Visible);
  EXPECT_TRUE(Row(relations_, "Troute")->Visible);
  EXPECT_FALSE(Row(relations_, "Tbus")->data.Visible);
  const TExtractFeatures f = Features();
  ASSERT_EQ(f.Filters.size(), kRelationExtractLeaves);
  EXPECT_FALSE(f.Filters[6 + static_cast<int>(Route::Tbus)].Checked);

  // Tags: the forest row (zoom 5) only; Nature shows, Roads does not.
  EXPECT_TRUE(Row(tags_, kGlobalForestRow)->Visible);
  EXPECT_FALSE(Row(tags_, "Wood")->Visible);
  EXPECT_TRUE(Row(tags_, "Nature")->Visible);
  EXPECT_FALSE(Row(tags_, "Roads")->Visible);
  EXPECT_FALSE(Row(tags_, "Nothing")->Visible);  // no zoom: 255
  UpdateVSTZoom(relations_, tags_, 14, false);
  EXPECT_TRUE(Row(tags_, "Wood")->Visible);
  EXPECT_TRUE(Row(tags_, "Primary")->Visible);
  // "Only Checked" hides unchecked leaves.
  Row(tags_, "Primary")->Check = TCheckState::Unchecked;
  UpdateVSTZoom(relations_, tags_, 14, true);
  EXPECT_FALSE(Row(tags_, "Primary")->Visible);
  EXPECT_FALSE(Row(tags_, "Roads")->Visible);
  EXPECT_EQ(Row(tags_, "Primary")->Check, TCheckState::Unchecked);
}

TEST_F(ExtractTreesTest, ChecksGoDownAndShowUp) {
  relations_.SetCheckState(*Row(relations_, "Relations"), TCheckState::Unchecked);
  std::size_t checkedLeaves = 0;
  for (const auto& leaf : Features().Filters) checkedLeaves += leaf.Checked ? 1 : 0;
  EXPECT_EQ(checkedLeaves, 3u);  // the three object leaves
  EXPECT_EQ(Row(relations_, "Other Types")->Check, TCheckState::Unchecked);
  EXPECT_EQ(Row(relations_, "Objects")->Check, TCheckState::Mixed);

  RelationExtractTree::Node* bus = Row(relations_, "Tbus");
  relations_.SetCheckState(*bus, TCheckState::Checked);
  EXPECT_EQ(Row(relations_, "Troute")->Check, TCheckState::Mixed);
  EXPECT_EQ(Row(relations_, "Relations")->Check, TCheckState::Mixed);
  EXPECT_EQ(Row(relations_, "Objects")->Check, TCheckState::Mixed);
  EXPECT_EQ(relations_.Focused(), bus);
  EXPECT_TRUE(bus->Selected);

  // Every leaf checked again: every row above is checked.
  relations_.SetCheckState(*relations_.FirstRoot(), TCheckState::Checked);
  relations_.ForEach([](RelationExtractTree::Node& n) { EXPECT_EQ(n.Check, TCheckState::Checked) << n.data.Caption; });
  // A mixed row given to a click counts as checked for the rows below.
  Row(relations_, "Troute")->Children[0]->Check = TCheckState::Unchecked;
  relations_.SetCheckState(*Row(relations_, "Troute"), TCheckState::Mixed);
  EXPECT_EQ(Row(relations_, "Troad")->Check, TCheckState::Checked);
}

TEST_F(ExtractTreesTest, GlobalForestFollowsTheSwitch) {
  TagExtractTree::Node* forest = Row(tags_, kGlobalForestRow);
  forest_ = false;
  rules_.ForestSwitchChanged();
  EXPECT_EQ(forest->Check, TCheckState::Unchecked);
  EXPECT_EQ(Row(tags_, "Nature")->Check, TCheckState::Mixed);
  EXPECT_EQ(Features().AreaNumbers, (std::vector<std::uint16_t>{30}));
  // Checking it by hand while the switch is off is undone at once.
  tags_.SetCheckState(*forest, TCheckState::Checked);
  EXPECT_EQ(forest->Check, TCheckState::Unchecked);
  EXPECT_EQ(Row(tags_, "Nature")->Check, TCheckState::Mixed);
  // Checking its parent checks it, and undoes it: the parent stays mixed.
  tags_.SetCheckState(*Row(tags_, "Nature"), TCheckState::Checked);
  EXPECT_EQ(forest->Check, TCheckState::Unchecked);
  EXPECT_EQ(Row(tags_, "Nature")->Check, TCheckState::Mixed);
  // The other way round.
  forest_ = true;
  rules_.ForestSwitchChanged();
  EXPECT_EQ(forest->Check, TCheckState::Checked);
  tags_.SetCheckState(*forest, TCheckState::Unchecked);
  EXPECT_EQ(forest->Check, TCheckState::Checked);
  EXPECT_EQ(Row(tags_, "Tags")->Check, TCheckState::Checked);
  // A relation change also sets the forest row.
  forest_ = false;
  relations_.SetCheckState(*Row(relations_, "Nodes"), TCheckState::Unchecked);
  EXPECT_EQ(forest->Check, TCheckState::Unchecked);
}

TEST_F(ExtractTreesTest, NothingCheckedGivesEmptyListsAndRulesWaitForReady) {
  tags_.SetCheckState(*tags_.FirstRoot(), TCheckState::Unchecked);
  forest_ = false;
  rules_.ForestSwitchChanged();
  const TExtractFeatures f = Features();
  EXPECT_TRUE(f.AreaNumbers.empty());
  EXPECT_TRUE(f.LineNumbers.empty());
  EXPECT_TRUE(f.NodeNumbers.empty());
  rules_.Ready = false;
  tags_.SetCheckState(*Row(tags_, "Roads"), TCheckState::Checked);
  EXPECT_EQ(Row(tags_, "Primary")->Check, TCheckState::Unchecked);
}

TEST_F(ExtractTreesTest, ExpandLevels) {
  ExpandLevels(relations_, 1);
  EXPECT_TRUE(relations_.FirstRoot()->Expanded);
  EXPECT_FALSE(Row(relations_, "Relations")->Expanded);
  ExpandLevels(relations_, 2);
  EXPECT_TRUE(Row(relations_, "Relations")->Expanded);
  EXPECT_FALSE(Row(relations_, "Troute")->Expanded);
}

}  // namespace
