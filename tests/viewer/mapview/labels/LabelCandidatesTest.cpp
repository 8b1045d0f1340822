// Orderings of the label candidates, peak heights and contour level texts.
#include <gtest/gtest.h>

#include <algorithm>

#include "viewer/mapview/labels/LabelCandidates.h"
#include "viewer/mapview/labels/LabelPass.h"

namespace tavra::viewer {
namespace {

// Builds label candidates by hand and checks how they are merged, ordered and marked, how peak
// heights are read, and which contour level labels exist. The sort and merge functions work in
// place on a vector, so the tests fill one, call a single function and compare the order of the
// texts or ids that remain. Peak heights go from a tag string through a parser into the label text
// and its ranking value. The contour tests read the level list directly, then pass it to a placer
// through a callback that supplies paths per level.
TPopnodePlace Candidate(std::uint8_t kind, std::int64_t id, std::int32_t ordre, std::int64_t pop,
                        std::u16string text = u"", TPointXY pt = {}) {
  TPopnodePlace c;
  c.Pointer0 = kind;
  c.ID = id;
  c.Ordre = ordre;
  c.Pop = pop;
  c.PVal = std::move(text);
  c.pt = pt;
  return c;
}

std::vector<std::u16string> Texts(const std::vector<TPopnodePlace>& v) {
  std::vector<std::u16string> out;
  for (const auto& c : v) out.push_back(c.PVal);
  return out;
}

// Idx outranks Pop, so Village with 900'000 people but Idx 140 ends behind Small town with 1000
// and Idx 146. Names decide only among equals, here Alpha and Zeta at 2000, and only when the
// second argument is true.
TEST(PlaceOrder, FeatureThenPopulationThenNameGreatestFirst) {
  auto make = [](std::int32_t idx, std::int64_t pop, std::u16string name) {
    TPopnodePlace c = Candidate(kKindNode, 0, 0, pop, std::move(name));
    c.Idx = idx;
    return c;
  };
  std::vector<TPopnodePlace> v{make(146, 1000, u"Small town"), make(140, 900'000, u"Village"),
                               make(146, 5000, u"Big town"),   make(146, 2000, u"Alpha"),
                               make(146, 2000, u"Zeta"),       make(149, 10, u"City")};
  std::vector<TPopnodePlace> above = v;
  SortPlaceCandidates(above, true);
  EXPECT_EQ(Texts(above),
            (std::vector<std::u16string>{u"City", u"Big town", u"Zeta", u"Alpha", u"Small town", u"Village"}));
  // At zoom 4 and below equal populations keep their gathering order.
  SortPlaceCandidates(v, false);
  EXPECT_EQ(Texts(v),
            (std::vector<std::u16string>{u"City", u"Big town", u"Alpha", u"Zeta", u"Small town", u"Village"}));
}

// With Idx and Pop equal the name alone decides. Comparing whole code points would put the emoji
// first, since 0x1F600 is above 0xFF21; comparing units puts it second, since 0xD83D is below
// 0xFF21.
TEST(PlaceOrder, NamesCompareByUtf16CodeUnits) {
  auto make = [](std::u16string name) {
    TPopnodePlace c = Candidate(kKindNode, 0, 0, 7, std::move(name));
    c.Idx = 146;
    return c;
  };
  // U+FF21 (a fullwidth letter) is one unit above U+D83D, the first unit of an emoji.
  std::vector<TPopnodePlace> v{make(u"\U0001F600"), make(u"\uFF21"), make(u"\u00E9"), make(u"e")};
  SortPlaceCandidates(v, true);
  EXPECT_EQ(Texts(v), (std::vector<std::u16string>{u"\uFF21", u"\U0001F600", u"\u00E9", u"e"}));
}

// Pop acts as the size of a piece here. Of the sizes 10, 90 and 40 the piece with 90 survives, so
// the label stands at its point (50, 50), not at the first piece or at an average.
TEST(AreaPieces, ALakeInThreePiecesIsOneLabelAtItsLargestPiece) {
  std::vector<TPopnodePlace> v{
      Candidate(kKindWay, 77, 500, 10, u"Lac", {10, 10}), Candidate(kKindWay, 77, 500, 90, u"Lac", {50, 50}),
      Candidate(kKindWay, 77, 500, 40, u"Lac", {90, 90}), Candidate(kKindWay, 12, 500, 5, u"Pond", {200, 200})};
  MergeAreaPieces(v);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].ID, 12);
  EXPECT_EQ(v[1].ID, 77);
  EXPECT_EQ(v[1].pt.X, 50);
  EXPECT_EQ(v[1].pt.Y, 50);
}

// Kind and id together identify an object. The results come with the smaller Ordre first, 200
// before 300.
TEST(AreaPieces, AWayAndARelationOfOneNumberAreTwoObjects) {
  std::vector<TPopnodePlace> v{Candidate(kKindWay, 4242, 300, 10, u"Park way", {10, 10}),
                               Candidate(kKindRelation, 4242, 200, 99, u"Forest relation", {80, 80})};
  MergeAreaPieces(v);
  ASSERT_EQ(v.size(), 2u);  // one id space for both kinds would keep only the relation
  EXPECT_EQ(v[0].PVal, u"Forest relation");
  EXPECT_EQ(v[1].PVal, u"Park way");
  EXPECT_EQ(v[1].pt.X, 10);  // each at its own centre
}

// The id list {5} removes only the node 5 from what is shown; the way and the relation with that
// number stay. Node 6 appears twice, and the one with the smaller Ordre, 10, is kept while the one
// with 12 gets IDSuiv.
TEST(PointOrder, PlacesSuppressNodesOnlyAndRepeatsAreMarked) {
  std::vector<TPopnodePlace> v{Candidate(kKindNode, 5, 10, -1, u"node that is a place"),
                               Candidate(kKindWay, 5, 10, 3, u"way with the place's number"),
                               Candidate(kKindRelation, 5, 11, 3, u"relation with the place's number"),
                               Candidate(kKindNode, 6, 10, -1, u"plain node"),
                               Candidate(kKindNode, 6, 12, -1, u"plain node again")};
  OrderPointCandidates(v, {5});
  std::vector<std::u16string> shown;
  for (const auto& c : v)
    if (!c.IDSuiv) shown.push_back(c.PVal);
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"plain node", u"way with the place's number",
                                                u"relation with the place's number"}));
}

