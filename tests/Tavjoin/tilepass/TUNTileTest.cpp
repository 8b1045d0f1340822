// One tile through the pass: blocks merged, entities marked, relations and
// ways clipped into records, nodes kept by the tile's part of the selection.
#include "Tavjoin/tilepass/TUNTile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "TileFixtureSupport.h"
#include "UnitCommune/StoreWayIds.h"

namespace tavra::tavjoin {
namespace {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using pbf::TMemberType;

constexpr std::uint32_t kLine = 20;
constexpr std::uint32_t kArea = 7;
constexpr std::uint32_t kNodeFeature = 5;
constexpr std::uint32_t kUnlisted = 8;

using fixture::Ring;

TilePassInputs Inputs(Paths selection, std::uint64_t relationMask) {
  TilePassInputs in;
  in.selection = std::move(selection);
  in.filters.nodes = in.filters.lineWays = in.filters.areaWays = true;
  in.filters.relationMask = relationMask;
  in.filters.routeMask = std::uint32_t{1} << 26;
  in.filters.lineNumbers = {kLine};
  in.filters.areaNumbers = {kArea};
  in.filters.nodeNumbers = {kNodeFeature};
  return in;
}

// The tile 0..1000 x 0..1000 and its part of the selection.
PassTile Tile(const Paths& selection) {
  PassTile t;
  t.part = fixture::PartOf(Ring(0, 0, 1000, 1000), selection);
  t.tile.Qrst = "tqq";
  t.Clip = !(t.part.size() == 1 && selection.size() == 1 && selection[0] == Ring(-10, -10, 1010, 1010));
  return t;
}

fixture::Tile Box(std::vector<fixture::Block> blocks) {
  return {0, 0, 1000, 1000, std::move(blocks)};
}

std::unique_ptr<TUNTile> RunTile(const fixture::Tile& fx, const PassTile& tile, const TilePassInputs& inputs,
                                 ClipCounters& counters) {
  auto t = std::make_unique<TUNTile>(tile, 3, inputs);
  t->ReadTile(fixture::TileBytes(fx));
  t->ClipTile(counters);
  return t;
}

std::vector<std::uint64_t> Ids(const std::vector<TwayClip>& ways) {
  std::vector<std::uint64_t> ids;
  for (const TwayClip& w : ways) ids.push_back(w.OsmId);
  return ids;
}

TEST(TUNTileRead, BlocksMergeIntoTileWideListsAndIndexes) {
  fixture::Block b0;
  b0.nodes.push_back({1, 100, 200, {kNodeFeature}, {{"name", "A"}}});
  b0.ways.push_back({101, {{10, 20}, {30, 50}}, {kLine}, {}, 0, {}, {{"highway", "path"}}});
  fixture::Block b1;
  b1.ways.push_back({102, {{500, 500}, {400, 600}, {500, 700}}, {kUnlisted}, {}, 0, {}, {{"name", "B"}}});
  b1.relations.push_back({900,
                          {2},
                          {},
                          {},
                          {{TMemberType::membertypeWAY, 0, 0, "forward"},
                           {TMemberType::membertypeWAY, 1, 0, ""},
                           {TMemberType::membertypeNODE, 0, 0, "stop"}},
                          {{"type", "route"}}});
  const Paths all = {Ring(-10, -10, 1010, 1010)};
  const TilePassInputs inputs = Inputs(all, std::uint64_t{1} << 2);
  TUNTile t(Tile(all), 0, inputs);
  t.ReadTile(fixture::TileBytes(Box({b0, b1})));

  ASSERT_EQ(t.Ways().size(), 2U);
  // Strings of block 1 follow those of block 0; indexes point into the merged table.
  const auto text = [&](std::uint32_t i) { return t.strings.at(i); };
  EXPECT_EQ(text(t.Ways()[1].Keys[0]), "name");
  EXPECT_EQ(text(t.Ways()[1].Vals[0]), "B");
  EXPECT_EQ(text(t.Nodes()[0].Vals[0]), "A");
  EXPECT_EQ(text(static_cast<std::uint32_t>(t.Relations()[0].RolesSid[0])), "forward");
  // Members name the tile-wide entry of their kind.
  EXPECT_EQ(t.Relations()[0].Memids, (pbf::TDynArraySInt64{0, 1, 0}));
  // Vertices are absolute.
  EXPECT_EQ(t.Ways()[1].LolaBis, (pbf::TDynArrayLoLaRecord{{500, 500}, {400, 600}, {500, 700}}));
  // Marks: selection by feature numbers, membership by relation kind.
  EXPECT_TRUE(t.WayMarks()[0].Pris);
  EXPECT_FALSE(t.WayMarks()[1].Pris);
  EXPECT_TRUE(t.WayMarks()[1].InRelation);
  EXPECT_FALSE(t.WayMarks()[1].InRelationMultipoly);
  EXPECT_TRUE(t.NodeMarks()[0].Pris);
  EXPECT_TRUE(t.NodeMarks()[0].InRelation);
}

// A tile of a few kilobytes whose block inflates to megabytes (one tag value
// of 4 MiB) is refused before its records are decoded.
// What a tile's cut gave, every result list, as text to compare.
std::string Results(const TUNTile& t) {
  std::string out;
  const auto ways = [&](const char* name, const std::vector<TwayClip>& list) {
    out += name;
    for (const TwayClip& w : list) {
      out += " " + std::to_string(w.OsmId) + "/" + std::to_string(w.RelOsmId) + "/" +
             std::to_string(static_cast<int>(w.RoleIO)) + "/" + std::to_string(w.KV.size()) + ":";
      for (std::uint64_t r : w.Refs) out += std::to_string(r) + ",";
    }
    out += "\n";
  };
  ways("line", t.TabWayLine);
  ways("area", t.TabWayPoly);
  ways("member", t.TabWayClip);
  ways("closing", t.TabWayClipPoly);
  for (const auto* rels : {&t.TabRelLine, &t.TabRelPoly}) {
    out += "relations";
    for (const TNewTmpRelation& r : *rels)
      out += " " + std::to_string(r.OsmID) + "/" + std::to_string(r.Members.size());
    out += "\n";
  }
  out += "nodes";
  for (const TNewTmpNodeAll& n : t.TileTabNodKV)
    out += " " + std::to_string(n.OsmId) + "/" + std::to_string(n.KV.size());
  out += "\nstrings " + std::to_string(t.strings.size());
  return out;
}

TEST(TUNTileRead, ATileCutWithTheRecordsOfAnotherGivesWhatFreshRecordsGive) {
  // The pass hands each tile the decoded records of a tile cut before: a
  // smaller tile over a larger one's records, a coast line's border flags
  // where none were, and the larger one again over the smaller's.
  fixture::Block relations;
  relations.nodes.push_back({2, 300, 400, {kNodeFeature}, {{"name", "x"}}});
  relations.ways.push_back({301, {{100, 100}, {900, 100}, {900, 900}}, {kLine}, {}, 0, {}, {{"k", "v"}}});
  relations.ways.push_back({302, {{900, 900}, {100, 900}, {100, 100}}, {}, {}, 0, {}, {}});
  relations.relations.push_back(
      {710,
       {0},
       {},
       {kArea},
       {{TMemberType::membertypeWAY, 0, 0, "outer"}, {TMemberType::membertypeWAY, 0, 1, "inner"}},
       {}});
  fixture::Block coast;
  coast.ways.push_back({501,
                        {{100, 100}, {100, 900}, {1000, 900}, {1000, 100}, {100, 100}},
                        {kCoastLineFeature},
                        {},
                        kCoastLineSpecial,
                        {0, 0, 1, 1, 0},
                        {}});
  fixture::Block areas;
  areas.ways.push_back({601, {{100, 100}, {900, 100}, {900, 300}, {100, 300}, {100, 100}}, {}, {kArea}, 0, {}, {}});
  areas.ways.push_back({602, {{100, 600}, {200, 600}, {200, 700}, {100, 600}}, {}, {kArea}, 0, {}, {{"a", "b"}}});
  const Paths selection = {Ring(-500, -500, 500, 1500)};
  const TilePassInputs inputs = Inputs(selection, (1U << 0) | (1U << 3));
  const std::vector<fixture::Tile> tiles = {Box({relations, areas, coast}), Box({areas}), Box({coast}),
                                            Box({relations, areas, coast})};
  std::unique_ptr<pbf::TStoreTileRecords> records;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    ClipCounters counters;
    const auto fresh = RunTile(tiles[i], Tile(selection), inputs, counters);
    TUNTile kept(Tile(selection), 3, inputs, std::move(records));
    kept.ReadTile(fixture::TileBytes(tiles[i]), i % 2 == 0);
    kept.ClipTile(counters);
    kept.ReleaseGroup();
    records = kept.TakeRecords();
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(Results(kept), Results(*fresh)) << "tile " << i;
    EXPECT_FALSE(Results(kept).empty());
  }
}

TEST(TUNTileRead, ATileInflatingFarBeyondItsSizeIsRefused) {
  fixture::Block b;
  b.nodes.push_back({1, 100, 200, {kNodeFeature}, {{"name", std::string(std::size_t{4} << 20, 'a')}}});
  const std::vector<std::uint8_t> bytes = fixture::TileBytes(Box({b}));
  ASSERT_LT(bytes.size(), 64u * 1024);
  const Paths all = {Ring(-10, -10, 1010, 1010)};
  const TilePassInputs inputs = Inputs(all, 0);
  TUNTile t(Tile(all), 0, inputs);
  try {
    t.ReadTile(bytes);
    ADD_FAILURE() << "the tile was read";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("tile tqq"), std::string::npos) << e.what();
    EXPECT_NE(
        std::string(e.what()).find("inflate to more than " + std::to_string(pbf::StoreTileInflateBound(bytes.size()))),
        std::string::npos)
        << e.what();
  }
}

