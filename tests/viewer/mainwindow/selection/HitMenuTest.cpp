// The right click's hit menu built from hit lists: grouping by kind, one item
// per caption within a submenu, route submenus of eleven items, the types
// without a slot under "Other", unknown rules and the extract dialog.
#include <gtest/gtest.h>

#include "viewer/mainwindow/selection/HitMenu.h"

namespace tavra::viewer {
namespace {

HitFacts Hit(TTypeSelection type, std::uint16_t rule, std::string name, std::int64_t id = 1) {
  HitFacts h;
  h.Type = type;
  h.Rule = rule;
  h.Name = std::move(name);
  h.SelectId = id;
  return h;
}

HitFacts Route(std::uint32_t relationType, std::uint32_t routeType, std::string name, std::string ref,
               std::int64_t id) {
  HitFacts h;
  h.Type = TTypeSelection::TRelLine;
  h.RelationType = relationType;
  h.RouteType = routeType;
  h.RelationName = std::move(name);
  h.RelationRef = std::move(ref);
  h.SelectId = id;
  return h;
}

// Rule 7 of every kind reads "restaurant", rule 92 of areas "building"; others are unknown.
std::optional<std::string> Kinds(StyleKind kind, std::uint16_t rule) {
  if (rule == 7) return std::string("restaurant");
  if (rule == 92 && kind == StyleKind::Area) return std::string("building");
  return std::nullopt;
}

TEST(HitMenu, GroupsHitsByKindAndMergesEqualCaptionsWithinOneSubmenuOnly) {
  const std::vector<HitFacts> hits = {
      Hit(TTypeSelection::TNodePoint, 7, "Chez Nous"),  // 0
      Hit(TTypeSelection::TWayPoly, 7, "Chez Nous"),    // 1: same caption, other submenu
      Hit(TTypeSelection::TNodePoint, 7, "Chez Nous"),  // 2: merged into item 0
      Hit(TTypeSelection::TWayPoly, 92, ""),            // 3
      Hit(TTypeSelection::TRelPoly, 92, "Palais"),      // 4
  };
  HitMenu menu;
  menu.Build(hits, Kinds, false);
  ASSERT_TRUE(menu.HasHits());
  const std::vector<std::pair<std::string, int>> expected = {
      {"Relations > Polygon > building Palais", 4},
      {"Ways > Polygon > restaurant Chez Nous", 1},
      {"Ways > Polygon > building", 3},
      {"Nodes > Node > restaurant Chez Nous", 0},
  };
  EXPECT_EQ(menu.Items(), expected);
  EXPECT_EQ(menu.Captions()[2], "restaurant Chez Nous");
  EXPECT_FALSE(menu.Find("Ways1") == nullptr);
  EXPECT_FALSE(menu.Find("Boundary1")->Visible);
  EXPECT_FALSE(menu.Find("Line1")->Visible);
  EXPECT_TRUE(menu.Find("Infostile1")->Visible);
  EXPECT_TRUE(menu.Find("CenterLoLa1")->Visible);
}

TEST(HitMenu, TwelveRoutesOfOneTypeFillTwoSubmenusOfElevenAndOne) {
  std::vector<HitFacts> hits;
  for (int i = 0; i < 12; ++i) hits.push_back(Route(2, 4, "Bus " + std::to_string(i), "", 100 + i));
  HitMenu menu;
  menu.Build(hits, Kinds, false);
  const HitMenuEntry& route = *menu.Find("Route1");
  ASSERT_EQ(route.Children.size(), 2u);
  EXPECT_EQ(route.Children[0].Caption, "Tbus");
  EXPECT_EQ(route.Children[1].Caption, "Tbus");
  EXPECT_EQ(route.Children[0].Children.size(), 11u);
  ASSERT_EQ(route.Children[1].Children.size(), 1u);
  EXPECT_EQ(route.Children[1].Children[0].Hit, 11);
  EXPECT_TRUE(menu.Find("Relation1")->Visible);
}

TEST(HitMenu, RouteCaptionsAndTypesWithoutASlot) {
  struct Case {
    std::string name, ref;
    std::string caption;
  };
  const Case cases[] = {
      {"Ligne 1", "1", " Ligne 1"},  // the ref occurs in the name
      {"Promenade", "P2", " P2 Promenade"},
      {"", "", " ID: 77"},
      {"", "R", " R "},
  };
  for (const Case& c : cases) EXPECT_EQ(HitMenu::RouteCaption(Route(2, 0, c.name, c.ref, 77)), c.caption) << c.name;

  const std::vector<HitFacts> hits = {
      Route(9, 27, "Rhône", "", 1),      // waterway: straight under Waterway1
      Route(2, 27, "Odd route", "", 2),  // route type 27: no slot
      Route(60, 0, "Odd type", "", 3),   // relation type 60: no slot
      Route(3, 0, "Site", "", 4),        // another type with a slot
      Route(3, 0, "Site 2", "", 5),
  };
  HitMenu menu;
  menu.Build(hits, Kinds, false);
  const std::vector<std::pair<std::string, int>> expected = {
      {"Relations > Waterway >  Rhône", 0},
      {"Relations > Other > Route type 27 >  Odd route", 1},
      {"Relations > Other > Relation type 60 >  Odd type", 2},
      {"Relations > Other > Tboundary >  Site", 3},
      {"Relations > Other > Tboundary >  Site 2", 4},
  };
  EXPECT_EQ(menu.Items(), expected);
  EXPECT_TRUE(menu.Captions()[0].empty());
}

TEST(HitMenu, UnknownRulesShapesAndTheExtractDialog) {
  const std::vector<HitFacts> hits = {
      Hit(TTypeSelection::TNodePoint, 500, "Named"),  // no rule: the name alone
      Hit(TTypeSelection::TwayLine, 501, "", 42),     // neither: the id
      Hit(TTypeSelection::TwayShp, 0, "", 3),
      Hit(TTypeSelection::TwayShp, 0, "", 4),
  };
  HitMenu menu;
  menu.Build(hits, {}, true);
  const std::vector<std::pair<std::string, int>> expected = {
      {"Ways > Line > ID: 42", 1},
      {"Nodes > Node > Named", 0},
      {"SHP Way > Infos", 2},
      {"SHP Way > Infos", 3},
  };
  EXPECT_EQ(menu.Items(), expected);
  EXPECT_FALSE(menu.Find("Infostile1")->Visible);
  // The next click starts empty.
  menu.Build({}, Kinds, false);
  EXPECT_FALSE(menu.HasHits());
  EXPECT_TRUE(menu.Items().empty() || menu.Items().size() == 0);
  EXPECT_FALSE(menu.Find("SHPWay1")->Visible);
}

}  // namespace
}  // namespace tavra::viewer
