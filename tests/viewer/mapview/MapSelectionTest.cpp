// The map control's selection on tiles from our own store writer: the record
// and its member lists, the data texts, the tile under the point and the
// searches under the pointer, the narrower searches and the selection by id.
#include "viewer/mapview/MapSelection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "viewer/foundation/tiles/TileFixtureSupport.h"
#include "UnitCommune/ImageSat.h"
#include "viewer/render/raster/PaintNotes.h"

namespace tavra::viewer {
namespace {

using namespace tile_fixture;
using pbf::TMemberType;

constexpr std::int32_t kLon = 74'100'000, kLat = 437'100'000;
// Values for the first entry of a relation's .types list. A route carries a second entry after it,
// the route type.
constexpr std::uint32_t kMultipolygon = 0, kRoute = 2, kBoundary = 3;

Point P(std::int32_t x, std::int32_t y) {
  return {kLon + x, kLat + y};
}
// A store point (1e-7 degree) in global units.
TCoordLL G(Point p) {
  // Tests compare the result with positions that come out of a decoded tile, sometimes for
  // equality, so the rounding matters. An offset of 10 gives 5.4, which is kept as 5 global units.
  return {static_cast<std::int32_t>(std::nearbyint(p.first * 0.54)),
          static_cast<std::int32_t>(std::nearbyint(p.second * 0.54))};
}

// Makes a closed square way with its lower left corner at P(x, y). The first point is repeated at
// the end, which closes the ring, so four corners take five points. The centre, P(x + size/2, y +
// size/2), is where the tests expect an area's label point. With no areas given the way has no
// feature of its own and serves as a relation member.
WayDef Ring(std::int64_t id, std::int32_t x, std::int32_t y, std::int32_t size, std::vector<std::uint32_t> areas = {},
            Tags tags = {}) {
  return {.id = id,
          .points = {P(x, y), P(x + size, y), P(x + size, y + size), P(x, y + size), P(x, y)},
          .areas = std::move(areas),
          .tags = std::move(tags)};
}

// Rules of the given features, all shown from zoom 3, with the records the searches read.
class Rules {
 public:
  // The features are handed to the scope first, because the loops below walk the rule tables it
  // has built. The boundaries go to the scope alone: no rule object is made for them here, so a
  // boundary feature that needs a line rule has to be listed under lines as well.
  Rules(std::vector<std::uint16_t> areas, std::vector<std::uint16_t> lines, std::vector<std::uint16_t> nodes,
        std::vector<std::uint16_t> boundaries = {})
      : scope(std::move(areas), std::move(lines), std::move(nodes), std::move(boundaries)) {
    TMapStyle& s = scope.Style;
    for (TJosm& r : s.AreaRules) {
      r.visible = true;
      // The style keeps a raw pointer while area_ owns the object. Each rule is a separate heap
      // object, so the pointer stays good when the vector grows; storing the rules by value would
      // break it. Lines and nodes work the same way.
      r.RuleArea = area_.emplace_back(std::make_unique<Type_RuleAreaNew>()).get();
      r.RuleArea->MinZoomFill = 3;
    }
    for (TJosm& r : s.LineRules) {
      r.visible = true;
      r.RuleLine = line_.emplace_back(std::make_unique<Type_RuleLineNew>()).get();
      r.RuleLine->MinZoom = 3;
      // One pixel wide in every slot, so in the searches the width factor of the feature alone
      // decides how far from a line a point may be.
      r.RuleLine->WidthSize.fill(1);
    }
    for (TJosm& r : s.NodeRules) {
      r.visible = true;
      r.RuleNode = node_.emplace_back(std::make_unique<Type_RuleNodeNew>()).get();
      // Label and symbol start at the same zoom by default. A test that needs to tell them apart
      // changes them afterwards through Find.
      r.RuleNode->MinZoomLabel = 3;
      r.RuleNode->MinZoomSymbol = 3;
    }
  }
  TMapStyle& Style() { return scope.Style; }
  // The area rule of `feature` also labels with the node rule of `node`.
  void LabelAreaWith(std::uint16_t feature, std::uint16_t node) {
    // Both features must have been given to the constructor, since Find has no answer for a
    // missing one. The area gets a rule object of its own that takes nothing but Ordre from the
    // node's rule; with that shared order, a label hit of area 40 labelled with node 8 is expected
    // to report index 8.
    TJosm* a = Find(scope.Style.AreaRules, feature);
    const TJosm* n = Find(scope.Style.NodeRules, node);
    a->RuleNode = node_.emplace_back(std::make_unique<Type_RuleNodeNew>()).get();
    a->RuleNode->Ordre = n->Ordre;
  }
  static TJosm* Find(TabJosm& t, std::uint16_t f) {
    // The result of the search is dereferenced without a test for the end, so f must be in the
    // table. The pointer goes into the style's own table: writing through it changes the rule that
    // later searches read.
    return &*std::find_if(t.begin(), t.end(), [&](const TJosm& j) { return j.Idx == f; });
  }

  RulesScope scope;

 private:
  // These vectors keep the rule objects alive for the style's raw pointers, so a Rules object has
  // to outlive the searches made with its style.
  std::vector<std::unique_ptr<Type_RuleAreaNew>> area_;
  std::vector<std::unique_ptr<Type_RuleLineNew>> line_;
  std::vector<std::unique_ptr<Type_RuleNodeNew>> node_;
};

// Search inputs with the list and notes they need, at zoom 16. A View owns neither the rules nor
// the tiles, so both must outlive it. in.Notes points at this object's own notes member, so a View
// must not be copied or moved: the copy would still point into the first one.
struct View {
  explicit View(Rules& rules, std::vector<MapTileOSM*> tiles) : ready(std::move(tiles)) {
    in.Ready = ready;
    in.AreaScreen = &rules.Style().AreaRuleOrder;
    in.LineScreen = &rules.Style().LineRuleOrder;
    in.NodeScreen = &rules.Style().NodeRuleOrder;
    in.NodeRules = &rules.Style().NodeRules;
    in.Filters = &DefaultViewFilters();
    in.Notes = &notes;
    in.ZoomActif = 16;
    // With 10 global units to a pixel, one store unit is 0.054 pixel. A ring of size 1000 is
    // therefore 54 pixels wide, and two ways one store unit apart are practically on the same
    // pixel.
    in.TaillePixel_GU = 10;
    in.EcartPixelSelect = 50;
    // The pass is opened here so that a test can call Rings straight after building the view.
    // Rings writes into part (0, 0) of this pass.
    notes.BeginPass(0, 1);
  }
  // The relation's rings as the last paint projected them (pixels).
  void Rings(const TosmRelArea& entry, TPixelRings rings) { notes.Part(0, 0).NewRings(entry) = std::move(rings); }
  std::vector<MapTileOSM*> ready;
  TPaintNotesTable notes;
  TSelectionInputs in;
};

// A closed pixel square.
std::vector<TPointXY> Square(std::int32_t x, std::int32_t y, std::int32_t size) {
  // These are screen pixels, unrelated to the store units of Ring. The searches compare them with
  // the second, pixel half of a TSelectionPoint, so a test may give a relation rings that do not
  // match its member ways.
  return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}, {x, y}};
}

// Keeps the order and any duplicates of the hits, so a test that does not care about order has to
// sort first. It reads SelectID and not OsmId: the two differ for an area's label point, whose
// SelectID is shifted by kAreaLabelIdOffset.
std::vector<std::int64_t> HitIds(const TSelectionHits& hits) {
  std::vector<std::int64_t> ids;
  for (const TSelectionTavra& hit : hits) ids.push_back(hit.SelectID);
  return ids;
}

// --- the record and the member list -------------------------------------------------------------

