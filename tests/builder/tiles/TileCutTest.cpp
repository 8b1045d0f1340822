// Cutting hand-made cells into tiles: the passes' work files, the split of
// tiles over the size limit, the zoom-24 cap, and every written tile read back
// with the store reader against the cell's records.
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "UnitCommune/CalcSat.h"
#include "UnitCommune/QrstKey.h"
#include "builder/spread/CellFiles.h"
#include "builder/tiles/E1Decoupe.h"
#include "builder/workfiles/FirstStageFiles.h"
#include "builder/workfiles/JoinWorkFiles.h"
#include "support/builder/PbfFixtureSupport.h"
#include "support/builder/SpreadSupport.h"
#include "support/builder/TileSupport.h"

namespace tavra::builder {
namespace {

namespace fs = std::filesystem;
using test::WriteRecords;
using Way = TWay_Idx_Box_Rules_NbRelWord;

constexpr int kLevel = 3;
constexpr std::int64_t kColumn = 4, kRow = 2;  // the cell holding Monaco

// Fixture for cutting one cell: a test builds nodes and ways at fractions of the cell's rectangle,
// writes them with WriteCell, cuts with CutCell, then checks the work files in the clip folder and
// the finished tiles. The context points at members of the fixture, so counts and notes can be
// read after the cut.
class TileCut : public ::testing::Test {
 protected:
  void SetUp() override {
    const test::CellCutFolders folders = test::MakeCellCutFolders(test::FreshFolder("tile-cut"), kLevel, kColumn, kRow);
    root_ = folders.root;
    work_ = folders.work;
    cells_ = folders.cells;
    out_ = folders.out;
    key_ = folders.key;
    cell_ = folders.cell;
    context_.workFolder = work_;
    context_.roles = &roles_;
    context_.totals = &totals_;
    context_.keepSpentTileFiles = true;  // the tests check every tile's files
    context_.note = [this](std::string_view line) {
      // Keeps notes_ intact should lines arrive from several threads at once.
      std::lock_guard lock(notesLock_);
      notes_.emplace_back(line);
    };
  }
  void TearDown() override { fs::remove_all(root_); }

  // Turns a fraction of the cell's width into a longitude: 0 is the west edge, 1 the east edge,
  // and 1.2 lies a fifth of the width beyond it. Tests use the same call for input and
  // expectation, so both are rounded alike and can be compared exactly.
  std::int32_t Lon(double f) const { return cell_.LoMin + static_cast<std::int32_t>((cell_.LoMax - cell_.LoMin) * f); }
  std::int32_t Lat(double f) const { return cell_.LaMin + static_cast<std::int32_t>((cell_.LaMax - cell_.LaMin) * f); }

  TNodeKV_RulesWord Node(std::int64_t id, std::int32_t lon, std::int32_t lat) {
    TNodeKV_RulesWord n;
    n.node.id = id;
    n.node.lon = lon;
    n.node.lat = lat;
    // Gives the node a feature that can be foretold from its id: node 2 reads back with feature 2.
    n.IdxFeature[0] = static_cast<std::uint16_t>(id % 100);
    return n;
  }
  // Appends the points to points_ and returns a way that refers to them, so WriteCell has to come
  // after the last MakeWay. pts must not be empty, since its first point starts the box.
  Way MakeWay(std::int64_t id, const std::vector<std::pair<std::int32_t, std::int32_t>>& pts, bool area) {
    Way w;
    w.id = id;
    // Index of the way's first point, taken before the loop adds any. After a way of 3 points, the
    // next one starts at 3.
    w.IdxNode = points_.size();
    w.ComptNodeId = static_cast<std::uint32_t>(pts.size());
    w.box = TBox{pts[0].first, pts[0].second, pts[0].first, pts[0].second};
    for (const auto& [lon, lat] : pts) {
      points_.push_back({lon, lat});
      ExtendBox(w.box, lon, lat);
    }
    (area ? w.IdxArea : w.IdxLine)[0] = 7;
    // Follows from the points alone: an area whose last point differs from its first is left open,
    // which one test uses.
    w.Closed = pts.front() == pts.back();
    return w;
  }
  void WriteCell(const std::vector<TNodeKV_RulesWord>& nodes, const std::vector<Way>& areas,
                 const std::vector<Way>& lines) {
    // An empty list leaves no file at all, rather than an empty one.
    if (!nodes.empty()) WriteRecords(CellFile(cells_, key_, kCellNodeExt), nodes);
    if (!areas.empty()) WriteRecords(CellFile(cells_, key_, kCellAreaWayExt), areas);
    if (!lines.empty()) WriteRecords(CellFile(cells_, key_, kCellLineWayExt), lines);
    // One points file serves all ways of the test, as their IdxNode counts from its start.
    WriteRecords(work_ / kWayPointsFile, points_);
  }
  void CutCell() {
    // DecoupeCell makes the work files of the first tile and returns false when the cell has
    // nothing to cut; otherwise the recursion starts from that tile and writes or splits it.
    if (DecoupeCell(cells_, out_, kColumn, kRow, kLevel, context_)) DecoupeTileRec(key_, key_, out_, kLevel, context_);
  }
  template <class T>
  std::vector<T> ClipRecords(const std::string& key, std::string_view ext) const {
    return test::CellRecords<T>(KeyedFile(out_ / kClipFolderName, key, ext));
  }

