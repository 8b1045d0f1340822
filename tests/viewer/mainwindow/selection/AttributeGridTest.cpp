// The attribute grid: which values are links, the panel's size for a row
// count, the details rows' member way and the member relation chosen in every tile.
#include <gtest/gtest.h>

#include "viewer/mainwindow/selection/AttributeGrid.h"

namespace tavra::viewer {
namespace {

TEST(AttributeGrid, OnlyWebAddressesWithAHostAreLinks) {
  const std::pair<const char*, bool> cases[] = {
      {"http://a", true},      {"https://a", true},     {"https://www.example.org/x?y=1", true},
      {"HTTP://a", false},     {"ftp://a", false},      {"http:", false},
      {"httpfoo", false},      {"javascript:x", false}, {"http://", false},
      {"http:///path", false}, {"http://a b", false},   {"", false},
  };
  for (const auto& [text, link] : cases) EXPECT_EQ(IsLinkValue(text), link) << text;
}

TEST(AttributeGrid, ThePanelFitsItsRowsUnderTheLargestHeight) {
  const PanelGeometry forty = FitSelectionPanel(40, 500);
  EXPECT_EQ(forty.GridHeight, 812);
  EXPECT_EQ(forty.ScrollHeight, 500);
  EXPECT_EQ(forty.PanelHeight, 540);
  EXPECT_TRUE(forty.ScrollBar);
  const PanelGeometry three = FitSelectionPanel(3, 500);
  EXPECT_EQ(three.GridHeight, 72);
  EXPECT_EQ(three.ScrollHeight, 72);
  EXPECT_EQ(three.PanelHeight, 114);
  EXPECT_FALSE(three.ScrollBar);
  EXPECT_EQ(kKeyColumnWidth, 70);
  EXPECT_EQ(kValueColumnWidth, 136);
}

TEST(AttributeGrid, DetailRowsNameTheirMemberWay) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"ID=123 (5)\n\r highway=service", 123},
      {"ID=123", 123},  // no "(": the digits after "ID="
      {"ID=-7 (2)", -7},
      {"ID=", std::nullopt},
      {"ID= (4)", std::nullopt},
      {"ID=abc", std::nullopt},
      {"Parc id:12", std::nullopt},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(DetailWayId(text), id) << text;
  EXPECT_EQ(GridHint("name", "Monaco"), " name  Monaco ");
  EXPECT_EQ(GridHint("", "x"), "");
}

TEST(AttributeGrid, ChoosingARowSelectsTheMemberWayOrTheRelationInEveryTile) {
  TSelectionTavra s;
  s.TabRelSelectID = std::make_shared<TTabRelSelectID>(6);
  auto& list = *s.TabRelSelectID;
  const std::int64_t ids[] = {10, 20, 20, 30, 20, 20};  // entry 5 lies past the valid count
  for (std::size_t i = 0; i < list.size(); ++i) list[i].ID = ids[i];
  list[3].Select0 = true;
  std::int64_t previous = -1;
  EXPECT_TRUE(ChooseRow(s, 5, "Parc id:20", 1, previous));
  EXPECT_EQ(s.SelectIDSubArea, 20);
  EXPECT_EQ(previous, 20);
  const bool marked[] = {false, true, true, false, true, false};
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].Select0, marked[i]) << i;
  EXPECT_FALSE(ChooseRow(s, 5, "Parc id:20", 2, previous));  // the same relation: no redraw

  // The details row of member way 123 leaves no member relation chosen.
  EXPECT_TRUE(ChooseRow(s, 5, "ID=123 (4)", -1, previous));
  EXPECT_EQ(s.SelectIDWayRel, 123);
  EXPECT_EQ(s.SelectIDSubArea, -1);
  for (const auto& e : list) EXPECT_FALSE(e.Select0);
  // An unreadable details row and a member index beyond the list select nothing.
  EXPECT_FALSE(ChooseRow(s, 5, "ID=x", -1, previous));
  EXPECT_EQ(s.SelectIDWayRel, 123);
  EXPECT_FALSE(ChooseRow(s, 5, "x", 99, previous));
}

}  // namespace
}  // namespace tavra::viewer
