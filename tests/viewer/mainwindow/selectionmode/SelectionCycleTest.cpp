// The multiple-selection cycle: candidate texts of places, routes and
// features, the rank in brackets, the candidate list, the step through the
// candidates, the one-pixel rule and the list's drop-down width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/mainwindow/selectionmode/SelectionCycle.h"

namespace tavra::viewer {
namespace {

// Narrows each UTF-16 unit to one char, so gtest can compare and print the texts as plain strings.
std::string U8(const std::u16string& s) {
  return std::string(s.begin(), s.end());  // the tests' texts are ASCII
}

// Sets just the three fields a town's text is built from; the others keep the struct's defaults.
TCandidate Town(const char16_t* name, std::int64_t population) {
  TCandidate c;
  c.Name = name;
  c.PlaceRule = kTownRule;
  c.Population = population;
  return c;
}

// Found() is true here for three candidates and false for one. Show() is true when it changes the
// hint, and Next() alone moves the position, wrapping from the last candidate to the first.
TEST(SelectionCycle, ThreeTownsStepOneTwoThreeAndBack) {
  SelectionCycle cycle;
  EXPECT_TRUE(cycle.Found({Town(u"Menton", 28812), Town(u"Roquebrune", 12376), Town(u"Beausoleil", 13596)}));
  ASSERT_TRUE(cycle.Show(TCandidateMode::Places, 4));
  EXPECT_EQ(U8(cycle.Hint), "Menton Town 28 812 inh (1/3)");
  const char* expected[] = {"Roquebrune Town 12 376 inh (2/3)", "Beausoleil Town 13 596 inh (3/3)",
                            "Menton Town 28 812 inh (1/3)"};
  for (const char* want : expected) {
    cycle.Next();
    EXPECT_TRUE(cycle.Show(TCandidateMode::Places, 4));
    EXPECT_EQ(U8(cycle.Hint), want);
  }
  // The same candidate again: nothing changes.
  EXPECT_FALSE(cycle.Show(TCandidateMode::Places, 4));
  // One candidate: no rank and no step.
  EXPECT_FALSE(cycle.Found({Town(u"Eze", 2257)}));
  // With a single candidate the step stays on it. Show() is still true because the hint changes
  // from Menton's text to Eze's.
  cycle.Next();
  EXPECT_TRUE(cycle.Show(TCandidateMode::Places, 4));
  EXPECT_EQ(U8(cycle.Hint), "Eze Town 2 257 inh");
  // After a reset Show() has no candidate to present: it returns false and leaves the mode at
  // None, although Places is passed in.
  cycle.Reset();
  EXPECT_FALSE(cycle.Show(TCandidateMode::Places, 4));
  EXPECT_EQ(cycle.CandidateMode, TCandidateMode::None);
}

// The hint and the list entry are built differently: the list drops " inh" and the route word, so
// "Road 100 Nice - Monaco" is listed as "100 Nice - Monaco". A feature word stays in the list in
// front of a name, but not in front of "No Name ID:9".
TEST(SelectionCycle, CandidateTexts) {
  struct Case {
    TCandidate c;
    TCandidateMode mode;
    std::int32_t feature;
    const char* hint;
    const char* list;
  };
  // The initialisers run name, reference, place rule, population, route kind, id. The route kind
  // picks the leading word (0 gives "Road", 8 "Train", 9 "Railway", -1 none).
  TCandidate france{u"France", {}, kCountryRule, 68'042'591, -1, 1};
  TCandidate capital{u"Paris", {}, kCapitalRule, 2'133'111, -1, 2};
  TCandidate village{u"Peille", {}, kVillageRule, 999, -1, 3};
  // A reference equal to the name is not written twice: "Var", not "Var Var".
  TCandidate water{u"Var", u"Var", 0, 0, -1, 4};
  TCandidate route{u"Nice - Monaco", u"100", 0, 0, 0, 5};
  // The name already contains "100", so the reference is not put in front of it.
  TCandidate refInName{u"Ligne TER 100", u"100", 0, 0, 8, 6};
  // Without a name or a reference the id stands in for the text.
  TCandidate bare{{}, {}, 0, 0, 8, 7777};
  TCandidate desert{u"Sahara", {}, 0, 0, -1, 8};
  TCandidate desertBare{{}, {}, 0, 0, -1, 9};
  TCandidate refOnly{{}, u"D6007", 0, 0, 9, 10};
  const Case cases[] = {
      {france, TCandidateMode::Places, 1, "France 68 042 591 inh", "France 68 042 591"},
      {capital, TCandidateMode::Places, 4, "Paris Capital 2 133 111 inh", "Paris Capital 2 133 111"},
      {village, TCandidateMode::Places, 4, "Peille Village 999 inh", "Peille Village 999"},
      {water, TCandidateMode::Routes, 0, "Var", "Var"},
      {route, TCandidateMode::Routes, 0, "Road 100 Nice - Monaco", "100 Nice - Monaco"},
      {refInName, TCandidateMode::Routes, 0, "Train Ligne TER 100", "Ligne TER 100"},
      {bare, TCandidateMode::Routes, 0, "Train No Name ID:7777", "No Name ID:7777"},
      {refOnly, TCandidateMode::Routes, 0, "Railway D6007", "D6007"},
      {desert, TCandidateMode::Features, kDesertFeature, "Desert Sahara", "Desert Sahara"},
      {desertBare, TCandidateMode::Features, kDesertFeature, "Desert No Name ID:9", "No Name ID:9"},
      {water, TCandidateMode::Features, 121, "Var", "Var"},
  };
  for (const Case& t : cases) {
    // A fresh cycle with one candidate per case keeps the rank out of the expected texts.
    SelectionCycle cycle;
    cycle.Found({t.c});
    EXPECT_EQ(U8(cycle.CurrentText(t.mode, t.feature)), t.hint) << t.hint;
    EXPECT_EQ(U8(cycle.ListTexts(t.mode, t.feature).at(0)), t.list) << t.list;
  }
}

TEST(SelectionCycle, TwoCountriesListTheirOwnPopulations) {
  SelectionCycle cycle;
  // Different populations show that each list entry reads its own candidate, not the current one.
  cycle.Found({{u"France", {}, kCountryRule, 68'042'591, -1, 1}, {u"Monaco", {}, kCountryRule, 38'400, -1, 2}});
  const auto list = cycle.ListTexts(TCandidateMode::Places, 1);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(U8(list[0]), "France 68 042 591");
  EXPECT_EQ(U8(list[1]), "Monaco 38 400");
}

TEST(SelectionCycle, RoutesCompareWithTheLastCandidateText) {
  SelectionCycle cycle;
  cycle.Found({{u"A", u"1", 0, 0, 0, 1}, {u"B", u"2", 0, 0, 0, 2}});
  EXPECT_TRUE(cycle.Show(TCandidateMode::Routes, 0));
  EXPECT_EQ(U8(cycle.CandidateHint), "Road 1 A (1/2)");
  EXPECT_FALSE(cycle.Show(TCandidateMode::Routes, 0));
  cycle.Next();
  EXPECT_TRUE(cycle.Show(TCandidateMode::Routes, 0));
  EXPECT_EQ(U8(cycle.Hint), "Road 2 B (2/2)");
}

// The limit holds for each axis separately: (101, 99) differs by one on both and is still near,
// while two on either axis is far.
TEST(SelectionCycle, OnePixelKeepsTwoSearchesAgain) {
  struct Case {
    int x, y;
    bool far;
  };
  for (const Case c :
       {Case{100, 100, false}, Case{101, 99, false}, Case{102, 100, true}, Case{100, 98, true}, Case{99, 101, false}}) {
    EXPECT_EQ(MovedFar(100, 100, c.x, c.y), c.far) << c.x << "," << c.y;
  }
}

TEST(SelectionCycle, DropDownWidth) {
  // The first argument times 6.25: 40 gives 250.
  EXPECT_EQ(CandidateDropDownWidth(40, 10, 100, 1920), 250);
  EXPECT_EQ(CandidateDropDownWidth(10, 10, 100, 1920), 100);     // never narrower than the list
  // 400 * 6.25 = 2500 is cut to 1920 - 1000 - 15 = 905.
  EXPECT_EQ(CandidateDropDownWidth(400, 1000, 100, 1920), 905);  // up to the screen's edge less 15
  EXPECT_EQ(CandidateDropDownWidth(2, 0, 10, 1920), 12);         // 12.5 to even
}

// 999 and 1000 lie on either side of the first separator; 1000 also shows that a group keeps its
// leading zeros.
TEST(SelectionCycle, GroupedPopulation) {
  EXPECT_EQ(U8(GroupedPopulation(0)), "0");
  EXPECT_EQ(U8(GroupedPopulation(999)), "999");
  EXPECT_EQ(U8(GroupedPopulation(1000)), "1 000");
  EXPECT_EQ(U8(GroupedPopulation(1'234'567)), "1 234 567");
}

}  // namespace
}  // namespace tavra::viewer