TEST(SelectionRecord, SelectNoneFreesTheWholeMemberListAndCopiesShareIt) {
  TMapSelection sel;
  ASSERT_EQ(sel.RelSelectList().size(), kRelSelectInitial);
  // Three entries at the start and one at index 99 leave a gap between them. A reset that stopped
  // at the first free entry would leave the 5 behind.
  for (int i = 0; i < 3; ++i) sel.RelSelectList()[static_cast<std::size_t>(i)] = {.ID = 10 + i, .Select0 = true};
  sel.RelSelectList()[99].ID = 5;
  sel.Selection.NameSelect = u"kept";
  sel.Selection.SelectIDSubArea = 44;
  const TSelectionTavra copy = sel.Selection;
  // SelectNone frees the list and sets the type to TNone but leaves the name and the sub-area id
  // alone. Callers must test TypeSelect, since a leftover name does not mean that something is
  // selected.
  sel.SelectNone();
  EXPECT_TRUE(std::all_of(sel.RelSelectList().begin(), sel.RelSelectList().end(),
                          [](const UnRelSelectID& e) { return e.ID == -1 && !e.Select0; }));
  EXPECT_EQ(sel.Selection.TypeSelect, TTypeSelection::TNone);
  EXPECT_EQ(sel.Selection.NameSelect, u"kept");
  EXPECT_EQ(sel.Selection.SelectIDSubArea, 44);
  // A copy sees the one list: it was not copied with the record.
  EXPECT_EQ(copy.TabRelSelectID.get(), &sel.RelSelectList());
}

// One tile listed many times stands for many tiles holding the relation.
TEST(SelectionRecord, MemberListGrowsWhenOneFreeEntryIsLeftAndKeepsOneEntryPerTile) {
  Rules rules({}, {100}, {}, {100});
  TileMaker maker;
  const Member w = maker.AddWay(0, Ring(1, 0, 0, 1000));
  // The same relation goes in twice to show that the list counts tiles and not entries: the tile
  // reports two boundary entries, yet one ready tile gives a count of 1.
  maker.AddRelation(0, {.id = 77, .members = {w}, .lines = {100}, .types = {kBoundary}});
  maker.AddRelation(0, {.id = 77, .members = {w}, .lines = {100}, .types = {kBoundary}});  // twice in one tile
  auto tile = DecodeAndClassify(maker.Bytes(), rules.Style());
  ASSERT_EQ(tile->TailleOsmRelBoundary(), 2u);
  TMapSelection sel;
  sel.Selection.SelectID = 77;
  {
    View one(rules, {tile.get()});
    EXPECT_EQ(sel.BuildRelationBoundarySelect(one.in), 1);
    EXPECT_TRUE(sel.ChgtSubArea);
  }
  {
    // The same selection is built again for a longer list of tiles. The result is 2 and not 1 + 2
    // = 3, so each build starts over instead of adding to the last. NumTile is the position in the
    // ready list, hence 1 for the second entry even though both are the same tile.
    View two(rules, {tile.get(), tile.get()});
    EXPECT_EQ(sel.BuildRelationBoundarySelect(two.in), 2);
    EXPECT_EQ(sel.RelSelectList()[1].NumTile, 1);
    EXPECT_EQ(sel.RelSelectList().size(), kRelSelectInitial);
  }
  // A hundred tiles need a hundred entries, which is more than the list takes without growing. It
  // ends at 199, and entry 99, the hundredth, is filled like the others.
  View many(rules, std::vector<MapTileOSM*>(100, tile.get()));
  EXPECT_EQ(sel.BuildRelationBoundarySelect(many.in), 100);
  EXPECT_EQ(sel.RelSelectList().size(), 199u);
  EXPECT_TRUE(sel.RelSelectList()[99].Main);
}

// The match depends on which id is selected and is not symmetric. Selecting 112345678 finds the
// four ids that end in 12345678, with or without digits in front. Selecting 312345678, which has
// the same ending, finds itself alone, and so does 87654321.
TEST(SelectionRecord, PieceRelationsMatchOnTheirLastEightDigits) {
  struct Case {
    std::int64_t selected;
    std::vector<std::int64_t> matched;
  };
  const Case cases[] = {
      {112345678, {12345678, 112345678, 312345678, 3112345678}},
      {312345678, {312345678}},
      {87654321, {87654321}},
  };
  Rules rules({40}, {}, {});
  TileMaker maker;
  const Member w = maker.AddWay(0, Ring(1, 0, 0, 1000));
  // The ids are added out of order and the results are sorted before the comparison, so the order
  // of the list is not part of what is tested.
  for (const std::int64_t id : {12345678LL, 112345678LL, 3112345678LL, 312345678LL, 87654321LL}) {
    maker.AddRelation(0, {.id = id, .members = {w}, .areas = {40}, .types = {kMultipolygon}});
  }
  auto tile = DecodeAndClassify(maker.Bytes(), rules.Style());
  View view(rules, {tile.get()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    TMapSelection sel;
    sel.Selection.SelectID = c.selected;
    // The return value is the number of entries filled, counted from index 0. The list itself is
    // longer, so its size must not be used as the count.
    const std::int32_t n = sel.BuildRelationAreaSelect(view.in);
    std::vector<std::int64_t> ids;
    for (std::int32_t i = 0; i < n; ++i) ids.push_back(sel.RelSelectList()[static_cast<std::size_t>(i)].ID);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.matched);
  }
}

// A member relation's role is read from its parent's entry, whichever of the
// three tables holds the parent: a multipolygon's members keep theirs.
TEST(SelectionRecord, MemberRelationsGetTheirRolesInEveryKindOfParent) {
  struct Case {
    const char* name;
    RelationDef parent;
  };
  // Features 40 and 100 go to the parents, 41 and 101 to the members. The line features are
  // repeated as boundaries so that relations carrying them are classified as boundaries.
  Rules rules({40, 41}, {100, 101}, {}, {100, 101});
  for (const std::uint32_t type : {kBoundary, kMultipolygon}) {
    SCOPED_TRACE(type);
    TileMaker maker;
    const Member outer = maker.AddWay(0, Ring(1, 0, 0, 1000));
    const Member inner = maker.AddWay(0, Ring(2, 100, 100, 100));
    // The member relation is added before its parent, because the parent's member list needs the
    // handle that AddRelation returns.
    Member sub = type == kBoundary
                     ? maker.AddRelation(0, {.id = 501, .members = {inner}, .lines = {101}, .types = {kBoundary}})
                     : maker.AddRelation(0, {.id = 501, .members = {inner}, .areas = {41}, .types = {kMultipolygon}});
    // The role belongs to the membership, not to the relation, so it is set on the handle after
    // the relation was stored. It is written when the parent is added below.
    sub.role = "subarea";
    if (type == kBoundary) {
      maker.AddRelation(0, {.id = 500, .members = {outer, sub}, .lines = {100}, .types = {kBoundary}});
    } else {
      maker.AddRelation(0, {.id = 500, .members = {outer, sub}, .areas = {40}, .types = {kMultipolygon}});
    }
    auto tile = DecodeAndClassify(maker.Bytes(), rules.Style());
    View view(rules, {tile.get()});
    TMapSelection sel;
    sel.Selection.SelectID = 500;
    // Each kind has its own builder, and the wrong one would look in a table that does not hold
    // the parent.
    const std::int32_t n =
        type == kBoundary ? sel.BuildRelationBoundarySelect(view.in) : sel.BuildRelationAreaSelect(view.in);
    // Two entries: the parent itself and its member relation. The member way gets none. The parent
    // comes first, is marked Main and has no role of its own.
    ASSERT_EQ(n, 2);
    const UnRelSelectID& main = sel.RelSelectList()[0];
    const UnRelSelectID& member = sel.RelSelectList()[1];
    EXPECT_TRUE(main.Main);
    EXPECT_EQ(main.Role, u"");
    EXPECT_FALSE(member.Main);
    EXPECT_EQ(member.ID, 501);
    EXPECT_EQ(member.Role, u"subarea");
  }
}

// --- data texts ---------------------------------------------------------------------------------

