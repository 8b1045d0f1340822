// The store tile writer on hand-made tile work files: every written tile is
// read back with the store reader and compared with the records it came from.
#include <gtest/gtest.h>

#include <algorithm>

#include "UnitCommune/QrstKey.h"
#include "UnitCommune/StoreTileFile.h"
#include "builder/BuilderError.h"
#include "builder/tiles/E1Decoupe.h"
#include "builder/tiles/E1UnitPBFTile.h"
#include "builder/workfiles/FirstStageFiles.h"
#include "support/builder/PbfFixtureSupport.h"
#include "support/builder/SpreadSupport.h"
#include "support/builder/TileSupport.h"

namespace tavra::builder {
namespace {

namespace fs = std::filesystem;
using test::WriteRecords;
using Way = TWay_Idx_Box_Rules_NbRelWord;
using Tags = std::vector<std::pair<std::string, std::string>>;

// Builds the work files of one small tile by hand, runs MakeTilePbf over them, and then either
// reads the store tile back or checks how the run failed and what it left on disk. The fixture's
// helpers share two growing buffers: tag text collects per file in text_ and way points collect in
// points_, while the records they return carry offsets into both. A test therefore makes its
// records first, writes them with WriteRecords, and calls WritePoints once its last way is made.
// Build then writes the tag text itself before it starts the tile writer. Two parameterised
// fixtures derive from this one, for block limits and for faults.
class TileWriter : public ::testing::Test {
 protected:
  // Only the Clip folder is made here. A test that wants an older store file in place has to
  // create the store folder itself.
  void SetUp() override {
    root_ = test::FreshFolder("tile-writer");
    tile_.RepClip = root_ / "Clip";
    tile_.RepArrPbf = root_ / "Pbf";
    tile_.NomTile = "tqrs";
    tile_.SSRepPbf = "tqrs";
    // The name alone decides the rectangle: it gives column, row and zoom, from which
    // SetTileRectangle sets the bounds that Lon and Lat scale into.
    const pbf::TileXYZ xyz = pbf::QRSTToTile(tile_.NomTile);
    SetTileRectangle(tile_, xyz.Column, xyz.Row, xyz.Zoom);
    fs::create_directories(tile_.RepClip);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Appends an element's tags to the tag text of `file` and sets its fields.
  template <class R>
  void SetTags(const char* file, R& record, const Tags& tags) {
    // The lookup creates the entry even for an element without tags, so WriteText then writes an
    // empty text file under that name.
    std::string& text = text_[file];
    // The offset has to be taken before anything is appended, since it is where this element's
    // text begins. In the first test node 11 adds 13 bytes ("highway", "stop" and two zero bytes),
    // so node 5 starts at 13.
    record.IdxKeyVal = text.size();
    for (const auto& [k, v] : tags) {
      text += k;
      text += '\0';
      text += v;
      text += '\0';
    }
    // The length counts the zero byte behind each key and each value: {"name", "A"} gives 4 + 1 +
    // 1 + 1 = 7.
    record.LengthKV = static_cast<std::uint32_t>(text.size() - record.IdxKeyVal);
    record.ComptKeyVal = static_cast<std::uint16_t>(tags.size());
  }

  // The fraction f runs from 0 at LoMin to 1 at LoMax, and the product is cut to a whole number.
  // Expected values must come from the same call with the same fraction, so that both sides are
  // cut alike.
  std::int32_t Lon(double f) const { return tile_.LoMin + static_cast<std::int32_t>((tile_.LoMax - tile_.LoMin) * f); }
  std::int32_t Lat(double f) const { return tile_.LaMin + static_cast<std::int32_t>((tile_.LaMax - tile_.LaMin) * f); }

  // Makes a tagged node record with one feature in the first slot; the other slots keep their
  // defaults. Its tags go to the node tag text, so the order of calls fixes the offsets.
  TNodeKV_RulesWord Node(std::int64_t id, double fx, double fy, std::uint16_t feature, const Tags& tags = {}) {
    TNodeKV_RulesWord n;
    n.node.id = id;
    n.node.lon = Lon(fx);
    n.node.lat = Lat(fy);
    n.IdxFeature[0] = feature;
    n.SpecialFeatures = 7;
    SetTags(kKeyValNodeFile, n.node, tags);
    return n;
  }

  // Gives a bare node that touches no tag text. A test that wants tags on it calls SetTags
  // afterwards, as for node 11.
  TNodeKV MemberNode(std::int64_t id, double fx, double fy) const {
    TNodeKV n;
    n.id = id;
    n.lon = Lon(fx);
    n.lat = Lat(fy);
    return n;
  }

  // A way whose points are appended to the tile's points.
  Way MakeWay(std::int64_t id, const std::vector<std::pair<std::int32_t, std::int32_t>>& pts, std::uint16_t area,
              std::uint16_t line, const Tags& tags = {}) {
    Way w;
    w.id = id;
    // The index of the way's first point must be read before the points are added. In the first
    // test the three ways start at points 0, 2 and 6, having 2, 4 and 2 points.
    w.IdxNode = points_.size();
    w.ComptNodeId = static_cast<std::uint32_t>(pts.size());
    for (const auto& [lon, lat] : pts) points_.push_back({lon, lat});
    w.IdxArea[0] = area;
    w.IdxLine[0] = line;
    SetTags(kKeyValWayFile, w, tags);
    return w;
  }

  // Writes each collected text under its own name in root_, the folder that Build hands to the
  // tile writer.
  void WriteText() {
    for (const auto& [file, text] : text_) {
      WorkFileWriter out(root_ / file, 1 << 16);
      out.Append(text);
      out.Close();
    }
  }
  // Has to come after the last MakeWay, because it writes points_ as it stands at that moment.
  void WritePoints() { WriteRecords<TCarLoLa>(TileWorkFile(tile_, kTilePointsExt), points_); }

  // Returns what MakeTilePbf returns: true when a tile was written, false when there was nothing
  // to store. The tag text is written on every call, but the records and points must already be on
  // disk.
  bool Build() {
    WriteText();
    return MakeTilePbf(tile_, {root_, &roles_});
  }
  fs::path TileFile() const { return StoreTilePath(tile_); }
  // Build fails with a message naming the tile and holding `message`.
  void ExpectBuildFails(const std::string& message) {
    // Any normal return counts as a failure here, also when Build returns false. An exception
    // other than BuilderError is not caught and fails the test through the test framework.
    try {
      Build();
      ADD_FAILURE() << "the tile was written";
    } catch (const BuilderError& e) {
      EXPECT_NE(std::string(e.what()).find("tile " + tile_.NomTile), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
  // Files left in the tile's folder.
  std::size_t FilesInTileFolder() const {
    // Partial files count as well, so a result of 0 shows that neither a finished nor a
    // half-written tile is left. A folder that was never made counts as empty, because iterating
    // over it would throw.
    const fs::path folder = StoreTileFolder(tile_);
    if (!fs::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  fs::path root_;
  TTilePbf tile_;
  std::vector<TCarLoLa> points_;
  // Keyed by the work file's name; offsets in the records are positions in these strings.
  std::map<std::string, std::string> text_;
  // The role number of a reference is an index into this list, so 3 means "stop" and valid numbers
  // run from 0 to 3.
  std::vector<std::string> roles_ = {"", "outer", "inner", "stop"};
};

// One tile with each kind of element checks the order of the output, the joining of records with
// their tags, roles and points, and the shared string table.
TEST_F(TileWriter, WritesNodesWaysAndRelationsAsTheyStandInTheWorkFiles) {
  // Node 10 is a member node with a tagged record of its own, which replaces it.
  const TNodeKV member10 = MemberNode(10, 0.5, 0.5);
  TNodeKV member11 = MemberNode(11, 0.25, 0.75);
  // Node 11 has tags but no record in the tagged node file, so it must keep its own tags and read
  // back without features.
  SetTags(kKeyValNodeFile, member11, {{"highway", "stop"}});
  WriteRecords<TNodeKV>(TileWorkFile(tile_, kTileMemberNodeExt), {member10, member11});
  WriteRecords<TNodeKV_RulesWord>(TileWorkFile(tile_, kTileNodeExt),
                                  {Node(5, 0.1, 0.1, 3, {{"name", "A"}}), Node(10, 0.5, 0.5, 4, {{"name", "B"}})});

  const Way member = MakeWay(100, {{Lon(0.2), Lat(0.2)}, {Lon(0.3), Lat(0.4)}}, kNoFeature, 12, {{"highway", "bus"}});
  // The area starts on the south-west corner.
  Way area =
      MakeWay(200, {{tile_.LoMin, tile_.LaMin}, {Lon(0.5), Lat(0.1)}, {Lon(0.5), Lat(0.6)}, {tile_.LoMin, tile_.LaMin}},
              40, kNoFeature, {{"landuse", "grass"}, {"name", "A"}});
  // Set by hand because MakeWay does not compare the first and last point.
  area.Closed = true;
  area.IdxArea[1] = 41;
  // The last point lies exactly on the east edge, which the border flags below must show.
  const Way line = MakeWay(300, {{Lon(0.9), Lat(0.9)}, {tile_.LoMax, Lat(0.95)}}, kNoFeature, 13);
  WriteRecords<Way>(TileWorkFile(tile_, kTileMemberWayExt), {member});
  WriteRecords<Way>(TileWorkFile(tile_, kTileAreaWayExt), {area});
  WriteRecords<Way>(TileWorkFile(tile_, kTileLineWayExt), {line});
  WritePoints();

  TREL_Idx_Box_RulesWord route;
  route.id = 1000;
  // References carry no relation id. The relations take them from the reference file in order, by
  // count: the route takes the first three and the master the fourth.
  route.ComptRef = 3;
  route.TypeRelation = static_cast<std::uint8_t>(pbf::TTypeRelation::Troute);
  route.TypeRelationRoute = static_cast<std::uint8_t>(pbf::TTypeRelationRoute::Tbus);
  route.IdxLine[0] = 60;
  SetTags(kKeyValRelFile, route, {{"type", "route"}, {"name", "B"}});
  TREL_Idx_Box_RulesWord master;
  master.id = 1001;
  master.ComptRef = 1;
  master.TypeRelation = static_cast<std::uint8_t>(pbf::TTypeRelation::Troute_master);
  master.TypeRelationRoute = static_cast<std::uint8_t>(pbf::TTypeRelationRoute::Troutenone);
  SetTags(kKeyValRelFile, master, {{"type", "route_master"}});
  WriteRecords<TREL_Idx_Box_RulesWord>(TileWorkFile(tile_, kTileRelationExt), {route, master});
  // The idx argument is the element's position in its member work file, counted from 0: node 11 is
  // second there, hence 1, although its id is the larger.
  auto ref = [](std::uint8_t kind, std::int64_t id, std::uint64_t idx, std::uint32_t role) {
    TRefRoleRelation r = test::Member(kind, id, idx);
    r.NumRole = role;
    return r;
  };
  WriteRecords<TRefRoleRelation>(TileWorkFile(tile_, kTileReferenceExt),
                                 {ref(kMemberNode, 11, 1, 3), ref(kMemberWay, 100, 0, 0), ref(kMemberNode, 10, 0, 3),
                                  ref(kMemberRelation, 1000, 0, 0)});

  ASSERT_TRUE(Build());
  const test::DecodedTile t = test::ReadTile(TileFile());
  EXPECT_EQ(t.west, tile_.LoMin);
  EXPECT_EQ(t.south, tile_.LaMin);
  EXPECT_EQ(t.east, tile_.LoMax);
  EXPECT_EQ(t.north, tile_.LaMax);
  // Eight elements, far below the 4000 that fill a block.
  EXPECT_EQ(t.blocks, 1u);

  // Member nodes in their order (10 with its tagged record), then the tagged node no member took.
  ASSERT_EQ(t.nodes.size(), 3u);
  EXPECT_EQ(t.nodes[0].id, 10);
  EXPECT_EQ(t.nodes[0].features, std::vector<std::uint32_t>{4});
  EXPECT_EQ(t.nodes[0].tags.at("name"), "B");
  EXPECT_EQ(t.nodes[1].id, 11);
  // The absence of features is what tells a plain member node from one replaced by its tagged
  // record.
  EXPECT_TRUE(t.nodes[1].features.empty());
  EXPECT_EQ(t.nodes[1].tags.at("highway"), "stop");
  EXPECT_EQ(t.nodes[1].points[0], std::make_pair(Lon(0.25), Lat(0.75)));
  EXPECT_EQ(t.nodes[2].id, 5);

  // Member ways, area ways, line ways.
  ASSERT_EQ(t.ways.size(), 3u);
  EXPECT_EQ(t.ways[0].id, 100);
  EXPECT_EQ(t.ways[1].id, 200);
  EXPECT_EQ(t.ways[2].id, 300);
  // The source records still hold their start in points_, so each decoded point is compared with
  // the one originally appended.
  for (std::size_t w = 0; w < 3; ++w) {
    const Way& source = w == 0 ? member : w == 1 ? area : line;
    ASSERT_EQ(t.ways[w].points.size(), source.ComptNodeId);
    for (std::uint32_t i = 0; i < source.ComptNodeId; ++i)
      EXPECT_EQ(t.ways[w].points[i], std::make_pair(points_[source.IdxNode + i].lon, points_[source.IdxNode + i].lat));
  }
  EXPECT_EQ(t.ways[1].features, (std::vector<std::uint32_t>{40, 41}));
  // A flag is 1 where the point lies on the tile's edge. The ring starts and ends on the corner,
  // so its first and last points are flagged and the two inner ones are not.
  EXPECT_EQ(t.ways[1].borderFlags, (std::vector<std::int32_t>{1, 0, 0, 1}));
  EXPECT_EQ(t.ways[2].borderFlags, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(t.ways[1].tags.at("landuse"), "grass");

  ASSERT_EQ(t.relations.size(), 2u);
  const auto& r = t.relations[0];
  EXPECT_EQ(r.id, 1000);
  // The bus route reads back with two type features; the master, whose route kind is Troutenone,
  // has just one.
  EXPECT_EQ(r.typeFeature, (std::vector<std::uint32_t>{2, 4}));
  EXPECT_EQ(r.features, std::vector<std::uint32_t>{60});
  ASSERT_EQ(r.members.size(), 3u);
  EXPECT_EQ(r.members[0].id, 11);
  EXPECT_EQ(r.members[0].role, "stop");
  EXPECT_EQ(r.members[1].id, 100);
  // Member types read back as 0 for a node, 1 for a way and 2 for a relation.
  EXPECT_EQ(r.members[1].type, 1);
  EXPECT_EQ(r.members[2].id, 10);
  EXPECT_EQ(t.relations[1].typeFeature, std::vector<std::uint32_t>{8});
  ASSERT_EQ(t.relations[1].members.size(), 1u);
  EXPECT_EQ(t.relations[1].members[0].id, 1000);
  EXPECT_EQ(t.relations[1].members[0].type, 2);

  // The first pair of the area is the corner itself, and a string shared by
  // several elements stands once in the block.
  const pbf::TStoreTile raw = pbf::ReadStoreTileFile(TileFile());
  const auto& group = raw.Blocks[0].PrimitivegroupLoLa[0];
  // The pair is an offset from the tile's south-west corner, so it is 0, 0 although the decoded
  // point is LoMin, LaMin.
  EXPECT_EQ(group.Wayslola[1].LolaBis[0], (pbf::TLoLaRecord{0, 0}));
  const auto& strings = raw.Blocks[0].Stringtable.S;
  // Nodes 5 and 10, the area and the route all use this key.
  EXPECT_EQ(std::count(strings.begin(), strings.end(), pbf::TByteArray{'n', 'a', 'm', 'e'}), 1);
  // The first entry stays empty, so a real key or value never gets index 0.
  EXPECT_TRUE(strings[0].empty());
}

// Blocks fill with 4000 elements one after another: nodes, then ways, then
// relations, and every array holds exactly its block's elements.
struct BlockCase {
  const char* name;
  std::size_t nodes, ways;
  // Expected number of blocks, counting the test's one relation as an element too.
  std::size_t blocks;
  std::uint32_t lastWayBlock, lastWayIndex;    // where the last way lands
  std::uint32_t lastNodeBlock, lastNodeIndex;  // where the last node lands
};

class TileWriterBlocks : public TileWriter, public ::testing::WithParamInterface<BlockCase> {};

// Fills the tile with plain nodes and ways plus one relation that refers to the last of each kind.
// The position stored with each member must then match the block and index worked out by hand in
// the case.
TEST_P(TileWriterBlocks, PlaceEveryElementWhereItsMembersSayItIs) {
  const BlockCase& c = GetParam();
  std::vector<TNodeKV> memberNodes;
  for (std::size_t i = 0; i < c.nodes; ++i)
    memberNodes.push_back(MemberNode(static_cast<std::int64_t>(i + 1), 0.5, 0.5));
  std::vector<Way> ways;
  for (std::size_t i = 0; i < c.ways; ++i)
    ways.push_back(
        MakeWay(static_cast<std::int64_t>(100000 + i), {{Lon(0.1), Lat(0.1)}, {Lon(0.2), Lat(0.2)}}, kNoFeature, 5));
  // A kind with no elements gets no work file at all, so the writer must also cope with a file
  // that does not exist.
  if (!memberNodes.empty()) WriteRecords<TNodeKV>(TileWorkFile(tile_, kTileMemberNodeExt), memberNodes);
  if (!ways.empty()) WriteRecords<Way>(TileWorkFile(tile_, kTileMemberWayExt), ways);
  WritePoints();
  TREL_Idx_Box_RulesWord rel;
  rel.id = 77;
  rel.TypeRelationRoute = static_cast<std::uint8_t>(pbf::TTypeRelationRoute::Troutenone);
  std::vector<TRefRoleRelation> refs;
  // Ids start at 1 and positions at 0, so the last of 4001 nodes has id 4001 and position 4000.
  // Way ids start at 100000 to keep the two apart.
  if (c.nodes > 0) refs.push_back(test::Member(kMemberNode, static_cast<std::int64_t>(c.nodes), c.nodes - 1));
  if (c.ways > 0) refs.push_back(test::Member(kMemberWay, 100000 + static_cast<std::int64_t>(c.ways) - 1, c.ways - 1));
  rel.ComptRef = static_cast<std::uint32_t>(refs.size());
  WriteRecords<TREL_Idx_Box_RulesWord>(TileWorkFile(tile_, kTileRelationExt), {rel});
  WriteRecords<TRefRoleRelation>(TileWorkFile(tile_, kTileReferenceExt), refs);

  ASSERT_TRUE(Build());
  const pbf::TStoreTile raw = pbf::ReadStoreTileFile(TileFile());  // checks every member position
  EXPECT_EQ(raw.Blocks.size(), c.blocks);
  std::size_t total = 0;
  for (const auto& b : raw.Blocks) {
    const auto& g = b.PrimitivegroupLoLa.at(0);
    const std::size_t n = g.Nodes.size() + g.Wayslola.size() + g.Relations.size();
    // A block opened and left empty would fail here, even if the total were right.
    EXPECT_GT(n, 0u);
    total += n;
  }
  // The extra one is the relation.
  EXPECT_EQ(total, c.nodes + c.ways + 1);
  const test::DecodedTile t = test::ReadTile(TileFile());
  ASSERT_EQ(t.relations.size(), 1u);
  for (const auto& m : t.relations[0].members) {
    if (m.type == 0) {
      EXPECT_EQ(m.id, static_cast<std::int64_t>(c.nodes));
      EXPECT_EQ(std::make_pair(m.block, m.index), std::make_pair(c.lastNodeBlock, c.lastNodeIndex));
    } else {
      EXPECT_EQ(m.id, 100000 + static_cast<std::int64_t>(c.ways) - 1);
      EXPECT_EQ(std::make_pair(m.block, m.index), std::make_pair(c.lastWayBlock, c.lastWayIndex));
    }
  }
}

// In "SecondWayOpensABlock" 3999 nodes and the first way make 4000 elements, so the second way
// becomes element 0 of block 1, where the relation joins it. In "FullBlockOfNodesThenWays" the
// relation is element 8001 and opens a third block. Positions given for a kind the case lacks are
// never compared, because the relation then has no member of that kind.
INSTANTIATE_TEST_SUITE_P(Cases, TileWriterBlocks,
                         ::testing::Values(BlockCase{"NodesOnly", 4001, 0, 2, 0, 0, 1, 0},
                                           BlockCase{"FullBlockOfNodesThenWays", 4000, 4000, 3, 1, 3999, 0, 3999},
                                           BlockCase{"OneWayAfterAFullBlock", 4000, 1, 2, 1, 0, 0, 3999},
                                           BlockCase{"SecondWayOpensABlock", 3999, 2, 2, 1, 0, 0, 3998},
                                           BlockCase{"WaysOnly", 0, 8000, 3, 1, 3999, 0, 0}),
                         [](const auto& c) { return std::string(c.param.name); });

// The pointless way is stored as an entry with id 0 and no points instead of being left out.
// Dropping it would move way 51 to index 0, while the reference to it says position 1.
TEST_F(TileWriter, AWayWithoutPointsKeepsItsPlace) {
  Way empty;
  empty.id = 50;
  const Way full = MakeWay(51, {{Lon(0.1), Lat(0.1)}, {Lon(0.2), Lat(0.3)}}, kNoFeature, 5);
  WriteRecords<Way>(TileWorkFile(tile_, kTileMemberWayExt), {empty, full});
  WritePoints();
  TREL_Idx_Box_RulesWord rel;
  rel.id = 9;
  rel.ComptRef = 1;
  WriteRecords<TREL_Idx_Box_RulesWord>(TileWorkFile(tile_, kTileRelationExt), {rel});
  WriteRecords<TRefRoleRelation>(TileWorkFile(tile_, kTileReferenceExt), {test::Member(kMemberWay, 51, 1)});
  ASSERT_TRUE(Build());
  const test::DecodedTile t = test::ReadTile(TileFile());
  ASSERT_EQ(t.ways.size(), 2u);
  EXPECT_EQ(t.ways[0].id, 0);
  EXPECT_TRUE(t.ways[0].points.empty());
  ASSERT_EQ(t.relations.at(0).members.size(), 1u);
  EXPECT_EQ(t.relations[0].members[0].id, 51);
  EXPECT_EQ(t.relations[0].members[0].index, 1u);
}

// Dropping a relation can empty another, so the loss has to be passed on: 99 is not in the tile,
// which empties 1, which in turn empties 3. Relations 2, 4, 5 and 6 remain, in their original
// order.
TEST_F(TileWriter, RelationsKeepOnlyMembersStoredInTheTile) {
  WriteRecords<TNodeKV>(TileWorkFile(tile_, kTileMemberNodeExt), {MemberNode(1, 0.5, 0.5)});
  std::vector<TREL_Idx_Box_RulesWord> rels;
  std::vector<TRefRoleRelation> refs;
  auto add = [&](std::int64_t id, std::vector<TRefRoleRelation> members) {
    // The count and the references are appended together, so each relation's run in the reference
    // file stays aligned with its record.
    TREL_Idx_Box_RulesWord r;
    r.id = id;
    r.ComptRef = static_cast<std::uint32_t>(members.size());
    rels.push_back(r);
    refs.insert(refs.end(), members.begin(), members.end());
  };
  // Relation members all carry idx 0 here, so they can only be told apart by id.
  add(1, {test::Member(kMemberRelation, 99, 0)});                                      // only a missing relation
  add(2, {test::Member(kMemberNode, 1, 0), test::Member(kMemberRelation, 99, 0)});     // loses one member
  add(3, {test::Member(kMemberRelation, 1, 0)});                                       // only a dropped relation
  add(4, {test::Member(kMemberRelation, 2, 0), test::Member(kMemberRelation, 3, 0)});  // keeps relation 2
  // Relation 5 names one that comes later in the file, so a member cannot be judged missing just
  // because it has not been read yet.
  add(5, {test::Member(kMemberRelation, 6, 0)});                                       // a cycle within the tile stays
  add(6, {test::Member(kMemberRelation, 5, 0)});
  WriteRecords<TREL_Idx_Box_RulesWord>(TileWorkFile(tile_, kTileRelationExt), rels);
  WriteRecords<TRefRoleRelation>(TileWorkFile(tile_, kTileReferenceExt), refs);
  ASSERT_TRUE(Build());
  const test::DecodedTile t = test::ReadTile(TileFile());
  ASSERT_EQ(t.relations.size(), 4u);
  EXPECT_EQ(t.relations[0].id, 2);
  ASSERT_EQ(t.relations[0].members.size(), 1u);
  EXPECT_EQ(t.relations[0].members[0].id, 1);
  EXPECT_EQ(t.relations[1].id, 4);
  ASSERT_EQ(t.relations[1].members.size(), 1u);
  EXPECT_EQ(t.relations[1].members[0].id, 2);
  EXPECT_EQ(t.relations[1].members[0].type, 2);
  EXPECT_EQ(t.relations[2].members.at(0).id, 6);
  EXPECT_EQ(t.relations[3].members.at(0).id, 5);
}

// No tags are set on the relation; the forest area feature alone brings them in. The whole map is
// compared, so a fourth tag would fail too.
TEST_F(TileWriter, AnUntaggedForestRelationGetsItsThreeTags) {
  WriteRecords<TNodeKV>(TileWorkFile(tile_, kTileMemberNodeExt), {MemberNode(1, 0.5, 0.5)});
  TREL_Idx_Box_RulesWord r;
  r.id = 3;
  r.ComptRef = 1;
  r.IdxArea[0] = kForestAreaFeature;
  WriteRecords<TREL_Idx_Box_RulesWord>(TileWorkFile(tile_, kTileRelationExt), {r});
  WriteRecords<TRefRoleRelation>(TileWorkFile(tile_, kTileReferenceExt), {test::Member(kMemberNode, 1, 0)});
  ASSERT_TRUE(Build());
  const auto tags = test::ReadTile(TileFile()).relations.at(0).tags;
  EXPECT_EQ(tags,
            (std::map<std::string, std::string>{
                {"natural", "global_forest"}, {"source", "Treecov/UMD/Google/USGS/NASA"}, {"type", "multipolygon"}}));
}

// No work files are written, only an older store file. Build must return false and still remove
// that file, or the store would keep a tile that no longer has elements.
TEST_F(TileWriter, ATileWithoutElementsLeavesNoFile) {
  fs::create_directories(StoreTileFolder(tile_));
  WorkFileWriter stale(TileFile(), 16);
  stale.Append("old");
  stale.Close();
  EXPECT_FALSE(Build());
  EXPECT_FALSE(fs::exists(TileFile()));
}

// Faults that must fail the tile with a clear message and leave no tile file
// (an older file of the tile included) and no partial file.
struct FaultCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  // Part of the expected error text; ExpectBuildFails also requires the tile's name.
  const char* message;
  // Spoils the node or the references before they are written. A plain function pointer is enough,
  // since the lambdas capture nothing.
  void (*arrange)(TileWriter& fixture, TNodeKV_RulesWord& node, std::vector<TRefRoleRelation>& refs);
};

class TileWriterFaults : public TileWriter, public ::testing::WithParamInterface<FaultCase> {};

// The same node is written as member node and as tagged node, so a spoiled tag field stands in
// both records. Its real tag text is always 7 bytes holding one pair, "name" and "x".
TEST_P(TileWriterFaults, FailTheTileAndLeaveNoFile) {
  TNodeKV_RulesWord node = Node(1, 0.5, 0.5, 3, {{"name", "x"}});
  std::vector<TRefRoleRelation> refs = {test::Member(kMemberNode, 1, 0)};
  GetParam().arrange(*this, node, refs);
  WriteRecords<TNodeKV>(TileWorkFile(tile_, kTileMemberNodeExt), {node.node});
  WriteRecords<TNodeKV_RulesWord>(TileWorkFile(tile_, kTileNodeExt), {node});
  TREL_Idx_Box_RulesWord r;
  r.id = 3;
  // Counted after the case has changed the references, so the record and the reference file agree.
  r.ComptRef = static_cast<std::uint32_t>(refs.size());
  WriteRecords<TREL_Idx_Box_RulesWord>(TileWorkFile(tile_, kTileRelationExt), {r});
  WriteRecords<TRefRoleRelation>(TileWorkFile(tile_, kTileReferenceExt), refs);
  fs::create_directories(StoreTileFolder(tile_));
  {
    WorkFileWriter stale(TileFile(), 16);
    stale.Append("old");
    stale.Close();
  }
  ExpectBuildFails(GetParam().message);
  // Zero covers both the older file and any partial file of this run.
  EXPECT_EQ(FilesInTileFolder(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TileWriterFaults,
    ::testing::Values(
        FaultCase{"TagTextHoldsFewerPairsThanClaimed", "fewer than 3 key/value pairs",
                  [](TileWriter&, TNodeKV_RulesWord& n, std::vector<TRefRoleRelation>&) { n.node.ComptKeyVal = 3; }},
        FaultCase{"TagTextEndsOutsideItsFile", "beyond the end",
                  [](TileWriter&, TNodeKV_RulesWord& n, std::vector<TRefRoleRelation>&) { n.node.LengthKV = 4000; }},
        FaultCase{"TagTextOverTheLimit", "exceeds the limit",
                  [](TileWriter&, TNodeKV_RulesWord& n, std::vector<TRefRoleRelation>&) {
                    // This length also runs past the end of the 7-byte text, yet the message must
                    // speak of the limit, so the limit has to be checked first.
                    n.node.LengthKV = kMaxTagTextBytes + 1;
                  }},
        FaultCase{"RoleOutsideTheRoleList", "role number 9",
                  [](TileWriter&, TNodeKV_RulesWord&, std::vector<TRefRoleRelation>& refs) { refs[0].NumRole = 9; }},
        FaultCase{"MemberNodeOutsideTheTile", "member node 4",
                  [](TileWriter&, TNodeKV_RulesWord&, std::vector<TRefRoleRelation>& refs) { refs[0].idx = 4; }}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(TileWriter, ABlockOverTheLimitFailsTheTile) {
  // Four values of 4.5 MiB each: more than one block may hold.
  std::vector<TNodeKV_RulesWord> nodes;
  // Each value uses its own letter, because equal strings are stored once and the block would then
  // hold only 4.5 MiB instead of 18. A single value must stay within the tag text limit, or that
  // error would come before the one expected here.
  for (int i = 0; i < 4; ++i)
    nodes.push_back(Node(i + 1, 0.5, 0.5, 3, {{"k", std::string(9u << 19, static_cast<char>('a' + i))}}));
  WriteRecords<TNodeKV_RulesWord>(TileWorkFile(tile_, kTileNodeExt), nodes);
  ExpectBuildFails("data block of");
  EXPECT_EQ(FilesInTileFolder(), 0u);
}

TEST_F(TileWriter, AWayWithPointsBeyondThePointFileFailsTheTile) {
  Way w = MakeWay(7, {{Lon(0.1), Lat(0.1)}, {Lon(0.2), Lat(0.2)}}, kNoFeature, 5);
  // Raised after MakeWay stored two points, so the way claims points 0 to 2 while the file ends
  // after point 1.
  w.ComptNodeId = 3;
  WriteRecords<Way>(TileWorkFile(tile_, kTileLineWayExt), {w});
  WritePoints();
  ExpectBuildFails("has 3 points from point 0");
  EXPECT_FALSE(fs::exists(TileFile()));
}

}  // namespace
}  // namespace tavra::builder
