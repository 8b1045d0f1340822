/*
 * Tests how the clipped pieces of ways are put together again, as lines and as areas, through real
 * work files in a fresh folder. The fixture writes the pieces, opens the files, sorts the piece
 * index by id, runs one pass and reads the written ways back through their links. Expected ways
 * are compared with id, part number and points. Other tests call the single-way writer, the build
 * steps that load an index file, and the index sorts directly. A test that runs a second pass on
 * the fixture first empties the folder with TearDown and SetUp.
 */
#include "Tavjoin/assembly/WayAssembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "support/TestFolders.h"

namespace tavra::tavjoin {
namespace {

using XY = std::pair<std::int32_t, std::int32_t>;
using Points = std::vector<XY>;

TabUint64 Codes(const Points& points) {
  TabUint64 out;
  for (const auto& [x, y] : points) out.push_back(PackLoLa(x, y));
  return out;
}

Points Decode(const TabUint64& codes) {
  Points out;
  for (std::uint64_t c : codes) {
    std::int32_t x = 0, y = 0;
    UnpackLoLa(c, x, y);
    out.emplace_back(x, y);
  }
  return out;
}

// One clipped stretch of a way; several pieces with the same id belong to the same way.
struct Piece {
  std::uint64_t id;
  Points points;
  bool multipolyMember = false;
};

// Equality takes in the order of the points, so a way that comes back turned around fails the
// comparison.
struct Written {
  std::uint64_t id;
  std::uint16_t part;
  Points points;
  friend bool operator==(const Written&, const Written&) = default;
};

// GoogleTest finds this by its name and argument type, and then shows coordinates when a
// comparison fails.
void PrintTo(const Written& w, std::ostream* os) {
  *os << "{" << w.id << " part " << w.part << ":";
  for (const auto& [x, y] : w.points) *os << " (" << x << "," << y << ")";
  *os << "}";
}

// Pieces written to "TabwayClip.bin" with their index, the pass run over
// them, and what it wrote read back through "LinkWays.bin".
class WayAssemblyTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::FreshTestFolder("tavjoin-assembly"); }
  void TearDown() override { fs::remove_all(dir_); }

  // Returns the index in the order the pieces were given; the line and area runs sort it before
  // their pass.
  std::vector<TwayClip1> WritePieces(const std::vector<Piece>& pieces) {
    WorkFileWriter out(dir_ / kWayPiecesFile, kMiB);
    std::vector<TwayClip1> index;
    for (const Piece& p : pieces) {
      TwayClip w;
      w.OsmId = p.id;
      // A member needs both marks: a relation id, here an arbitrary 77, and the flag.
      w.RelOsmId = p.multipolyMember ? 77 : 0;
      w.WayINRelMultiPoly = p.multipolyMember;
      w.Refs = Codes(p.points);
      w.KV = {{3, 4}};
      // The position is taken before the record is written, so that it points at the record's
      // first byte.
      index.push_back({static_cast<std::int64_t>(out.Position()), w.OsmId, w.RelOsmId, 0, 0});
      WriteWayClip(out, w);
    }
    out.Close();
    return index;
  }

  // Called after WritePieces, so that the pieces file is there when the work files are opened. A
  // test that needs relation members sets members_ before this.
  void Open() {
    files_ = std::make_unique<WayAssemblyFiles>(dir_);
    assembly_ = std::make_unique<WayAssembly>(
        WayAssembly{files_->pieces, files_->ways, files_->links, members_, relationWays_});
  }

  // Closes both outputs before reading, so that buffered records reach the disk. The result
  // follows the order of the links, and each link must name the same id as the way record it
  // points at.
  std::vector<Written> ReadBack() {
    files_->ways.Close();
    files_->links.Close();
    WorkFileReader links(dir_ / kLinkWaysFile, kMiB);
    WorkFileReader ways(dir_ / kWaysFile, kMiB);
    std::vector<Written> out;
    while (!links.AtEnd()) {
      TwayLink link;
      ReadWayLink(links, link);
      TwayClip w;
      ReadWayClipAt(ways, static_cast<std::uint64_t>(link.FicPosition), w);
      EXPECT_EQ(link.OsmId, w.OsmId);
      EXPECT_EQ(w.KV, (std::vector<TKV>{{3, 4}}));  // the template's tags
      out.push_back({w.OsmId, w.Part, Decode(w.Refs)});
    }
    return out;
  }