TEST(SelectionData, FormatDegreesKeepsAtMostThreeDecimals) {
  // Trailing zeros go, and so does the point when nothing follows it, which gives 12 and not
  // 12.000. The zero before the point is dropped too, also after a minus sign, but a plain zero
  // keeps its digit.
  const std::pair<long double, const char*> cases[] = {{45.18849L, "45.188"}, {5.72448L, "5.724"}, {0.5L, ".5"},
                                                       {-0.25L, "-.25"},      {12.0L, "12"},       {0.0L, "0"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(FormatDegrees3(v), text) << static_cast<double>(v);
}

// SetUp describes a well-formed relation to the maker. Tile then decodes it and spoils a few
// string indexes in the decoded objects, after classification has run, so only the building of the
// texts meets them. Each test gets a fresh maker and its own tile.
class SelectionDataTest : public ::testing::Test {
 protected:
  // A relation 900 with a node, a way, two relations, a member outside the tile and bad string indexes.
  void SetUp() override {
    maker = std::make_unique<TileMaker>();
    // The point is 5.72448 east and 45.18849 north. The expected text (45.188,5.724) thus gives
    // the latitude first, the other way round from the store.
    const Member node =
        maker->AddNode(0, {.id = 123, .point = {57'244'800, 451'884'900}, .tags = {{"name", "Town Hall"}}});
    const Member badNode =
        maker->AddNode(0, {.id = 124, .point = P(10, 10), .tags = {{"amenity", "x"}, {"name", "Y"}}});
    // The three points are the (3) in the way's text.
    const Member way = maker->AddWay(
        0, {.id = 5, .points = {P(0, 0), P(100, 0), P(200, 0)}, .tags = {{"highway", "service"}, {"oneway", "yes"}}});
    const Member ring = maker->AddWay(0, Ring(6, 0, 0, 1000));
    Member mp = maker->AddRelation(
        0, {.id = 601, .members = {ring}, .areas = {40}, .types = {kMultipolygon}, .tags = {{"name", "Lac"}}});
    Member bound = maker->AddRelation(0, {.id = 602,
                                          .members = {ring},
                                          .lines = {100},
                                          .types = {kBoundary},
                                          .tags = {{"admin_level", "8"}, {"name", "Commune"}}});
    // A copy of the way's handle with an index that no object of the tile has. It still takes a
    // place in the member list, so the relation counts six members, and the text and role of this
    // one are empty.
    Member outside = way;
    outside.index = 999;
    mp.role = "inner";
    bound.role = "subarea";
    // Copies, because the handles above are const and a role has to be written into them. The
    // badNode copy is given none.
    Member n = node, w = way, b = badNode;
    n.role = "admin_centre";
    w.role = "street";
    // The order of the members fixes the indexes the tests use: 0 is the node, 1 the way, 2 the
    // multipolygon, 3 the boundary, 4 the outside member and 5 the bad node.
    maker->AddRelation(0, {.id = 900,
                           .members = {n, w, mp, bound, outside, b},
                           .lines = {100},
                           .types = {kBoundary},
                           .tags = {{"name", "Parent"}, {"type", "boundary"}}});
  }

  // The tile, with the bad node's first key and the parent's second tag value pointing past the table.
  std::unique_ptr<MapTileOSM> Tile() {
    auto tile = DecodeAndClassify(maker->Bytes(), rules.Style());
    // Every object was added under 0, so all of them sit in the first group of block 0. The
    // reference is into the decoded tile, so what is written here is what the selection reads.
    auto& group = tile->TPrimitiveBlockLoLa[0]->PrimitivegroupLoLa.front();
    for (auto& nd : group.Nodes) {
      // This spoils the amenity key. The name tag after it stays readable, but the text of a node
      // is expected to stop at the bad tag and not to reach it.
      if (nd.Id == 124) nd.Keys[0] = 100000;
    }
    for (auto& r : group.Relations) {
      // Index 1 is the value of the type tag. Its key stays good, so the tag is still counted and
      // shows PB**** as its value.
      if (r.Id == 900) r.Vals[1] = 100000;
      if (r.Id == 602) r.Keys[0] = 100000;  // a bad first tag before its readable name
    }
    return tile;
  }

  // The entry belongs to the tile, so the pointer is good while the tile lives and is not decoded
  // again. Null means that relation 900 was not classified as a boundary.
  const TosmRelArea* Parent(const MapTileOSM& tile) {
    for (const auto& e : tile.OsmRelBoundary1) {
      if (e->PtRel->Id == 900) return e.get();
    }
    return nullptr;
  }

  Rules rules{{40}, {100}, {}, {100}};
  std::unique_ptr<TileMaker> maker;
};

TEST_F(SelectionDataTest, RelationMembersHaveTheirRolesAndTexts) {
  auto tile = Tile();
  const TosmRelArea* parent = Parent(*tile);
  ASSERT_NE(parent, nullptr);
  TMapSelection sel;
  // BuildDataSelect works from the record and not from arguments, so the tile, the relation, its
  // string table and its entry have to be set first. The four flags pick the kind of object, here
  // the relation.
  sel.Selection.CarOsmSelect = tile.get();
  sel.Selection.UneRelationSelectPbf = parent->PtRel;
  sel.Selection.StringTableSelectWay = parent->StrTable;
  sel.Selection.ID_RelationArea = parent;
  sel.BuildDataSelect(true, false, false, false);
  const TSelectionTavra& s = sel.Selection;
  EXPECT_EQ(s.DataTypeRelation, kBoundary);
  ASSERT_EQ(s.DataComptRef, 6);
  EXPECT_EQ(s.DataRef[0], u"Town Hall (45.188,5.724) id:123");
  // The number of points stands in brackets after the id, and each tag follows on a line of its
  // own that starts with a line feed, a carriage return and a space.
  EXPECT_EQ(s.DataRef[1], u"ID=5 (3)\n\r highway=service\n\r oneway=yes");
  EXPECT_EQ(s.DataRef[2], u"Lac id:601") << "a member multipolygon keeps its name";
  EXPECT_EQ(s.DataRef[3], u"Commune id:602") << "a bad tag is passed over, a later name is read";
  EXPECT_EQ(s.DataRef[4], u"") << "a member outside the tile";
  EXPECT_EQ(s.DataRole[4], u"");
  // Only the first seven characters are compared: the six of the marker and the space that
  // separates it from the rest.
  EXPECT_EQ(s.DataRef[5].substr(0, 7), u"PB**** ") << "a bad first tag ends a node's name";
  EXPECT_EQ((std::vector<std::u16string>(s.DataRole.begin(), s.DataRole.begin() + 4)),
            (std::vector<std::u16string>{u"admin_centre", u"street", u"inner", u"subarea"}));
  EXPECT_EQ(s.DataMemberType[2], TMemberType::membertypeRELATION);
  // A tag with an unreadable value still counts, so keys and values stay in step and index 1 means
  // the same tag in both lists.
  ASSERT_EQ(s.DataComptKeyVal, 2);
  EXPECT_EQ(s.DataKey[0], u"name");
  EXPECT_EQ(s.DataVal[0], u"Parent");
  EXPECT_EQ(s.DataVal[1], u"PB****");
  // The relation's name comes from the classified entry in ID_RelationArea. The next test leaves
  // that entry out and expects an empty name, although the relation does have a name tag.
  EXPECT_EQ(s.DataName, parent->Name);
}

TEST_F(SelectionDataTest, UnequalMemberListsAreReadUpToTheShortest) {
  auto tile = Tile();
  auto& group = tile->TPrimitiveBlockLoLa[0]->PrimitivegroupLoLa.front();
  for (auto& r : group.Relations) {
    if (r.Id == 900) {
      // Two roles remain for six members, so two members are read. Going by the number of members
      // would run past the end of the roles. The second role is unreadable and gives the marker
      // text rather than ending the list early.
      r.RolesSid.resize(2);
      r.RolesSid[1] = 100000;  // past the table
    }
  }
  const TosmRelArea* parent = Parent(*tile);
  TMapSelection sel;
  sel.Selection.CarOsmSelect = tile.get();
  sel.Selection.UneRelationSelectPbf = parent->PtRel;
  sel.Selection.StringTableSelectWay = parent->StrTable;
  sel.BuildDataSelect(true, false, false, false);
  EXPECT_EQ(sel.Selection.DataComptRef, 2);
  EXPECT_EQ(sel.Selection.DataRole[1], u"PB****");
  EXPECT_EQ(sel.Selection.DataName, u"");
  EXPECT_EQ(sel.Selection.DataCurName, -1);
}

// --- the tile under the point -------------------------------------------------------------------

TEST(SelectionTiles, APointOnASharedEdgeIsInTheTileEastOrNorthOfIt) {
  Rules rules({}, {}, {});
  // The bounds are west, south, east and north. The two tiles meet at longitude 74'500'000 and
  // have the same latitudes.
  TileMaker west(74'000'000, 437'000'000, 74'500'000, 437'500'000);
  TileMaker east(74'500'000, 437'000'000, 75'000'000, 437'500'000);
  west.AddNode(0, {.id = 1, .point = {74'100'000, 437'100'000}});
  east.AddNode(0, {.id = 2, .point = {74'600'000, 437'100'000}});
  auto a = DecodeAndClassify(west.Bytes(), rules.Style());
  auto b = DecodeAndClassify(east.Bytes(), rules.Style());
  View view(rules, {a.get(), b.get()});
  TMapSelection sel;
  // A tile takes the points from DepX up to but not including FinX, and likewise from DepY to
  // FinY. A shared edge therefore belongs to exactly one tile, and no point falls into two.
  const std::pair<TCoordLL, const MapTileOSM*> cases[] = {
      {{a->FinX, a->DepY + 10}, b.get()},  // the shared edge: east tile
      {{a->DepX, a->DepY}, a.get()},       // west and south edges are in
      {{b->FinX, a->DepY + 10}, nullptr},  // the east edge of the last tile is out
      {{a->DepX + 10, a->FinY}, nullptr},  // so is the north edge
  };
  for (const auto& [p, tile] : cases) {
    // The same selection serves all the cases, and the third comes after a hit. A failed lookup
    // therefore has to set CarOsmSelect back to null, or the tile of the second case would still
    // be there.
    EXPECT_EQ(sel.TileLookup(view.in, p), tile != nullptr);
    EXPECT_EQ(sel.Selection.CarOsmSelect, tile);
  }
}

TEST(SelectionTiles, ARecordResolvesOnlyWhileItsTileHoldsTheSameContent) {
  Rules rules({}, {}, {});
  TileMaker maker;
  maker.AddNode(0, {.id = 1, .point = P(0, 0)});
  auto tile = DecodeAndClassify(maker.Bytes(), rules.Style());
  View view(rules, {tile.get()});
  TMapSelection sel;
  // The lookup is what puts the tile into the record. The copy taken next is the one checked
  // against the later states of the list.
  ASSERT_TRUE(sel.TileLookup(view.in, G(P(0, 0))));
  const TSelectionTavra kept = sel.Selection;
  EXPECT_TRUE(TMapSelection::Resolves(kept, view.in));
  View other(rules, {});
  EXPECT_FALSE(TMapSelection::Resolves(kept, other.in)) << "the tile left the ready list";
  const auto bytes = maker.Bytes();
  // The same bytes go into the same object, so neither the tile's address nor its content tells
  // the two states apart. The record must be refused all the same, because the decode replaces the
  // objects that a record points to.
  tile->DecodeTileBytes(bytes.data(), bytes.size(), "again");  // the slot holds new content
  EXPECT_FALSE(TMapSelection::Resolves(kept, view.in));
}

// --- searches under the pointer -----------------------------------------------------------------

class SelectionSearch : public ::testing::Test {
 protected:
  // The boundary features 100, 105, 104 and 107 appear in the line list too, which gives them a
  // visible line rule. Areas 40 and 92 differ in the tests: 92 is treated as a building.
  Rules rules{{40, 92}, {12, 30, 83, 100, 105, 104, 107, 120, 121}, {7, 8, 146}, {100, 105, 104, 107}};
};

TEST_F(SelectionSearch, AreaWaysAndTheirLabelPoints) {
  // Both areas get a label rule, so the missing label hit for 92 comes from the search and not
  // from a missing rule.
  rules.LabelAreaWith(40, 8);
  rules.LabelAreaWith(92, 8);
  TileMaker maker;
  // The centre of this ring is P(500, 500). The first case lies on it; the second is 400 units
  // away on both axes, about 31 pixels in a straight line, which is too far for the label.
  maker.AddWay(0, Ring(11, 0, 0, 1000, {40}, {{"name", "Parc"}}));
  maker.AddWay(0, Ring(12, 2000, 0, 1000, {92}));
  auto tile = DecodeAndClassify(maker.Bytes(), rules.Style());
  View view(rules, {tile.get()});
  TMapSelection sel;
  struct Case {
    Point p;
    std::vector<std::int64_t> ids;
  };
  const Case cases[] = {
      {P(500, 500), {11, 11 + kAreaLabelIdOffset}},  // in the park, at its label point
      {P(100, 100), {11}},                           // inside, far from the label point
      {P(2500, 500), {12}},                          // a building: its outline only
      {P(3010, 500), {}},                            // just outside the building, near its label point
  };
  for (const Case& c : cases) {
    // The point has just its global position and no pixel. That is enough for area ways, which are
    // tested on their own geometry and not on projected rings.
    EXPECT_EQ(HitIds(sel.SearchSelectDblClick(view.in, {G(c.p)}, false)), c.ids) << c.p.first;
  }
  const TSelectionHits hits = sel.SearchSelectDblClick(view.in, {G(P(500, 500))}, false);
  ASSERT_EQ(hits.size(), 2u);
  // The outline comes first and the label second. The label is listed as a node point with a
  // shifted SelectID, which keeps the two hits apart in a list, while OsmKind, OsmId and the
  // object behind it still name way 11. Code that wants the real object has to use those.
  const TSelectionTavra& label = hits[1];
  EXPECT_EQ(label.TypeSelect, TTypeSelection::TNodePoint);
  EXPECT_EQ(label.OsmKind, TOsmKind::Way);
  EXPECT_EQ(label.OsmId, 11);
  EXPECT_EQ(label.NameSelect, u"Parc");
  EXPECT_EQ(label.NodeSelectPbf.Kind(), TOsmKind::Way);
  EXPECT_EQ(label.IdxSelect, 8);
  EXPECT_EQ(hits[0].DataKey, std::vector<std::u16string>{u"name"});

  // The hint also shows the building near its label point.
  sel.ModeHint = true;
  EXPECT_EQ(HitIds(sel.SearchSelectDblClickHint(view.in, {G(P(2500, 500))})), std::vector<std::int64_t>{12});
}

TEST_F(SelectionSearch, MultipolygonWithThreeRingsNearItsLabelPointGivesSixHits) {
  rules.LabelAreaWith(40, 8);
  TileMaker maker;
  const Member r1 = maker.AddWay(0, Ring(1, 0, 0, 1000));
  const Member r2 = maker.AddWay(0, Ring(2, 100, 100, 100));
  const Member r3 = maker.AddWay(0, Ring(3, 600, 600, 100));
  maker.AddRelation(0, {.id = 70, .members = {r1, r2, r3}, .areas = {40}, .types = {kMultipolygon}});
  auto tile = DecodeAndClassify(maker.Bytes(), rules.Style());
  ASSERT_EQ(tile->TailleOsmRelArea(), 1u);
  const TosmRelArea& rel = *tile->OsmRelArea1[0];
  View view(rules, {tile.get()});
  // The pixel (50, 50) lies in the first square alone; the others cover 10 to 20 and 60 to 70. At
  // the label point all three rings count anyway, and each gives an outline and a label: 3 x 2 =
  // 6. At (15, 15), away from the label point, the first two squares hold the pixel, so the count
  // is 2 x 2 = 4.
  view.Rings(rel, {Square(0, 0, 100), Square(10, 10, 10), Square(60, 60, 10)});
  TMapSelection sel;
  const TSelectionHits hits = sel.SearchSelectDblClick(view.in, {rel.Center, {50, 50}}, false);
  ASSERT_EQ(hits.size(), 6u);
  EXPECT_EQ(hits[0].TypeSelect, TTypeSelection::TRelPoly);
  EXPECT_EQ(hits[1].TypeSelect, TTypeSelection::TNodePoint);
  EXPECT_EQ(hits[1].OsmKind, TOsmKind::Relation);
  EXPECT_EQ(hits[1].NodeSelectPbf.Kind(), TOsmKind::Relation);
  // Far from the label point, only the rings holding the pixel.
  EXPECT_EQ(sel.SearchSelectDblClick(view.in, {G(P(20, 20)), {15, 15}}, false).size(), 4u);
}

TEST_F(SelectionSearch, BoundariesOnlyWithAdminAndTheHitTableStopsAt500) {
  TileMaker maker;
  const Member ring = maker.AddWay(0, Ring(1, 0, 0, 1000));
  maker.AddRelation(0, {.id = 80, .members = {ring}, .lines = {100}, .types = {kBoundary}, .tags = {{"name", "B"}}});
  // These nodes lie exactly under the pointer and outnumber kMaxHits. The search with admin on
  // must ignore all of them, and the one with admin off must stop at the limit.
  for (int i = 0; i < 520; ++i) maker.AddNode(0, {.id = 1000 + i, .point = P(500, 500), .features = {7}});
  auto tile = DecodeAndClassify(maker.Bytes(), rules.Style());
  View view(rules, {tile.get()});
  // A boundary is hit through its projected rings. Without this call there would be nothing to
  // compare with the pixel (50, 50).
  view.Rings(*tile->OsmRelBoundary1[0], {Square(0, 0, 100)});
  TMapSelection sel;
  const TSelectionPoint at{G(P(500, 500)), {50, 50}};
  const TSelectionHits admin = sel.SearchSelectDblClick(view.in, at, true);
  EXPECT_EQ(HitIds(admin), std::vector<std::int64_t>{80});
  // The check above lets the test go on when it fails, so this one guards the read of admin[0].
  ASSERT_FALSE(admin.empty());
  EXPECT_EQ(admin[0].NameSelect, u"B");
  EXPECT_EQ(sel.SearchSelectDblClick(view.in, at, false).size(), static_cast<std::size_t>(kMaxHits));
  // Without a complete OSM layer nothing is searched.
  view.in.TileOSMComplet = false;
  EXPECT_TRUE(sel.SearchSelectDblClick(view.in, at, false).empty());
}

TEST_F(SelectionSearch, RoutesOfEveryTypeAreFoundAndTheRouteModeMatchesItsType) {
  using R = pbf::TTypeRelationRoute;
  TileMaker maker;
  std::vector<Member> ways;
  const std::pair<std::int64_t, R> routes[] = {{91, R::Tbicycle}, {92, R::Ttrain}, {93, R::Trailway}, {94, R::Tbus}};
  for (const auto& [id, type] : routes) {
    // The ways lie exactly on top of each other, so distance cannot decide the order of the hits.
    // Each route has its own way, and the route type is the second entry of .types.
    const Member w = maker.AddWay(0, {.id = id * 10, .points = {P(0, 500), P(1000, 500)}});
    maker.AddRelation(0, {.id = id,
                          .members = {w},
                          .lines = {120},
                          .types = {kRoute, static_cast<std::uint32_t>(type)},
                          .tags = {{"name", "R"}}});
  }
  auto tile = DecodeAndClassify(maker.Bytes(), rules.Style());
  View view(rules, {tile.get()});
  TMapSelection sel;
  const TSelectionPoint at{G(P(500, 500))};
  auto ids = HitIds(sel.SearchSelectDblClick(view.in, at, false));
  // Trains and railways, then buses, then the other types.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{92, 93, 94, 91}));

  // The train mode takes railways as well, so it gives two routes. The road mode finds none, as no
  // route here has that type, and must not fall back on the others.
  const std::pair<R, std::vector<std::int64_t>> modes[] = {
      {R::Tbicycle, {91}}, {R::Ttrain, {92, 93}}, {R::Tbus, {94}}, {R::Troad, {}}};
  for (const auto& [type, expected] : modes) {
    sel.TypeRelationSelectRoute = type;
    ids = HitIds(sel.SearchWaterWayRoute(view.in, at));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, expected) << static_cast<int>(type);
  }
}

TEST_F(SelectionSearch, OneKindSearchKeepsBoundaryAndMultipolygonHits) {
  TileMaker maker;
  const Member ring = maker.AddWay(0, Ring(1, 0, 0, 1000));
  maker.AddRelation(0, {.id = 81, .members = {ring}, .lines = {105}, .types = {kBoundary}});
  maker.AddRelation(0, {.id = 82, .members = {ring}, .lines = {104}, .types = {kBoundary}});  // maritime level 2
  maker.AddRelation(0, {.id = 83, .members = {ring}, .areas = {40}, .types = {kMultipolygon}});
  auto tile = DecodeAndClassify(maker.Bytes(), rules.Style());
  View view(rules, {tile.get()});
  // All three relations get a ring around the pixel, so being kept or dropped depends on the row
  // and not on the position.
  for (const auto& e : tile->OsmRelBoundary1) view.Rings(*e, {Square(0, 0, 100)});
  for (const auto& e : tile->OsmRelArea1) view.Rings(*e, {Square(0, 0, 100)});
  TMapSelection sel;
  TFeatureBase row;
  row.L = 105;
  row.A = 40;
  row.ComptRelationBoundary = 1;
  row.ComptRelationArea = 1;
  auto ids = HitIds(sel.SearchUNESelect(view.in, {G(P(500, 500)), {50, 50}}, row, -1));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{81, 82, 83}));
}