TEST(TUNTileRead, RelationsAreSelectedByTypeRouteAndFeature) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> types;
    std::vector<std::uint32_t> line, area;
    bool selected;
  };
  const std::vector<Case> cases = {
      {"multipolygon without feature", {0}, {65535}, {}, false},
      {"multipolygon with a listed area feature", {0}, {}, {kArea}, true},
      {"multipolygon with an unlisted feature", {0}, {}, {kUnlisted}, false},
      {"route without route type: other route", {2}, {}, {}, true},
      {"route of an unchecked route type", {2, 1}, {}, {}, false},
      {"building, taken by the other switch", {10}, {}, {}, true},
      {"street, a named type not checked", {11}, {}, {}, false},
      {"boundary not checked", {3}, {}, {kArea}, false},
  };
  fixture::Block b;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    b.relations.push_back({static_cast<std::int64_t>(900 + i), cases[i].types, cases[i].line, cases[i].area, {}, {}});
  }
  const Paths all = {Ring(-10, -10, 1010, 1010)};
  const TilePassInputs inputs =
      Inputs(all, (std::uint64_t{1} << 0) | (std::uint64_t{1} << 2) | (std::uint64_t{1} << 59));
  TUNTile t(Tile(all), 0, inputs);
  t.ReadTile(fixture::TileBytes(Box({b})));
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(t.RelationPris()[i], cases[i].selected) << cases[i].name;
}

