// The selected-features tree: its 43 entries and 36 records linked to the
// feature trees' rows of their captions, the focus rules, what choosing an
// entry switches (rows, route filter), the listing by zoom and the panel's
// size, and the mode's opening and closing (filters and the user's checks
// come back).
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "viewer/mainwindow/selectionmode/SelectedFeatures.h"

namespace tavra::viewer {
namespace {

using RR = pbf::TTypeRelationRoute;

// Feature trees holding the rows the selection tree links to, each leaf bound to a rule.
class SelectionTrees : public ::testing::Test {
 protected:
  // The order matters: BuildVSTSelected looks rows up by caption, so the three trees must be
  // filled before it runs. Starting with every row checked gives the tests a known state to switch
  // from.
  void SetUp() override {
    // "Water" stands in both the line tree and the area tree, so a link must match the tree as
    // well as the caption. "Admin_level 7" is left out on purpose, which gives one entry whose row
    // does not exist.
    Fill(trees_.VSTWays, {"Water", "Streets", "Rail", "Admin_level 2", "Admin_level 3", "Admin_level 4",
                          "Admin_level 8", "Other Admin_level", "Political", "Other Boundary", "Motorway"});
    Fill(trees_.VSTWaysClosed,
         {"Water", "Bay", "Sea", "Protected Area", "National Park", "Maritime", "Desert", "Building"});
    Fill(trees_.VSTNodes, {"Country", "State", "Capital", "City", "Town", "Village", "Bench"});
    trees_.FeatureTreesReady = true;
    trees_.SetAllFeatureChecks(TCheckState::Checked);
    trees_.hooks.FiltersChanged = [this](const DisplayFilters& f) { published_.push_back(f); };
    sel_.hooks.RequestRedraw = [this] { ++redraws_; };
    sel_.BuildVSTSelected();
  }
  // Builds a single root with one leaf per caption. Each leaf keeps a raw pointer to its rule,
  // which is why the rules live in a deque: emplace_back there leaves earlier elements in place,
  // whereas a growing vector would move them and leave the leaves dangling.
  void Fill(FeatureTree& tree, const std::vector<std::string>& leaves) {
    FeatureNode& root = tree.AddChild(nullptr);
    root.data.Caption = "Tags";
    for (const std::string& caption : leaves) {
      FeatureNode& n = tree.AddChild(&root);
      n.data.Caption = caption;
      rules_.emplace_back();
      rules_.back().visible = true;
      n.data.Josm = &rules_.back();
    }
  }
  // Uses the same caption search as the class under test, limited to the given tree, so the two
  // "Water" rows can be told apart.
  FeatureNode& Row(FeatureTree& tree, const std::string& caption) {
    FeatureNode* n = SelectedFeatures::SearchVSTSelectedCheckedTag(caption, tree);
    EXPECT_NE(n, nullptr) << caption;
    return *n;
  }
  // The lookup result is dereferenced directly, so the code must belong to an entry of the built
  // tree.
  SelectedNode& Entry(std::int32_t code) { return *sel_.EntryOfCode(code); }
  // Reads the row's check state, not the visible flag of its rule; a test that cares about the
  // rule must look at Josm as well.
  bool On(FeatureTree& tree, const std::string& caption) { return Row(tree, caption).Check == TCheckState::Checked; }

