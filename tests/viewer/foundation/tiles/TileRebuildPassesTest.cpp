/*
 * Checks the passes that bring an already loaded tile up to date when view settings change. For
 * visibility and label languages, a tile is classified with start filters, the filters are changed
 * and the pass is run; the result must equal both the expected values and a fresh classification
 * with the new filters. The other tests look directly at what a pass changes in the objects. Rules
 * and filters are declared before the tile that uses them, so they outlive it.
 */
#include "viewer/foundation/tiles/TileRebuildPasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "viewer/foundation/style/LabelLanguages.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/tiles/TileFixtureSupport.h"
#include "viewer/foundation/base/UtilSansTG.h"

namespace tavra::viewer {
namespace {
namespace rebuild_passes {

using namespace tile_fixture;
using pbf::TTypeRelation;
using pbf::TTypeRelationRoute;

// This origin lies 100'000 units inside the west and south edges of TileMaker's default box, so
// the small offsets given to P stay within the tile.
constexpr std::int32_t kLon = 74'100'000, kLat = 437'100'000;
// First entry of a relation's `types`. They have to agree with the TTypeRelation kinds that the
// cases switch off, or a case would act on a kind no relation here has.
constexpr std::uint32_t kMultipolygon = 0, kRoute = 2, kBoundary = 3, kWaterway = 9;

Point P(std::int32_t x, std::int32_t y) {
  return {kLon + x, kLat + y};
}

// The fifth point repeats the first, which closes the square of side 300. Without `areas` the way
// has no feature of its own and matters only as a relation member.
WayDef Ring(std::int64_t id, std::int32_t x, std::vector<std::uint32_t> areas = {}) {
  return {.id = id, .points = {P(x, 0), P(x + 300, 0), P(x + 300, 300), P(x, 300), P(x, 0)}, .areas = std::move(areas)};
}

// Way 1: line of a visible rule; 2: line of a hidden rule; 3: area; 4: member
// of a road route; 5: member of a waterway relation line; 6: member of a
// boundary; 7: member of a multipolygon.
std::vector<std::uint8_t> SwitchTile() {
  TileMaker maker;
  maker.AddWay(0, {.id = 1, .points = {P(0, 0), P(500, 100)}, .lines = {76}});
  maker.AddWay(0, {.id = 2, .points = {P(0, 50), P(500, 150)}, .lines = {80}});
  maker.AddWay(0, Ring(3, 0, {40}));
  // Ways 4 to 7 carry no line or area feature, so what shows them is the relation that holds them.
  // That keeps each way in one chain, as Shown requires.
  const Member road = maker.AddWay(0, {.id = 4, .points = {P(0, 400), P(500, 400)}});
  const Member river = maker.AddWay(0, {.id = 5, .points = {P(0, 500), P(500, 500)}});
  const Member border = maker.AddWay(0, Ring(6, 1000));
  const Member lake = maker.AddWay(0, Ring(7, 2000));
  // This relation has no line feature; its route type and ref tag are all it offers, and it still
  // has to end up among the relation lines.
  maker.AddRelation(0, {.id = 10,
                        .members = {road},
                        .types = {kRoute, static_cast<std::uint32_t>(TTypeRelationRoute::Troad)},
                        .tags = {{"ref", "A8"}}});
  maker.AddRelation(0, {.id = 11, .members = {river}, .lines = {50}, .types = {kWaterway}});
  maker.AddRelation(0, {.id = 12, .members = {border}, .lines = {100}, .types = {kBoundary}});
  maker.AddRelation(0, {.id = 13, .members = {lake}, .areas = {41}, .types = {kMultipolygon}});
  return maker.Bytes();
}

// Every rule visible except the line rule 80.
struct VisibleRules {
  RulesScope scope{{40, 41}, {50, 76, 80, 100}, {}, {100}};
  VisibleRules() {
    // The flag is set on the rules in place, so the order tables, which point to the same rules,
    // see it too.
    for (auto* table : {&scope.Style.AreaRules, &scope.Style.LineRules})
      for (TJosm& rule : *table) rule.visible = rule.Idx != 80;
  }
};

template <typename Entries>
void CollectShown(const Entries& entries, std::map<std::int64_t, bool>& shown) {
  for (const auto& entry : entries)
    for (std::int32_t i = 0; i < entry->ChainFeature->Count(); ++i)
      shown[entry->ChainFeature->At(i)->ID] = entry->ChainFeature->At(i)->Affich;
}

// Affich of every way object by way id (the last chain listed wins; each way
// of the fixture sits in one chain).
std::map<std::int64_t, bool> Shown(const MapTileOSM& tile) {
  std::map<std::int64_t, bool> shown;
  CollectShown(tile.JOsmLine, shown);
  CollectShown(tile.JOsmArea, shown);
  // Reading only the first way is enough because each relation of the fixture has one member.
  // Further members would be missing from the map.
  for (const auto& r : tile.OsmRelLine1) shown[r->Ways->ChainFeature->At(0)->ID] = r->Ways->ChainFeature->At(0)->Affich;
  for (const auto* table : {&tile.OsmRelBoundary1, &tile.OsmRelArea1})
    for (const auto& r : *table) shown[r->Ways->ChainFeature->At(0)->ID] = r->Ways->ChainFeature->At(0)->Affich;
  return shown;
}

// Clears one bit of the default mask: a kind of value 2 loses bit 1 << 2, that is 4. The one being
// shifted is 64 bits wide like the mask, since a kind of 32 or more would overflow a plain int.
// Two results joined with & switch both kinds off.
std::uint64_t Without(TTypeRelation kind) {
  return kDefaultRelationTypeSwitches & ~(std::uint64_t{1} << static_cast<unsigned>(kind));
}

TEST(TileRebuildPasses, VisibilityFollowsRulesKindsAndRouteTypes) {
  VisibleRules rules;
  struct Case {
    const char* name;
    std::uint8_t kinds;
    std::uint64_t relations;
    std::uint32_t routes;
    std::map<std::int64_t, bool> shown;
  };
  constexpr std::uint8_t kAll = kShowLines | kShowAreas | kShowRelations | kShowLabels;
  constexpr std::uint32_t kAllRoutes = kDefaultRouteTypeSwitches;
  const std::uint32_t noRoad = kAllRoutes & ~(1u << static_cast<unsigned>(TTypeRelationRoute::Troad));
  // Way 2 is false throughout because no switch can bring back a line whose rule is hidden. Way 4
  // needs both the route kind and the road route type. The cases "lines off" and "areas off" also
  // drop the relation and label bits, yet ways 4 to 7 stay shown: those bits do not decide their
  // visibility.
  const std::vector<Case> cases = {
      {"start values",
       kAll,
       kDefaultRelationTypeSwitches,
       kAllRoutes,
       {{1, true}, {2, false}, {3, true}, {4, true}, {5, true}, {6, true}, {7, true}}},
      {"lines off",
       kShowAreas,
       kDefaultRelationTypeSwitches,
       kAllRoutes,
       {{1, false}, {2, false}, {3, true}, {4, true}, {5, true}, {6, true}, {7, true}}},
      {"areas off",
       kShowLines,
       kDefaultRelationTypeSwitches,
       kAllRoutes,
       {{1, true}, {2, false}, {3, false}, {4, true}, {5, true}, {6, true}, {7, true}}},
      {"routes off whatever the route kinds",
       kAll,
       Without(TTypeRelation::Troute),
       kAllRoutes,
       {{1, true}, {2, false}, {3, true}, {4, false}, {5, true}, {6, true}, {7, true}}},
      {"road routes off",
       kAll,
       kDefaultRelationTypeSwitches,
       noRoad,
       {{1, true}, {2, false}, {3, true}, {4, false}, {5, true}, {6, true}, {7, true}}},
      {"waterways off",
       kAll,
       Without(TTypeRelation::Twaterway),
       kAllRoutes,
       {{1, true}, {2, false}, {3, true}, {4, true}, {5, false}, {6, true}, {7, true}}},
      {"boundaries and multipolygons off",
       kAll,
       Without(TTypeRelation::Tboundary) & Without(TTypeRelation::Tmultipoly),
       kAllRoutes,
       {{1, true}, {2, false}, {3, true}, {4, true}, {5, true}, {6, false}, {7, false}}},
  };
  const auto bytes = SwitchTile();
  for (const auto& c : cases) {
    TViewFilters filters;
    // The cases are written against these start values; if a default changed, the test stops here
    // rather than failing with misleading maps.
    ASSERT_EQ(filters.ElementKindSwitches.load(), kAll);
    ASSERT_EQ(filters.RelationTypeSwitches.load(), kDefaultRelationTypeSwitches);
    ASSERT_EQ(filters.RouteTypeSwitches.load(), kAllRoutes);
    const auto rebuilt = DecodeAndClassify(bytes, rules.scope.Style, filters);  // classified with the start values
    filters.ElementKindSwitches = c.kinds;
    filters.RelationTypeSwitches = c.relations;
    filters.RouteTypeSwitches = c.routes;
    // No filters are passed: the tile reads the object it was given at decoding, so the three
    // assignments above reach it.
    ApplyObjectVisibility(*rebuilt);
    EXPECT_EQ(Shown(*rebuilt), c.shown) << c.name << " (rebuild pass)";
    const auto classified = DecodeAndClassify(bytes, rules.scope.Style, filters);
    EXPECT_EQ(Shown(*classified), c.shown) << c.name << " (classification)";
  }
  ASSERT_EQ(DecodeAndClassify(bytes, rules.scope.Style)->OsmRelLine1.size(), 2u);
}

TEST(TileRebuildPasses, ShowAllObjectsKeepsRelationLinesByKind) {
  VisibleRules rules;
  TViewFilters filters;
  const auto tile = DecodeAndClassify(SwitchTile(), rules.scope.Style, filters);
  // Changed after classification, when way 5 was still shown. The pass must therefore read the
  // current switches: with false, the road route's way 4 stays shown by its kind while way 5 goes.
  filters.RelationTypeSwitches = Without(TTypeRelation::Twaterway);
  ShowAllObjects(*tile, false);
  EXPECT_EQ(Shown(*tile), (std::map<std::int64_t, bool>{
                              {1, false}, {2, false}, {3, false}, {4, true}, {5, false}, {6, false}, {7, false}}));
  ShowAllObjects(*tile, true);
  EXPECT_EQ(Shown(*tile).count(false), 0u);
}

// Position of the tag that labels the node (its CurName), or -1.
std::int32_t LabelTag(const MapTileOSM& tile) {
  // Looks only at the first object of the first place chain, which suits a tile with a single
  // labelled node.
  const auto* node = tile.JOsmNodePlace.at(0)->ChainFeature->At(0);
  return node->NameRef1 ? node->NameRef1->CurName : -1;
}

// The filters hold a language as its position in LangPays. An unknown key records a test failure
// and returns 0, so the test runs on but cannot pass.
std::uint8_t Language(const char* key) {
  for (std::size_t i = 0; i < LangPays.size(); ++i)
    if (std::string(LangPays[i].lang) == key) return static_cast<std::uint8_t>(i);
  ADD_FAILURE() << key;
  return 0;
}

TEST(TileRebuildPasses, NodeLabelsFollowTheTwoLanguages) {
  RulesScope rules({}, {}, {146}, {});
  TileMaker maker;
  // Tag positions: 0 name, 1 name:de, 2 name:en, 3 name:it (empty).
  maker.AddNode(0, {.id = 1,
                    .point = P(10, 10),
                    .features = {146},
                    .tags = {{"name", "Wien"}, {"name:de", "Wien"}, {"name:en", "Vienna"}, {"name:it", ""}}});
  const auto bytes = maker.Bytes();
  struct Case {
    const char* first;
    const char* second;
    // A tag position rather than a text, because name and name:de both read "Wien" and the text
    // could not tell 0 from 1.
    std::int32_t tag;
  };
  const std::vector<Case> cases = {
      {"name:de", "name:en", 1}, {"name:en", "name:de", 2},
      {"name:fr", "name:en", 2},  // the second language when the first is absent
      {"name:fr", "name:ru", 0},  // "name" when neither is there
      {"name:it", "name:ru", 0},  // an empty value does not count
  };
  for (const auto& c : cases) {
    TViewFilters filters;
    filters.LabelLanguage1 = Language("name:de");
    filters.LabelLanguage2 = Language("name:en");
    const auto tile = DecodeAndClassify(bytes, rules.Style, filters);
    filters.LabelLanguage1 = Language(c.first);
    filters.LabelLanguage2 = Language(c.second);
    // Cleared so that the check after the pass proves the pass set it, and not the classification
    // before.
    tile->InitLanguage = false;
    RebuildNodeLanguage(*tile);
    EXPECT_TRUE(tile->InitLanguage);
    EXPECT_EQ(LabelTag(*tile), c.tag) << c.first << " " << c.second << " (rebuild pass)";
    EXPECT_EQ(LabelTag(*DecodeAndClassify(bytes, rules.Style, filters)), c.tag)
        << c.first << " " << c.second << " (classification)";
  }
}

TEST(TileRebuildPasses, ZoomMarksOfOneZoomAreCleared) {
  RulesScope rules({40}, {76}, {146}, {});
  TileMaker maker;
  maker.AddWay(0, {.id = 1, .points = {P(0, 0), P(500, 100)}, .lines = {76}});
  maker.AddWay(0, Ring(3, 0, {40}));
  maker.AddNode(0, {.id = 9, .point = P(10, 10), .features = {146}, .tags = {{"name", "Nice"}}});
  const auto tile = DecodeAndClassify(maker.Bytes(), rules.Style);
  auto* line = tile->JOsmLine.at(0)->ChainFeature->At(0);
  auto* area = tile->JOsmArea.at(0)->ChainFeature->At(0);
  auto* place = tile->JOsmNodePlace.at(0)->ChainFeature->At(0);
  // Fills all zooms with the opposite of what a reset leaves, so that one changed entry stands
  // out. It is called before each reset, as the previous round has altered the marks.
  auto mark = [&] {
    for (auto* way : {line, area}) {
      way->Faitvisible.fill(1), way->Novisible.fill(0), way->Faitvisiblepng.fill(1), way->Novisiblepng.fill(0);
      way->BoolRefCoordFait = true;
    }
    place->FaitVisible.fill(1), place->NoVisible.fill(0), place->FaitVisiblePng.fill(1), place->NoVisiblePng.fill(0);
  };
  // These are the nearest zooms on either side of the range; the loop below takes both ends, 3 and
  // 20, and one in between.
  for (int zoom : {2, 21}) {  // outside the label zooms: nothing changes
    mark();
    ResetZoomMarks(*tile, zoom);
    EXPECT_TRUE(line->BoolRefCoordFait) << zoom;
    EXPECT_EQ(place->FaitVisible, ZoomFlagsFilled(1)) << zoom;
  }
  for (int zoom : {3, 12, 20}) {
    mark();
    ResetZoomMarks(*tile, zoom);
    // The arrays start at the first label zoom, so zoom 3 is entry 0, zoom 12 entry 9 and zoom 20
    // entry 17.
    const auto i = static_cast<std::size_t>(zoom - kFirstLabelZoom);
    for (auto* way : {line, area}) {
      // This flag is one per way, not one per zoom, so a reset of any label zoom clears it.
      EXPECT_FALSE(way->BoolRefCoordFait) << zoom;
      EXPECT_EQ(way->Faitvisible[i], 0) << zoom;
      EXPECT_EQ(way->Novisible[i], 1) << zoom;
      EXPECT_EQ(way->Faitvisiblepng[i], 0) << zoom;
      EXPECT_EQ(way->Novisiblepng[i], 1) << zoom;
      // Together with the entry checked above, this count shows that the other zooms kept their
      // marks.
      EXPECT_EQ(std::count(way->Faitvisible.begin(), way->Faitvisible.end(), 1), kLabelZoomCount - 1) << zoom;
    }
    EXPECT_EQ(place->FaitVisible[i], 0) << zoom;
    EXPECT_EQ(place->NoVisiblePng[i], 1) << zoom;
    EXPECT_EQ(std::count(place->NoVisible.begin(), place->NoVisible.end(), 0), kLabelZoomCount - 1) << zoom;
  }
}

TEST(TileRebuildPasses, LineObjectsTakeTheViewAndDropTheirPaths) {
  VisibleRules rules;
  TileMaker maker;
  maker.AddWay(0, {.id = 1, .points = {P(0, 0), P(500, 100)}, .lines = {76}});
  const auto tile = DecodeAndClassify(maker.Bytes(), rules.scope.Style);
  auto* line = tile->JOsmLine.at(0)->ChainFeature->At(0);
  // Gives the line a path to lose; without it the final check could hold even if the pass left
  // OutPut1 alone.
  line->OutPut1.resize(2);
  SetLineProjection(*tile, 217'138, 1);
  EXPECT_EQ(line->Alti1, 217'138);
  EXPECT_EQ(line->TypeProjection, 1);
  EXPECT_TRUE(line->OutPut1.empty());
}

}  // namespace rebuild_passes
}  // namespace
}  // namespace tavra::viewer
