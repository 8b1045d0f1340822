#include "viewer/foundation/tiles/MapTileOSM.h"

#include <gtest/gtest.h>

#include "UnitCommune/StoreWayIds.h"
#include "viewer/foundation/tiles/TileFixtureSupport.h"

namespace tavra::viewer {
namespace {

using namespace tile_fixture;
using pbf::TMemberType;
using Ids = std::vector<std::int64_t>;

constexpr std::int32_t kRelLon = 74'100'000, kRelLat = 437'100'000;
constexpr std::uint32_t kMultipolygon = 0, kRoute = 2, kBoundary = 3;

Point P(std::int32_t x, std::int32_t y) {
  return {kRelLon + x, kRelLat + y};
}

WayDef Open(std::int64_t id, Point a, Point b) {
  return {.id = id, .points = {a, b}};
}

WayDef Ring(std::int64_t id, std::int32_t x, std::int32_t y, std::int32_t size, std::vector<std::uint32_t> areas = {}) {
  return {.id = id,
          .points = {P(x, y), P(x + size, y), P(x + size, y + size), P(x, y + size), P(x, y)},
          .areas = std::move(areas)};
}

const TPointStoreBis& Object(const MapTileOSM& tile, const Member& m) {
  return *tile.WayObject(m.block, m.index);
}

TEST(RelationFeatures, ClosedOuterIsDrawnByTheRelationUnlessItIsAnAreaOfItsOwn) {
  RulesScope rules({40, 41}, {}, {}, {});
  TileMaker maker;
  const Member forest = maker.AddWay(0, Ring(1, 0, 0, 1000));
  const Member lake = maker.AddWay(0, Ring(2, 100, 100, 200, {41}));
  maker.AddRelation(
      0, {.id = 7, .members = {forest, lake}, .areas = {40}, .types = {kMultipolygon}, .tags = {{"name", "Bois"}}});
  const auto tile = DecodeAndClassify(maker.Bytes(), rules.Style);
  ASSERT_EQ(tile->TailleOsmRelArea(), 1u);
  const TosmRelArea& rel = *tile->OsmRelArea1[0];
  EXPECT_EQ(rel.IdxFeature, 40);
  EXPECT_EQ(ChainIds(*rel.Ways->ChainFeature), (Ids{1, 2}));
  EXPECT_EQ(rel.Name, u"Bois");
  EXPECT_GT(rel.AreaMax, 0);
  EXPECT_EQ(rel.Ways->Tag->Idx, 40);
  EXPECT_TRUE(Object(*tile, forest).TptsPrisVisible());
  EXPECT_TRUE(Object(*tile, forest).WayINREl());
  // The forest outline has no area entry of its own; the lake keeps its own.
  ASSERT_EQ(tile->ComptJOsmArea(), 1u);
  EXPECT_EQ(tile->JOsmArea[0]->IdxArea, 41);
  EXPECT_EQ(ChainIds(*tile->JOsmArea[0]->ChainFeature), (Ids{2}));
  std::int32_t k = 0;
  EXPECT_TRUE(tile->SearchdichoRelationArea(40, k));
  EXPECT_EQ(k, 0);
}

// A closed member with the relation's own area feature is drawn by the
// relation, whatever kind of area relation it is, except in a collection:
// there it stays an area of its own.
TEST(RelationFeatures, OnlyACollectionLeavesItsClosedMembersTheirOwnAreas) {
  struct Case {
    const char* name;
    pbf::TTypeRelation type;
    bool ownArea;
  };
  const Case cases[] = {
      {"multipolygon", pbf::TTypeRelation::Tmultipoly, false},
      {"boundary", pbf::TTypeRelation::Tboundary, false},
      {"site", pbf::TTypeRelation::Tsite, false},
      {"collection", pbf::TTypeRelation::Tcollection, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RulesScope rules({40}, {}, {}, {});
    TileMaker maker;
    const Member park = maker.AddWay(0, Ring(1, 0, 0, 1000, {40}));
    maker.AddRelation(0, {.id = 70, .members = {park}, .areas = {40}, .types = {static_cast<std::uint32_t>(c.type)}});
    const auto tile = DecodeAndClassify(maker.Bytes(), rules.Style);
    ASSERT_EQ(tile->TailleOsmRelArea(), 1u);
    EXPECT_EQ(ChainIds(*tile->OsmRelArea1[0]->Ways->ChainFeature), (Ids{1}));
    std::uint32_t k = 0;
    ASSERT_EQ(tile->SearchdichoWayArea(40, k), c.ownArea);
    if (c.ownArea) {
      EXPECT_EQ(ChainIds(*tile->JOsmArea[k]->ChainFeature), (Ids{1}));
    }
  }
}

TEST(RelationFeatures, OpenWaysAssembleIntoRings) {
  // a-b, c-b, c-d, d-a: one ring, the second way used reversed.
  const Point a = P(0, 0), b = P(1000, 0), c = P(1000, 1000), d = P(0, 1000);
  TileMaker maker;
  const Member w1 = maker.AddWay(0, Open(1, a, b));
  const Member w2 = maker.AddWay(0, Open(2, c, b));
  const Member w3 = maker.AddWay(0, Open(3, c, d));
  const Member w4 = maker.AddWay(0, Open(4, d, a));
  const Member inner = maker.AddWay(0, Ring(5, 200, 200, 100));
  maker.AddRelation(0, {.id = 8, .members = {w1, w2, w3, w4, inner}, .areas = {40}, .types = {kMultipolygon}});
  // Three open ways that do not close.
  const Member x1 = maker.AddWay(0, Open(11, P(5000, 0), P(6000, 0)));
  const Member x2 = maker.AddWay(0, Open(12, P(6000, 0), P(6000, 900)));
  const Member x3 = maker.AddWay(0, Open(13, P(7000, 900), P(8000, 900)));
  maker.AddRelation(0, {.id = 9, .members = {x1, x2, x3}, .areas = {41}, .types = {kMultipolygon}});
  const auto tile = DecodeAndClassify(maker.Bytes());
  ASSERT_EQ(tile->TailleOsmRelArea(), 2u);
  const TosmRelArea& ring = *tile->OsmRelArea1[0];
  EXPECT_EQ(ChainIds(*ring.Ways->ChainFeature), (Ids{5, 1, 2, 3, 4}));
  EXPECT_EQ(ring.TabSI,
            (std::vector<TSIPair>{{false, false}, {true, false}, {true, true}, {true, false}, {false, false}}));
  EXPECT_EQ(ring.TailleTabSi, 5);
  EXPECT_EQ(ring.BoxWH.iLarg, 540);  // 1000 x 0.54, the outer ring's box
  EXPECT_GT(ring.AreaMax, 0);
  const TosmRelArea& broken = *tile->OsmRelArea1[1];
  EXPECT_EQ(broken.Ways->ChainFeature->Count(), 0);
  EXPECT_EQ(broken.AreaMax, -1);
  EXPECT_TRUE(Object(*tile, x1).TptsPrisVisible());  // not drawn as a line of its own
}

// A relation cut by the edge of the builder's input keeps the member ways
// that close no ring under the store's open roles: they never join the ring
// pieces nor one another, so nothing of them is filled; they draw as the
// lines of their own features, and an area with no ring of its own has no
// label.
TEST(RelationFeatures, MembersUnderTheOpenRolesAreLinesNeverRings) {
  RulesScope rules({40}, {76, 100}, {}, {100});
  const Point a = P(0, 0), b = P(1000, 0), c = P(1000, 1000), d = P(0, 1000);
  TileMaker maker;
  const Member w1 = maker.AddWay(0, Open(1, a, b));
  const Member w2 = maker.AddWay(0, Open(2, b, c));
  const Member w3 = maker.AddWay(0, Open(3, c, d));
  const Member w4 = maker.AddWay(0, Open(4, d, a));
  // From the ring's corner a to c and back: rings if they were joined.
  Member cut1 = maker.AddWay(0, {.id = 5, .points = {a, P(500, -800), c}, .lines = {76}});
  Member cut2 = maker.AddWay(0, {.id = 6, .points = {c, P(1800, 500), a}});
  cut1.role = std::string(pbf::kOpenOuterRole);
  cut2.role = std::string(pbf::kOpenInnerRole);
  maker.AddRelation(0, {.id = 8,
                        .members = {w1, w2, w3, w4, cut1, cut2},
                        .areas = {40},
                        .types = {kMultipolygon},
                        .tags = {{"name", "Bois"}}});
  maker.AddRelation(
      0, {.id = 9, .members = {cut1, cut2}, .areas = {40}, .types = {kMultipolygon}, .tags = {{"name", "Lande"}}});
  maker.AddRelation(
      0, {.id = 10, .members = {cut1, cut2}, .lines = {100}, .types = {kBoundary}, .tags = {{"name", "Monaco"}}});
  const auto tile = DecodeAndClassify(maker.Bytes(), rules.Style);

  ASSERT_EQ(tile->TailleOsmRelArea(), 2u);
  const TosmRelArea& ring = *tile->OsmRelArea1[0];
  EXPECT_EQ(ring.PtRel->Id, 8);
  EXPECT_EQ(ChainIds(*ring.Ways->ChainFeature), (Ids{1, 2, 3, 4}));
  EXPECT_EQ(ring.BoxWH.iLarg, 540);  // the ring's box: 1000 x 0.54
  EXPECT_EQ(ring.Name, u"Bois");
  EXPECT_GE(ring.CurName, 0);
  const TosmRelArea& none = *tile->OsmRelArea1[1];
  EXPECT_EQ(none.PtRel->Id, 9);
  EXPECT_EQ(none.Ways->ChainFeature->Count(), 0);
  EXPECT_EQ(none.AreaMax, -1);
  EXPECT_EQ(none.CurName, -1) << "a name with no area to hold it";

  ASSERT_EQ(tile->TailleOsmRelBoundary(), 1u);
  const TosmRelArea& border = *tile->OsmRelBoundary1[0];
  EXPECT_EQ(border.Ways->ChainFeature->Count(), 0);
  EXPECT_EQ(border.AreaMax, -1);
  EXPECT_EQ(border.Name, u"Monaco");

  // The member with a line of its own is still drawn as that line.
  std::uint32_t k = 0;
  ASSERT_TRUE(tile->SearchdichoWayLine(76, k));
  EXPECT_EQ(ChainIds(*tile->JOsmLine[k]->ChainFeature), (Ids{5}));
  EXPECT_TRUE(Object(*tile, cut2).WayINREl());
}

// An outer and an inner ring, each made of two open ways in mixed order: two
// rings, the label point in the larger one, the box of the outer.
TEST(RelationFeatures, OuterAndInnerRingsFromOpenWays) {
  TileMaker maker;
  const Member o1 = maker.AddWay(0, {.id = 1, .points = {P(0, 0), P(2000, 0), P(2000, 2000)}});
  const Member i1 = maker.AddWay(0, {.id = 2, .points = {P(500, 500), P(800, 500), P(800, 800)}});
  const Member o2 = maker.AddWay(0, {.id = 3, .points = {P(0, 0), P(0, 2000), P(2000, 2000)}});
  const Member i2 = maker.AddWay(0, {.id = 4, .points = {P(800, 800), P(500, 800), P(500, 500)}});
  maker.AddRelation(0, {.id = 60, .members = {o1, i1, o2, i2}, .areas = {40}, .types = {kMultipolygon}});
  const auto tile = DecodeAndClassify(maker.Bytes());
  ASSERT_EQ(tile->TailleOsmRelArea(), 1u);
  const TosmRelArea& rel = *tile->OsmRelArea1[0];
  EXPECT_EQ(ChainIds(*rel.Ways->ChainFeature), (Ids{1, 3, 2, 4}));
  EXPECT_EQ(rel.TabSI, (std::vector<TSIPair>{{true, false}, {false, true}, {true, false}, {false, false}}));
  EXPECT_EQ(rel.BoxWH.iLarg, 1080);  // 2000 x 0.54
  EXPECT_EQ(rel.BoxWH.iHaut, 1080);
  const TCoordLL corner = Object(*tile, o1).GetCoordLL(0);
  EXPECT_NEAR(rel.Center.XLo - corner.XLo, 540, 2);  // the outer ring's centre
  EXPECT_NEAR(rel.Center.YLa - corner.YLa, 540, 2);
}

// The open-way table belongs to one relation: ways of an earlier relation never
// close the ring of a later one.
TEST(RelationFeatures, RingsNeverMixMembersOfTwoRelations) {
  const Point a = P(0, 0), b = P(1000, 0), c = P(1000, 1000);
  TileMaker maker;
  const Member p1 = maker.AddWay(0, Open(1, a, b));
  const Member p2 = maker.AddWay(0, Open(2, b, c));
  maker.AddRelation(0, {.id = 20, .members = {p1, p2}, .areas = {40}, .types = {kMultipolygon}});
  const Member q1 = maker.AddWay(0, Open(3, c, a));
  const Member q2 = maker.AddWay(0, Open(4, P(5000, 0), P(6000, 0)));
  maker.AddRelation(0, {.id = 21, .members = {q1, q2}, .areas = {41}, .types = {kMultipolygon}});
  const auto tile = DecodeAndClassify(maker.Bytes());
  ASSERT_EQ(tile->TailleOsmRelArea(), 2u);
  for (const auto& rel : tile->OsmRelArea1) {
    EXPECT_EQ(rel->Ways->ChainFeature->Count(), 0) << rel->IdxFeature;
    EXPECT_EQ(rel->AreaMax, -1) << rel->IdxFeature;
  }
  EXPECT_TRUE(tile->TOuter1.empty());
}

TEST(RelationFeatures, MembersOutsideTheTileAreSkipped) {
  TileMaker maker;
  const Member good = maker.AddWay(0, Ring(1, 0, 0, 100));
  const Member badBlock{TMemberType::membertypeWAY, 7, 0};
  const Member badIndex{TMemberType::membertypeWAY, 0, 4000};
  const Member wrongKind{TMemberType::membertypeNODE, 0, 0};  // block 0 holds no node
  const Member badRelation{TMemberType::membertypeRELATION, 3, 1};
  maker.AddRelation(0, {.id = 30,
                        .members = {badBlock, good, badIndex, wrongKind, badRelation},
                        .areas = {40},
                        .types = {kMultipolygon}});
  maker.AddRelation(0, {.id = 31, .members = {badBlock, good}, .lines = {50}, .types = {}});  // no type at all
  const auto tile = DecodeAndClassify(maker.Bytes());
  ASSERT_EQ(tile->TailleOsmRelArea(), 1u);
  EXPECT_EQ(ChainIds(*tile->OsmRelArea1[0]->Ways->ChainFeature), (Ids{1}));
  EXPECT_TRUE(tile->OsmRelArea1[0]->PtRelIN.empty());
  ASSERT_EQ(tile->TailleOsmRelLine(), 1u);
  EXPECT_EQ(tile->OsmRelLine1[0]->IdxFeature, 50);
  EXPECT_EQ(ChainIds(*tile->OsmRelLine1[0]->Ways->ChainFeature), (Ids{1}));
}

TEST(RelationFeatures, RouteTypesAndLabels) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> types;
    Tags tags;
    std::int32_t feature;
    std::u16string label;
  };
  const std::vector<Case> cases = {
      {"train", {kRoute, static_cast<std::uint32_t>(pbf::TTypeRelationRoute::Ttrain)}, {}, 30, u""},
      {"road",
       {kRoute, static_cast<std::uint32_t>(pbf::TTypeRelationRoute::Troad)},
       {{"ref", "A7"}, {"name", "Autoroute"}},
       80,
       u"A7"},
      {"bus",
       {kRoute, static_cast<std::uint32_t>(pbf::TTypeRelationRoute::Tbus)},
       {{"name", "Ligne 1"}},
       108,
       u"Ligne 1"},
      {"route type out of range", {kRoute, 200}, {}, 108, u""},
  };
  for (const auto& c : cases) {
    TileMaker maker;
    const Member w = maker.AddWay(0, {.id = 1, .points = {P(0, 0), P(100, 0)}, .lines = {76}});
    maker.AddRelation(0, {.id = 40, .members = {w}, .types = c.types, .tags = c.tags});
    const auto tile = DecodeAndClassify(maker.Bytes());
    ASSERT_EQ(tile->TailleOsmRelLine(), 1u) << c.name;
    const TosmRelLine& line = *tile->OsmRelLine1[0];
    EXPECT_EQ(line.IdxFeature, c.feature) << c.name;
    EXPECT_EQ(line.Ref, c.label) << c.name;
    EXPECT_EQ(line.Ways->Idxline, 76) << c.name;
    EXPECT_EQ(ChainIds(*line.Ways->ChainFeature), (Ids{1})) << c.name;
  }
}

// A label is kept only when its text starts in a Unicode block the glyph
// files know: U+1C90 (Georgian capitals) lies between the blocks.
TEST(RelationFeatures, LabelsOutsideTheKnownUnicodeBlocksAreDropped) {
  constexpr std::uint8_t kBasicLatin = 0, kCyrillic = 8;
  const char* unblocked = "\u1C90\u1C9A";  // Georgian Mtavruli: no block of the table
  struct Case {
    const char* name;
    Tags tags;
    std::u16string areaName;  // relation area: its label, none when empty
    std::uint8_t areaBlock;
    std::u16string lineRef;  // relation line: its label, none when empty
    std::uint8_t lineBlock;
  };
  const std::vector<Case> cases = {
      {"latin name", {{"name", "Monaco"}}, u"Monaco", kBasicLatin, u"Monaco", kBasicLatin},
      {"cyrillic name", {{"name", "Москва"}}, u"Москва", kCyrillic, u"Москва", kCyrillic},
      {"name in no block", {{"name", unblocked}}, u"", 0, u"", 0},
      {"ref in no block falls back to the name",
       {{"ref", unblocked}, {"name", "Autoroute"}},
       u"Autoroute",
       kBasicLatin,
       u"Autoroute",
       kBasicLatin},
      {"the last ref in a block wins", {{"ref", "A7"}, {"ref", "М4"}, {"ref", unblocked}}, u"", 0, u"М4", kCyrillic},
      {"empty ref and name", {{"ref", ""}, {"name", ""}}, u"", 0, u"", 0},
  };
  for (const auto& c : cases) {
    TileMaker maker;
    const Member w = maker.AddWay(0, Ring(1, 0, 0, 500));
    maker.AddRelation(0, {.id = 60, .members = {w}, .areas = {23}, .types = {kMultipolygon}, .tags = c.tags});
    maker.AddRelation(0, {.id = 61, .members = {w}, .types = {kRoute}, .tags = c.tags});
    const auto tile = DecodeAndClassify(maker.Bytes());
    ASSERT_EQ(tile->TailleOsmRelArea(), 1u) << c.name;
    ASSERT_EQ(tile->TailleOsmRelLine(), 1u) << c.name;
    const TosmRelArea& area = *tile->OsmRelArea1[0];
    EXPECT_EQ(area.Name, c.areaName) << c.name;
    EXPECT_EQ(area.CurName >= 0, !c.areaName.empty()) << c.name;
    if (!c.areaName.empty()) {
      EXPECT_EQ(area.CurUnicodeBlockName, c.areaBlock) << c.name;
    }
    const TosmRelLine& line = *tile->OsmRelLine1[0];
    EXPECT_EQ(line.Ref, c.lineRef) << c.name;
    EXPECT_EQ(line.CurName >= 0, !c.lineRef.empty()) << c.name;
    if (!c.lineRef.empty()) {
      EXPECT_EQ(line.CurUnicodeBlockName, c.lineBlock) << c.name;
    }
  }
}

TEST(RelationFeatures, BoundariesAndMaritimeLines) {
  RulesScope rules({548}, {76, 100, 105, 107}, {}, {100, 105, 107});
  TileMaker maker;
  const Member w = maker.AddWay(0, Ring(1, 0, 0, 500));
  maker.AddRelation(0,
                    {.id = 50, .members = {w}, .lines = {100, 76}, .types = {kBoundary}, .tags = {{"name", "Nice"}}});
  maker.AddRelation(0, {.id = 51, .members = {w}, .lines = {105}, .areas = {548}, .types = {kBoundary}});
  maker.AddRelation(0, {.id = 52,
                        .members = {w},
                        .lines = {107},
                        .types = {kBoundary},
                        .tags = {{"name", "Zone"}, {"boundary", "timezone"}}});
  const auto tile = DecodeAndClassify(maker.Bytes(), rules.Style);
  ASSERT_EQ(tile->TailleOsmRelBoundary(), 2u);
  ASSERT_EQ(tile->TailleOsmRelArea(), 1u);
  EXPECT_EQ(tile->OsmRelArea1[0]->IdxFeature, 548);  // maritime: an area only
  // Sorted by the drawing order of their rules (reverse feature order here).
  const TosmRelArea& other = *tile->OsmRelBoundary1[0];
  const TosmRelArea& admin = *tile->OsmRelBoundary1[1];
  EXPECT_EQ(other.IdxFeature, 107);
  EXPECT_EQ(other.TypeRelationBoundaryOther, pbf::TTypeBoundaryOther::timezone);
  EXPECT_EQ(other.CurName, -1);
  EXPECT_EQ(admin.IdxFeature, 100);
  EXPECT_EQ(admin.TypeRelation, pbf::TTypeRelation::Tboundary);
  EXPECT_EQ(admin.Name, u"Nice");
  EXPECT_EQ(admin.Ways->Tag->Idx, 100);
  EXPECT_LT(other.OrdreFeature, admin.OrdreFeature);
}

}  // namespace
}  // namespace tavra::viewer
