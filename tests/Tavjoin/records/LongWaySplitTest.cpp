/*
 * Checks how ways with too many node references are cut into pieces that share their end nodes,
 * and how relations listing such a way are given its pieces. The cutting bounds and the piece ids
 * are tested alone first, then the whole pass over files. Each of those tests writes the input
 * files, runs SplitLongWays with the matching record counts, and reads back the output using the
 * counts it returned. The id counter belongs to the test and is advanced by the pass, so its
 * starting value fixes the expected ids.
 */
#include "Tavjoin/records/LongWaySplit.h"

#include <gtest/gtest.h>

#include "support/TestFolders.h"

#include <numeric>
#include <string>

namespace tavra::tavjoin {
namespace {

TEST(LongWayPieces, CutsAsTheFileRulesSay) {
  struct Case {
    std::size_t refs;
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
  };
  // Bounds are inclusive positions, so a way of n references ends at n - 1. With 4500 references
  // the first three pieces span 1126 steps each and the last takes the remaining 1121.
  const std::vector<Case> cases = {
      {1900, {{0, 1899}}},
      {1901, {{0, 951}, {951, 1900}}},  // 952 and 950 references sharing position 951
      {4500, {{0, 1126}, {1126, 2252}, {2252, 3378}, {3378, 4499}}},
      {2, {{0, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(LongWayPieces(c.refs), c.pieces) << c.refs;
  for (std::size_t refs = 1901; refs < 20000; refs += 97) {
    const auto pieces = LongWayPieces(refs);
    EXPECT_EQ(pieces.back().second, refs - 1);
    for (std::size_t j = 0; j < pieces.size(); ++j) {
      // Both ends belong to the piece, hence the + 1.
      EXPECT_LE(pieces[j].second - pieces[j].first + 1, 1501u) << refs;
      if (j > 0) {
        EXPECT_EQ(pieces[j].first, pieces[j - 1].second);
      }
    }
  }
}

TEST(PieceId, DerivedBelowTheCounterElseCounter) {
  // Two calls below fall back to the counter and take +5 and +6, which leaves it at +7; the
  // derived ids must not advance it.
  std::atomic<std::uint64_t> counter{kFirstCounterId + 5};
  EXPECT_EQ(PieceId(123, 1, counter), 10000000000000123ULL);
  EXPECT_EQ(PieceId(123, 2, counter), 20000000000000123ULL);
  EXPECT_EQ(PieceId(kFirstCounterId + 1, 1, counter), kFirstCounterId + 5);  // a made way's pieces
  EXPECT_EQ(PieceId(123, 100, counter), kFirstCounterId + 6);                // would reach the counter's range
  EXPECT_EQ(counter.load(), kFirstCounterId + 7);
}

class SplitLongWaysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::FreshTestFolder("tavjoin-split");
    // The paths fill LongWaySplitFiles by position, so their order must follow its members: both
    // ways and relations in, then both out.
    files_ = {dir_ / "Ways1.bin", dir_ / "Rels.bin", dir_ / "Ways2.bin", dir_ / "Rels1.bin"};
  }
  void TearDown() override { fs::remove_all(dir_); }

  // References run 1, 2, 3 and so on, so a reference's value is its position plus one and shows
  // where a piece was cut. Odd ids carry one tag and even ids none; the tests rely on this to see
  // tags copied or absent.
  static TwayClip Way(std::uint64_t id, std::size_t refs, std::uint64_t relOsmId = 0) {
    TwayClip w;
    w.OsmId = id;
    w.RelOsmId = relOsmId;
    w.Refs.resize(refs);
    std::iota(w.Refs.begin(), w.Refs.end(), 1);
    if (id % 2 == 1) w.KV = {{1, 2}};
    return w;
  }
  void WriteWays(const std::vector<TwayClip>& ways) {
    WorkFileWriter out(files_.waysIn, 0);
    for (const TwayClip& w : ways) WriteWayClip(out, w);
    out.Close();
  }
  // WriteTmpRelation skips a relation without members, so each one given here needs at least one
  // for the count passed to SplitLongWays to hold.
  void WriteRelations(const std::vector<TNewTmpRelation>& relations) {
    WorkFileWriter out(files_.relationsIn, 0);
    for (const TNewTmpRelation& r : relations) WriteTmpRelation(out, r);
    out.Close();
  }
  // Checks the returned count in both directions: too high a count makes a read fail at the file's
  // end, too low a one leaves bytes and AtEnd is false.
  std::vector<TWayFinal> ReadWays(std::uint64_t count) {
    WorkFileReader in(files_.waysOut, 0);
    std::vector<TWayFinal> ways(count);
    for (TWayFinal& w : ways) ReadWayFinal(in, w);
    EXPECT_TRUE(in.AtEnd());
    return ways;
  }
  std::vector<TNewTmpRelation> ReadRelations(std::uint64_t count) {
    WorkFileReader in(files_.relationsOut, 0);
    std::vector<TNewTmpRelation> relations(count);
    for (TNewTmpRelation& r : relations) ReadTmpRelation(in, r);
    EXPECT_TRUE(in.AtEnd());
    return relations;
  }
  // The 3 is the RoleSid, which the pieces added to a relation must carry too.
  static TrefRelation1 WayMember(std::uint64_t id) {
    return {id, 0, TWorkMemberType::membertypeWAY, 0, 3, TRoleIO::NotIO};
  }

  fs::path dir_;
  LongWaySplitFiles files_;
};

TEST_F(SplitLongWaysTest, PiecesKeepIdOrderAndEveryListingRelationGetsThem) {
  std::atomic<std::uint64_t> counter{kFirstCounterId + 10};
  // Way 123 is read for relation 7 only, yet relation 9 lists it twice.
  WriteWays({Way(100, 3), Way(123, 3500, 7), Way(124, 10), Way(kFirstCounterId + 2, 2000)});
  TNewTmpRelation r7;
  r7.OsmID = 7;
  r7.Members = {WayMember(123), WayMember(100)};
  TNewTmpRelation r9;
  r9.OsmID = 9;
  r9.Members = {WayMember(123), {5, 0, TWorkMemberType::membertypeNODE, 0, 1, TRoleIO::NotIO}, WayMember(123)};
  TNewTmpRelation r11;
  r11.OsmID = 11;
  r11.Members = {WayMember(kFirstCounterId + 2)};
  WriteRelations({r7, r9, r11});

  const LongWaySplitResult result = SplitLongWays(files_, 4, 3, counter);
  EXPECT_EQ(result.splitWays, 2u);
  EXPECT_EQ(result.ways, 7u);  // 123 in 3 pieces, the made way in 2
  EXPECT_EQ(result.relations, 3u);
  EXPECT_FALSE(fs::exists(files_.waysIn));
  EXPECT_FALSE(fs::exists(files_.relationsIn));

  // Output is sorted by id, not grouped by original way: the pieces of way 123 sit at indexes 1, 5
  // and 6, those of the made way at 3 and 4. The first piece keeps the original id.
  const auto ways = ReadWays(result.ways);
  std::vector<std::uint64_t> ids;
  for (const TWayFinal& w : ways) ids.push_back(w.OsmId);
  // Counter ids lie below the derived piece ids.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{100, 123, 124, kFirstCounterId + 2, kFirstCounterId + 10,
                                             10000000000000123ULL, 20000000000000123ULL}));
  EXPECT_EQ(ways[5].Part, 1);
  EXPECT_EQ(ways[5].OldOsmID, 123u);
  EXPECT_EQ(ways[1].Refs.front(), 1u);
  EXPECT_EQ(ways[5].Refs.front(), ways[1].Refs.back());  // neighbouring pieces share a node
  EXPECT_EQ(ways[4].OldOsmID, kFirstCounterId + 2);
  EXPECT_TRUE(ways[0].KV.empty());
  EXPECT_EQ(ways[5].KV, (std::vector<TKV>{{1, 2}}));