  fs::path root_, work_, cells_, out_;
  std::string key_;
  TTilePbf cell_;
  std::vector<TCarLoLa> points_;
  std::vector<std::string> roles_ = {""};
  TileCutTotals totals_;
  TileCutContext context_;
  std::mutex notesLock_;
  std::vector<std::string> notes_;
};

TEST_F(TileCut, ACellWithinTheLimitIsOneTileNamedByItsKey) {
  const Way line = MakeWay(20, {{Lon(0.1), Lat(0.1)}, {Lon(0.3), Lat(0.2)}, {Lon(0.4), Lat(0.6)}}, false);
  const Way area =
      MakeWay(30, {{Lon(0.5), Lat(0.5)}, {Lon(0.6), Lat(0.5)}, {Lon(0.6), Lat(0.6)}, {Lon(0.5), Lat(0.5)}}, true);
  WriteCell({Node(1, Lon(0.2), Lat(0.2)), Node(2, Lon(0.7), Lat(0.9))}, {area}, {line});
  CutCell();

  const auto tiles = test::StoreTiles(out_);
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(tiles.begin()->first, key_);
  EXPECT_EQ(tiles.begin()->second.parent_path().filename().string(), key_);
  EXPECT_TRUE(test::AllTileFileProblems(out_ / kClipFolderName).empty());
  // Any other name in the clip folder would mean that a child tile was cut. Two calls of stem
  // remove up to two extensions.
  for (const auto& entry : fs::directory_iterator(out_ / kClipFolderName))
    EXPECT_EQ(entry.path().stem().stem().string(), key_) << entry.path();

  const test::DecodedTile t = test::ReadTile(tiles.begin()->second);
  EXPECT_EQ(t.west, cell_.LoMin);
  EXPECT_EQ(t.north, cell_.LaMax);
  ASSERT_EQ(t.nodes.size(), 2u);
  EXPECT_EQ(t.nodes[1].id, 2);
  EXPECT_EQ(t.nodes[1].points[0], std::make_pair(Lon(0.7), Lat(0.9)));
  // Feature 2 comes from the node's id, as set in Node.
  EXPECT_EQ(t.nodes[1].features, std::vector<std::uint32_t>{2});
  ASSERT_EQ(t.ways.size(), 2u);  // area ways before line ways
  EXPECT_EQ(t.ways[0].id, 30);
  // The closing point is stored again at the end, so a triangle has 4 points.
  EXPECT_EQ(t.ways[0].points.size(), 4u);
  EXPECT_EQ(t.ways[1].id, 20);
  EXPECT_EQ(t.ways[1].points[2], std::make_pair(Lon(0.4), Lat(0.6)));
  EXPECT_EQ(totals_.tilesWritten, 1u);
}

TEST_F(TileCut, TheFirstLevelCutsWaysAtTheCellEdgesAndLeavesOutRelationWaysTheRelationPassCarried) {
  // Leaves the cell eastwards and comes back: two pieces.
  const Way line = MakeWay(20, {{Lon(0.8), Lat(0.2)}, {Lon(1.2), Lat(0.3)}, {Lon(0.8), Lat(0.4)}}, false);
  // A closed area reaching past the north edge.
  const Way area = MakeWay(
      30,
      {{Lon(0.4), Lat(0.8)}, {Lon(0.6), Lat(0.8)}, {Lon(0.6), Lat(1.3)}, {Lon(0.4), Lat(1.3)}, {Lon(0.4), Lat(0.8)}},
      true);
  // Ends at another point than it started from, so it isn't closed and no area record is expected
  // for it.
  Way open = MakeWay(31, {{Lon(0.1), Lat(0.1)}, {Lon(0.2), Lat(0.1)}, {Lon(0.2), Lat(0.2)}}, true);
  Way member = MakeWay(40, {{Lon(0.1), Lat(0.5)}, {Lon(0.2), Lat(0.5)}}, false);
  member.In_Rel = true;
  WriteCell({}, {area, open}, {line, member});
  // A relation pass that wrote the member way itself.
  context_.relationPass = [](const TTilePbf&, TilePoints&, const TileCutContext&) { return CarriedWays{40}; };
  CutCell();

  const auto lines = ClipRecords<Way>(key_, kTileLineWayExt);
  // Both pieces keep the id of their source way, and way 40 is missing.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].id, 20);
  EXPECT_EQ(lines[1].id, 20);
  EXPECT_EQ(lines[0].box.MaxLo, cell_.LoMax);
  const auto areas = ClipRecords<Way>(key_, kTileAreaWayExt);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].id, 30);
  EXPECT_TRUE(areas[0].Closed);
  // The source box moved inside the tile, not the piece's own box.
  EXPECT_EQ(areas[0].box, (TBox{Lon(0.4), Lat(0.8), Lon(0.6), cell_.LaMax}));
  EXPECT_TRUE(test::AllTileFileProblems(out_ / kClipFolderName).empty());