// The first candidate by id within an order decides whether the group is ranked by height. With id
// 3 at height 0 in front the ids stand as 3, 2, 1; with id 3 at height 800 in front the group is
// sorted again and 3404 leads.
TEST(PointOrder, ByOrderThenIdThenPeaksByHeight) {
  std::vector<TPopnodePlace> v{Candidate(kKindNode, 1, 20, 800, u"low peak"),
                               Candidate(kKindNode, 2, 20, 3404, u"Pic 3404m"),
                               Candidate(kKindNode, 3, 20, 0, u"peak without height"),
                               Candidate(kKindNode, 9, 5, -1, u"cafe"), Candidate(kKindNode, 8, 5, -1, u"bar")};
  OrderPointCandidates(v, {});
  // Order 5 first (ids greatest first); order 20 starts with a positive
  // height (id 3 is first by id, height 0): kept by id.
  EXPECT_EQ(Texts(v),
            (std::vector<std::u16string>{u"cafe", u"bar", u"peak without height", u"Pic 3404m", u"low peak"}));
  std::vector<TPopnodePlace> w{Candidate(kKindNode, 1, 20, 800, u"low peak"),
                               Candidate(kKindNode, 2, 20, 3404, u"Pic 3404m")};
  w[0].ID = 3;  // the higher id is now the low peak: ranked by height all the same
  OrderPointCandidates(w, {});
  EXPECT_EQ(Texts(w), (std::vector<std::u16string>{u"Pic 3404m", u"low peak"}));
}

TEST(RoadRefs, GreaterTextsFirstAndTheMiddlePoint) {
  std::vector<TPopnodePlace> v{Candidate(kKindWay, 1, 0, 0, u"A7"), Candidate(kKindWay, 2, 0, 0, u"N7"),
                               Candidate(kKindWay, 3, 0, 0, u"D6007")};
  // The flags start as true to show that SortRefCandidates clears them; otherwise shields would
  // carry a mark left by an earlier step.
  for (auto& c : v) c.IDSuiv = true;
  SortRefCandidates(v);
  EXPECT_EQ(Texts(v), (std::vector<std::u16string>{u"N7", u"D6007", u"A7"}));
  EXPECT_TRUE(std::none_of(v.begin(), v.end(), [](const TPopnodePlace& c) { return c.IDSuiv; }));
  // The index is the count halved and rounded down: 5 points give index 2, the true middle, and 4
  // points also give 2, the later of the two middle ones. A single point gives 0.
  const std::pair<std::int32_t, std::int32_t> middles[] = {{1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}};
  for (const auto& [count, index] : middles) EXPECT_EQ(RefPointIndex(count), index) << count;
}