// A way that an area relation lists is skipped by the way passes only when
// such a relation was built in the tile; otherwise its own features decide.
TEST(TUNTileClip, WaysOfAnUnbuiltAreaRelationStaySelected) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> relationArea;  // the relation's own feature
    std::uint64_t relationMask;
    std::vector<std::uint64_t> lines, areas, members;
  };
  const std::vector<Case> cases = {
      {"relation without a chosen feature", {kUnlisted}, 1, {201}, {202}, {}},
      {"multipolygon type not chosen", {kArea}, 1U << 3, {201}, {202}, {}},
      {"relation built: its members go through it", {kArea}, 1, {}, {}, {201, 202, 203}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::Block b;
    b.ways.push_back({201, {{100, 100}, {900, 100}, {900, 900}}, {kLine}, {}, 0, {}, {}});
    b.ways.push_back({202, {{100, 100}, {500, 100}, {500, 500}, {100, 100}}, {}, {kArea}, 0, {}, {}});
    b.ways.push_back({203, {{900, 900}, {100, 900}, {100, 100}}, {}, {}, 0, {}, {}});
    b.relations.push_back({700,
                           {0},
                           {},
                           c.relationArea,
                           {{TMemberType::membertypeWAY, 0, 0, "outer"},
                            {TMemberType::membertypeWAY, 0, 1, "inner"},
                            {TMemberType::membertypeWAY, 0, 2, "outer"}},
                           {{"type", "multipolygon"}}});
    const Paths all = {Ring(-10, -10, 1010, 1010)};
    const TilePassInputs inputs = Inputs(all, c.relationMask);
    ClipCounters counters;
    const auto t = RunTile(Box({b}), Tile(all), inputs, counters);
    EXPECT_EQ(Ids(t->TabWayLine), c.lines);
    EXPECT_EQ(Ids(t->TabWayPoly), c.areas);
    EXPECT_EQ(Ids(t->TabWayClip), c.members);
  }
}

