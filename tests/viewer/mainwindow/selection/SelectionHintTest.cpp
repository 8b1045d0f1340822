// The hover hint: prefixes per kind, lines left out, repeated lines, the
// " ..." after sixteen appended lines and the single-kind display.
#include <gtest/gtest.h>

#include "viewer/mainwindow/selection/SelectionHint.h"

namespace tavra::viewer {
namespace {

// Passes short hit lists to HintText and compares the text that comes back. Hit fills the three
// fields these tests vary, and Kinds stands in for the style rules by turning a kind and a rule
// number into words. A hit gives one line or none; lines keep the order of the hits and are joined
// by CR LF, and a HintFilter narrows them further.
HitFacts Hit(TTypeSelection type, std::uint16_t rule, std::string name) {
  HitFacts h;
  h.Type = type;
  h.Rule = rule;
  h.Name = std::move(name);
  return h;
}

// The order of the tests counts: rule 500 must be caught before the last line, which answers
// "shop" for the rest. Rule 92 is a building for areas only.
std::optional<std::string> Kinds(StyleKind kind, std::uint16_t rule) {
  if (kind == StyleKind::Area && rule == 92) return std::string("building wildcard");
  if (rule == 3) return std::string("highway residential");
  if (rule == 500) return std::nullopt;
  return std::string("shop");
}

TEST(SelectionHint, LinesPerKindAndTheLinesLeftOut) {
  struct Case {
    const char* what;
    HitFacts hit;
    std::string line;  // empty: no line
  };
  // The word "wildcard" is dropped from the rule's words. An unknown rule leaves its place empty,
  // hence the two spaces in "Nodes :  X".
  const Case cases[] = {
      {"node", Hit(TTypeSelection::TNodePoint, 1, "Bio"), "Nodes : shop Bio"},
      {"unnamed node", Hit(TTypeSelection::TNodePoint, 1, ""), "Nodes : shop "},
      {"place", Hit(TTypeSelection::TNodePointPlace, 1, "Monaco"), "Places : shop Monaco"},
      {"line", Hit(TTypeSelection::TwayLine, 3, "Rue"), "Lines : highway residential Rue"},
      {"unnamed building", Hit(TTypeSelection::TWayPoly, 92, ""), ""},
      {"named building", Hit(TTypeSelection::TWayPoly, 92, "Villa"), "Areas : building Villa"},
      {"relation area", Hit(TTypeSelection::TRelPoly, 1, "Parc"), "RelAreas : shop Parc"},
      {"building relation", Hit(TTypeSelection::TRelPoly, 92, "Tour"), ""},
      {"unnamed relation area", Hit(TTypeSelection::TRelPoly, 1, ""), ""},
      {"boundary", Hit(TTypeSelection::TRelBound, 3, "Monaco"), "highway residential Monaco"},
      {"unnamed boundary", Hit(TTypeSelection::TRelBound, 3, ""), ""},
      {"route", Hit(TTypeSelection::TRelLine, 1, "Bus"), ""},
      {"shape", Hit(TTypeSelection::TwayShp, 1, "x"), ""},
      {"unknown rule", Hit(TTypeSelection::TNodePoint, 500, "X"), "Nodes :  X"},
  };
  for (const Case& c : cases) {
    const std::vector<HitFacts> hits = {c.hit};
    EXPECT_EQ(HintText(hits, Kinds, {}), c.line) << c.what;
  }
}

TEST(SelectionHint, RepeatedLinesOnceAndTheEllipsisAfterSixteenAppendedLines) {
  std::vector<HitFacts> hits = {Hit(TTypeSelection::TNodePoint, 1, "A"), Hit(TTypeSelection::TNodePoint, 1, "A"),
                                Hit(TTypeSelection::TNodePoint, 1, "B")};
  EXPECT_EQ(HintText(hits, Kinds, {}), "Nodes : shop A\r\nNodes : shop B");

  std::vector<HitFacts> seventeen;
  for (int i = 0; i < 17; ++i) seventeen.push_back(Hit(TTypeSelection::TNodePoint, 1, std::to_string(i)));
  const std::string all = HintText(seventeen, Kinds, {});
  // Seventeen lines have sixteen line ends between them: the first line is not an appended one, so
  // the limit is reached but not passed.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 16);
  EXPECT_EQ(all.find("..."), std::string::npos);
  // A further hit, even one that adds no line, ends the hint with " ...".
  seventeen.push_back(Hit(TTypeSelection::TRelLine, 1, "Bus"));
  const std::string more = HintText(seventeen, Kinds, {});
  EXPECT_TRUE(more.ends_with("Nodes : shop 16\r\n ...")) << more;
}

TEST(SelectionHint, TheSingleKindDisplayKeepsNodesAndItsOwnKind) {
  const std::vector<HitFacts> hits = {Hit(TTypeSelection::TwayLine, 3, "Rue"), Hit(TTypeSelection::TwayLine, 1, "X"),
                                      Hit(TTypeSelection::TNodePoint, 1, "N")};
  HintFilter filter;
  filter.OnlyNode = true;
  filter.OnlyNodeStr = "highway residential";
  // The line "X" has the kind "shop" and is dropped, while the node, also a "shop", stays.
  EXPECT_EQ(HintText(hits, Kinds, filter), "Lines : highway residential Rue\r\nNodes : shop N");
  EXPECT_EQ(HintKindText("building wildcard"), "building");
  // With nothing before "wildcard" the kind is empty.
  EXPECT_EQ(HintKindText("wildcard"), "");
}

}  // namespace
}  // namespace tavra::viewer