TEST(PeakHeights, ReadWithoutRegardToTheLocale) {
  struct Case {
    const char* value;
    bool number;
    std::int64_t metres;
  };
  // A half goes to the even neighbour, so 3404.5 gives 3404 and 3405.5 gives 3406. The largest
  // 64-bit value is refused because as a double it becomes 2^63, one beyond the range, while -2^63
  // is exact and accepted. Trailing characters refuse the whole text.
  const Case cases[] = {
      {"3404", true, 3404},
      {"3404.5", true, 3404},
      {"3405.5", true, 3406},
      {" 12 ", true, 12},
      {"+8", true, 8},
      {"-12.4", true, -12},
      {"1e3", true, 1000},
      {"3404,5", false, 0},
      {"3404m", false, 0},
      {"abc", false, 0},
      {"", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"1e30", false, 0},
      {"9223372036854775807", false, 0},
      {"-9223372036854775808", true, INT64_MIN},
  };
  for (const Case& c : cases) {
    std::int64_t metres = 0;
    EXPECT_EQ(ParseElevation(c.value, metres), c.number) << c.value;
    if (c.number) {
      EXPECT_EQ(metres, c.metres) << c.value;
    }
  }
  std::u16string text = u"Pic";
  std::int64_t priority = -1;
  // The rounded height goes into the text and also becomes the ranking value. A failed read leaves
  // the text alone but overwrites the ranking value, so the 3404 of the first call does not stay
  // behind.
  AppendElevation(text, priority, "3404");
  EXPECT_EQ(text, u"Pic 3404m");
  EXPECT_EQ(priority, 3404);
  text = u"Pic";
  AppendElevation(text, priority, "about 3400");
  EXPECT_EQ(text, u"Pic");
  EXPECT_EQ(priority, 0);
}

TEST(ContourLevels, NineThousandsNineHalvesAndThirtySixSteps) {
  // The counts fit multiples of 1000 up to 9000, odd multiples of 500 up to 8500, and multiples of
  // 200 up to 8800 without the thousands: 44 less 8 gives 36.
  const std::vector<TContourLevelLabel> levels = ContourLabelLevels();
  ASSERT_EQ(levels.size(), 54u);
  auto count = [&](TStyle s) {
    return std::count_if(levels.begin(), levels.end(), [s](const TContourLevelLabel& l) { return l.Style == s; });
  };
  EXPECT_EQ(count(TStyle::GBold), 9);
  EXPECT_EQ(count(TStyle::GSemiBold), 9);
  EXPECT_EQ(count(TStyle::GNormal), 36);
  auto find = [&](std::int32_t level) {
    return *std::find_if(levels.begin(), levels.end(),
                         [level](const TContourLevelLabel& l) { return l.Level == level; });
  };
  // The trailing zeros are written as the letter o, so 1200 reads 12oo and 3000 reads 3ooo. Level
  // is the number and Text the drawn form.
  const struct {
    std::int32_t level;
    TStyle style;
    const char16_t* text;
  } cases[] = {{1200, TStyle::GNormal, u"12oo"}, {1500, TStyle::GSemiBold, u"15oo"}, {3000, TStyle::GBold, u"3ooo"},
               {9000, TStyle::GBold, u"9ooo"},   {8500, TStyle::GSemiBold, u"85oo"}, {500, TStyle::GSemiBold, u"5oo"},
               {8800, TStyle::GNormal, u"88oo"}, {200, TStyle::GNormal, u"2oo"}};
  for (const auto& c : cases) {
    EXPECT_EQ(find(c.level).Style, c.style) << c.level;
    EXPECT_EQ(find(c.level).Text, c.text) << c.level;
  }
  // Highest first within each style.
  EXPECT_EQ(levels.front().Level, 9000);
  // Indices 0 to 8 are the bold levels, 9 to 17 the semi-bold ones and 18 to 53 the normal ones,
  // so 9 and 18 are where a style begins.
  EXPECT_EQ(levels[9].Level, 8500);
  EXPECT_EQ(levels[18].Level, 8800);
  EXPECT_EQ(levels.back().Level, 200);
}

TEST(ContourLevels, LevelsWithoutPathsAreSkipped) {
  TTExtGlyphTavra placer(nullptr);  // no renderer: nothing is queued, but every level with paths is asked
  std::vector<std::int32_t> asked;
  // The callback returns a path for 1200 alone, yet it is called for each of the 54 levels: an
  // empty answer skips that level without ending the loop.
  BuildContourLabels(placer, [&](std::int32_t level) {
    asked.push_back(level);
    return level == 1200 ? TTPaths{{{0, 0}, {100, 0}, {200, 0}}} : TTPaths{};
  });
  EXPECT_EQ(asked.size(), 54u);
  EXPECT_TRUE(placer.ContourLabelQueue.empty());
  EXPECT_EQ(placer.ContourLabelStyle.StyleGlyph, TStyle::GNormal);
  EXPECT_EQ(placer.ContourLabelStyle.Size0, 6);
  EXPECT_EQ(placer.ContourLabelStyle.HaloColor0, 0xB4FFFFFFu);
}

}  // namespace
}  // namespace tavra::viewer