  // Declaration order counts here: the rules outlive the leaves that point at them, and the trees
  // exist before the selection that is constructed over them.
  std::deque<TJosm> rules_;
  FeatureTrees trees_;
  SelectedFeatures sel_{trees_};
  // Collects each filter set handed to the FiltersChanged hook, in order, so back() is the latest
  // one published.
  std::vector<DisplayFilters> published_;
  int redraws_ = 0;
};

TEST_F(SelectionTrees, FortyThreeEntriesThirtySixRecordsLinkedByCaption) {
  EXPECT_EQ(sel_.VSTSelected.Count(), kSelectedEntries);
  ASSERT_EQ(sel_.TabNodeSelected.size(), kSelectedRecords);
  struct Case {
    std::size_t record;
    const char* nom;
    FeatureTree* sender;  // null: no row
    std::int32_t code;
  };
  // A record's index trails its entry's code because group entries have no record. Code 2 is
  // record 0, but code 4 is record 1 since code 3 is a group; by code 42 seven codes (0, 1, 3, 23,
  // 27, 33, 36) have been passed over, giving record 35 and 43 - 7 = 36 records.
  const Case cases[] = {
      {0, "Twaterway", &trees_.VSTWays, 2},
      {1, "Admin_level 2", &trees_.VSTWays, 4},
      {10, "Other Admin_level", &trees_.VSTWays, 13},
      {11, "Political", &trees_.VSTWays, 14},
      {12, "Protected Area", &trees_.VSTWaysClosed, 15},
      {14, "Maritime", &trees_.VSTWaysClosed, 17},
      {15, "Local Authority", nullptr, 18},
      {20, "Troad", &trees_.VSTWays, 24},
      {22, "Tbus", &trees_.VSTWays, 26},
      {24, "Desert", &trees_.VSTWaysClosed, 29},
      {25, "Water", &trees_.VSTWaysClosed, 30},
      {26, "Bay", &trees_.VSTWaysClosed, 31},
      {28, "Country population", nullptr, 34},
      {29, "City population", nullptr, 35},
      {35, "Village", &trees_.VSTNodes, 42},
  };
  for (const Case& c : cases) {
    const TNodeSelected& r = sel_.TabNodeSelected[c.record];
    EXPECT_EQ(r.Nom, c.nom) << c.record;
    EXPECT_EQ(r.Sender, c.sender) << c.record;
    // Tree and row are set together or not at all: a record without a sender must not carry a row
    // either.
    EXPECT_EQ(r.NodeTavra != nullptr, c.sender != nullptr) << c.record;
    ASSERT_NE(r.NodeSelect, nullptr);
    EXPECT_EQ(r.NodeSelect->data.Code, c.code) << c.record;
  }
  // A waterway drives the line tree's "Water", a bus route the "Streets" row; groups drive nothing.
  EXPECT_EQ(Entry(2).data.LinkedNode, &Row(trees_.VSTWays, "Water"));
  EXPECT_EQ(Entry(26).data.LinkedNode, &Row(trees_.VSTWays, "Streets"));
  EXPECT_EQ(Entry(3).data.LinkedTree, nullptr);
  // A row missing from the style: the entry stays unlinked.
  EXPECT_EQ(Entry(9).data.LinkedTree, nullptr);  // "Admin_level 7"
  EXPECT_EQ(Entry(36).data.ImageIndex, -1);
  // These initial checks already exist before the mode opens, and Open then carries them over to
  // the node rows.
  EXPECT_EQ(Entry(39).Check, TCheckState::Checked);  // "Capital"
  EXPECT_EQ(Entry(37).Check, TCheckState::Unchecked);
  EXPECT_EQ(Entry(37).CheckType, TCheckType::CheckBox);
}

TEST_F(SelectionTrees, ListingByZoomAndPanelSize) {
  // Setting the zoom alone is not enough: UpdateVSTSelected recomputes each entry's Visible from
  // it and returns how many are listed.
  sel_.CurrentZoom = 3;
  const int listed3 = sel_.UpdateVSTSelected();
  // Glacier and Desert (zoom 21) are never listed; Town and Village wait for zooms 6 and 8.
  EXPECT_FALSE(Entry(28).Visible);
  EXPECT_FALSE(Entry(29).Visible);
  EXPECT_FALSE(Entry(41).Visible);
  EXPECT_TRUE(Entry(27).Visible);  // "Geography" keeps its water entries
  sel_.CurrentZoom = 20;
  const int listed20 = sel_.UpdateVSTSelected();
  EXPECT_FALSE(Entry(28).Visible);
  EXPECT_TRUE(Entry(42).Visible);
  // 43 entries less Glacier and Desert.
  EXPECT_EQ(listed20, 41);
  EXPECT_LT(listed3, listed20);
  struct Size {
    int entries, panel, tree;
  };
  // In each case the panel is 64 larger than the tree (240 - 176, 71 - 7, 823 - 759), and the tree
  // grows by just under 19 per entry. 41 is the full listing reached at zoom 20.
  for (const Size s : {Size{10, 240, 176}, Size{1, 71, 7}, Size{41, 823, 759}}) {
    const TSelectedPanelSize got = SelectedPanelSize(s.entries);
    EXPECT_EQ(got.Panel, s.panel) << s.entries;
    EXPECT_EQ(got.Tree, s.tree) << s.entries;
  }
}

TEST_F(SelectionTrees, FocusIsRefusedOnGroupsAndNames) {
  // A valid focus is set first, so that the loop can show a refusal leaves it where it was instead
  // of clearing it.
  ASSERT_TRUE(sel_.FocusEntry(&Entry(24)));
  // The first seven codes are groups without a record. 37 and 42 are names, which are switched
  // through their check boxes and so cannot be the current choice either.
  for (const std::int32_t code : {0, 1, 3, 23, 27, 33, 36, 37, 42}) {
    EXPECT_FALSE(sel_.FocusEntry(&Entry(code))) << code;
    EXPECT_EQ(sel_.VSTSelected.Focused(), &Entry(24)) << code;
  }
}

TEST_F(SelectionTrees, OpeningSetsTheModeAndCityPopulationIsCurrent) {
  trees_.Filters.Routes = 0x5;
  sel_.Open();
  EXPECT_EQ(trees_.Filters, SelectionModeFilters());
  EXPECT_EQ(published_.back(), SelectionModeFilters());
  // Every rule off but the boundary and water rows of the mode.
  EXPECT_FALSE(On(trees_.VSTWays, "Motorway"));
  EXPECT_FALSE(On(trees_.VSTWaysClosed, "Building"));
  EXPECT_TRUE(On(trees_.VSTWays, "Political"));
  EXPECT_TRUE(On(trees_.VSTWays, "Other Boundary"));
  for (const char* c : {"Protected Area", "National Park", "Maritime", "Water", "Bay", "Sea"})
    EXPECT_TRUE(On(trees_.VSTWaysClosed, c)) << c;
  // The names follow their check boxes: capitals and cities on, the others off.
  EXPECT_TRUE(On(trees_.VSTNodes, "Capital"));
  EXPECT_TRUE(On(trees_.VSTNodes, "City"));
  EXPECT_FALSE(On(trees_.VSTNodes, "Town"));
  // Open itself places the focus, so the click below works without a FocusEntry call.
  EXPECT_EQ(sel_.VSTSelected.Focused(), &Entry(35));
  ASSERT_TRUE(sel_.VSTSelectedClick());
  // The chosen entry is marked with a radio button, which it loses again when another entry is
  // chosen.
  EXPECT_EQ(Entry(35).CheckType, TCheckType::RadioButton);
  const TSelectRequest q = sel_.SelectRel();
  EXPECT_TRUE(q.Search);
  EXPECT_TRUE(q.ModeSelectPopulation);
  EXPECT_EQ(q.IndexSelectFeatureAll, 4);
  EXPECT_EQ(q.SetPlacePop, PlacePopulationSet(kCityPopulation));
  EXPECT_TRUE(sel_.ModeSelectFeatures);
}

TEST_F(SelectionTrees, ClosingGivesBackTheUsersFiltersAndChecks) {
  // The user had switched some rules off before opening the mode.
  trees_.SetAllFeatureChecks(TCheckState::Checked);
  // One row is switched off in each of two trees, so a Close that simply checked everything would
  // fail here.
  trees_.VSTWays.SetCheckState(Row(trees_.VSTWays, "Motorway"), TCheckState::Unchecked);
  trees_.VSTNodes.SetCheckState(Row(trees_.VSTNodes, "Bench"), TCheckState::Unchecked);
  // Three different values, so that a field lost or swapped on the way back would show.
  const DisplayFilters user{0x3, 0x1234, 0x7};
  trees_.Filters = user;
  sel_.Open();
  // Choosing a road entry changes the rows and the route filter once more after Open; Close must
  // still return to the state before Open, not to the one before this choice.
  ASSERT_TRUE(sel_.FocusEntry(&Entry(24)));
  sel_.VSTSelectedClick();
  sel_.Close();
  EXPECT_EQ(trees_.Filters, user);
  EXPECT_EQ(published_.back(), user);
  EXPECT_FALSE(On(trees_.VSTWays, "Motorway"));
  // The check and the rule's visible flag are separate values, and both have to come back.
  EXPECT_FALSE(Row(trees_.VSTWays, "Motorway").data.Josm->visible);
  EXPECT_FALSE(On(trees_.VSTNodes, "Bench"));
  EXPECT_TRUE(On(trees_.VSTWaysClosed, "Building"));
  EXPECT_TRUE(Row(trees_.VSTWaysClosed, "Building").data.Josm->visible);
  EXPECT_TRUE(On(trees_.VSTNodes, "Town"));
  // The root's state follows its leaves: Motorway is off and the other ten are on, hence Mixed.
  EXPECT_EQ(trees_.VSTWays.FirstRoot()->Check, TCheckState::Mixed);
}

TEST_F(SelectionTrees, MovingFromRoadToTrainSwitchesStreetsForRailAndTheRouteFilter) {
  sel_.Open();
  ASSERT_TRUE(sel_.FocusEntry(&Entry(24)));
  ASSERT_TRUE(sel_.VSTSelectedClick());
  EXPECT_TRUE(On(trees_.VSTWays, "Streets"));
  // Routes is a bit mask indexed by the route type's enum value. Road sets a single bit, while
  // train below sets two, its own and Trailway's.
  EXPECT_EQ(trees_.Filters.Routes, 1u << static_cast<unsigned>(RR::Troad));
  ASSERT_TRUE(sel_.FocusEntry(&Entry(25)));
  ASSERT_TRUE(sel_.VSTSelectedClick());
  EXPECT_FALSE(On(trees_.VSTWays, "Streets"));
  EXPECT_TRUE(On(trees_.VSTWays, "Rail"));
  EXPECT_EQ(Entry(24).CheckType, TCheckType::None);
  EXPECT_EQ(trees_.Filters.Routes,
            (1u << static_cast<unsigned>(RR::Ttrain)) | (1u << static_cast<unsigned>(RR::Trailway)));
  const TSelectRequest q = sel_.SelectRel();
  EXPECT_EQ(q.TypeRelationSelect, pbf::TTypeRelation::Troute);
  // The request names one route type even though the filter shows two.
  EXPECT_EQ(q.TypeRelationSelectRoute, RR::Ttrain);
  EXPECT_FALSE(q.ModeSelectPopulation);
  // A train is not a waterway: the line tree's "Water" goes off, the area tree's stays on.
  EXPECT_FALSE(On(trees_.VSTWays, "Water"));
  EXPECT_TRUE(On(trees_.VSTWaysClosed, "Water"));
}

TEST_F(SelectionTrees, StreetsStaysOnWhileRoadOrBusIsChecked) {
  sel_.Open();
  // Setting the checks directly bypasses focus and click, so two entries sharing the "Streets" row
  // can be on together. Dropping the bus leaves the row on because road still holds it; dropping
  // road as well releases it.
  sel_.VSTSelected.SetCheckState(Entry(24), TCheckState::Checked);
  sel_.VSTSelected.SetCheckState(Entry(26), TCheckState::Checked);
  sel_.VSTSelected.SetCheckState(Entry(26), TCheckState::Unchecked);
  EXPECT_TRUE(On(trees_.VSTWays, "Streets"));
  sel_.VSTSelected.SetCheckState(Entry(24), TCheckState::Unchecked);
  EXPECT_FALSE(On(trees_.VSTWays, "Streets"));
}

TEST_F(SelectionTrees, NamesDriveTheirNodeRows) {
  sel_.Open();
  // Town is off and Capital on after Open, so the two changes cover both directions, and each
  // reaches its row without a click.
  sel_.VSTSelected.SetCheckState(Entry(41), TCheckState::Checked);
  EXPECT_TRUE(On(trees_.VSTNodes, "Town"));
  sel_.VSTSelected.SetCheckState(Entry(39), TCheckState::Unchecked);
  EXPECT_FALSE(On(trees_.VSTNodes, "Capital"));
}

TEST_F(SelectionTrees, WithoutFocusTheFiltersComeBack) {
  const DisplayFilters user{0x1, 0x2, 0x3};
  trees_.Filters = user;
  sel_.Open();
  sel_.VSTSelected.DropFocus();
  // SelectRel does more than read the choice: with nothing focused it puts the user's filters back
  // itself, without Close being called.
  const TSelectRequest q = sel_.SelectRel();
  EXPECT_FALSE(q.Search);
  EXPECT_TRUE(q.RestoreFilters);
  EXPECT_EQ(trees_.Filters, user);
}

TEST(SelectedFeaturesAlone, MissingWaterAndBayRowsAreSkipped) {
  // A style without "Water" and "Bay": choosing bays or populations checks nothing and does not fail.
  FeatureTrees trees;
  FeatureNode& root = trees.VSTWaysClosed.AddChild(nullptr);
  root.data.Caption = "Tags";
  trees.VSTWaysClosed.AddChild(&root).data.Caption = "Sea";
  trees.FeatureTreesReady = true;
  SelectedFeatures sel(trees);
  sel.BuildVSTSelected();
  // The number of records does not depend on which rows the style has; a missing row just leaves
  // its record without a node.
  ASSERT_EQ(sel.TabNodeSelected.size(), kSelectedRecords);
  EXPECT_EQ(sel.TabNodeSelected[25].NodeTavra, nullptr);
  EXPECT_EQ(sel.TabNodeSelected[26].NodeTavra, nullptr);
  sel.Open();
  // Moving from one code to the next also leaves the previous entry, so both switching on and
  // switching off run against the missing rows.
  for (const std::int32_t code : {31, 34, 30}) {
    ASSERT_TRUE(sel.FocusEntry(sel.EntryOfCode(code)));
    EXPECT_TRUE(sel.VSTSelectedClick());
    EXPECT_TRUE(sel.SelectRel().Search) << code;
  }
  sel.Close();
}

TEST(PlacePopulation, SetsOfTheKinds) {
  // The set is 256 bits in four 64-bit words: rule 140 is word 140 / 64 = 2, bit 140 % 64 = 12.
  const auto has = [](const std::array<std::uint64_t, 4>& s, int rule) { return (s[rule / 64] >> (rule % 64)) & 1; };
  EXPECT_TRUE(has(PlacePopulationSet(kCountryPopulation), kCountryRule));
  EXPECT_TRUE(has(PlacePopulationSet(kCapitalPopulation), kCapitalRule));
  for (int r : {140, 146, 149, 152}) EXPECT_TRUE(has(PlacePopulationSet(kCityPopulation), r)) << r;
  EXPECT_EQ(PlacePopulationSet(kNoPopulation), (std::array<std::uint64_t, 4>{}));
}

}  // namespace
}  // namespace tavra::viewer