  const test::DecodedTile t = test::ReadTile(test::StoreTiles(out_).at(key_));
  // The area and the two line pieces; the area comes first, so ways[0] below is the ring.
  ASSERT_EQ(t.ways.size(), 3u);
  const auto& ring = t.ways[0].points;
  // Cutting at the north edge must leave a closed ring.
  EXPECT_EQ(ring.front(), ring.back());
  for (const auto& [lon, lat] : ring) EXPECT_LE(lat, cell_.LaMax);
  // Points on the north edge carry the border flag.
  for (std::size_t i = 0; i < ring.size(); ++i) EXPECT_EQ(t.ways[0].borderFlags[i], ring[i].second == cell_.LaMax);
}

TEST_F(TileCut, TilesOverTheLimitSplitAndEveryElementLandsInEveryTileHoldingIt) {
  // With this limit a tile may hold at most 64 node records, as the test of the size rule shows.
  // The 402 nodes below therefore need at least 7 tiles.
  context_.tileSizeKiB = 1;
  std::vector<TNodeKV_RulesWord> nodes;
  std::int64_t id = 1;
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j) nodes.push_back(Node(id++, Lon(0.03 + i * 0.048), Lat(0.03 + j * 0.048)));
  // On the edge between the west and east children, and on the cell's corner.
  const TTilePbf nw = test::TileOfKey(key_ + "q");
  nodes.push_back(Node(id++, nw.LoMax, Lat(0.33)));
  // The corner must not be lost even though it lies on two outer edges of the cell.
  nodes.push_back(Node(id++, cell_.LoMin, cell_.LaMin));
  std::vector<Way> lines;
  for (int i = 0; i < 6; ++i)
    lines.push_back(MakeWay(
        1000 + i, {{Lon(0.05), Lat(0.1 + i * 0.15)}, {Lon(0.95), Lat(0.15 + i * 0.15)}, {Lon(0.5), Lat(0.9)}}, false));
  WriteCell(nodes, {}, lines);
  CutCell();

  EXPECT_TRUE(test::AllTileFileProblems(out_ / kClipFolderName).empty());
  const auto tiles = test::StoreTiles(out_);
  ASSERT_GT(tiles.size(), 4u);
  std::map<std::int64_t, std::set<std::string>> nodeTiles;
  // Sums the points of a way's pieces over the tiles. Cutting adds points at the edges, so the sum
  // can't fall below the 3 points of the source way unless a part was lost.
  std::map<std::int64_t, std::size_t> linePoints;
  for (const auto& [key, file] : tiles) {
    ASSERT_TRUE(key.starts_with(key_));
    const test::DecodedTile t = test::ReadTile(file);
    const TTilePbf rect = test::TileOfKey(key);
    EXPECT_EQ(t.west, rect.LoMin);
    EXPECT_EQ(t.south, rect.LaMin);
    // Bounds the finished file, whereas the limit of 1 KiB applies to the nodes and points in the
    // work files.
    EXPECT_LE(fs::file_size(file), 64u * 1024u);
    for (const auto& n : t.nodes) nodeTiles[n.id].insert(key);
    for (const auto& w : t.ways) {
      for (const auto& [lon, lat] : w.points) EXPECT_TRUE(test::TileHolds(rect, lon, lat)) << key;
      linePoints[w.id] += w.points.size();
    }
  }
  for (const auto& n : nodes) {
    // Works out from the tile rectangles alone which tiles should hold the node, then asks for
    // exactly that set: a copy too many fails like a missing one.
    std::set<std::string> expected;
    for (const auto& [key, file] : tiles)
      if (test::TileHolds(test::TileOfKey(key), n.node.lon, n.node.lat)) expected.insert(key);
    EXPECT_EQ(nodeTiles[n.node.id], expected) << "node " << n.node.id;
    EXPECT_FALSE(expected.empty());
  }
  // Ids 1 to 400 are the grid, 401 is the node on the edge and 402 the corner; id stands at 403
  // here, so id - 2 is 401.
  EXPECT_EQ(nodeTiles[id - 2].size(), 2u);  // the node on the edge of two children
  for (const Way& w : lines) EXPECT_GE(linePoints[w.id], 3u) << w.id;
  EXPECT_GT(totals_.tilesSplit, 0u);
  EXPECT_EQ(totals_.overLimitAtMaxZoom, 0u);
}