TEST(TUNTileClip, AreaRelationMembersAndClosingStretches) {
  // Selection: x <= 500. A multipolygon square 100..900 made of two member
  // ways, one of them shared with a second multipolygon; the tile's
  // border way closes nothing of its own but marks the relation as cut.
  fixture::Block b;
  b.nodes.push_back({1, 300, 300, {}, {}});               // untagged member: left out
  b.nodes.push_back({2, 300, 400, {}, {{"name", "x"}}});  // tagged member
  b.ways.push_back({301, {{100, 100}, {900, 100}, {900, 900}}, {}, {}, 0, {}, {{"k", "v"}}});
  b.ways.push_back({302, {{900, 900}, {100, 900}, {100, 100}}, {}, {}, 0, {}, {}});
  b.ways.push_back({pbf::kTileBorderWayId, {{1000, 0}, {1000, 1000}}, {}, {}, 0, {}, {}});
  b.relations.push_back({710,
                         {0},
                         {},
                         {kArea},
                         {{TMemberType::membertypeWAY, 0, 0, "Outer"},
                          {TMemberType::membertypeWAY, 0, 1, "innerouter"},
                          {TMemberType::membertypeNODE, 0, 0, "label"},
                          {TMemberType::membertypeNODE, 0, 1, "label"}},
                         {}});
  b.relations.push_back({720,
                         {3},
                         {},
                         {kArea},
                         {{TMemberType::membertypeWAY, 0, 1, "outer"}, {TMemberType::membertypeWAY, 0, 2, ""}},
                         {}});
  const Paths selection = {Ring(-500, -500, 500, 1500)};
  const TilePassInputs inputs = Inputs(selection, (1U << 0) | (1U << 3));
  ClipCounters counters;
  const auto t = RunTile(Box({b}), Tile(selection), inputs, counters);

  // Each member way gives its pieces once, with the first relation's id.
  ASSERT_EQ(t->TabWayClip.size(), 2U);
  for (const TwayClip& w : t->TabWayClip) {
    EXPECT_EQ(w.RelOsmId, 710U);
    EXPECT_TRUE(w.WayINRelMultiPoly);
    EXPECT_EQ(w.OsmIDOrigWay, w.OsmId);
  }
  EXPECT_EQ(t->TabWayClip[0].RoleIO, TRoleIO::Outer);
  EXPECT_EQ(t->TabWayClip[1].RoleIO, TRoleIO::Inner);
  // Way 301 from (100,100) east: its piece ends on the selection edge.
  std::int32_t lon = 0, lat = 0;
  UnpackLoLa(t->TabWayClip[0].Refs.back(), lon, lat);
  EXPECT_EQ(lon, 500);
  EXPECT_EQ(lat, 100);
  // Both relations list their ways; only the tagged node is a member.
  ASSERT_EQ(t->TabRelPoly.size(), 2U);
  EXPECT_EQ(t->TabRelPoly[0].Members.size(), 3U);
  EXPECT_EQ(t->TabRelPoly[0].Members[2].OSMID, 2U);
  EXPECT_EQ(t->TabRelPoly[1].Members.size(), 2U);
  EXPECT_EQ(t->TabNodeRel1, (std::vector<std::uint64_t>{2}));
  // Each cut relation is closed along the selection edge x = 500, inside
  // its area: 710 from y 100 to 900; 720 (the border way and way 302 alone
  // close no ring) gets none.
  ASSERT_EQ(t->TabWayClipPoly.size(), 1U);
  const TwayClip& stretch = t->TabWayClipPoly[0];
  EXPECT_EQ(stretch.RelOsmId, 710U);
  EXPECT_EQ(stretch.OsmId, 0U);  // numbered by the pack's append
  EXPECT_TRUE(stretch.PolyClip);
  EXPECT_EQ(stretch.RoleIO, TRoleIO::Outer);
  EXPECT_TRUE(stretch.KV.empty());
  ASSERT_EQ(stretch.Refs.size(), 3U);
  UnpackLoLa(stretch.Refs[1], lon, lat);
  EXPECT_EQ(lon, 500);
  EXPECT_EQ(lat, 500);
  // No way of the relations is written as a plain way; the border way never is.
  EXPECT_TRUE(t->TabWayLine.empty());
  EXPECT_TRUE(t->TabWayPoly.empty());
}