  const auto relations = ReadRelations(3);
  const auto memberIds = [](const TNewTmpRelation& r) {
    std::vector<std::uint64_t> out;
    for (const TrefRelation1& m : r.Members) out.push_back(m.OSMID);
    return out;
  };
  // Added pieces follow the original member directly and in piece order, ahead of the next member,
  // 100.
  EXPECT_EQ(memberIds(relations[0]),
            (std::vector<std::uint64_t>{123, 10000000000000123ULL, 20000000000000123ULL, 100}));
  // Each listing is expanded separately: 3 pieces, the node, then 3 pieces again make 7 members.
  EXPECT_EQ(memberIds(relations[1]), (std::vector<std::uint64_t>{123, 10000000000000123ULL, 20000000000000123ULL, 5,
                                                                 123, 10000000000000123ULL, 20000000000000123ULL}));
  EXPECT_EQ(relations[1].Members[1].RoleSid, 3);
  EXPECT_EQ(memberIds(relations[2]), (std::vector<std::uint64_t>{kFirstCounterId + 2, kFirstCounterId + 10}));
}

// Closed ways of an area feature of their own: whole up to 2000 references;
// longer, untagged pieces and a multipolygon of them with the way's tags,
// written after the relations read (none here). A closed line way of 1950
// references is cut as every long way is.
TEST_F(SplitLongWaysTest, LongAreaRingsStayWholeOrBecomeAMultipolygon) {
  std::atomic<std::uint64_t> counter{kFirstCounterId};
  // Equal first and last references close the ring. The tags are set here because Way leaves even
  // ids untagged, and ring 2 needs some for their move to the relation to be visible.
  const auto ring = [](std::uint64_t id, std::size_t refs, bool area) {
    TwayClip w = Way(id, refs);
    w.Refs.back() = w.Refs.front();
    w.KV = {{4, 5}};
    w.OwnArea = area;
    return w;
  };
  WriteWays({ring(1, 2000, true), ring(2, 2001, true), ring(3, 1950, false)});
  const LongWaySplitResult result = SplitLongWays(files_, 3, 0, counter);
  // Rings 2 and 3 are both cut, but only ring 2 is an area and yields a relation. One whole ring
  // and two pieces of each other ring give the 5 ways.
  EXPECT_EQ(result.splitWays, 2u);
  EXPECT_EQ(result.areaRelations, 1u);
  ASSERT_EQ(result.ways, 5u);
  const auto ways = ReadWays(result.ways);
  EXPECT_EQ(ways[0].OsmId, 1u);
  EXPECT_EQ(ways[0].Refs.size(), 2000u);
  EXPECT_EQ(ways[0].KV, (std::vector<TKV>{{4, 5}}));
  // Ids sort as 1, 2, 3, step + 2, step + 3, so indexes 1 and 3 are the pieces of ring 2. The
  // remainder by the step recovers the original id.
  for (const std::size_t k : {1, 3}) {
    EXPECT_TRUE(ways[k].KV.empty()) << ways[k].OsmId;
    EXPECT_EQ(ways[k].OsmId % kPieceIdStep, 2u);
  }
  EXPECT_EQ(ways[1].Refs.front(), ways[3].Refs.back());  // the pieces close the ring
  EXPECT_EQ(ways[2].OsmId, 3u);
  EXPECT_EQ(ways[2].KV, (std::vector<TKV>{{4, 5}}));
  EXPECT_EQ(ways[4].OsmId, kPieceIdStep + 3);
  const auto relations = ReadRelations(1);
  // The pieces have derived ids, so the counter's first value is still free for the relation.
  EXPECT_EQ(relations[0].OsmID, kFirstCounterId);
  EXPECT_EQ(relations[0].TypeRelation, kMultipolygonTypeOrdinal);
  EXPECT_EQ(relations[0].KV, (std::vector<TKV>{{4, 5}}));
  ASSERT_EQ(relations[0].Members.size(), 2u);
  EXPECT_EQ(relations[0].Members[0].OSMID, 2u);
  EXPECT_EQ(relations[0].Members[1].OSMID, kPieceIdStep + 2);
  for (const TrefRelation1& m : relations[0].Members) EXPECT_EQ(m.RoleIO, TRoleIO::Outer);
}

TEST_F(SplitLongWaysTest, RunsWithoutWaysOrWithoutRelationsTouchOnlyTheirFiles) {
  std::atomic<std::uint64_t> counter{kFirstCounterId};
  TNewTmpRelation r;
  r.OsmID = 3;
  r.Members = {{1, 0, TWorkMemberType::membertypeNODE, 0, 0, TRoleIO::nothing}};
  WriteRelations({r});
  LongWaySplitResult result = SplitLongWays(files_, 0, 1, counter);
  EXPECT_EQ(result.ways, 0u);
  EXPECT_EQ(result.relations, 1u);
  EXPECT_FALSE(fs::exists(files_.waysOut));
  EXPECT_EQ(ReadRelations(1)[0], r);

  // Without this removal the check further down would find the output of the first run.
  fs::remove(files_.relationsOut);
  // 1900 references is the longest a way without an area of its own may be and stay whole.
  WriteWays({Way(1, 1900)});
  result = SplitLongWays(files_, 1, 0, counter);
  EXPECT_EQ(result.ways, 1u);
  EXPECT_EQ(result.splitWays, 0u);
  EXPECT_FALSE(fs::exists(files_.relationsOut));
  EXPECT_EQ(ReadWays(1)[0].Refs.size(), 1900u);
}

}  // namespace
}  // namespace tavra::tavjoin