// A spot denser than the limit allows at any zoom: the tile of zoom 24 is
// written over the limit, once, and noted; no tile of another key is written.
struct DenseSpot {
  const char* name;
  bool asWay;
};

// Takes the helpers of TileCut and runs once with tagged nodes and once with a single way.
class TileCutDenseSpot : public TileCut, public ::testing::WithParamInterface<DenseSpot> {};

TEST_P(TileCutDenseSpot, StopsAtZoom24) {
  context_.tileSizeKiB = 1;
  // One position for everything, so a split moves the whole load into one child and never lightens
  // it.
  const std::int32_t lon = test::Units(7.4212345), lat = test::Units(43.7312345);
  if (GetParam().asWay) {
    // 300 copies of the same point come to 2400 bytes, at 8 bytes a point, against a limit of
    // 1024.
    WriteCell({}, {}, {MakeWay(5, std::vector<std::pair<std::int32_t, std::int32_t>>(300, {lon, lat}), false)});
  } else {
    std::vector<TNodeKV_RulesWord> nodes;
    // 100 nodes at 16 bytes come to 1600 bytes, also over the limit.
    for (int i = 1; i <= 100; ++i) nodes.push_back(Node(i, lon, lat));
    WriteCell(nodes, {}, {});
  }
  CutCell();
  const auto tiles = test::StoreTiles(out_);
  ASSERT_EQ(tiles.size(), 1u);
  const std::string key = tiles.begin()->first;
  // A key is one character longer than its zoom: zoom 24 gives 25.
  EXPECT_EQ(key.size(), 25u);
  // The expected key is computed straight from the position, without going through the splits.
  pbf::mercator::TileColRow expected;
  pbf::CalcSat::LoLaToTile(lon, lat, 24, expected);
  EXPECT_EQ(key, pbf::TileToQRST(expected.Column, expected.Row, 24));
  EXPECT_EQ(totals_.overLimitAtMaxZoom, 1u);
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_NE(notes_[0].find(key), std::string::npos);
  const test::DecodedTile t = test::ReadTile(tiles.begin()->second);
  // Nothing is thinned out to meet the limit: the tile holds the whole way, or all 100 nodes.
  EXPECT_EQ(t.nodes.size() + t.ways.size(), GetParam().asWay ? 1u : 100u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TileCutDenseSpot,
                         ::testing::Values(DenseSpot{"TaggedNodes", false}, DenseSpot{"WayPoints", true}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(TileCut, TheSizeRuleCountsNodesAndPointsAndWritesATileExactlyAtTheLimit) {
  const fs::path clip = out_ / kClipFolderName;
  const auto base = [&](const std::string& k) { return clip / k; };
  // 128 points of 8 bytes make exactly 1024 bytes and pass; one more makes 1032 and fails. For
  // nodes of 16 bytes the same step lies between 64 and 65.
  WriteRecords(KeyedFile(clip, "ta", kTilePointsExt), std::vector<TCarLoLa>(128));
  WriteRecords(KeyedFile(clip, "tb", kTilePointsExt), std::vector<TCarLoLa>(129));
  WriteRecords(KeyedFile(clip, "tc", kTileNodeExt), std::vector<TNodeKV_RulesWord>(64));
  WriteRecords(KeyedFile(clip, "td", kTileNodeExt), std::vector<TNodeKV_RulesWord>(65));
  WriteRecords(KeyedFile(clip, "te", kTileRelationExt), std::vector<TREL_Idx_Box_RulesWord>(1));
  EXPECT_TRUE(TileSizeOk(base("ta"), 1));
  EXPECT_FALSE(TileSizeOk(base("tb"), 1));
  EXPECT_TRUE(TileSizeOk(base("tc"), 1));
  EXPECT_FALSE(TileSizeOk(base("td"), 1));
  EXPECT_TRUE(TileSizeOk(base("te"), 1));   // relations without coordinates
  // So false doesn't just mean too large: a tile without files is turned down too.
  EXPECT_FALSE(TileSizeOk(base("tf"), 1));  // nothing at all
  // Neither a points file nor a relation file on its own counts as a way file.
  EXPECT_FALSE(HasWayFiles(base("ta")));
  EXPECT_FALSE(HasWayFiles(base("te")));
}

// The relation pass runs first on every tile and shares the tile's points with
// the way passes, so its member pieces and the way pieces index one ".LoLa".
TEST_F(TileCut, TheRelationPassRunsFirstAndSharesTheTilePoints) {
  const Way line = MakeWay(20, {{Lon(0.1), Lat(0.1)}, {Lon(0.3), Lat(0.2)}}, false);
  WriteCell({Node(1, Lon(0.2), Lat(0.2))}, {}, {line});
  std::vector<std::string> order;
  context_.relationPass = [&](const TTilePbf& tile, TilePoints& points, const TileCutContext&) {
    order.push_back(tile.NomTile);
    // No line file may exist yet, which proves that the way pass has not run.
    EXPECT_FALSE(fs::exists(TileWorkFile(tile, kTileLineWayExt)));
    Way piece;
    piece.id = 77;
    // Append returns the index of the first point it added, which is what IdxNode needs. Way 20
    // must later start after these 3 points; if it started again at 0, one of the two ways would
    // read back with wrong points.
    piece.IdxNode =
        points.Append(std::vector<TCarLoLa>{{Lon(0.5), Lat(0.5)}, {Lon(0.6), Lat(0.7)}, {Lon(0.7), Lat(0.5)}});
    piece.ComptNodeId = 3;
    piece.box = TBox{Lon(0.5), Lat(0.5), Lon(0.7), Lat(0.7)};
    WriteRecords<Way>(TileWorkFile(tile, kTileMemberWayExt), {piece});
    TREL_Idx_Box_RulesWord rel;
    rel.id = 500;
    rel.ComptRef = 1;
    rel.box = piece.box;
    WriteRecords<TREL_Idx_Box_RulesWord>(TileWorkFile(tile, kTileRelationExt), {rel});
    // Index 0 names the first record of the member way file written above.
    WriteRecords<TRefRoleRelation>(TileWorkFile(tile, kTileReferenceExt), {test::Member(kMemberWay, 77, 0)});
    // Reports no way as carried, so the way pass still writes way 20.
    return CarriedWays{};
  };
  CutCell();
  // One entry: the pass ran once, for the cell's own tile, as no split was needed.
  EXPECT_EQ(order, std::vector<std::string>{key_});
  EXPECT_TRUE(test::AllTileFileProblems(out_ / kClipFolderName).empty());
  const test::DecodedTile t = test::ReadTile(test::StoreTiles(out_).at(key_));
  ASSERT_EQ(t.ways.size(), 2u);
  EXPECT_EQ(t.ways[0].id, 77);
  EXPECT_EQ(t.ways[0].points[1], std::make_pair(Lon(0.6), Lat(0.7)));
  EXPECT_EQ(t.ways[1].id, 20);
  EXPECT_EQ(t.ways[1].points[1], std::make_pair(Lon(0.3), Lat(0.2)));
  ASSERT_EQ(t.relations.size(), 1u);
  // The reference was resolved to the id of the piece.
  EXPECT_EQ(t.relations[0].members.at(0).id, 77);
}

TEST_F(TileCut, ACellWithoutFilesWritesNothing) {
  // WriteCell was not called, so the cell has no input. CutCell relies on this false to skip the
  // recursion.
  EXPECT_FALSE(DecoupeCell(cells_, out_, kColumn, kRow, kLevel, context_));
  EXPECT_TRUE(test::StoreTiles(out_).empty());
}

}  // namespace
}  // namespace tavra::builder