TEST(TUNTileClip, NodesInSelectionHolesAreLeftOut) {
  fixture::Block b;
  const std::vector<std::pair<std::int64_t, std::pair<std::int32_t, std::int32_t>>> nodes = {
      {1, {100, 100}},  // inside
      {2, {500, 500}},  // in the hole
      {3, {400, 500}},  // on the hole's outline
      {4, {900, 500}},  // outside the selection
      {5, {800, 500}},  // on the selection's outline
  };
  for (const auto& [id, p] : nodes) b.nodes.push_back({id, p.first, p.second, {kNodeFeature}, {{"name", "n"}}});
  const Paths selection = {Ring(-100, -100, 800, 1100), Ring(400, 400, 600, 600)};
  const TilePassInputs inputs = Inputs(selection, 0);
  ClipCounters counters;
  const auto t = RunTile(Box({b}), Tile(selection), inputs, counters);
  std::vector<std::uint64_t> kept;
  for (const TNewTmpNodeAll& n : t->TileTabNodKV) kept.push_back(n.OsmId);
  EXPECT_EQ(kept, (std::vector<std::uint64_t>{1, 3, 5}));
  EXPECT_EQ(t->TileTabNodKV[1].id, 2U);  // position among the kept nodes
  EXPECT_EQ(t->TileTabNodKV[1].NumNode, 2);
}

TEST(TUNTileClip, LineWaysAndLineRelations) {
  fixture::Block b;
  b.nodes.push_back({1, 10, 10, {}, {}});
  b.ways.push_back({401, {{-0, 100}, {900, 100}}, {kLine}, {}, 0, {}, {}});       // cut by x = 500
  b.ways.push_back({402, {{100, 200}, {200, 200}}, {kUnlisted}, {}, 0, {}, {}});  // only a relation member
  b.ways.push_back({403, {{600, 300}, {700, 300}}, {kLine}, {}, 0, {}, {}});      // outside
  b.ways.push_back({pbf::kOutlineWayId, {{100, 400}, {200, 400}}, {kLine}, {}, 0, {}, {}});
  b.relations.push_back({800,
                         {2},
                         {},
                         {},
                         {{TMemberType::membertypeWAY, 0, 1, ""}, {TMemberType::membertypeNODE, 0, 0, ""}},
                         {{"type", "route"}}});
  const Paths selection = {Ring(-500, -500, 500, 1500)};
  const TilePassInputs inputs = Inputs(selection, 1U << 2);
  ClipCounters counters;
  const auto t = RunTile(Box({b}), Tile(selection), inputs, counters);
  EXPECT_EQ(Ids(t->TabWayLine), (std::vector<std::uint64_t>{401, 402}));
  EXPECT_EQ(t->TabWayLine[0].Refs, (std::vector<std::uint64_t>{PackLoLa(0, 100), PackLoLa(500, 100)}));
  EXPECT_EQ(t->TabWayRelNOTPoly1, (std::vector<std::uint64_t>{402}));
  ASSERT_EQ(t->TabRelLine.size(), 1U);
  EXPECT_EQ(t->TabRelLine[0].Members.size(), 1U);  // the untagged node is left out
  EXPECT_EQ(counters.nbLine.load(), 1U);
  EXPECT_EQ(counters.nbClipLine.load(), 1U);
}

TEST(TUNTileClip, ARestrictionKeepsItsUntaggedViaNode) {
  fixture::Block b;
  b.nodes.push_back({1, 100, 100, {}, {}});  // the turn
  b.nodes.push_back({2, 150, 150, {}, {}});  // untagged, in no turn role
  b.ways.push_back({411, {{0, 100}, {100, 100}}, {kLine}, {}, 0, {}, {}});
  b.ways.push_back({412, {{100, 100}, {100, 200}}, {kLine}, {}, 0, {}, {}});
  b.relations.push_back({810,
                         {1},
                         {},
                         {},
                         {{TMemberType::membertypeWAY, 0, 0, "from"},
                          {TMemberType::membertypeNODE, 0, 0, "via"},
                          {TMemberType::membertypeWAY, 0, 1, "to"},
                          {TMemberType::membertypeNODE, 0, 1, "location"}},
                         {{"type", "restriction"}}});
  const Paths selection = {Ring(-500, -500, 1500, 1500)};
  ClipCounters counters;
  const auto t = RunTile(Box({b}), Tile(selection), Inputs(selection, 1U << 1), counters);
  ASSERT_EQ(t->TabRelLine.size(), 1U);
  std::vector<std::uint64_t> members;
  for (const TrefRelation1& m : t->TabRelLine[0].Members) members.push_back(m.OSMID);
  EXPECT_EQ(members, (std::vector<std::uint64_t>{411, 1, 412}));
  EXPECT_EQ(t->TabNodeRel1, (std::vector<std::uint64_t>{1}));
  // Kept like a tagged node, so the ways' vertex there takes its id.
  ASSERT_EQ(t->TileTabNodKV.size(), 1U);
  EXPECT_EQ(t->TileTabNodKV[0].OsmId, 1U);
  EXPECT_TRUE(t->TileTabNodKV[0].KV.empty());
}