  std::vector<Written> RunLines(const std::vector<Piece>& pieces) {
    std::vector<TwayClip1> index = WritePieces(pieces);
    Open();
    // Sorting brings the pieces of one way together however they were written, and makes the ways
    // come out in ascending id.
    SortWayIndexById(index);
    const AssemblyPassResult r = JoinLinePieces(*assembly_, index);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.waysWritten, assembly_->waysWritten);
    return ReadBack();
  }

  std::vector<Written> RunPolys(const std::vector<Piece>& pieces) {
    std::vector<TwayClip1> index = WritePieces(pieces);
    Open();
    SortWayIndexById(index);
    UnitePolyPieces(*assembly_, index);
    return ReadBack();
  }

  fs::path dir_;
  TabUint64 members_;
  std::vector<TwayClip1> relationWays_;
  std::unique_ptr<WayAssemblyFiles> files_;
  // Declared after files_, so it is destroyed before the files it works on.
  std::unique_ptr<WayAssembly> assembly_;
};

constexpr std::uint64_t kId = 42;
// The id given to part 1 of way 42 when it is not a multipolygon member: one step added to the
// way's own id.
constexpr std::uint64_t kPart1 = kWayPartIdStep + kId;

TEST_F(WayAssemblyTest, LinePiecesJoinAgain) {
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<Written> ways;
  };
  // In the northward case the segment from y 0 to 50 is split at 20, where the other piece starts.
  // This gives 0 to 20 and 20 to 50; the second stretch equals the other piece and is kept once,
  // so one way 0, 20, 50 remains. In the zero-length case part 0 goes to the step from (10,1) to
  // itself, which is not written, so the only way carries part 1 and the derived id.
  const std::vector<Case> cases = {
      {"two pieces meeting at a border",
       {{kId, {{10, 5}, {15, 8}}}, {kId, {{0, 0}, {5, 5}, {10, 5}}}},
       {{kId, 0, {{0, 0}, {5, 5}, {10, 5}, {15, 8}}}}},
      {"overlapping pieces give the shared segment once",
       {{kId, {{0, 0}, {10, 5}, {20, 5}}}, {kId, {{10, 5}, {20, 5}, {30, 0}}}},
       {{kId, 0, {{0, 0}, {10, 5}, {20, 5}, {30, 0}}}}},
      {"a zero-length segment is not written", {{kId, {{5, 5}, {5, 5}}}}, {}},
      {"a closed line stays closed",
       {{kId, {{0, 0}, {10, 0}, {10, 10}, {0, 0}}}},
       {{kId, 0, {{0, 0}, {10, 0}, {10, 10}, {0, 0}}}}},
      {"two separate parts get derived ids",
       {{kId, {{0, 0}, {10, 1}}}, {kId, {{30, 1}, {40, 0}}}},
       {{kId, 0, {{0, 0}, {10, 1}}}, {kPart1, 1, {{30, 1}, {40, 0}}}}},
      {"multipolygon members keep their id",
       {{kId, {{0, 0}, {10, 1}}, true}, {kId, {{30, 1}, {40, 0}}, true}},
       {{kId, 0, {{0, 0}, {10, 1}}}, {kId, 1, {{30, 1}, {40, 0}}}}},
      {"northward meridian segment split where another starts",
       {{kId, {{10, 0}, {10, 50}}}, {kId, {{10, 20}, {10, 50}}}},
       {{kId, 0, {{10, 0}, {10, 20}, {10, 50}}}}},
      // Split points ordered south to north would turn the middle stretch
      // around and break the way into three.
      {"southward meridian segment split in its own direction",
       {{kId, {{0, 60}, {10, 50}, {10, 0}}}, {kId, {{10, 20}, {10, 0}, {0, -10}}}},
       {{kId, 0, {{0, 60}, {10, 50}, {10, 20}, {10, 0}, {0, -10}}}}},
      {"a non-vertical segment does not split",
       {{kId, {{10, 0}, {10, 50}}}, {kId, {{10, 20}, {20, 30}}}},
       {{kId, 0, {{10, 0}, {10, 50}}}, {kPart1, 1, {{10, 20}, {20, 30}}}}},
      {"ways are assembled one by one",
       {{7, {{1, 1}, {2, 3}}}, {kId, {{2, 3}, {4, 4}}}},
       {{7, 0, {{1, 1}, {2, 3}}}, {kId, 0, {{2, 3}, {4, 4}}}}},
      // A way of one piece comes back as it is when none of the cases below
      // applies; each of them goes through the joining as a cut way does.
      {"one piece through a point twice comes back as it is",
       {{kId, {{0, 0}, {5, 1}, {9, 4}, {6, 8}, {5, 1}, {1, 9}}}},
       {{kId, 0, {{0, 0}, {5, 1}, {9, 4}, {6, 8}, {5, 1}, {1, 9}}}}},
      {"one piece going back along itself gives its segment once",
       {{kId, {{0, 0}, {10, 1}, {20, 3}, {10, 1}}}},
       {{kId, 0, {{0, 0}, {10, 1}, {20, 3}}}}},
      {"one piece with a zero-length step uses up a part number",
       {{kId, {{0, 0}, {10, 1}, {10, 1}, {20, 3}}}},
       {{kPart1, 1, {{0, 0}, {10, 1}, {20, 3}}}}},
      {"one piece along a meridian and back is split where it turns",
       {{kId, {{10, 0}, {10, 50}, {10, 20}}}},
       {{kId, 0, {{10, 0}, {10, 20}, {10, 50}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunLines(c.pieces), c.ways);
    // Each case gets an empty folder; ending on SetUp leaves the fixture as the framework's own
    // TearDown expects it.
    TearDown();
    SetUp();
  }
}

// Random ways cut into pieces that share their cut points, the pieces of all
// ways written in shuffled order, come back whole, in their own direction.
TEST_F(WayAssemblyTest, RandomWaysCutIntoShuffledPiecesComeBackWhole) {
  // The fixed seed gives the same sequence of numbers on every run.
  std::mt19937 rng(1214);
  std::vector<Piece> pieces;
  std::vector<Written> expected;
  for (std::uint64_t id = 1; id <= 40; ++id) {
    // Points within a way are distinct, because a repeated point would allow more than one way of
    // joining the pieces.
    std::set<XY> seen;
    Points way;
    const std::size_t n = 2 + rng() % 30;
    while (way.size() < n) {
      const XY p{static_cast<std::int32_t>(rng() % 5000), static_cast<std::int32_t>(rng() % 5000)};
      if (seen.insert(p).second) way.push_back(p);
    }
    // Ids are added in ascending order, which is the order the sorted index gives back. Each way
    // must return as part 0 under its own id.
    expected.push_back({id, 0, way});
    for (std::size_t i = 0; i + 1 < n;) {
      // A piece spans one to five segments. With n = 10, i = 0 and a remainder of 2, end is 3: the
      // piece holds points 0 to 3 and the next one starts again at point 3.
      const std::size_t end = std::min(n - 1, i + 1 + rng() % 5);
      pieces.push_back({id, Points(way.begin() + static_cast<std::ptrdiff_t>(i),
                                   way.begin() + static_cast<std::ptrdiff_t>(end) + 1)});
      i = end;
    }
  }
  std::shuffle(pieces.begin(), pieces.end(), rng);
  EXPECT_EQ(RunLines(pieces), expected);
}

TEST_F(WayAssemblyTest, LineRelationMembersAreListedPerWrittenWay) {
  // Way 42 is listed here and way 8 is not, so three ways are written but only the two parts of
  // way 42 enter relationWays_.
  members_ = {5, kId, 900};
  const auto ways = RunLines({{kId, {{0, 0}, {10, 1}}}, {kId, {{30, 1}, {40, 0}}}, {8, {{1, 1}, {2, 2}}}});
  ASSERT_EQ(ways.size(), 3u);
  ASSERT_EQ(relationWays_.size(), 2u);
  EXPECT_EQ(relationWays_[0].OsmId, kId);
  EXPECT_EQ(relationWays_[0].Part, 0);
  EXPECT_EQ(relationWays_[1].OsmId, kPart1);
  // The derived id hides the source way, so the entry keeps the original id beside it.
  EXPECT_EQ(relationWays_[1].OsmIDOrigWay, kId);
  EXPECT_EQ(relationWays_[1].Part, 1);
  // the index entry points at the written record
  WorkFileReader in(dir_ / kWaysFile, kMiB);
  TwayClip w;
  ReadWayClipAt(in, static_cast<std::uint64_t>(relationWays_[1].FicPosition), w);
  EXPECT_EQ(w.OsmId, kPart1);
}

TEST_F(WayAssemblyTest, AreaPiecesAreUnited) {
  // one tile: written unchanged, even unclosed
  EXPECT_EQ(RunPolys({{kId, {{0, 0}, {10, 0}, {10, 10}}}}),
            (std::vector<Written>{{kId, 0, {{0, 0}, {10, 0}, {10, 10}}}}));
  TearDown();
  SetUp();
  // four tiles: the union of the four quarters, closed
  std::vector<Piece> quarters;
  // Four squares of side 10 that touch along x = 10 and y = 10 and together cover 0 to 20 both
  // ways.
  for (std::int32_t x : {0, 10}) {
    for (std::int32_t y : {0, 10})
      quarters.push_back({kId, {{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}, {x, y}}});
  }
  const auto ways = RunPolys(quarters);
  ASSERT_EQ(ways.size(), 1u);
  EXPECT_EQ(ways[0].id, kId);
  const Points& ring = ways[0].points;
  // Four corners and the repeated first point make at least five.
  ASSERT_GE(ring.size(), 5u);
  EXPECT_EQ(ring.front(), ring.back());
  // Comparing sets leaves the ring's start and direction open, but points on the inner borders,
  // such as (10,0) or (10,10), must be gone.
  EXPECT_EQ(std::set<XY>(ring.begin(), ring.end()), (std::set<XY>{{0, 0}, {20, 0}, {20, 20}, {0, 20}}));
  TearDown();
  SetUp();
  // two separate tiles of one way: two ways, the second with a derived id
  const auto apart = RunPolys({{kId, {{0, 0}, {5, 0}, {5, 5}, {0, 5}}}, {kId, {{20, 0}, {25, 0}, {25, 5}, {20, 5}}}});
  // The squares lie 15 apart in x, so nothing merges and the second one becomes part 1.
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_EQ(apart[0].id, kId);
  EXPECT_EQ(apart[1].id, kPart1);
  EXPECT_EQ(apart[1].part, 1);
}

TEST_F(WayAssemblyTest, WaysOfFewerThanTwoDistinctPointsAreNeitherWrittenNorListed) {
  members_ = {kId};
  // No pieces are needed, since the ways go straight to the writer; this only puts an empty pieces
  // file in place.
  WritePieces({});
  Open();
  TwayClip way;
  way.OsmId = kId;
  way.OsmIDOrigWay = kId;
  way.KV = {{3, 4}};
  // No point, one point, and one point three times: the count that matters is that of distinct
  // points.
  for (const Points& pts : {Points{}, Points{{5, 5}}, Points{{5, 5}, {5, 5}, {5, 5}}}) {
    way.Refs = Codes(pts);
    EXPECT_FALSE(WriteAssembledWay(*assembly_, way)) << pts.size();
  }
  // Three points, two of them distinct, are enough for a way.
  way.Refs = Codes({{5, 5}, {5, 5}, {6, 5}});
  EXPECT_TRUE(WriteAssembledWay(*assembly_, way));
  // Both counts stay at one, so the refused ways left no trace in the total or in the relation
  // list.
  EXPECT_EQ(assembly_->waysWritten, 1u);
  EXPECT_EQ(relationWays_.size(), 1u);
  EXPECT_EQ(ReadBack().size(), 1u);
  TearDown();
  SetUp();
  // an area way of one tile that clipping left as a single point
  EXPECT_TRUE(RunPolys({{kId, {{3, 3}, {3, 3}, {3, 3}}}}).empty());
}

TEST_F(WayAssemblyTest, BuildStepsLoadAndDeleteTheirIndexFiles) {
  std::vector<TwayClip1> index = WritePieces({{kId, {{0, 0}, {10, 1}}}, {9, {{0, 0}, {5, 0}, {5, 5}, {0, 0}}}});
  {
    // The first piece goes to the line index and the second to the area index, so each build step
    // has exactly one way to write.
    WorkFileWriter lines(dir_ / kLinePieceIndexFile, kMiB);
    WriteWayClip1(lines, index[0]);
    lines.Close();
    WorkFileWriter polys(dir_ / kAreaPieceIndexFile, kMiB);
    WriteWayClip1(polys, index[1]);
    polys.Close();
  }
  Open();
  int reports = 0;
  StepProgress progress;
  progress.count = [&](const std::string&, std::uint64_t, std::uint64_t) { ++reports; };
  EXPECT_EQ(BuildWaysLines(*assembly_, dir_ / kLinePieceIndexFile, nullptr, progress).waysWritten, 1u);
  EXPECT_EQ(BuildWaysPolys(*assembly_, dir_ / kAreaPieceIndexFile, nullptr, progress).waysWritten, 1u);
  // A missing index file counts as an empty pass, not as an error. This call is given no progress,
  // so it adds nothing to the reports.
  EXPECT_EQ(BuildWaysLines(*assembly_, dir_ / "absent.bin").waysWritten, 0u);
  EXPECT_EQ(reports, 2);
  EXPECT_FALSE(fs::exists(dir_ / kLinePieceIndexFile));
  EXPECT_FALSE(fs::exists(dir_ / kAreaPieceIndexFile));
  // Both steps wrote through the same open files, so the line and the area are read back together.
  EXPECT_EQ(ReadBack().size(), 2u);

  // a cancel seen at a progress point ends the pass
  std::vector<TwayClip1> again = WritePieces({{kId, {{0, 0}, {10, 1}}}});
  // Cancelled from the first question on, so the pass must stop before it writes its only way.
  progress.cancelled = [] { return true; };
  WayAssemblyFiles files(dir_);
  WayAssembly cancelled{files.pieces, files.ways, files.links, members_, relationWays_};
  const AssemblyPassResult r = JoinLinePieces(cancelled, again, progress);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.waysWritten, 0u);
}

TEST(WayIndexSorts, SortByTheirKeyAndKeepOneOfEachId) {
  // Ids are 5, 3, 5, 1, relation ids 2, 8, 1, 5 and original way ids 9, 1, 4, 7, so each sort
  // gives a different order.
  std::vector<TwayClip1> index = {{0, 5, 2, 9, 0}, {1, 3, 8, 1, 0}, {2, 5, 1, 4, 0}, {3, 1, 5, 7, 0}};
  SortWayIndexByRel(index);
  EXPECT_EQ(index.front().RelOsmId, 1u);
  EXPECT_EQ(index.back().RelOsmId, 8u);
  SortWayIndexByOrigWay(index);
  EXPECT_EQ(index.front().OsmIDOrigWay, 1u);
  EXPECT_EQ(index.back().OsmIDOrigWay, 9u);
  // This sort also drops entries: id 5 occurs twice, and three of the four remain. Which of the
  // two stays is not checked.
  SortWayIndexByIdUnique(index);
  ASSERT_EQ(index.size(), 3u);
  EXPECT_EQ(index[0].OsmId, 1u);
  EXPECT_EQ(index[1].OsmId, 3u);
  EXPECT_EQ(index[2].OsmId, 5u);
}

}  // namespace
}  // namespace tavra::tavjoin