// --- selection by id ----------------------------------------------------------------------------

TEST_F(SelectionSearch, SelectionByIdFindsEachKindOnceAndNamesRelations) {
  // Two tiles side by side. The node and the way are in the west one and the route is in the east
  // one, while the searched point P(50, 50) is in the west. The route is still found, so the
  // search must not stop at the tile under the point.
  TileMaker west(74'000'000, 437'000'000, 74'500'000, 437'500'000);
  TileMaker east(74'500'000, 437'000'000, 75'000'000, 437'500'000);
  west.AddNode(0, {.id = 5, .point = P(10, 10), .features = {7}, .tags = {{"name", "N"}}});
  west.AddWay(0, {.id = 6, .points = {P(0, 0), P(100, 0)}, .lines = {12}, .tags = {{"name", "Rue"}}});
  // The route lies in the east tile only, its reported centre in the west one.
  const Member w = east.AddWay(0, {.id = 7, .points = {{74'600'000, 437'100'000}, {74'700'000, 437'100'000}}});
  east.AddRelation(0, {.id = 8, .members = {w}, .lines = {121}, .types = {kRoute, 4}, .tags = {{"name", "Bus 1"}}});
  auto a = DecodeAndClassify(west.Bytes(), rules.Style());
  auto b = DecodeAndClassify(east.Bytes(), rules.Style());
  View view(rules, {a.get(), b.get()});
  TMapSelection sel;
  int events = 0;
  // One counter serves the three events, so an expected 1 means that exactly one of them fired,
  // and once. It does not tell which one. A search that finds nothing must fire none.
  sel.FOnDoneSelectionOSMNode = sel.FOnDoneSelectionOSMWay = sel.FOnDoneSelectionOSMRelation = [&] { ++events; };
  struct Case {
    const char* type;
    std::int64_t id;
    bool found;
    TTypeSelection kind;
    std::u16string name;
  };
  // The type is compared with its case, so Node with a capital finds nothing although node 5
  // exists. A missing id clears the kind that the case before it had set.
  const Case cases[] = {
      {"node", 5, true, TTypeSelection::TNodePoint, u"N"},
      {"way", 6, true, TTypeSelection::TwayLine, u"Rue"},
      {"relation", 8, true, TTypeSelection::TRelLine, u"Bus 1"},
      {"Node", 5, false, TTypeSelection::TNone, u""},
      {"way", 99, false, TTypeSelection::TNone, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.id));
    sel.SelectionIDMode = true;
    sel.Selection.MinZoomX = 19;  // from an earlier selection
    sel.Selection_ID = {c.type, c.id, G(P(50, 50))};
    events = 0;
    EXPECT_EQ(sel.SearchSelectID(view.in, sel.Selection_ID), c.found);
    EXPECT_EQ(events, c.found ? 1 : 0);
    EXPECT_EQ(sel.Selection.TypeSelect, c.kind);
    if (c.found) {
      EXPECT_EQ(sel.Selection.SelectID, c.id);
      EXPECT_EQ(sel.Selection.OsmId, c.id);
      EXPECT_EQ(sel.Selection.DataName, c.name);
      // The 19 set above has to be replaced by the rule's own first zoom, which is 3 for all the
      // rules here.
      EXPECT_EQ(sel.Selection.MinZoomX, 3);
    }
  }
  sel.SelectionIDMode = false;
  EXPECT_FALSE(sel.SearchSelectID(view.in, sel.Selection_ID));
}

}  // namespace
}  // namespace tavra::viewer

