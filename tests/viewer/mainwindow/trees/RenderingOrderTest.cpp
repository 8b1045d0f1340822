/*
 * Checks the lists that hold the drawing order of the node, line and area rules. A rule's position
 * is kept in its list item, in the rule's Ordre, in the style record behind it and in a separate
 * drawing-order list, and a move has to change them together. Tests select an item, move it by
 * key, typed position or drag, and then let ExpectConsistent compare the four. A drag goes through
 * StartDrag, an optional DragOver and Drop, and acts on the selected item.
 */
#include "viewer/mainwindow/trees/RenderingOrder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "viewer/mainwindow/trees/TreeFixtureSupport.h"

namespace tavra::viewer {
namespace {

using test::LoadCatalogueTrees;
constexpr StyleKind kOrderKinds[] = {StyleKind::Node, StyleKind::Line, StyleKind::Area};

// Orders 0..n-1 once each, list position i showing order i, records and
// drawing-order list in step.
void ExpectConsistent(test::LoadedTrees& t, StyleKind k) {
  SCOPED_TRACE(static_cast<int>(k));
  RenderingOrder& list = t.List(k);
  const TabJosm& table = t.Table(k);
  // A failed ASSERT in this helper returns from the helper alone; the calling test goes on with
  // its next statement.
  ASSERT_EQ(list.Count(), table.size());
  std::vector<int> seen(table.size(), 0);
  for (std::size_t i = 0; i < list.Count(); ++i) {
    const TJosm& e = *list.Item(i).Josm;
    ASSERT_EQ(e.Ordre, i);
    ++seen[e.Ordre];
    // Picks the record that stores the order for this kind. A node rule with a RuleNodePlacePop is
    // read from there, and RuleNode is the last resort, so a rule must have at least one of these
    // records.
    const std::uint16_t record = e.RuleArea && k == StyleKind::Area   ? e.RuleArea->Ordre
                                 : e.RuleLine && k == StyleKind::Line ? e.RuleLine->Ordre
                                 : e.RuleNodePlacePop                 ? e.RuleNodePlacePop->Ordre
                                                                      : e.RuleNode->Ordre;
    EXPECT_EQ(record, e.Ordre);
    // Compares addresses: the drawing-order list must point at the same rule object, not at an
    // equal one.
    EXPECT_EQ(t.Order(k)[i], &e);
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(seen.size()));
}

// Copies the rule numbers in list order, so the result can be compared after a move has changed
// the list.
std::vector<std::uint16_t> NumbersByOrder(const RenderingOrder& list) {
  std::vector<std::uint16_t> out;
  for (std::size_t i = 0; i < list.Count(); ++i) out.push_back(list.Item(i).Josm->Idx);
  return out;
}

TEST(RenderingOrder, FillListsEachRuleAtItsOrder) {
  auto t = LoadCatalogueTrees();
  for (const StyleKind k : kOrderKinds) ExpectConsistent(*t, k);
  const OrderItem& item = t->lineList.Item(0);
  EXPECT_EQ(item.Text.find('_'), std::string::npos);
  // The item keeps the rule's tree node, which lets a check made in the list reach the tree.
  EXPECT_EQ(item.Node, t->trees.NodeOfEntry(StyleKind::Line, item.Josm));
  EXPECT_EQ(t->lineList.Selected(), 0);
  EXPECT_STREQ(RenderingOrderTitle(StyleKind::Area), "Rendering Order Areas");
}

TEST(RenderingOrder, MovesOfTheEdgeCases) {
  // In from, -1 stands for the last item. In expectedAt, -2 stands for the last position. Both are
  // resolved once the list is loaded, because its length is not known here.
  struct Case {
    const char* name;
    StyleKind kind;
    int from;
    std::function<bool(RenderingOrder&)> move;
    int expectedAt;  // where the moved entry ends; -1: nothing moves
  };
  // Typed positions are clamped, so 1000 ends at the last place and -4 at 0. In the line list,
  // position 139 can be neither dragged, dropped on nor typed, yet moving up from 140 may still
  // land there.
  const Case cases[] = {
      {"Ctrl+D on the last", StyleKind::Area, -1, [](RenderingOrder& l) { return l.MoveDown(); }, -1},
      {"Ctrl+U on 0", StyleKind::Area, 0, [](RenderingOrder& l) { return l.MoveUp(); }, -1},
      {"Ctrl+U on 10", StyleKind::Area, 10, [](RenderingOrder& l) { return l.MoveUp(); }, 9},
      {"drag 3 onto 7", StyleKind::Area, 3,
       [](RenderingOrder& l) {
         l.StartDrag();
         return l.DragOver(7) && l.Drop(7);
       },
       7},
      {"drop below the last item", StyleKind::Area, 3,
       [](RenderingOrder& l) {
         // -1 is the index for no item under the pointer, and such a drop goes to the end of the
         // list.
         l.StartDrag();
         return l.Drop(-1);
       },
       -2},
      {"drop on an upper item", StyleKind::Node, 20,
       [](RenderingOrder& l) {
         l.StartDrag();
         return l.Drop(2);
       },
       2},
      {"typed 1000", StyleKind::Area, 5, [](RenderingOrder& l) { return l.MoveToPosition(1000); }, -2},
      {"typed -4", StyleKind::Node, 5, [](RenderingOrder& l) { return l.MoveToPosition(-4); }, 0},
      {"line drag from 139", StyleKind::Line, 139,
       [](RenderingOrder& l) {
         l.StartDrag();
         // Gives false only if StartDrag left the flag down and the drop was refused as well.
         return l.DragFlag() || l.Drop(2);
       },
       -1},
      {"line drag over 139", StyleKind::Line, 3,
       [](RenderingOrder& l) {
         l.StartDrag();
         // The answer is kept so that Drop is still tried after a refused DragOver: both have to
         // refuse for the case to pass.
         const bool over = l.DragOver(139);
         return over || l.Drop(139);
       },
       -1},
      {"line drag to 138", StyleKind::Line, 3,
       [](RenderingOrder& l) {
         l.StartDrag();
         return l.DragOver(138) && l.Drop(138);
       },
       138},
      {"line typed 139", StyleKind::Line, 3, [](RenderingOrder& l) { return l.MoveToPosition(139); }, -1},
      {"line Ctrl+U on 140", StyleKind::Line, 140, [](RenderingOrder& l) { return l.MoveUp(); }, 139},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = LoadCatalogueTrees();
    t->trees.UpdateVSTZoom(1, 16);
    RenderingOrder& list = t->List(c.kind);
    // The cases use positions up to 140, which takes 141 items.
    ASSERT_GE(list.Count(), 141u);
    const int from = c.from < 0 ? list.Last() : c.from;
    list.Select(from);
    // A disabled item would not move in any case, so a refusal would then say nothing about the
    // edge being tested.
    ASSERT_TRUE(list.Enabled(static_cast<std::size_t>(from)));
    const std::vector<std::uint16_t> before = NumbersByOrder(list);
    // The pointer is taken before the move and must be found at the new place, so a move may not
    // replace the rule object.
    const TJosm* moved = list.RuleAt(from);
    const bool done = c.move(list);
    const int to = c.expectedAt == -2 ? list.Last() : c.expectedAt;
    if (c.expectedAt == -1) {
      EXPECT_FALSE(done);
      EXPECT_EQ(NumbersByOrder(list), before);
    } else {
      EXPECT_TRUE(done);
      EXPECT_EQ(list.RuleAt(to), moved);
      EXPECT_EQ(list.Selected(), to);
      // The entries between shift one place towards the old position.
      const std::vector<std::uint16_t> after = NumbersByOrder(list);
      for (int i = std::min(from, to); i <= std::max(from, to); ++i) {
        if (i == to) continue;
        // Moving 3 to 7 leaves the old entries 4 to 7 at places 3 to 6. Moving 20 to 2 leaves the
        // old entries 2 to 19 at places 3 to 20.
        const int was = from < to ? i + 1 : i - 1;
        EXPECT_EQ(after[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(was)]) << i;
      }
    }
    // A refused drag must end too, or the next pointer move would still count as dragging.
    EXPECT_FALSE(list.DragFlag());
    ExpectConsistent(*t, c.kind);
  }
}

TEST(RenderingOrder, DisabledItemsNeitherMoveNorMatch) {
  auto t = LoadCatalogueTrees();
  t->trees.UpdateVSTZoom(6, 4);  // only rules from zoom 3 are listed
  RenderingOrder& list = t->areaList;
  int disabled = -1, enabled = -1;
  // The conditional chooses which variable is assigned, so each ends with the last index of its
  // sort, or keeps -1 if there is none.
  for (int i = 0; i <= list.Last(); ++i) (list.Enabled(static_cast<std::size_t>(i)) ? enabled : disabled) = i;
  ASSERT_GE(disabled, 0);
  ASSERT_GE(enabled, 0);
  list.Select(enabled);
  list.Select(disabled);  // the typed target keeps the last enabled item
  EXPECT_EQ(list.DragIndex(), enabled);
  // The selected item is the disabled one, so the drag has nothing it may move, although DragIndex
  // still names the enabled item.
  list.StartDrag();
  EXPECT_FALSE(list.Drop(0));
  EXPECT_EQ(list.TextColour(static_cast<std::size_t>(disabled)), kOrderDisabledText);

  // The search text is the disabled item's own text, so it would match if disabled items were not
  // skipped. Other items with that text may still be marked.
  const std::size_t marked = list.Search(list.Item(static_cast<std::size_t>(disabled)).Text);
  EXPECT_FALSE(list.Item(static_cast<std::size_t>(disabled)).Node->data.Marked);
  std::size_t counted = 0;
  for (std::size_t i = 0; i < list.Count(); ++i) counted += list.Item(i).Node->data.Marked ? 1 : 0;
  EXPECT_EQ(marked, counted);
}

TEST(RenderingOrder, SearchMarksMatchesGreenAndAnEmptyTextClearsThem) {
  auto t = LoadCatalogueTrees();
  t->trees.UpdateVSTZoom(1, 16);
  RenderingOrder& list = t->lineList;
  const std::size_t found = list.Search("highway");
  EXPECT_GT(found, 0u);
  std::size_t green = 0;
  for (std::size_t i = 0; i < list.Count(); ++i) {
    const bool match = list.Enabled(i) && list.Item(i).Text.find("highway") != std::string::npos;
    EXPECT_EQ(list.Item(i).Node->data.Marked, match);
    // The selected item keeps its selection colour even when it matches. It is left out here, and
    // the + 1 below allows for it.
    if (match && static_cast<int>(i) != list.Selected()) {
      EXPECT_EQ(list.Background(i), kOrderMarkedBackground);
      ++green;
    }
  }
  EXPECT_GE(green + 1, found);
  EXPECT_EQ(list.Search("Highway"), 0u) << "the search is case-sensitive";
  EXPECT_EQ(list.Search(""), 0u);
  for (std::size_t i = 0; i < list.Count(); ++i) EXPECT_FALSE(list.Item(i).Node->data.Marked);
}

TEST(RenderingOrder, ItemsDrawTheirPositionInThreeCharacters) {
  struct Case {
    int position;
    const char* text;
  };
  // The number is padded on the left to three characters, and a longer one such as 1234 is not
  // cut.
  for (const Case& c : {Case{3, "  3 x"}, Case{40, " 40 x"}, Case{100, "100 x"}, Case{1234, "1234 x"}})
    EXPECT_EQ(RenderingOrder::ItemCaption(c.position, "x"), c.text);
  auto t = LoadCatalogueTrees();
  RenderingOrder& list = t->nodeList;
  t->trees.UpdateVSTZoom(1, 16);
  list.Select(1);
  EXPECT_EQ(list.Background(1), kOrderSelectedBackground);
  EXPECT_EQ(list.Background(2), kOrderBackground);
  // The trees are passed in because the uncheck has to reach both the rule's visible flag and the
  // tree row.
  list.ClickCheck(1, false, t->trees);
  EXPECT_EQ(list.TextColour(1), kOrderUncheckedSelectedText);
  EXPECT_FALSE(list.RuleAt(1)->visible);
  EXPECT_EQ(list.Item(1).Node->Check, TCheckState::Unchecked);
  // Moving the selection away turns item 1 from the colour for unchecked and selected to the one
  // for merely unchecked.
  list.Select(2);
  EXPECT_EQ(list.TextColour(1), kOrderUncheckedText);
  EXPECT_EQ(list.TextColour(2), kOrderText);
}

TEST(RenderingOrder, ShowingARuleScrollsItToTheSixthRow) {
  auto t = LoadCatalogueTrees();
  // The top item is the order minus 5, but not below 0: 40 gives 35, while 3 and 5 both give 0.
  for (const auto& [order, top] : {std::pair{3, 0}, std::pair{5, 0}, std::pair{40, 35}}) {
    t->areaList.ShowOrder(order);
    EXPECT_EQ(t->areaList.TopItem(), top);
    EXPECT_EQ(t->areaList.Selected(), order);
  }
}

TEST(RenderingOrder, AnySequenceOfMovesKeepsEachKindARankAndSurvivesASaveAndReload) {
  auto t = LoadCatalogueTrees();
  t->trees.UpdateVSTZoom(2, 13);  // some items disabled
  // A fixed seed makes each run repeat the same moves, so a failure can be reproduced.
  std::mt19937 random(20261214);
  for (int step = 0; step < 500; ++step) {
    RenderingOrder& list = t->List(kOrderKinds[random() % 3]);
    const int n = static_cast<int>(list.Count());
    const int from = static_cast<int>(random() % static_cast<unsigned>(n));
    // Targets run from -10 to n + 9, so some fall outside the list at either end. For n = 150 that
    // is -10 to 159.
    const int target = static_cast<int>(random() % static_cast<unsigned>(n + 20)) - 10;
    list.Select(from);
    switch (random() % 5) {
      case 0:
        list.MoveUp();
        break;
      case 1:
        list.MoveDown();
        break;
      case 2:
        list.MoveToPosition(target);
        break;
      // Covers two of the five values, so drags come up more often than the other moves. The
      // results are ignored, since a refused move is fine as long as the order stays intact.
      default:
        list.StartDrag();
        list.DragOver(target);
        list.Drop(target);
        break;
    }
  }
  for (const StyleKind k : kOrderKinds) ExpectConsistent(*t, k);

  // The style file stores the records' orders: a reload lists the same.
  VtsReadResult again = ReadVtsBytes(WriteVtsBytes(t->style.Tree));
  EXPECT_TRUE(again.Notes.empty());
  for (const StyleKind k : kOrderKinds) {
    TabJosm& table = k == StyleKind::Node   ? again.Style.NodeRules
                     : k == StyleKind::Line ? again.Style.LineRules
                                            : again.Style.AreaRules;
    std::vector<std::uint16_t> reread(table.size());
    // at() throws if a reloaded order lies outside the table, where plain indexing would write
    // past the end.
    for (const TJosm& e : table) reread.at(e.Ordre) = e.Idx;
    EXPECT_EQ(reread, NumbersByOrder(t->List(k))) << static_cast<int>(k);
  }
}

TEST(RenderingOrder, OrdersThatAreNotARankAreListedOnceEach) {
  auto t = LoadCatalogueTrees();
  // Orders 0, 1, 2 become 7, 9, 11: they no longer start at 0 and have gaps, but keep their
  // sequence. Fill must number them from 0 again, in the records too.
  for (TJosm& e : t->style.Style.AreaRules) e.Ordre = static_cast<std::uint16_t>(e.Ordre * 2 + 7);
  t->areaList.Fill(t->style.Style.AreaRules, t->areaOrder, t->trees);
  ExpectConsistent(*t, StyleKind::Area);
}

TEST(RenderingOrder, TheLineRuleAtAPositionIsLookedUpInTheLineList) {
  auto t = LoadCatalogueTrees();
  EXPECT_EQ(SearchRuleLine(t->lineList, 4), t->lineOrder[4]);
  // One step outside either end gives nullptr, so a caller has to test the result.
  EXPECT_EQ(SearchRuleLine(t->lineList, -1), nullptr);
  EXPECT_EQ(SearchRuleLine(t->lineList, t->lineList.Last() + 1), nullptr);
}

}  // namespace
}  // namespace tavra::viewer