TEST(TUNTileClip, CoastLinesLoseTheirTileBorderStretches) {
  // A closed clockwise coast ring, turned counter-clockwise; its run along
  // the tile's east border (flags 1) is dropped, which leaves the stretches
  // on either side of the ring's closing vertex.
  fixture::Block b;
  b.ways.push_back({501,
                    {{100, 100}, {100, 900}, {1000, 900}, {1000, 100}, {100, 100}},
                    {kCoastLineFeature},
                    {},
                    kCoastLineSpecial,
                    {0, 0, 1, 1, 0},
                    {}});
  b.ways.push_back({502,
                    {{100, 100}, {1000, 100}, {1000, 900}, {100, 100}},
                    {kCoastLineFeature},
                    {},
                    kCoastLineSpecial,
                    {1, 1, 1, 1},
                    {}});
  const Paths all = {Ring(-10, -10, 1010, 1010)};
  TilePassInputs inputs = Inputs(all, 0);
  inputs.filters.lineNumbers = {};  // the split happens whatever the filters say
  ClipCounters counters;
  const auto t = RunTile(Box({b}), Tile(all), inputs, counters);
  ASSERT_EQ(Ids(t->TabWayLine), (std::vector<std::uint64_t>{501, 501}));
  EXPECT_EQ(t->TabWayLine[0].Refs, (std::vector<std::uint64_t>{PackLoLa(100, 100), PackLoLa(1000, 100)}));
  EXPECT_EQ(t->TabWayLine[1].Refs,
            (std::vector<std::uint64_t>{PackLoLa(1000, 900), PackLoLa(100, 900), PackLoLa(100, 100)}));
}

TEST(TUNTileClip, AreaWaysAreCutToTheTilePart) {
  fixture::Block b;
  b.ways.push_back({601, {{100, 100}, {900, 100}, {900, 300}, {100, 300}, {100, 100}}, {}, {kArea}, 0, {}, {}});
  b.ways.push_back({602, {{100, 600}, {200, 600}, {200, 700}, {100, 600}}, {}, {kArea}, 0, {}, {}});
  // A building that touches the part at one vertex only: kept whole, as a line would be.
  const std::vector<std::pair<std::int32_t, std::int32_t>> touching = {{500, 800}, {600, 750}, {600, 850}, {500, 800}};
  b.ways.push_back({603, touching, {}, {kArea}, 0, {}, {}});
  // One that comes within a unit of it: outside.
  b.ways.push_back({604, {{501, 900}, {600, 880}, {600, 950}, {501, 900}}, {}, {kArea}, 0, {}, {}});
  const Paths selection = {Ring(-500, -500, 500, 1500)};
  const TilePassInputs inputs = Inputs(selection, 0);
  ClipCounters counters;
  const auto t = RunTile(Box({b}), Tile(selection), inputs, counters);
  ASSERT_EQ(Ids(t->TabWayPoly), (std::vector<std::uint64_t>{601, 602, 603}));
  std::vector<std::uint64_t> whole;
  for (const auto& [x, y] : touching) whole.push_back(PackLoLa(x, y));
  EXPECT_EQ(t->TabWayPoly[2].Refs, whole);
  const std::vector<std::uint64_t>& cut = t->TabWayPoly[0].Refs;
  ASSERT_EQ(cut.size(), 5U);
  EXPECT_EQ(cut.front(), cut.back());
  for (std::uint64_t code : cut) {
    std::int32_t lon = 0, lat = 0;
    UnpackLoLa(code, lon, lat);
    EXPECT_LE(lon, 500);
  }
  // Inside the part: written as stored.
  EXPECT_EQ(t->TabWayPoly[1].Refs, (std::vector<std::uint64_t>{PackLoLa(100, 600), PackLoLa(200, 600),
                                                               PackLoLa(200, 700), PackLoLa(100, 600)}));
}

}  // namespace
}  // namespace tavra::tavjoin