namespace tavra::viewer {
namespace {

// --- population discs ---------------------------------------------------------------------------

TEST(PopulationDiscs, SizeGrowsWithTheRootOfThePopulation) {
  struct Case {
    std::uint16_t rule;
    std::int64_t population;
    std::uint8_t zoom;
    bool band68;
    long double pixel;
    bool disc;
    std::int32_t diameter;
  };
  // The expected sizes agree with r = 200 times the root of the population and s = 4r / pixel,
  // rounded. For 1,000,000 people r is 200,000 and s = 800,000 / 20,000 = 40. For 10,000 people r
  // is 20,000, and with the pixel raised to 14,000 s is 5.7, so 6, and the diameter is 6 + 4 = 10.
  // A size under 4 is drawn as 4.
  const Case cases[] = {
      {146, 0, 7, false, 100'000, true, 4},          // a town of none counts 10,000: s = 1 < 4
      {146, -5, 7, false, 100'000, true, 4},         // a negative population counts as none
      {140, -5, 7, false, 100'000, true, 4},         // a village of none counts 200
      {138, 5'000, 12, false, 100, false, 0},        // hamlets have no disc
      {136, 5'000, 12, false, 100, false, 0},        // nor localities
      {149, 1'000'000, 5, false, 20'000, true, 44},  // r = 200,000: s = 40, d = 40 + 4
      {149, 1'000'000, 3, true, 20'000, true, 44},   // the Z6Z8 band takes 4 whatever the zoom
      {146, 10'000, 12, false, 1'000, true, 10},     // a pixel counts at least 14,000 units: s = 6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rule) + " " + std::to_string(c.population));
    TPlaceDisc disc;
    // The return value says whether there is a disc at all. The diameter is read only when there
    // is one.
    ASSERT_EQ(PlaceDiscSize(c.rule, c.population, c.zoom, c.band68, c.pixel, disc), c.disc);
    if (c.disc) {
      EXPECT_EQ(disc.Diameter, c.diameter);
    }
  }
}

TEST(PopulationDiscs, DiscRingIsClosedAtItsRadius) {
  const TCoordLL centre{39'960'000, 236'000'000};
  // Thirty steps give 31 points, as the last repeats the first to close the ring. It starts due
  // north of the centre, so point 15, half of the steps, is due south. The tolerance of 50 there
  // is a thousandth of the radius.
  const auto ring = DiscRing(centre, 50'000, 30);
  ASSERT_EQ(ring->Count(), 31);
  EXPECT_EQ(ring->GetCoordLL(0), ring->GetCoordLL(30));
  EXPECT_EQ(ring->GetCoordLL(0).YLa, centre.YLa + 50'000);
  // Half way round: as far south.
  EXPECT_NEAR(ring->GetCoordLL(15).YLa, centre.YLa - 50'000, 50);
}

TEST(PopulationDiscs, APlaceDrawnFromTwoTilesIsHitOnce) {
  Rules rules({}, {}, {146});
  TileMaker maker;
  maker.AddNode(0, {.id = 40, .point = P(0, 0), .features = {146}, .tags = {{"name", "Ville"}, {"place", "town"}}});
  auto tile = DecodeAndClassify(maker.Bytes(), rules.Style());
  ASSERT_EQ(tile->ComptJOsmNodePlace(), 1u);
  auto& entry = *tile->JOsmNodePlace[0];
  // The place object belongs to the tile's entry, and the search reads the size of the disc from
  // it. With 1000 global units, P(100, 100) is about 76 away and inside, while P(5000, 5000) is
  // about 3800 away and outside.
  TPointStoreNodePlace* place = entry.ChainFeature->At(0);
  place->pixpopGU = 1000;
  View view(rules, {tile.get()});
  TMapSelection sel;
  // The search goes through the discs listed as drawn, so the list is filled by hand here. The
  // same pair twice stands for a place drawn from two tiles, and it must still give one hit.
  sel.TabPlacePopDrawn = {{place, &entry}, {place, &entry}};
  const TSelectionHits hits = sel.SearchUNNodePlace(view.in, {G(P(100, 100))});
  ASSERT_EQ(HitIds(hits), std::vector<std::int64_t>{40});
  EXPECT_EQ(hits[0].NameSelect, u"Ville");
  EXPECT_TRUE(hits[0].BoolPointStoreNodePlaceSelect);
  EXPECT_TRUE(sel.SearchUNNodePlace(view.in, {G(P(5000, 5000))}).empty());  // outside its disc
}

}  // namespace
}  // namespace tavra::viewer

namespace tavra::viewer {
namespace {

// --- tile information -----------------------------------------------------------------------------

TEST(TileInformation, TextsOfTheOutlinedTileUnderThePoint) {
  Rules rules({}, {}, {});
  TileMaker maker;
  maker.AddNode(0, {.id = 1, .point = P(0, 0)});
  auto tile = DecodeAndClassify(maker.Bytes(), rules.Style());
  // These fields are set by hand to fixed values that the text must show. The size of 1536 bytes
  // divided by 1024 gives the 1.5 Ko.
  tile->NomQRST = "tqsrrt";
  tile->PbfSize = 1536;
  tile->ZoomQRST = 6;
  tile->LoX = 33;
  tile->LaY = 23;
  View view(rules, {tile.get()});
  TMapSelection sel;
  const TCoordLL inside = G(P(10, 10));
  // The text has the tile's own column and row first, then those computed from the point at zoom 6
  // and at zoom 3. The zoom of the view, 16, plays no part.
  const auto z6 = pbf::ImageSat::CoordLLToTile(inside.XLo, inside.YLa, 6);
  const auto z3 = pbf::ImageSat::CoordLLToTile(inside.XLo, inside.YLa, 3);
  // Both outlines have the same box, 10 units wide with the point in its middle, so the position
  // cannot choose between them and the contour kind has to. A degree is 5,400,000 global units and
  // a second of arc 1500, so the scale of 4500 is shown as 3 seconds.
  sel.TileOutlines = {
      {.Kind = TTileOutlineRecord::TKind::Relief,
       .Box = {inside.XLo - 5, inside.YLa - 5, 10, 10},
       .Scale = 4500,
       .LoX = 7,
       .LaY = 8},
      {.Kind = TTileOutlineRecord::TKind::Imagery,
       .Box = {inside.XLo - 5, inside.YLa - 5, 10, 10},
       .Fichier = "cache/sat/12/2130/1493.jpg",
       .ColX = 2130,
       .RowY = 1493},
  };
  struct Case {
    Type_Contour contour;
    TCoordLL point;
    std::string text;
  };
  // The imagery text shows the file name without its folders. With no contour chosen the text is
  // empty even though a tile and two outlines lie under the point.
  const Case cases[] = {
      {Type_Contour::TContourOSM, inside,
       "Tavra OSM\n\rTile : tqsrrt 1.5 Ko\n\rZ : 6  C : 33  R : 23\n\rZ : 6  C : " + std::to_string(z6.Column) +
           "  R : " + std::to_string(z6.Row) + "\n\rZ : 3  C : " + std::to_string(z3.Column) +
           "  R : " + std::to_string(z3.Row)},
      {Type_Contour::TContourRelief, inside, "Relief\n\rProjection : Geodetic\n\rScale : 3 seconds\n\rCol : 7 Row : 8"},
      {Type_Contour::TContourSat, inside, "Imagery\n\rTile : 1493.jpg\n\rCol : 2130\n\rRow : 1493"},
      {Type_Contour::TContourNone, inside, ""},
      {Type_Contour::TContourOSM, {0, 0}, ""},  // outside every outline
  };
  for (const Case& c : cases) {
    view.in.Tcontour = c.contour;
    EXPECT_EQ(SelectionTextUtf8(sel.SearchTileOSM(view.in, c.point)), c.text) << static_cast<int>(c.contour);
  }
  // A polar relief tile counts only inside its outline.
  sel.TileOutlines = {{.Kind = TTileOutlineRecord::TKind::Relief,
                       .Box = {0, 0, 100, 100},
                       .Polar = true,
                       .PolarRings = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
                       .Scale = 500}};
  // The point (5, 5) is in the ring and (50, 50) is not, though both are in the box of 100 by 100.
  // The box alone would give a text for both. For a polar tile the scale is shown in metres as it
  // stands, not turned into seconds.
  view.in.Tcontour = Type_Contour::TContourRelief;
  EXPECT_EQ(SelectionTextUtf8(sel.SearchTileOSM(view.in, {5, 5})),
            "Relief\n\rProjection : Polar\n\rScale : 500 meters\n\rCol : 0 Row : 0");
  EXPECT_EQ(SelectionTextUtf8(sel.SearchTileOSM(view.in, {50, 50})), "");
}

TEST(TileInformation, BoxOfAMultipolygonOnlyForDerivedIds) {
  Rules rules({40}, {}, {});
  TileMaker maker;
  // Both relations are built on this one way, so they have the same extent and nothing but the id
  // can explain why 77 gets an empty box.
  const Member w = maker.AddWay(0, Ring(1, 0, 0, 1000));
  maker.AddRelation(0, {.id = 200'000'000'001, .members = {w}, .areas = {40}, .types = {kMultipolygon}});
  maker.AddRelation(0, {.id = 77, .members = {w}, .areas = {40}, .types = {kMultipolygon}});
  auto tile = DecodeAndClassify(maker.Bytes(), rules.Style());
  View view(rules, {tile.get()});
  EXPECT_EQ(TMapSelection::CalcBoxRelSelect(view.in, 77), (TRect{0, 0, 0, 0}));
  const TRect box = TMapSelection::CalcBoxRelSelect(view.in, 200'000'000'001);
  EXPECT_EQ(box.Left, G(P(0, 0)).XLo);
  // The ring's side of 1000 store units times 0.54.
  EXPECT_EQ(box.Right - box.Left, 540);
}

}  // namespace
}  // namespace tavra::viewer

namespace tavra::viewer {
namespace {

class SelectionKinds : public ::testing::Test {
 protected:
  // Feature 30 is the rail line and 12 the street in these tests. 146 is a place, while 7 is an
  // ordinary node.
  Rules rules{{40}, {12, 30, 100}, {7, 146}, {100}};
};

TEST_F(SelectionKinds, TheHintShowsBoundariesUpToZoom7AndTheRestFromZoom8) {
  TileMaker maker;
  // This way has no feature of its own, so it never shows up as a hit beside the boundary it
  // belongs to.
  const Member ring = maker.AddWay(0, Ring(1, 0, 0, 1000));
  maker.AddRelation(0, {.id = 80, .members = {ring}, .lines = {100}, .types = {kBoundary}, .tags = {{"name", "B"}}});
  maker.AddWay(0, Ring(2, 400, 400, 200, {40}));
  maker.AddNode(0, {.id = 3, .point = P(500, 500), .features = {7}});
  auto tile = DecodeAndClassify(maker.Bytes(), rules.Style());
  View view(rules, {tile.get()});
  view.Rings(*tile->OsmRelBoundary1[0], {Square(0, 0, 100)});
  TMapSelection sel;
  sel.ModeHint = true;
  const TSelectionPoint at{G(P(500, 500)), {50, 50}};
  // One point and one tile serve both zooms. At 7 the area and the node are left out although they
  // lie under the pointer, and at 8 the boundary is left out although its ring still holds the
  // pixel.
  view.in.ZoomActif = 7;
  const TSelectionHits hits = sel.SearchSelectDblClickHint(view.in, at);
  ASSERT_EQ(HitIds(hits), std::vector<std::int64_t>{80});
  EXPECT_EQ(hits[0].NameSelect, u"B");
  view.in.ZoomActif = 8;
  EXPECT_EQ(HitIds(sel.SearchSelectDblClickHint(view.in, at)), (std::vector<std::int64_t>{2, 3}));
  // The hint search depends on this switch: with it off the same call gives nothing.
  sel.ModeHint = false;
  EXPECT_TRUE(sel.SearchSelectDblClickHint(view.in, at).empty());
}

TEST_F(SelectionKinds, TwoRailWaysGiveOneHitAndTwoStreetsTwo) {
  TileMaker maker;
  // All four ways pass within one store unit of the point, far less than a pixel, so every one of
  // them is near enough. That two rail ways give one hit comes from the rule for rails and not
  // from the distance.
  maker.AddWay(0, {.id = 11, .points = {P(0, 500), P(1000, 500)}, .lines = {30}});
  maker.AddWay(0, {.id = 12, .points = {P(0, 501), P(1000, 501)}, .lines = {30}});
  maker.AddWay(0, {.id = 21, .points = {P(500, 0), P(500, 1000)}, .lines = {12}});
  maker.AddWay(0, {.id = 22, .points = {P(501, 0), P(501, 1000)}, .lines = {12}});
  auto tile = DecodeAndClassify(maker.Bytes(), rules.Style());
  View view(rules, {tile.get()});
  TMapSelection sel;
  auto ids = HitIds(sel.SearchSelectDblClick(view.in, {G(P(500, 500))}, false));
  std::sort(ids.begin(), ids.end());
  ASSERT_EQ(ids.size(), 3u);
  // Which of the two rail ways is kept is left open. Their ids are below those of the streets, so
  // after the sort the one that is kept comes first.
  EXPECT_TRUE(ids[0] == 11 || ids[0] == 12);
  EXPECT_EQ(ids[1], 21);
  EXPECT_EQ(ids[2], 22);
}

// By id, an object is selected as the kind it is drawn first: a node that is
// also a place as a node, a way drawn as a line and an area as a line.
TEST_F(SelectionKinds, ByIdEachObjectIsSelectedAsItIsDrawnAndAHiddenAreaIsNotFound) {
  TileMaker maker;
  // The node has an ordinary feature and a place feature. It is selected through the ordinary one,
  // so the place flag has to stay false.
  maker.AddNode(0, {.id = 5, .point = P(10, 10), .features = {7, 146}, .tags = {{"place", "town"}}});
  maker.AddWay(0, Ring(6, 0, 0, 100, {40}));
  // The same ring shape with a line feature added. It qualifies both as an area and as a line, and
  // the line wins; way 6, with its area alone, is selected as a polygon.
  WayDef both = Ring(7, 200, 0, 100, {40});
  both.lines = {12};
  maker.AddWay(0, both);
  auto tile = DecodeAndClassify(maker.Bytes(), rules.Style());
  View view(rules, {tile.get()});
  TMapSelection sel;
  sel.SelectionIDMode = true;
  const struct {
    const char* type;
    std::int64_t id;
    TTypeSelection kind;
  } cases[] = {
      {"node", 5, TTypeSelection::TNodePoint},
      {"way", 6, TTypeSelection::TWayPoly},
      {"way", 7, TTypeSelection::TwayLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.id));
    ASSERT_TRUE(sel.SearchSelectID(view.in, {c.type, c.id, G(P(10, 10))}));
    EXPECT_EQ(sel.Selection.TypeSelect, c.kind);
    EXPECT_FALSE(sel.Selection.BoolPointStoreNodePlaceSelect);
  }
  // The rule is hidden after the tile was decoded and classified. The search must therefore read
  // visibility from the style at the time of the call, with no need to decode the tile again.
  Rules::Find(rules.Style().AreaRules, 40)->visible = false;
  EXPECT_FALSE(sel.SearchSelectID(view.in, {"way", 6, G(P(10, 10))}));
  // The last successful search had left a line selected, so the failed one has to clear the type.
  EXPECT_EQ(sel.Selection.TypeSelect, TTypeSelection::TNone);
}

}  // namespace
}  // namespace tavra::viewer

namespace tavra::viewer {
namespace {

// What a node hit says, whichever search made it.
struct NodeHit {
  // Holds what may differ between two searches for the same node. What has to be the same in all
  // of them is checked in NodeHitOf and is not stored here.
  TTypeSelection type;
  std::uint16_t idx;
  std::uint8_t minZoom;
  std::u16string name;
  bool place;  // it names its place object
  friend bool operator==(const NodeHit&, const NodeHit&) = default;
};

// Lets a failed comparison print readable values. It has to be in the same namespace as NodeHit to
// be found, and the zoom is turned into an int because a std::uint8_t would print as a character.
std::ostream& operator<<(std::ostream& out, const NodeHit& h) {
  return out << static_cast<int>(h.type) << "/" << h.idx << "/z" << int{h.minZoom} << "/" << SelectionTextUtf8(h.name)
             << (h.place ? "/place" : "");
}

// Checks the fields that every search has to fill alike and returns the rest for the caller to
// compare. A failed check is recorded and the function still returns, so one run shows all the
// differences of a hit.
NodeHit NodeHitOf(const TSelectionTavra& s, const TCoordLL& at, std::int64_t id) {
  EXPECT_EQ(s.OsmKind, TOsmKind::Node);
  EXPECT_EQ(s.OsmId, id);
  EXPECT_EQ(s.SelectID, id);
  EXPECT_EQ(s.NodePoint, at);
  EXPECT_EQ(s.PointStoreSelect, nullptr);
  EXPECT_NE(s.PointStoreNodeSelect, nullptr);
  EXPECT_EQ(s.NodeSelectPbf.Kind(), TOsmKind::Node);
  EXPECT_TRUE(std::find(s.DataKey.begin(), s.DataKey.end(), u"name") != s.DataKey.end());
  // The flag and the pointer have to agree: readers may test the one and then use the other.
  EXPECT_EQ(s.BoolPointStoreNodePlaceSelect, s.PointStoreNodePlaceSelect != nullptr);
  return {s.TypeSelect, s.IdxSelect, s.MinZoomX, s.NameSelect, s.PointStoreNodePlaceSelect != nullptr};
}

// Nodes and places are listed alike by the double click, the hint, the
// selection by id and the population search: the kind, rule, zoom, name,
// position and data each search gives them.
TEST(SelectionNodeHits, EverySearchFillsANodeHitAlike) {
  Rules rules({}, {}, {7, 146});
  // The two zooms of feature 7 are set apart to show which one a search reports. The double click
  // and the hint give the label's 10, the selection by id the lower of the two, 5. Feature 146
  // keeps 3 for both.
  Rules::Find(rules.Style().NodeRules, 7)->RuleNode->MinZoomLabel = 10;
  Rules::Find(rules.Style().NodeRules, 7)->RuleNode->MinZoomSymbol = 5;
  TileMaker maker;
  maker.AddNode(0, {.id = 5, .point = P(10, 10), .features = {7}, .tags = {{"name", "N"}}});
  maker.AddNode(0,
                {.id = 40, .point = P(2000, 2000), .features = {146}, .tags = {{"name", "Ville"}, {"place", "town"}}});
  auto tile = DecodeAndClassify(maker.Bytes(), rules.Style());
  ASSERT_EQ(tile->ComptJOsmNodePlace(), 1u);
  auto& entry = *tile->JOsmNodePlace[0];
  TPointStoreNodePlace* town = entry.ChainFeature->At(0);
  // The array has one mark for each zoom from kFirstLabelZoom on, so the zoom has to be shifted
  // before it is used as an index. The zoom is that of the view. Without this mark the place would
  // not be picked by the double click.
  town->FaitVisible[static_cast<std::size_t>(16 - kFirstLabelZoom)] = 1;  // its label was placed at zoom 16
  town->pixpopGU = 1000;
  View view(rules, {tile.get()});
  TMapSelection sel;
  sel.ModeHint = true;
  // The population search reads this list and the disc size set above; the other searches find the
  // place through the tile.
  sel.TabPlacePopDrawn = {{town, &entry}};
  // The two points are 1990 units apart on each axis, more than 100 pixels, so a search at one of
  // them does not pick up the object at the other.
  const TCoordLL node = G(P(10, 10)), place = G(P(2000, 2000));
  const NodeHit n5{TTypeSelection::TNodePoint, 7, 10, u"N", false};

  struct Case {
    const char* search;
    TCoordLL at;
    std::int64_t id;
    std::vector<NodeHit> hits;
  };
  // A place is listed by the place search only, as a place in the hint's and by id.
  const NodeHit townHit{TTypeSelection::TNodePoint, 146, 3, u"Ville", true};
  const NodeHit townPlace{TTypeSelection::TNodePointPlace, 146, 3, u"Ville", true};
  const Case cases[] = {
      {"double click", node, 5, {n5}},
      {"double click", place, 40, {townHit}},
      {"hint", node, 5, {n5}},
      {"hint", place, 40, {townPlace}},
      {"by id", node, 5, {{TTypeSelection::TNodePoint, 7, 5, u"N", false}}},  // the lower of its two zooms
      {"by id", place, 40, {townPlace}},
      {"population", place, 40, {townHit}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.search) + " " + std::to_string(c.id));
    std::vector<NodeHit> hits;
    const std::string search = c.search;
    if (search == "by id") {
      // The mode is on for this one call and off again afterwards, so the cases that follow run as
      // pointer searches.
      sel.SelectionIDMode = true;
      ASSERT_TRUE(sel.SearchSelectID(view.in, {"node", c.id, c.at}));
      sel.SelectionIDMode = false;
      hits.push_back(NodeHitOf(sel.Selection, c.at, c.id));
    } else {
      // A name that is neither the double click nor the hint falls through to the population
      // search.
      const TSelectionHits found = search == "double click" ? sel.SearchSelectDblClick(view.in, {c.at}, false)
                                   : search == "hint"       ? sel.SearchSelectDblClickHint(view.in, {c.at})
                                                            : sel.SearchUNNodePlace(view.in, {c.at});
      ASSERT_FALSE(found.empty());
      for (const TSelectionTavra& hit : found) hits.push_back(NodeHitOf(hit, c.at, c.id));
    }
    // The whole lists are compared, so a second hit for the same object fails as well as a wrong
    // one.
    EXPECT_EQ(hits, c.hits);
  }
}

}  // namespace
}  // namespace tavra::viewer

namespace tavra::viewer {
namespace {

// Line ways are searched in rings of one pixel up to the rule's width factor:
// 2 for a street one pixel wide, 4 for a ferry.
TEST(SelectionLineWidths, AFerryIsFoundFartherThanAStreet) {
  // A store unit is 0.054 pixel. The ferry 56 units away is at 3.02 pixels, within its 4, and at
  // 93 units it is at 5.02, beyond them. The street at 56 units is outside its 2 pixels, and at 30
  // units, 1.62 pixels, it is inside.
  Rules rules({}, {12, 83}, {});
  struct Case {
    std::uint16_t rule;
    std::int32_t offset;  // from the point, in store units (10 global units are a pixel here)
    bool found;
  };
  const Case cases[] = {
      {83, 56, true},   // 3 pixels
      {83, 93, false},  // 5 pixels
      {12, 56, false},
      {12, 30, true},  // under 2 pixels
  };
  // Each case decodes a tile with one way, so a hit cannot come from the way of another case.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rule) + " at " + std::to_string(c.offset));
    TileMaker maker;
    maker.AddWay(0, {.id = 9, .points = {P(0, 500 + c.offset), P(1000, 500 + c.offset)}, .lines = {c.rule}});
    auto tile = DecodeAndClassify(maker.Bytes(), rules.Style());
    View view(rules, {tile.get()});
    TMapSelection sel;
    EXPECT_EQ(HitIds(sel.SearchSelectDblClick(view.in, {G(P(500, 500))}, false)),
              c.found ? std::vector<std::int64_t>{9} : std::vector<std::int64_t>{});
  }
}

TEST(SelectionNodeHits, APlaceTheLabelPassDidNotDrawAtThisZoomIsNotPicked) {
  Rules rules({}, {}, {146});
  TileMaker maker;
  maker.AddNode(0, {.id = 40, .point = P(0, 0), .features = {146}, .tags = {{"name", "Ville"}, {"place", "town"}}});
  auto tile = DecodeAndClassify(maker.Bytes(), rules.Style());
  ASSERT_EQ(tile->ComptJOsmNodePlace(), 1u);
  // The mark is set for zoom 16 alone. The rule shows the place from zoom 3, so at 15 and 17
  // nothing but the missing mark keeps it from being picked.
  tile->JOsmNodePlace[0]->ChainFeature->At(0)->FaitVisible[static_cast<std::size_t>(16 - kFirstLabelZoom)] = 1;
  View view(rules, {tile.get()});
  TMapSelection sel;
  for (const std::uint8_t zoom : {15, 16, 17}) {
    // The zoom changes while the tile, the view and the selection stay the same, so the mark has
    // to be looked up again for every search.
    view.in.ZoomActif = zoom;
    EXPECT_EQ(!sel.SearchSelectDblClick(view.in, {G(P(0, 0))}, false).empty(), zoom == 16) << int{zoom};
  }
}

}  // namespace
}  // namespace tavra::viewer
